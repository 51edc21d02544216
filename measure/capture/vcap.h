#pragma once
// TVideoCapture, the measurement program's capture control. It owns one
// capture graph: it binds the chosen video input (and optionally an audio
// input and compressors) to filters, builds the graph (a Smart Tee whose
// capture branch goes to an AVI file and is held stopped, a preview branch
// through the sample grabber into the video renderer, the DV splitter and
// decoder for a DV source, an audio branch through an Infinite Pin Tee),
// runs and stops it, and turns the graph's events into its own events.
//
// Frames are handed over one at a time on request: RequestBitmap arms the
// grabber's callback, which copies the next frame, with the header that
// describes it, on the streaming thread; OnBitmapGrabbed then delivers it on
// the user-interface thread. The frame stays valid until the next
// OnBitmapGrabbed, and no lock is held while the handler runs, so the
// handler may stop or rebuild the graph.
//
// Every operation and every event runs on the user-interface thread.
// Failures show the error box of vcapstrings.h and give a false result; no
// exception leaves the control.

// dshow.h first: it brings wintypes.h, which must come before GLib.
#include "platform/dshow/dshow.h"

#include <QWidget>

#include <atomic>
#include <bitset>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "measure/capture/capmodes.h"
#include "measure/capture/graphconfig.h"

class QTimer;

namespace zelcam::capture {

class TVideoCapture;

// --- Devices ------------------------------------------------------------------------

// One device of a category: its name as the device gives it, the name it
// is listed and stored by ("Cam", "Cam (2)" for the second of that name),
// and its moniker (one reference, released with the entry).
class TCapDeviceInfo {
public:
    TCapDeviceInfo(std::string friendlyName, IMoniker* moniker, std::string shownName);
    ~TCapDeviceInfo();
    TCapDeviceInfo(const TCapDeviceInfo&) = delete;
    TCapDeviceInfo& operator=(const TCapDeviceInfo&) = delete;

    const std::string FriendlyName;
    const std::string ShownName;
    IMoniker* const Moniker;
};

using TCapDeviceList = std::vector<std::unique_ptr<TCapDeviceInfo>>;

// The four device lists, shared by every capture control; user-interface
// thread only.
extern TCapDeviceList VideoInputDevices;
extern TCapDeviceList AudioInputDevices;
extern TCapDeviceList VideoCompressorDevices;
extern TCapDeviceList AudioCompressorDevices;

// Fills the list with the category's devices; a device whose name is
// blank is left out.
void EnumerateDevices(REFCLSID category, TCapDeviceList& list);
void EnumerateAllDevices();
void ClearDeviceLists();

// The shown names of a category, enumerated again when asked to or when
// the list is empty.
std::vector<std::string> GetVideoCaptureDevices(bool Refresh);
std::vector<std::string> GetAudioCaptureDevices(bool Refresh);
std::vector<std::string> GetVideoCompressors(bool Refresh);
std::vector<std::string> GetAudioCompressors(bool Refresh);

// The moniker of the first entry of that shown name (exact case), borrowed
// from the list; nullptr when none.
IMoniker* DeviceMonikerByName(const TCapDeviceList& list, const std::string& name);
// The entry of the device the moniker names: that very moniker, or one of
// a later enumeration that names the same device. Empty or -1 when none.
std::string DeviceNameByMoniker(const TCapDeviceList& list, IMoniker* moniker);
int DeviceIndexByMoniker(const TCapDeviceList& list, IMoniker* moniker);

// --- Frames ------------------------------------------------------------------------

// The bitmap header of a handed-over frame: the grabber's bitmap info
// header followed by one zero colour entry.
struct FrameHeader {
    BITMAPINFOHEADER bmiHeader;
    uint32_t bmiColors[1];
};
static_assert(sizeof(FrameHeader) == 44);

// Never made: the event's first argument is always nullptr.
class TCapturedBitmap;

// CapturedImage nullptr, lbp the FrameHeader, pdata the pixels, size their
// number of bytes (what a frame of the header's size needs, or fewer when
// the frame came short).
using TBitmapCapturedEvent = std::function<void(TCapturedBitmap* CapturedImage, void* lbp, void* pdata, uint32_t size)>;
using TNotifyEvent = std::function<void(QObject* Sender)>;

// The grabber's callback: copies a requested frame with its header into
// the back buffer on the streaming thread and tells the control; the
// control swaps it to the front on the user-interface thread. It only reads
// frames: RGB frames come top-down, as they travel, and are turned
// bottom-up in the one copy. Not counted: it lives as long as its control.
class TSampleGrabberCB final : public ISampleGrabberCB, public ISampleGrabberReaderCB {
public:
    TSampleGrabberCB() = default;
    ~TSampleGrabberCB();

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SampleCB(double sampleTime, IMediaSample* sample) override;
    HRESULT BufferCB(double sampleTime, BYTE* buffer, LONG length) override;
    HRESULT TopDownBufferCB(double sampleTime, const BYTE* buffer, LONG length, LONG stride) override;

