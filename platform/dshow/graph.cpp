/*
 * Runs a graph of filters as one GStreamer pipeline: a filter is a bin, and a pin connection is a
 * pad link plus a peer pointer on either side. Connections are made and undone in a stopped graph,
 * with a converter put between when the formats do not fit. Run, Pause and Stop go through
 * setState, one at a time under a mutex. Errors and end of stream reach busSync on whatever thread
 * posted them. An error during a state change is held for setState; a later one is queued for
 * GetEvent and stops the pipeline.
 */
#include "platform/dshow/graph.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

#include "platform/dshow/enumerators.h"
#include "platform/dshow/mediatype.h"
#include "platform/dshow/videowindow.h"
#include "platform/vcl/messages.h"

GST_DEBUG_CATEGORY_STATIC(dshow_graph_debug);
#define GST_CAT_DEFAULT dshow_graph_debug

namespace zelcam::dshow {
namespace {

constexpr HRESULT VFW_S_STATE_INTERMEDIATE = 0x00040237;
// How long Run, Pause and Stop wait for the pipeline to get there.
constexpr GstClockTime kStateTimeout = 10 * GST_SECOND;

// Marks the bin of a capture source, so that an error from inside it can be
// told to be the device's.
constexpr const char* kCaptureSourceMark = "zelcam-dshow-capture-source";

// The element that reports an error may sit several bins deep, so the search climbs from it
// through its parents. A null object gives false.
bool insideCaptureSource(GstObject* object)
{
    for (GstObject* o = object; o; o = GST_OBJECT_PARENT(o)) {
        if (g_object_get_data(G_OBJECT(o), kCaptureSourceMark))
            return true;
    }
    return false;
}

// The domain is compared before the code because codes are numbered anew in each domain, so a code
// alone says nothing.
HRESULT hresultOfError(const GError* error)
{
    if (error->domain == GST_STREAM_ERROR
        && (error->code == GST_STREAM_ERROR_FORMAT || error->code == GST_STREAM_ERROR_WRONG_TYPE))
        return VFW_E_CANNOT_CONNECT;
    if (error->domain == GST_RESOURCE_ERROR && error->code == GST_RESOURCE_ERROR_NOT_FOUND)
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    return E_FAIL;
}

// Elements that are not devices, such as file readers, use these codes as well. busSync therefore
// also asks insideCaptureSource before it reports a lost device.
bool isDeviceError(const GError* error)
{
    if (error->domain != GST_RESOURCE_ERROR)
        return false;
    switch (error->code) {
    case GST_RESOURCE_ERROR_NOT_FOUND:
    case GST_RESOURCE_ERROR_OPEN_READ:
    case GST_RESOURCE_ERROR_OPEN_READ_WRITE:
    case GST_RESOURCE_ERROR_READ:
    case GST_RESOURCE_ERROR_BUSY:
        return true;
    default:
        return false;
    }
}

} // namespace

// The value just has to be non-null. Marking the bin covers everything inside it, as
// insideCaptureSource looks at the parents too.
void markCaptureSource(GstElement* bin) { g_object_set_data(G_OBJECT(bin), kCaptureSourceMark, GINT_TO_POINTER(1)); }

FilterGraph::FilterGraph()
{
    ensureGstreamer();
    static std::once_flag once;
    std::call_once(once, [] { GST_DEBUG_CATEGORY_INIT(dshow_graph_debug, "dshowgraph", 0, "media graph"); });
    pipeline_ = GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr)));
    GstBus* bus = gst_element_get_bus(pipeline_);
    // A sync handler is called directly on the posting thread, so events arrive without a GLib
    // main loop to read the bus.
    gst_bus_set_sync_handler(bus, &FilterGraph::busSync, this, nullptr);
    gst_object_unref(bus);
    relay_ = new QObject;
}

