/*
 * Implements the common part of filters and pins on top of GStreamer elements and pads, along with
 * the string and element helpers they use. A filter owns its pins, and a pin forwards its
 * reference counting to the filter, so a reference on either keeps the whole group alive. Calls
 * for interfaces, caps or free pins go through virtual hooks that a derived filter can override.
 * Linking is left to the graph, which sets a pin's peer; the pin methods here read that peer to
 * answer questions about the connection.
 */
#include "platform/dshow/filter.h"

#include <algorithm>
#include <cstring>

#include "platform/dshow/enumerators.h"
#include "platform/dshow/graph.h"
#include "platform/dshow/mediatype.h"
#include "platform/kernel/utf16.h"

namespace zelcam::dshow {

std::u16string toWide(const std::string& text) { return utf8ToUtf16(text); }

std::string toUtf8(const WCHAR* text)
{
    // A null pointer gives an empty string; other text is read up to its terminating zero.
    if (!text)
        return {};
    return utf16ToUtf8(std::u16string_view(text));
}

// Returns a copy that the caller must release with CoTaskMemFree. The size includes the
// terminating zero: "AB" takes three units, 6 bytes.
WCHAR* taskString(const std::u16string& text)
{
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return copy;
}

namespace {

void copyName(WCHAR (&target)[128], const std::u16string& name)
{
    // One of the 128 units is kept for the terminating zero, so a name of 200 units is cut to its
    // first 127.
    const size_t length = std::min<size_t>(name.size(), 127);
    std::memcpy(target, name.data(), length * sizeof(WCHAR));
    target[length] = 0;
}

} // namespace

// Asks for the private interface that Filter::QueryInterface answers, which tells our filters from
// foreign ones. The result is borrowed: it stays valid only as long as the caller's reference on
// the object.
Filter* filterOf(IUnknown* object)
{
    if (!object)
        return nullptr;
    void* found = nullptr;
    if (FAILED(object->QueryInterface(IID_IFilterImplementation, &found)) || !found)
        return nullptr;
    auto* filter = static_cast<Filter*>(found);
    filter->Release(); // the caller holds its own reference on the object
    return filter;
}

GstElement* makeElement(const char* factory, const char* name)
{
    // Factories can be looked up only once GStreamer is initialised. The result may be null, and a
    // new element comes with a floating reference.
    ensureGstreamer();
    GstElement* element = gst_element_factory_make(factory, name);
    if (!element)
        GST_WARNING("the GStreamer element %s is missing", factory);
    return element;
}

// --- Pin ---------------------------------------------------------------------------

Pin::Pin(Filter& filter, std::u16string name, PIN_DIRECTION direction, GUID majorType, GstPad* pad, GUID category)
    : filter_(filter)
    , name_(std::move(name))
    , direction_(direction)
    , majorType_(majorType)
    , category_(category)
    , pad_(pad ? GST_PAD(gst_object_ref(pad)) : nullptr)
{
}

Pin::~Pin()
{
    if (pad_)
        gst_object_unref(pad_);
}

HRESULT Pin::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IPin) {
        *object = static_cast<IPin*>(this);
        AddRef();
        return S_OK;
    }
    // The pin itself knows only the two interfaces above; others are up to the filter, whose
    // default hook clears the pointer and refuses.
    return filter_.queryPinInterface(*this, iid, object);
}

// A pin has no count of its own. Releasing a pin can therefore delete the filter and, with it,
// this pin.
ULONG Pin::AddRef() { return filter_.AddRef(); }
ULONG Pin::Release() { return filter_.Release(); }

HRESULT Pin::ConnectedTo(IPin** pin)
{
    if (!pin)
        return E_POINTER;
    *pin = peer_;
    if (!peer_)
        return VFW_E_NOT_CONNECTED;
    peer_->AddRef();
    return S_OK;
}

