#pragma once
// The filter graph: a GstPipeline holding the filters' elements under the
// filters' names. Running, pausing and stopping the graph are the
// pipeline's PLAYING, PAUSED and NULL states. Errors and the end of the
// stream on the pipeline's bus become media events: an error of a capture
// source's device (it vanished, or stopped sending) is EC_DEVICE_LOST, any
// other error EC_ERRORABORT, the end of the stream EC_COMPLETE; after an
// error the graph stops itself. Each event is queued for GetEvent and
// announced to the notify window as a posted window message.

#include "platform/dshow/filter.h"

#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <deque>
#include <memory>

namespace zelcam::dshow {

class VideoRenderer;

class FilterGraph final : public IGraphBuilder, public IMediaControl, public IMediaEventEx, public IVideoWindow {
public:
    FilterGraph();

    // IUnknown
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // IFilterGraph, IGraphBuilder
    HRESULT AddFilter(IBaseFilter* filter, const WCHAR* name) override;
    HRESULT RemoveFilter(IBaseFilter* filter) override;
    HRESULT EnumFilters(IEnumFilters** filters) override;
    HRESULT FindFilterByName(const WCHAR* name, IBaseFilter** filter) override;
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override;
    HRESULT Disconnect(IPin* pin) override;
    HRESULT Connect(IPin* out, IPin* in) override;
    HRESULT Render(IPin* out) override;
    // IMediaControl
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT GetState(LONG milliseconds, OAFilterState* state) override;
    // IMediaEventEx
    HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG milliseconds) override;
    HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) override;
    HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData) override;
    // IVideoWindow, answered by the graph's video renderer
    HRESULT put_Owner(OAHWND owner) override;
    HRESULT get_Owner(OAHWND* owner) override;
    HRESULT put_WindowStyle(LONG style) override;
    HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override;
    HRESULT GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) override;
    HRESULT put_Visible(LONG visible) override;
    HRESULT get_Visible(LONG* visible) override;
    HRESULT put_FullScreenMode(LONG fullScreen) override;
    HRESULT get_FullScreenMode(LONG* fullScreen) override;

    IFilterGraph* asFilterGraph() { return static_cast<IGraphBuilder*>(this); }
    GstElement* pipeline() const { return pipeline_; }
    bool isStopped() const;

    // Connections made by the graph's own builders.
    HRESULT connectPins(Pin& out, Pin& in, const AM_MEDIA_TYPE* type);
    // Connects, inserting a converter where needed; *added receives it (one
    // reference, already in the graph) or nullptr.
    HRESULT connectSmart(Pin& out, Pin& in, Filter** added);
    HRESULT disconnectPins(Pin& pin);
    // Adds a new filter of the class under the name; one reference.
    HRESULT addNewFilter(REFCLSID clsid, const WCHAR* name, Filter** filter);
    // The default renderer of the pin's kind of stream, added and
    // connected; *added lists what was added.
    HRESULT renderPin(Pin& out, std::vector<Filter*>& added);
    bool contains(const Filter& filter) const;
    const std::vector<Filter*>& filters() const { return filters_; }

private:
    ~FilterGraph();
    static GstBusSyncReply busSync(GstBus* bus, GstMessage* message, gpointer data);
    void queueEvent(LONG code, LONG_PTR param1, LONG_PTR param2);
    VideoRenderer* videoRenderer() const;
    HRESULT setState(GstState state);
    void stopAfterFailure();

    std::atomic<ULONG> references_ { 1 };
    GstElement* pipeline_;
    std::vector<Filter*> filters_; // one reference each
    // Set while Run changes the state itself: its failure is its result,
    // not an event.
    std::atomic<bool> changingState_ { false };
    std::atomic<HRESULT> stateError_ { S_OK };
    std::atomic<bool> failed_ { false }; // an error event went out since the last run
    // The owner's state changes, counted: the stop that follows a failure
    // is left out when the owner changed the state since (it stopped the
    // graph itself, or already started it again). Shared with the stop.
    struct StateChanges {
        std::mutex mutex; // one change at a time
        std::atomic<uint64_t> count { 0 };
    };
    std::shared_ptr<StateChanges> stateChanges_ = std::make_shared<StateChanges>();
    struct FailureStop;

    mutable std::mutex eventMutex_;
    std::condition_variable eventArrived_;
    struct Event {
        LONG code;
        LONG_PTR param1, param2;
    };
    std::deque<Event> events_;
    QObject* relay_; // lives on the thread that made the graph, passes notices on
    QPointer<QObject> notifyWindow_;
    LONG notifyMessage_ = 0;
    LONG_PTR notifyData_ = 0;
};

} // namespace zelcam::dshow
