#pragma once
// The media framework as the programs see it: media types, the filter
// graph and its capture graph builder, filters and pins, stream
// configuration, the sample grabber, media events, the video window and the
// system device enumerator. Interfaces are abstract C++ classes of the
// component object model (platform/com); the objects behind them run a
// GStreamer pipeline (platform/dshow/graph.h tells how one maps onto the
// other).
//
// Classes are created with CoCreateInstance once RegisterMediaClasses() has
// run (it starts GStreamer when needed).

// wintypes.h first: it declares TRUE and FALSE, which GLib would define as macros.
#include "platform/kernel/wintypes.h"

#include <cstdint>

#include "platform/com/inproc.h"
#include "platform/com/olectl.h"
#include "platform/ks/ksmedia.h"

namespace zelcam::dshow {

// Registers the framework's classes (filter graph, capture graph builder,
// system device enumerator, sample grabber, tees, DV splitter and decoder,
// AVI multiplexer, file writer, renderers, the stream format page) for this
// process and starts GStreamer. Safe to call any number of times.
void RegisterMediaClasses();

} // namespace zelcam::dshow

// ---------------------------------------------------------------------------
// Result codes of the framework

inline constexpr HRESULT VFW_S_DUPLICATE_NAME = 0x0004022D;
inline constexpr HRESULT VFW_E_INVALIDMEDIATYPE = MakeHresult(0x80040200u);
inline constexpr HRESULT VFW_E_NOT_CONNECTED = MakeHresult(0x80040209u);
inline constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = MakeHresult(0x80040207u);
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED = MakeHresult(0x80040204u);
inline constexpr HRESULT VFW_E_NOT_IN_GRAPH = MakeHresult(0x8004025Fu);
inline constexpr HRESULT VFW_E_NOT_FOUND = MakeHresult(0x80040216u);
inline constexpr HRESULT VFW_E_CANNOT_CONNECT = MakeHresult(0x80040217u);
inline constexpr HRESULT VFW_E_CANNOT_RENDER = MakeHresult(0x80040218u);
inline constexpr HRESULT VFW_E_NOT_STOPPED = MakeHresult(0x80040224u);
inline constexpr HRESULT VFW_E_DUPLICATE_NAME = MakeHresult(0x8004028Eu);
inline constexpr HRESULT VFW_E_NO_INTERFACE = MakeHresult(0x80040215u);
inline constexpr HRESULT VFW_E_WRONG_STATE = MakeHresult(0x80040227u);

// ---------------------------------------------------------------------------
// Major types, subtypes and format types

inline constexpr GUID GUID_NULL {};

inline constexpr GUID MEDIATYPE_Video = KSDATAFORMAT_TYPE_VIDEO; // 'vids'
inline constexpr GUID MEDIATYPE_Audio = zelcam::ks::FourccGuid(zelcam::ks::MakeFourcc('a', 'u', 'd', 's'));
inline constexpr GUID MEDIATYPE_Interleaved = zelcam::ks::FourccGuid(zelcam::ks::MakeFourcc('i', 'a', 'v', 's'));
inline constexpr GUID MEDIATYPE_Stream = zelcam::ks::GuidFromText("E436EB83-524F-11CE-9F53-0020AF0BA770");

