/*
 * Holds the latest frame between two events: DrawFrame copies it into canvas_ and requests a
 * repaint, and paintEvent later scales whatever canvas_ then holds.
 */
#include "measure/app/video_panel.h"

#include <QPainter>

#include <cstring>

namespace zelcam::measure {

TVideoPanel::TVideoPanel(QWidget* parent) : QWidget(parent)
{
    // Qt skips clearing the background, so both branches of paintEvent must cover the whole rect;
    // pixels left out would show stale content.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

void TVideoPanel::DrawFrame(const uint8_t* bits, int32_t width, int32_t height)
{
    if (canvas_.width() != width || canvas_.height() != height || canvas_.format() != QImage::Format_BGR888)
        canvas_ = QImage(width, height, QImage::Format_BGR888);
    // BGR888 keeps blue, green, red in memory, as the frame does.
    const size_t row = size_t(width) * 3;
    // Source rows run bottom-up: at height 480, canvas row 0 takes source row 479. Going through
    // scanLine respects the padding QImage may put after each line.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(canvas_.scanLine(y), bits + size_t(height - 1 - y) * row, row);
    update();
}

void TVideoPanel::setCaption(const QString& caption)
{
    if (caption_ == caption)
        return;
    caption_ = caption;
    update();
}

void TVideoPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!caption_.isEmpty() || canvas_.isNull()) {
        painter.fillRect(rect(), Qt::black);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, caption_);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(rect(), canvas_);
}

} // namespace zelcam::measure
