// The system device enumerator: video and audio inputs are the devices a
// GstDeviceMonitor finds (Video/Source, Audio/Source), compressors the
// encoder element factories. A moniker binds to a new capture or
// compressor filter and names its device in a property bag.
#include "platform/dshow/filter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/dshow/enumerators.h"

namespace zelcam::dshow {
namespace {

// Lists capture devices and encoders as monikers, and holds the string and variant helpers that
// property bags rely on. CreateClassEnumerator turns a category id into a Kind, devicesOf builds
// one Moniker per GStreamer device or encoder factory, and a ListEnumerator hands them out. From a
// moniker the caller gets a new filter through BindToObject or a PropertyBag of names through
// BindToStorage. The identity text joins these parts: it is both the bag's device path and the
// tail of the display name, by which monikers are compared.
enum class Kind { VideoInput, AudioInput, VideoCompressor, AudioCompressor };

// A null text becomes an empty string, so absent metadata needs no check by the callers.
std::u16string textOf(const gchar* text) { return toWide(text ? text : ""); }

// What tells one device from another, where its provider says.
std::string identityOf(GstDevice* device)
{
    std::string identity;
    if (GstStructure* props = gst_device_get_properties(device)) {
        // The first field present wins, so the order matters: a device with both device.path and
        // api.v4l2.path is known by device.path. The value belongs to props and is copied before
        // props is freed.
        for (const char* field : { "device.id", "device.path", "api.v4l2.path", "object.path", "device.serial" }) {
            if (const gchar* value = gst_structure_get_string(props, field)) {
                identity = value;
                break;
            }
        }
        gst_structure_free(props);
    }
    gchar* name = gst_device_get_display_name(device);
    // Without such a property the display name has to do, and two devices of the same name then
    // share one identity.
    if (identity.empty())
        identity = name ? name : "";
    g_free(name);
    return identity;
}

// Holds its own copies of the texts, so it stays usable after the moniker is released.
class PropertyBag final : public com::Object<IPropertyBag> {
public:
    PropertyBag(std::u16string friendlyName, std::u16string description, std::u16string path)
        : com::Object<IPropertyBag>(IID_IPropertyBag)
        , friendlyName_(std::move(friendlyName))
        , description_(std::move(description))
        , path_(std::move(path))
    {
    }
    HRESULT Read(const WCHAR* name, VARIANT* value, IErrorLog*) override
    {
        if (!name || !value)
            return E_POINTER;
        const std::u16string key(name);
        // Names are matched exactly, case included; an unknown one leaves the caller's variant
        // untouched.
        const std::u16string* text = key == u"FriendlyName" ? &friendlyName_
            : key == u"Description"                         ? &description_
            : key == u"DevicePath"                          ? &path_
                                                            : nullptr;
        if (!text)
            return E_INVALIDARG;
        // Frees a string left from an earlier Read, so one variant can serve several reads. It
        // looks at vt, so the caller must have run VariantInit on the variant before the first.
        VariantClear(value);
        value->vt = VT_BSTR;
        value->bstrVal = SysAllocString(text->c_str());
        return S_OK;
    }

private:
    std::u16string friendlyName_, description_, path_;
};

// Stands for either a device or an encoder factory: each constructor sets one of the two pointers
// and leaves the other null, and the methods tell the cases apart by testing device_. The moniker
// holds its own reference on whichever it has.
class Moniker final : public com::Object<IMoniker> {
public:
    Moniker(Kind kind, GstDevice* device)
        : com::Object<IMoniker>(IID_IMoniker)
        , kind_(kind)
        , device_(GST_DEVICE(gst_object_ref(device)))
    {
    }
    Moniker(Kind kind, GstElementFactory* factory)
        : com::Object<IMoniker>(IID_IMoniker)
        , kind_(kind)
        , factory_(GST_ELEMENT_FACTORY(gst_object_ref(factory)))
    {
    }

    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        Filter* filter = device_ ? createCaptureFilter(device_) : createCompressorFilter(factory_);
        if (!filter)
            return E_FAIL;
        const HRESULT hr = filter->QueryInterface(iid, object);
        // Gives up the creation reference; the caller keeps the one QueryInterface added, and if
        // that failed the filter goes away here.
        filter->Release();
        return hr;
    }

    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid != IID_IPropertyBag)
            return E_NOINTERFACE;
        std::u16string name, description;
        if (device_) {
            // The device getters return newly allocated strings, which must be freed; the factory
            // metadata below stays the factory's own and must not be.
            gchar* display = gst_device_get_display_name(device_);
            name = textOf(display);
            g_free(display);
            gchar* klass = gst_device_get_device_class(device_);
            description = textOf(klass);
            g_free(klass);
        } else {
            name = textOf(gst_element_factory_get_metadata(factory_, GST_ELEMENT_METADATA_LONGNAME));
            description = textOf(gst_element_factory_get_metadata(factory_, GST_ELEMENT_METADATA_DESCRIPTION));
        }
        *object = static_cast<IPropertyBag*>(new PropertyBag(name, description, toWide(identity())));
        return S_OK;
    }

    HRESULT GetDisplayName(IBindCtx*, IMoniker*, WCHAR** name) override
    {
        if (!name)
            return E_POINTER;
        // Indexed by Kind, so the order must follow the enum. An AudioInput has value 1 and picks
        // "audio"; with identity "mic0" the name is "@device:audio:mic0".
        static const char* const kinds[] = { "video", "audio", "vcodec", "acodec" };
        *name = taskString(toWide(std::string("@device:") + kinds[static_cast<int>(kind_)] + ":" + identity()));
        return S_OK;
    }

    HRESULT IsEqual(IMoniker* other) override
    {
        if (!other)
            return E_POINTER;
        WCHAR* mine = nullptr;
        WCHAR* theirs = nullptr;
        // Comparing display names needs nothing but the interface, so other may be any IMoniker.
        // The kind is part of the name, hence equal identities in different categories do not
        // match.
        GetDisplayName(nullptr, nullptr, &mine);
        const HRESULT hr = other->GetDisplayName(nullptr, nullptr, &theirs);
        const bool same = SUCCEEDED(hr) && theirs && std::u16string(mine) == std::u16string(theirs);
        CoTaskMemFree(mine);
        CoTaskMemFree(theirs);
        return same ? S_OK : S_FALSE;
    }