    // Where the frame messages go; set while the grabber is in the graph.
    std::atomic<QObject*> NotifyWindow { nullptr };
    std::atomic<bool> GrabRequested { false };

    struct Frame {
        std::vector<uint8_t> bytes;
        FrameHeader header {};
        bool ready = false;
    };

    // The grabber whose connected type describes the frames (one reference
    // held); nullptr lets it go.
    void setGrabber(ISampleGrabber* grabber);

private:
    friend class TVideoCapture;
    // Swaps a stored frame to the front; false when none waits.
    bool takeFrame();
    // Stores a requested frame; with a stride, its rows in the opposite
    // order.
    void handOver(const BYTE* buffer, LONG length, LONG stride);

    std::mutex FrameLock; // guards back_ and grabber_
    Frame back_;
    Frame front_; // user-interface thread only
    ISampleGrabber* grabber_ = nullptr;
};

// --- The control -------------------------------------------------------------------

class TVideoCapture : public QWidget {
    Q_OBJECT

public:
    explicit TVideoCapture(QWidget* owner = nullptr);
    ~TVideoCapture() override;

    // Published properties. Plain stores:
    bool WantBitmaps = true; // the preview branch runs through the grabber
    TPixelFormat BitmapPixelFormat = pf24bit;
    bool WantAudio = true;
    bool WantDVAudio = true;
    bool WantAudioPreview = true;
    bool WantPreview = true;
    bool WantCapture = true;
    bool UseFrameRate = false;
    std::string CaptureFileName;
    bool UseTempFile = false;
    bool UseTimeLimit = false;
    int32_t TimeLimit = 0;
    bool DoPreallocFile = false;
    uint32_t PreallocFileSize = 1; // megabytes
    // With setters:
    TDVResolution DVResolution() const { return dvResolution_; }
    void SetDVResolution(TDVResolution value);
    // 1 to 50 frames per second; anything else (NaN too) is 25.
    double FrameRate() const { return frameRate_; }
    void SetFrameRate(double value);
    const std::string& TempCaptureFileName() const { return tempCaptureFileName_; }
    void SetTempCaptureFileName(const std::string& name);

    // Events, raised only when assigned.
    TNotifyEvent OnAborted;
    TNotifyEvent OnDeviceLost;
    TNotifyEvent OnChangeDevice;
    TNotifyEvent OnChangeCompressor;
    TNotifyEvent OnChangeVCapMode;
    TNotifyEvent OnChangeACapMode;
    TNotifyEvent OnCaptureProgress; // never raised: the control captures nothing to file
    TNotifyEvent OnStopCapture; // never raised
    TNotifyEvent OnStopPreview;
    TNotifyEvent OnStartCapture; // never raised
    TNotifyEvent OnStartPreview;
    TBitmapCapturedEvent OnBitmapGrabbed;
    TNotifyEvent OnFrameRendered;

    // Makes the graph and its builder, lists the devices; true when a video
    // input exists.
    bool InitGraphBuilder();
    bool StartPreview();
    bool StopPreview();
    bool StopCapture();

    // Settings (a null config does nothing).
    void ApplyGraphConfig(const TGraphConfig* config);
    void GetGraphConfig(TGraphConfig* config);

    // Arms the hand-over of the next frame; false (and nothing armed) when
    // no frame can come: no grabber, no bitmaps wanted, or not previewing.
    bool RequestBitmap();

    // Bound devices by shown name; empty when none.
    std::string GetVideoCaptureDeviceName();
    std::string GetAudioCaptureDeviceName();
    std::string GetVideoCompressorName();
    std::string GetAudioCompressorName();

