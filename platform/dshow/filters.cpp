// The framework's filters as GStreamer bins: capture sources of devices
// (with their stream configuration, the Kernel Streaming interfaces of a
// zelcam camera and its property pages), compressors, the converters that
// intelligent connection inserts, the Smart Tee and the Infinite Pin Tee
// (tee, with a valve holding the Smart Tee's capture output), the AVI
// multiplexer (avimux, a valve in front of each input) and the file writer
// (a sink of ours that opens its file with the first bytes), the DV splitter (dvdemux) and decoder (dvdec scaled to the
// chosen display size), and the null and audio renderers.
#include "platform/dshow/filter.h"

#include <fstream>
#include <map>
#include <mutex>

#include "platform/dshow/graph.h"
#include "platform/dshow/ksproxy.h"
#include "platform/dshow/mediatype.h"
#include "platform/dshow/videowindow.h"
#include "platform/usbcamd/install_data.h"

namespace zelcam::dshow {

Filter* createSampleGrabber();

namespace {

// Answers a query with an interface pointer and takes one reference, counted on the owning filter
// and not on the object itself. Callers cast to the exact interface first, because storing the
// pointer as void* keeps its address as it is: with several bases, an uncast "this" would hand out
// the wrong vtable.
template <class Interface>
HRESULT answer(Interface* object, Filter& owner, void** out)
{
    *out = object;
    owner.AddRef();
    return S_OK;
}

// Stream control through a valve: StopAt drops what comes, StartAt lets it
// through. Only "at once" is offered.
class ValveControl final : public IAMStreamControl {
public:
    // Holds plain references to both. The valve lives in the owner's bin and the control is a
    // member of the owner, so neither may be used after the filter has gone.
    ValveControl(Filter& owner, GstElement* valve) : owner_(owner), valve_(valve) { }
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IAMStreamControl || iid == IID_IUnknown)
            return answer(static_cast<IAMStreamControl*>(this), owner_, object);
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Counting is passed to the owner, so a client that keeps just this interface keeps the whole
    // filter alive. The object is never deleted through Release; the filter's unique_ptr does
    // that.
    ULONG AddRef() override { return owner_.AddRef(); }
    ULONG Release() override { return owner_.Release(); }
    // A null start and a start of 0 both mean at once. A start of 10000000, one second in
    // reference time, gets E_NOTIMPL and leaves the valve as it was.
    HRESULT StartAt(const REFERENCE_TIME* start, DWORD) override
    {
        if (start && *start != 0)
            return E_NOTIMPL;
        g_object_set(valve_, "drop", FALSE, nullptr);
        return S_OK;
    }
    HRESULT StopAt(const REFERENCE_TIME* stop, BOOL, DWORD) override
    {
        if (stop && *stop != 0)
            return E_NOTIMPL;
        // The valve goes on accepting buffers and discards them, so elements before it are not
        // held up while the stream is stopped.
        g_object_set(valve_, "drop", TRUE, nullptr);
        return S_OK;
    }

private:
    Filter& owner_;
    GstElement* valve_;
};

// --- Capture source -----------------------------------------------------------------

// The page classes a zelcam camera's capture filter lists: install data of
// the filter, one class id per line.
std::vector<CLSID> cameraPageClasses()
{
    std::vector<CLSID> classes;
    std::ifstream file(usbcamd::installDataFile("capture-filter-pages.txt"));
    std::string line;
    while (std::getline(file, line)) {
        // Blank lines and lines whose first visible character is # are skipped. The carriage
        // return counts as a blank, so lines ending in CR LF parse the same.
        const auto start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '#')
            continue;
        // The id ends at the next blank, so words after it on the line are ignored. With two
        // leading spaces and a 38-character braced id, start is 2, end is 40 and the substring is
        // those 38 characters. Text that does not parse as a GUID is passed over and reading goes
        // on.
        const auto end = line.find_first_of(" \t\r", start);
        GUID clsid {};
        if (zelcam::ks::ParseGuid(line.substr(start, end == std::string::npos ? std::string::npos : end - start), clsid))
            classes.push_back(clsid);
    }
    return classes;
}

// Fills the counted array that ISpecifyPropertyPages returns. The memory comes from the COM task
// allocator because the client frees pElems with CoTaskMemFree.
HRESULT pageList(const std::vector<CLSID>& classes, CAUUID* pages)
{
    if (!pages)
        return E_POINTER;
    pages->cElems = static_cast<ULONG>(classes.size());
    // Room for at least one id is asked for, so an empty list does not become a request for zero
    // bytes. Three classes take 48 bytes; none takes 16, with cElems still 0.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * std::max<size_t>(classes.size(), 1)));
    for (size_t i = 0; i < classes.size(); ++i)
        pages->pElems[i] = classes[i];
    return S_OK;
}

