// Capture graphs on real GStreamer pipelines: the simulated zelcam camera
// and the test devices rendered through the sample grabber into the video
// renderer, formats set before and while built, a render that fails and
// leaves the graph as it was, media events, and the camera's Kernel
// Streaming interfaces.
#include "platform/dshow/tests/media_env.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/dshow/graph.h"
#include "platform/dshow/ksproxy.h"
#include "platform/dshow/mediatype.h"
#include "platform/dshow/videowindow.h"
#include "platform/vcl/messages.h"
#include "sim/camera/camera_registry.h"
#include "sim/camera/raw_frames.h"

using namespace zelcam::dshow;
using namespace zelcam::dshow::testing;

namespace {

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new MediaEnvironment);

constexpr const char* kCamera = "ZelCam USB Camera";

// Records what the grabber hands over on the streaming thread.
class FrameRecorder final : public FrameCallback {
public:
    HRESULT BufferCB(double time, BYTE* buffer, LONG length) override
    {
        // The test thread reads the same fields, so the whole update happens under the lock and a
        // waiter never sees a new count with an old frame.
        std::lock_guard lock(mutex);
        ++frames;
        lastLength = length;
        lastTime = time;
        // The header is fetched again with each frame, so after a format change it describes the
        // frame stored in last.
        if (grabber) {
            AM_MEDIA_TYPE type;
            if (SUCCEEDED(grabber->GetConnectedMediaType(&type))) {
                videoHeaderOf(type, header);
                FreeMediaType(type);
            }
        }
        // The buffer is the grabber's and is only lent for the call, so the bytes are copied for
        // inspection after the graph has stopped.
        last.assign(buffer, buffer + length);
        if (paintBottom) {
            // The first rows in memory are the bottom of a bottom-up picture.
            const size_t stride = dibStride(header.biWidth, header.biBitCount);
            for (size_t i = 0; i < stride * 8 && i + 2 < static_cast<size_t>(length); i += 3) {
                buffer[i] = 0;
                buffer[i + 1] = 0;
                buffer[i + 2] = 255;
            }
        }
        arrived.notify_all();
        return S_OK;
    }

    // Returns false when the time runs out. The count covers all runs of the graph, so for a
    // second run the caller adds the earlier count to the number it wants.
    bool waitForFrames(int count, int milliseconds)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return frames >= count; });
    }

    std::mutex mutex;
    std::condition_variable arrived;
    int frames = 0;
    LONG lastLength = 0;
    double lastTime = 0;
    BITMAPINFOHEADER header {};
    std::vector<uint8_t> last;
    // Not owned: the fixture holds the reference and releases it in TearDown after stopping the
    // graph.
    ISampleGrabber* grabber = nullptr;
    bool paintBottom = false;
};

// A callback that only reads: RGB frames come to it top-down.
class TopDownRecorder final : public FrameCallback, public ISampleGrabberReaderCB {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        // The grabber discovers the reading callback through this query. The cast picks the
        // matching base: with two interface bases, the object has a different address for each of
        // them.
        if (iid == IID_ISampleGrabberReaderCB) {
            *object = static_cast<ISampleGrabberReaderCB*>(this);
            return S_OK;
        }
        return FrameCallback::QueryInterface(iid, object);
    }
    // The recorder is a member of the fixture, so its lifetime is not counted; the fixed values
    // keep a Release from ever destroying it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT BufferCB(double, BYTE*, LONG) override
    {
        // Counts deliveries by the ordinary callback, which the reader test expects not to happen.
        // It is atomic because this method does not take the mutex.
        ++straight;
        return S_OK;
    }
    HRESULT TopDownBufferCB(double, const BYTE* buffer, LONG length, LONG stride) override
    {
        std::lock_guard lock(mutex);
        ++frames;
        last.assign(buffer, buffer + length);
        // The stride is kept so that the test can check that the rows follow each other without
        // padding.
        lastStride = stride;
        arrived.notify_all();
        return S_OK;
    }

    bool waitForFrames(int count, int milliseconds)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return frames >= count; });
    }

    std::mutex mutex;
    std::condition_variable arrived;
    int frames = 0;
    std::atomic<int> straight { 0 };
    LONG lastStride = 0;
    std::vector<uint8_t> last;
};

