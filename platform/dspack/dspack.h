#pragma once
// The viewer components over the media graph: a filter graph that builds
// and runs itself, and the components that live in it (a filter bound to a
// device moniker, a sample grabber, a video window), with the device
// enumerator, the media-type enumerator and the pin list. A component puts
// its filter into its graph when the graph becomes active and loses it when
// the graph is cleared or goes.

#include "platform/dshow/dshow.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/picture/picture.h"

namespace zelcam::dshow {
class VideoRenderer;
}

namespace zelcam::dspack {

class TFilterGraph;

// What the graph asks of the components that live in it.
class TGraphComponent {
public:
    virtual ~TGraphComponent() = default;
    // Makes the component's filter and adds it to the graph (active graph).
    virtual void GraphActivated(IGraphBuilder* graph) = 0;
    // Drops the filter: the graph was cleared or goes.
    virtual void GraphCleared() = 0;
    // The filter in the graph, or nullptr; the component keeps the reference.
    virtual IBaseFilter* BaseFilter() const = 0;
};

enum TGraphMode { gmNormal, gmCapture };
enum TGraphState { gsUninitialized, gsStopped, gsPaused, gsPlaying };

// The message the graph's events come by.
inline constexpr uint32_t WM_GRAPHNOTIFY = 0x0400 + 0x1FF;

class TFilterGraph : public QObject {
    Q_OBJECT

public:
    explicit TFilterGraph(QObject* owner = nullptr);
    ~TFilterGraph() override;

    TGraphMode Mode() const { return mode_; }
    void SetMode(TGraphMode mode);

    // Active: the graph exists and holds the components' filters.
    bool Active() const { return graph_ != nullptr; }
    void SetActive(bool active);

    bool Play();
    bool Pause();
    bool Stop();
    TGraphState State() const;
    // Removes every filter; the components make theirs anew on the next
    // activation.
    void ClearGraph();

    // The graph manager's interfaces, and in capture mode the capture graph
    // builder's (IID_ICaptureGraphBuilder2). E_FAIL while inactive.
    HRESULT QueryInterface(REFIID iid, void** object) const;

    // Each media event of the running graph, on the graph's thread.
    std::function<void(TFilterGraph* sender, LONG code, LONG_PTR param1, LONG_PTR param2)> OnGraphEvent;

    void addComponent(TGraphComponent* component);
    void removeComponent(TGraphComponent* component);

protected:
    bool event(QEvent* event) override;

private:
    TGraphMode mode_ = gmCapture;
    IGraphBuilder* graph_ = nullptr;
    ICaptureGraphBuilder2* builder_ = nullptr;
    std::vector<TGraphComponent*> components_;
};

// A filter of the graph made from a device moniker.
class TFilter : public QObject, public TGraphComponent {
    Q_OBJECT

public:
    explicit TFilter(QObject* owner = nullptr);
    ~TFilter() override;

    TFilterGraph* FilterGraph() const { return graph_; }
    void SetFilterGraph(TFilterGraph* graph);
    // The device; the filter is bound when the graph becomes active.
    void SetMoniker(IMoniker* moniker);
    IMoniker* Moniker() const { return moniker_; }
    // The bound filter's interfaces; E_FAIL when none is bound.
    HRESULT QueryInterface(REFIID iid, void** object) const;
    // The HRESULT of the last bind or add.
    HRESULT LastResult() const { return result_; }

    void GraphActivated(IGraphBuilder* graph) override;
    void GraphCleared() override;
    IBaseFilter* BaseFilter() const override { return filter_; }

private:
    QPointer<TFilterGraph> graph_; // a graph that goes first leaves it empty
    IMoniker* moniker_ = nullptr;
    IBaseFilter* filter_ = nullptr;
    HRESULT result_ = S_OK;
};

// The sample grabber: OnBuffer sees each frame on the streaming thread, in
// place, as the platform lays it out (RGB rows bottom-up), with the header
// that describes it; GetBitmap copies the current frame.
class TSampleGrabber : public QObject, public TGraphComponent, private ISampleGrabberCB {
    Q_OBJECT

public:
    explicit TSampleGrabber(QObject* owner = nullptr);
    ~TSampleGrabber() override;

    TFilterGraph* FilterGraph() const { return graph_; }
    void SetFilterGraph(TFilterGraph* graph);
    // The accepted media type (major type and subtype); video RGB24 at first.
    void SetMediaType(const GUID& major, const GUID& subtype);
    const AM_MEDIA_TYPE& MediaType() const { return mediaType_; }

    std::function<void(TSampleGrabber* sender, double sampleTime, BYTE* buffer, LONG length,
        const BITMAPINFOHEADER& header)>
        OnBuffer;