// A device's source element followed by a capsfilter, whose src pad is ghosted as the output pin.
// The capsfilter's caps are the one place where the chosen format is kept: Config::SetFormat
// writes them and GetFormat reads them back, so no second copy can drift from what the pipeline
// negotiates.
class CaptureFilter final : public Filter {
public:
    CaptureFilter(GstDevice* device, GstElement* source, const std::u16string& name)
        : Filter(GUID_NULL, name, gst_bin_new(nullptr))
        , config_(*this)
        , pages_(*this, false)
        , pinPages_(*this, true)
    {
        source_ = source;
        format_ = makeElement("capsfilter", "format");
        // Adding to the bin hands over the floating references, so source_ and format_ stay valid
        // as plain pointers for as long as the bin does. Both must be in the bin before they are
        // linked.
        gst_bin_add_many(GST_BIN(element()), source_, format_, nullptr);
        gst_element_link(source_, format_);
        markCaptureSource(element());
        GstCaps* caps = gst_device_get_caps(device);
        capabilities_ = Capabilities(caps);
        // The reference from gst_device_get_caps is kept here and dropped in the destructor. A
        // device without caps gets empty ones, so the later tests and the unref need no null
        // check.
        offered_ = caps ? caps : gst_caps_new_empty();
        GstElementFactory* factory = gst_element_get_factory(source_);
        // Recognised by the factory name of the source element, not by the device's display name.
        // This flag decides whether the filter answers for Kernel Streaming and camera property
        // pages.
        zelcam_ = factory && g_strcmp0(GST_OBJECT_NAME(factory), "zelcamsrc") == 0;
        GstPad* target = gst_element_get_static_pad(format_, "src");
        const GUID kind = capabilities_.isAudio() ? MEDIATYPE_Audio : majorTypeOfCaps(offered_);
        capture_ = addPin(kind == MEDIATYPE_Audio ? u"Capture" : u"Capture", PINDIR_OUTPUT, kind,
            ghost("src", target, GST_PAD_SRC), PIN_CATEGORY_CAPTURE);
        gst_object_unref(target);
        // Negotiation starts from the device's first format, as the device's
        // own default.
        AM_MEDIA_TYPE first;
        if (capabilities_.mediaType(0, first)) {
            // Goes through the public setter, which needs capture_ and format_ to be in place
            // already. No graph holds the filter yet, so the check for a stopped graph lets it
            // pass. A device with no convertible format leaves the capsfilter unrestricted.
            config_.SetFormat(&first);
            FreeMediaType(first);
        }
    }

    // Returns a new reference that the caller must drop, or null when nothing is known. These are
    // all the formats of the device, not just the one set at present.
    GstCaps* pinPossibleCaps(const Pin& pin) const override
    {
        return &pin == capture_ && !gst_caps_is_empty(offered_) ? gst_caps_ref(offered_) : nullptr;
    }

    HRESULT queryPinInterface(Pin& pin, REFIID iid, void** object) override
    {
        if (&pin == capture_) {
            if (iid == IID_IAMStreamConfig)
                return answer(static_cast<IAMStreamConfig*>(&config_), *this, object);
            if (iid == IID_ISpecifyPropertyPages)
                return answer(static_cast<ISpecifyPropertyPages*>(&pinPages_), *this, object);
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

protected:
    HRESULT queryFilterInterface(REFIID iid, void** object) override
    {
        *object = nullptr;
        if (iid == IID_IKsObject || iid == IID_IAMVideoProcAmp || iid == IID_IAMCameraControl) {
            // The Kernel Streaming side exists only for our cameras.
            if (!zelcam_)
                return E_NOINTERFACE;
            // The camera object is made at the first query for one of these interfaces and kept
            // for later ones, so a filter that is merely listed or streamed never opens it. When
            // creation fails the error goes to the client and ks_ is expected to be still null, so
            // the next query tries again.
            if (!ks_) {
                gchar* device = nullptr;
                g_object_get(source_, "device", &device, nullptr);
                const HRESULT hr = CreateKsCameraObject(device ? device : "", IID_IUnknown, reinterpret_cast<void**>(&ks_));
                // The property value is a copy that belongs to this code, and it must be freed on
                // the failing path too, hence before the result is looked at.
                g_free(device);
                if (FAILED(hr))
                    return hr;
            }
            return ks_->QueryInterface(iid, object);
        }
        if (iid == IID_ISpecifyPropertyPages && zelcam_)
            return answer(static_cast<ISpecifyPropertyPages*>(&pages_), *this, object);
        return E_NOINTERFACE;
    }

private:
    ~CaptureFilter() override
    {
        if (ks_)
            ks_->Release();
        gst_caps_unref(offered_);
    }

    // Format selection for the capture pin, as a member object that shares the filter's lifetime
    // and reference count. Interfaces it does not know are asked of the pin, so a client can move
    // from IAMStreamConfig to the pin's others.
    class Config final : public IAMStreamConfig {
    public:
        explicit Config(CaptureFilter& filter) : filter_(filter) { }
        HRESULT QueryInterface(REFIID iid, void** object) override
        {
            if (iid == IID_IUnknown || iid == IID_IAMStreamConfig)
                return answer(static_cast<IAMStreamConfig*>(this), filter_, object);
            return filter_.capture_->QueryInterface(iid, object);
        }
        ULONG AddRef() override { return filter_.AddRef(); }
        ULONG Release() override { return filter_.Release(); }

        HRESULT SetFormat(const AM_MEDIA_TYPE* type) override
        {
            if (!type)
                return E_POINTER;
            // A running or paused graph has already negotiated, so the format can change only
            // while it is stopped. A filter outside a graph may be set freely.
            if (filter_.graph() && !filter_.graph()->isStopped())
                return VFW_E_NOT_STOPPED;
            // The requested type must match something the device offers. Otherwise the call fails
            // before the capsfilter is touched and the previous format stays in force.
            GstCaps* caps = filter_.capabilities_.fixedCaps(*type);
            if (!caps)
                return VFW_E_INVALIDMEDIATYPE;
            g_object_set(filter_.format_, "caps", caps, nullptr);
            // A converter behind the pin follows the new kind of picture.
            if (Pin* peer = filter_.capture_->peer())
                adaptConverter(peer->filter(), caps);
            gst_caps_unref(caps);
            return S_OK;
        }
        HRESULT GetFormat(AM_MEDIA_TYPE** type) override
        {
            if (!type)
                return E_POINTER;
            *type = nullptr;
            GstCaps* caps = nullptr;
            g_object_get(filter_.format_, "caps", &caps, nullptr);
            AM_MEDIA_TYPE current;
            // A capsfilter that was never set holds ANY caps, which have no structure to convert.
            // That case is sorted out first and ends in VFW_E_NOT_CONNECTED.
            const bool ok = caps && !gst_caps_is_any(caps) && !gst_caps_is_empty(caps)
                && mediaTypeFromStructure(gst_caps_get_structure(caps, 0), current);
            if (caps)
                gst_caps_unref(caps);
            if (!ok)
                return VFW_E_NOT_CONNECTED;
            *type = CreateMediaType(&current);
            // The local type's format block is released here; the caller gets the separately
            // created type and has to delete it.
            FreeMediaType(current);
            return S_OK;
        }
        HRESULT GetNumberOfCapabilities(int* count, int* size) override
        {
            if (!count || !size)
                return E_POINTER;
            *count = filter_.capabilities_.count();
            *size = filter_.capabilities_.isAudio() ? static_cast<int>(sizeof(AUDIO_STREAM_CONFIG_CAPS))
                                                     : static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS));
            return S_OK;
        }
        // The caps buffer has to be as large as the size GetNumberOfCapabilities reports, which
        // differs between audio and video. An index with no entry returns S_FALSE with a null
        // type, which ends a client's enumeration loop.
        HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override
        {
            if (!type || !caps)
                return E_POINTER;
            *type = nullptr;
            AM_MEDIA_TYPE found;
            if (!filter_.capabilities_.mediaType(index, found))
                return S_FALSE;
            *type = CreateMediaType(&found);
            FreeMediaType(found);
            if (filter_.capabilities_.isAudio()) {
                AUDIO_STREAM_CONFIG_CAPS audio;
                filter_.capabilities_.audioCaps(index, audio);
                // Filled in a local structure and copied as bytes, because the caller's BYTE
                // pointer promises no alignment.
                std::memcpy(caps, &audio, sizeof(audio));
            } else {
                VIDEO_STREAM_CONFIG_CAPS video;
                filter_.capabilities_.videoCaps(index, video);
                std::memcpy(caps, &video, sizeof(video));
            }
            return S_OK;
        }

    private:
        CaptureFilter& filter_;
    };