// The pipeline goes to NULL first, which ends the streaming threads before anything they use is
// taken apart. Peers are cleared on both sides and graph_ is reset because a filter the
// application still holds outlives the graph and must not point into it. The graph's references go
// after all links are cleared, since a Release may delete a filter another one still named as
// peer.
FilterGraph::~FilterGraph()
{
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    for (Filter* filter : filters_) {
        for (auto& pin : filter->pins()) {
            if (pin->peer_) {
                pin->peer_->peer_ = nullptr;
                pin->peer_ = nullptr;
            }
        }
        gst_bin_remove(GST_BIN(pipeline_), filter->element());
        filter->graph_ = nullptr;
    }
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    for (Filter* filter : filters_)
        filter->Release();
    gst_object_unref(pipeline_);
    if (relay_->thread() == QThread::currentThread())
        delete relay_;
    else
        relay_->deleteLater();
}

// IUnknown is answered with the same base each time, as COM compares objects by that pointer.
// IVideoWindow is offered while a video renderer is in the graph, so a caller must add or render
// one before asking.
HRESULT FilterGraph::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IFilterGraph || iid == IID_IGraphBuilder) {
        *object = static_cast<IGraphBuilder*>(this);
    } else if (iid == IID_IMediaControl) {
        *object = static_cast<IMediaControl*>(this);
    } else if (iid == IID_IMediaEventEx || iid == IID_IMediaEvent) {
        *object = static_cast<IMediaEventEx*>(this);
    } else if (iid == IID_IVideoWindow && videoRenderer()) {
        *object = static_cast<IVideoWindow*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG FilterGraph::AddRef() { return references_.fetch_add(1) + 1; }

ULONG FilterGraph::Release()
{
    const ULONG left = references_.fetch_sub(1) - 1;
    if (left == 0)
        delete this;
    // The count is in a local because the object may be gone by now.
    return left;
}

bool FilterGraph::contains(const Filter& filter) const
{
    return std::find(filters_.begin(), filters_.end(), &filter) != filters_.end();
}

// A timeout of 0 asks without waiting. NULL and READY count as stopped, but not when the pipeline
// is on its way up: READY with PAUSED pending is already running for the purpose of changing
// connections.
bool FilterGraph::isStopped() const
{
    GstState current = GST_STATE_NULL, pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(pipeline_, &current, &pending, 0);
    return current <= GST_STATE_READY && pending != GST_STATE_PAUSED && pending != GST_STATE_PLAYING;
}

// --- Filters -----------------------------------------------------------------------

HRESULT FilterGraph::AddFilter(IBaseFilter* filter, const WCHAR* name)
{
    Filter* impl = filterOf(filter);
    if (!impl)
        return filter ? E_INVALIDARG : E_POINTER;
    // A filter belongs to one graph at a time: a second add to this graph is reported as a
    // duplicate, and a filter of another graph is refused.
    if (impl->graph_)
        return impl->graph_ == this ? VFW_E_DUPLICATE_NAME : E_INVALIDARG;
    std::u16string wanted = name && *name ? std::u16string(name) : impl->defaultName();
    if (wanted.empty())
        wanted = u"Filter";
    const auto taken = [this](const std::u16string& candidate) {
        return std::any_of(filters_.begin(), filters_.end(), [&](Filter* f) { return f->name_ == candidate; });
    };
    HRESULT result = S_OK;
    std::u16string unique = wanted;
    // Tries numbered names until one is free: with "Tee" and "Tee 0001" taken, the filter becomes
    // "Tee 0002". The result is then VFW_S_DUPLICATE_NAME, a success code, so callers must test
    // with FAILED and not compare with S_OK.
    for (int n = 1; taken(unique); ++n) {
        char suffix[16];
        std::snprintf(suffix, sizeof(suffix), " %04d", n);
        unique = wanted + toWide(suffix);
        result = VFW_S_DUPLICATE_NAME;
    }
    GstElement* element = impl->element();
    // The name must be set before the element joins the pipeline: a bin refuses a second element
    // of the same name, and an element with a parent cannot be renamed. The graph's own records
    // change after the bin has accepted it.
    gst_element_set_name(element, toUtf8(unique.c_str()).c_str());
    if (!gst_bin_add(GST_BIN(pipeline_), element))
        return E_FAIL;
    impl->graph_ = this;
    impl->name_ = unique;
    impl->AddRef();
    filters_.push_back(impl);
    // An element added to a running pipeline does not follow its state by itself.
    if (!isStopped())
        gst_element_sync_state_with_parent(element);
    return result;
}

HRESULT FilterGraph::RemoveFilter(IBaseFilter* filter)
{
    Filter* impl = filterOf(filter);
    if (!impl || !contains(*impl))
        return E_FAIL;
    // Nothing may stream through the links about to go.
    if (!isStopped())
        Stop();
    for (auto& pin : impl->pins()) {
        if (pin->isConnected())
            disconnectPins(*pin);
    }
    gst_element_set_state(impl->element(), GST_STATE_NULL);
    // Holds the element through the removal, in which the bin drops its reference.
    gst_object_ref(impl->element());
    gst_bin_remove(GST_BIN(pipeline_), impl->element());
    // The filter keeps its own reference; the bin's went with the removal.
    gst_object_unref(impl->element());
    impl->graph_ = nullptr;
    filters_.erase(std::find(filters_.begin(), filters_.end(), impl));
    // May delete the filter, so it is already out of filters_ by now. A caller that still needs it
    // must hold a reference of its own, as Render and connectSmart do.
    impl->Release();
    return S_OK;
}

HRESULT FilterGraph::EnumFilters(IEnumFilters** filters)
{
    if (!filters)
        return E_POINTER;
    std::vector<IBaseFilter*> list(filters_.begin(), filters_.end());
    *filters = new ListEnumerator<IEnumFilters, IBaseFilter>(
        zelcam::ks::GuidFromText("56A86893-0AD4-11CE-B03A-0020AF0BA770"), std::move(list));
    return S_OK;
}

HRESULT FilterGraph::FindFilterByName(const WCHAR* name, IBaseFilter** filter)
{
    if (!name || !filter)
        return E_POINTER;
    *filter = nullptr;
    for (Filter* candidate : filters_) {
        if (candidate->name_ == name) {
            *filter = candidate;
            candidate->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

// On success the caller has one reference and the graph another. On failure neither has one and
// filter is null.
HRESULT FilterGraph::addNewFilter(REFCLSID clsid, const WCHAR* name, Filter** filter)
{
    *filter = createFilter(clsid);
    if (!*filter)
        return REGDB_E_CLASSNOTREG;
    const HRESULT hr = AddFilter(*filter, name);
    if (FAILED(hr)) {
        (*filter)->Release();
        *filter = nullptr;
    }
    return hr;
}

// --- Connections -------------------------------------------------------------------

namespace {

Pin* pinOf(IPin* pin)
{
    // Our pins are the only ones in our graphs; their IPin is the Pin itself.
    return dynamic_cast<Pin*>(pin);
}

} // namespace

HRESULT FilterGraph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type)
{
    Pin* o = pinOf(out);
    Pin* i = pinOf(in);
    if (!o || !i)
        return E_POINTER;
    return connectPins(*o, *i, type);
}

HRESULT FilterGraph::Connect(IPin* out, IPin* in)
{
    Pin* o = pinOf(out);
    Pin* i = pinOf(in);
    if (!o || !i)
        return E_POINTER;
    Filter* added = nullptr;
    const HRESULT hr = connectSmart(*o, *i, &added);
    if (added)
        added->Release();
    return hr;
}

HRESULT FilterGraph::Render(IPin* out)
{
    Pin* o = pinOf(out);
    if (!o)
        return E_POINTER;
    std::vector<Filter*> added;
    const HRESULT hr = renderPin(*o, added);
    // On failure the filters added on the way are taken out again, which also undoes their
    // connections. On success they stay on the graph's reference, and only the one held for this
    // list is released.
    for (Filter* filter : added) {
        if (FAILED(hr))
            RemoveFilter(filter);
        filter->Release();
    }
    return hr;
}

HRESULT FilterGraph::Disconnect(IPin* pin)
{
    Pin* p = pinOf(pin);
    if (!p)
        return E_POINTER;
    return disconnectPins(*p);
}

HRESULT FilterGraph::connectPins(Pin& out, Pin& in, const AM_MEDIA_TYPE* type)
{
    if (!contains(out.filter()) || !contains(in.filter()))
        return VFW_E_NOT_IN_GRAPH;
    if (out.direction() != PINDIR_OUTPUT || in.direction() != PINDIR_INPUT)
        return E_INVALIDARG;
    if (out.isConnected() || in.isConnected())
        return VFW_E_ALREADY_CONNECTED;
    if (!isStopped())
        return VFW_E_NOT_STOPPED;
    // Both filters get to prepare before their pads are looked at, so the pads are tested after
    // this and not before.
    HRESULT hr = out.filter().prepareConnection(out, in);
    if (SUCCEEDED(hr))
        hr = in.filter().prepareConnection(in, out);
    if (FAILED(hr))
        return hr;
    if (!out.pad() || !in.pad())
        return VFW_E_CANNOT_CONNECT;

    GstCaps* offered = out.possibleCaps();
    GstCaps* accepted = gst_pad_query_caps(in.pad(), nullptr);
    bool fits = offered && accepted && gst_caps_can_intersect(offered, accepted);
    if (fits && type) {
        GstCaps* wanted = capsFromMediaType(*type);
        fits = wanted && gst_caps_can_intersect(offered, wanted) && gst_caps_can_intersect(accepted, wanted);
        if (wanted)
            gst_caps_unref(wanted);
    }
    if (offered)
        gst_caps_unref(offered);
    if (accepted)
        gst_caps_unref(accepted);
    if (!fits)
        return VFW_E_CANNOT_CONNECT;
    // The caps have just been compared, so the link checks the hierarchy and skips a second caps
    // check.
    if (gst_pad_link_full(out.pad(), in.pad(), GST_PAD_LINK_CHECK_HIERARCHY) != GST_PAD_LINK_OK)
        return VFW_E_CANNOT_CONNECT;
    // Set after the link has succeeded and before the hooks run, because a hook may look at its
    // peer, as the sample grabber does.
    out.peer_ = &in;
    in.peer_ = &out;
    out.filter().connected(out);
    in.filter().connected(in);
    return S_OK;
}

// A direct connection needs every offered format to be accepted, not just one. A source offering
// YUY2 and NV12 to an input that takes YUY2 gets a converter, since it might settle on NV12. On
// success with a converter, added carries a reference the caller must release; otherwise it is
// null.
HRESULT FilterGraph::connectSmart(Pin& out, Pin& in, Filter** added)
{
    *added = nullptr;
    if (in.filter().takesAnyFormat(in))
        return connectPins(out, in, nullptr);
    GstCaps* offered = out.possibleCaps();
    GstCaps* accepted = in.pad() ? gst_pad_query_caps(in.pad(), nullptr) : nullptr;
    const bool direct = offered && accepted && !gst_caps_is_any(offered) && gst_caps_is_subset(offered, accepted);
    const GUID kind = majorTypeOfCaps(offered);
    bool convertible = false;
    if (!direct && accepted && (kind == MEDIATYPE_Video || kind == MEDIATYPE_Audio)) {
        GstCaps* raw = gst_caps_from_string(kind == MEDIATYPE_Video ? "video/x-raw" : "audio/x-raw");
        convertible = gst_caps_can_intersect(raw, accepted);
        gst_caps_unref(raw);
        // Only raw video and JPEG have a converter; DV goes through its decoder.
        if (kind == MEDIATYPE_Video) {
            GstCaps* known = gst_caps_from_string("video/x-raw; image/jpeg");
            convertible = convertible && gst_caps_can_intersect(offered, known);
            gst_caps_unref(known);
        }
    }
    if (offered)
        gst_caps_unref(offered);
    if (accepted)
        gst_caps_unref(accepted);
    // Without a converter to help, connectPins still gets its try: it asks for just one common
    // format.
    if (direct || !convertible)
        return connectPins(out, in, nullptr);

    GstCaps* current = out.currentCaps();
    Filter* converter = createConverterFilter(kind, current);
    if (current)
        gst_caps_unref(current);
    if (!converter)
        return VFW_E_CANNOT_CONNECT;
    HRESULT hr = AddFilter(converter, converter->defaultName().c_str());
    if (SUCCEEDED(hr))
        hr = connectPins(out, *converter->freePin(PINDIR_INPUT, GUID_NULL), nullptr);
    if (SUCCEEDED(hr))
        hr = connectPins(*converter->freePin(PINDIR_OUTPUT, GUID_NULL), in, nullptr);
    // The first half may already be connected; RemoveFilter undoes that. If AddFilter itself
    // failed, the converter is not in the graph and just the reference held here goes.
    if (FAILED(hr)) {
        if (contains(*converter))
            RemoveFilter(converter);
        converter->Release();
        return hr;
    }
    *added = converter;
    return S_OK;
}

HRESULT FilterGraph::disconnectPins(Pin& pin)
{
    Pin* peer = pin.peer_;
    if (!peer)
        return S_FALSE;
    if (!isStopped())
        return VFW_E_NOT_STOPPED;
    Pin& out = pin.direction() == PINDIR_OUTPUT ? pin : *peer;
    Pin& in = pin.direction() == PINDIR_OUTPUT ? *peer : pin;
    gst_pad_unlink(out.pad(), in.pad());
    // The peers are cleared before the hooks run, so a hook sees its pin as already free, the
    // reverse of connectPins.
    out.peer_ = nullptr;
    in.peer_ = nullptr;
    out.filter().disconnected(out);
    in.filter().disconnected(in);
    return S_OK;
}

HRESULT FilterGraph::renderPin(Pin& out, std::vector<Filter*>& added)
{
    GUID kind = out.majorType();
    if (kind == GUID_NULL) {
        GstCaps* caps = out.possibleCaps();
        kind = majorTypeOfCaps(caps);
        if (caps)
            gst_caps_unref(caps);
    }
    CLSID renderer;
    const WCHAR* name;
    if (kind == MEDIATYPE_Video) {
        renderer = CLSID_VideoRenderer;
        name = u"Video Renderer";
    } else if (kind == MEDIATYPE_Audio) {
        renderer = CLSID_DSoundRender;
        name = u"Audio Renderer";
    } else {
        return VFW_E_CANNOT_RENDER;
    }
    Filter* sink = nullptr;
    HRESULT hr = addNewFilter(renderer, name, &sink);
    if (FAILED(hr))
        return hr;
    // Listed before the connection is tried, so that Render can remove the renderer if it fails.
    added.push_back(sink);
    Filter* converter = nullptr;
    hr = connectSmart(out, *sink->freePin(PINDIR_INPUT, GUID_NULL), &converter);
    if (converter)
        added.push_back(converter);
    return hr;
}

// --- Running -----------------------------------------------------------------------

// The stop a failure asks for, on GStreamer's thread: it runs after the
// owner's own changes, and not at all when there was one since the failure.
struct FilterGraph::FailureStop {
    std::shared_ptr<StateChanges> changes; // kept alive with the call
    uint64_t seen;
    // Set last: GLib hands the call to its thread by means ThreadSanitizer
    // does not see, this shows it the hand-over.
    std::atomic<bool> sent { false };

    static void run(GstElement* pipeline, gpointer data)
    {
        const auto* stop = static_cast<const FailureStop*>(data);
        (void)stop->sent.load(std::memory_order_acquire);
        // Held across the state change, so it cannot mix with one of the owner's. If the failure
        // saw a count of 3 and the owner has called Run since, the count is 4 and the new run is
        // left alone.
        std::lock_guard lock(stop->changes->mutex);
        if (stop->changes->count.load() == stop->seen)
            gst_element_set_state(pipeline, GST_STATE_NULL);
    }

    static void free(gpointer data) { delete static_cast<FailureStop*>(data); }
};

// The failing thread is often a streaming thread, and setting NULL there would wait for that very
// thread to end. The call goes to another thread instead. When setState calls this it still holds
// the mutex, so the stop waits until setState has returned.
void FilterGraph::stopAfterFailure()
{
    auto* stop = new FailureStop { stateChanges_, stateChanges_->count.load() };
    stop->sent.store(true, std::memory_order_release);
    gst_element_call_async(pipeline_, FailureStop::run, stop, FailureStop::free);
}

// Raising the count cancels a stop still waiting from an earlier failure. failed_ is cleared on
// the way up but not on Stop, so what elements report while a failed graph winds down stays quiet.
// While changingState_ is set, busSync puts errors in stateError_ instead of the event queue, and
// they become the result if the change fails.
HRESULT FilterGraph::setState(GstState state)
{
    std::lock_guard lock(stateChanges_->mutex);
    ++stateChanges_->count;
    stateError_ = S_OK;
    if (state > GST_STATE_READY)
        failed_ = false;
    changingState_ = true;
    GstStateChangeReturn result = gst_element_set_state(pipeline_, state);
    // A wait that runs out leaves the result at ASYNC, which is not a failure: the caller gets
    // S_OK and can follow the rest with GetState.
    if (result == GST_STATE_CHANGE_ASYNC)
        result = gst_element_get_state(pipeline_, nullptr, nullptr, kStateTimeout);
    changingState_ = false;
    const HRESULT error = stateError_.exchange(S_OK);
    if (result == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        return FAILED(error) ? error : E_FAIL;
    }
    if (FAILED(error) && state > GST_STATE_READY) {
        // The change went through, but the stream failed right after: as
        // any later failure, an event that stops the graph.
        if (!failed_.exchange(true))
            queueEvent(EC_ERRORABORT, error, 0);
        stopAfterFailure();
    }
    return S_OK;
}

HRESULT FilterGraph::Run() { return setState(GST_STATE_PLAYING); }
HRESULT FilterGraph::Pause() { return setState(GST_STATE_PAUSED); }
HRESULT FilterGraph::Stop() { return setState(GST_STATE_NULL); }

// While a change is under way the state aimed at is shown, with VFW_S_STATE_INTERMEDIATE: PAUSED
// with PLAYING pending reads as running. READY and NULL both read as stopped. A negative time
// counts as 0, a look without waiting.
HRESULT FilterGraph::GetState(LONG milliseconds, OAFilterState* state)
{
    if (!state)
        return E_POINTER;
    GstState current = GST_STATE_NULL, pending = GST_STATE_VOID_PENDING;
    const GstStateChangeReturn result = gst_element_get_state(pipeline_, &current, &pending,
        GST_MSECOND * static_cast<GstClockTime>(std::max(0L, static_cast<long>(milliseconds))));
    const GstState shown = result == GST_STATE_CHANGE_ASYNC && pending != GST_STATE_VOID_PENDING ? pending : current;
    *state = shown == GST_STATE_PLAYING ? State_Running : shown == GST_STATE_PAUSED ? State_Paused : State_Stopped;
    return result == GST_STATE_CHANGE_ASYNC ? VFW_S_STATE_INTERMEDIATE : S_OK;
}

// --- Events ------------------------------------------------------------------------

GstBusSyncReply FilterGraph::busSync(GstBus*, GstMessage* message, gpointer data)
{
    auto* self = static_cast<FilterGraph*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        const HRESULT hr = hresultOfError(error);
        const bool lost = isDeviceError(error) && insideCaptureSource(GST_MESSAGE_SRC(message));
        GST_INFO("%s: %s (%s)", GST_MESSAGE_SRC_NAME(message), error->message, debug ? debug : "");
        g_error_free(error);
        g_free(debug);
        if (self->changingState_) {
            HRESULT none = S_OK;
            // Stored only over S_OK, so the first error wins; those after it are mostly its
            // consequences.
            self->stateError_.compare_exchange_strong(none, lost ? HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED) : hr);
            break;
        }
        // One event for a failure: elements that stop behind the first
        // report it again.
        if (self->failed_.exchange(true))
            break;
        self->queueEvent(lost ? EC_DEVICE_LOST : EC_ERRORABORT, lost ? 0 : hr, 0);
        self->stopAfterFailure();
        break;
    }
    case GST_MESSAGE_EOS:
        // A source that fails ends its stream too: that end is part of the
        // failure already reported, not a completion.
        if (!self->failed_)
            self->queueEvent(EC_COMPLETE, S_OK, 0);
        break;
    default:
        break;
    }
    return GST_BUS_DROP;
}

