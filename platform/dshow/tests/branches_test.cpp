// The graph shapes of the capture component: the Smart Tee with its
// capture branch held into the AVI multiplexer and file writer while the
// preview runs, an audio source through the Infinite Pin Tee to the audio
// renderer, the DV splitter and decoder at the four display sizes, a
// compressor, and the grabber's copy of the current frame.
#include "platform/dshow/tests/media_env.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "platform/dshow/filter.h"
#include "platform/dshow/mediatype.h"

using namespace zelcam::dshow;
using namespace zelcam::dshow::testing;

namespace {

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new MediaEnvironment);

// Counts the frames handed to BufferCB on a streaming thread and lets the test thread wait for
// them. The mutex guards both numbers, and the count is never reset, so a test that runs the graph
// more than once waits for a total above an earlier reading.
class Counter final : public FrameCallback {
public:
    HRESULT BufferCB(double, BYTE*, LONG length) override
    {
        std::lock_guard lock(mutex);
        ++frames;
        lastLength = length;
        arrived.notify_all();
        return S_OK;
    }
    bool waitFor(int count)
    {
        std::unique_lock lock(mutex);
        // The predicate is checked before sleeping, so frames that came earlier count too. After
        // 15 seconds without enough frames the result is false, and the test fails instead of
        // hanging.
        return arrived.wait_for(lock, std::chrono::seconds(15), [&] { return frames >= count; });
    }
    std::mutex mutex;
    std::condition_variable arrived;
    int frames = 0;
    LONG lastLength = 0;
};

// Builds an empty capture graph and a scratch directory for each test. Filters made by bind() and
// add() go into filters_, which owns one reference to each until TearDown; the tests use the
// returned pointers without releasing them.
class BranchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(makeCaptureGraph(&graph_, &builder_, &control_), S_OK);
        // The process id keeps test processes running at the same time out of each other's
        // directory.
        dir_ = std::filesystem::temp_directory_path() / ("zelcam-branches-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override
    {
        // Stopping comes first: while the graph runs, its threads still call counter_ and may
        // write into dir_. The null check matters because TearDown also runs when SetUp has
        // failed.
        if (control_)
            control_->Stop();
        for (auto* filter : filters_)
            filter->Release();
        release(control_);
        release(builder_);
        release(graph_);
        std::filesystem::remove_all(dir_);
    }

    // Makes the filter of a named device or compressor and adds it to the graph. A name that is
    // not found fails the test and returns null, with nothing added to filters_.
    IBaseFilter* bind(REFCLSID category, const std::string& name, const WCHAR* as = nullptr)
    {
        IMoniker* moniker = monikerOf(category, name);
        EXPECT_NE(moniker, nullptr) << name;
        if (!moniker)
            return nullptr;
        IBaseFilter* filter = nullptr;
        EXPECT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
        moniker->Release();
        // Any success code will do here, since AddFilter reports a name it had to change with a
        // success code other than S_OK. add() is stricter and needs its name to be free in the
        // graph.
        EXPECT_TRUE(SUCCEEDED(graph_->AddFilter(filter, as)));
        filters_.push_back(filter);
        return filter;
    }

    IBaseFilter* add(REFCLSID clsid, const WCHAR* name)
    {
        IBaseFilter* filter = nullptr;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                      reinterpret_cast<void**>(&filter)),
            S_OK);
        EXPECT_EQ(graph_->AddFilter(filter, name), S_OK);
        filters_.push_back(filter);
        return filter;
    }

    // Prepares the grabber before it is connected: the media type set here decides what the later
    // RenderStream may negotiate, so the frames arrive as 24-bit RGB.
    ISampleGrabber* grabberOf(IBaseFilter* filter, Counter& counter)
    {
        ISampleGrabber* grabber = nullptr;
        EXPECT_EQ(filter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&grabber)), S_OK);
        AM_MEDIA_TYPE type {};
        type.majortype = MEDIATYPE_Video;
        type.subtype = MEDIASUBTYPE_RGB24;
        type.formattype = FORMAT_VideoInfo;
        EXPECT_EQ(grabber->SetMediaType(&type), S_OK);
        // The 1 selects BufferCB, the method Counter implements, rather than the callback that
        // receives the sample object.
        EXPECT_EQ(grabber->SetCallback(&counter, 1), S_OK);
        grabber->Release(); // the filter keeps it
        return grabber;
    }

    // The caller owns the returned reference and must release it. When the interface is missing
    // the test is marked as failed and the result is null.
    template <class T>
    T* query(IUnknown* object, REFIID iid)
    {
        T* result = nullptr;
        EXPECT_EQ(object->QueryInterface(iid, reinterpret_cast<void**>(&result)), S_OK);
        return result;
    }

    // Before the graph: it outlives the graph's streaming threads.
    Counter counter_;
    IGraphBuilder* graph_ = nullptr;
    ICaptureGraphBuilder2* builder_ = nullptr;
    IMediaControl* control_ = nullptr;
    std::vector<IBaseFilter*> filters_;
    std::filesystem::path dir_;
};

} // namespace