    // One class serves both the filter and its pin, told apart by ofPin_. The pin lists the stream
    // format page; the filter lists the camera's own pages, and is asked for them only when the
    // source is a zelcam one.
    class Pages final : public ISpecifyPropertyPages {
    public:
        Pages(CaptureFilter& filter, bool ofPin) : filter_(filter), ofPin_(ofPin) { }
        HRESULT QueryInterface(REFIID iid, void** object) override
        {
            if (iid == IID_ISpecifyPropertyPages)
                return answer(static_cast<ISpecifyPropertyPages*>(this), filter_, object);
            // IUnknown is not answered here but passed to the object the pages belong to, so that
            // object's identity is what the client sees.
            return ofPin_ ? filter_.capture_->QueryInterface(iid, object) : filter_.QueryInterface(iid, object);
        }
        ULONG AddRef() override { return filter_.AddRef(); }
        ULONG Release() override { return filter_.Release(); }
        HRESULT GetPages(CAUUID* pages) override
        {
            return pageList(ofPin_ ? std::vector<CLSID> { CLSID_StreamFormatPropertyPage } : cameraPageClasses(), pages);
        }

    private:
        CaptureFilter& filter_;
        bool ofPin_;
    };

    GstElement* source_ = nullptr;
    GstElement* format_ = nullptr;
    Pin* capture_ = nullptr;
    Capabilities capabilities_;
    // Owned reference, never null once the constructor is done.
    GstCaps* offered_ = nullptr;
    bool zelcam_ = false;
    // Owned reference, null until a client asks for a camera interface.
    IUnknown* ks_ = nullptr;
    Config config_;
    Pages pages_;
    Pages pinPages_;
};

// --- One element with one input and one output -----------------------------------

class ElementFilter : public Filter {
public:
    ElementFilter(const CLSID& clsid, std::u16string name, GstElement* inner, GUID kind)
        : Filter(clsid, std::move(name), gst_bin_new(nullptr))
    {
        // A null element leaves a filter with an empty bin and no pins.
        if (!inner)
            return;
        gst_bin_add(GST_BIN(element()), inner);
        GstPad* in = gst_element_get_static_pad(inner, "sink");
        GstPad* out = gst_element_get_static_pad(inner, "src");
        if (in) {
            addPin(u"Input", PINDIR_INPUT, kind, ghost("sink", in, GST_PAD_SINK));
            gst_object_unref(in);
        }
        if (out) {
            addPin(u"Output", PINDIR_OUTPUT, kind, ghost("src", out, GST_PAD_SRC));
            gst_object_unref(out);
        }
    }
};

class SinkFilter final : public ElementFilter {
public:
    using ElementFilter::ElementFilter;
    bool takesAnyFormat(const Pin&) const override { return anything_; }
    // Set after construction, since the constructors are inherited. True lets the input accept
    // whatever comes; the audio renderer turns it off.
    bool anything_ = true;
};

