// The viewer components the way the viewer uses them, offscreen: the
// devices of the video input category, a camera's formats and the menu
// captions made of their descriptions, one set and rendered through the
// grabber into the video window, frames of the right size upright, the
// format switched on the built graph, a stop, and a rebuild after a render
// that failed.
#include "platform/dshow/tests/media_env.h"

#include <QRegularExpression>

#include <atomic>
#include <mutex>
#include <set>

#include "platform/dshow/mediatype.h"
#include "platform/dspack/dspack.h"
#include "sim/camera/camera_registry.h"

using namespace zelcam::dspack;
using namespace zelcam::dshow::testing;

namespace {

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new MediaEnvironment);

// The caption a viewer's format menu makes of a description: both type
// prefixes removed wherever they stand (any case), trimmed, then the first
// word dropped.
QString captionOf(const std::string& description)
{
    // "Major Type: Video - Sub Type: RGB24 Format: VideoInfo 640x480, 24 bits, 30 fps" becomes
    // "RGB24 640x480, 24 bits, 30 fps" after both removals, and "640x480, 24 bits, 30 fps" once
    // the first word is gone. Text without a blank gives an empty caption.
    QString text = QString::fromStdString(description);
    text.remove(QStringLiteral("Major Type: Video - Sub Type:"), Qt::CaseInsensitive);
    text = text.trimmed();
    text.remove(QStringLiteral("Format: VideoInfo "), Qt::CaseInsensitive);
    text = text.trimmed();
    const int blank = text.indexOf(QLatin1Char(' '));
    return blank < 0 ? QString() : text.mid(blank + 1);
}

// Written by the grabber's callback on the streaming thread and read by the test, so access goes
// through the mutex.
struct Frames {
    std::mutex mutex;
    int count = 0;
    BITMAPINFOHEADER header {};
    LONG length = 0;
};

class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        graph_ = std::make_unique<TFilterGraph>();
        graph_->SetMode(gmCapture);
        filter_ = std::make_unique<TFilter>();
        // The graph is still inactive, so registering makes no filters yet. Each test chooses its
        // moniker first and then activates.
        filter_->SetFilterGraph(graph_.get());
        grabber_ = std::make_unique<TSampleGrabber>();
        grabber_->SetFilterGraph(graph_.get());
        grabber_->SetMediaType(MEDIATYPE_Video, MEDIASUBTYPE_RGB24);
        grabber_->OnBuffer = [this](TSampleGrabber*, double, BYTE* buffer, LONG length, const BITMAPINFOHEADER& header) {
            std::lock_guard lock(frames_.mutex);
            ++frames_.count;
            frames_.header = header;
            frames_.length = length;
            // A mark on the first rows in memory: the bottom of the picture.
            for (LONG i = 0; i + 2 < std::min<LONG>(length, header.biWidth * 3 * 4); i += 3) {
                // Bytes run blue, green, red, so this paints pure red. At 640 pixels the loop
                // covers 640 * 3 * 4 = 7680 bytes, which is four rows, and those are the lowest
                // four since memory starts at the bottom.
                buffer[i] = 0;
                buffer[i + 1] = 0;
                buffer[i + 2] = 255;
            }
        };
        window_ = std::make_unique<TVideoWindow>();
        window_->resize(320, 240);
        window_->SetFilterGraph(graph_.get());
        window_->show();
    }
    void TearDown() override
    {
        // The components go before the graph, so each destructor withdraws from a graph that is
        // still there. The lifetime test at the end covers the opposite order.
        window_.reset();
        grabber_.reset();
        filter_.reset();
        graph_.reset();
        zelcam::sim::forgetCameras();
    }

    int framesSeen()
    {
        std::lock_guard lock(frames_.mutex);
        return frames_.count;
    }

    HRESULT render()
    {
        ICaptureGraphBuilder2* builder = nullptr;
        HRESULT hr = graph_->QueryInterface(IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&builder));
        if (FAILED(hr))
            return hr;
        // The grabber takes the place of the intermediate filter, so frames pass through it on
        // their way from the capture pin to the window's renderer. The null media type leaves the
        // major type open.
        hr = builder->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, filter_->BaseFilter(), grabber_->BaseFilter(),
            window_->BaseFilter());
        builder->Release();
        return hr;
    }

    HRESULT setFormat(const AM_MEDIA_TYPE& type)
    {
        ICaptureGraphBuilder2* builder = nullptr;
        graph_->QueryInterface(IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&builder));
        IAMStreamConfig* config = nullptr;
        // The interface is looked up on every call because it belongs to the current filter's pin,
        // and each activation binds a new filter.
        HRESULT hr = builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, filter_->BaseFilter(),
            IID_IAMStreamConfig, reinterpret_cast<void**>(&config));
        builder->Release();
        if (FAILED(hr))
            return hr;
        hr = config->SetFormat(&type);
        config->Release();
        return hr;
    }

    // Plays until n more frames came through the grabber.
    bool playFrames(int n)
    {
        // The count is taken before Play, so frames from an earlier run do not satisfy the wait
        // while the first new one already counts.
        const int before = framesSeen();
        if (!graph_->Play())
            return false;
        return waitFor([&] { return framesSeen() >= before + n; }, 20000);
    }

    std::unique_ptr<TFilterGraph> graph_;
    std::unique_ptr<TFilter> filter_;
    std::unique_ptr<TSampleGrabber> grabber_;
    std::unique_ptr<TVideoWindow> window_;
    Frames frames_;
};

} // namespace