HRESULT Pin::ConnectionMediaType(AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    *type = AM_MEDIA_TYPE {};
    if (!peer_)
        return VFW_E_NOT_CONNECTED;
    // currentCaps hands over a reference, dropped below once the first structure has been turned
    // into a media type.
    GstCaps* caps = currentCaps();
    bool ok = caps && !gst_caps_is_empty(caps) && !gst_caps_is_any(caps)
        && mediaTypeFromStructure(gst_caps_get_structure(caps, 0), *type);
    if (caps)
        gst_caps_unref(caps);
    if (!ok) {
        // Connected, but nothing fixed yet: the kind is all that is known.
        type->majortype = majorType_;
    }
    return S_OK;
}

HRESULT Pin::QueryPinInfo(PIN_INFO* info)
{
    if (!info)
        return E_POINTER;
    // The caller gets a reference on the filter and has to release it.
    info->pFilter = &filter_;
    filter_.AddRef();
    info->dir = direction_;
    copyName(info->achName, name_);
    return S_OK;
}

HRESULT Pin::QueryDirection(PIN_DIRECTION* direction)
{
    if (!direction)
        return E_POINTER;
    *direction = direction_;
    return S_OK;
}

// The id is simply the pin's name, which is what FindPin compares against. The caller frees the
// copy.
HRESULT Pin::QueryId(WCHAR** id)
{
    if (!id)
        return E_POINTER;
    *id = taskString(name_);
    return S_OK;
}

HRESULT Pin::EnumMediaTypes(IEnumMediaTypes** types)
{
    if (!types)
        return E_POINTER;
    std::vector<AM_MEDIA_TYPE> list;
    GstCaps* caps = possibleCaps();
    Capabilities capabilities(caps);
    if (caps)
        gst_caps_unref(caps);
    // Caps without a media type equivalent are left out, so the list can be shorter than count().
    // The enumerator then owns the format blocks and frees them.
    for (int i = 0; i < capabilities.count(); ++i) {
        AM_MEDIA_TYPE type;
        if (capabilities.mediaType(i, type))
            list.push_back(type);
    }
    *types = new MediaTypeEnumerator(std::move(list));
    return S_OK;
}

HRESULT Pin::Disconnect()
{
    // An unconnected pin is not an error: it answers S_FALSE, even when its filter is in no graph.
    if (!peer_)
        return S_FALSE;
    if (!filter_.graph())
        return VFW_E_NOT_IN_GRAPH;
    return filter_.graph()->disconnectPins(*this);
}

GstCaps* Pin::possibleCaps() const
{
    // The caller unrefs the result, so an override of pinPossibleCaps has to return a reference of
    // its own. Null there means that the pad is asked, and a pin without a pad allows anything.
    if (GstCaps* caps = filter_.pinPossibleCaps(*this))
        return caps;
    return pad_ ? gst_pad_query_caps(pad_, nullptr) : gst_caps_new_any();
}

GstCaps* Pin::currentCaps() const
{
    if (!pad_)
        return nullptr;
    // Negotiated caps come first, then those of the peer's pad, which may have them before ours
    // does. The caller owns whatever is returned.
    if (GstCaps* caps = gst_pad_get_current_caps(pad_))
        return caps;
    if (peer_ && peer_->pad_) {
        if (GstCaps* caps = gst_pad_get_current_caps(peer_->pad_))
            return caps;
    }
    // Before negotiation, one format is picked from what the pad allows: the first structure, with
    // a width range of 320 to 1280 becoming 320. gst_caps_fixate consumes its argument, so the old
    // reference must not be used or released again.
    GstCaps* caps = gst_pad_query_caps(pad_, nullptr);
    if (caps && !gst_caps_is_fixed(caps)) {
        // What negotiation would take first.
        caps = gst_caps_fixate(caps);
    }
    return caps;
}

// --- Filter --------------------------------------------------------------------------

Filter::Filter(const CLSID& clsid, std::u16string defaultName, GstElement* element)
    : clsid_(clsid)
    , defaultName_(std::move(defaultName))
    , element_(element ? GST_ELEMENT(gst_object_ref_sink(element)) : nullptr)
{
}

Filter::~Filter()
{
    // The pins go first, giving back their pad references while the element still exists.
    // GStreamer requires an element to be in the NULL state before its last reference is dropped.
    pins_.clear();
    if (element_) {
        gst_element_set_state(element_, GST_STATE_NULL);
        gst_object_unref(element_);
    }
}