// May be called on any thread. The window message carries no event, just the caller's instance
// data; the receiver fetches the events with GetEvent. Without a notify window the event waits in
// the queue all the same.
void FilterGraph::queueEvent(LONG code, LONG_PTR param1, LONG_PTR param2)
{
    {
        std::lock_guard lock(eventMutex_);
        events_.push_back({ code, param1, param2 });
    }
    eventArrived_.notify_all();
    // The notify window is the caller's thread's; ask there whether it still lives.
    QMetaObject::invokeMethod(
        relay_,
        [this] {
            QObject* window = nullptr;
            LONG message = 0;
            LONG_PTR data = 0;
            {
                std::lock_guard lock(eventMutex_);
                window = notifyWindow_.data();
                message = notifyMessage_;
                data = notifyData_;
            }
            if (window)
                vcl::PostMessage(window, static_cast<uint32_t>(message), 0, data);
        },
        Qt::QueuedConnection);
}

// Events come out oldest first. A negative time waits without limit; 0 returns at once, with
// E_ABORT and the outputs untouched when the queue is empty. The predicate also covers wakeups
// without an event.
HRESULT FilterGraph::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG milliseconds)
{
    if (!code || !param1 || !param2)
        return E_POINTER;
    std::unique_lock lock(eventMutex_);
    const auto ready = [this] { return !events_.empty(); };
    if (milliseconds < 0)
        eventArrived_.wait(lock, ready);
    else if (!eventArrived_.wait_for(lock, std::chrono::milliseconds(milliseconds), ready))
        return E_ABORT;
    const Event event = events_.front();
    events_.pop_front();
    *code = event.code;
    *param1 = event.param1;
    *param2 = event.param2;
    return S_OK;
}