// Inserted between pins whose formats differ: raw video or JPEG into raw
// video of any format, raw audio into raw audio.
class Converter final : public Filter {
public:
    Converter(const GUID& kind, const GstCaps* upstream)
        : Filter(GUID_NULL, kind == MEDIATYPE_Audio ? u"Audio Converter" : u"Color Space Converter",
            gst_bin_new(nullptr))
        , kind_(kind)
    {
        if (kind == MEDIATYPE_Audio) {
            GstElement* convert = makeElement("audioconvert");
            GstElement* resample = makeElement("audioresample");
            gst_bin_add_many(GST_BIN(element()), convert, resample, nullptr);
            gst_element_link(convert, resample);
            first_ = convert;
            last_ = resample;
        } else {
            first_ = last_ = makeElement("videoconvert");
            gst_bin_add(GST_BIN(element()), last_);
        }
        GstPad* in = gst_element_get_static_pad(first_, "sink");
        GstPad* out = gst_element_get_static_pad(last_, "src");
        // The ghost pad is kept because adapt moves its target between the decoder and the first
        // converting element. The pin built on it, and a link made to it from outside, stay the
        // same throughout.
        input_ = ghost("sink", in, GST_PAD_SINK);
        addPin(u"Input", PINDIR_INPUT, kind, input_);
        addPin(u"Output", PINDIR_OUTPUT, kind, ghost("src", out, GST_PAD_SRC));
        gst_object_unref(in);
        gst_object_unref(out);
        // Comes last: it retargets input_ and links to first_, so both must exist. Up to here the
        // converter is wired for raw input.
        adapt(upstream);
    }

    GUID kind() const { return kind_; }

    // JPEG pictures are decoded first.
    void adapt(const GstCaps* upstream)
    {
        if (kind_ != MEDIATYPE_Video)
            return;
        // Only the first structure is looked at, and null, empty or ANY caps count as raw. Caps
        // that list raw video first and JPEG second therefore get no decoder.
        const bool jpeg = upstream && !gst_caps_is_empty(upstream) && !gst_caps_is_any(upstream)
            && gst_structure_has_name(gst_caps_get_structure(upstream, 0), "image/jpeg");
        // The presence of decoder_ is the state. JPEG with a decoder, or raw without one, is
        // already right, so repeated calls with the same kind of picture rebuild nothing.
        if (jpeg == (decoder_ != nullptr))
            return;
        // A pad takes one link: the input lets go of one element before
        // the other is linked to it.
        if (jpeg) {
            // The new decoder is not given a state here. SetFormat gets this far only when its
            // graph is stopped or absent, and the decoder then follows the bin when that starts.
            decoder_ = makeElement("jpegdec");
            gst_bin_add(GST_BIN(element()), decoder_);
            GstPad* in = gst_element_get_static_pad(decoder_, "sink");
            gst_ghost_pad_set_target(GST_GHOST_PAD(input_), in);
            gst_object_unref(in);
            gst_element_link(decoder_, first_);
        } else {
            // An element must be in the NULL state before its last reference goes. Removal from
            // the bin drops that reference and unlinks the pads, which frees the sink pad of
            // first_ for the ghost pad below; decoder_ must be cleared because it no longer points
            // to anything.
            gst_element_set_state(decoder_, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(element()), decoder_);
            decoder_ = nullptr;
            GstPad* in = gst_element_get_static_pad(first_, "sink");
            gst_ghost_pad_set_target(GST_GHOST_PAD(input_), in);
            gst_object_unref(in);
        }
    }

    // The output can be any raw format of its kind. The input answers null, since what it takes
    // depends on adapt. The caller owns the caps returned.
    GstCaps* pinPossibleCaps(const Pin& pin) const override
    {
        if (pin.direction() == PINDIR_INPUT)
            return nullptr;
        return gst_caps_from_string(kind_ == MEDIATYPE_Audio ? "audio/x-raw" : "video/x-raw");
    }

private:
    GUID kind_;
    GstElement* first_ = nullptr;
    GstElement* last_ = nullptr;
    GstElement* decoder_ = nullptr;
    GstPad* input_ = nullptr;
};

// --- Tees ----------------------------------------------------------------------------

class TeeFilter final : public Filter {
public:
    // smart: the Smart Tee's two outputs, "Capture" (held by stream
    // control) and "Preview" (dropping frames when behind); otherwise an
    // output for every stream asked for.
    explicit TeeFilter(bool smart)
        : Filter(smart ? CLSID_SmartTee : CLSID_InfTee, smart ? u"Smart Tee" : u"Infinite Pin Tee Filter",
            gst_bin_new(nullptr))
        , smart_(smart)
    {
        tee_ = makeElement("tee", "tee");
        // Without this the tee reports not-linked when none of its branches leads anywhere, and
        // that would stop the source.
        g_object_set(tee_, "allow-not-linked", TRUE, nullptr);
        gst_bin_add(GST_BIN(element()), tee_);
        GstPad* in = gst_element_get_static_pad(tee_, "sink");
        // The input has to be the first pin added: addBranch and pinPossibleCaps find it as
        // pins().front().
        addPin(u"Input", PINDIR_INPUT, GUID_NULL, ghost("sink", in, GST_PAD_SINK));
        gst_object_unref(in);
        if (smart) {
            GstElement* valve = makeElement("valve", "hold");
            captureValve_ = valve;
            addBranch(u"Capture", valve, PIN_CATEGORY_CAPTURE, false);
            addBranch(u"Preview", nullptr, PIN_CATEGORY_PREVIEW, true);
            control_ = std::make_unique<ValveControl>(*this, captureValve_);
        } else {
            addBranch(u"Output1", nullptr, GUID_NULL, false);
        }
    }