TEST_F(ViewerTest, TheVideoInputsAreTheCameraAndTheTestDevices)
{
    TSysDevEnum devices(CLSID_VideoInputDeviceCategory);
    std::set<std::u16string> names;
    for (int i = 0; i < devices.CountFilters(); ++i) {
        names.insert(devices.Filters(i).FriendlyName);
        EXPECT_NE(devices.GetMoniker(i), nullptr);
    }
    EXPECT_EQ(names, (std::set<std::u16string> { u"ZelCam USB Camera", u"Test Pattern Camera", u"Test DV Camera" }));
    // The count itself is the first index out of range.
    EXPECT_EQ(devices.GetMoniker(devices.CountFilters()), nullptr);
    // Selecting again replaces the list: one entry is expected, not the audio device added to the
    // three cameras.
    devices.SelectGUIDCategory(CLSID_AudioInputDeviceCategory);
    ASSERT_EQ(devices.CountFilters(), 1);
    EXPECT_EQ(devices.Filters(0).FriendlyName, u"Test Microphone");
}

TEST_F(ViewerTest, ACameraIsPreviewedInAChosenFormatSwitchedWhileBuiltAndRebuiltAfterAFailure)
{
    TSysDevEnum devices(CLSID_VideoInputDeviceCategory);
    int camera = -1;
    for (int i = 0; i < devices.CountFilters(); ++i) {
        if (devices.Filters(i).FriendlyName == u"ZelCam USB Camera")
            camera = i;
    }
    ASSERT_GE(camera, 0);
    // The moniker has to be set before activation, since that is when the filter is bound.
    filter_->SetMoniker(devices.GetMoniker(camera));
    graph_->SetActive(true);
    ASSERT_EQ(filter_->LastResult(), S_OK);

    // The capture pin's formats, each described by the template, and the
    // captions made of them all distinct.
    TPinList pins(filter_->BaseFilter());
    ASSERT_EQ(pins.Count(), 1);
    EXPECT_EQ(pins.Name(0), u"Capture");
    TEnumMediaType formats;
    formats.EnumMediaType(pins.First());
    ASSERT_GT(formats.Count(), 3);
    const QRegularExpression pattern(QStringLiteral(
        R"(^Major Type: Video - Sub Type: (RGB24|RGB32|UYVY|MJPG) Format: VideoInfo \d+x\d+, \d+ bits, [\d.]+ fps$)"));
    std::set<QString> captions;
    int vga = -1, small = -1;
    for (int i = 0; i < formats.Count(); ++i) {
        const std::string description = formats.Items(i).MediaDescription();
        EXPECT_TRUE(pattern.match(QString::fromStdString(description)).hasMatch()) << description;
        captions.insert(captionOf(description));
        // vga ends up as the last matching 640x480 entry, while small keeps the first 800x600 one.
        // Searching for the subtype together with the size keeps the other subtypes out.
        if (description.find("RGB24 Format: VideoInfo 640x480,") != std::string::npos)
            vga = i;
        if (small < 0 && description.find("RGB24 Format: VideoInfo 800x600,") != std::string::npos)
            small = i;
    }
    // Captions carry no subtype, so two formats that differ in nothing else would collapse into
    // one entry of the set and make it smaller than the list.
    EXPECT_EQ(static_cast<int>(captions.size()), formats.Count());
    ASSERT_GE(vga, 0);
    ASSERT_GE(small, 0);
    EXPECT_TRUE(captionOf(formats.Items(vga).MediaDescription()).startsWith(QStringLiteral("640x480, 24 bits, ")));

    ASSERT_EQ(setFormat(formats.Items(vga).AMMediaType), S_OK);
    ASSERT_EQ(render(), S_OK);
    ASSERT_TRUE(playFrames(10));
    {
        std::lock_guard lock(frames_.mutex);
        EXPECT_EQ(frames_.header.biWidth, 640);
        EXPECT_EQ(frames_.header.biHeight, 480);
        EXPECT_EQ(frames_.header.biBitCount, 24);
        // A row of 640 * 3 = 1920 bytes is a multiple of four and needs no padding, so the length
        // is exactly 921600.
        EXPECT_EQ(frames_.length, 640 * 480 * 3);
    }
    // Upright: white bars on the left, black on the right, and the callback's
    // mark on the first rows in memory at the bottom of the picture.
    zelcam::picture::Picture frame;
    ASSERT_TRUE(grabber_->GetBitmap(frame));
    ASSERT_EQ(frame.width, 640);
    ASSERT_EQ(frame.height, 480);
    const uint8_t* middle = frame.row(240);
    // The three channels add up to 765 at most, so a sum above 600 means near white and one below
    // 150 near black.
    EXPECT_GT(middle[20 * 3] + middle[20 * 3 + 1] + middle[20 * 3 + 2], 600);
    EXPECT_LT(middle[620 * 3] + middle[620 * 3 + 1] + middle[620 * 3 + 2], 150);
    // x = 360 lies in the magenta bar; the mark is red.
    const uint8_t* bottom = frame.row(479);
    // Magenta is strong in red as well, so the blue byte is what tells the mark from the bar: 0 in
    // row 479, above 200 in row 10.
    EXPECT_EQ(bottom[360 * 3 + 2], 255);
    EXPECT_EQ(bottom[360 * 3], 0);
    EXPECT_GT(frame.row(10)[360 * 3], 200);
    // The window shows it, the mark at the bottom.
    QWidget* video = window_->VideoWidget();
    ASSERT_NE(video, nullptr);
    // The window is 320x240, half the frame in both directions, so pixel (180, 239) shows the
    // frame around (360, 478), inside the four marked rows. The wait allows for painting that lags
    // behind the frames.
    ASSERT_TRUE(waitFor([&] { return video->grab().toImage().pixel(180, 239) == qRgb(255, 0, 0); }, 5000));
    EXPECT_GT(qBlue(video->grab().toImage().pixel(180, 100)), 200);
    EXPECT_EQ(graph_->State(), gsPlaying);

    // Another format on the built graph: stop, set, render again (nothing
    // to do), play.
    ASSERT_TRUE(graph_->Stop());
    EXPECT_EQ(graph_->State(), gsStopped);
    // The format is changed on a pin that is already connected, which is why the graph is stopped
    // first.
    ASSERT_EQ(setFormat(formats.Items(small).AMMediaType), S_OK);
    EXPECT_EQ(render(), S_OK);
    ASSERT_TRUE(playFrames(3));
    {
        std::lock_guard lock(frames_.mutex);
        EXPECT_EQ(frames_.header.biWidth, 800);
        EXPECT_EQ(frames_.header.biHeight, 600);
    }
    ASSERT_TRUE(graph_->Stop());

    // A render that cannot succeed (4-bit pictures) reports its failure and
    // leaves nothing behind; the same components build again.
    graph_->ClearGraph();
    // ClearGraph leaves the graph active but its components without filters. Switching it off and
    // on again is what makes them create new ones.
    graph_->SetActive(false);
    // No grabber filter exists at this point; the component keeps the type and gives it to the one
    // made by the next activation.
    grabber_->SetMediaType(MEDIATYPE_Video, MEDIASUBTYPE_RGB4);
    graph_->SetActive(true);
    EXPECT_EQ(render(), VFW_E_CANNOT_CONNECT);
    // A new pin list is needed, because pins still refers to the filter of the first activation.
    EXPECT_FALSE(TPinList(filter_->BaseFilter()).Connected(0));
    graph_->ClearGraph();
    graph_->SetActive(false);
    grabber_->SetMediaType(MEDIATYPE_Video, MEDIASUBTYPE_RGB24);
    graph_->SetActive(true);
    // formats owns copies of the media types, so its entries remain usable although the filter
    // they were read from has been replaced.
    ASSERT_EQ(setFormat(formats.Items(vga).AMMediaType), S_OK);
    ASSERT_EQ(render(), S_OK);
    ASSERT_TRUE(playFrames(10));
    std::lock_guard lock(frames_.mutex);
    EXPECT_EQ(frames_.header.biWidth, 640);
}