// The parameters queued here are plain numbers, so there is nothing to free.
HRESULT FilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR) { return S_OK; }

HRESULT FilterGraph::SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData)
{
    std::lock_guard lock(eventMutex_);
    notifyWindow_ = reinterpret_cast<QObject*>(window);
    notifyMessage_ = message;
    notifyData_ = instanceData;
    return S_OK;
}

// --- Video window ------------------------------------------------------------------

VideoRenderer* FilterGraph::videoRenderer() const
{
    // Looked up anew for each call, so a removed renderer is not used; with several, the one added
    // first answers.
    for (Filter* filter : filters_) {
        if (auto* renderer = dynamic_cast<VideoRenderer*>(filter))
            return renderer;
    }
    return nullptr;
}

// Returns from the method that uses it. A caller may still hold IVideoWindow after the renderer
// was removed, hence the check here as well as in QueryInterface. In owner(owner) the name after
// the arrow is the renderer's method and the one in brackets the parameter.
#define WITH_RENDERER(call)                                                                                            \
    VideoRenderer* renderer = videoRenderer();                                                                         \
    if (!renderer)                                                                                                     \
        return E_NOINTERFACE;                                                                                          \
    return renderer->call

HRESULT FilterGraph::put_Owner(OAHWND owner) { WITH_RENDERER(setOwner(owner)); }
HRESULT FilterGraph::get_Owner(OAHWND* owner) { WITH_RENDERER(owner(owner)); }
HRESULT FilterGraph::put_WindowStyle(LONG style) { WITH_RENDERER(setStyle(style)); }
HRESULT FilterGraph::SetWindowPosition(LONG left, LONG top, LONG width, LONG height)
{
    WITH_RENDERER(setPosition(left, top, width, height));
}
HRESULT FilterGraph::GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height)
{
    WITH_RENDERER(position(left, top, width, height));
}
HRESULT FilterGraph::put_Visible(LONG visible) { WITH_RENDERER(setVisible(visible)); }
HRESULT FilterGraph::get_Visible(LONG* visible) { WITH_RENDERER(visible(visible)); }
HRESULT FilterGraph::put_FullScreenMode(LONG fullScreen) { WITH_RENDERER(setFullScreen(fullScreen)); }
HRESULT FilterGraph::get_FullScreenMode(LONG* fullScreen) { WITH_RENDERER(fullScreen(fullScreen)); }

#undef WITH_RENDERER

} // namespace zelcam::dshow
