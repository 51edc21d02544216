/*
 * Takes raw video frames from an appsink and paints them in a Qt widget that can be placed in an
 * owner, moved, hidden and shown in full screen. The streaming thread puts the newest sample into
 * a FrameSlot and queues a repaint; the paint event takes the sample out, scales it into a kept
 * image and draws that. The slot is what the two threads share, guarded by its mutex, and the
 * callback, the widget and the renderer each hold a share of it, so it outlives whichever goes
 * first. The renderer stops its element before it deletes the widget.
 */
#include "platform/dshow/videowindow.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>

#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace zelcam::dshow {

// The newest frame, shared by the streaming thread that brings it and the
// widget that paints it. The widget clears its pointer under the lock when
// it goes, so the streaming thread never asks a dead widget to repaint.
struct FrameSlot {
    // Guards the three fields below.
    std::mutex mutex;
    // A reference owned by the slot; null before the first frame and again once the paint event
    // has taken it.
    GstSample* sample = nullptr;
    VideoWidget* widget = nullptr;
    // True from the moment a repaint is queued until the paint event begins, so frames arriving
    // faster than they are painted do not pile up requests.
    bool repaintAsked = false;

    // Lets go of a frame that arrived but was never painted.
    ~FrameSlot()
    {
        if (sample)
            gst_sample_unref(sample);
    }
};

namespace {

// Runs on the streaming thread. Without a sample it still returns OK, so that the stream does not
// end in an error.
GstFlowReturn newSample(GstAppSink* sink, gpointer data)
{
    auto& slot = *static_cast<std::shared_ptr<FrameSlot>*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    GstSample* old = nullptr;
    {
        std::lock_guard lock(slot->mutex);
        old = slot->sample;
        slot->sample = sample;
        if (slot->widget && !slot->repaintAsked) {
            slot->repaintAsked = true;
            // Widgets may only be touched on their own thread, so the call is queued. It is made
            // under the lock because the widget's destructor needs the same lock to clear the
            // pointer: the widget cannot go in between.
            QMetaObject::invokeMethod(slot->widget, qOverload<>(&QWidget::update), Qt::QueuedConnection);
        }
    }
    // Released outside the lock, so the painting thread does not wait while a buffer is given
    // back.
    if (old)
        gst_sample_unref(old);
    return GST_FLOW_OK;
}

// Drops the callback's share of the slot, the heap copy of the pointer made in the renderer's
// constructor.
void freeSlot(gpointer data) { delete static_cast<std::shared_ptr<FrameSlot>*>(data); }

// Nearest-neighbour scaling of one frame into target (RGB32), rows read
// bottom-up when the grabber left them so. Bytes is 3 or 4 a point; Rgb
// tells red first.
template <int Bytes, bool Rgb>
void scaleRows(const GstVideoFrame& frame, bool bottomUp, QImage& target, const std::vector<int>& columns)
{
    const int sh = GST_VIDEO_FRAME_HEIGHT(&frame);
    const int tw = target.width();
    const int th = target.height();
    const auto* base = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    for (int y = 0; y < th; ++y) {
        // Adding half of sh before dividing rounds to the source row nearest the middle of the
        // target row: for 2 rows drawn as 4, y = 0 to 3 gives 0, 0, 1, 1. The product is 64-bit so
        // that it cannot overflow.
        const int line = std::min(static_cast<int>((static_cast<int64_t>(y) * sh + sh / 2) / th), sh - 1);
        const uint8_t* row = base + static_cast<ptrdiff_t>(bottomUp ? sh - 1 - line : line) * stride;
        auto* out = reinterpret_cast<uint32_t*>(target.scanLine(y));
        for (int x = 0; x < tw; ++x) {
            const uint8_t* p = row + columns[static_cast<size_t>(x)];
            const uint32_t b = Rgb ? p[2] : p[0];
            const uint32_t r = Rgb ? p[0] : p[2];
            // Format_RGB32 holds each point as 0xFFRRGGBB, so the top byte is set and the alpha of
            // BGRA is ignored.
            out[x] = 0xFF000000u | r << 16 | uint32_t { p[1] } << 8 | b;
        }
    }
}

// Chooses the pixel layout once a frame, leaving the inner loop free of format tests. Whatever is
// not BGR or RGB is read as 4 bytes a point, which holds for the formats the sink's caps admit; a
// format added there must be handled here too. The target must not be empty, as its sizes are
// divisors.
void scaleFrame(const GstVideoFrame& frame, bool bottomUp, QImage& target)
{
    const int sw = GST_VIDEO_FRAME_WIDTH(&frame);
    const GstVideoFormat format = GST_VIDEO_FRAME_FORMAT(&frame);
    const bool three = format == GST_VIDEO_FORMAT_BGR || format == GST_VIDEO_FORMAT_RGB;
    const bool rgb = format == GST_VIDEO_FORMAT_RGB || format == GST_VIDEO_FORMAT_RGBx;
    const int bytes = three ? 3 : 4;
    const int tw = target.width();
    // The byte offset of the source point for each target column, worked out once and used for
    // every row. With 640 points of 3 bytes drawn as 400, column 399 gives point 639 and offset
    // 1917, the last triple of the row.
    std::vector<int> columns(static_cast<size_t>(tw));
    for (int x = 0; x < tw; ++x)
        columns[static_cast<size_t>(x)]
            = std::min(static_cast<int>((static_cast<int64_t>(x) * sw + sw / 2) / tw), sw - 1) * bytes;
    if (three)
        rgb ? scaleRows<3, true>(frame, bottomUp, target, columns) : scaleRows<3, false>(frame, bottomUp, target, columns);
    else
        rgb ? scaleRows<4, true>(frame, bottomUp, target, columns) : scaleRows<4, false>(frame, bottomUp, target, columns);
}

} // namespace

