#pragma once
// The black panel live frames are drawn into: it keeps the last drawn frame
// as an upright picture (on which the measurement passes draw their marks)
// and paints it stretched over its whole area, without smoothing, when the
// window system asks; several frames drawn between two paints cost one
// paint. A caption, when set, is shown instead of the picture.

#include <QImage>
#include <QWidget>

#include <cstdint>

namespace zelcam::measure {

class TVideoPanel : public QWidget {
    Q_OBJECT

public:
    explicit TVideoPanel(QWidget* parent = nullptr);

    // Takes a frame: bottom-up rows of width x 3 bytes, blue, green, red.
    void DrawFrame(const uint8_t* bits, int32_t width, int32_t height);
    QImage& canvas() { return canvas_; }

    void setCaption(const QString& caption);
    const QString& caption() const { return caption_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage canvas_;
    QString caption_;
};

} // namespace zelcam::measure