TEST_F(BranchTest, TheCaptureBranchIsHeldWhileThePreviewRunsAndWritesTheFileOnceLetGo)
{
    IBaseFilter* source = bind(CLSID_VideoInputDeviceCategory, kPatternCamera);
    IBaseFilter* tee = add(CLSID_SmartTee, u"MySmartTee");
    ASSERT_EQ(builder_->RenderStream(nullptr, &MEDIATYPE_Video, source, nullptr, tee), S_OK);
    const std::u16string file = zelcam::dshow::toWide((dir_ / "capture.avi").string());
    IBaseFilter* mux = nullptr;
    IFileSinkFilter* sink = nullptr;
    // Both the multiplexer and the sink come back with a reference of their own. They are not in
    // filters_, so the test releases them at its end.
    ASSERT_EQ(builder_->SetOutputFileName(&MEDIASUBTYPE_Avi, file.c_str(), &mux, &sink), S_OK);
    IConfigAviMux* config = query<IConfigAviMux>(mux, IID_IConfigAviMux);
    EXPECT_EQ(config->SetOutputCompatibilityIndex(TRUE), S_OK);
    config->Release();
    // The tee's first free output is its capture pin; the preview pin next.
    IBaseFilter* compressor = bind(CLSID_VideoCompressorCategory, "JPEG image encoder", u"MyVideoCompressor");
    ASSERT_EQ(builder_->RenderStream(nullptr, &MEDIATYPE_Video, tee, compressor, mux), S_OK);
    Counter& counter = counter_;
    IBaseFilter* grabber = add(CLSID_SampleGrabber, u"MyBitmapGrabber");
    grabberOf(grabber, counter);
    // This has to follow the render into the multiplexer. Free outputs are taken in order, so
    // rendered first the grabber would sit on the capture pin, and the hold below would stop the
    // very frames the test counts.
    ASSERT_EQ(builder_->RenderStream(nullptr, &MEDIATYPE_Video, tee, nullptr, grabber), S_OK);
    ASSERT_EQ(builder_->RenderStream(nullptr, &MEDIATYPE_Video, grabber, nullptr, nullptr), S_OK);
    IBaseFilter* found = nullptr;
    ASSERT_EQ(graph_->FindFilterByName(u"MySmartTee", &found), S_OK);
    EXPECT_EQ(found, tee);
    // FindFilterByName adds a reference, separate from the one in filters_.
    found->Release();

    // Hold the capture branch: the capture pin and every multiplexer input.
    IPin* capture = nullptr;
    ASSERT_EQ(tee->FindPin(u"Capture", &capture), S_OK);
    IAMStreamControl* hold = query<IAMStreamControl>(capture, IID_IAMStreamControl);
    // A null time means at once. The hold is set before Run, so no early frame slips through to
    // the file.
    EXPECT_EQ(hold->StopAt(nullptr, TRUE, 0), S_OK);
    IEnumPins* pins = nullptr;
    mux->EnumPins(&pins);
    IPin* pin = nullptr;
    int held = 0;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION direction;
        pin->QueryDirection(&direction);
        IAMStreamControl* control = nullptr;
        if (direction == PINDIR_INPUT && SUCCEEDED(pin->QueryInterface(IID_IAMStreamControl, reinterpret_cast<void**>(&control)))) {
            IPin* peer = nullptr;
            // Only connected inputs are held and counted. The multiplexer can also show a free
            // input waiting for a further stream, which ConnectedTo rejects.
            if (pin->ConnectedTo(&peer) == S_OK) {
                EXPECT_EQ(control->StopAt(nullptr, FALSE, 0), S_OK);
                ++held;
                peer->Release();
            }
            control->Release();
        }
        pin->Release();
    }
    pins->Release();
    // One stream, the compressed video, goes into the multiplexer, so exactly one input is held.
    EXPECT_EQ(held, 1);

    ASSERT_EQ(control_->Run(), S_OK);
    // Five preview frames prove that the graph is running and the tee delivering; only then does
    // an empty file say something about the hold.
    ASSERT_TRUE(counter.waitFor(5));
    const auto path = dir_ / "capture.avi";
    // The file may be missing or already created but empty; both count as 0 bytes.
    EXPECT_EQ(std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0u, 0u);
    // Let go: frames reach the file.
    EXPECT_EQ(hold->StartAt(nullptr, 0), S_OK);
    mux->EnumPins(&pins);
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        IAMStreamControl* control = nullptr;
        // Unlike the hold, this loop starts each pin that has the interface, connected or not, and
        // does not check the result.
        if (SUCCEEDED(pin->QueryInterface(IID_IAMStreamControl, reinterpret_cast<void**>(&control)))) {
            control->StartAt(nullptr, 0);
            control->Release();
        }
        pin->Release();
    }
    pins->Release();
    // The wait asks for more than 20000 bytes, so that a file that has merely been created does
    // not pass. It runs before Stop, while frames are still being written.
    EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(path) && std::filesystem::file_size(path) > 20000; }, 10000));
    ASSERT_EQ(control_->Stop(), S_OK);
    hold->Release();
    capture->Release();
    sink->Release();
    mux->Release();
}

