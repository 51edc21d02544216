/*
 * Runs a DirectShow-style filter graph that shows a video device in a Qt widget and hands single
 * frames to the owner. ApplyGraphConfig turns device names into monikers, BindDeviceFilters makes
 * filters of them, BuildCaptureGraph connects them and StartPreview runs the result. Frames reach
 * TSampleGrabberCB, which copies a requested one under a lock and posts messages that event()
 * handles in the window's thread. TearDownGraph undoes the connections but keeps the source
 * filters, so a graph can be built again. The flags graphBuilt_, previewing_ and capturing_ decide
 * which steps do anything.
 */
#include "measure/capture/vcap.h"

#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

#include <cmath>
#include <cstring>
#include <system_error>
#include <utility>

#include "measure/capture/vcapstrings.h"
#include "platform/com/propertyframe.h"
#include "platform/dshow/mediatype.h"
#include "platform/kernel/utf16.h"
#include "platform/vcl/messages.h"

namespace zelcam::capture {
namespace {

// Three private message numbers, offset from WM_USER so that they don't meet each other. The graph
// posts the first and TSampleGrabberCB the other two; event() tells them apart.
constexpr uint32_t WM_GRAPHNOTIFY = vcl::WM_USER + 1;
constexpr uint32_t WM_FRAMEGRABBED = vcl::WM_USER + 2;
constexpr uint32_t WM_FRAMERENDERED = vcl::WM_USER + 3;

// The names the control gives the filters it adds, and finds them by.
constexpr const WCHAR* kDVDecoder = u"MyDVDecoder";
constexpr const WCHAR* kDVSplitter = u"MyDVSplitter";
constexpr const WCHAR* kSmartTee = u"MySmartTee";
constexpr const WCHAR* kInfTee = u"MyInfTee";
constexpr const WCHAR* kVideoCompressor = u"MyVideoCompressor";
constexpr const WCHAR* kAudioCompressor = u"MyAudioCompressor";
constexpr const WCHAR* kBitmapGrabber = u"MyBitmapGrabber";

// Gives up the reference and clears the pointer, so a second release of the same slot does
// nothing. The teardown methods overlap and count on this.
template <class T>
void release(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// Holds one reference for the length of a block.
template <class T>
class Held {
public:
    // The constructor takes over a reference that the caller already has and adds none. To hold a
    // borrowed pointer the caller must call AddRef itself, as WMGraphEvent does.
    Held() = default;
    explicit Held(T* object) : object_(object) { }
    ~Held() { release(object_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T** out()
    {
        // The old reference goes before the slot is offered for a new one, so one Held can serve
        // several queries in turn. A bare call to out() just empties it.
        release(object_);
        return &object_;
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// The cast hides the type of the pointer from the compiler: iid must be the interface that T
// names. The same holds for query below.
template <class T>
HRESULT createInstance(REFCLSID clsid, REFIID iid, T** object)
{
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(object));
}

template <class T>
HRESULT query(IUnknown* from, REFIID iid, T** object)
{
    *object = nullptr;
    // A null source gives E_POINTER and a null result, so callers can pass members that may not be
    // set and test only the HRESULT.
    return from ? from->QueryInterface(iid, reinterpret_cast<void**>(object)) : E_POINTER;
}

void setMoniker(IMoniker*& slot, IMoniker* moniker)
{
    // The new reference is taken before the old one is dropped. If both are the same moniker, the
    // other order could destroy it before it is stored again.
    if (moniker)
        moniker->AddRef();
    release(slot);
    slot = moniker;
}

std::string trimmed(const std::string& text)
{
    size_t begin = 0, end = text.size();
    // The comparison is unsigned because bytes of multi-byte UTF-8 characters are 0x80 and above.
    // With a signed char they would be negative and count as blanks.
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ')
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ')
        --end;
    return text.substr(begin, end - begin);
}

// An object that names property pages and names at least one.
bool hasPages(IUnknown* object)
{
    Held<ISpecifyPropertyPages> pages;
    if (FAILED(query(object, IID_ISpecifyPropertyPages, pages.out())))
        return false;
    CAUUID list {};
    // GetPages allocates the array of page identifiers and leaves it to the caller, so it is freed
    // here once the count has been read.
    if (FAILED(pages->GetPages(&list)))
        return false;
    const bool some = list.cElems > 0;
    CoTaskMemFree(list.pElems);
    return some;
}

void showPages(QWidget* owner, IUnknown* object)
{
    Held<ISpecifyPropertyPages> pages;
    if (FAILED(query(object, IID_ISpecifyPropertyPages, pages.out())))
        return;
    CAUUID list {};
    if (FAILED(pages->GetPages(&list)))
        return;
    // The frame takes an array of objects to edit; here it holds one, with all the pages that the
    // object itself lists.
    IUnknown* objects[] = { object };
    OleCreatePropertyFrame(reinterpret_cast<HWND>(owner), 30, 30, nullptr, 1, objects, list.cElems, list.pElems, 0,
        0, nullptr);
    CoTaskMemFree(list.pElems);
}

// Picks the media subtype the sample grabber shall accept. Formats without a case of their own get
// RGB24; RenderVideoPreview doesn't ask for pfDevice, which leaves the subtype open.
const GUID& grabberSubtype(TPixelFormat format)
{
    switch (format) {
    case pf1bit:
        return MEDIASUBTYPE_RGB1;
    case pf4bit:
        return MEDIASUBTYPE_RGB4;
    case pf8bit:
        return MEDIASUBTYPE_RGB8;
    case pf15bit:
        return MEDIASUBTYPE_RGB555;
    case pf16bit:
        return MEDIASUBTYPE_RGB565;
    case pf32bit:
        return MEDIASUBTYPE_RGB32;
    default:
        return MEDIASUBTYPE_RGB24;
    }
}

// Calls visit with each pin of that direction while it returns true.
template <class Visit>
void forEachPin(IBaseFilter* filter, PIN_DIRECTION wanted, Visit visit)
{
    Held<IEnumPins> pins;
    if (!filter || FAILED(filter->EnumPins(pins.out())))
        return;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        // Next hands over a reference for the pin. Held gives it back at the end of the round,
        // also when visit ends the loop early, so a visitor that keeps a pin must add its own.
        Held<IPin> held(pin);
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted && !visit(pin))
            return;
    }
}

// Makes one spelling of a path, so that createdFiles_ can be searched by it: "out/../a.avi" and
// "a.avi" give the same result in one working directory. The file need not exist. If no absolute
// path can be made, the name is used as given.
std::filesystem::path fullPath(const std::string& name)
{
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(std::filesystem::u8path(name), error);
    return error ? std::filesystem::u8path(name) : path.lexically_normal();
}

using MediaTypePtr = std::unique_ptr<AM_MEDIA_TYPE, void (*)(AM_MEDIA_TYPE*)>;

int capabilityCount(IAMStreamConfig* config)
{
    int count = 0, size = 0;
    if (!config || FAILED(config->GetNumberOfCapabilities(&count, &size)))
        return 0;
    return count;
}

// The format of a capability (caps receives its stream caps), or null.
MediaTypePtr capabilityFormat(IAMStreamConfig* config, int index, void* caps)
{
    AM_MEDIA_TYPE* type = nullptr;
    // The index is checked against the current count before the driver sees it. On failure the
    // pointer is set back to null, so the deleter has nothing to free.
    if (!config || index < 0 || index >= capabilityCount(config)
        || FAILED(config->GetStreamCaps(index, &type, static_cast<BYTE*>(caps))))
        type = nullptr;
    return MediaTypePtr(type, DeleteMediaType);
}

// The format is a copy that the returned pointer frees. Changing it has no effect on the device
// until it is passed to SetFormat.
MediaTypePtr currentFormat(IAMStreamConfig* config)
{
    AM_MEDIA_TYPE* type = nullptr;
    if (!config || FAILED(config->GetFormat(&type)))
        type = nullptr;
    return MediaTypePtr(type, DeleteMediaType);
}

// Fills what the format tells and leaves the other fields as they were, so callers reset mode
// first. The rates are filled only when caps is given, that is for listed modes and not for the
// current one.
void videoModeOf(const AM_MEDIA_TYPE& type, VideoMode& mode, const VIDEO_STREAM_CONFIG_CAPS* caps)
{
    mode.MajorType = type.majortype;
    mode.SubType = type.subtype;
    BITMAPINFOHEADER header {};
    REFERENCE_TIME interval = 0;
    if (!dshow::videoHeaderOf(type, header, &interval))
        return;
    // A negative height in a bitmap header marks rows stored from the top down. The size is the
    // same, so -480 counts as 480.
    mode.Width = std::abs(header.biWidth);
    mode.Height = std::abs(header.biHeight);
    mode.BitCount = header.biBitCount;
    if (!caps)
        return;
    // Intervals are in units of 100 nanoseconds: 400000 gives 10000000 / 400000 = 25 frames per
    // second. Zero or less is skipped, which also avoids dividing by it.
    if (interval > 0)
        mode.FrameRate = 10000000.0 / static_cast<double>(interval);
    // Interval and rate are reciprocal, so the longest interval gives the lowest rate and the
    // shortest gives the highest.
    if (caps->MaxFrameInterval > 0)
        mode.MinFrameRate = 10000000.0 / static_cast<double>(caps->MaxFrameInterval);
    if (caps->MinFrameInterval > 0)
        mode.MaxFrameRate = 10000000.0 / static_cast<double>(caps->MinFrameInterval);
}

void audioModeOf(const AM_MEDIA_TYPE& type, AudioMode& mode)
{
    // The block must be large enough for a whole WAVEFORMATEX before it is read as one. Otherwise
    // mode keeps what the caller put there, which is the default value.
    if (type.formattype != FORMAT_WaveFormatEx || type.cbFormat < sizeof(WAVEFORMATEX) || !type.pbFormat)
        return;
    WAVEFORMATEX wave;
    // Copied out because the format block is plain bytes and need not be aligned for the
    // structure.
    std::memcpy(&wave, type.pbFormat, sizeof wave);
    mode.MajorType = type.majortype;
    mode.SubType = type.subtype;
    mode.SampleRate = static_cast<int32_t>(wave.nSamplesPerSec);
    mode.SampleSize = wave.wBitsPerSample;
    mode.Channels = wave.nChannels;
    mode.AvgBytesPerSec = static_cast<int32_t>(wave.nAvgBytesPerSec);
}

} // namespace

// --- Devices ------------------------------------------------------------------------

TCapDeviceList VideoInputDevices;
// The lists are global and shared by all controls, and the destructor of one control empties them.
// Each control therefore holds its own references to the monikers it uses, and the names are
// looked up again when needed.
TCapDeviceList AudioInputDevices;
TCapDeviceList VideoCompressorDevices;
TCapDeviceList AudioCompressorDevices;

TCapDeviceInfo::TCapDeviceInfo(std::string friendlyName, IMoniker* moniker, std::string shownName)
    : FriendlyName(std::move(friendlyName))
    , ShownName(std::move(shownName))
    , Moniker(moniker)
{
    // The entry holds its own reference, because the enumeration loop drops the one it was given
    // at the end of each round.
    if (Moniker)
        Moniker->AddRef();
}

TCapDeviceInfo::~TCapDeviceInfo()
{
    if (Moniker)
        Moniker->Release();
}

// Rebuilds the list from the system's enumerator. The old entries go first, so a failure leaves an
// empty list, and pointers to monikers taken from it without a reference are no longer valid.
void EnumerateDevices(REFCLSID category, TCapDeviceList& list)
{
    list.clear();
    dshow::RegisterMediaClasses();
    Held<ICreateDevEnum> devices;
    if (FAILED(createInstance(CLSID_SystemDeviceEnum, IID_ICreateDevEnum, devices.out())))
        return;
    Held<IEnumMoniker> monikers;
    // An empty category is reported as S_FALSE with no enumerator, which SUCCEEDED would let
    // through. Hence the comparison with S_OK.
    if (devices->CreateClassEnumerator(category, monikers.out(), 0) != S_OK || !monikers)
        return;
    IMoniker* moniker = nullptr;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        Held<IMoniker> held(moniker);
        Held<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(bag.out()))))
            continue;
        VARIANT value;
        VariantInit(&value);
        // A device without a readable text name is left out, since devices are chosen by name. The
        // variant is cleared on this path as well as on the normal one.
        if (FAILED(bag->Read(u"FriendlyName", &value, nullptr)) || value.vt != VT_BSTR || !value.bstrVal) {
            VariantClear(&value);
            continue;
        }
        // The name is converted before VariantClear frees the string it is read from.
        const std::string name = utf16ToUtf8(value.bstrVal);
        VariantClear(&value);
        // Trimming serves only to find blank names; the name is stored with its blanks.
        if (trimmed(name).empty())
            continue;
        // Devices of the same friendly name are numbered in the order found: three called "Cam"
        // are shown as "Cam", "Cam (2)" and "Cam (3)". The count compares friendly names, not the
        // numbered ones, or the third would be 2 again.
        int n = 1;
        for (const auto& entry : list) {
            if (entry->FriendlyName == name)
                ++n;
        }
        list.push_back(std::make_unique<TCapDeviceInfo>(name, moniker, n > 1 ? name + " (" + std::to_string(n) + ")" : name));
    }
}

