// The capture graph builder: renders a source through an intermediate
// filter into a sink or the default renderer, finds interfaces on a
// filter's pins and downstream, and makes the AVI multiplexer and file
// writer of a capture file. Whatever a failed render added is taken away
// again, so the graph is as it was.
#include "platform/dshow/filter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "platform/dshow/graph.h"
#include "platform/dshow/mediatype.h"

namespace zelcam::dshow {
namespace {

// Works on one graph, set by the caller or made on first need, and holds a counted reference to
// it. Filters and pins are used as the concrete classes of this library, because the searches need
// their pin lists, categories and peers, which the COM interfaces do not give in this form.
class CaptureGraphBuilder final : public com::Object<ICaptureGraphBuilder2> {
public:
    CaptureGraphBuilder() : com::Object<ICaptureGraphBuilder2>(IID_ICaptureGraphBuilder2) { }

    HRESULT SetFiltergraph(IGraphBuilder* graph) override
    {
        if (!graph)
            return E_POINTER;
        // The graph can be set once. One the builder has already made for itself counts too, so
        // this must come before any call that needs a graph.
        if (graph_)
            return E_UNEXPECTED;
        // Only this library's own graph will do. With another, graph_ stays null and a later call
        // may still set one.
        graph_ = dynamic_cast<FilterGraph*>(graph);
        if (!graph_)
            return E_NOINTERFACE;
        graph_->AddRef();
        return S_OK;
    }

    HRESULT GetFiltergraph(IGraphBuilder** graph) override
    {
        if (!graph)
            return E_POINTER;
        if (!ensureGraph()) {
            *graph = nullptr;
            return E_UNEXPECTED;
        }
        *graph = graph_;
        // The caller gets a reference of its own and must release it.
        graph_->AddRef();
        return S_OK;
    }

    // Adds a multiplexer and a writer to the graph, names the file and connects the two. On
    // success the caller owns a reference to the multiplexer and, if it asked for it, to the sink;
    // on failure both outputs stay null and the added filters are removed.
    HRESULT SetOutputFileName(const GUID* type, const WCHAR* file, IBaseFilter** mux, IFileSinkFilter** sink) override
    {
        if (!type || !file || !mux)
            return E_POINTER;
        *mux = nullptr;
        if (sink)
            *sink = nullptr;
        if (*type != MEDIASUBTYPE_Avi)
            return E_INVALIDARG;
        if (!ensureGraph())
            return E_UNEXPECTED;
        // Null until made, so the cleanup below can tell how far the steps got.
        Filter* muxFilter = nullptr;
        Filter* writer = nullptr;
        HRESULT hr = graph_->addNewFilter(CLSID_AviDest, u"AVI Mux", &muxFilter);
        if (SUCCEEDED(hr))
            hr = graph_->addNewFilter(CLSID_FileWriter, file, &writer);
        IFileSinkFilter* fileSink = nullptr;
        if (SUCCEEDED(hr))
            hr = writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&fileSink));
        if (SUCCEEDED(hr))
            hr = fileSink->SetFileName(file, nullptr);
        if (SUCCEEDED(hr))
            hr = graph_->connectPins(*muxFilter->freePin(PINDIR_OUTPUT, GUID_NULL),
                *writer->freePin(PINDIR_INPUT, GUID_NULL), nullptr);
        if (FAILED(hr)) {
            if (fileSink)
                fileSink->Release();
            // Each filter is held twice, by the graph and by this method, so it takes both calls
            // to let it go.
            for (Filter* filter : { writer, muxFilter }) {
                if (filter) {
                    graph_->RemoveFilter(filter);
                    filter->Release();
                }
            }
            return hr;
        }
        // The graph keeps the writer alive from here; the multiplexer's reference passes to the
        // caller.
        writer->Release();
        *mux = muxFilter;
        if (sink)
            *sink = fileSink;
        else
            fileSink->Release();
        return S_OK;
    }

