/*
 * Each of the three components here puts one filter of its own into a shared graph: one bound from
 * a device moniker, one that taps frames, one that renders into a widget. SetFilterGraph registers
 * the component with the graph, which calls GraphActivated to make and add the filter and
 * GraphCleared to give it up. GraphActivated begins with GraphCleared, so a repeated activation
 * replaces the old filter instead of leaking it. Settings live in the component and are handed to
 * the new filter, because a filter lasts no longer than one activation.
 */
#include <QPainter>
#include <QResizeEvent>

#include <cstring>

#include "platform/dshow/filter.h"
#include "platform/dshow/mediatype.h"
#include "platform/dshow/videowindow.h"
#include "platform/dspack/dspack.h"

namespace zelcam::dspack {
namespace {

// Takes the filter out of the graph it is in and lets it go.
void leaveGraph(IBaseFilter*& filter)
{
    // QueryFilterInfo hands out a counted reference to the graph, hence the Release after
    // RemoveFilter. A filter that is in no graph, as after a failed AddFilter, has a null pGraph
    // and is just released.
    FILTER_INFO info {};
    if (SUCCEEDED(filter->QueryFilterInfo(&info)) && info.pGraph) {
        info.pGraph->RemoveFilter(filter);
        info.pGraph->Release();
    }
    filter->Release();
    filter = nullptr;
}

} // namespace

// --- TFilter ----------------------------------------------------------------------------

TFilter::TFilter(QObject* owner) : QObject(owner) { }

TFilter::~TFilter()
{
    // This has to happen while the object is still a TFilter, since removeComponent calls the
    // virtual GraphCleared. If the graph went first, graph_ is already empty and the graph has had
    // the filter dropped.
    SetFilterGraph(nullptr);
    if (moniker_)
        moniker_->Release();
}

void TFilter::SetFilterGraph(TFilterGraph* graph)
{
    if (graph_)
        graph_->removeComponent(this);
    graph_ = graph;
    if (graph_)
        graph_->addComponent(this);
}

void TFilter::SetMoniker(IMoniker* moniker)
{
    // AddRef comes before Release so that setting the same moniker again cannot destroy it in
    // between. A filter that is already bound stays until the next activation.
    if (moniker)
        moniker->AddRef();
    if (moniker_)
        moniker_->Release();
    moniker_ = moniker;
}

HRESULT TFilter::QueryInterface(REFIID iid, void** object) const
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    return filter_ ? filter_->QueryInterface(iid, object) : E_FAIL;
}

void TFilter::GraphActivated(IGraphBuilder* graph)
{
    GraphCleared();
    // Having no device counts as success: result_ is S_OK while filter_ stays null, so LastResult
    // alone does not prove that a filter exists.
    if (!moniker_) {
        result_ = S_OK;
        return;
    }
    result_ = moniker_->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter_));
    if (FAILED(result_)) {
        filter_ = nullptr;
        return;
    }
    // The graph names it after its device.
    result_ = graph->AddFilter(filter_, nullptr);
    if (FAILED(result_))
        GraphCleared();
}

void TFilter::GraphCleared()
{
    if (!filter_)
        return;
    leaveGraph(filter_);
}

// --- TSampleGrabber --------------------------------------------------------------------

TSampleGrabber::TSampleGrabber(QObject* owner) : QObject(owner)
{
    mediaType_.majortype = MEDIATYPE_Video;
    mediaType_.subtype = MEDIASUBTYPE_RGB24;
    mediaType_.formattype = FORMAT_VideoInfo;
}

TSampleGrabber::~TSampleGrabber() { SetFilterGraph(nullptr); }

void TSampleGrabber::SetFilterGraph(TFilterGraph* graph)
{
    if (graph_)
        graph_->removeComponent(this);
    graph_ = graph;
    if (graph_)
        graph_->addComponent(this);
}

