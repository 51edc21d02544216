// Graph printing: the page's measures, the printed texts, the drawing on a
// picture of a small page, and a real job into a PDF file that poppler
// renders, on which the graph's frame and steps must stand where the page's
// measures put them.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <optional>

#include "measure/graphs/graphprint.h"
#include "platform/print/printer.h"
#include "platform/vcl/tests/qt_application.h"

using namespace zelcam::measure;
namespace print = zelcam::print;

namespace {

// A still picture of one row with the given red values (green and blue 0).
MeasureState stateWithRow(std::initializer_list<int> reds)
{
    MeasureState state;
    Picture& p = state.Frame.StillBitmap;
    p.resize(static_cast<int32_t>(reds.size()), 1);
    int x = 0;
    for (int r : reds)
        p.Pixels[(x++) * 3 + 2] = static_cast<uint8_t>(r);
    return state;
}

GraphButtons redOnly(bool norm)
{
    GraphButtons b;
    b.RB = true;
    b.NormB = norm;
    return b;
}

bool dark(QRgb c) { return qGray(c) < 128; }

} // namespace

TEST(GraphPage, MeasuresFollowThePageAndKeepTheFrameNoFlatterThanThreeToFour)
{
    struct Case {
        int64_t pw, ph;
        GraphPage expected;
    } cases[] = {
        // A4 portrait at 600 dpi: the frame is made 3:4 and centred.
        { 4960, 7016, { 49, 70, 708, 4464, 2099, 4916 } },
        // Landscape: (R - L) 3 div 4 = 3984 is not below B - T = 3472.
        { 7016, 4960, { 70, 49, 1002, 6314, 496, 3968 } },
    };
    for (const Case& c : cases) {
        const GraphPage p = GraphPageLayout(c.pw, c.ph);
        EXPECT_EQ(p.u, c.expected.u);
        EXPECT_EQ(p.v, c.expected.v);
        EXPECT_EQ(p.L, c.expected.L);
        EXPECT_EQ(p.R, c.expected.R);
        EXPECT_EQ(p.T, c.expected.T) << c.pw;
        EXPECT_EQ(p.B, c.expected.B) << c.pw;
    }
}

TEST(GraphPage, TextsNameThePictureTheLineAndTheCurvesValues)
{
    MeasureState state = stateWithRow({ 0, 10, 128, 200 });
    state.Cursor = { 3, 0, 1, 0 };
    state.Measurement.GraphPrint.GraphComment = "Камера 5";
    state.App.ImageOpenName = "frame.bmp";
    state.Weights = { 1, 2, 1 };
    state.Inputs.CurrentInput = 2;
    state.Inputs.InputScale[1] = 0.5L;
    GraphButtons b;
    b.RB = b.YB = true;
    GraphPrintJob job = MakeGraphPrintJob(state, false, b);
    job.DateTime = QStringLiteral("18.12.2026 00:30:00");
    auto texts = GraphPageTexts(job);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0].toStdString(), "Камера 5 Print date time: 18.12.2026 00:30:00 File name: frame.bmp");
    EXPECT_EQ(texts[1].toStdString(), "Image size: 4X1 Line number: 0 Reper X: 1 Cursor X: 3 Distance: 2");
    // Reference pixel R 10, cursor pixel R 200, times the input's scale 0.5.
    EXPECT_EQ(texts[2].toStdString(), "R Reper: 5.000E+0000 R Cursor: 1.000E+0002");
    // Y = (R + 2 G + B) div 4: 2 and 50.
    EXPECT_EQ(texts[3].toStdString(), "Y Reper: 1.000E+0000 Y Cursor: 2.500E+0001 Y=(1R+2G+1B)/4");

    // Normalised: every legend line names its full scale.
    b.NormB = true;
    job = MakeGraphPrintJob(state, false, b);
    texts = GraphPageTexts(job);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[2].toStdString(), "R Reper: 5.000E+0000 R Cursor: 1.000E+0002 Normalized at: 1.000E+0002");
    EXPECT_EQ(texts[3].toStdString(),
        "Y Reper: 1.000E+0000 Y Cursor: 2.500E+0001 Y=(1R+2G+1B)/4 Normalized at: 2.500E+0001");

    // The column graph names the column and its rows; no curve, no legend.
    state.Frame.StillBitmap.resize(2, 6);
    state.Cursor = { 1, 5, 0, 2 };
    job = MakeGraphPrintJob(state, true, GraphButtons {});
    texts = GraphPageTexts(job);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1].toStdString(), "Image size: 2X6 Column number: 1 Reper Y: 2 Cursor Y: 5 Distance: 3");

    // A cursor beyond the still picture (it follows the live frame) is kept inside it.
    state.Cursor = { 50, 70, 60, 80 };
    job = MakeGraphPrintJob(state, true, b);
    EXPECT_EQ(GraphPageTexts(job)[1].toStdString(), "Image size: 2X6 Column number: 1 Reper Y: 5 Cursor Y: 5 Distance: 0");
}