    bool takesAnyFormat(const Pin& pin) const override { return pin.direction() == PINDIR_INPUT; }

    // The base class looks for a pin that is still free. Only the Infinite Pin Tee grows when
    // there is none; the Smart Tee keeps its two outputs and returns null.
    Pin* freePin(PIN_DIRECTION direction, const GUID& majorType) override
    {
        Pin* pin = Filter::freePin(direction, majorType);
        if (pin || smart_ || direction != PINDIR_OUTPUT)
            return pin;
        // The constructor made Output1 with the counter at 0, so the first added pin raises it to
        // 1 and is named Output2, the next Output3. The names also serve as ghost pad names and
        // must differ within the bin.
        return addBranch(u"Output" + toWide(std::to_string(++outputs_ + 1)), nullptr, GUID_NULL, false);
    }

    void connected(Pin& pin) override
    {
        if (pin.direction() == PINDIR_INPUT) {
            // The outputs take on the kind of stream that arrives, so later searches by major type
            // find them. Outputs added afterwards copy it from the input in addBranch.
            for (auto& other : pins())
                other->setMajorType(pin.peer()->majorType());
        }
    }

    // A tee converts nothing, so its outputs offer just what the filter before its input can
    // deliver. Until the input is connected there is nothing to report.
    GstCaps* pinPossibleCaps(const Pin& pin) const override
    {
        if (pin.direction() == PINDIR_OUTPUT && pins().front()->isConnected())
            return pins().front()->peer()->possibleCaps();
        return nullptr;
    }

    HRESULT queryPinInterface(Pin& pin, REFIID iid, void** object) override
    {
        if (smart_ && iid == IID_IAMStreamControl && pin.name() == u"Capture")
            return answer(static_cast<IAMStreamControl*>(control_.get()), *this, object);
        *object = nullptr;
        return E_NOINTERFACE;
    }

private:
    Pin* addBranch(const std::u16string& name, GstElement* extra, const GUID& category, bool leaky)
    {
        // Each branch gets a queue and with it a thread of its own. Without one, a branch that
        // blocks would hold up the tee and so its other branches.
        GstElement* queue = makeElement("queue");
        // The preview branch keeps at most two buffers and throws away the oldest when a third
        // comes, so a slow display lags little and never blocks capture. Zero switches off the
        // byte and time limits, which large frames would otherwise reach first.
        if (leaky)
            g_object_set(queue, "leaky", 2 /* downstream */, "max-size-buffers", 2u, "max-size-bytes", 0u,
                "max-size-time", G_GUINT64_CONSTANT(0), nullptr);
        gst_bin_add(GST_BIN(element()), queue);
        GstElement* last = queue;
        if (extra) {
            gst_bin_add(GST_BIN(element()), extra);
            gst_element_link(queue, extra);
            last = extra;
        }
        gst_element_link(tee_, queue);
        GstPad* out = gst_element_get_static_pad(last, "src");
        const std::string padName = toUtf8(name.c_str());
        Pin* pin = addPin(name, PINDIR_OUTPUT, pins().front()->majorType(), ghost(padName.c_str(), out, GST_PAD_SRC),
            category);
        gst_object_unref(out);
        return pin;
    }

    bool smart_;
    GstElement* tee_ = nullptr;
    GstElement* captureValve_ = nullptr;
    std::unique_ptr<ValveControl> control_;
    int outputs_ = 0;
};

// --- AVI multiplexer and file writer ---------------------------------------------------

class AviMux final : public Filter, public IConfigAviMux {
public:
    AviMux()
        : Filter(CLSID_AviDest, u"AVI Mux", gst_bin_new(nullptr))
    {
        mux_ = makeElement("avimux", "mux");
        gst_bin_add(GST_BIN(element()), mux_);
        GstPad* out = gst_element_get_static_pad(mux_, "src");
        addPin(u"AVI Out", PINDIR_OUTPUT, MEDIATYPE_Stream, ghost("src", out, GST_PAD_SRC));
        gst_object_unref(out);
        newInput();
    }

    // Filter and IConfigAviMux each bring their own IUnknown. These overrides send both to Filter,
    // so there is one reference count and one answer to queries whichever base a client holds.
    HRESULT QueryInterface(REFIID iid, void** object) override { return Filter::QueryInterface(iid, object); }
    ULONG AddRef() override { return Filter::AddRef(); }
    ULONG Release() override { return Filter::Release(); }

    HRESULT SetMasterStream(LONG stream) override
    {
        master_ = stream;
        return S_OK;
    }
    HRESULT GetMasterStream(LONG* stream) override
    {
        if (!stream)
            return E_POINTER;
        *stream = master_;
        return S_OK;
    }
    HRESULT SetOutputCompatibilityIndex(BOOL oldIndex) override
    {
        oldIndex_ = oldIndex;
        return S_OK;
    }
    HRESULT GetOutputCompatibilityIndex(BOOL* oldIndex) override
    {
        if (!oldIndex)
            return E_POINTER;
        *oldIndex = oldIndex_;
        return S_OK;
    }

    bool takesAnyFormat(const Pin& pin) const override { return pin.direction() == PINDIR_INPUT; }

    // A request for an input is always met, by a new pin if the existing ones are taken. The
    // single output is never multiplied.
    Pin* freePin(PIN_DIRECTION direction, const GUID& majorType) override
    {
        Pin* pin = Filter::freePin(direction, majorType);
        return pin || direction != PINDIR_INPUT ? pin : newInput();
    }