    // Capture modes of the bound devices.
    int VideoModeCount();
    void GetVideoMode(int index, VideoMode& mode);
    void GetCurrentVideoMode(VideoMode& mode);
    bool SetVideoMode(int index);
    bool SelectVideoMode(const VideoMode& mode);
    int CurrentVideoModeIndex();
    int AudioModeCount();
    void GetAudioMode(int index, AudioMode& mode);
    void GetCurrentAudioMode(AudioMode& mode);
    bool SetAudioMode(int index);
    bool SelectAudioMode(const AudioMode& mode);

    // The device dialogs available for the built graph (numbers 0..15, see
    // CaptureDialogNames), and showing one; false when it is not available.
    std::bitset<16> AvailableDialogs;
    void BuildAvailableDialogs();
    bool ShowCaptureDialog(int number);

    // State, for the owner and for tests.
    bool GraphBuilt() const { return graphBuilt_; }
    bool Previewing() const { return previewing_; }
    bool Capturing() const { return capturing_; }
    bool IsDVSource();
    // The graph (borrowed), or nullptr.
    IGraphBuilder* FilterGraph() const { return graph_; }
    // The capture file that a build deletes or an AVI branch writes.
    const std::string& CaptureFileInUse() const { return fileInUse_; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool BindDeviceFilters();
    bool BuildCaptureGraph();
    bool RenderVideoPreview(IBaseFilter*& source);
    bool SetupVideoWindow();
    void ResizeVideoWindow();
    void SetCaptureBranchActive(bool active);
    void SetAviMasterStream(LONG stream);
    bool AllocCaptureFile();
    void TearDownGraph();
    void RemoveDownstream(IBaseFilter* filter);
    void ReleaseGraphObjects();
    // Each lets its object go, unhooked first: the grabber's callback, the
    // graph's event window, the video window's owner.
    void ReleaseGrabber();
    void ReleaseGraphEvents();
    void ReleaseVideoWindow();
    void ResetCaptureState();
    void WMGraphEvent();
    void WMFrameGrabbed(uintptr_t wParam);
    void WMFrameRendered();
    void HandleErrorAbort();
    void HandleDeviceLost();
    void CaptureTimerTick();
    // Takes away what a failed build added, so that the next build starts
    // from the bound devices alone.
    void UndoFailedBuild();
    void DeleteCaptureFile(const std::string& name);
    // The video input's stream configuration of a pin category (an
    // interleaved stream's first), and the audio input's of its capture pin.
    HRESULT findStreamConfig(const GUID& category, IAMStreamConfig** config);
    HRESULT findAudioStreamConfig(IAMStreamConfig** config);
    void notify(const TNotifyEvent& handler);

    TDVResolution dvResolution_ = dvrDontWorry;
    double frameRate_ = 0;
    std::string tempCaptureFileName_;

    IGraphBuilder* graph_ = nullptr;
    ICaptureGraphBuilder2* builder_ = nullptr;
    IVideoWindow* videoWindow_ = nullptr;
    IMediaEventEx* mediaEvent_ = nullptr;
    IBaseFilter* videoFilter_ = nullptr;
    IBaseFilter* audioFilter_ = nullptr;
    IBaseFilter* videoCompressor_ = nullptr;
    IBaseFilter* audioCompressor_ = nullptr;
    IBaseFilter* dvSplitter_ = nullptr;
    IBaseFilter* dvDecoder_ = nullptr;
    IBaseFilter* mux_ = nullptr;
    IFileSinkFilter* fileSink_ = nullptr;
    IConfigAviMux* configAviMux_ = nullptr;
    IAMStreamConfig* videoStreamConfig_ = nullptr;
    IAMStreamConfig* audioStreamConfig_ = nullptr;
    ISampleGrabber* sampleGrabber_ = nullptr;
    // Chosen by the settings (one reference each).
    IMoniker* videoMoniker_ = nullptr;
    IMoniker* audioMoniker_ = nullptr;
    IMoniker* videoCompressorMoniker_ = nullptr;
    IMoniker* audioCompressorMoniker_ = nullptr;

    bool graphBuilt_ = false;
    bool previewing_ = false;
    bool capturing_ = false;
    std::string fileInUse_;
    LONG masterStream_ = -1;
    // Capture files this control brought into being: only these are ever
    // deleted.
    std::set<std::filesystem::path> createdFiles_;

    std::unique_ptr<TSampleGrabberCB> callback_;
    bool inFrameHandler_ = false;
    QTimer* captureTimer_;
};

} // namespace zelcam::capture