inline constexpr GUID MEDIASUBTYPE_RGB1 = zelcam::ks::GuidFromText("E436EB78-524F-11CE-9F53-0020AF0BA770");
inline constexpr GUID MEDIASUBTYPE_RGB4 = zelcam::ks::GuidFromText("E436EB79-524F-11CE-9F53-0020AF0BA770");
inline constexpr GUID MEDIASUBTYPE_RGB8 = zelcam::ks::GuidFromText("E436EB7A-524F-11CE-9F53-0020AF0BA770");
inline constexpr GUID MEDIASUBTYPE_RGB565 = zelcam::ks::GuidFromText("E436EB7B-524F-11CE-9F53-0020AF0BA770");
inline constexpr GUID MEDIASUBTYPE_RGB555 = zelcam::ks::GuidFromText("E436EB7C-524F-11CE-9F53-0020AF0BA770");
// MEDIASUBTYPE_RGB24 and MEDIASUBTYPE_RGB32 come with the capture records.
inline constexpr GUID MEDIASUBTYPE_ARGB32 = zelcam::ks::GuidFromText("773C9AC0-3274-11D0-B724-00AA006C1A01");
inline constexpr GUID MEDIASUBTYPE_YUY2 = zelcam::ks::FourccGuid(zelcam::ks::MakeFourcc('Y', 'U', 'Y', '2'));
inline constexpr GUID MEDIASUBTYPE_YVYU = zelcam::ks::FourccGuid(zelcam::ks::MakeFourcc('Y', 'V', 'Y', 'U'));
inline constexpr GUID MEDIASUBTYPE_YVU9 = zelcam::ks::FourccGuid(zelcam::ks::MakeFourcc('Y', 'V', 'U', '9'));
inline constexpr GUID MEDIASUBTYPE_Y411 = zelcam::ks::FourccGuid(zelcam::ks::MakeFourcc('Y', '4', '1', '1'));
inline constexpr GUID MEDIASUBTYPE_Y41P = zelcam::ks::FourccGuid(zelcam::ks::MakeFourcc('Y', '4', '1', 'P'));
inline constexpr GUID MEDIASUBTYPE_Y211 = zelcam::ks::FourccGuid(zelcam::ks::MakeFourcc('Y', '2', '1', '1'));
inline constexpr GUID MEDIASUBTYPE_I420 = zelcam::ks::FourccGuid(zelcam::ks::MakeFourcc('I', '4', '2', '0'));
inline constexpr GUID MEDIASUBTYPE_YV12 = zelcam::ks::FourccGuid(zelcam::ks::MakeFourcc('Y', 'V', '1', '2'));
inline constexpr GUID MEDIASUBTYPE_NV12 = zelcam::ks::FourccGuid(zelcam::ks::MakeFourcc('N', 'V', '1', '2'));
inline constexpr GUID MEDIASUBTYPE_GREY = zelcam::ks::FourccGuid(zelcam::ks::MakeFourcc('Y', '8', '0', '0'));
inline constexpr GUID MEDIASUBTYPE_dvsd = zelcam::ks::FourccGuid(zelcam::ks::MakeFourcc('d', 'v', 's', 'd'));
inline constexpr GUID MEDIASUBTYPE_PCM = zelcam::ks::FourccGuid(0x00000001);
inline constexpr GUID MEDIASUBTYPE_IEEE_FLOAT = zelcam::ks::FourccGuid(0x00000003);
inline constexpr GUID MEDIASUBTYPE_Avi = zelcam::ks::GuidFromText("E436EB88-524F-11CE-9F53-0020AF0BA770");

inline constexpr GUID FORMAT_None = zelcam::ks::GuidFromText("0F6417D6-C318-11D0-A43F-00A0C9223196");
inline constexpr GUID FORMAT_VideoInfo = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
inline constexpr GUID FORMAT_VideoInfo2 = zelcam::ks::GuidFromText("F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA");
inline constexpr GUID FORMAT_WaveFormatEx = zelcam::ks::GuidFromText("05589F81-C356-11CE-BF01-00AA0055595A");
inline constexpr GUID FORMAT_DvInfo = zelcam::ks::GuidFromText("05589F84-C356-11CE-BF01-00AA0055595A");

inline constexpr GUID PIN_CATEGORY_CAPTURE = PINNAME_VIDEO_CAPTURE;
inline constexpr GUID PIN_CATEGORY_PREVIEW = zelcam::ks::GuidFromText("FB6C4282-0353-11D1-905F-0000C0CC16BA");

// ---------------------------------------------------------------------------
// Media type and format blocks

using BITMAPINFOHEADER = KS_BITMAPINFOHEADER;
using VIDEOINFOHEADER = KS_VIDEOINFOHEADER;
using VIDEO_STREAM_CONFIG_CAPS = KS_VIDEO_STREAM_CONFIG_CAPS;
inline constexpr ULONG BI_RGB = KS_BI_RGB;
inline constexpr ULONG BI_BITFIELDS = KS_BI_BITFIELDS;

