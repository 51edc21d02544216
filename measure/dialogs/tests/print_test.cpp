// Printing a picture: the fit on the page as numbers, and a real print job
// into a PDF file that poppler renders, in which the picture must be found
// whole, in proportion and in its colours.
#include <gtest/gtest.h>

#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <optional>

#include "measure/dialogs/uprint.h"
#include "platform/print/printer.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/filedialogs.h"
#include "platform/vcl/tests/qt_application.h"

using namespace zelcam::measure;
namespace print = zelcam::print;
namespace vcl = zelcam::vcl;

namespace {

// One row of the table: page size, offsets, picture size and caption height, then the expected
// place, which is empty when nothing can be printed.
struct Fit {
    int W, H, x0, y0, w, h, caption;
    std::optional<QRect> expected;
};

// A picture in four coloured quarters: red, green / blue, yellow.
Picture quarters(int w, int h)
{
    Picture p;
    p.resize(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Rows follow one another without padding, three bytes to a pixel. The index is
            // widened before it is multiplied.
            uint8_t* px = p.Pixels.data() + (static_cast<size_t>(y) * w + x) * 3; // blue, green, red
            const bool right = x >= w / 2, bottom = y >= h / 2;
            // Yellow is red plus green, so the bottom right quarter sets both, and red is on in
            // two opposite quarters.
            const int r = (!bottom && !right) || (bottom && right) ? 255 : 0;
            const int g = (!bottom && right) || (bottom && right) ? 255 : 0;
            const int b = bottom && !right ? 255 : 0;
            px[0] = static_cast<uint8_t>(b);
            px[1] = static_cast<uint8_t>(g);
            px[2] = static_cast<uint8_t>(r);
        }
    }
    return p;
}

// Tells the picture from paper and caption: white, grey and black have nearly equal channels, a
// spread near 0, while each of the four test colours has a spread of 255.
bool saturated(QRgb c) { return std::max({ qRed(c), qGreen(c), qBlue(c) }) - std::min({ qRed(c), qGreen(c), qBlue(c) }) > 120; }

struct Rendered {
    QImage page;
    QRect picture; // the coloured pixels' bounds
};

// Renders the PDF's first page at `dpi` and finds the coloured picture.
std::optional<Rendered> render(const QString& pdf, int dpi)
{
    const QString base = pdf + QStringLiteral("-page");
    // With -singlefile the tool adds no page number, so the result is exactly the base name plus
    // ".png".
    const int rc = QProcess::execute(QStringLiteral("pdftoppm"),
        { QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, base });
    if (rc != 0) {
        ADD_FAILURE() << "pdftoppm (poppler-utils, installed by scripts/install-deps.sh) failed: " << rc;
        return std::nullopt;
    }
    Rendered r;
    r.page = QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
    if (r.page.isNull())
        return std::nullopt;
    // The bounds grow by one-pixel rectangles from an empty one, so they stay empty if no coloured
    // pixel is found.
    for (int y = 0; y < r.page.height(); ++y)
        for (int x = 0; x < r.page.width(); ++x)
            if (saturated(r.page.pixel(x, y)))
                r.picture |= QRect(x, y, 1, 1);
    return r;
}

QString pdfText(const QString& pdf)
{
    QProcess p;
    // The dash sends the text to standard output, so no second file is needed.
    p.start(QStringLiteral("pdftotext"), { pdf, QStringLiteral("-") });
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Gives each test its own temporary folder for the printed files, and the Qt application that
// fonts and painting need.
class PrintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtApplication();
        // ZELCAM_KEEP_PRINTS=1 keeps the printed files to look at.
        dir_.setAutoRemove(qEnvironmentVariableIsEmpty("ZELCAM_KEEP_PRINTS"));
    }
    QTemporaryDir dir_;
};

} // namespace