void EnumerateAllDevices()
{
    EnumerateDevices(CLSID_VideoInputDeviceCategory, VideoInputDevices);
    EnumerateDevices(CLSID_AudioInputDeviceCategory, AudioInputDevices);
    EnumerateDevices(CLSID_VideoCompressorCategory, VideoCompressorDevices);
    EnumerateDevices(CLSID_AudioCompressorCategory, AudioCompressorDevices);
}

void ClearDeviceLists()
{
    VideoInputDevices.clear();
    AudioInputDevices.clear();
    VideoCompressorDevices.clear();
    AudioCompressorDevices.clear();
}

namespace {

std::vector<std::string> shownNames(REFCLSID category, TCapDeviceList& list, bool refresh)
{
    // An empty list is read again even when no refresh is asked for, so the first call fills it.
    // With no device present, each call enumerates.
    if (refresh || list.empty())
        EnumerateDevices(category, list);
    std::vector<std::string> names;
    for (const auto& entry : list)
        names.push_back(entry->ShownName);
    return names;
}

} // namespace

std::vector<std::string> GetVideoCaptureDevices(bool Refresh)
{
    return shownNames(CLSID_VideoInputDeviceCategory, VideoInputDevices, Refresh);
}
std::vector<std::string> GetAudioCaptureDevices(bool Refresh)
{
    return shownNames(CLSID_AudioInputDeviceCategory, AudioInputDevices, Refresh);
}
std::vector<std::string> GetVideoCompressors(bool Refresh)
{
    return shownNames(CLSID_VideoCompressorCategory, VideoCompressorDevices, Refresh);
}
std::vector<std::string> GetAudioCompressors(bool Refresh)
{
    return shownNames(CLSID_AudioCompressorCategory, AudioCompressorDevices, Refresh);
}

// Searches by the shown name, which tells devices of equal friendly names apart. The moniker is
// borrowed from the list: a caller that keeps it must add a reference, as setMoniker does. An
// unknown name gives null.
IMoniker* DeviceMonikerByName(const TCapDeviceList& list, const std::string& name)
{
    for (const auto& entry : list) {
        if (entry->ShownName == name)
            return entry->Moniker;
    }
    return nullptr;
}

int DeviceIndexByMoniker(const TCapDeviceList& list, IMoniker* moniker)
{
    if (!moniker)
        return -1;
    for (size_t i = 0; i < list.size(); ++i) {
        // Comparing pointers costs nothing and settles the case of a moniker taken from this very
        // list, so it is tried on the whole list before IsEqual is asked.
        if (list[i]->Moniker == moniker)
            return static_cast<int>(i);
    }
    // A moniker of an earlier enumeration: the entry of the same device.
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i]->Moniker && list[i]->Moniker->IsEqual(moniker) == S_OK)
            return static_cast<int>(i);
    }
    return -1;
}

std::string DeviceNameByMoniker(const TCapDeviceList& list, IMoniker* moniker)
{
    const int index = DeviceIndexByMoniker(list, moniker);
    // An empty name means that the moniker is null or not in the list; boundName takes it as the
    // sign to enumerate again.
    return index < 0 ? std::string() : list[static_cast<size_t>(index)]->ShownName;
}

// --- Frame hand-over ------------------------------------------------------------------

TSampleGrabberCB::~TSampleGrabberCB() { setGrabber(nullptr); }