private:
    ~Moniker() override
    {
        if (device_)
            gst_object_unref(device_);
        if (factory_)
            gst_object_unref(factory_);
    }

    std::string identity() const { return device_ ? identityOf(device_) : GST_OBJECT_NAME(factory_); }

    Kind kind_;
    GstDevice* device_ = nullptr;
    GstElementFactory* factory_ = nullptr;
};

// The caller receives one reference on each moniker and must release it.
std::vector<IMoniker*> devicesOf(Kind kind)
{
    std::vector<IMoniker*> monikers;
    if (kind == Kind::VideoInput || kind == Kind::AudioInput) {
        GstDeviceMonitor* monitor = gst_device_monitor_new();
        gst_device_monitor_add_filter(monitor, kind == Kind::VideoInput ? "Video/Source" : "Audio/Source", nullptr);
        // The monitor is never started, so this call probes for the devices present now; later
        // arrivals show up only in a new enumeration.
        GList* devices = gst_device_monitor_get_devices(monitor);
        for (GList* item = devices; item; item = item->next) {
            monikers.push_back(new Moniker(kind, GST_DEVICE(item->data)));
            // The list came with a reference on each device. The moniker has taken its own by now,
            // so this one can go.
            gst_object_unref(item->data);
        }
        g_list_free(devices);
        gst_object_unref(monitor);
        return monikers;
    }
    // GST_RANK_NONE is the lowest rank, so encoders that GStreamer would not pick by itself are
    // listed too.
    GList* factories = gst_element_factory_list_get_elements(
        kind == Kind::VideoCompressor ? GST_ELEMENT_FACTORY_TYPE_VIDEO_ENCODER : GST_ELEMENT_FACTORY_TYPE_AUDIO_ENCODER,
        GST_RANK_NONE);
    std::vector<GstElementFactory*> sorted;
    for (GList* item = factories; item; item = item->next)
        sorted.push_back(GST_ELEMENT_FACTORY(item->data));
    // Sorting by element name keeps the order independent of the registry's.
    std::sort(sorted.begin(), sorted.end(), [](GstElementFactory* a, GstElementFactory* b) {
        return g_strcmp0(GST_OBJECT_NAME(a), GST_OBJECT_NAME(b)) < 0;
    });
    for (GstElementFactory* factory : sorted)
        monikers.push_back(new Moniker(kind, factory));
    // Frees the list with its references, so it has to come after the monikers have taken theirs.
    gst_plugin_feature_list_free(factories);
    return monikers;
}