    // Each input gets its multiplexer pad, of the kind of stream it takes,
    // when it is first connected.
    HRESULT prepareConnection(Pin& pin, Pin& peer) override
    {
        if (pin.direction() != PINDIR_INPUT)
            return S_OK;
        Input& input = inputs_.at(&pin);
        // An input connected before keeps its valve and multiplexer pad, so reconnecting does not
        // ask for a second stream.
        if (input.valve)
            return S_OK;
        GUID kind = peer.majorType();
        // A peer that does not state its kind is judged by the caps it can deliver; these are
        // owned here and released after the look.
        if (kind == GUID_NULL) {
            GstCaps* caps = peer.possibleCaps();
            kind = majorTypeOfCaps(caps);
            if (caps)
                gst_caps_unref(caps);
        }
        // The pad templates of avimux are for audio or video. A peer of another kind, such as
        // interleaved DV, is refused here before anything has been added to the bin.
        const char* pattern = kind == MEDIATYPE_Audio ? "audio_%u" : kind == MEDIATYPE_Video ? "video_%u" : nullptr;
        if (!pattern)
            return VFW_E_CANNOT_CONNECT;
        GstPad* muxPad = gst_element_request_pad_simple(mux_, pattern);
        if (!muxPad)
            return VFW_E_CANNOT_CONNECT;
        input.valve = makeElement("valve");
        gst_bin_add(GST_BIN(element()), input.valve);
        GstPad* valveOut = gst_element_get_static_pad(input.valve, "src");
        gst_pad_link(valveOut, muxPad);
        gst_object_unref(valveOut);
        gst_object_unref(muxPad);
        GstPad* valveIn = gst_element_get_static_pad(input.valve, "sink");
        gst_ghost_pad_set_target(GST_GHOST_PAD(pin.pad()), valveIn);
        gst_object_unref(valveIn);
        pin.setMajorType(kind);
        input.control = std::make_unique<ValveControl>(*this, input.valve);
        // An element added to a bin that is already active does not take over its state by itself,
        // and a valve left in NULL would refuse data. In a stopped graph it follows the next state
        // change.
        if (!graph() || !graph()->isStopped())
            gst_element_sync_state_with_parent(input.valve);
        return S_OK;
    }

    void connected(Pin& pin) override
    {
        // Calls the base lookup on purpose: this class's own freePin would create an input itself,
        // and the test could never show that none is left.
        if (pin.direction() == PINDIR_INPUT && !Filter::freePin(PINDIR_INPUT, GUID_NULL))
            newInput();
    }

    HRESULT queryPinInterface(Pin& pin, REFIID iid, void** object) override
    {
        auto it = inputs_.find(&pin);
        if (iid == IID_IAMStreamControl && it != inputs_.end() && it->second.control)
            return answer(static_cast<IAMStreamControl*>(it->second.control.get()), *this, object);
        *object = nullptr;
        return E_NOINTERFACE;
    }

protected:
    HRESULT queryFilterInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IConfigAviMux)
            return answer(static_cast<IConfigAviMux*>(this), *this, object);
        *object = nullptr;
        return E_NOINTERFACE;
    }

private:
    struct Input {
        // Null until the input is first connected, which is how prepareConnection tells a fresh
        // input. The bin owns the valve.
        GstElement* valve = nullptr;
        std::unique_ptr<ValveControl> control;
    };

    Pin* newInput()
    {
        // Counted before the pin is entered in the map: the first is "Input 1", the next "Input
        // 2". Inputs are not removed, so a name does not come up twice.
        const std::string name = "Input " + std::to_string(inputs_.size() + 1);
        Pin* pin = addPin(toWide(name), PINDIR_INPUT, GUID_NULL, ghost(name.c_str(), nullptr, GST_PAD_SINK));
        // Creates the empty entry. prepareConnection looks the pin up with at(), which throws if
        // it is missing.
        inputs_[pin];
        return pin;
    }

    GstElement* mux_ = nullptr;
    std::map<const Pin*, Input> inputs_;
    LONG master_ = -1;
    BOOL oldIndex_ = FALSE;
};

class FileWriter final : public Filter, public IFileSinkFilter2 {
public:
    FileWriter()
        : Filter(CLSID_FileWriter, u"File writer", gst_bin_new(nullptr))
    {
        sink_ = makeFileSink("file");
        gst_bin_add(GST_BIN(element()), sink_);
        GstPad* in = gst_element_get_static_pad(sink_, "sink");
        addPin(u"in", PINDIR_INPUT, MEDIATYPE_Stream, ghost("sink", in, GST_PAD_SINK));
        gst_object_unref(in);
    }

    HRESULT QueryInterface(REFIID iid, void** object) override { return Filter::QueryInterface(iid, object); }
    ULONG AddRef() override { return Filter::AddRef(); }
    ULONG Release() override { return Filter::Release(); }