HRESULT TSampleGrabberCB::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    // IUnknown and the main interface give the same pointer, so that the object has one identity.
    // No reference is added here: the control owns the object through callback_, and
    // ReleaseGrabber must take it out of the grabber before it is destroyed.
    if (iid == IID_ISampleGrabberCB || iid == IID_IUnknown) {
        *object = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    if (iid == IID_ISampleGrabberReaderCB) {
        *object = static_cast<ISampleGrabberReaderCB*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// Has nothing to do, because the control installs the callback with method 1, which delivers
// buffers through BufferCB.
HRESULT TSampleGrabberCB::SampleCB(double, IMediaSample*) { return S_OK; }

HRESULT TSampleGrabberCB::BufferCB(double, BYTE* buffer, LONG length)
{
    // A stride of 0 tells handOver to keep the order of the rows as they come.
    handOver(buffer, length, 0);
    return S_OK;
}

HRESULT TSampleGrabberCB::TopDownBufferCB(double, const BYTE* buffer, LONG length, LONG stride)
{
    handOver(buffer, length, stride > 0 ? stride : 0);
    return S_OK;
}

// Called for each frame that the grabber delivers, outside the window's own message handling. It
// copies only when a bitmap was requested; otherwise it just posts the message that a frame was
// rendered.
void TSampleGrabberCB::handOver(const BYTE* buffer, LONG length, LONG stride)
{
    // Read once, so both messages of this frame go to the same window even if ReleaseGrabber
    // clears it meanwhile.
    QObject* window = NotifyWindow.load();
    // The exchange comes first and takes the request, so one request yields at most one frame, and
    // a frame that then fails a check uses it up too. With a stride, the length must be a whole
    // number of rows, because the loop below copies whole rows.
    if (GrabRequested.exchange(false) && buffer && length > 0 && (!stride || length % stride == 0)) {
        bool stored = false;
        {
            // FrameLock guards grabber_ and the back frame against setGrabber and takeFrame. The
            // messages are posted after the lock is released.
            std::lock_guard lock(FrameLock);
            AM_MEDIA_TYPE type {};
            if (grabber_ && SUCCEEDED(grabber_->GetConnectedMediaType(&type))) {
                // The header that describes these very bytes.
                size_t offset = 0;
                if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER))
                    offset = offsetof(VIDEOINFOHEADER, bmiHeader);
                else if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2))
                    offset = offsetof(VIDEOINFOHEADER2, bmiHeader);
                // An offset of 0 stands for a format whose header isn't known or doesn't fit in
                // the block. The frame is then not stored, since nothing would describe its bytes.
                if (offset && type.pbFormat) {
                    std::memcpy(&back_.header.bmiHeader, type.pbFormat + offset, sizeof(BITMAPINFOHEADER));
                    back_.header.bmiColors[0] = 0;
                    const size_t size = static_cast<size_t>(length);
                    // A frame still waiting in the back buffer is overwritten, so the window gets
                    // the newest one. The buffer keeps its memory between frames of the same size.
                    back_.bytes.resize(size);
                    if (stride) {
                        // One pass: rows read from the top are written from
                        // the bottom up.
                        const size_t row = static_cast<size_t>(stride);
                        // Starts one past the end and steps back a row before each copy. With 12
                        // bytes and a stride of 4, the rows at 0, 4 and 8 land at 8, 4 and 0.
                        uint8_t* to = back_.bytes.data() + size;
                        for (const BYTE* from = buffer; from < buffer + size; from += row) {
                            to -= row;
                            std::memcpy(to, from, row);
                        }
                    } else {
                        std::memcpy(back_.bytes.data(), buffer, size);
                    }
                    back_.ready = true;
                    stored = true;
                }
                // GetConnectedMediaType fills in a format block that belongs to the caller, so it
                // is freed whether or not the frame was stored.
                FreeMediaType(type);
            }
        }
        // The address of this object goes along, so that WMFrameGrabbed can tell whether the
        // message is from its own callback.
        if (stored && window)
            vcl::PostMessage(window, WM_FRAMEGRABBED, reinterpret_cast<uintptr_t>(this), 0);
    }
    if (window)
        vcl::PostMessage(window, WM_FRAMERENDERED, reinterpret_cast<uintptr_t>(this), 0);
}

void TSampleGrabberCB::setGrabber(ISampleGrabber* grabber)
{
    if (grabber)
        grabber->AddRef();
    ISampleGrabber* old = nullptr;
    {
        // Only the pointers change hands under the lock. The old grabber is released after it, so
        // whatever its release sets off doesn't run while FrameLock is held.
        std::lock_guard lock(FrameLock);
        old = grabber_;
        grabber_ = grabber;
    }
    if (old)
        old->Release();
}

// Moves a finished frame to the front by swapping, without copying pixels. Afterwards the window
// can read front_ without the lock, because handOver writes only to back_. False means that an
// earlier message already took the frame.
bool TSampleGrabberCB::takeFrame()
{
    std::lock_guard lock(FrameLock);
    if (!back_.ready)
        return false;
    std::swap(front_, back_);
    back_.ready = false;
    front_.ready = false;
    return true;
}

// --- The control: life, properties, events ---------------------------------------------

TVideoCapture::TVideoCapture(QWidget* owner)
    : QWidget(owner)
    , callback_(std::make_unique<TSampleGrabberCB>())
    , captureTimer_(new QTimer(this))
{
    // The media classes must be registered before any filter or enumerator can be created from
    // them.
    dshow::RegisterMediaClasses();
    resize(100, 100);
    captureTimer_->setInterval(100);
    connect(captureTimer_, &QTimer::timeout, this, &TVideoCapture::CaptureTimerTick);
    captureTimer_->start();
}

TVideoCapture::~TVideoCapture()
{
    // The order matters: the preview stops while its graph still exists, the teardown disconnects
    // filters while they are still held, and ResetCaptureState then releases them. callback_ goes
    // after that, because ReleaseGrabber uses it to detach the grabber.
    StopPreview();
    StopCapture();
    TearDownGraph();
    ResetCaptureState();
    captureTimer_->stop();
    setMoniker(videoMoniker_, nullptr);
    setMoniker(audioMoniker_, nullptr);
    setMoniker(videoCompressorMoniker_, nullptr);
    setMoniker(audioCompressorMoniker_, nullptr);
    callback_.reset();
    ClearDeviceLists();
}

void TVideoCapture::notify(const TNotifyEvent& handler)
{
    if (handler)
        handler(this);
}

// A value outside 1 to 50 isn't moved to the nearest limit but replaced: 60 gives 25, not 50.
void TVideoCapture::SetFrameRate(double value) { frameRate_ = value >= 1 && value <= 50 ? value : 25; }

void TVideoCapture::SetTempCaptureFileName(const std::string& name)
{
    tempCaptureFileName_ = name;
    // An existing file sink gets the new name at once; without one, the name waits for the next
    // BuildCaptureGraph.
    if (fileSink_)
        fileSink_->SetFileName(utf8ToUtf16(name).c_str(), nullptr);
}

// Stores the choice and, for a DV source, passes it to the decoder. It is also called in the
// middle of BuildCaptureGraph: graphBuilt_ is still false then, so TearDownGraph returns at once
// and leaves the half-built graph alone.
void TVideoCapture::SetDVResolution(TDVResolution value)
{
    if (capturing_)
        return;
    dvResolution_ = value;
    if (graph_ && IsDVSource() && value != dvrDontWorry) {
        TearDownGraph();
        Held<IIPDVDec> decoder;
        // The stored values start at 1 for full size while the decoder counts from
        // DVRESOLUTION_FULL: value 1 gives DVRESOLUTION_FULL, and value 3 gives two above it.
        // TearDownGraph takes the decoder out of the graph but keeps dvDecoder_, so it can still
        // be asked here.
        if (dvDecoder_ && SUCCEEDED(query(dvDecoder_, IID_IIPDVDec, decoder.out())))
            decoder->put_IPDisplay(DVRESOLUTION_FULL + static_cast<int>(value) - 1);
    }
}

bool TVideoCapture::event(QEvent* event)
{
    // The graph and the frame callback only post; their messages are handled here, so the owner's
    // handlers run in the window's thread.
    if (event->type() == vcl::WindowMessage::eventType()) {
        auto* message = static_cast<vcl::WindowMessage*>(event);
        switch (message->Msg) {
        case WM_GRAPHNOTIFY:
            WMGraphEvent();
            return true;
        case WM_FRAMEGRABBED:
            WMFrameGrabbed(message->WParam);
            return true;
        case WM_FRAMERENDERED:
            WMFrameRendered();
            return true;
        default:
            break;
        }
    }
    return QWidget::event(event);
}

void TVideoCapture::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ResizeVideoWindow();
}

void TVideoCapture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The background shows wherever no video window covers the control, as after a stopped
    // preview.
    painter.fillRect(rect(), Qt::blue);
}

void TVideoCapture::CaptureTimerTick()
{
    // Only a capture to file has time to keep, and the control runs none.
    if (!capturing_)
        return;
}

// --- Graph objects --------------------------------------------------------------------

bool TVideoCapture::InitGraphBuilder()
{
    // Creates only what is missing and keeps existing objects. The result tells whether a video
    // input device was found, not whether the graph objects could be made.
    if (!graph_)
        createInstance(CLSID_FilterGraph, IID_IGraphBuilder, &graph_);
    if (!builder_)
        createInstance(CLSID_CaptureGraphBuilder2, IID_ICaptureGraphBuilder2, &builder_);
    if (builder_ && graph_)
        builder_->SetFiltergraph(graph_);
    EnumerateAllDevices();
    return !VideoInputDevices.empty();
}

void TVideoCapture::ReleaseGraphObjects()
{
    // The grabber is detached first, so no frame reaches the callback while the graph goes. The
    // multiplexer, the file sink, the video window and the event interface are not released here:
    // a built graph needs TearDownGraph before this.
    ReleaseGrabber();
    release(videoStreamConfig_);
    release(audioStreamConfig_);
    release(dvSplitter_);
    release(dvDecoder_);
    release(videoCompressor_);
    release(audioCompressor_);
    release(videoFilter_);
    release(audioFilter_);
    release(builder_);
    release(graph_);
    AvailableDialogs.reset();
}