class SystemDeviceEnum final : public com::Object<ICreateDevEnum> {
public:
    SystemDeviceEnum() : com::Object<ICreateDevEnum>(IID_ICreateDevEnum) { }

    HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** monikers, DWORD) override
    {
        if (!monikers)
            return E_POINTER;
        *monikers = nullptr;
        // An unknown category gets the same answer as an empty one: S_FALSE with a null
        // enumerator. As S_FALSE counts as success, callers must compare with S_OK or check the
        // pointer.
        Kind kind;
        if (category == CLSID_VideoInputDeviceCategory)
            kind = Kind::VideoInput;
        else if (category == CLSID_AudioInputDeviceCategory)
            kind = Kind::AudioInput;
        else if (category == CLSID_VideoCompressorCategory)
            kind = Kind::VideoCompressor;
        else if (category == CLSID_AudioCompressorCategory)
            kind = Kind::AudioCompressor;
        else
            return S_FALSE;
        ensureGstreamer();
        std::vector<IMoniker*> list = devicesOf(kind);
        if (list.empty())
            return S_FALSE;
        *monikers = new ListEnumerator<IEnumMoniker, IMoniker>(IID_IEnumMoniker, list);
        // Drops the references devicesOf handed over, once the enumerator has been built from the
        // list.
        for (IMoniker* moniker : list)
            moniker->Release();
        return S_OK;
    }
};

} // namespace

ICreateDevEnum* createSystemDeviceEnum() { return new SystemDeviceEnum; }

} // namespace zelcam::dshow

// --- Strings and variants --------------------------------------------------------------

BSTR SysAllocString(const WCHAR* text)
{
    if (!text)
        return nullptr;
    // Counts up to the terminating zero, which is copied as well: "cam" has length 3 and takes 4
    // units. No length is stored in front of the text, so a string ends at its first zero.
    size_t length = 0;
    while (text[length])
        ++length;
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((length + 1) * sizeof(WCHAR)));
    std::memcpy(copy, text, (length + 1) * sizeof(WCHAR));
    return copy;
}

// Matches the CoTaskMemAlloc in SysAllocString.
void SysFreeString(BSTR text) { CoTaskMemFree(text); }

// Overwrites without freeing, so it is meant for a fresh variant; one that holds a string goes
// through VariantClear.
void VariantInit(VARIANT* value)
{
    if (value) {
        value->vt = VT_EMPTY;
        value->bstrVal = nullptr;
    }
}

HRESULT VariantClear(VARIANT* value)
{
    if (!value)
        return E_POINTER;
    // Only VT_BSTR owns memory. The reset that follows makes a second clear harmless, as vt is
    // then VT_EMPTY.
    if (value->vt == VT_BSTR)
        SysFreeString(value->bstrVal);
    VariantInit(value);
    return S_OK;
}