struct VIDEOINFOHEADER2 {
    RECT rcSource;
    RECT rcTarget;
    ULONG dwBitRate;
    ULONG dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    ULONG dwInterlaceFlags;
    ULONG dwCopyProtectFlags;
    ULONG dwPictAspectRatioX;
    ULONG dwPictAspectRatioY;
    ULONG dwControlFlags;
    ULONG dwReserved2;
    BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER2) == 112);
static_assert(offsetof(VIDEOINFOHEADER2, bmiHeader) == 72);

struct __attribute__((packed)) WAVEFORMATEX {
    USHORT wFormatTag;
    USHORT nChannels;
    ULONG nSamplesPerSec;
    ULONG nAvgBytesPerSec;
    USHORT nBlockAlign;
    USHORT wBitsPerSample;
    USHORT cbSize;
};
static_assert(sizeof(WAVEFORMATEX) == 18);
inline constexpr USHORT WAVE_FORMAT_PCM = 1;
inline constexpr USHORT WAVE_FORMAT_IEEE_FLOAT = 3;

// The DV format block: the stream's audio and video auxiliary packs.
struct DVINFO {
    ULONG dwDVAAuxSrc;
    ULONG dwDVAAuxCtl;
    ULONG dwDVAAuxSrc1;
    ULONG dwDVAAuxCtl1;
    ULONG dwDVVAuxSrc;
    ULONG dwDVVAuxCtl;
    ULONG dwDVReserved[2];
};
static_assert(sizeof(DVINFO) == 32);

struct AUDIO_STREAM_CONFIG_CAPS {
    GUID guid;
    ULONG MinimumChannels;
    ULONG MaximumChannels;
    ULONG ChannelsGranularity;
    ULONG MinimumBitsPerSample;
    ULONG MaximumBitsPerSample;
    ULONG BitsPerSampleGranularity;
    ULONG MinimumSampleFrequency;
    ULONG MaximumSampleFrequency;
    ULONG SampleFrequencyGranularity;
};
static_assert(sizeof(AUDIO_STREAM_CONFIG_CAPS) == 52);

// A media type; pbFormat is task memory of cbFormat bytes (CoTaskMemAlloc),
// freed with FreeMediaType, and the whole record with DeleteMediaType when
// it was handed out as a pointer.
struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
};
static_assert(sizeof(AM_MEDIA_TYPE) == 88);

void FreeMediaType(AM_MEDIA_TYPE& type);
void DeleteMediaType(AM_MEDIA_TYPE* type);
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
// A copy in task memory, or nullptr.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);

// ---------------------------------------------------------------------------
// Interface ids and class ids