TEST_F(ViewerTest, TheWindowGoesFullScreenAndBackAndKeepsItsAspectOption)
{
    TSysDevEnum devices(CLSID_VideoInputDeviceCategory);
    for (int i = 0; i < devices.CountFilters(); ++i) {
        if (devices.Filters(i).FriendlyName == u"Test Pattern Camera")
            filter_->SetMoniker(devices.GetMoniker(i));
    }
    // Set before activation on purpose: the window has no renderer yet and must keep the option
    // for later.
    window_->SetKeepAspectRatio(false);
    graph_->SetActive(true);
    ASSERT_EQ(render(), S_OK);
    ASSERT_TRUE(playFrames(2));
    auto* video = window_->VideoWidget();
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->parentWidget(), window_.get());
    EXPECT_EQ(video->geometry(), window_->rect());
    window_->resize(200, 100);
    // The resize has to reach the renderer's widget through resizeEvent, without rendering again.
    EXPECT_EQ(video->geometry(), QRect(0, 0, 200, 100));
    window_->SetFullScreen(true);
    EXPECT_TRUE(window_->FullScreen());
    // Full screen turns the video widget into a top-level window. Going back must restore both the
    // parent and the 200x100 geometry it had before.
    EXPECT_TRUE(video->isWindow());
    window_->SetFullScreen(false);
    EXPECT_FALSE(window_->FullScreen());
    EXPECT_EQ(video->parentWidget(), window_.get());
    EXPECT_EQ(video->geometry(), QRect(0, 0, 200, 100));
    // Cleared graphs take the renderer away.
    graph_->ClearGraph();
    // The graph itself is still active here; what has gone is the filter, and the widget with it.
    EXPECT_EQ(window_->VideoWidget(), nullptr);
    EXPECT_EQ(window_->BaseFilter(), nullptr);
}