TEST_F(BranchTest, AudioRunsThroughTheInfiniteTeeToTheAudioRenderer)
{
    IBaseFilter* microphone = bind(CLSID_AudioInputDeviceCategory, kMicrophone);
    IAMStreamConfig* config = nullptr;
    // No category is given, only the major type, so the search does not depend on how the
    // microphone labels its pin.
    ASSERT_EQ(builder_->FindInterface(nullptr, &MEDIATYPE_Audio, microphone, IID_IAMStreamConfig,
                  reinterpret_cast<void**>(&config)),
        S_OK);
    int count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(size, static_cast<int>(sizeof(AUDIO_STREAM_CONFIG_CAPS)));
    AM_MEDIA_TYPE* type = nullptr;
    AUDIO_STREAM_CONFIG_CAPS caps {};
    // Index 1 is the second of the two capabilities, the 8000 Hz one. Setting it and reading the
    // format back shows that the pin took it.
    ASSERT_EQ(config->GetStreamCaps(1, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
    EXPECT_EQ(caps.MaximumSampleFrequency, 8000u);
    EXPECT_EQ(config->SetFormat(type), S_OK);
    DeleteMediaType(type);
    // The pointer is used again, so the first type had to be deleted before this call overwrites
    // it.
    ASSERT_EQ(config->GetFormat(&type), S_OK);
    WAVEFORMATEX wave;
    // The format block is a plain byte buffer; copying it into a local structure avoids relying on
    // its alignment.
    std::memcpy(&wave, type->pbFormat, sizeof(wave));
    EXPECT_EQ(wave.nSamplesPerSec, 8000u);
    EXPECT_EQ(wave.nChannels, 1);
    DeleteMediaType(type);
    config->Release();

    IBaseFilter* tee = add(CLSID_InfTee, u"MyInfTee");
    ASSERT_EQ(builder_->RenderStream(nullptr, &MEDIATYPE_Audio, microphone, nullptr, tee), S_OK);
    // Each call takes another output of the tee and ends in a renderer of its own. The second
    // renderer finds its name taken and gets a number, hence "Audio Renderer 0001" below.
    ASSERT_EQ(builder_->RenderStream(nullptr, &MEDIATYPE_Audio, tee, nullptr, nullptr), S_OK);
    ASSERT_EQ(builder_->RenderStream(nullptr, &MEDIATYPE_Audio, tee, nullptr, nullptr), S_OK);
    IBaseFilter* renderer = nullptr;
    EXPECT_EQ(graph_->FindFilterByName(u"Audio Renderer", &renderer), S_OK);
    release(renderer);
    EXPECT_EQ(graph_->FindFilterByName(u"Audio Renderer 0001", &renderer), S_OK);
    release(renderer);
    ASSERT_EQ(control_->Run(), S_OK);
    OAFilterState state = State_Stopped;
    // Run may return before the change of state is complete, so this waits up to 2000 ms. The
    // variable starts as stopped, so a call that left it unwritten would fail the next check.
    EXPECT_EQ(control_->GetState(2000, &state), S_OK);
    EXPECT_EQ(state, State_Running);
}

TEST_F(BranchTest, TheDvDecoderShowsTheFourDisplaySizes)
{
    IBaseFilter* camera = bind(CLSID_VideoInputDeviceCategory, kDvCamera);
    AM_MEDIA_TYPE* type = nullptr;
    IAMStreamConfig* config = nullptr;
    // The camera delivers sound and picture in one interleaved stream, so a search for plain video
    // must fail. The same search with the interleaved type then finds the pin.
    EXPECT_NE(builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, IID_IAMStreamConfig,
                  reinterpret_cast<void**>(&config)),
        S_OK);
    ASSERT_EQ(builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, camera, IID_IAMStreamConfig,
                  reinterpret_cast<void**>(&config)),
        S_OK);
    ASSERT_EQ(config->GetFormat(&type), S_OK);
    EXPECT_EQ(type->majortype, MEDIATYPE_Interleaved);
    DeleteMediaType(type);
    config->Release();

    IBaseFilter* decoder = add(CLSID_DVVideoCodec, u"MyDVDecoder");
    IBaseFilter* splitter = add(CLSID_DVSplitter, u"MyDVSplitter");
    // The splitter stands in the middle position of RenderStream: camera, splitter, decoder are
    // connected in that order, although the decoder was added first.
    ASSERT_EQ(builder_->RenderStream(nullptr, &MEDIATYPE_Interleaved, camera, splitter, decoder), S_OK);
    Counter& counter = counter_;
    IBaseFilter* grabber = add(CLSID_SampleGrabber, u"MyBitmapGrabber");
    ISampleGrabber* grab = grabberOf(grabber, counter);
    ASSERT_EQ(builder_->RenderStream(nullptr, &MEDIATYPE_Video, decoder, nullptr, grabber), S_OK);
    ASSERT_EQ(builder_->RenderStream(nullptr, &MEDIATYPE_Video, grabber, nullptr, nullptr), S_OK);
    IIPDVDec* display = query<IIPDVDec>(decoder, IID_IIPDVDec);
    // The widths are written out because they are not all plain fractions: half of 720 is 360 and
    // a quarter is 180, but the smallest picture is 88 wide, not 90.
    const struct {
        int code, width, height;
    } sizes[] = { { DVRESOLUTION_FULL, 720, 576 }, { DVRESOLUTION_HALF, 360, 288 }, { DVRESOLUTION_QUARTER, 180, 144 },
        { DVRESOLUTION_DC, 88, 72 } };
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.code);
        // The size is changed with the graph stopped. In the first round nothing has run yet, so
        // the result is not checked.
        control_->Stop();
        ASSERT_EQ(display->put_IPDisplay(size.code), S_OK);
        int shown = 0;
        EXPECT_EQ(display->get_IPDisplay(&shown), S_OK);
        EXPECT_EQ(shown, size.code);
        // Taken while the graph is stopped, so no frame can arrive between reading and Run. If 7
        // frames have come so far, the wait below needs 9, and old frames of the previous size
        // cannot satisfy it.
        const int before = counter.frames;
        ASSERT_EQ(control_->Run(), S_OK);
        ASSERT_TRUE(counter.waitFor(before + 2));
        AM_MEDIA_TYPE connected;
        ASSERT_EQ(grab->GetConnectedMediaType(&connected), S_OK);
        BITMAPINFOHEADER header {};
        ASSERT_TRUE(videoHeaderOf(connected, header));
        EXPECT_EQ(header.biWidth, size.width);
        EXPECT_EQ(header.biHeight, size.height);
        // The frame length must follow the new size too: at 88 x 72 a row takes 88 * 3 = 264
        // bytes, already a multiple of four, and the frame 264 * 72 = 19008.
        EXPECT_EQ(counter.lastLength, static_cast<LONG>(dibStride(size.width, 24) * size.height));
        // The structure is a local variable, so only what it points to is freed; DeleteMediaType
        // would free the structure as well.
        FreeMediaType(connected);
    }
    EXPECT_EQ(display->put_IPDisplay(999), E_INVALIDARG);
    display->Release();
}