inline constexpr IID IID_IPin = zelcam::ks::GuidFromText("56A86891-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IEnumPins = zelcam::ks::GuidFromText("56A86892-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IEnumMediaTypes = zelcam::ks::GuidFromText("89C31040-846B-11CE-97D3-00AA0055595A");
inline constexpr IID IID_IBaseFilter = zelcam::ks::GuidFromText("56A86895-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IFilterGraph = zelcam::ks::GuidFromText("56A8689F-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IGraphBuilder = zelcam::ks::GuidFromText("56A868A9-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IMediaControl = zelcam::ks::GuidFromText("56A868B1-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IMediaEvent = zelcam::ks::GuidFromText("56A868B6-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IMediaEventEx = zelcam::ks::GuidFromText("56A868C0-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IVideoWindow = zelcam::ks::GuidFromText("56A868B4-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_ICaptureGraphBuilder2 = zelcam::ks::GuidFromText("93E5A4E0-2D50-11D2-ABFA-00A0C9C6E38D");
inline constexpr IID IID_IAMStreamConfig = zelcam::ks::GuidFromText("C6E13340-30AC-11D0-A18C-00A0C9118956");
inline constexpr IID IID_IAMStreamControl = zelcam::ks::GuidFromText("36B73881-C2C8-11CF-8B46-00805F6CEF60");
inline constexpr IID IID_ISampleGrabber = zelcam::ks::GuidFromText("6B652FFF-11FE-4FCE-92AD-0266B5D7C78F");
inline constexpr IID IID_ISampleGrabberCB = zelcam::ks::GuidFromText("0579154A-2B53-4994-B0D0-E773148EFF85");
inline constexpr IID IID_ISampleGrabberReaderCB = zelcam::ks::GuidFromText("60582D99-741F-42DA-9FE7-1D2BE1FCA285");
inline constexpr IID IID_IMediaSample = zelcam::ks::GuidFromText("56A8689A-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IFileSinkFilter = zelcam::ks::GuidFromText("A2104830-7C70-11CF-8BCE-00AA00A3F1A6");
inline constexpr IID IID_IFileSinkFilter2 = zelcam::ks::GuidFromText("00855B90-CE1B-11D0-BD4F-00A0C911CE86");
inline constexpr IID IID_IConfigAviMux = zelcam::ks::GuidFromText("5ACD6AA0-F482-11CE-8B67-00AA00A3F1A6");
inline constexpr IID IID_IIPDVDec = zelcam::ks::GuidFromText("B8E8BD60-0BFE-11D0-AF91-00AA00B67A42");
inline constexpr IID IID_IAMVfwCaptureDialogs = zelcam::ks::GuidFromText("D8D715A0-6E5E-11D0-B3F0-00AA003761C5");
inline constexpr IID IID_IAMVfwCompressDialogs = zelcam::ks::GuidFromText("D8D715A3-6E5E-11D0-B3F0-00AA003761C5");
inline constexpr IID IID_ICreateDevEnum = zelcam::ks::GuidFromText("29840822-5B84-11D0-BD3B-00A0C911CE86");
inline constexpr IID IID_IEnumMoniker = zelcam::ks::GuidFromText("00000102-0000-0000-C000-000000000046");
inline constexpr IID IID_IMoniker = zelcam::ks::GuidFromText("0000000F-0000-0000-C000-000000000046");
inline constexpr IID IID_IPropertyBag = zelcam::ks::GuidFromText("55272A00-42CB-11CE-8135-00AA004BB851");

inline constexpr CLSID CLSID_FilterGraph = zelcam::ks::GuidFromText("E436EBB3-524F-11CE-9F53-0020AF0BA770");
inline constexpr CLSID CLSID_CaptureGraphBuilder2 = zelcam::ks::GuidFromText("BF87B6E1-8C27-11D0-B3F0-00AA003761C5");
inline constexpr CLSID CLSID_SystemDeviceEnum = zelcam::ks::GuidFromText("62BE5D10-60EB-11D0-BD3B-00A0C911CE86");
inline constexpr CLSID CLSID_VideoInputDeviceCategory = zelcam::ks::GuidFromText("860BB310-5D01-11D0-BD3B-00A0C911CE86");
inline constexpr CLSID CLSID_AudioInputDeviceCategory = zelcam::ks::GuidFromText("33D9A762-90C8-11D0-BD43-00A0C911CE86");
inline constexpr CLSID CLSID_VideoCompressorCategory = zelcam::ks::GuidFromText("33D9A760-90C8-11D0-BD43-00A0C911CE86");
inline constexpr CLSID CLSID_AudioCompressorCategory = zelcam::ks::GuidFromText("33D9A761-90C8-11D0-BD43-00A0C911CE86");
inline constexpr CLSID CLSID_SampleGrabber = zelcam::ks::GuidFromText("C1F400A0-3F08-11D3-9F0B-006008039E37");
inline constexpr CLSID CLSID_NullRenderer = zelcam::ks::GuidFromText("C1F400A4-3F08-11D3-9F0B-006008039E37");
inline constexpr CLSID CLSID_VideoRenderer = zelcam::ks::GuidFromText("70E102B0-5556-11CE-97C0-00AA0055595A");
inline constexpr CLSID CLSID_VideoMixingRenderer = zelcam::ks::GuidFromText("B87BEB7B-8D29-423F-AE4D-6582C10175AC");
inline constexpr CLSID CLSID_DSoundRender = zelcam::ks::GuidFromText("79376820-07D0-11CF-A24D-0020AFD79767");
inline constexpr CLSID CLSID_SmartTee = zelcam::ks::GuidFromText("CC58E280-8AA1-11D1-B3F1-00AA003761C5");
inline constexpr CLSID CLSID_InfTee = zelcam::ks::GuidFromText("F8388A40-D5BB-11D0-BE5A-0080C706568E");
inline constexpr CLSID CLSID_DVVideoCodec = zelcam::ks::GuidFromText("B1B77C00-C3E4-11CF-AF79-00AA00B67A42");
inline constexpr CLSID CLSID_DVSplitter = zelcam::ks::GuidFromText("4EB31670-9FC6-11CF-AF6E-00AA00B67A42");
inline constexpr CLSID CLSID_AviDest = zelcam::ks::GuidFromText("E2510970-F137-11CE-8B67-00AA00A3F1A6");
inline constexpr CLSID CLSID_FileWriter = zelcam::ks::GuidFromText("8596E5F0-0DA5-11D0-BD21-00A0C911CE86");
// The stream format page of capture pins: the formats the pin offers, one of
// which the page applies.
inline constexpr CLSID CLSID_StreamFormatPropertyPage = zelcam::ks::GuidFromText("71F96467-78F3-11D0-A18C-00A0C9118956");

// ---------------------------------------------------------------------------
// Filters and pins

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

struct IBaseFilter;
struct IFilterGraph;

struct PIN_INFO {
    IBaseFilter* pFilter; // holds a reference
    PIN_DIRECTION dir;
    WCHAR achName[128];
};

struct FILTER_INFO {
    WCHAR achName[128];
    IFilterGraph* pGraph; // holds a reference, or nullptr outside a graph
};

struct IEnumMediaTypes : IUnknown {
    // Each type handed out is task memory (DeleteMediaType).
    virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
};

struct IPin : IUnknown {
    virtual HRESULT ConnectedTo(IPin** pin) = 0;
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;
    // The pin's name in task memory.
    virtual HRESULT QueryId(WCHAR** id) = 0;
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes** types) = 0;
    virtual HRESULT Disconnect() = 0;
};

struct IEnumPins : IUnknown {
    virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
};

struct IBaseFilter : IUnknown {
    virtual HRESULT EnumPins(IEnumPins** pins) = 0;
    virtual HRESULT FindPin(const WCHAR* id, IPin** pin) = 0;
    virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
    virtual HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) = 0;
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

struct IEnumFilters : IUnknown {
    virtual HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
};

struct IFilterGraph : IUnknown {
    // A name already in use is made unique (VFW_S_DUPLICATE_NAME); no name
    // takes the filter's own.
    virtual HRESULT AddFilter(IBaseFilter* filter, const WCHAR* name) = 0;
    // Disconnects the filter's pins first.
    virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
    virtual HRESULT EnumFilters(IEnumFilters** filters) = 0;
    virtual HRESULT FindFilterByName(const WCHAR* name, IBaseFilter** filter) = 0;
    // Links the two pins (the graph stopped), with a media type the
    // connection must have or none.
    virtual HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT Disconnect(IPin* pin) = 0;
};

struct IGraphBuilder : IFilterGraph {
    // As ConnectDirect, adding conversion filters where the pins do not fit.
    virtual HRESULT Connect(IPin* out, IPin* in) = 0;
    // Connects the pin to the default renderer of its kind.
    virtual HRESULT Render(IPin* out) = 0;
};

using OAFilterState = LONG;
using OAHWND = intptr_t;  // a QObject* (a QWidget* where a window is meant)
using LONG_PTR = intptr_t;
inline constexpr LONG OATRUE = -1;
inline constexpr LONG OAFALSE = 0;

struct IMediaControl : IUnknown {
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(LONG milliseconds, OAFilterState* state) = 0;
};

// Media event codes.
inline constexpr LONG EC_COMPLETE = 0x01;
inline constexpr LONG EC_USERABORT = 0x02;
inline constexpr LONG EC_ERRORABORT = 0x03;
inline constexpr LONG EC_DEVICE_LOST = 0x1F;

struct IMediaEventEx : IUnknown {
    // E_ABORT when no event came within the time-out.
    virtual HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG milliseconds) = 0;
    virtual HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
    // Each event queued from then on also posts (message, 0, instanceData)
    // to the window (platform/vcl/messages.h); a null window posts nothing.
    virtual HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData) = 0;
};

inline constexpr LONG WS_CHILD = 0x40000000;
inline constexpr LONG WS_CLIPSIBLINGS = 0x04000000;

struct IVideoWindow : IUnknown {
    virtual HRESULT put_Owner(OAHWND owner) = 0;
    virtual HRESULT get_Owner(OAHWND* owner) = 0;
    virtual HRESULT put_WindowStyle(LONG style) = 0;
    virtual HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) = 0;
    virtual HRESULT GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
    virtual HRESULT put_Visible(LONG visible) = 0;
    virtual HRESULT get_Visible(LONG* visible) = 0;
    virtual HRESULT put_FullScreenMode(LONG fullScreen) = 0;
    virtual HRESULT get_FullScreenMode(LONG* fullScreen) = 0;
};

// ---------------------------------------------------------------------------
// Capture graph building and stream configuration

struct IFileSinkFilter;

struct ICaptureGraphBuilder2 : IUnknown {
    virtual HRESULT SetFiltergraph(IGraphBuilder* graph) = 0;
    virtual HRESULT GetFiltergraph(IGraphBuilder** graph) = 0;
    // Makes an AVI multiplexer and a file writer for the file, adds both to
    // the graph and connects them. Only MEDIASUBTYPE_Avi.
    virtual HRESULT SetOutputFileName(const GUID* type, const WCHAR* file, IBaseFilter** mux,
        IFileSinkFilter** sink)
        = 0;
    // Looks for the interface on the filter's pins of the category (and
    // major type), on the filter, and downstream of it.
    virtual HRESULT FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID iid,
        void** object)
        = 0;
    // Connects source (a filter, or an output pin) through intermediate to
    // sink; a null sink means the default renderer. What a failed call added
    // is removed again.
    virtual HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source,
        IBaseFilter* intermediate, IBaseFilter* sink)
        = 0;
    virtual HRESULT AllocCapFile(const WCHAR* file, ULONGLONG size) = 0;
};