    // With a category, looks only at the filter's own matching output pins and then at the filter
    // itself. Without one, it starts at the filter and goes on downstream through the connected
    // outputs.
    HRESULT FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID iid,
        void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        Filter* start = filterOf(filter);
        if (!start)
            return E_POINTER;
        if (category) {
            for (auto& pin : start->pins()) {
                if (pin->direction() != PINDIR_OUTPUT || pin->category() != *category)
                    continue;
                // A pin whose major type is GUID_NULL has not settled on one and passes for any
                // type asked for.
                if (type && pin->majorType() != GUID_NULL && pin->majorType() != *type)
                    continue;
                if (SUCCEEDED(pin->QueryInterface(iid, object)))
                    return S_OK;
            }
            // A category the filter has no pin of: only the filter itself.
            if (SUCCEEDED(start->QueryInterface(iid, object)))
                return S_OK;
            return E_NOINTERFACE;
        }
        // Remembers visited filters, so a graph whose branches meet again is not searched twice.
        std::set<Filter*> seen;
        return findDownstream(*start, type, iid, object, seen);
    }

    // Finds a free output of the source, connects it to the intermediate if there is one, then
    // connects on to the sink or lets the graph choose a renderer. The source may be a filter,
    // whose output is picked by category and type, or an output pin, for which both are ignored.
    HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source, IBaseFilter* intermediate,
        IBaseFilter* sink) override
    {
        if (!source)
            return E_POINTER;
        if (!ensureGraph())
            return E_UNEXPECTED;
        Pin* out = nullptr;
        if (Filter* from = filterOf(source)) {
            if (!graph_->contains(*from))
                return VFW_E_NOT_IN_GRAPH;
            // No free output may also mean that the stream is already connected, hence the second
            // look below before reporting failure.
            out = outputOf(*from, category, type);
            if (!out) {
                // The stream was rendered before: rendering it again the same
                // way changes nothing.
                if (alreadyRendered(*from, category, type, filterOf(intermediate), filterOf(sink)))
                    return S_OK;
                return VFW_E_NOT_FOUND;
            }
        } else {
            IPin* asPin = nullptr;
            if (FAILED(source->QueryInterface(IID_IPin, reinterpret_cast<void**>(&asPin))))
                return E_INVALIDARG;
            out = dynamic_cast<Pin*>(asPin);
            asPin->Release();
            if (!out || out->direction() != PINDIR_OUTPUT)
                return E_INVALIDARG;
            if (out->isConnected())
                return VFW_E_ALREADY_CONNECTED;
        }

        // Filters put in along the way, each with a reference held here. They are released only
        // after undo, which still has to reach them.
        std::vector<Filter*> added;
        made_.clear();
        HRESULT hr = S_OK;
        Pin* next = out;
        if (Filter* middle = filterOf(intermediate)) {
            if (!graph_->contains(*middle))
                hr = VFW_E_NOT_IN_GRAPH;
            Pin* in = SUCCEEDED(hr) ? middle->freePin(PINDIR_INPUT, GUID_NULL) : nullptr;
            if (SUCCEEDED(hr) && !in)
                hr = VFW_E_NOT_FOUND;
            if (SUCCEEDED(hr))
                hr = connect(*next, *in, added);
            if (SUCCEEDED(hr)) {
                // The type asked for is the source's; out of the intermediate
                // goes the stream the sink takes (a DV splitter's video into a
                // DV decoder).
                GUID kind = GUID_NULL;
                if (Filter* last = filterOf(sink)) {
                    if (Pin* into = last->freePin(PINDIR_INPUT, GUID_NULL))
                        kind = into->majorType();
                }
                // An intermediate without a free output is an error only if a sink was to follow;
                // otherwise the stream ends there and the render has succeeded.
                next = middle->freePin(PINDIR_OUTPUT, kind);
                if (!next && sink)
                    hr = VFW_E_NOT_FOUND;
            }
        }
        if (SUCCEEDED(hr) && next) {
            if (Filter* last = filterOf(sink)) {
                Pin* in = graph_->contains(*last) ? last->freePin(PINDIR_INPUT, GUID_NULL) : nullptr;
                hr = in ? connect(*next, *in, added) : VFW_E_NOT_FOUND;
            } else {
                hr = graph_->renderPin(*next, added);
            }
        }
        // Goes by the output the render started from, since next may have moved on to the
        // intermediate.
        if (FAILED(hr))
            undo(out, added);
        made_.clear();
        for (Filter* filter : added)
            filter->Release();
        return hr;
    }

    HRESULT AllocCapFile(const WCHAR* file, ULONGLONG size) override
    {
        if (!file)
            return E_POINTER;
        // An existing file is opened without being cut, and the reservation can lengthen it but
        // never shortens it: reserving 1 MB in a 5 MB file leaves 5 MB.
        const int fd = ::open(toUtf8(file).c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0)
            return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
        // Nothing to reserve for an empty file: the file alone is made.
        const int error = size ? ::posix_fallocate(fd, 0, static_cast<off_t>(size)) : 0;
        ::close(fd);
        return error == 0 ? S_OK : HRESULT_FROM_WIN32(ERROR_HANDLE_DISK_FULL);
    }