TEST(GraphPage, DrawsTheFrameStepsGridAndMarkersWhereTheMeasuresSay)
{
    qtApplication();
    // 700 x 1000: L 100, R 630, T 301, B 698 (made 3:4).
    MeasureState state = stateWithRow({ 0, 255, 0 });
    state.Cursor = { 2, 0, 0, 0 };
    GraphPrintJob job = MakeGraphPrintJob(state, false, redOnly(false));
    job.Settings.GridFlag = false;
    job.Settings.MarkerFlag = false;
    job.Settings.WidthR = 1;
    const auto draw = [&] {
        QImage page(700, 1000, QImage::Format_RGB32);
        page.fill(qRgb(255, 0, 255));
        QPainter painter(&page);
        DrawGraphPage(painter, 700, 1000, job);
        painter.end();
        return page;
    };
    QImage page = draw();
    EXPECT_EQ(page.pixel(350, 150), qRgb(255, 255, 255)) << "the page is white";
    for (const QPoint frame : { QPoint(100, 500), QPoint(630, 500), QPoint(300, 301), QPoint(300, 698) })
        EXPECT_TRUE(dark(page.pixel(frame))) << frame.x() << "," << frame.y();
    // The steps stand at the columns' positions L + (R - L) x div (W - 1): 365 and 630.
    EXPECT_TRUE(dark(page.pixel(365, 500)));
    EXPECT_TRUE(dark(page.pixel(500, 301)));
    EXPECT_FALSE(dark(page.pixel(300, 500)));
    EXPECT_FALSE(dark(page.pixel(500, 500)));
    EXPECT_FALSE(dark(page.pixel(100 + 530 * 3 / 16, 500))) << "no grid";

    // The grid: 15 lines across at the sixteenths; markers above the frame.
    job.Settings.GridFlag = true;
    job.Settings.MarkerFlag = true;
    page = draw();
    EXPECT_TRUE(dark(page.pixel(100 + 530 * 3 / 16, 500)));
    EXPECT_TRUE(dark(page.pixel(300, 698 + (301 - 698) * 3 / 10)));
    EXPECT_TRUE(dark(page.pixel(630, 301 - 3))) << "the cursor marker at the last column";
    EXPECT_TRUE(dark(page.pixel(100, 301 - 3))) << "the reference marker at column 0";
    EXPECT_FALSE(dark(page.pixel(365, 301 - 3)));
}

TEST(GraphPage, APicturetOneColumnWidePrintsItsPointAtTheLeft)
{
    qtApplication();
    MeasureState state = stateWithRow({ 255 });
    GraphPrintJob job = MakeGraphPrintJob(state, false, redOnly(true));
    QImage page(700, 1000, QImage::Format_RGB32);
    QPainter painter(&page);
    DrawGraphPage(painter, 700, 1000, job); // no division by W - 1 = 0
    painter.end();
    EXPECT_TRUE(dark(page.pixel(100, 301)));
}

TEST(GraphPage, ThePrintedPdfHoldsTheGraphAtThePagesMeasures)
{
    qtApplication();
    QTemporaryDir dir;
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("ZELCAM_KEEP_PRINTS"));
    const QString pdf = dir.filePath(QStringLiteral("graph.pdf"));
    MeasureState state = stateWithRow({ 0, 255, 0 });
    state.Cursor = { 2, 0, 0, 0 };
    state.App.ImageOpenName = "still.bmp";
    GraphPrintJob job = MakeGraphPrintJob(state, false, redOnly(false));
    job.Settings.GridFlag = false;
    job.Settings.MarkerFlag = false;
    job.Settings.WidthR = 8;
    print::Printer printer({ {}, pdf, {} });
    QString error;
    ASSERT_TRUE(PrintGraphOn(printer, job, error)) << error.toStdString();

    constexpr int dpi = 100;
    const QString base = pdf + QStringLiteral("-page");
    ASSERT_EQ(QProcess::execute(QStringLiteral("pdftoppm"),
                  { QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, base }),
        0)
        << "pdftoppm (poppler-utils, installed by scripts/install-deps.sh)";
    const QImage rendered = QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(rendered.isNull());

    // Where the page's measures put the frame and the steps, in rendered pixels.
    const double scale = dpi / 1200.0;
    const QPoint offset = printer.PrintOffset();
    const GraphPage p = GraphPageLayout(printer.PageWidth(), printer.PageHeight());
    const auto at = [&](int64_t x, int64_t y) { return QPoint(int((offset.x() + x) * scale + 0.5), int((offset.y() + y) * scale + 0.5)); };
    const int midY = at(0, (p.T + p.B) / 2).y();
    std::vector<int> columns;
    for (int x = 0; x < rendered.width(); ++x) {
        if (dark(rendered.pixel(x, midY)) && (columns.empty() || x > columns.back() + 2))
            columns.push_back(x);
    }
    const int expected[] = { at(p.L, 0).x(), at(p.L + (p.R - p.L) / 2, 0).x(), at(p.R, 0).x() };
    ASSERT_EQ(columns.size(), 3u) << "frame left, the step up and down at column 1, frame right";
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(columns[i], expected[i], 2) << i;
    const int midX = at((p.L + p.R) / 4, 0).x();
    std::vector<int> rows;
    for (int y = 0; y < rendered.height(); ++y) {
        if (dark(rendered.pixel(midX, y)) && (rows.empty() || y > rows.back() + 2))
            rows.push_back(y);
    }
    ASSERT_GE(rows.size(), 2u);
    EXPECT_NEAR(rows[0], at(0, p.T).y(), 2);
    EXPECT_NEAR(rows[1], at(0, p.B).y(), 2);

    QProcess text;
    text.start(QStringLiteral("pdftotext"), { pdf, QStringLiteral("-") });
    text.waitForFinished(60000);
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(words.contains(QStringLiteral("Image size: 3X1 Line number: 0"))) << words.toStdString();
    EXPECT_TRUE(words.contains(QStringLiteral("File name: still.bmp"))) << words.toStdString();
}
