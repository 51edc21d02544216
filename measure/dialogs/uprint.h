#pragma once
// Printing a picture: fitted whole to the printer's page, centred, with an
// optional caption line just below it.

#include <QImage>
#include <QRect>
#include <QString>

#include <optional>

#include "measure/core/state.h"

class QWidget;

namespace zelcam::print {
class Printer;
}

namespace zelcam::measure {

// Where a w x h picture lands on a page whose printable area is W x H with
// the offsets (x0, y0) kept clear on both sides: as large as fits in
// (W - 2 x0) x (H - 2 y0 - captionHeight), taking the full usable width or
// height and centred in the other. None for an empty picture or a page
// with no room.
std::optional<QRect> FitBitmapOnPage(int pageWidth, int pageHeight, int x0, int y0, int w, int h, int captionHeight);

// The picture as the printer takes it.
QImage PictureImage(const Picture& picture);

// Prints on the given printer; false with a message.
bool PrintBitmapOn(print::Printer& printer, const QImage& bitmap, const QString& caption, bool withCaption, QString& error);

// Prints on the current printer (a PDF file the user chooses when the
// machine has none); errors are shown in a message box.
void PrintBitmap(QWidget* owner, const Picture& bitmap, const QString& caption, bool withCaption);

} // namespace zelcam::measure