// --- Widget --------------------------------------------------------------------------

VideoWidget::VideoWidget(std::shared_ptr<FrameSlot> slot, QWidget* parent)
    : QWidget(parent)
    , slot_(std::move(slot))
{
    setObjectName(QStringLiteral("VideoWidget"));
    // Qt no longer clears the background first, so paintEvent has to cover the whole area itself,
    // borders included.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // From here on the streaming thread can ask this widget to repaint.
    std::lock_guard lock(slot_->mutex);
    slot_->widget = this;
}

VideoWidget::~VideoWidget()
{
    std::lock_guard lock(slot_->mutex);
    slot_->widget = nullptr;
}

void VideoWidget::setKeepAspectRatio(bool keep)
{
    keepAspect_ = keep;
    update();
}

void VideoWidget::setColor(const QColor& color)
{
    color_ = color;
    update();
}

bool VideoWidget::hasFrame() const
{
    std::lock_guard lock(slot_->mutex);
    // Painting empties the slot, so the kept picture has to count as well.
    return slot_->sample != nullptr || !scaled_.isNull();
}

QRect VideoWidget::pictureRect(const QRect& area, QSize frame, bool keepAspect)
{
    if (!keepAspect || frame.isEmpty() || area.isEmpty())
        return area;
    const QSize fitted = frame.scaled(area.size(), Qt::KeepAspectRatio);
    // The halves are whole numbers: of 5 spare rows, 2 go above and 3 below.
    return QRect(area.left() + (area.width() - fitted.width()) / 2, area.top() + (area.height() - fitted.height()) / 2,
        fitted.width(), fitted.height());
}