TEST(PrintFit, ThePictureIsScaledToFitThePageWhole)
{
    // Two of the rows worked out: with offsets 100 and 200 there is room for 4600 by 6200, the
    // height is 4600 * 576 / 768 = 3450, and the top is 3300 - 1725 = 1575. The 3 by 4 picture
    // with a caption of 200 has room for 4800 by 6400, exactly its own shape, so both sides are
    // filled and the top is 0.
    const Fit cases[] = {
        // Landscape picture on a portrait page: the full width, centred.
        { 4800, 6600, 0, 0, 768, 576, 0, QRect(0, 1500, 4800, 3600) },
        // Portrait picture: as wide as the page allows, never wider.
        { 4800, 6600, 0, 0, 576, 768, 0, QRect(0, 100, 4800, 6400) },
        // A tall picture takes the full height, centred across.
        { 4800, 6600, 0, 0, 100, 400, 0, QRect(2400 - 825, 0, 1650, 6600) },
        // Landscape page, nearly square picture: the height limits.
        { 6600, 4800, 0, 0, 500, 480, 0, QRect(3300 - 2500, 0, 5000, 4800) },
        // Offsets are kept clear on both sides.
        { 4800, 6600, 100, 200, 768, 576, 0, QRect(100, 1575, 4600, 3450) },
        // A caption line is kept below the picture.
        { 4800, 6600, 0, 0, 576, 768, 100, QRect(0, 100 - 50, 4800, 6400) },
        { 4800, 6600, 0, 0, 3, 4, 200, QRect(0, 0, 4800, 6400) },
        // Nothing to print, or no room.
        { 4800, 6600, 0, 0, 0, 576, 0, std::nullopt },
        { 4800, 6600, 0, 0, 768, 0, 0, std::nullopt },
        { 4800, 6600, 2400, 0, 768, 576, 0, std::nullopt },
    };
    for (const Fit& c : cases) {
        const auto got = FitBitmapOnPage(c.W, c.H, c.x0, c.y0, c.w, c.h, c.caption);
        EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.w << "x" << c.h;
        // A mismatch in presence is already reported above; the rectangles can only be compared
        // when both exist.
        if (got && c.expected) {
            EXPECT_EQ(*got, *c.expected) << c.w << "x" << c.h << " on " << c.W << "x" << c.H;
        }
    }
}

TEST_F(PrintTest, APrintedPictureIsWholeOnThePdfPage)
{
    for (const QSize size : { QSize(64, 48), QSize(48, 64) }) {
        const QString pdf = dir_.filePath(QStringLiteral("picture-%1x%2.pdf").arg(size.width()).arg(size.height()));
        print::Printer printer({ {}, pdf, {} });
        QString error;
        ASSERT_TRUE(PrintBitmapOn(printer, PictureImage(quarters(size.width(), size.height())), QStringLiteral("Кадр 12"),
            true, error))
            << error.toStdString();

        constexpr int dpi = 50;
        const auto rendered = render(pdf, dpi);
        ASSERT_TRUE(rendered);
        const QRect& got = rendered->picture;
        ASSERT_FALSE(got.isEmpty());
        // Where the fit puts it, in the rendered page's pixels.
        const double scale = dpi / 1200.0;
        const QPoint offset = printer.PrintOffset();
        // The caption height is given as 0 although a caption is printed. While the width limits
        // the picture, a caption only moves it up or down, so the checks below cover width,
        // proportion and left edge but not the top.
        const QRect place = *FitBitmapOnPage(printer.PageWidth(), printer.PageHeight(), offset.x(), offset.y(),
            size.width(), size.height(), 0);
        const QRect page(0, 0, rendered->page.width(), rendered->page.height());
        EXPECT_TRUE(page.contains(got)) << size.width();
        EXPECT_NEAR(got.width(), place.width() * scale, 3.0) << size.width();
        // The proportion is compared by cross-multiplying, which avoids a division; the tolerance
        // is scaled by the same width and so still means 3 pixels of height.
        EXPECT_NEAR(got.height() * size.width(), got.width() * size.height(), 3.0 * size.width()) << size.width();
        EXPECT_NEAR(got.left(), (offset.x() + place.left()) * scale, 3.0) << size.width();
        // The four quarters, each in its place and colour.
        const auto at = [&](double fx, double fy) {
            // Fractions of 0.25 and 0.75 hit the middle of a quarter, far from the edges where
            // neighbouring colours may blend.
            return rendered->page.pixel(got.left() + static_cast<int>(got.width() * fx), got.top() + static_cast<int>(got.height() * fy));
        };
        const auto near = [](QRgb c, int r, int g, int b) {
            return std::abs(qRed(c) - r) < 40 && std::abs(qGreen(c) - g) < 40 && std::abs(qBlue(c) - b) < 40;
        };
        EXPECT_TRUE(near(at(0.25, 0.25), 255, 0, 0));
        EXPECT_TRUE(near(at(0.75, 0.25), 0, 255, 0));
        EXPECT_TRUE(near(at(0.25, 0.75), 0, 0, 255));
        EXPECT_TRUE(near(at(0.75, 0.75), 255, 255, 0));
        // The caption must be in the PDF as real text, with its Cyrillic letters readable again.
        EXPECT_TRUE(pdfText(pdf).contains(QStringLiteral("Кадр 12")));
    }
}