// The BGR point at picture column x, row y of a bottom-up 24-bit DIB.
std::array<uint8_t, 3> pointOf(const std::vector<uint8_t>& dib, const BITMAPINFOHEADER& header, int x, int y)
{
    const size_t stride = dibStride(header.biWidth, 24);
    // Row 0 of the picture is the last in memory. In a 640 x 480 frame, point (2, 200) lies at
    // (480 - 1 - 200) * 1920 + 2 * 3 = 535686. The caller keeps x and y inside the picture; there
    // is no check.
    const size_t offset = static_cast<size_t>(header.biHeight - 1 - y) * stride + static_cast<size_t>(x) * 3;
    return { dib[offset], dib[offset + 1], dib[offset + 2] };
}

// Holds one source, one grabber and the callbacks for a test. The usual order is addSource,
// setSize, addGrabber, RenderStream, Run: size and grabber type must be settled before the render
// negotiates the connection.
class GraphTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(makeCaptureGraph(&graph_, &builder_, &control_), S_OK);
        ASSERT_EQ(graph_->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events_)), S_OK);
    }
    void TearDown() override
    {
        // The graph is stopped before any reference goes, because its streaming threads call
        // recorder_ or reader_. Those are members and are destroyed only after TearDown has
        // finished.
        if (control_)
            control_->Stop();
        release(grabberFilter_);
        release(grabber_);
        release(source_);
        release(events_);
        release(control_);
        release(builder_);
        release(graph_);
        zelcam::sim::forgetCameras();
    }

    // The capture filter of the named device, added to the graph.
    void addSource(REFCLSID category, const std::string& name)
    {
        IMoniker* moniker = monikerOf(category, name);
        ASSERT_NE(moniker, nullptr) << name;
        // source_ is overwritten here, so a test that adds a second device must release the first
        // one beforehand.
        ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&source_)), S_OK);
        moniker->Release();
        ASSERT_EQ(graph_->AddFilter(source_, nullptr), S_OK);
    }

    // A grabber that takes RGB24 and reports to recorder_.
    void addGrabber(const GUID& subtype = MEDIASUBTYPE_RGB24)
    {
        ASSERT_EQ(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                      reinterpret_cast<void**>(&grabberFilter_)),
            S_OK);
        ASSERT_EQ(grabberFilter_->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&grabber_)), S_OK);
        // Only kind, subtype and format type are given. The format block stays empty, which leaves
        // the picture size to the source.
        AM_MEDIA_TYPE type {};
        type.majortype = MEDIATYPE_Video;
        type.subtype = subtype;
        type.formattype = FORMAT_VideoInfo;
        ASSERT_EQ(grabber_->SetMediaType(&type), S_OK);
        // The 1 selects BufferCB. A test may replace this callback later, as the reader test does.
        ASSERT_EQ(grabber_->SetCallback(&recorder_, 1), S_OK);
        // Set before the graph can run, since BufferCB looks at this pointer on the streaming
        // thread.
        recorder_.grabber = grabber_;
        ASSERT_EQ(graph_->AddFilter(grabberFilter_, u"MyBitmapGrabber"), S_OK);
    }

    // Finds the format interface of the source's capture pin. The caller releases it; on failure
    // the test is marked as failed and the result is null.
    IAMStreamConfig* streamConfig()
    {
        IAMStreamConfig* config = nullptr;
        EXPECT_EQ(builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source_, IID_IAMStreamConfig,
                      reinterpret_cast<void**>(&config)),
            S_OK);
        return config;
    }

    // Sets the capability whose size is width x height.
    void setSize(int width, int height)
    {
        IAMStreamConfig* config = streamConfig();
        ASSERT_NE(config, nullptr);
        int count = 0, size = 0;
        ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
        // GetStreamCaps writes this many bytes, so the size must match the structure passed to it
        // below.
        ASSERT_EQ(size, static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS)));
        bool found = false;
        for (int i = 0; i < count && !found; ++i) {
            AM_MEDIA_TYPE* type = nullptr;
            VIDEO_STREAM_CONFIG_CAPS caps {};
            ASSERT_EQ(config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
            BITMAPINFOHEADER header {};
            // Only RGB24 entries with exactly this size match. The height is compared with its
            // sign, so a top-down entry of -480 would not pass for 480.
            if (type->subtype == MEDIASUBTYPE_RGB24 && videoHeaderOf(*type, header) && header.biWidth == width
                && header.biHeight == height) {
                EXPECT_EQ(config->SetFormat(type), S_OK);
                found = true;
            }
            // Each capability is a fresh allocation, to be freed whether or not it matched.
            DeleteMediaType(type);
        }
        config->Release();
        // Checked after the release, so that a missing size does not leave the interface behind.
        ASSERT_TRUE(found) << width << "x" << height;
    }

    // Lists the names in the order the graph enumerates them, so comparing two lists shows added,
    // removed and renamed filters alike.
    std::vector<std::u16string> filterNames()
    {
        std::vector<std::u16string> names;
        IEnumFilters* list = nullptr;
        graph_->EnumFilters(&list);
        IBaseFilter* filter = nullptr;
        while (list->Next(1, &filter, nullptr) == S_OK) {
            FILTER_INFO info {};
            filter->QueryFilterInfo(&info);
            names.push_back(info.achName);
            // QueryFilterInfo hands out a reference to the graph along with the name; left
            // unreleased, it would keep the graph alive after TearDown.
            release(info.pGraph);
            filter->Release();
        }
        list->Release();
        return names;
    }

    IGraphBuilder* graph_ = nullptr;
    ICaptureGraphBuilder2* builder_ = nullptr;
    IMediaControl* control_ = nullptr;
    IMediaEventEx* events_ = nullptr;
    IBaseFilter* source_ = nullptr;
    IBaseFilter* grabberFilter_ = nullptr;
    ISampleGrabber* grabber_ = nullptr;
    FrameRecorder recorder_;
    TopDownRecorder reader_;
};

} // namespace