void VideoWidget::paintEvent(QPaintEvent*)
{
    // A new frame is taken out of the slot: once painted it is let go, so
    // that the source's buffers come back soon; repaints without a new frame
    // show the picture made of it.
    GstSample* sample = nullptr;
    {
        std::lock_guard lock(slot_->mutex);
        // Cleared in the same locked step that takes the sample. A frame arriving later then
        // queues a new repaint; were the flag cleared after painting, that frame could wait
        // unseen.
        slot_->repaintAsked = false;
        sample = std::exchange(slot_->sample, nullptr);
    }
    QPainter painter(this);
    const QRect area(QPoint(0, 0), size());
    GstVideoInfo info;
    GstVideoFrame frame;
    // If the caps cannot be read or the buffer cannot be mapped, the last picture is drawn again;
    // the sample is released below either way.
    if (sample && gst_video_info_from_caps(&info, gst_sample_get_caps(sample))
        && gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
        shape_ = QSize(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
        // Points that are not square change the shape, not the data: 720 x 576 at 16/15 is shown
        // as 768 x 576.
        if (GST_VIDEO_INFO_PAR_N(&info) > 0 && GST_VIDEO_INFO_PAR_D(&info) > 0
            && GST_VIDEO_INFO_PAR_N(&info) != GST_VIDEO_INFO_PAR_D(&info))
            shape_.setWidth(static_cast<int>(
                static_cast<int64_t>(shape_.width()) * GST_VIDEO_INFO_PAR_N(&info) / GST_VIDEO_INFO_PAR_D(&info)));
        // Only the points shown are converted: the cost follows the window, not the frame.
        const qreal ratio = devicePixelRatioF();
        // Counted in device pixels: an area of 400 x 300 at a ratio of 2 is scaled to 800 x 600.
        const QSize pixels = (QSizeF(pictureRect(area, shape_, keepAspect_).size()) * ratio).toSize();
        if (!pixels.isEmpty()) {
            if (scaled_.size() != pixels)
                scaled_ = QImage(pixels, QImage::Format_RGB32);
            scaleFrame(frame, isBottomUp(gst_sample_get_buffer(sample)), scaled_);
            // The image's size() still counts device pixels afterwards, so the comparison above
            // holds for the next frame.
            scaled_.setDevicePixelRatio(ratio);
        }
        gst_video_frame_unmap(&frame);
        // Counts new frames only; a repaint of the kept picture leaves it alone.
        ++painted_;
    }
    if (sample)
        gst_sample_unref(sample);
    if (scaled_.isNull() || shape_.isEmpty()) {
        painter.fillRect(area, color_);
        return;
    }
    // Worked out afresh on each repaint: after a resize without a new frame, drawImage stretches
    // the old picture to the new rectangle.
    const QRect target = pictureRect(area, shape_, keepAspect_);
    painter.drawImage(target, scaled_);
    if (target != area) {
        // Only what the picture leaves open is filled, so no point is painted twice.
        QRegion border(area);
        border -= target;
        for (const QRect& r : border)
            painter.fillRect(r, color_);
    }
}

void VideoWidget::keyPressEvent(QKeyEvent* event)
{
    // In full screen the widget has no parent for unhandled keys to go up to, so they are sent to
    // the owner's top-level window. The pointer turns null by itself if the owner is destroyed.
    if (isWindow() && keyTarget_) {
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
            static_cast<ushort>(event->count()));
        QCoreApplication::sendEvent(keyTarget_->window(), &copy);
        return;
    }
    QWidget::keyPressEvent(event);
}

void VideoWidget::keyReleaseEvent(QKeyEvent* event)
{
    // Releases take the same way as presses, so the owner sees both halves of a keystroke.
    if (isWindow() && keyTarget_) {
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
            static_cast<ushort>(event->count()));
        QCoreApplication::sendEvent(keyTarget_->window(), &copy);
        return;
    }
    QWidget::keyReleaseEvent(event);
}

// --- Renderer ------------------------------------------------------------------------

VideoRenderer::VideoRenderer(const CLSID& clsid)
    : Filter(clsid, u"Video Renderer", gst_bin_new(nullptr))
    , slot_(std::make_shared<FrameSlot>())
{
    // The renderer waits for each frame's time on a thread of its own, so
    // the source's thread is free to fetch the next frame meanwhile; a
    // frame that finds the renderer behind replaces the one waiting.
    GstElement* queue = makeElement("queue", "queue");
    // A limit of 0 switches the byte and time limits off, so the count of one buffer alone decides
    // when the queue is full.
    g_object_set(queue, "leaky", 2 /* downstream */, "max-size-buffers", 1u, "max-size-bytes", 0u, "max-size-time",
        G_GUINT64_CONSTANT(0), nullptr);
    GstElement* sink = makeElement("appsink", "sink");
    GstCaps* caps = gst_caps_from_string("video/x-raw, format=(string){ BGR, BGRx, BGRA, RGB, RGBx }");
    // With enable-last-sample off the sink keeps no reference of its own to the last frame, which
    // would hold its buffer back from the source.
    g_object_set(sink, "caps", caps, "sync", TRUE, "max-buffers", 1u, "drop", TRUE, "enable-last-sample", FALSE,
        nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks {};
    callbacks.new_sample = newSample;
    // The sink copies the callback table, so the local one may go. The pointer to the slot is a
    // heap copy, which the sink frees through freeSlot.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new std::shared_ptr<FrameSlot>(slot_), freeSlot);
    gst_bin_add_many(GST_BIN(element()), queue, sink, nullptr);
    gst_element_link(queue, sink);
    GstPad* target = gst_element_get_static_pad(queue, "sink");
    addPin(u"Input", PINDIR_INPUT, MEDIATYPE_Video, ghost("sink", target, GST_PAD_SINK));
    gst_object_unref(target);
    // A window needs the widget application; without one frames are taken and dropped.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        widget_ = new VideoWidget(slot_);
        widget_->resize(320, 240);
    }
}