void TSampleGrabber::SetMediaType(const GUID& major, const GUID& subtype)
{
    mediaType_.majortype = major;
    mediaType_.subtype = subtype;
    mediaType_.formattype = major == MEDIATYPE_Video ? FORMAT_VideoInfo : GUID_NULL;
    if (grabber_)
        grabber_->SetMediaType(&mediaType_);
}

HRESULT TSampleGrabber::QueryInterface(REFIID iid, void** object)
{
    // AddRef and Release return constants, so a reference held by the grabber does not keep this
    // object alive. GraphCleared therefore has to withdraw the callback.
    if (iid == IID_IUnknown || iid == IID_ISampleGrabberCB) {
        *object = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT TSampleGrabber::BufferCB(double sampleTime, BYTE* buffer, LONG length)
{
    if (!OnBuffer)
        return S_OK;
    // On the streaming thread the connected type is the one of this frame.
    BITMAPINFOHEADER header {};
    AM_MEDIA_TYPE type;
    // Without a connected type the handler still gets the frame, but with a header of zeros.
    // GetConnectedMediaType allocates the format block, which FreeMediaType gives back.
    if (grabber_ && SUCCEEDED(grabber_->GetConnectedMediaType(&type))) {
        dshow::videoHeaderOf(type, header);
        FreeMediaType(type);
    }
    OnBuffer(this, sampleTime, buffer, length, header);
    return S_OK;
}

void TSampleGrabber::GraphActivated(IGraphBuilder* graph)
{
    GraphCleared();
    if (FAILED(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
            reinterpret_cast<void**>(&filter_)))) {
        filter_ = nullptr;
        return;
    }
    filter_->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&grabber_));
    grabber_->SetMediaType(&mediaType_);
    // Buffering is what lets GetBitmap fetch the last frame later. The 1 passed to SetCallback
    // selects BufferCB rather than SampleCB.
    grabber_->SetBufferSamples(TRUE);
    grabber_->SetCallback(this, 1);
    if (FAILED(graph->AddFilter(filter_, u"SampleGrabber")))
        GraphCleared();
}

void TSampleGrabber::GraphCleared()
{
    if (!filter_)
        return;
    if (grabber_) {
        // The grabber must forget this object before the filter is let go, as the call may come
        // from the destructor.
        grabber_->SetCallback(nullptr, 1);
        grabber_->Release();
        grabber_ = nullptr;
    }
    leaveGraph(filter_);
}

bool TSampleGrabber::GetBitmap(picture::Picture& picture) const
{
    if (!grabber_)
        return false;
    AM_MEDIA_TYPE type;
    if (FAILED(grabber_->GetConnectedMediaType(&type)))
        return false;
    BITMAPINFOHEADER header {};
    const bool video = dshow::videoHeaderOf(type, header);
    FreeMediaType(type);
    // The copy below handles uncompressed pixels of 3 or 4 bytes. picture is assigned after the
    // last check, so a false return leaves the caller's picture untouched.
    if (!video || header.biCompression != BI_RGB || (header.biBitCount != 24 && header.biBitCount != 32)
        || header.biWidth <= 0 || header.biHeight == 0)
        return false;
    LONG size = 0;
    // With a null buffer the call reports just the size needed; the second call fills the memory.
    if (FAILED(grabber_->GetCurrentBuffer(&size, nullptr)) || size <= 0)
        return false;
    std::vector<uint8_t> dib(static_cast<size_t>(size));
    if (FAILED(grabber_->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(dib.data()))))
        return false;
    const int width = header.biWidth;
    const int height = std::abs(header.biHeight);
    const size_t stride = dshow::dibStride(header.biWidth, header.biBitCount);
    const int step = header.biBitCount / 8;
    if (dib.size() < stride * static_cast<size_t>(height))
        return false;
    picture = picture::Picture(width, height);
    // For 640x480 at 24 bits the stride is 1920, so y = 0 reads source row 479 at byte 479 * 1920
    // = 919680; with a height of -480 it reads row 0. At 32 bits step is 4 and the fourth byte of
    // a pixel is dropped.
    for (int y = 0; y < height; ++y) {
        // Positive heights run bottom-up.
        const uint8_t* row = dib.data() + (header.biHeight > 0 ? height - 1 - y : y) * stride;
        uint8_t* out = picture.row(y);
        for (int x = 0; x < width; ++x)
            std::memcpy(out + x * 3, row + x * step, 3);
    }
    return true;
}