    // The current frame, upright, as a 24-bit picture; false without one.
    bool GetBitmap(picture::Picture& picture) const;
    ISampleGrabber* SampleGrabber() const { return grabber_; }

    void GraphActivated(IGraphBuilder* graph) override;
    void GraphCleared() override;
    IBaseFilter* BaseFilter() const override { return filter_; }

private:
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SampleCB(double, IMediaSample*) override { return S_OK; }
    HRESULT BufferCB(double sampleTime, BYTE* buffer, LONG length) override;

    QPointer<TFilterGraph> graph_;
    AM_MEDIA_TYPE mediaType_ {};
    IBaseFilter* filter_ = nullptr;
    ISampleGrabber* grabber_ = nullptr;
};

enum TVideoMode { vmNormal, vmVMR };

// The video window: shows the graph's video renderer in its client area,
// or full screen.
class TVideoWindow : public QWidget, public TGraphComponent {
    Q_OBJECT

public:
    explicit TVideoWindow(QWidget* parent = nullptr);
    ~TVideoWindow() override;

    TFilterGraph* FilterGraph() const { return graph_; }
    void SetFilterGraph(TFilterGraph* graph);
    TVideoMode Mode() const { return mode_; }
    void SetMode(TVideoMode mode) { mode_ = mode; }
    bool KeepAspectRatio() const { return keepAspect_; }
    void SetKeepAspectRatio(bool keep);
    bool FullScreen() const;
    void SetFullScreen(bool fullScreen);
    QColor Color() const { return color_; }
    void SetColor(const QColor& color);
    // The widget the renderer paints into (tests look at it); nullptr
    // without an active graph.
    QWidget* VideoWidget() const;

    void GraphActivated(IGraphBuilder* graph) override;
    void GraphCleared() override;
    IBaseFilter* BaseFilter() const override { return filter_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    dshow::VideoRenderer* renderer() const;

    QPointer<TFilterGraph> graph_;
    TVideoMode mode_ = vmNormal;
    bool keepAspect_ = true;
    QColor color_ = Qt::black;
    IBaseFilter* filter_ = nullptr;
};

// The devices of one category.
class TSysDevEnum {
public:
    struct TFilCatNode {
        std::u16string FriendlyName;
        std::string DisplayName;
    };

    explicit TSysDevEnum(const GUID& category = GUID_NULL);
    ~TSysDevEnum();
    TSysDevEnum(const TSysDevEnum&) = delete;
    TSysDevEnum& operator=(const TSysDevEnum&) = delete;

    void SelectGUIDCategory(const GUID& category);
    int CountFilters() const { return static_cast<int>(monikers_.size()); }
    const TFilCatNode& Filters(int index) const { return nodes_.at(static_cast<size_t>(index)); }
    // The device's moniker, valid while the enumerator lives; nullptr for an
    // index out of range.
    IMoniker* GetMoniker(int index) const;

private:
    void clear();
    std::vector<IMoniker*> monikers_;
    std::vector<TFilCatNode> nodes_;
};

// Media types with a description each:
//   "Major Type: Video - Sub Type: RGB24 Format: VideoInfo 640x480, 24 bits, 30 fps"
class TEnumMediaType {
public:
    struct TMediaTypeItem {
        AM_MEDIA_TYPE AMMediaType;
        std::string MajorTypeName() const;
        std::string SubTypeName() const;
        std::string FormatName() const;
        std::string MediaDescription() const;
    };

    TEnumMediaType() = default;
    ~TEnumMediaType();
    TEnumMediaType(const TEnumMediaType&) = delete;
    TEnumMediaType& operator=(const TEnumMediaType&) = delete;

    // The types the pin offers (a capture pin: its formats).
    void EnumMediaType(IPin* pin);
    void Clear();
    int Count() const { return static_cast<int>(items_.size()); }
    const TMediaTypeItem& Items(int index) const { return items_.at(static_cast<size_t>(index)); }

private:
    std::vector<TMediaTypeItem> items_;
};

// The pins of a filter, in the filter's order.
class TPinList {
public:
    explicit TPinList(IBaseFilter* filter = nullptr);
    ~TPinList();
    TPinList(const TPinList&) = delete;
    TPinList& operator=(const TPinList&) = delete;

    void Assign(IBaseFilter* filter);
    void Update();
    int Count() const { return static_cast<int>(pins_.size()); }
    // Borrowed: valid while the list lives.
    IPin* Items(int index) const { return pins_.at(static_cast<size_t>(index)); }
    IPin* First() const { return pins_.empty() ? nullptr : pins_.front(); }
    bool Connected(int index) const;
    std::u16string Name(int index) const;

private:
    void clear();
    IBaseFilter* filter_ = nullptr;
    std::vector<IPin*> pins_;
};

} // namespace zelcam::dspack