VideoRenderer::~VideoRenderer()
{
    // No frame arrives once the element is stopped.
    gst_element_set_state(element(), GST_STATE_NULL);
    // An owner destroyed earlier has already deleted the widget as its child; the QPointer is then
    // null and the delete does nothing.
    delete widget_.data();
}

HRESULT VideoRenderer::setOwner(OAHWND owner)
{
    // The handle carries a QWidget pointer. Zero means no owner.
    owner_ = reinterpret_cast<QWidget*>(owner);
    if (!widget_)
        return S_OK;
    widget_->setKeyTarget(owner_);
    // In full screen the new owner is only noted; setFullScreen makes it the parent on the way
    // back.
    if (!fullScreen_) {
        // setParent hides the widget, so whether it was shown is read first and restored
        // afterwards. A widget without a parent counts as not shown and stays hidden until
        // setVisible.
        const bool shown = widget_->isVisibleTo(widget_->parentWidget()) && widget_->parentWidget();
        widget_->setParent(owner_);
        widget_->setVisible(shown);
    }
    return S_OK;
}

HRESULT VideoRenderer::owner(OAHWND* owner) const
{
    if (!owner)
        return E_POINTER;
    *owner = reinterpret_cast<OAHWND>(owner_.data());
    return S_OK;
}

// Any style is accepted and none applied: the parent and the full-screen mode decide how the
// widget looks.
HRESULT VideoRenderer::setStyle(LONG) { return S_OK; }

HRESULT VideoRenderer::setPosition(LONG left, LONG top, LONG width, LONG height)
{
    // Kept even in full screen, where it takes effect on the way back.
    windowedGeometry_ = QRect(left, top, width, height);
    if (widget_ && !fullScreen_)
        widget_->setGeometry(windowedGeometry_);
    return S_OK;
}

HRESULT VideoRenderer::position(LONG* left, LONG* top, LONG* width, LONG* height) const
{
    if (!left || !top || !width || !height)
        return E_POINTER;
    // In full screen this reports the place the widget will return to, not the screen's rectangle.
    const QRect r = widget_ && !fullScreen_ ? widget_->geometry() : windowedGeometry_;
    *left = r.left();
    *top = r.top();
    *width = r.width();
    *height = r.height();
    return S_OK;
}

HRESULT VideoRenderer::setVisible(LONG visible)
{
    if (widget_)
        widget_->setVisible(visible != OAFALSE);
    return S_OK;
}

// isVisibleTo leaves the owner's own state out of it: a widget set visible in a hidden owner still
// reports OATRUE.
HRESULT VideoRenderer::visible(LONG* visible) const
{
    if (!visible)
        return E_POINTER;
    *visible = widget_ && widget_->isVisibleTo(widget_->parentWidget()) ? OATRUE : OAFALSE;
    return S_OK;
}

HRESULT VideoRenderer::setFullScreen(LONG fullScreen)
{
    const bool wanted = fullScreen != OAFALSE;
    // Asking for the mode already in force must change nothing: a second OATRUE would save the
    // full-screen rectangle as the windowed one.
    if (wanted == fullScreen_ || !widget_)
        return S_OK;
    fullScreen_ = wanted;
    if (wanted) {
        // Saved before the parent is taken away, while the geometry is still relative to the
        // owner.
        windowedGeometry_ = widget_->geometry();
        widget_->setParent(nullptr);
        widget_->setWindowFlag(Qt::FramelessWindowHint, true);
        widget_->showFullScreen();
    } else {
        widget_->setWindowFlag(Qt::FramelessWindowHint, false);
        // Full screen is left while the widget is still a window. The geometry follows setParent
        // because it is relative to the owner, and show() comes last because setParent hides the
        // widget.
        widget_->showNormal();
        widget_->setParent(owner_);
        widget_->setGeometry(windowedGeometry_);
        widget_->show();
    }
    return S_OK;
}

HRESULT VideoRenderer::fullScreen(LONG* fullScreen) const
{
    if (!fullScreen)
        return E_POINTER;
    *fullScreen = fullScreen_ ? OATRUE : OAFALSE;
    return S_OK;
}

} // namespace zelcam::dshow
