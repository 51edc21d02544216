#pragma once
// The video renderer: an appsink whose frames a Qt widget paints, scaled to
// the widget with or without keeping the picture's aspect ratio (the rest
// filled with the widget's colour). The widget works on every Qt platform,
// the offscreen one too; in full screen it is a window of its own and
// passes its keys on to the window it belongs to.

#include "platform/dshow/filter.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace zelcam::dshow {

struct FrameSlot;

class VideoWidget : public QWidget {
    Q_OBJECT

public:
    explicit VideoWidget(std::shared_ptr<FrameSlot> slot, QWidget* parent = nullptr);
    ~VideoWidget() override;

    void setKeepAspectRatio(bool keep);
    bool keepAspectRatio() const { return keepAspect_; }
    void setColor(const QColor& color);
    QColor color() const { return color_; }
    // The widget's owner outside full screen: where keys go in full screen.
    void setKeyTarget(QWidget* target) { keyTarget_ = target; }

    // The rectangle a frame of that size takes in an area, letterboxed when
    // the aspect ratio is kept.
    static QRect pictureRect(const QRect& area, QSize frame, bool keepAspect);
    // How many frames were painted.
    int paintedFrames() const { return painted_; }
    // Whether a frame has arrived.
    bool hasFrame() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    std::shared_ptr<FrameSlot> slot_;
    bool keepAspect_ = true;
    QColor color_ = Qt::black;
    QImage scaled_; // the last frame as painted, reused from frame to frame
    QSize shape_; // that frame's shape
    QPointer<QWidget> keyTarget_;
    int painted_ = 0;
};

class VideoRenderer final : public Filter {
public:
    explicit VideoRenderer(const CLSID& clsid);

    VideoWidget* widget() const { return widget_; }

    HRESULT setOwner(OAHWND owner);
    HRESULT owner(OAHWND* owner) const;
    HRESULT setStyle(LONG style);
    HRESULT setPosition(LONG left, LONG top, LONG width, LONG height);
    HRESULT position(LONG* left, LONG* top, LONG* width, LONG* height) const;
    HRESULT setVisible(LONG visible);
    HRESULT visible(LONG* visible) const;
    HRESULT setFullScreen(LONG fullScreen);
    HRESULT fullScreen(LONG* fullScreen) const;

private:
    ~VideoRenderer() override;

    std::shared_ptr<FrameSlot> slot_;
    QPointer<VideoWidget> widget_;
    QPointer<QWidget> owner_;
    QRect windowedGeometry_;
    bool fullScreen_ = false;
};

} // namespace zelcam::dshow