TEST_F(GraphTest, DevicesOfEveryCategoryAreListed)
{
    const auto video = friendlyNames(CLSID_VideoInputDeviceCategory);
    EXPECT_NE(std::find(video.begin(), video.end(), kCamera), video.end());
    EXPECT_NE(std::find(video.begin(), video.end(), kPatternCamera), video.end());
    EXPECT_NE(std::find(video.begin(), video.end(), kDvCamera), video.end());
    EXPECT_EQ(std::find(video.begin(), video.end(), kMicrophone), video.end());
    const auto audio = friendlyNames(CLSID_AudioInputDeviceCategory);
    // The whole list is compared here, so a second audio device would fail the test. The video and
    // compressor lists are only searched for known names and may hold more.
    EXPECT_EQ(audio, std::vector<std::string> { kMicrophone });
    const auto videoCompressors = friendlyNames(CLSID_VideoCompressorCategory);
    EXPECT_NE(std::find(videoCompressors.begin(), videoCompressors.end(), "JPEG image encoder"), videoCompressors.end());
    const auto audioCompressors = friendlyNames(CLSID_AudioCompressorCategory);
    EXPECT_NE(std::find(audioCompressors.begin(), audioCompressors.end(), "A Law audio encoder"),
        audioCompressors.end());
    // A category without devices gives no enumerator.
    ICreateDevEnum* devices = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                  reinterpret_cast<void**>(&devices)),
        S_OK);
    // A value that is not null, so that the check below proves that the call itself cleared the
    // pointer.
    IEnumMoniker* none = reinterpret_cast<IEnumMoniker*>(1);
    EXPECT_EQ(devices->CreateClassEnumerator(CLSID_FilterGraph, &none, 0), S_FALSE);
    EXPECT_EQ(none, nullptr);
    devices->Release();
}