void TVideoCapture::ReleaseGrabber()
{
    // The grabber lets go of the callback before the callback's own fields are cleared, so that
    // further frames aren't sent to it.
    if (sampleGrabber_)
        sampleGrabber_->SetCallback(nullptr, 1);
    callback_->setGrabber(nullptr);
    callback_->NotifyWindow = nullptr;
    release(sampleGrabber_);
}

void TVideoCapture::ReleaseGraphEvents()
{
    // The graph is told to stop notifying before the interface goes, because other references may
    // keep the graph alive and it would go on posting to this window.
    if (mediaEvent_)
        mediaEvent_->SetNotifyWindow(0, 0, 0);
    release(mediaEvent_);
}

void TVideoCapture::ReleaseVideoWindow()
{
    if (videoWindow_) {
        // The video window is hidden and taken from its owner before the reference goes. Otherwise
        // it could stay a child of this control for as long as something else holds the graph.
        videoWindow_->put_Visible(OAFALSE);
        videoWindow_->put_Owner(0);
    }
    release(videoWindow_);
}

// Brings everything back to the state before any device was bound. It only releases: TearDownGraph
// must have stopped and disconnected a built graph before.
void TVideoCapture::ResetCaptureState()
{
    ReleaseGraphObjects();
    ReleaseGraphEvents();
    release(videoWindow_);
    release(mux_);
    release(configAviMux_);
    release(fileSink_);
    graphBuilt_ = previewing_ = capturing_ = false;
    // -1 tells the multiplexer that no stream is the master.
    masterStream_ = -1;
}

HRESULT TVideoCapture::findStreamConfig(const GUID& category, IAMStreamConfig** config)
{
    *config = nullptr;
    if (!builder_ || !videoFilter_)
        return E_POINTER;
    // DV devices offer video and audio interleaved in one stream, so that type is tried first and
    // plain video after it. IsDVSource later reads the type from the interface found here.
    const HRESULT hr = builder_->FindInterface(&category, &MEDIATYPE_Interleaved, videoFilter_, IID_IAMStreamConfig,
        reinterpret_cast<void**>(config));
    if (SUCCEEDED(hr))
        return hr;
    return builder_->FindInterface(&category, &MEDIATYPE_Video, videoFilter_, IID_IAMStreamConfig,
        reinterpret_cast<void**>(config));
}

HRESULT TVideoCapture::findAudioStreamConfig(IAMStreamConfig** config)
{
    *config = nullptr;
    if (!builder_ || !audioFilter_)
        return E_POINTER;
    return builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, audioFilter_, IID_IAMStreamConfig,
        reinterpret_cast<void**>(config));
}

// Asks the device for its current format at each call. Without a stream interface the answer is
// false, so an unbound device is treated as an ordinary one.
bool TVideoCapture::IsDVSource()
{
    const MediaTypePtr type = currentFormat(videoStreamConfig_);
    return type && type->majortype == MEDIATYPE_Interleaved;
}

// Makes filters from the chosen monikers and adds the sources to a new graph, but connects
// nothing. Errors that are only shown let the work go on; those that reach the catch block release
// everything. Compressors are created here and added to the graph in BuildCaptureGraph.
bool TVideoCapture::BindDeviceFilters()
{
    ReleaseGraphObjects();
    try {
        if (FAILED(createInstance(CLSID_CaptureGraphBuilder2, IID_ICaptureGraphBuilder2, &builder_))) {
            ShowCaptureError(sCantInitGraphBuilder);
            ReleaseGraphObjects();
            return false;
        }
        release(dvSplitter_);
        release(dvDecoder_);
        release(videoFilter_);
        HRESULT hr = S_OK;
        if (videoMoniker_)
            hr = videoMoniker_->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&videoFilter_));
        if (!videoFilter_)
            RaiseCaptureError(sCantCreateVideoCaptureFilter, hr);

        if (FAILED(createInstance(CLSID_FilterGraph, IID_IGraphBuilder, &graph_)))
            RaiseCaptureError(sCantInitGraph);
        if (FAILED(builder_->SetFiltergraph(graph_)))
            RaiseCaptureError(sCantSetFilterGraph);
        hr = graph_->AddFilter(videoFilter_, nullptr);
        if (FAILED(hr))
            RaiseCaptureError(sCantAddVideoCaptureFilter, hr);

        // Comes after AddFilter, so the builder searches a filter that already belongs to its
        // graph. Without the interface the preview can still work, but the modes can't be listed
        // or set.
        hr = findStreamConfig(PIN_CATEGORY_CAPTURE, &videoStreamConfig_);
        if (FAILED(hr))
            ShowCaptureError(sCantFindVideoStreamConfig, hr);

        if (IsDVSource()) {
            if (FAILED(graph_->FindFilterByName(kDVDecoder, &dvDecoder_))
                && FAILED(createInstance(CLSID_DVVideoCodec, IID_IBaseFilter, &dvDecoder_)))
                RaiseCaptureError(sCantAddDVDecoder);
            // The splitter is kept as a member only when the audio is to come from the DV stream.
            // Its presence then means that no separate audio device is bound below.
            if (WantAudio && WantDVAudio && FAILED(graph_->FindFilterByName(kDVSplitter, &dvSplitter_))
                && FAILED(createInstance(CLSID_DVSplitter, IID_IBaseFilter, &dvSplitter_)))
                RaiseCaptureError(sCantAddDVSplitter);
        }
        // This platform's capture drivers have no dialogs of their own: their
        // formats and settings are on the filter's and the pin's pages.

        if (WantCapture && videoCompressorMoniker_)
            videoCompressorMoniker_->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                reinterpret_cast<void**>(&videoCompressor_));

        if (WantAudio) {
            if (!dvSplitter_) {
                if (audioMoniker_)
                    audioMoniker_->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&audioFilter_));
                if (!audioFilter_) {
                    ShowCaptureError(sCantCreateAudioCaptureFilter);
                } else {
                    hr = graph_->AddFilter(audioFilter_, nullptr);
                    if (FAILED(hr))
                        RaiseCaptureError(sCantAddAudioCaptureFilter, hr);
                }
            }
            // A separate audio device is preferred; the DV splitter serves when there is none.
            IBaseFilter* audioSource = audioFilter_ ? audioFilter_ : dvSplitter_;
            if (audioFilter_ || WantDVAudio) {
                // With a compressor, the stream interface is the compressor's, so the audio modes
                // listed and set later are its output formats and not those of the device.
                if (WantCapture && audioCompressorMoniker_
                    && SUCCEEDED(audioCompressorMoniker_->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                        reinterpret_cast<void**>(&audioCompressor_)))
                    && audioCompressor_)
                    audioSource = audioCompressor_;
                hr = audioSource ? builder_->FindInterface(nullptr, &MEDIATYPE_Audio, audioSource, IID_IAMStreamConfig,
                                       reinterpret_cast<void**>(&audioStreamConfig_))
                                 : E_POINTER;
                // A DV splitter may well have no such interface, because its audio format is fixed
                // by the stream. That case isn't reported.
                if (FAILED(hr) && !(IsDVSource() && audioSource && audioSource == dvSplitter_))
                    ShowCaptureError(sCantFindAudioStreamConfig);
            }
        }
        return true;
    } catch (...) {
        ReleaseGraphObjects();
        return false;
    }
}

// --- Building the graph -------------------------------------------------------------

bool TVideoCapture::AllocCaptureFile()
{
    // The size is given in units of 1048576 bytes: 100 becomes 104857600. The cast comes before
    // the multiplication so that the product is computed in 64 bits.
    return builder_
        && SUCCEEDED(builder_->AllocCapFile(utf8ToUtf16(fileInUse_).c_str(),
            static_cast<ULONGLONG>(PreallocFileSize) * 1048576ull));
}

void TVideoCapture::DeleteCaptureFile(const std::string& name)
{
    if (name.empty())
        return;
    // Only a file this control made: a name from the settings may be any
    // file of the user's.
    const std::filesystem::path path = fullPath(name);
    // Taking the path out of the set is both the test and the end of the claim on the file. A
    // later call with the same name leaves the file alone unless a build has made it again.
    if (createdFiles_.erase(path) == 0)
        return;
    std::error_code error;
    std::filesystem::remove(path, error);
}