HRESULT Filter::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IBaseFilter) {
        *object = static_cast<IBaseFilter*>(this);
        AddRef();
        return S_OK;
    }
    // The pointer is stored as a Filter, not as an interface, because filterOf casts it straight
    // back from void to Filter.
    if (iid == IID_IFilterImplementation) {
        *object = this;
        AddRef();
        return S_OK;
    }
    return queryFilterInterface(iid, object);
}

ULONG Filter::AddRef() { return references_.fetch_add(1) + 1; }

ULONG Filter::Release()
{
    // fetch_sub returns the count before the decrease: from 1, left is 0 and the filter is
    // deleted. The count starts at 1, which is the creator's reference.
    const ULONG left = references_.fetch_sub(1) - 1;
    if (left == 0)
        delete this;
    return left;
}

HRESULT Filter::EnumPins(IEnumPins** pins)
{
    if (!pins)
        return E_POINTER;
    // The enumerator gets a snapshot, so pins added later do not appear in it. It references each
    // listed pin, and thereby the filter: with three pins it adds three to the filter's count.
    std::vector<IPin*> list;
    for (auto& pin : pins_)
        list.push_back(pin.get());
    *pins = new ListEnumerator<IEnumPins, IPin>(IID_IEnumPins, std::move(list));
    return S_OK;
}

HRESULT Filter::FindPin(const WCHAR* id, IPin** pin)
{
    if (!id || !pin)
        return E_POINTER;
    *pin = nullptr;
    for (auto& candidate : pins_) {
        // The whole name has to match, including case.
        if (candidate->name() == id) {
            *pin = candidate.get();
            candidate->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

HRESULT Filter::QueryFilterInfo(FILTER_INFO* info)
{
    if (!info)
        return E_POINTER;
    // The name given by the graph counts only while the filter is in one; otherwise the default
    // name is reported.
    copyName(info->achName, graph_ ? name_ : defaultName_);
    info->pGraph = graph_ ? graph_->asFilterGraph() : nullptr;
    if (info->pGraph)
        info->pGraph->AddRef();
    return S_OK;
}

HRESULT Filter::GetState(DWORD milliseconds, FILTER_STATE* state)
{
    if (!state)
        return E_POINTER;
    GstState current = GST_STATE_NULL, pending = GST_STATE_VOID_PENDING;
    // Waits at most the given time for a state change to finish: 500 becomes 500,000,000 ns, and 0
    // only looks. What is reported is the state reached by then, with READY and NULL both counting
    // as stopped.
    gst_element_get_state(element_, &current, &pending, GST_MSECOND * milliseconds);
    *state = current == GST_STATE_PLAYING ? State_Running : current == GST_STATE_PAUSED ? State_Paused : State_Stopped;
    return S_OK;
}

HRESULT Filter::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = clsid_;
    return S_OK;
}

// Takes the first match in the order the pins were added. GUID_NULL matches on either side, so an
// earlier pin for any kind wins over a later one of exactly the wanted kind.
Pin* Filter::freePin(PIN_DIRECTION direction, const GUID& majorType)
{
    for (auto& pin : pins_) {
        if (pin->direction() != direction || pin->isConnected())
            continue;
        if (majorType == GUID_NULL || pin->majorType() == GUID_NULL || pin->majorType() == majorType)
            return pin.get();
    }
    return nullptr;
}

Pin* Filter::addPin(std::u16string name, PIN_DIRECTION direction, GUID majorType, GstPad* pad, GUID category)
{
    pins_.push_back(std::make_unique<Pin>(*this, std::move(name), direction, majorType, pad, category));
    // The pointer stays valid when more pins are added, since the vector moves only the owning
    // pointers. The filter keeps ownership.
    return pins_.back().get();
}

GstPad* Filter::ghost(const char* name, GstPad* target, GstPadDirection direction)
{
    // The direction matters only without a target; otherwise the ghost pad takes its target's. The
    // pad returned is borrowed from the element.
    GstPad* pad = target ? gst_ghost_pad_new(name, target) : gst_ghost_pad_new_no_target(name, direction);
    gst_element_add_pad(element_, pad); // the element takes the floating reference
    return pad;
}

} // namespace zelcam::dshow