    HRESULT SetFileName(const WCHAR* file, const AM_MEDIA_TYPE*) override
    {
        if (!file)
            return E_POINTER;
        // The name can change only while the graph is stopped, because the sink may be writing to
        // its file otherwise.
        if (graph() && !graph()->isStopped())
            return VFW_E_NOT_STOPPED;
        file_ = file;
        g_object_set(sink_, "location", toUtf8(file).c_str(), nullptr);
        return S_OK;
    }
    HRESULT GetCurFile(WCHAR** file, AM_MEDIA_TYPE* type) override
    {
        if (!file)
            return E_POINTER;
        *file = taskString(file_);
        // The type reported is fixed, whatever was passed to SetFileName. It has no format block,
        // so the client has nothing inside it to free.
        if (type)
            *type = AM_MEDIA_TYPE { MEDIATYPE_Stream, MEDIASUBTYPE_Avi, TRUE, FALSE, 1, GUID_NULL, nullptr, 0, nullptr };
        return S_OK;
    }
    // The sink always writes a new file; overwriting is the only mode.
    HRESULT SetMode(DWORD flags) override
    {
        mode_ = flags;
        return S_OK;
    }
    HRESULT GetMode(DWORD* flags) override
    {
        if (!flags)
            return E_POINTER;
        *flags = mode_;
        return S_OK;
    }

    bool takesAnyFormat(const Pin&) const override { return true; }

protected:
    HRESULT queryFilterInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IFileSinkFilter || iid == IID_IFileSinkFilter2)
            return answer(static_cast<IFileSinkFilter2*>(this), *this, object);
        *object = nullptr;
        return E_NOINTERFACE;
    }

private:
    GstElement* sink_ = nullptr;
    std::u16string file_;
    DWORD mode_ = 0;
};

// --- DV --------------------------------------------------------------------------------

class DvSplitter final : public Filter {
public:
    DvSplitter()
        : Filter(CLSID_DVSplitter, u"DV Splitter", gst_bin_new(nullptr))
    {
        demux_ = makeElement("dvdemux", "demux");
        gst_bin_add(GST_BIN(element()), demux_);
        GstPad* in = gst_element_get_static_pad(demux_, "sink");
        addPin(u"Input", PINDIR_INPUT, MEDIATYPE_Interleaved, ghost("sink", in, GST_PAD_SINK));
        gst_object_unref(in);
        // The demultiplexer makes its pads when the stream says what it
        // holds; the pins are there from the start and follow them.
        video_ = addPin(u"DVVidOut0", PINDIR_OUTPUT, MEDIATYPE_Video, ghost("video", nullptr, GST_PAD_SRC));
        audio_ = addPin(u"AudOut00", PINDIR_OUTPUT, MEDIATYPE_Audio, ghost("audio", nullptr, GST_PAD_SRC));
        // The handler gets a plain pointer to the filter and runs when the stream's contents
        // become known, on the thread that feeds the demultiplexer.
        g_signal_connect(demux_, "pad-added", G_CALLBACK(&DvSplitter::padAdded), this);
    }

    bool takesAnyFormat(const Pin& pin) const override { return pin.direction() == PINDIR_INPUT; }

    GstCaps* pinPossibleCaps(const Pin& pin) const override
    {
        if (&pin == video_)
            return gst_caps_from_string("video/x-dv, systemstream=(boolean)false");
        if (&pin == audio_)
            return gst_caps_from_string("audio/x-raw");
        return nullptr;
    }

private:
    static void padAdded(GstElement*, GstPad* pad, gpointer data)
    {
        auto* self = static_cast<DvSplitter*>(data);
        const gchar* name = GST_PAD_NAME(pad);
        // Chosen by the prefix of the pad's name; a pad with another name is left unlinked. A
        // second pad of the same kind would take over the ghost pad's target.
        Pin* pin = g_str_has_prefix(name, "video") ? self->video_ : g_str_has_prefix(name, "audio") ? self->audio_ : nullptr;
        if (pin)
            gst_ghost_pad_set_target(GST_GHOST_PAD(pin->pad()), pad);
    }

    GstElement* demux_ = nullptr;
    Pin* video_ = nullptr;
    Pin* audio_ = nullptr;
};

// The DV decoder's four display sizes, codes 1000 to 1003.
struct DvSize {
    int width, height;
};
// Indexed by display code minus DVRESOLUTION_FULL, so the order must match the codes: 1002 gives
// index 2, which is 180 by 144.
constexpr DvSize kDvSizes[] = { { 720, 576 }, { 360, 288 }, { 180, 144 }, { 88, 72 } };

class DvDecoder final : public Filter, public IIPDVDec {
public:
    DvDecoder()
        : Filter(CLSID_DVVideoCodec, u"DV Video Decoder", gst_bin_new(nullptr))
    {
        GstElement* decoder = makeElement("dvdec", "decoder");
        GstElement* scale = makeElement("videoscale", "scale");
        size_ = makeElement("capsfilter", "size");
        gst_bin_add_many(GST_BIN(element()), decoder, scale, size_, nullptr);
        gst_element_link_many(decoder, scale, size_, nullptr);
        GstPad* in = gst_element_get_static_pad(decoder, "sink");
        GstPad* out = gst_element_get_static_pad(size_, "src");
        addPin(u"Input", PINDIR_INPUT, MEDIATYPE_Video, ghost("sink", in, GST_PAD_SINK));
        addPin(u"Output", PINDIR_OUTPUT, MEDIATYPE_Video, ghost("src", out, GST_PAD_SRC));
        gst_object_unref(in);
        gst_object_unref(out);
        // Sets the full size through the same path clients use. No graph is set yet, so the call
        // cannot be turned down as not stopped.
        put_IPDisplay(DVRESOLUTION_FULL);
    }

    HRESULT QueryInterface(REFIID iid, void** object) override { return Filter::QueryInterface(iid, object); }
    ULONG AddRef() override { return Filter::AddRef(); }
    ULONG Release() override { return Filter::Release(); }