// Connects the bound filters: source, DV decoder if needed, smart tee, then the capture and
// preview branches. A graph already built counts as success. Failures after connecting has begun
// go to UndoFailedBuild, so that another attempt starts from the bare sources.
bool TVideoCapture::BuildCaptureGraph()
{
    if (graphBuilt_)
        return true;
    if (!graph_ || !builder_ || !videoFilter_)
        return false;
    const bool dv = IsDVSource();
    // Wanted audio needs a source: either an audio device, or a DV stream whose own audio is
    // wanted.
    if (WantAudio && !audioFilter_ && !(dv && WantDVAudio))
        return false;
    try {
        if (WantCapture) {
            fileInUse_ = UseTempFile ? tempCaptureFileName_ : CaptureFileName;
            if (fileInUse_.empty()) {
                ShowCaptureError(sCaptureFileNameRequired);
                return false;
            }
            DeleteCaptureFile(fileInUse_);
            // The file writer makes its file only when a capture writes to
            // it; preallocating makes it now. A file that turns up later
            // under that name is not this control's.
            const std::filesystem::path path = fullPath(fileInUse_);
            std::error_code error;
            // Must be asked before the preallocation, which may create the file. Only a file that
            // is absent before and present after is recorded as this control's own.
            const bool existed = std::filesystem::exists(path, error);
            const bool allocated = !DoPreallocFile || AllocCaptureFile();
            if (!existed && std::filesystem::exists(path, error))
                createdFiles_.insert(path);
            // The failure is handled after the file has been recorded, so a file left by a failed
            // preallocation can still be deleted later.
            if (!allocated) {
                ShowCaptureError(sCantAllocateCaptureFile);
                return false;
            }
        }

        IBaseFilter* videoSource = videoFilter_;
        IBaseFilter* audioSource = audioFilter_;
        if (dv) {
            if (dvDecoder_)
                graph_->AddFilter(dvDecoder_, kDVDecoder);
            if (dvSplitter_)
                graph_->AddFilter(dvSplitter_, kDVSplitter);
            // The decoder takes the video of a DV stream, which only a
            // splitter gives: without one for the audio, one serves the video.
            Held<IBaseFilter> videoSplitter;
            IBaseFilter* splitter = dvSplitter_;
            // The local reference ends with this block; the graph keeps the splitter from then on.
            // The member stays null, which leaves the audio branch to the audio device, if there
            // is one.
            if (!splitter && SUCCEEDED(createInstance(CLSID_DVSplitter, IID_IBaseFilter, videoSplitter.out()))
                && SUCCEEDED(graph_->AddFilter(videoSplitter.get(), kDVSplitter)))
                splitter = videoSplitter.get();
            if (!dvDecoder_
                || FAILED(builder_->RenderStream(nullptr, &MEDIATYPE_Interleaved, videoFilter_, splitter, dvDecoder_)))
                RaiseCaptureError(sCantRenderVideoCapture);
            SetDVResolution(dvResolution_);
            videoSource = dvDecoder_;
            if (WantAudio && WantDVAudio)
                audioSource = dvSplitter_;
        }

        // The tee doubles the video, so that preview and capture can run side by side. From here
        // on videoSource is the tee, and both branches start from it.
        Held<IBaseFilter> smartTee;
        if (FAILED(createInstance(CLSID_SmartTee, IID_IBaseFilter, smartTee.out()))
            || FAILED(graph_->AddFilter(smartTee.get(), kSmartTee))
            || FAILED(builder_->RenderStream(nullptr, &MEDIATYPE_Video, videoSource, nullptr, smartTee.get())))
            RaiseCaptureError(sCantAddSmartTee);
        videoSource = smartTee.get();

        Held<IBaseFilter> infTee;
        // The audio needs a tee only if it is to be heard as well. Otherwise the source goes
        // straight to the file branch.
        if (audioSource && WantAudioPreview) {
            if (FAILED(createInstance(CLSID_InfTee, IID_IBaseFilter, infTee.out()))
                || FAILED(graph_->AddFilter(infTee.get(), kInfTee))
                || FAILED(builder_->RenderStream(nullptr, &MEDIATYPE_Audio, audioSource, nullptr, infTee.get())))
                RaiseCaptureError(sCantAddInfiniteTee);
            audioSource = infTee.get();
            if (WantPreview && FAILED(builder_->RenderStream(nullptr, &MEDIATYPE_Audio, audioSource, nullptr, nullptr)))
                RaiseCaptureError(sCantRenderAudioPreview);
        }

        if (WantCapture) {
            if (FAILED(builder_->SetOutputFileName(&MEDIASUBTYPE_Avi, utf8ToUtf16(fileInUse_).c_str(), &mux_,
                    &fileSink_)))
                RaiseCaptureError(sCantSetCaptureFile);
            // Overwrite mode makes the writer start an existing file anew instead of keeping its
            // old contents.
            Held<IFileSinkFilter2> sink2;
            if (SUCCEEDED(query(fileSink_, IID_IFileSinkFilter2, sink2.out())))
                sink2->SetMode(AM_FILE_OVERWRITE);
            if (SUCCEEDED(query(mux_, IID_IConfigAviMux, &configAviMux_))) {
                // Adds the older form of the AVI index, which players that don't know the newer
                // one need.
                configAviMux_->SetOutputCompatibilityIndex(TRUE);
                if (audioSource)
                    SetAviMasterStream(masterStream_);
            }
            // RenderStream can route through the compressor only once it is in the graph. A null
            // compressor means a direct connection to the multiplexer.
            if (videoCompressor_)
                graph_->AddFilter(videoCompressor_, kVideoCompressor);
            if (FAILED(builder_->RenderStream(nullptr, &MEDIATYPE_Video, videoSource, videoCompressor_, mux_)))
                RaiseCaptureError(sCantRenderVideoCapture);
            if (audioSource) {
                if (audioCompressor_)
                    graph_->AddFilter(audioCompressor_, kAudioCompressor);
                if (FAILED(builder_->RenderStream(nullptr, &MEDIATYPE_Audio, audioSource, audioCompressor_, mux_)))
                    RaiseCaptureError(sCantRenderAudioCapture);
            }
        }

        // The call may change videoSource: with a working grabber it becomes the grabber, and the
        // renderer is connected after it.
        if (WantPreview && !RenderVideoPreview(videoSource))
            RaiseCaptureError(sCantRenderPreview);

        // The window is set up even when no preview is wanted, because the call stands on the left
        // of the condition. Its failure is reported only when a preview needs it.
        if (!SetupVideoWindow() && WantPreview)
            ShowCaptureError(sGraphCannotPreview);

        if (UseFrameRate) {
            // A rate never set counts as the usual 25 frames per second.
            const double rate = frameRate_ > 0 ? frameRate_ : 25;
            bool set = false;
            const MediaTypePtr type = currentFormat(videoStreamConfig_);
            if (type && type->formattype == FORMAT_VideoInfo && type->cbFormat >= sizeof(VIDEOINFOHEADER)
                && type->pbFormat) {
                auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
                // Turns the rate into 100-nanosecond units, rounded: 25 gives 400000 and 30 gives
                // 333333.
                info->AvgTimePerFrame = static_cast<REFERENCE_TIME>(std::llround(10000000.0 / rate));
                const HRESULT hr = videoStreamConfig_->SetFormat(type.get());
                if (FAILED(hr))
                    ShowCaptureError(sCantSetPreviewFrameRate, hr);
                else
                    set = true;
            }
            if (!set)
                ShowCaptureError(sCannotSetFrameRate);
        }

        // The pointer is cast to QObject before it becomes a number, so the handle is the address
        // of the QObject part, whatever else the class derives from.
        if (SUCCEEDED(query(graph_, IID_IMediaEventEx, &mediaEvent_)))
            mediaEvent_->SetNotifyWindow(reinterpret_cast<OAHWND>(static_cast<QObject*>(this)), WM_GRAPHNOTIFY, 0);

        BuildAvailableDialogs();
        // Set last, so methods called during the build still see an unbuilt graph, and a failed
        // one isn't taken for a finished one.
        graphBuilt_ = true;
        return true;
    } catch (...) {
        UndoFailedBuild();
        return false;
    }
}

// Takes out everything the build added but keeps the source filters, their stream interfaces and
// the compressors. TearDownGraph can't do this, because it returns at once while graphBuilt_ is
// false.
void TVideoCapture::UndoFailedBuild()
{
    ReleaseGrabber();
    ReleaseGraphEvents();
    ReleaseVideoWindow();
    release(configAviMux_);
    release(fileSink_);
    if (graph_) {
        RemoveDownstream(videoFilter_);
        RemoveDownstream(audioFilter_);
        // What was added but never connected, or connected only further on.
        if (mux_) {
            RemoveDownstream(mux_);
            graph_->RemoveFilter(mux_);
        }
        // Filters that hang on no source can be found only by name. A filter that the build adds
        // under a new name must be listed here too, or it stays in the graph after a failure.
        for (const WCHAR* name : { kDVDecoder, kDVSplitter, kSmartTee, kInfTee, kVideoCompressor, kAudioCompressor,
                 kBitmapGrabber }) {
            Held<IBaseFilter> filter;
            if (SUCCEEDED(graph_->FindFilterByName(name, filter.out()))) {
                RemoveDownstream(filter.get());
                graph_->RemoveFilter(filter.get());
            }
        }
    }
    // Released only now, because the removal from the graph above still needs the pointer.
    release(mux_);
    AvailableDialogs.reset();
}

void TVideoCapture::SetAviMasterStream(LONG stream)
{
    if (!configAviMux_)
        return;
    // Remembered only when the multiplexer accepts it, so masterStream_ keeps the last stream that
    // worked and the next build uses that one.
    if (SUCCEEDED(configAviMux_->SetMasterStream(stream)))
        masterStream_ = stream;
    else
        ShowCaptureError(sSetMasterStreamFailed);
}