TEST_F(GraphTest, MonikersNameTheirDeviceAndCompareByIt)
{
    IMoniker* first = monikerOf(CLSID_VideoInputDeviceCategory, kCamera);
    // A second, separately obtained moniker for the same device: equality must come from the
    // device and not from the object's address.
    IMoniker* again = monikerOf(CLSID_VideoInputDeviceCategory, kCamera);
    IMoniker* other = monikerOf(CLSID_VideoInputDeviceCategory, kPatternCamera);
    ASSERT_TRUE(first && again && other);
    EXPECT_EQ(first->IsEqual(again), S_OK);
    EXPECT_EQ(first->IsEqual(other), S_FALSE);
    WCHAR* name = nullptr;
    ASSERT_EQ(first->GetDisplayName(nullptr, nullptr, &name), S_OK);
    EXPECT_EQ(std::u16string(name), u"@device:video:sim:22");
    // The string was allocated for the caller and is freed with the COM allocator.
    CoTaskMemFree(name);
    first->Release();
    again->Release();
    other->Release();
}

TEST_F(GraphTest, CameraRendersThroughTheGrabberUprightAtTheSetSize)
{
    addSource(CLSID_VideoInputDeviceCategory, kCamera);
    // The size is set before the render, so the connection is negotiated with it from the start.
    setSize(640, 480);
    addGrabber();
    ASSERT_EQ(builder_->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, source_, grabberFilter_, nullptr), S_OK);
    // Rendering the built stream again changes nothing.
    const auto built = filterNames();
    EXPECT_EQ(builder_->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, source_, grabberFilter_, nullptr), S_OK);
    // A second render that added another renderer or converter would show up as a longer list of
    // names.
    EXPECT_EQ(filterNames(), built);

    ASSERT_EQ(control_->Run(), S_OK);
    ASSERT_TRUE(recorder_.waitForFrames(10, 20000)) << recorder_.frames << " frames";
    ASSERT_EQ(control_->Stop(), S_OK);
    // The recorder is read directly from here on, so the lock is held to the end of the test.
    std::lock_guard lock(recorder_.mutex);
    EXPECT_EQ(recorder_.header.biWidth, 640);
    EXPECT_EQ(recorder_.header.biHeight, 480);
    EXPECT_EQ(recorder_.header.biBitCount, 24);
    EXPECT_EQ(recorder_.header.biCompression, BI_RGB);
    // A row of 640 * 3 = 1920 bytes is already a multiple of four, so there is no padding and the
    // frame takes 921600 bytes.
    EXPECT_EQ(recorder_.header.biSizeImage, 640u * 3 * 480);
    ASSERT_EQ(recorder_.lastLength, 640 * 3 * 480);
    // The bars run white to black from left to right, near the top as near
    // the bottom (the converter blackens the edge rows it cannot compute).
    for (int y : { 8, 470 }) {
        const auto left = pointOf(recorder_.last, recorder_.header, 10, y);
        const auto right = pointOf(recorder_.last, recorder_.header, 630, y);
        EXPECT_GT(left[0] + left[1] + left[2], 600) << "row " << y;
        EXPECT_LT(right[0] + right[1] + right[2], 150) << "row " << y;
        // The sixth bar is red: blue and green low, red high.
        const auto red = pointOf(recorder_.last, recorder_.header, 5 * 80 + 40, y);
        EXPECT_LT(red[0], 80);
        EXPECT_GT(red[2], 170);
    }
}

TEST_F(GraphTest, RampLeavesTheGrabberWithTheTopRowLast)
{
    addSource(CLSID_VideoInputDeviceCategory, kCamera);
    // The simulated camera's ramp grows downwards: (x + y) mod 256.
    auto* capture = dynamic_cast<FilterGraph*>(graph_);
    ASSERT_NE(capture, nullptr);
    // The pattern lasts as long as this object, which lives to the end of the test and so covers
    // the whole run.
    const zelcam::sim::ScopedPattern ramp("ramp");
    setSize(640, 480);
    addGrabber();
    ASSERT_EQ(builder_->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, source_, grabberFilter_, nullptr), S_OK);
    ASSERT_EQ(control_->Run(), S_OK);
    ASSERT_TRUE(recorder_.waitForFrames(3, 20000));
    control_->Stop();
    std::lock_guard lock(recorder_.mutex);
    // Picture row 0 starts dark; row 200 starts at grey 200.
    const auto top = pointOf(recorder_.last, recorder_.header, 2, 2);
    const auto lower = pointOf(recorder_.last, recorder_.header, 2, 200);
    EXPECT_LT(top[1], 60);
    EXPECT_GT(lower[1], 140);
    // Memory starts with the bottom row (y = 479: grey 223 at x = 0).
    EXPECT_GT(recorder_.last[3], 150);
}