TEST_F(ViewerTest, DeviceLostReachesTheGraphsEventHandler)
{
    TSysDevEnum devices(CLSID_VideoInputDeviceCategory);
    for (int i = 0; i < devices.CountFilters(); ++i) {
        if (devices.Filters(i).FriendlyName == u"ZelCam USB Camera")
            filter_->SetMoniker(devices.GetMoniker(i));
    }
    std::vector<LONG> codes;
    // The handler is called from TFilterGraph::event on the graph's own thread, so codes needs no
    // mutex, unlike the frame data.
    graph_->OnGraphEvent = [&](TFilterGraph*, LONG code, LONG_PTR, LONG_PTR) { codes.push_back(code); };
    graph_->SetActive(true);
    ASSERT_EQ(render(), S_OK);
    ASSERT_TRUE(playFrames(2));
    zelcam::sim::findCamera("sim:22")->unplug();
    ASSERT_TRUE(waitFor([&] { return !codes.empty(); }, 10000));
    // The comparison is with the whole vector, so a second notification or any other event seen by
    // then would fail the test.
    EXPECT_EQ(codes, std::vector<LONG> { EC_DEVICE_LOST });
    // The test does not call Stop, so the graph has to reach the stopped state by itself after the
    // loss.
    EXPECT_TRUE(waitFor([&] { return graph_->State() == gsStopped; }, 5000));
}

TEST(ViewerLifetimeTest, AGraphThatGoesFirstLeavesItsComponentsWithout)
{
    auto graph = std::make_unique<TFilterGraph>();
    TFilter filter;
    TSampleGrabber grabber;
    TVideoWindow window;
    filter.SetFilterGraph(graph.get());
    grabber.SetFilterGraph(graph.get());
    window.SetFilterGraph(graph.get());
    // The TFilter has no moniker and therefore gets no filter even now, which is why the checks
    // below leave it out.
    graph->SetActive(true);
    EXPECT_NE(grabber.BaseFilter(), nullptr);
    EXPECT_NE(window.BaseFilter(), nullptr);
    // The graph has each component drop its filter as it goes, and the QPointer members then turn
    // null. Without that, the component destructors at the end of the test would call
    // removeComponent on a deleted graph.
    graph.reset();
    EXPECT_EQ(filter.FilterGraph(), nullptr);
    EXPECT_EQ(grabber.BaseFilter(), nullptr);
    EXPECT_EQ(window.BaseFilter(), nullptr);
    EXPECT_EQ(window.VideoWidget(), nullptr);
}
