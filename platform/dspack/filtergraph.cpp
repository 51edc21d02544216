/*
 * The graph manager exists just while the graph is active, and graph_ being non-null is the sole
 * record of that. Activation creates the manager, the capture builder if the mode asks for it and
 * the event notification, then lets the registered components add their filters. Deactivation
 * undoes this in reverse, and the destructor goes through it too. Play, Pause, Stop and State
 * borrow the control interface for a single call, while media events arrive as messages in event()
 * and go on to OnGraphEvent.
 */
#include <algorithm>

#include "platform/dspack/dspack.h"
#include "platform/vcl/messages.h"

namespace zelcam::dspack {

TFilterGraph::TFilterGraph(QObject* owner) : QObject(owner) { dshow::RegisterMediaClasses(); }

TFilterGraph::~TFilterGraph()
{
    SetActive(false);
    for (TGraphComponent* component : components_)
        component->GraphCleared();
}

void TFilterGraph::SetMode(TGraphMode mode)
{
    if (mode == mode_)
        return;
    // The capture builder is created during activation, so a live graph is torn down and built
    // again. Its connections are lost and have to be rendered anew.
    const bool wasActive = Active();
    SetActive(false);
    mode_ = mode;
    SetActive(wasActive);
}

void TFilterGraph::SetActive(bool active)
{
    if (active == Active())
        return;
    if (!active) {
        // Stop and ClearGraph work through graph_, so the pointer is released and nulled last.
        Stop();
        ClearGraph();
        if (builder_)
            builder_->Release();
        builder_ = nullptr;
        graph_->Release();
        graph_ = nullptr;
        return;
    }
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
            reinterpret_cast<void**>(&graph_)))) {
        graph_ = nullptr;
        return;
    }
    if (mode_ == gmCapture
        && SUCCEEDED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
            IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&builder_))))
        builder_->SetFiltergraph(graph_);
    IMediaEventEx* events = nullptr;
    if (SUCCEEDED(graph_->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events)))) {
        // This object stands in the place of a window handle; the notification comes back to it as
        // WM_GRAPHNOTIFY in event().
        events->SetNotifyWindow(reinterpret_cast<OAHWND>(static_cast<QObject*>(this)), WM_GRAPHNOTIFY, 0);
        events->Release();
    }
    // Components come last because they add filters to a finished graph, in the order in which
    // they were registered.
    for (TGraphComponent* component : components_)
        component->GraphActivated(graph_);
}

namespace {

template <class Call>
bool withControl(IGraphBuilder* graph, Call call)
{
    if (!graph)
        return false;
    IMediaControl* control = nullptr;
    if (FAILED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control))))
        return false;
    // Success codes other than S_OK count too, so true from Play or Pause can mean a transition
    // that is still under way.
    const bool ok = SUCCEEDED(call(control));
    control->Release();
    return ok;
}

} // namespace

bool TFilterGraph::Play() { return withControl(graph_, [](IMediaControl* c) { return c->Run(); }); }
bool TFilterGraph::Pause() { return withControl(graph_, [](IMediaControl* c) { return c->Pause(); }); }
bool TFilterGraph::Stop() { return withControl(graph_, [](IMediaControl* c) { return c->Stop(); }); }

TGraphState TFilterGraph::State() const
{
    OAFilterState state = State_Stopped;
    if (!withControl(graph_, [&](IMediaControl* c) { return c->GetState(0, &state); }))
        return gsUninitialized;
    return state == State_Running ? gsPlaying : state == State_Paused ? gsPaused : gsStopped;
}

void TFilterGraph::ClearGraph()
{
    if (!graph_)
        return;
    Stop();
    for (TGraphComponent* component : components_)
        component->GraphCleared();
    // Whatever else was added (converters, renderers, tees) goes too.
    for (;;) {
        // A fresh enumerator is taken in each round, because removing a filter puts an existing
        // one out of step with the graph.
        IEnumFilters* list = nullptr;
        graph_->EnumFilters(&list);
        IBaseFilter* filter = nullptr;
        const bool any = list->Next(1, &filter, nullptr) == S_OK;
        list->Release();
        if (!any)
            break;
        graph_->RemoveFilter(filter);
        filter->Release();
    }
}

HRESULT TFilterGraph::QueryInterface(REFIID iid, void** object) const
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!graph_)
        return E_FAIL;
    if (iid == IID_ICaptureGraphBuilder2) {
        // The builder exists in capture mode alone; in gmNormal this interface is refused even
        // though the graph is active.
        if (!builder_)
            return E_NOINTERFACE;
        builder_->AddRef();
        *object = builder_;
        return S_OK;
    }
    return graph_->QueryInterface(iid, object);
}

void TFilterGraph::addComponent(TGraphComponent* component)
{
    // A component is listed once however often it is added. If the graph is already active, it
    // gets its filter at once instead of at the next activation.
    if (std::find(components_.begin(), components_.end(), component) == components_.end())
        components_.push_back(component);
    if (graph_)
        component->GraphActivated(graph_);
}

void TFilterGraph::removeComponent(TGraphComponent* component)
{
    auto it = std::find(components_.begin(), components_.end(), component);
    if (it == components_.end())
        return;
    // The filter is withdrawn while the component is still listed and alive; component destructors
    // rely on this.
    component->GraphCleared();
    components_.erase(it);
}

bool TFilterGraph::event(QEvent* event)
{
    if (event->type() != vcl::WindowMessage::eventType())
        return QObject::event(event);
    // Window messages of other kinds, and notifications that arrive after deactivation, are
    // swallowed here.
    if (static_cast<vcl::WindowMessage*>(event)->Msg != WM_GRAPHNOTIFY || !graph_)
        return true;
    IMediaEventEx* events = nullptr;
    if (FAILED(graph_->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events))))
        return true;
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // One notification may stand for several queued events, so the queue is read with a zero
    // timeout until it is empty.
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        events->FreeEventParams(code, p1, p2);
        if (OnGraphEvent)
            OnGraphEvent(this, code, p1, p2);
    }
    events->Release();
    return true;
}

} // namespace zelcam::dspack