// --- TVideoWindow ----------------------------------------------------------------------

TVideoWindow::TVideoWindow(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

// The renderer has to be detached before QWidget's destructor runs, because its widget is a child
// of this window and Qt deletes children with their parent.
TVideoWindow::~TVideoWindow() { SetFilterGraph(nullptr); }

void TVideoWindow::SetFilterGraph(TFilterGraph* graph)
{
    if (graph_)
        graph_->removeComponent(this);
    graph_ = graph;
    if (graph_)
        graph_->addComponent(this);
}

dshow::VideoRenderer* TVideoWindow::renderer() const
{
    return dynamic_cast<dshow::VideoRenderer*>(dshow::filterOf(filter_));
}

void TVideoWindow::SetKeepAspectRatio(bool keep)
{
    // The value is stored even without a renderer; GraphActivated passes it on to the next one.
    keepAspect_ = keep;
    if (auto* r = renderer(); r && r->widget())
        r->widget()->setKeepAspectRatio(keep);
}

bool TVideoWindow::FullScreen() const
{
    LONG full = OAFALSE;
    if (auto* r = renderer())
        r->fullScreen(&full);
    return full != OAFALSE;
}

void TVideoWindow::SetFullScreen(bool fullScreen)
{
    // Unlike the colour and the aspect option, full screen is not remembered: without a renderer
    // the call has no effect, and GraphCleared switches it off.
    if (auto* r = renderer())
        r->setFullScreen(fullScreen ? OATRUE : OAFALSE);
}

void TVideoWindow::SetColor(const QColor& color)
{
    color_ = color;
    if (auto* r = renderer(); r && r->widget())
        r->widget()->setColor(color);
    update();
}

QWidget* TVideoWindow::VideoWidget() const
{
    auto* r = renderer();
    return r ? r->widget() : nullptr;
}

void TVideoWindow::GraphActivated(IGraphBuilder* graph)
{
    GraphCleared();
    // mode_ is read here, so a change made by SetMode shows at the next activation.
    const CLSID& clsid = mode_ == vmVMR ? CLSID_VideoMixingRenderer : CLSID_VideoRenderer;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
            reinterpret_cast<void**>(&filter_)))) {
        filter_ = nullptr;
        return;
    }
    if (FAILED(graph->AddFilter(filter_, u"Video Window"))) {
        GraphCleared();
        return;
    }
    if (auto* r = renderer()) {
        // The owner is set first, so that the position that follows is relative to this window's
        // client area.
        r->setOwner(reinterpret_cast<OAHWND>(static_cast<QWidget*>(this)));
        r->setPosition(0, 0, width(), height());
        r->setVisible(OATRUE);
        if (r->widget()) {
            r->widget()->setKeepAspectRatio(keepAspect_);
            r->widget()->setColor(color_);
        }
    }
}

void TVideoWindow::GraphCleared()
{
    if (!filter_)
        return;
    if (auto* r = renderer()) {
        // Full screen ends before the owner is taken away, while the renderer still has a window
        // to return to.
        r->setFullScreen(OAFALSE);
        r->setVisible(OAFALSE);
        r->setOwner(0);
    }
    leaveGraph(filter_);
    update();
}

void TVideoWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (auto* r = renderer())
        r->setPosition(0, 0, width(), height());
}

// The widget is marked opaque, so Qt clears nothing behind it and the whole rectangle must be
// filled here.
void TVideoWindow::paintEvent(QPaintEvent*)
{
    // Seen only where no renderer paints.
    QPainter(this).fillRect(rect(), color_);
}

} // namespace zelcam::dspack