TEST_F(GraphTest, AReaderTakesTheRampTopDownAndTheFrameTravelsOnUnturned)
{
    addSource(CLSID_VideoInputDeviceCategory, kCamera);
    const zelcam::sim::ScopedPattern ramp("ramp");
    setSize(640, 480);
    addGrabber();
    TopDownRecorder& reader = reader_;
    // Takes the place of recorder_, which addGrabber had set. It happens before the render, while
    // the grabber is still unconnected.
    ASSERT_EQ(grabber_->SetCallback(&reader, 1), S_OK);
    // Keeps a copy of each frame as well, so the test can compare what the reader saw with what
    // the grabber stored.
    ASSERT_EQ(grabber_->SetBufferSamples(TRUE), S_OK);
    ASSERT_EQ(builder_->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, source_, grabberFilter_, nullptr), S_OK);
    ASSERT_EQ(control_->Run(), S_OK);
    ASSERT_TRUE(reader.waitForFrames(3, 20000));
    control_->Stop();
    // The reader also implements BufferCB; a count of 0 shows that the grabber used the top-down
    // method instead of it, not in addition to it.
    EXPECT_EQ(reader.straight, 0);
    {
        std::lock_guard lock(reader.mutex);
        ASSERT_EQ(reader.lastStride, 640 * 3);
        ASSERT_EQ(reader.last.size(), 640u * 3 * 480);
        // Memory starts with the top row: dark at the left, grey 200 two
        // hundred rows down.
        EXPECT_LT(reader.last[2 * 3 + 1], 60);
        EXPECT_GT(reader.last[200 * 640 * 3 + 2 * 3 + 1], 140);
    }
    // The frame went on as it came: the copy of the last one is turned
    // bottom-up (y = 479 first: grey 223 at x = 0).
    LONG size = 0;
    ASSERT_EQ(grabber_->GetCurrentBuffer(&size, nullptr), S_OK);
    ASSERT_EQ(size, 640 * 3 * 480);
    std::vector<uint8_t> frame(static_cast<size_t>(size));
    ASSERT_EQ(grabber_->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(frame.data())), S_OK);
    EXPECT_GT(frame[3], 150);
    // Memory row 477 is picture row 2 in a bottom-up frame; at column 2 the ramp value is 4. With
    // the bright first row above, this proves the opposite order to the reader's.
    EXPECT_LT(frame[(479 - 2) * 640 * 3 + 2 * 3 + 1], 60);
}