// Connects source to the renderer, through a sample grabber if bitmaps are wanted. Trouble with
// the grabber doesn't fail the preview: source then stays as it was and the video is rendered
// without one.
bool TVideoCapture::RenderVideoPreview(IBaseFilter*& source)
{
    if (WantBitmaps) {
        Held<IBaseFilter> grabber;
        if (FAILED(graph_->FindFilterByName(kBitmapGrabber, grabber.out()))) {
            // A grabber that was created but couldn't be added is dropped by the bare out() call,
            // so the test below sees none.
            if (SUCCEEDED(createInstance(CLSID_SampleGrabber, IID_IBaseFilter, grabber.out()))
                && FAILED(graph_->AddFilter(grabber.get(), kBitmapGrabber)))
                grabber.out();
        }
        if (grabber)
            query(grabber.get(), IID_ISampleGrabber, &sampleGrabber_);
        if (sampleGrabber_) {
            // The type must be set before the grabber is connected, since it decides what the
            // connection agrees on. With pfDevice any type will do and the device's own passes
            // through.
            if (BitmapPixelFormat != pfDevice) {
                AM_MEDIA_TYPE type {};
                type.majortype = MEDIATYPE_Video;
                type.subtype = grabberSubtype(BitmapPixelFormat);
                type.formattype = FORMAT_VideoInfo;
                sampleGrabber_->SetMediaType(&type);
            }
            if (SUCCEEDED(builder_->RenderStream(nullptr, &MEDIATYPE_Video, source, nullptr, grabber.get()))) {
                // The grabber neither keeps a copy of its own nor stops after one sample. The
                // callback sees each frame while the preview runs on.
                sampleGrabber_->SetBufferSamples(FALSE);
                sampleGrabber_->SetOneShot(FALSE);
                // Window and grabber are in place before the callback is installed, so the first
                // frame already finds both.
                callback_->NotifyWindow = this;
                callback_->setGrabber(sampleGrabber_);
                sampleGrabber_->SetCallback(callback_.get(), 1);
                // The local reference ends with the block, yet the caller can go on using the
                // pointer because the graph holds the filter.
                source = grabber.get();
            } else {
                ShowCaptureError(sCantInstallSampleGrabber);
                // No grabber that no frame reaches: RequestBitmap then says
                // at once that no frame will come.
                release(sampleGrabber_);
                graph_->RemoveFilter(grabber.get());
            }
        }
    }
    return SUCCEEDED(builder_->RenderStream(nullptr, &MEDIATYPE_Video, source, nullptr, nullptr));
}

bool TVideoCapture::SetupVideoWindow()
{
    release(videoWindow_);
    if (FAILED(query(graph_, IID_IVideoWindow, &videoWindow_)))
        return false;
    // Owner, style and position are set while the window is hidden, so that it first appears as a
    // child in its place and not as a window of its own.
    videoWindow_->put_Owner(reinterpret_cast<OAHWND>(static_cast<QWidget*>(this)));
    videoWindow_->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS);
    videoWindow_->SetWindowPosition(0, 0, width(), height());
    videoWindow_->put_Visible(OATRUE);
    return true;
}

void TVideoCapture::ResizeVideoWindow()
{
    if (videoWindow_)
        videoWindow_->SetWindowPosition(0, 0, width(), height());
}

// --- Running -------------------------------------------------------------------------

void TVideoCapture::SetCaptureBranchActive(bool active)
{
    // Pins without stream control are skipped. With a null time, start and stop take effect at
    // once. The extra sample is for the tee's output: the inputs further down need one more sample
    // to arrive before they carry out their own stop.
    const auto control = [active](IUnknown* pin, bool extra) {
        Held<IAMStreamControl> stream;
        if (FAILED(query(pin, IID_IAMStreamControl, stream.out())))
            return;
        if (active)
            stream->StartAt(nullptr, 0);
        else
            stream->StopAt(nullptr, extra ? TRUE : FALSE, 0);
    };
    // Every input of the multiplexer, and the tee's first output: its
    // capture pin.
    forEachPin(mux_, PINDIR_INPUT, [&](IPin* pin) {
        control(pin, false);
        return true;
    });
    Held<IBaseFilter> tee;
    if (graph_ && SUCCEEDED(graph_->FindFilterByName(kSmartTee, tee.out())))
        forEachPin(tee.get(), PINDIR_OUTPUT, [&](IPin* pin) {
            control(pin, true);
            // False ends the walk after the first output, so the tee's preview pin isn't touched.
            return false;
        });
}

// Builds the graph if needed and runs it, so it can also be called after TearDownGraph. If the
// preview already runs, it returns true without calling the handler again.
bool TVideoCapture::StartPreview()
{
    if (graph_ && previewing_)
        return true;
    if (!BuildCaptureGraph())
        return false;
    // The whole graph runs at once, so the file branch is switched off before Run; otherwise a
    // mere preview would write to the capture file.
    if (WantCapture)
        SetCaptureBranchActive(false);
    Held<IMediaControl> control;
    HRESULT hr = query(graph_, IID_IMediaControl, control.out());
    if (SUCCEEDED(hr)) {
        hr = control->Run();
        // Run may fail when some filters have already started, so the graph is stopped as a whole.
        if (FAILED(hr))
            control->Stop();
    }
    if (FAILED(hr)) {
        ShowCaptureError(sCannotRunPreview, hr);
        return false;
    }
    // Set before the handler is called, so a handler can already use RequestBitmap.
    previewing_ = true;
    notify(OnStartPreview);
    return true;
}

bool TVideoCapture::StopPreview()
{
    if (!previewing_)
        return false;
    if (graph_) {
        Held<IMediaControl> control;
        HRESULT hr = query(graph_, IID_IMediaControl, control.out());
        if (SUCCEEDED(hr))
            hr = control->Stop();
        // If the graph can't be stopped, previewing_ stays true, so a later call tries again.
        if (FAILED(hr)) {
            ShowCaptureError(sCannotStopPreview, hr);
            return false;
        }
    }
    update();
    // The handler runs while previewing_ is still true; code called from it still sees a running
    // preview.
    notify(OnStopPreview);
    previewing_ = false;
    return true;
}

bool TVideoCapture::StopCapture()
{
    // Nothing starts a capture to file, so there is never one to stop.
    if (!capturing_)
        return false;
    capturing_ = false;
    return true;
}

// Stops the graph and takes out everything behind the sources. graph_, the source filters, the
// stream interfaces and the compressors stay, so formats can be changed before BuildCaptureGraph
// connects them again. It does nothing if no graph is built.
void TVideoCapture::TearDownGraph()
{
    if (!graphBuilt_)
        return;
    if (capturing_)
        StopCapture();
    if (previewing_)
        StopPreview();
    ReleaseVideoWindow();
    release(fileSink_);
    release(configAviMux_);
    release(mux_);
    ReleaseGrabber();
    ReleaseGraphEvents();
    RemoveDownstream(videoFilter_);
    RemoveDownstream(audioFilter_);
    graphBuilt_ = false;
    // Reads WantCapture as it was for this graph, so ApplyGraphConfig calls this method before it
    // copies new flags. DeleteCaptureFile leaves a file that the control didn't make.
    if (WantCapture)
        DeleteCaptureFile(tempCaptureFileName_);
}

// Walks from the filter's outputs to the end of each chain and removes on the way back. For
// source, tee and renderer, the renderer goes first and then the tee; the source itself stays. A
// null filter has no pins and ends it at once.
void TVideoCapture::RemoveDownstream(IBaseFilter* filter)
{
    if (!graph_)
        return;
    forEachPin(filter, PINDIR_OUTPUT, [&](IPin* pin) {
        Held<IPin> peer;
        PIN_INFO info {};
        if (pin->ConnectedTo(peer.out()) != S_OK || !peer || FAILED(peer->QueryPinInfo(&info)))
            return true;
        // QueryPinInfo gives a reference to the pin's filter, which Held takes over and releases
        // after the removal.
        Held<IBaseFilter> downstream(info.pFilter);
        if (downstream) {
            RemoveDownstream(downstream.get());
            // Both ends are disconnected, since a connection is ended on each pin separately.
            graph_->Disconnect(peer.get());
            graph_->Disconnect(pin);
            graph_->RemoveFilter(downstream.get());
        }
        return true;
    });
}

// --- Events --------------------------------------------------------------------------