struct IAMStreamConfig : IUnknown {
    // Takes effect from the next run of the graph.
    virtual HRESULT SetFormat(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT GetFormat(AM_MEDIA_TYPE** type) = 0;
    virtual HRESULT GetNumberOfCapabilities(int* count, int* size) = 0;
    // caps receives a VIDEO_STREAM_CONFIG_CAPS or AUDIO_STREAM_CONFIG_CAPS.
    virtual HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) = 0;
};

// Holds a stream back (StopAt) or lets it through (StartAt); a null time
// means at once. Only "at once" is offered.
struct IAMStreamControl : IUnknown {
    virtual HRESULT StartAt(const REFERENCE_TIME* start, DWORD cookie) = 0;
    virtual HRESULT StopAt(const REFERENCE_TIME* stop, BOOL sendExtra, DWORD cookie) = 0;
};

// ---------------------------------------------------------------------------
// Sample grabber

struct IMediaSample : IUnknown {
    virtual HRESULT GetPointer(BYTE** buffer) = 0;
    virtual LONG GetSize() = 0;
    virtual LONG GetActualDataLength() = 0;
    virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
};

// Called on the streaming thread with each frame, in place: the frame may
// be changed before it travels on. Video comes as the platform lays out its
// frames: RGB rows bottom-up, each padded to four bytes.
struct ISampleGrabberCB : IUnknown {
    virtual HRESULT SampleCB(double sampleTime, IMediaSample* sample) = 0;
    virtual HRESULT BufferCB(double sampleTime, BYTE* buffer, LONG length) = 0;
};