TEST_F(BranchTest, TheGrabberKeepsACopyOfTheCurrentFrameBottomUp)
{
    IBaseFilter* source = bind(CLSID_VideoInputDeviceCategory, kPatternCamera);
    Counter& counter = counter_;
    IBaseFilter* grabber = add(CLSID_SampleGrabber, u"Grabber");
    ISampleGrabber* grab = grabberOf(grabber, counter);
    LONG size = 0;
    // Without SetBufferSamples(TRUE) the grabber keeps no copy, and asking for one is an error
    // even when only the size is wanted.
    EXPECT_EQ(grab->GetCurrentBuffer(&size, nullptr), VFW_E_WRONG_STATE);
    ASSERT_EQ(grab->SetBufferSamples(TRUE), S_OK);
    ASSERT_EQ(builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source, grabber, nullptr), S_OK);
    ASSERT_EQ(control_->Run(), S_OK);
    ASSERT_TRUE(counter.waitFor(3));
    // Stopping first fixes the kept frame, so the size query and the copy below concern the same
    // picture.
    ASSERT_EQ(control_->Stop(), S_OK);
    // A null buffer asks for the size alone: 320 pixels * 3 bytes = 960 a row, times 240 rows =
    // 230400.
    ASSERT_EQ(grab->GetCurrentBuffer(&size, nullptr), S_OK);
    EXPECT_EQ(size, 960 * 240);
    std::vector<uint8_t> frame(static_cast<size_t>(size));
    // One byte short, 230399: the grabber must refuse rather than deliver part of a frame.
    LONG small = size - 1;
    EXPECT_EQ(grab->GetCurrentBuffer(&small, reinterpret_cast<LONG*>(frame.data())), E_OUTOFMEMORY);
    ASSERT_EQ(grab->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(frame.data())), S_OK);
    // videotestsrc's bars: white on the left of the upper part; its bottom
    // band starts dark blue. The copy is bottom-up: the band comes first.
    const uint8_t* bottom = frame.data();
    // Row 239 is the last in memory and so the top of the picture; it starts at byte 239 * 960 =
    // 229440.
    const uint8_t* top = frame.data() + static_cast<size_t>(239) * 960;
    EXPECT_GT(top[0] + top[1] + top[2], 500);
    EXPECT_LT(bottom[2], 60); // little red at the bottom left
}