    HRESULT get_IPDisplay(int* display) override
    {
        if (!display)
            return E_POINTER;
        *display = display_;
        return S_OK;
    }
    HRESULT put_IPDisplay(int display) override
    {
        // This range check protects the table lookups here and in pinPossibleCaps. A code of 1004
        // is rejected and display_ keeps its last valid value.
        if (display < DVRESOLUTION_FULL || display > DVRESOLUTION_DC)
            return E_INVALIDARG;
        if (graph() && !graph()->isStopped())
            return VFW_E_NOT_STOPPED;
        display_ = display;
        const DvSize& size = kDvSizes[display - DVRESOLUTION_FULL];
        // Only width and height are fixed. Pixel format and frame rate pass from the decoder as
        // they are, and videoscale does the resizing to meet the filter.
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, size.width, "height", G_TYPE_INT,
            size.height, nullptr);
        g_object_set(size_, "caps", caps, nullptr);
        gst_caps_unref(caps);
        return S_OK;
    }

    GstCaps* pinPossibleCaps(const Pin& pin) const override
    {
        if (pin.direction() != PINDIR_OUTPUT)
            return nullptr;
        const DvSize& size = kDvSizes[display_ - DVRESOLUTION_FULL];
        return gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, size.width, "height", G_TYPE_INT, size.height,
            nullptr);
    }

protected:
    HRESULT queryFilterInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IIPDVDec)
            return answer(static_cast<IIPDVDec*>(this), *this, object);
        *object = nullptr;
        return E_NOINTERFACE;
    }

private:
    GstElement* size_ = nullptr;
    int display_ = DVRESOLUTION_FULL;
};

// --- Renderers ---------------------------------------------------------------------------

Filter* createNullRenderer()
{
    GstElement* sink = makeElement("fakesink", "sink");
    // Without sync, buffers are consumed as fast as they come and not at their timestamps. Without
    // async, the sink does not wait for a first buffer before it reports being paused, so a branch
    // that gets no data cannot hold up the graph's start.
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    return new SinkFilter(CLSID_NullRenderer, u"Null Renderer", sink, GUID_NULL);
}

Filter* createAudioRenderer()
{
    // The system's sound output; where there is none, a sink that keeps time.
    GstElementFactory* factory = gst_element_factory_find("autoaudiosink");
    GstElement* sink = nullptr;
    if (factory) {
        sink = gst_element_factory_create(factory, "sink");
        gst_object_unref(factory);
    }
    // Reached both when there is no such factory and when the factory fails to make its element.
    // With sync on, the substitute consumes sound at the pace of the clock.
    if (!sink) {
        sink = makeElement("fakesink", "sink");
        g_object_set(sink, "sync", TRUE, nullptr);
    }
    auto* filter = new SinkFilter(CLSID_DSoundRender, u"Audio Renderer", sink, MEDIATYPE_Audio);
    filter->anything_ = false;
    return filter;
}

} // namespace

// Returns null if the device can't give an element. The display name is a copy that is freed once
// the filter has taken its wide form.
Filter* createCaptureFilter(GstDevice* device)
{
    GstElement* source = gst_device_create_element(device, "source");
    if (!source)
        return nullptr;
    gchar* name = gst_device_get_display_name(device);
    Filter* filter = new CaptureFilter(device, source, toWide(name ? name : "Capture"));
    g_free(name);
    return filter;
}

Filter* createCompressorFilter(GstElementFactory* factory)
{
    GstElement* encoder = gst_element_factory_create(factory, "encoder");
    if (!encoder)
        return nullptr;
    const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    // Encoders state their class in words such as Codec/Encoder/Audio. Whatever does not mention
    // Audio, or has no class at all, is treated as video.
    const GUID kind = klass && std::strstr(klass, "Audio") ? MEDIATYPE_Audio : MEDIATYPE_Video;
    const gchar* name = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME);
    return new ElementFilter(GUID_NULL, toWide(name ? name : GST_OBJECT_NAME(factory)), encoder, kind);
}

Filter* createConverterFilter(const GUID& majorType, const GstCaps* upstream)
{
    if (majorType != MEDIATYPE_Video && majorType != MEDIATYPE_Audio)
        return nullptr;
    return new Converter(majorType, upstream);
}

// The concrete converter type is private to this unit, so others ask through the base class. False
// means that the filter is not a converter and was left alone.
bool adaptConverter(Filter& filter, const GstCaps* upstream)
{
    auto* converter = dynamic_cast<Converter*>(&filter);
    if (!converter)
        return false;
    converter->adapt(upstream);
    return true;
}

// Maps a class id to a new filter, or null for an id not known here. GStreamer is initialised
// first because the constructors make elements at once.
Filter* createFilter(REFCLSID clsid)
{
    ensureGstreamer();
    if (clsid == CLSID_SampleGrabber)
        return createSampleGrabber();
    if (clsid == CLSID_VideoRenderer || clsid == CLSID_VideoMixingRenderer)
        return new VideoRenderer(clsid);
    if (clsid == CLSID_NullRenderer)
        return createNullRenderer();
    if (clsid == CLSID_DSoundRender)
        return createAudioRenderer();
    if (clsid == CLSID_SmartTee)
        return new TeeFilter(true);
    if (clsid == CLSID_InfTee)
        return new TeeFilter(false);
    if (clsid == CLSID_AviDest)
        return new AviMux;
    if (clsid == CLSID_FileWriter)
        return new FileWriter;
    if (clsid == CLSID_DVSplitter)
        return new DvSplitter;
    if (clsid == CLSID_DVVideoCodec)
        return new DvDecoder;
    return nullptr;
}

} // namespace zelcam::dshow