// Ours: a BufferCB callback that only reads the frames, and that takes RGB
// frames as they travel, rows top-down, turning them itself as it copies
// them. The grabber asks for it when the callback is set; for such a
// callback it neither turns the frame nor makes it writable, and calls
// TopDownBufferCB for each RGB frame (length = stride x rows) in place of
// BufferCB. Other frames still come through BufferCB, and must not be
// changed.
struct ISampleGrabberReaderCB : IUnknown {
    virtual HRESULT TopDownBufferCB(double sampleTime, const BYTE* buffer, LONG length, LONG stride) = 0;
};

struct ISampleGrabber : IUnknown {
    virtual HRESULT SetOneShot(BOOL oneShot) = 0;
    // The type the grabber accepts: major type, subtype, format type; GUID_NULL
    // fields accept anything. Before the grabber is connected.
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) = 0;
    // Whether the grabber keeps a copy of the last frame for GetCurrentBuffer.
    virtual HRESULT SetBufferSamples(BOOL buffer) = 0;
    // Copies the last frame (as the callback saw it); with a null buffer,
    // *size receives the size it needs.
    virtual HRESULT GetCurrentBuffer(LONG* size, LONG* buffer) = 0;
    virtual HRESULT GetCurrentSample(IMediaSample** sample) = 0;
    // which: 0 SampleCB, 1 BufferCB. A null callback stops the calls.
    virtual HRESULT SetCallback(ISampleGrabberCB* callback, LONG which) = 0;
};