TEST_F(GraphTest, FormatSwitchedWhileBuiltTakesEffectAtTheNextRun)
{
    addSource(CLSID_VideoInputDeviceCategory, kPatternCamera);
    addGrabber();
    ASSERT_EQ(builder_->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, source_, grabberFilter_, nullptr), S_OK);
    ASSERT_EQ(control_->Run(), S_OK);
    // Frames must have arrived before the format is tried, so that the refusal below comes from a
    // graph that is really running.
    ASSERT_TRUE(recorder_.waitForFrames(2, 10000));
    {
        std::lock_guard lock(recorder_.mutex);
        EXPECT_EQ(recorder_.header.biWidth, 320); // the device's first format
        EXPECT_EQ(recorder_.header.biHeight, 240);
    }
    // The running graph refuses; stopped, the pin takes I420 640 x 480.
    IAMStreamConfig* config = streamConfig();
    ASSERT_NE(config, nullptr);
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps {};
    ASSERT_EQ(config->GetStreamCaps(1, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
    EXPECT_EQ(type->subtype, MEDIASUBTYPE_I420);
    // The same type object is offered twice, first refused and then accepted after Stop, so the
    // state of the graph alone makes the difference.
    EXPECT_EQ(config->SetFormat(type), VFW_E_NOT_STOPPED);
    ASSERT_EQ(control_->Stop(), S_OK);
    ASSERT_EQ(config->SetFormat(type), S_OK);
    DeleteMediaType(type);
    // The stream is already built, so rendering it again must succeed with the new format in
    // place.
    EXPECT_EQ(builder_->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, source_, grabberFilter_, nullptr), S_OK);
    // The graph is stopped, so the count stands still. Waiting for three more frames makes sure
    // the recorded header belongs to the new run.
    const int before = recorder_.frames;
    ASSERT_EQ(control_->Run(), S_OK);
    ASSERT_TRUE(recorder_.waitForFrames(before + 3, 10000));
    control_->Stop();
    std::lock_guard lock(recorder_.mutex);
    EXPECT_EQ(recorder_.header.biWidth, 640);
    EXPECT_EQ(recorder_.header.biHeight, 480);
    EXPECT_EQ(recorder_.header.biBitCount, 24); // still RGB24 at the grabber
    config->Release();
}

TEST_F(GraphTest, AFailedRenderTakesAwayWhatItAddedAndTheGraphBuildsAgain)
{
    addSource(CLSID_VideoInputDeviceCategory, kPatternCamera);
    // No GStreamer format carries 4-bit pictures.
    addGrabber(MEDIASUBTYPE_RGB4);
    // Taken after source and grabber are in the graph: the failed render must leave these two and
    // nothing else.
    const auto before = filterNames();
    EXPECT_EQ(builder_->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, source_, grabberFilter_, nullptr),
        VFW_E_CANNOT_CONNECT);
    EXPECT_EQ(filterNames(), before);
    IPin* pin = nullptr;
    ASSERT_EQ(source_->FindPin(u"Capture", &pin), S_OK);
    IPin* peer = nullptr;
    // The names alone would not show a connection left behind, so the capture pin is checked as
    // well.
    EXPECT_EQ(pin->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    pin->Release();

    // Giving the grabber a type that can be delivered, with no other repair, must be enough for
    // the same render to succeed.
    AM_MEDIA_TYPE type {};
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_RGB24;
    ASSERT_EQ(grabber_->SetMediaType(&type), S_OK);
    ASSERT_EQ(builder_->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, source_, grabberFilter_, nullptr), S_OK);
    ASSERT_EQ(control_->Run(), S_OK);
    EXPECT_TRUE(recorder_.waitForFrames(3, 10000));
}

TEST_F(GraphTest, ACameraThatVanishesPostsDeviceLostAndTheGraphStops)
{
    addSource(CLSID_VideoInputDeviceCategory, kCamera);
    setSize(640, 480);
    addGrabber();
    ASSERT_EQ(builder_->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, source_, grabberFilter_, nullptr), S_OK);
    QObject owner;
    std::vector<std::pair<uint32_t, intptr_t>> messages;
    // Stands in for a window: it records the message number and LParam of each notification.
    // Returning true marks the event as handled; other events go on to QObject.
    struct Catcher : QObject {
        std::vector<std::pair<uint32_t, intptr_t>>* into;
        bool event(QEvent* e) override
        {
            if (e->type() == zelcam::vcl::WindowMessage::eventType()) {
                auto* m = static_cast<zelcam::vcl::WindowMessage*>(e);
                into->emplace_back(m->Msg, m->LParam);
                return true;
            }
            return QObject::event(e);
        }
    } catcher;
    catcher.into = &messages;
    // 77 is an arbitrary value that the graph must hand back in LParam, so the test can tell that
    // the message belongs to this registration.
    ASSERT_EQ(events_->SetNotifyWindow(reinterpret_cast<OAHWND>(&catcher), zelcam::vcl::WM_USER + 1, 77), S_OK);
    ASSERT_EQ(control_->Run(), S_OK);
    // The camera is unplugged only after frames have come, so the loss happens in mid-stream and
    // not during start-up.
    ASSERT_TRUE(recorder_.waitForFrames(2, 20000));
    auto camera = zelcam::sim::findCamera("sim:22");
    ASSERT_NE(camera, nullptr);
    camera->unplug();

    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // Waits up to 10 seconds, since the loss is noticed on another thread some time after unplug()
    // returns.
    ASSERT_EQ(events_->GetEvent(&code, &p1, &p2, 10000), S_OK);
    EXPECT_EQ(code, EC_DEVICE_LOST);
    // Event parameters may own memory, so they are freed once for each event received.
    events_->FreeEventParams(code, p1, p2);
    EXPECT_TRUE(waitFor([&] { return !messages.empty(); }, 5000));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], std::make_pair(zelcam::vcl::WM_USER + 1, intptr_t { 77 }));
    OAFilterState state = State_Running;
    // The graph has to stop by itself, as the test never calls Stop. The state starts as running,
    // so only a value written by GetState can end the wait.
    EXPECT_TRUE(waitFor([&] { return control_->GetState(0, &state) == S_OK && state == State_Stopped; }, 5000));
    // One failure, one event.
    EXPECT_EQ(events_->GetEvent(&code, &p1, &p2, 200), E_ABORT);
}