void TVideoCapture::WMGraphEvent()
{
    const bool wasCapturing = capturing_;
    const bool wasPreviewing = previewing_;
    bool aborted = false;
    if (mediaEvent_) {
        // A second reference for the loop: the handlers called in it may tear down the graph and
        // release mediaEvent_ while events are still being read.
        Held<IMediaEventEx> events(mediaEvent_);
        mediaEvent_->AddRef();
        LONG code = 0;
        LONG_PTR param1 = 0, param2 = 0;
        // The timeout of 0 reads what is queued without waiting. One message may stand for several
        // events, so the queue is emptied.
        while (events->GetEvent(&code, &param1, &param2, 0) == S_OK) {
            events->FreeEventParams(code, param1, param2);
            if (code == EC_ERRORABORT) {
                HandleErrorAbort();
                aborted = true;
            } else if (code == EC_DEVICE_LOST) {
                HandleDeviceLost();
            }
        }
    }
    // A graph that failed stays stopped: the owner learns it from
    // RequestBitmap. A lost device is tried again.
    if (!aborted && (capturing_ != wasCapturing || previewing_ != wasPreviewing) && WantPreview)
        StartPreview();
}

void TVideoCapture::HandleErrorAbort()
{
    StopCapture();
    // The preview is stopped before the owner hears of it, so a handler that calls RequestBitmap
    // gets false. HandleDeviceLost does it the other way round and tells the owner first.
    StopPreview();
    notify(OnAborted);
}

void TVideoCapture::HandleDeviceLost()
{
    notify(OnDeviceLost);
    StopCapture();
    StopPreview();
}

bool TVideoCapture::RequestBitmap()
{
    // True means that the next usable frame will be handed over through OnBitmapGrabbed, not that
    // one is ready. When no frame can come, an earlier request is cleared as well, so it doesn't
    // fire in a later preview.
    if (sampleGrabber_ && WantBitmaps && (previewing_ || capturing_)) {
        callback_->GrabRequested = true;
        return true;
    }
    callback_->GrabRequested = false;
    return false;
}

void TVideoCapture::WMFrameGrabbed(uintptr_t wParam)
{
    if (wParam != reinterpret_cast<uintptr_t>(callback_.get()))
        return;
    // A handler that waits in a nested event loop keeps its frame: the next
    // one stays in the back buffer until it returns.
    if (inFrameHandler_)
        return;
    // Two messages can be waiting for one stored frame; the second finds nothing and ends here.
    if (!callback_->takeFrame())
        return;
    TSampleGrabberCB::Frame& frame = callback_->front_;
    if (frame.bytes.empty() || !OnBitmapGrabbed)
        return;
    // While this is set, no other frame is swapped in, so the bytes passed to the handler stay
    // unchanged until it returns. After that they may be overwritten, so a handler that wants to
    // keep them must copy them.
    inFrameHandler_ = true;
    // An exception from the handler ends here. Otherwise it would leave inFrameHandler_ set, and
    // no further frame would be delivered.
    try {
        OnBitmapGrabbed(nullptr, &frame.header, frame.bytes.data(), static_cast<uint32_t>(frame.bytes.size()));
    } catch (...) {
    }
    inFrameHandler_ = false;
}

// Comes for each frame that the callback sees, whether or not a bitmap was requested.
void TVideoCapture::WMFrameRendered() { notify(OnFrameRendered); }

// --- Names and modes ---------------------------------------------------------------

namespace {

std::string boundName(IMoniker* moniker, REFCLSID category, TCapDeviceList& list)
{
    std::string name = DeviceNameByMoniker(list, moniker);
    // The list may have been emptied by another control or never filled, so it is read again once.
    // With a null moniker that doesn't help, and the name stays empty.
    if (name.empty()) {
        EnumerateDevices(category, list);
        name = DeviceNameByMoniker(list, moniker);
    }
    return name;
}

} // namespace

std::string TVideoCapture::GetVideoCaptureDeviceName()
{
    return boundName(videoMoniker_, CLSID_VideoInputDeviceCategory, VideoInputDevices);
}
std::string TVideoCapture::GetAudioCaptureDeviceName()
{
    return boundName(audioMoniker_, CLSID_AudioInputDeviceCategory, AudioInputDevices);
}
std::string TVideoCapture::GetVideoCompressorName()
{
    return boundName(videoCompressorMoniker_, CLSID_VideoCompressorCategory, VideoCompressorDevices);
}
std::string TVideoCapture::GetAudioCompressorName()
{
    return boundName(audioCompressorMoniker_, CLSID_AudioCompressorCategory, AudioCompressorDevices);
}

// A DV source has the four decoder sizes of DVModeTable as its modes; other devices list their own
// formats.
int TVideoCapture::VideoModeCount() { return IsDVSource() ? 4 : capabilityCount(videoStreamConfig_); }

// An index out of range leaves the default mode. For DV, only size and bit count are filled.
void TVideoCapture::GetVideoMode(int index, VideoMode& mode)
{
    mode = {};
    if (IsDVSource()) {
        if (index >= 0 && index < 4) {
            mode.Width = DVModeTable[index].Width;
            mode.Height = DVModeTable[index].Height;
            mode.BitCount = DVModeTable[index].BitCount;
        }
        return;
    }
    VIDEO_STREAM_CONFIG_CAPS caps {};
    if (const MediaTypePtr type = capabilityFormat(videoStreamConfig_, index, &caps))
        videoModeOf(*type, mode, &caps);
}

void TVideoCapture::GetCurrentVideoMode(VideoMode& mode)
{
    mode = {};
    if (!IsDVSource()) {
        if (const MediaTypePtr type = currentFormat(videoStreamConfig_))
            videoModeOf(*type, mode, nullptr);
        return;
    }
    // The decoder knows the current DV size. Its code counts from DVRESOLUTION_FULL, so that value
    // is row 0 of the table; other codes, or no decoder, leave the default mode.
    Held<IIPDVDec> decoder;
    int code = 0;
    if (graph_ && dvDecoder_ && SUCCEEDED(query(dvDecoder_, IID_IIPDVDec, decoder.out()))
        && SUCCEEDED(decoder->get_IPDisplay(&code)) && code >= DVRESOLUTION_FULL && code <= DVRESOLUTION_DC) {
        const DVModeRow& row = DVModeTable[code - DVRESOLUTION_FULL];
        mode.Width = row.Width;
        mode.Height = row.Height;
        mode.BitCount = row.BitCount;
    }
}

bool TVideoCapture::SetVideoMode(int index)
{
    if (capturing_)
        return false;
    // The format is changed on an unconnected source, so the graph goes first and isn't rebuilt
    // here. The caller starts it again with BuildCaptureGraph or StartPreview.
    TearDownGraph();
    if (IsDVSource()) {
        // Index 0 is stored as value 1, since value 0 isn't one of the table's sizes. The decoder
        // gets it when BuildCaptureGraph calls SetDVResolution.
        if (index >= 0 && index < 4)
            dvResolution_ = static_cast<TDVResolution>(index + 1);
        return false;
    }
    bool done = false;
    VIDEO_STREAM_CONFIG_CAPS caps {};
    if (const MediaTypePtr type = capabilityFormat(videoStreamConfig_, index, &caps))
        done = videoStreamConfig_->SetFormat(type.get()) == S_OK;
    if (done)
        notify(OnChangeVCapMode);
    return done;
}

namespace {

// The control's calls for one kind of mode.
template <class Mode>
struct ModeCalls {
    // Member pointers let the search and selection below serve video and audio with the same code.
    int (TVideoCapture::*count)();
    void (TVideoCapture::*get)(int, Mode&);
    void (TVideoCapture::*current)(Mode&);
    bool (TVideoCapture::*set)(int);
    bool (*same)(const Mode&, const Mode&);
};

constexpr ModeCalls<VideoMode> kVideoModes { &TVideoCapture::VideoModeCount, &TVideoCapture::GetVideoMode,
    &TVideoCapture::GetCurrentVideoMode, &TVideoCapture::SetVideoMode, SameVideoMode };
constexpr ModeCalls<AudioMode> kAudioModes { &TVideoCapture::AudioModeCount, &TVideoCapture::GetAudioMode,
    &TVideoCapture::GetCurrentAudioMode, &TVideoCapture::SetAudioMode, SameAudioMode };

// The index of the first listed mode that is the same as mode, or -1.
template <class Mode>
int indexOfMode(TVideoCapture& control, const ModeCalls<Mode>& calls, const Mode& mode)
{
    const int count = (control.*calls.count)();
    for (int i = 0; i < count; ++i) {
        Mode candidate;
        (control.*calls.get)(i, candidate);
        if (calls.same(candidate, mode))
            return i;
    }
    return -1;
}

// Sets the first listed mode that is the same as mode, unless the current
// one is.
template <class Mode>
bool selectMode(TVideoCapture& control, const ModeCalls<Mode>& calls, const Mode& mode)
{
    Mode current;
    (control.*calls.current)(current);
    // Returning here matters for video: setting even the same mode would tear down the graph.
    if (calls.same(current, mode))
        return true;
    const int index = indexOfMode(control, calls, mode);
    return index >= 0 && (control.*calls.set)(index);
}

} // namespace

bool TVideoCapture::SelectVideoMode(const VideoMode& mode) { return selectMode(*this, kVideoModes, mode); }

int TVideoCapture::CurrentVideoModeIndex()
{
    VideoMode current;
    GetCurrentVideoMode(current);
    return indexOfMode(*this, kVideoModes, current);
}

