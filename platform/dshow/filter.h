#pragma once
// Inside the media graph: a filter is one GStreamer element (mostly a bin)
// of the graph's pipeline, its pins are pads of that element. A connection
// between two pins is a link between their pads; what the framework's
// filters do inside is what their GStreamer elements do.

#include "platform/dshow/dshow.h"

#include <gst/gst.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zelcam::dshow {

class Filter;
class FilterGraph;

// Any of our filters answers this with its implementation (one reference).
inline constexpr IID IID_IFilterImplementation = zelcam::ks::GuidFromText("5B1E7A31-29C4-4D8E-B7A6-0F3C9D2E4A11");

// The implementation behind a filter interface, or nullptr for a foreign one.
Filter* filterOf(IUnknown* object);

class Pin final : public IPin {
public:
    Pin(Filter& filter, std::u16string name, PIN_DIRECTION direction, GUID majorType, GstPad* pad,
        GUID category = GUID_NULL);
    ~Pin();

    // IUnknown: the pin lives and dies with its filter.
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // IPin
    HRESULT ConnectedTo(IPin** pin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT QueryDirection(PIN_DIRECTION* direction) override;
    HRESULT QueryId(WCHAR** id) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;
    HRESULT Disconnect() override;

    Filter& filter() const { return filter_; }
    const std::u16string& name() const { return name_; }
    PIN_DIRECTION direction() const { return direction_; }
    const GUID& category() const { return category_; }
    // The kind of stream the pin carries; GUID_NULL for any.
    const GUID& majorType() const { return majorType_; }
    void setMajorType(const GUID& type) { majorType_ = type; }
    GstPad* pad() const { return pad_; }
    Pin* peer() const { return peer_; }
    bool isConnected() const { return peer_ != nullptr; }

    // Every format the pin could ever carry (a capture pin: all its
    // formats), as caps; the pad's own caps otherwise.
    GstCaps* possibleCaps() const;
    // What the pad carries now, or would with the present settings.
    GstCaps* currentCaps() const;

private:
    friend class FilterGraph;
    Filter& filter_;
    std::u16string name_;
    PIN_DIRECTION direction_;
    GUID majorType_;
    GUID category_;
    GstPad* pad_; // one reference
    Pin* peer_ = nullptr;
};

class Filter : public IBaseFilter {
public:
    // element: the filter's element (a floating reference is sunk).
    Filter(const CLSID& clsid, std::u16string defaultName, GstElement* element);

    // IUnknown
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // IBaseFilter
    HRESULT EnumPins(IEnumPins** pins) override;
    HRESULT FindPin(const WCHAR* id, IPin** pin) override;
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override;
    HRESULT GetClassID(CLSID* clsid) override;

    GstElement* element() const { return element_; }
    FilterGraph* graph() const { return graph_; }
    const std::u16string& name() const { return name_; }
    const std::u16string& defaultName() const { return defaultName_; }
    const std::vector<std::unique_ptr<Pin>>& pins() const { return pins_; }

    // An input pin that takes whatever comes (tees, multiplexers, writers):
    // nothing is converted in front of it.
    virtual bool takesAnyFormat(const Pin&) const { return false; }
    // The first unconnected pin of that direction and kind (GUID_NULL: any),
    // made on demand by filters with a pin per stream.
    virtual Pin* freePin(PIN_DIRECTION direction, const GUID& majorType);
    // Called around links, the graph stopped.
    virtual HRESULT prepareConnection(Pin&, Pin& /*peer*/) { return S_OK; }
    virtual void connected(Pin&) { }
    virtual void disconnected(Pin&) { }
    // Interfaces of one pin beyond IPin.
    virtual HRESULT queryPinInterface(Pin&, REFIID, void** object)
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Caps the pin could ever carry, when the filter knows better than the pad.
    virtual GstCaps* pinPossibleCaps(const Pin&) const { return nullptr; }

protected:
    virtual ~Filter();
    // Interfaces of the filter beyond IBaseFilter.
    virtual HRESULT queryFilterInterface(REFIID, void** object)
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    Pin* addPin(std::u16string name, PIN_DIRECTION direction, GUID majorType, GstPad* pad,
        GUID category = GUID_NULL);
    // A ghost pad of the filter's bin for a pad inside it (or a pad without
    // target, filled in later).
    GstPad* ghost(const char* name, GstPad* target, GstPadDirection direction);

private:
    friend class FilterGraph;
    std::atomic<ULONG> references_ { 1 };
    CLSID clsid_;
    std::u16string defaultName_;
    std::u16string name_;
    GstElement* element_;
    FilterGraph* graph_ = nullptr;
    std::vector<std::unique_ptr<Pin>> pins_;
};

// A GstElement made from a factory that must exist: the plugins the graph
// uses come with GStreamer's base and good sets.
GstElement* makeElement(const char* factory, const char* name = nullptr);

// The filters the framework offers by class id (nullptr for another class);
// one reference.
Filter* createFilter(REFCLSID clsid);

// A filter for a GstDevice (video or audio source) and for an encoder
// element factory.
Filter* createCaptureFilter(GstDevice* device);
Filter* createCompressorFilter(GstElementFactory* factory);

// Inserted by intelligent connection: turns the upstream's kind of stream
// into one the downstream takes.
Filter* createConverterFilter(const GUID& majorType, const GstCaps* upstream);

// Adapts a converter to a new kind of upstream stream (raw or JPEG), the
// graph stopped; false when the filter is no converter.
bool adaptConverter(Filter& filter, const GstCaps* upstream);

// RGB frames that a sample grabber leaves with their rows bottom-up, as the
// platform lays them out, for the video renderer right behind it: it paints
// them so, and the rows need not be turned back.
void markBottomUp(GstBuffer* buffer);
bool isBottomUp(GstBuffer* buffer);

// The file writer's sink ("location" names the file): it creates or empties
// its file only when the first bytes reach it.
GstElement* makeFileSink(const char* name);

// Marks a capture source's bin: an error from inside it is the device's.
void markCaptureSource(GstElement* bin);

// GStreamer started and our elements registered.
void ensureGstreamer();

std::u16string toWide(const std::string& text);
std::string toUtf8(const WCHAR* text);
WCHAR* taskString(const std::u16string& text);

} // namespace zelcam::dshow