TEST_F(GraphTest, TheCameraOffersItsKernelStreamingInterfacesAndOtherSourcesDoNot)
{
    addSource(CLSID_VideoInputDeviceCategory, kCamera);
    IAMVideoProcAmp* procAmp = nullptr;
    ASSERT_EQ(source_->QueryInterface(IID_IAMVideoProcAmp, reinterpret_cast<void**>(&procAmp)), S_OK);
    LONG value = 0, flags = 0;
    EXPECT_EQ(procAmp->Get(VideoProcAmp_Brightness, &value, &flags), S_OK);
    procAmp->Release();
    IKsObject* ks = nullptr;
    ASSERT_EQ(source_->QueryInterface(IID_IKsObject, reinterpret_cast<void**>(&ks)), S_OK);
    EXPECT_NE(ks->KsGetObjectHandle(), nullptr);
    ks->Release();
    ISpecifyPropertyPages* pages = nullptr;
    ASSERT_EQ(source_->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages)), S_OK);
    CAUUID list {};
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    // The plug-in's five pages, as the filter's install data lists them.
    ASSERT_EQ(list.cElems, 5u);
    EXPECT_EQ(zelcam::ks::GuidToString(list.pElems[0]), "{73AFF1C4-1483-4C4F-8A23-22956BFE235A}");
    CoTaskMemFree(list.pElems);
    pages->Release();
    // Gives up the fixture's reference to the first camera before addSource stores the second one
    // in the same member. From here on streamConfig() searches from the pattern camera.
    release(source_);

    addSource(CLSID_VideoInputDeviceCategory, kPatternCamera);
    void* none = nullptr;
    // The pattern camera must answer E_NOINTERFACE for each of the four, which tells a caller that
    // the feature is absent and not merely failing.
    EXPECT_EQ(source_->QueryInterface(IID_IKsObject, &none), E_NOINTERFACE);
    EXPECT_EQ(source_->QueryInterface(IID_IAMVideoProcAmp, &none), E_NOINTERFACE);
    EXPECT_EQ(source_->QueryInterface(IID_IAMCameraControl, &none), E_NOINTERFACE);
    EXPECT_EQ(source_->QueryInterface(IID_ISpecifyPropertyPages, &none), E_NOINTERFACE);
    // Every capture pin has the stream format page.
    IAMStreamConfig* config = streamConfig();
    ASSERT_NE(config, nullptr);
    // The page is offered by the pin's interface and not by the filter, which has just refused the
    // same query.
    ASSERT_EQ(config->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages)), S_OK);
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    ASSERT_EQ(list.cElems, 1u);
    EXPECT_EQ(list.pElems[0], CLSID_StreamFormatPropertyPage);
    // The page list is allocated for the caller, like the first one above, and list is filled anew
    // by each GetPages call.
    CoTaskMemFree(list.pElems);
    pages->Release();
    config->Release();
}