private:
    ~CaptureGraphBuilder() override
    {
        if (graph_)
            graph_->Release();
    }

    // A builder without a graph makes its own.
    bool ensureGraph()
    {
        // The reference that comes with the new graph is kept and given back in the destructor.
        if (!graph_)
            graph_ = new FilterGraph;
        return true;
    }

    // An absent type or GUID_NULL, on either side, fits everything; otherwise the major types must
    // be equal.
    static bool kindFits(const Pin& pin, const GUID* type)
    {
        if (!type || *type == GUID_NULL || pin.majorType() == GUID_NULL)
            return true;
        return pin.majorType() == *type;
    }

    // Prefers an existing, unconnected pin. Only without a category is the filter asked for a
    // further pin, since a new pin could not be checked against the category here.
    Pin* outputOf(Filter& filter, const GUID* category, const GUID* type)
    {
        for (auto& pin : filter.pins()) {
            if (pin->direction() != PINDIR_OUTPUT || pin->isConnected())
                continue;
            if (category && pin->category() != *category)
                continue;
            if (kindFits(*pin, type))
                return pin.get();
        }
        // Filters with a pin per stream make one.
        return category ? nullptr : filter.freePin(PINDIR_OUTPUT, type ? *type : GUID_NULL);
    }

    // Whether the source's stream already runs through intermediate (and
    // sink, when given), converters between them allowed.
    bool alreadyRendered(Filter& source, const GUID* category, const GUID* type, Filter* intermediate, Filter* sink)
    {
        for (auto& pin : source.pins()) {
            if (pin->direction() != PINDIR_OUTPUT || !pin->isConnected())
                continue;
            if ((category && pin->category() != *category) || !kindFits(*pin, type))
                continue;
            // Visited in this order, each search starting where the last one ended, so the sink
            // must lie behind the intermediate. With neither given, any connected output that
            // matches is enough.
            Filter* wanted[] = { intermediate, sink };
            Pin* at = pin.get();
            bool fits = true;
            for (Filter* target : wanted) {
                if (!target)
                    continue;
                at = follow(at, *target);
                if (!at) {
                    fits = false;
                    break;
                }
            }
            if (fits)
                return true;
        }
        return false;
    }

    // From an output pin along the stream (through converters) to the
    // filter; that filter's output, or the pin itself at a sink; nullptr
    // when the stream goes elsewhere.
    static Pin* follow(Pin* out, Filter& target)
    {
        // Looks at no more than four filters, which also ends the walk in a loop. With source,
        // converter, target, the first round moves past the converter and the second finds the
        // target.
        for (int hops = 0; out && out->peer() && hops < 4; ++hops) {
            Filter& next = out->peer()->filter();
            if (&next == &target) {
                // Returning the connected output lets the caller follow the stream onward from
                // this filter; a filter without one yields the input pin that was reached.
                for (auto& pin : next.pins()) {
                    if (pin->direction() == PINDIR_OUTPUT && pin->isConnected())
                        return pin.get();
                }
                return out->peer();
            }
            Pin* onward = nullptr;
            // Takes the last output pin, which is the only one on a converter with a single
            // output. Without any, out becomes null and the walk ends.
            for (auto& pin : next.pins()) {
                if (pin->direction() == PINDIR_OUTPUT)
                    onward = pin.get();
            }
            out = onward;
        }
        return nullptr;
    }

    HRESULT connect(Pin& out, Pin& in, std::vector<Filter*>& added)
    {
        Filter* converter = nullptr;
        const HRESULT hr = graph_->connectSmart(out, in, &converter);
        // Recorded before the result is looked at, so a converter handed back by a failed attempt
        // is removed by undo as well.
        if (converter)
            added.push_back(converter);
        // A connection is remembered by its output pin, which is enough to cut it later.
        if (SUCCEEDED(hr))
            made_.push_back(&out);
        return hr;
    }

    // Takes away what a failed render did: its connections and its filters.
    void undo(Pin* out, std::vector<Filter*>& added)
    {
        // Filters go first; the connections still standing after that, such as a direct one
        // between source and intermediate, are cut next.
        for (Filter* filter : added)
            graph_->RemoveFilter(filter);
        for (Pin* pin : made_)
            if (pin->isConnected())
                graph_->disconnectPins(*pin);
        made_.clear();
        // The graph's own rendering does not record its connections in made_, so a start pin still
        // joined to an added filter is cut here. The comparison is valid because the caller still
        // holds the added filters.
        if (out->isConnected() && std::find(added.begin(), added.end(), &out->peer()->filter()) != added.end())
            graph_->disconnectPins(*out);
    }

    // Searches depth first: the filter, then its pins in both directions, then the filters behind
    // its outputs. The type limits only which pins are asked, not which connections are followed.
    HRESULT findDownstream(Filter& filter, const GUID* type, REFIID iid, void** object, std::set<Filter*>& seen)
    {
        // A filter met before has already been asked, so it counts as not found on this path.
        if (!seen.insert(&filter).second)
            return E_NOINTERFACE;
        if (SUCCEEDED(filter.QueryInterface(iid, object)))
            return S_OK;
        for (auto& pin : filter.pins()) {
            if (!kindFits(*pin, type))
                continue;
            if (SUCCEEDED(pin->QueryInterface(iid, object)))
                return S_OK;
        }
        for (auto& pin : filter.pins()) {
            if (pin->direction() == PINDIR_OUTPUT && pin->peer()
                && SUCCEEDED(findDownstream(pin->peer()->filter(), type, iid, object, seen)))
                return S_OK;
        }
        return E_NOINTERFACE;
    }

    // Null until a graph is set or first needed.
    FilterGraph* graph_ = nullptr;
    std::vector<Pin*> made_; // connections of the render under way
};

} // namespace

// The new builder has no graph yet, so the caller can still set one.
ICaptureGraphBuilder2* createCaptureGraphBuilder() { return new CaptureGraphBuilder; }

} // namespace zelcam::dshow