// ---------------------------------------------------------------------------
// Files, multiplexer, DV, compressor dialogs

struct IFileSinkFilter : IUnknown {
    virtual HRESULT SetFileName(const WCHAR* file, const AM_MEDIA_TYPE* type) = 0;
    // The name in task memory.
    virtual HRESULT GetCurFile(WCHAR** file, AM_MEDIA_TYPE* type) = 0;
};

inline constexpr DWORD AM_FILE_OVERWRITE = 0x1;

struct IFileSinkFilter2 : IFileSinkFilter {
    virtual HRESULT SetMode(DWORD flags) = 0;
    virtual HRESULT GetMode(DWORD* flags) = 0;
};

struct IConfigAviMux : IUnknown {
    virtual HRESULT SetMasterStream(LONG stream) = 0;
    virtual HRESULT GetMasterStream(LONG* stream) = 0;
    virtual HRESULT SetOutputCompatibilityIndex(BOOL oldIndex) = 0;
    virtual HRESULT GetOutputCompatibilityIndex(BOOL* oldIndex) = 0;
};

// The DV decoder's picture size.
inline constexpr int DVRESOLUTION_FULL = 1000;
inline constexpr int DVRESOLUTION_HALF = 1001;
inline constexpr int DVRESOLUTION_QUARTER = 1002;
inline constexpr int DVRESOLUTION_DC = 1003;

struct IIPDVDec : IUnknown {
    virtual HRESULT get_IPDisplay(int* displayPix) = 0;
    virtual HRESULT put_IPDisplay(int displayPix) = 0;
};

// ---------------------------------------------------------------------------
// Devices

using BSTR = WCHAR*;
BSTR SysAllocString(const WCHAR* text);
void SysFreeString(BSTR text);

inline constexpr USHORT VT_EMPTY = 0;
inline constexpr USHORT VT_BSTR = 8;

// The part of a variant that property bags use: empty or a string.
struct VARIANT {
    USHORT vt;
    BSTR bstrVal;
};
void VariantInit(VARIANT* value);
HRESULT VariantClear(VARIANT* value);

struct IErrorLog;

struct IPropertyBag : IUnknown {
    // "FriendlyName", "Description", "DevicePath": VT_BSTR values.
    virtual HRESULT Read(const WCHAR* name, VARIANT* value, IErrorLog* log) = 0;
};

struct IBindCtx;

struct IMoniker : IUnknown {
    // IID_IBaseFilter: a new filter for the device.
    virtual HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** object) = 0;
    // IID_IPropertyBag: the device's names.
    virtual HRESULT BindToStorage(IBindCtx* context, IMoniker* left, REFIID iid, void** object) = 0;
    // "@device:<category>:<identity>", task memory.
    virtual HRESULT GetDisplayName(IBindCtx* context, IMoniker* left, WCHAR** name) = 0;
    // S_OK when both name the same device.
    virtual HRESULT IsEqual(IMoniker* other) = 0;
};

struct IEnumMoniker : IUnknown {
    virtual HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
};

struct ICreateDevEnum : IUnknown {
    // S_FALSE and no enumerator when the category holds no device.
    virtual HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** monikers, DWORD flags) = 0;
};
