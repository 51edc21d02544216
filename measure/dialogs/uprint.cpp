/*
 * Prints one picture, scaled as large as the page allows without changing its proportions, with an
 * optional caption line below. PrintBitmap gets a target, turns the raw pixels into an image and
 * reports a failure to the user. PrintBitmapOn runs the print job itself and returns its error as
 * text, so it can be used without a window. The placing is plain arithmetic in printer units and
 * needs no printer.
 */
#include "measure/dialogs/uprint.h"

#include <QFontMetrics>

#include "platform/print/printer.h"
#include "platform/vcl/dialogs.h"

namespace zelcam::measure {

std::optional<QRect> FitBitmapOnPage(int pageWidth, int pageHeight, int x0, int y0, int w, int h, int captionHeight)
{
    // One negative offset drops both.
    if (x0 < 0 || y0 < 0)
        x0 = y0 = 0;
    // The offset is kept clear on both sides. The products below can exceed 32 bits, hence the
    // wide type.
    const int64_t wa = int64_t { pageWidth } - 2 * int64_t { x0 };
    const int64_t ha = int64_t { pageHeight } - 2 * int64_t { y0 } - captionHeight;
    if (w <= 0 || h <= 0 || wa <= 0 || ha <= 0)
        return std::nullopt;
    // The whole picture: the side that runs out of room first fills it.
    if (wa * h <= ha * w) {
        const int64_t dh = int64_t { h } * wa / w;
        // Picture and caption are centred as one block: a 576 by 768 picture on 4800 by 6600 with
        // a caption of 100 is 6400 high and starts at 3300 - 6500 / 2 = 50.
        const int64_t y = pageHeight / 2 - (dh + captionHeight) / 2;
        return QRect(x0, static_cast<int>(y), static_cast<int>(wa), static_cast<int>(dh));
    }
    const int64_t dw = int64_t { w } * ha / h;
    const int64_t x = pageWidth / 2 - dw / 2;
    return QRect(static_cast<int>(x), y0, static_cast<int>(dw), static_cast<int>(ha));
}

QImage PictureImage(const Picture& picture)
{
    // A buffer too short for its stated size gives a null image, which PrintBitmapOn turns into an
    // error.
    if (picture.Width <= 0 || picture.Height <= 0
        || picture.Pixels.size() < static_cast<size_t>(picture.Width) * static_cast<size_t>(picture.Height) * 3)
        return {};
    QImage image(picture.Width, picture.Height, QImage::Format_RGB888);
    for (int y = 0; y < picture.Height; ++y) {
        const uint8_t* in = picture.Pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(picture.Width) * 3;
        // QImage pads its rows to 4 bytes, the source does not: 3 pixels take 9 bytes there and 12
        // here. So each row is addressed separately.
        uchar* out = image.scanLine(y);
        for (int x = 0; x < picture.Width; ++x) {
            // Swaps blue and red.
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
    }
    return image;
}

bool PrintBitmapOn(print::Printer& printer, const QImage& bitmap, const QString& caption, bool withCaption, QString& error)
{
    if (bitmap.isNull() || bitmap.width() <= 0 || bitmap.height() <= 0) {
        error = QStringLiteral("Нет изображения для печати");
        return false;
    }
    if (!printer.BeginDoc(error))
        return false;
    QPainter& canvas = printer.Canvas();
    QImage copy = bitmap.convertToFormat(QImage::Format_RGB888);
    if (printer.PaletteSupport())
        copy = copy.convertToFormat(QImage::Format_Indexed8);
    const QPoint offset = printer.PrintOffset();
    // Measured on the printer's own device, so the height is in the same units as the page.
    const QFontMetrics metrics(canvas.font(), canvas.device());
    const int captionHeight = withCaption ? metrics.height() : 0;
    const auto place = FitBitmapOnPage(printer.PageWidth(), printer.PageHeight(), std::max(offset.x(), 0),
        std::max(offset.y(), 0), copy.width(), copy.height(), captionHeight);
    if (!place) {
        // The job has already begun and must be ended; its own error is dropped in favour of the
        // page size message.
        QString ignored;
        printer.EndDoc(ignored);
        error = QStringLiteral("Страница принтера слишком мала");
        return false;
    }
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, false);
    canvas.drawImage(*place, copy, copy.rect());
    // Text is placed by its baseline, so the ascent is added to keep the letters below the
    // picture.
    if (withCaption)
        canvas.drawText(place->x(), place->y() + place->height() + metrics.ascent(), caption);
    return printer.EndDoc(error);
}

void PrintBitmap(QWidget* owner, const Picture& bitmap, const QString& caption, bool withCaption)
{
    const auto target = print::choosePrintTarget(owner);
    if (!target)
        return;
    print::Printer printer(*target);
    QString error;
    if (!PrintBitmapOn(printer, PictureImage(bitmap), caption, withCaption, error))
        vcl::showMessage(owner, { QStringLiteral("Печать"), error, vcl::MessageIcon::Error });
}

} // namespace zelcam::measure