TEST_F(PrintTest, NothingToPrintOrNowhereToPrintIsAnError)
{
    const QString pdf = dir_.filePath(QStringLiteral("empty.pdf"));
    {
        print::Printer printer({ {}, pdf, {} });
        QString error;
        EXPECT_FALSE(PrintBitmapOn(printer, QImage(), QStringLiteral("x"), true, error));
        EXPECT_FALSE(error.isEmpty());
    }
    // The empty image is refused before the print job begins, so no file may appear.
    EXPECT_FALSE(QFile::exists(pdf));

    // The folder does not exist, so the job cannot begin, and the message has to name the file.
    print::Printer nowhere({ {}, dir_.filePath(QStringLiteral("no/such/folder/out.pdf")), {} });
    QString error;
    EXPECT_FALSE(PrintBitmapOn(nowhere, PictureImage(quarters(8, 8)), {}, false, error));
    EXPECT_TRUE(error.contains(QStringLiteral("out.pdf"))) << error.toStdString();
}

TEST_F(PrintTest, WithoutAPrinterTheUserChoosesAPdfFile)
{
    std::vector<vcl::FileDialog> asked;
    // The handler captures this by reference, so changing it later changes what the simulated user
    // answers.
    std::optional<QString> answer = dir_.filePath(QStringLiteral("chosen.pdf"));
    vcl::setFileDialogHandler([&](QWidget*, const vcl::FileDialog& d) {
        asked.push_back(d);
        return answer;
    });
    auto target = print::choosePrintTarget(nullptr, QString());
    ASSERT_TRUE(target);
    EXPECT_EQ(target->pdfFile, *answer);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, vcl::FileDialog::Kind::Save);
    EXPECT_EQ(asked[0].defaultSuffix, "pdf");
    EXPECT_TRUE(asked[0].overwritePrompt);

    // An empty answer stands for a cancelled dialog, which must give no target.
    answer.reset();
    EXPECT_FALSE(print::choosePrintTarget(nullptr, QString()));

    // A printer goes first, without asking.
    target = print::choosePrintTarget(nullptr, QStringLiteral("bench-laser"));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->printerName, "bench-laser");
    EXPECT_TRUE(target->pdfFile.isEmpty());
    // Two questions came from the two calls without a printer name; the third call added none.
    EXPECT_EQ(asked.size(), 2u);
    vcl::setFileDialogHandler({});
}

TEST_F(PrintTest, ThePictureIsPrintedOnThePrinterAndPaperOfTheSetup)
{
    // The chosen printer outlives a single test, so it is cleared here and again at the end.
    print::resetChosenPrinter();
    // Plays the user in the setup dialog: chooses PDF output and landscape paper, and returns true
    // for OK.
    print::setPrinterSetupHandler([&](QWidget*, QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir_.filePath(QStringLiteral("setup.pdf")));
        printer.setPageOrientation(QPageLayout::Landscape);
        return true;
    });
    // Answers any message at once, so that none can hold up the test.
    vcl::setMessageHandler([](QWidget*, const vcl::Message&) { return vcl::MessageResult::Ok; });
    ASSERT_TRUE(print::runPrinterSetup(nullptr));
    const QString pdf = dir_.filePath(QStringLiteral("landscape.pdf"));
    QString offered;
    vcl::setFileDialogHandler([&](QWidget*, const vcl::FileDialog& d) -> std::optional<QString> {
        offered = d.fileName;
        return pdf;
    });
    PrintBitmap(nullptr, quarters(48, 64), QString(), false);
    // The setup's file name is only the suggestion; the job goes to the file the dialog returned.
    EXPECT_EQ(offered, "setup.pdf");
    const auto r = render(pdf, 30);
    ASSERT_TRUE(r);
    EXPECT_GT(r->page.width(), r->page.height()) << "the page is not the landscape of the setup";
    // A portrait picture on a landscape page: the full height limits it.
    EXPECT_GT(r->picture.height(), r->page.height() * 3 / 4);
    // At full height the 48 by 64 picture is 3/4 of the page height wide. On a sheet with sides of
    // about 1.41 to 1 that is roughly 0.53 of the page width, below the 0.6 allowed.
    EXPECT_LT(r->picture.width(), r->page.width() * 3 / 5);
    // 48 to 64 is 3 to 4, so four widths equal three heights; 12 allows for an error of 3 pixels
    // in the width.
    EXPECT_NEAR(r->picture.width() * 4.0, r->picture.height() * 3.0, 12.0);

    print::setPrinterSetupHandler({});
    vcl::setFileDialogHandler({});
    vcl::setMessageHandler({});
    print::resetChosenPrinter();
}