int TVideoCapture::AudioModeCount() { return capabilityCount(audioStreamConfig_); }

void TVideoCapture::GetAudioMode(int index, AudioMode& mode)
{
    mode = {};
    AUDIO_STREAM_CONFIG_CAPS caps {};
    if (const MediaTypePtr type = capabilityFormat(audioStreamConfig_, index, &caps))
        audioModeOf(*type, mode);
}

void TVideoCapture::GetCurrentAudioMode(AudioMode& mode)
{
    mode = {};
    if (const MediaTypePtr type = currentFormat(audioStreamConfig_))
        audioModeOf(*type, mode);
}

bool TVideoCapture::SetAudioMode(int index)
{
    // Unlike the video mode, the audio format is set with the graph still connected; the preview
    // is only stopped and then started again. A bad index doesn't stop it at all.
    if (capturing_)
        return false;
    const bool wasPreviewing = previewing_;
    bool done = false;
    AUDIO_STREAM_CONFIG_CAPS caps {};
    if (const MediaTypePtr type = capabilityFormat(audioStreamConfig_, index, &caps)) {
        StopPreview();
        done = audioStreamConfig_->SetFormat(type.get()) == S_OK;
    }
    // If the preview wasn't stopped, this call finds it running and returns at once.
    if (wasPreviewing)
        StartPreview();
    if (done)
        notify(OnChangeACapMode);
    return done;
}

bool TVideoCapture::SelectAudioMode(const AudioMode& mode) { return selectMode(*this, kAudioModes, mode); }

// --- Dialogs -------------------------------------------------------------------------

void TVideoCapture::BuildAvailableDialogs()
{
    // Sets the numbers that ShowCaptureDialog accepts, from the filters present at the moment. It
    // is therefore run at the end of each build, and releasing the filters clears the set.
    AvailableDialogs.reset();
    // 0, 1, 2: the dialogs of a capture driver of the older kind; this
    // platform's drivers offer their settings as pages (3 and 9) instead.
    if (audioFilter_ && hasPages(audioFilter_))
        AvailableDialogs.set(6);
    if (videoCompressor_ && hasPages(videoCompressor_))
        AvailableDialogs.set(12);
    if (videoFilter_ && !AvailableDialogs.test(0)) {
        if (hasPages(videoFilter_))
            AvailableDialogs.set(3);
        // One holder serves both searches: out() releases the capture pin's interface before the
        // preview pin's is stored.
        Held<IAMStreamConfig> config;
        if (SUCCEEDED(findStreamConfig(PIN_CATEGORY_CAPTURE, config.out())) && hasPages(config.get()))
            AvailableDialogs.set(9);
        if (SUCCEEDED(findStreamConfig(PIN_CATEGORY_PREVIEW, config.out())) && hasPages(config.get()))
            AvailableDialogs.set(10);
        // 4, 5: no crossbar or TV tuner exists on this platform.
        if (audioFilter_) {
            if (audioCompressor_ && hasPages(audioCompressor_))
                AvailableDialogs.set(13);
            Held<IAMStreamConfig> audio;
            if (SUCCEEDED(findAudioStreamConfig(audio.out())) && hasPages(audio.get()))
                AvailableDialogs.set(11);
            // 8: no TV audio either.
        }
    }
}

bool TVideoCapture::ShowCaptureDialog(int number)
{
    // The range is tested before the set is asked, because a number outside it has no entry there.
    if (number < 0 || number > 15 || !AvailableDialogs.test(static_cast<size_t>(number)) || capturing_)
        return false;
    switch (number) {
    case 3:
        showPages(this, videoFilter_);
        break;
    case 6:
        showPages(this, audioFilter_);
        break;
    case 9:
    case 10: {
        // The pages of a pin can change its format, so the graph is taken apart before they are
        // shown. The source filter and the builder outlive that, so the interface can still be
        // found.
        TearDownGraph();
        Held<IAMStreamConfig> config;
        if (SUCCEEDED(findStreamConfig(number == 9 ? PIN_CATEGORY_CAPTURE : PIN_CATEGORY_PREVIEW, config.out())))
            showPages(this, config.get());
        if (WantPreview)
            StartPreview();
        break;
    }
    case 11: {
        StopPreview();
        Held<IAMStreamConfig> audio;
        if (SUCCEEDED(findAudioStreamConfig(audio.out())))
            showPages(this, audio.get());
        if (WantPreview)
            StartPreview();
        break;
    }
    case 12:
    case 13:
        // Unlike the pages of a video pin, those of a compressor need only a stopped graph, not
        // one taken apart.
        StopPreview();
        showPages(this, number == 12 ? videoCompressor_ : audioCompressor_);
        if (WantPreview)
            StartPreview();
        break;
    default:
        // 8: the TV audio has pages but nothing to show here.
        break;
    }
    return true;
}

// --- Settings ------------------------------------------------------------------------

namespace {

// The flags the settings and the control keep alike.
constexpr std::pair<bool TGraphConfig::*, bool TVideoCapture::*> kSharedFlags[] = {
    { &TGraphConfig::UseTempFile, &TVideoCapture::UseTempFile },
    { &TGraphConfig::WantBitmaps, &TVideoCapture::WantBitmaps },
    { &TGraphConfig::DoPreallocFile, &TVideoCapture::DoPreallocFile },
    { &TGraphConfig::WantCapture, &TVideoCapture::WantCapture },
    { &TGraphConfig::WantPreview, &TVideoCapture::WantPreview },
    { &TGraphConfig::WantDVAudio, &TVideoCapture::WantDVAudio },
    { &TGraphConfig::WantAudio, &TVideoCapture::WantAudio },
    { &TGraphConfig::WantAudioPreview, &TVideoCapture::WantAudioPreview },
};

} // namespace

// Replaces the whole setup. The old graph is taken down under its old flags, then the new settings
// are stored, devices are bound, modes are chosen and the graph is built. A null pointer changes
// nothing.
void TVideoCapture::ApplyGraphConfig(const TGraphConfig* config)
{
    if (!config)
        return;
    TearDownGraph();
    ReleaseGraphObjects();
    for (const auto& [setting, own] : kSharedFlags)
        this->*own = config->*setting;
    PreallocFileSize = config->PreallocFileSize;
    // The graph has been released above, so this only stores the value; the decoder gets it during
    // the build.
    SetDVResolution(config->DVResolution);
    BitmapPixelFormat = config->PixelFormat;
    SetTempCaptureFileName(config->TempCaptureFileName);
    // An empty name keeps the current file name, while an empty temporary name is taken over as it
    // is.
    if (!config->CaptureFileName.empty())
        CaptureFileName = config->CaptureFileName;

    EnumerateAllDevices();
    // A name that isn't found gives a null moniker, which drops the previous device. Without a
    // video device no filter is bound, and BuildCaptureGraph then returns false.
    setMoniker(videoMoniker_, DeviceMonikerByName(VideoInputDevices, config->VCapSource));
    setMoniker(audioMoniker_, DeviceMonikerByName(AudioInputDevices, config->ACapSource));
    setMoniker(audioCompressorMoniker_, DeviceMonikerByName(AudioCompressorDevices, config->AComp));
    setMoniker(videoCompressorMoniker_, DeviceMonikerByName(VideoCompressorDevices, config->VComp));
    BindDeviceFilters();
    // A compressor's state block has nowhere to go: no compressor here keeps
    // one.
    SelectAudioMode(config->AudioMode);
    // Modes are chosen between binding and building: the stream interfaces exist by then, and
    // nothing is connected yet that SetVideoMode would have to take down.
    SelectVideoMode(config->VideoMode);
    if (BuildCaptureGraph() && WantPreview)
        StartPreview();
    // The owner is told even when the build failed, since the chosen devices have changed in
    // either case.
    notify(OnChangeDevice);
    notify(OnChangeCompressor);
}

void TVideoCapture::GetGraphConfig(TGraphConfig* config)
{
    if (!config)
        return;
    // Defaults come first, so fields that aren't filled below don't keep values from an earlier
    // use of the object.
    config->SetGraphConfigDefaults();
    // The same table serves both directions, so a flag added to it is both applied and read back.
    for (const auto& [setting, own] : kSharedFlags)
        config->*setting = this->*own;
    config->PreallocFileSize = PreallocFileSize;
    config->TempCaptureFileName = tempCaptureFileName_;
    config->CaptureFileName = CaptureFileName;
    config->DVResolution = dvResolution_;
    config->PixelFormat = BitmapPixelFormat;
    GetCurrentAudioMode(config->AudioMode);
    GetCurrentVideoMode(config->VideoMode);
    config->VCompState.clear();
    // These are the shown names, with the number of a duplicate, which is what ApplyGraphConfig
    // searches for. Asking for them may enumerate the devices again.
    config->VCapSource = GetVideoCaptureDeviceName();
    config->ACapSource = GetAudioCaptureDeviceName();
    config->VComp = GetVideoCompressorName();
    config->AComp = GetAudioCompressorName();
}

} // namespace zelcam::capture
