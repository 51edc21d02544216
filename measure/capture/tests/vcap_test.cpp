// The capture control on real pipelines: test cameras of GStreamer's own
// sources, a camera that fails on demand and the simulated zelcam camera;
// binding, building, previewing, the frame hand-over checked point by
// point, events of failing devices, a failed build and its retry, modes,
// settings, and the settings dialog.
#include "platform/dshow/tests/media_env.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <fstream>
#include <iterator>

#include "measure/capture/graphconfigdialog.h"
#include "measure/capture/tests/capture_devices.h"
#include "measure/capture/vcap.h"
#include "measure/capture/vcapstrings.h"
#include "platform/dshow/graph.h"
#include "platform/vcl/dialogs.h"
#include "sim/camera/camera_registry.h"

using namespace zelcam::capture;
using namespace zelcam::capture::testing;
using zelcam::dshow::testing::waitFor;

namespace {

::testing::Environment* const gMedia = ::testing::AddGlobalTestEnvironment(new zelcam::dshow::testing::MediaEnvironment);

// GoogleTest sets environments up in the order they were added, so the test cameras are registered
// after the media environment is up. Registration happens once for the process, not once per test.
class CaptureDevices : public ::testing::Environment {
public:
    void SetUp() override { registerCaptureTestDevices(); }
};
::testing::Environment* const gDevices = ::testing::AddGlobalTestEnvironment(new CaptureDevices);

constexpr const char* kZelCam = "ZelCam USB Camera";

// One handed-over frame as the handler saw it.
struct Grab {
    // Header and bytes are copies, so a test can read a frame after the handler has returned and
    // after the preview has stopped.
    FrameHeader header;
    std::vector<uint8_t> bytes;
};

// Gives each test a fresh control, its own directory and empty records. Message boxes and
// handed-over frames land in boxes_ and grabs_, which the tests then compare with what they
// expect.
class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/zelcam-capture-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Boxes are recorded and answered with Ok at once, so no modal box can hold up a test. The
        // former handler is kept for TearDown to put back.
        previousHandler_ = zelcam::vcl::setMessageHandler([this](QWidget*, const zelcam::vcl::Message& message) {
            EXPECT_EQ(message.caption, QStringLiteral("DirectShow - Capture"));
            boxes_.push_back(message.text.toStdString());
            return zelcam::vcl::MessageResult::Ok;
        });
        cap_ = std::make_unique<TVideoCapture>();
        cap_->OnBitmapGrabbed = [this](TCapturedBitmap* image, void* header, void* pixels, uint32_t size) {
            EXPECT_EQ(image, nullptr);
            Grab grab;
            // The header and pixels arrive as untyped pointers; size gives the number of pixel
            // bytes, row padding included.
            std::memcpy(&grab.header, header, sizeof grab.header);
            grab.bytes.assign(static_cast<uint8_t*>(pixels), static_cast<uint8_t*>(pixels) + size);
            grabs_.push_back(std::move(grab));
            // Runs after the frame is stored, so a test's hook that throws or stops the preview
            // still leaves the frame in grabs_.
            if (inHandler_)
                inHandler_();
        };
        cap_->OnFrameRendered = [this](QObject* sender) {
            EXPECT_EQ(sender, cap_.get());
            ++rendered_;
        };
    }

    void TearDown() override
    {
        // The control goes first: its callbacks write into this fixture, and a box raised while it
        // is torn down still reaches the recording handler. The directory goes last, when the
        // control is done with its files.
        cap_.reset();
        zelcam::vcl::setMessageHandler(previousHandler_);
        std::filesystem::remove_all(dir_);
    }

    // Settings for one video device and nothing else, as the dialog leaves them.
    TGraphConfig settingsFor(const std::string& source)
    {
        TGraphConfig config;
        // Audio is left at its default here; tests that need it set WantAudio and ACapSource
        // themselves.
        config.VCapSource = source;
        config.WantPreview = true;
        config.WantBitmaps = true;
        config.WantCapture = true;
        // Both file names lie in the test's own directory, so TearDown clears away whatever a test
        // leaves there.
        config.CaptureFileName = (dir_ / "capture.avi").string();
        config.TempCaptureFileName = (dir_ / "captemp.avi").string();
        return config;
    }

    // Arms a request and waits for the frame it brings.
    bool grabOne()
    {
        // The count is taken before the request is armed, so a frame that arrives at once still
        // counts as new.
        const size_t before = grabs_.size();
        // A refused request returns false straight away instead of waiting for a frame that will
        // not come.
        if (!cap_->RequestBitmap())
            return false;
        return waitFor([&] { return grabs_.size() > before; }, 20000);
    }

    std::filesystem::path dir_;
    zelcam::vcl::MessageHandler previousHandler_;
    std::unique_ptr<TVideoCapture> cap_;
    std::vector<std::string> boxes_;
    std::vector<Grab> grabs_;
    // Empty unless a test sets it. A test that goes on grabbing after its hook has done its work
    // sets it back to nullptr.
    std::function<void()> inHandler_;
    // Goes up with OnFrameRendered, whether or not a bitmap was requested, so tests can use it to
    // see that the stream moves on.
    int rendered_ = 0;
};

// The gradient camera's picture, checked against its plain definition: a
// bottom-up DIB with rows padded to four bytes.
void expectGradient(const Grab& grab)
{
    const BITMAPINFOHEADER& h = grab.header.bmiHeader;
    // A failed ASSERT leaves just this helper; the calling test carries on with the failure
    // recorded.
    ASSERT_EQ(h.biSize, 40u);
    ASSERT_EQ(h.biWidth, kGradientWidth);
    ASSERT_EQ(h.biHeight, kGradientHeight);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biCompression, BI_RGB);
    EXPECT_EQ(grab.header.bmiColors[0], 0u);
    const size_t stride = 968; // 322 * 3 = 966, padded to 4
    ASSERT_EQ(grab.bytes.size(), stride * kGradientHeight);
    // For an uncompressed BI_RGB picture the header may give 0 as the image size, so the field is
    // compared only when it is filled in.
    if (h.biSizeImage) {
        EXPECT_EQ(h.biSizeImage, stride * kGradientHeight);
    }
    // Points are stored blue, green, red. Red is the same over the whole frame, so the first
    // point's value serves for the rest.
    const uint8_t red = grab.bytes[2];
    // Mismatches are counted and reported as one number, as a failure for each point would bury
    // the log.
    int wrong = 0;
    for (int row = 0; row < kGradientHeight; ++row) {
        const int y = kGradientHeight - 1 - row; // picture row of this memory row
        for (int x = 0; x < kGradientWidth; ++x) {
            const uint8_t* point = grab.bytes.data() + row * stride + x * 3;
            // Blue carries the picture row and green the column, each cut to eight bits: at x =
            // 300 green must be 300 - 256 = 44. A shifted row, a wrong stride or a flipped picture
            // would all show here.
            if (point[0] != static_cast<uint8_t>(y) || point[1] != static_cast<uint8_t>(x) || point[2] != red)
                ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(CaptureTest, DevicesAreListedByShownNameAndBlankNamesAreLeftOut)
{
    ASSERT_TRUE(cap_->InitGraphBuilder());
    const auto names = GetVideoCaptureDevices(false);
    // Two cameras share this name. The second is listed with " (2)" added, so each listed name
    // leads to one device.
    EXPECT_EQ(std::count(names.begin(), names.end(), kTwinCamera), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), std::string(kTwinCamera) + " (2)"), 1);
    // find_first_not_of gives npos for an empty name as well as for one made of spaces and tabs,
    // so both kinds are caught.
    for (const auto& name : names)
        EXPECT_NE(name.find_first_not_of(" \t"), std::string::npos) << "a blank name is listed";
    EXPECT_NE(std::find(names.begin(), names.end(), kZelCam), names.end());
    // The listed name, suffix included, is also the key for looking a device up; a name that
    // matches no entry gives null.
    EXPECT_NE(DeviceMonikerByName(VideoInputDevices, std::string(kTwinCamera) + " (2)"), nullptr);
    EXPECT_EQ(DeviceMonikerByName(VideoInputDevices, "twin camera"), nullptr);
    EXPECT_FALSE(GetAudioCaptureDevices(false).empty());
    EXPECT_FALSE(GetVideoCompressors(false).empty());
}

TEST_F(CaptureTest, PreviewHandsOverFramesWithTheirHeaderAndBytesThenStops)
{
    EXPECT_FALSE(cap_->RequestBitmap()) << "no graph runs yet";
    int started = 0, stopped = 0, changed = 0;
    // The events are hooked up before the settings are applied, because ApplyGraphConfig starts
    // the preview itself and would otherwise fire them unseen.
    cap_->OnStartPreview = [&](QObject* sender) {
        EXPECT_EQ(sender, cap_.get());
        ++started;
    };
    cap_->OnStopPreview = [&](QObject*) { ++stopped; };
    cap_->OnChangeDevice = [&](QObject*) { ++changed; };
    const TGraphConfig config = settingsFor(kGradientCamera);
    cap_->ApplyGraphConfig(&config);
    // The streamed text is evaluated only when the check fails, that is when boxes_ has an entry,
    // so front() is not called on an empty list.
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();
    ASSERT_TRUE(cap_->Previewing());
    EXPECT_EQ(started, 1);
    EXPECT_EQ(changed, 1);
    // StartPreview on a running preview returns true but fires no second OnStartPreview, which is
    // why started stays at 1.
    EXPECT_TRUE(cap_->StartPreview()) << "a running preview is not started again";
    EXPECT_EQ(started, 1);

    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(grabOne()) << "frame " << i;
        expectGradient(grabs_.back());
    }
    // Blue and green are fixed by position, so red is what tells one frame from another.
    EXPECT_NE(grabs_.front().bytes[2], grabs_.back().bytes[2]) << "ten frames, not one frame ten times";
    EXPECT_GT(rendered_, 0);

    EXPECT_TRUE(cap_->StopPreview());
    EXPECT_EQ(stopped, 1);
    EXPECT_FALSE(cap_->Previewing());
    EXPECT_FALSE(cap_->RequestBitmap());
    // A stop with no preview running returns false, unlike the first stop above.
    EXPECT_FALSE(cap_->StopPreview());
    // The held capture branch wrote nothing into the file.
    const auto file = dir_ / "capture.avi";
    // The file may be missing or present but empty; both count as nothing written.
    EXPECT_EQ(std::filesystem::exists(file) ? std::filesystem::file_size(file) : 0u, 0u);
}

TEST_F(CaptureTest, AFileOfTheCaptureFilesNameOutlivesPreviews)
{
    const auto file = dir_ / "capture.avi";
    const std::string users = "the user's own file";
    // The unnamed stream closes at the end of this statement, so the text is in the file before
    // the graph is built.
    std::ofstream(file) << users;
    const TGraphConfig config = settingsFor(kGradientCamera);
    cap_->ApplyGraphConfig(&config);
    ASSERT_TRUE(cap_->Previewing()) << (boxes_.empty() ? "" : boxes_.front());
    // The first run is stopped and started again, the second just stopped, so the file has to
    // outlive a stop, a restart and, below, the end of the control.
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(grabOne()) << "run " << run;
        ASSERT_TRUE(cap_->StopPreview());
        if (run == 0) {
            ASSERT_TRUE(cap_->StartPreview());
        }
    }
    // Destroying the control before reading makes its own clean-up part of what is checked.
    cap_.reset();
    std::ifstream in(file);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, users);
}

TEST_F(CaptureTest, TwoRequestsBeforeAFrameStoreOneFrame)
{
    const TGraphConfig config = settingsFor(kGradientCamera);
    cap_->ApplyGraphConfig(&config);
    ASSERT_TRUE(cap_->Previewing());
    ASSERT_TRUE(cap_->RequestBitmap());
    // A second request while one is pending also succeeds, but it is not queued: one frame serves
    // both.
    ASSERT_TRUE(cap_->RequestBitmap());
    ASSERT_TRUE(waitFor([&] { return !grabs_.empty(); }, 20000));
    // Five more rendered frames give a wrongly stored second bitmap time to arrive before the
    // count is checked.
    const int seen = rendered_;
    ASSERT_TRUE(waitFor([&] { return rendered_ >= seen + 5; }, 20000));
    EXPECT_EQ(grabs_.size(), 1u);
}

TEST_F(CaptureTest, AHandlerThatStopsThePreviewWithARequestArmedReturns)
{
    const TGraphConfig config = settingsFor(kGradientCamera);
    cap_->ApplyGraphConfig(&config);
    ASSERT_TRUE(cap_->Previewing());
    bool stoppedInside = false;
    inHandler_ = [&] {
        // Armed while the handler runs: the streaming thread stores the next
        // frame while this thread stops the graph.
        cap_->RequestBitmap();
        // The pause gives the streaming thread time to take up the newly armed request before the
        // stop below.
        QThread::msleep(100);
        // The stop is called from inside the hand-over, so it must return without waiting for this
        // same handler to finish.
        stoppedInside = cap_->StopPreview();
    };
    ASSERT_TRUE(grabOne());
    EXPECT_TRUE(stoppedInside);
    EXPECT_FALSE(cap_->Previewing());
    // Cleared so that the grab from the new preview does not stop it again.
    inHandler_ = nullptr;
    // The frame is still there to read after the handler, and a new
    // preview hands over frames again.
    expectGradient(grabs_.back());
    ASSERT_TRUE(cap_->StartPreview());
    ASSERT_TRUE(grabOne());
    expectGradient(grabs_.back());
}

TEST_F(CaptureTest, AHandlerThatThrowsDoesNotStopTheHandOver)
{
    const TGraphConfig config = settingsFor(kGradientCamera);
    cap_->ApplyGraphConfig(&config);
    // The frame is stored before the throw, so the first grabOne still succeeds; the second shows
    // that the exception did not block later hand-overs.
    inHandler_ = [] { throw std::runtime_error("handler failed"); };
    ASSERT_TRUE(grabOne());
    inHandler_ = nullptr;
    ASSERT_TRUE(grabOne());
}

TEST_F(CaptureTest, AnErrorAbortStopsThePreviewSoRequestsFail)
{
    const TGraphConfig config = settingsFor(kGradientCamera);
    cap_->ApplyGraphConfig(&config);
    ASSERT_TRUE(grabOne());
    int aborted = 0;
    cap_->OnAborted = [&](QObject*) { ++aborted; };
    // The control hands out its graph as an interface; the cast reaches the class behind it, whose
    // GStreamer pipeline the test needs.
    auto* graph = dynamic_cast<zelcam::dshow::FilterGraph*>(cap_->FilterGraph());
    ASSERT_NE(graph, nullptr);
    // gst_bin_get_by_name returns a new reference, which is given back below.
    GstElement* grabber = gst_bin_get_by_name(GST_BIN(graph->pipeline()), "MyBitmapGrabber");
    ASSERT_NE(grabber, nullptr);
    GError* error = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED, "broken stream");
    // Posts the error as if the grabber had failed, while the stream itself is unharmed. Posting
    // takes over the message, and the message holds its own copy of the error, so the test still
    // frees its own.
    gst_element_post_message(grabber, gst_message_new_error(GST_OBJECT(grabber), error, "test"));
    g_error_free(error);
    gst_object_unref(grabber);
    ASSERT_TRUE(waitFor([&] { return aborted > 0; }, 20000));
    // One error must lead to one OnAborted, even though the preview is stopped as a result.
    EXPECT_EQ(aborted, 1);
    EXPECT_FALSE(cap_->Previewing());
    EXPECT_FALSE(cap_->RequestBitmap());
}

TEST_F(CaptureTest, ADeviceThatFailsOnceStopsThePreviewAndItStartsAgain)
{
    const TGraphConfig config = settingsFor(kGradientCamera);
    cap_->ApplyGraphConfig(&config);
    ASSERT_TRUE(grabOne());
    int lost = 0, stopped = 0, started = 0;
    cap_->OnDeviceLost = [&](QObject*) { ++lost; };
    cap_->OnStopPreview = [&](QObject*) { ++stopped; };
    // Hooked up after the first preview is running, so started counts just the restart.
    cap_->OnStartPreview = [&](QObject*) { ++started; };
    gGradientFailOnce = true;
    // Both counters are awaited because the restart follows the loss; checking after the loss
    // alone could find the preview still down.
    ASSERT_TRUE(waitFor([&] { return lost > 0 && started > 0; }, 20000));
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(stopped, 1);
    EXPECT_TRUE(cap_->Previewing());
    ASSERT_TRUE(grabOne());
    expectGradient(grabs_.back());
    // A loss that is recovered from shows no box, in contrast to the unplugged camera in the last
    // test.
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(CaptureTest, AFailedBuildLeavesNothingBehindAndARetryWorks)
{
    // The faulty camera comes up in a format nothing can show.
    const TGraphConfig config = settingsFor(kFaultyCamera);
    cap_->ApplyGraphConfig(&config);
    // Fatal, because the next line reads the first entry.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "Can't render preview stream!");
    EXPECT_FALSE(cap_->GraphBuilt());
    EXPECT_FALSE(cap_->Previewing());
    EXPECT_FALSE(cap_->RequestBitmap());
    IBaseFilter* left = nullptr;
    // Filters a build adds to the graph, looked up by name; finding one would mean that the failed
    // build was not fully undone.
    for (const WCHAR* name : { u"MySmartTee", u"MyBitmapGrabber", u"AVI Mux" }) {
        EXPECT_NE(cap_->FilterGraph()->FindFilterByName(name, &left), S_OK);
        if (left)
            left->Release();
    }
    // A format that shows: the next build works.
    ASSERT_EQ(cap_->VideoModeCount(), 2);
    // Modes can still be listed and set after the failed build. StartPreview then builds the graph
    // anew with the chosen format.
    ASSERT_TRUE(cap_->SetVideoMode(1));
    ASSERT_TRUE(cap_->StartPreview());
    ASSERT_TRUE(grabOne());
    EXPECT_EQ(grabs_.back().header.bmiHeader.biWidth, 320);
}

TEST_F(CaptureTest, AnUnknownSourceShowsTheMissingDeviceBoxAndLeavesNoGraph)
{
    const TGraphConfig config = settingsFor("No Such Camera");
    cap_->ApplyGraphConfig(&config);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "Error 0.\r\nCan't create video capture filter - propably you havn't video capture device!");
    // Here no graph exists at all, whereas the failed build above leaves one that can still be
    // searched.
    EXPECT_EQ(cap_->FilterGraph(), nullptr);
    EXPECT_FALSE(cap_->StartPreview());
    // The repeated start fails quietly: the box from ApplyGraphConfig stays the only one.
    EXPECT_EQ(boxes_.size(), 1u);
    // -1 stands for no current mode, as 0 would be a valid index.
    EXPECT_EQ(cap_->CurrentVideoModeIndex(), -1);
    EXPECT_EQ(cap_->VideoModeCount(), 0);
}

TEST_F(CaptureTest, CaptureFilesAreRequiredAndOnlyTheControlsOwnAreDeleted)
{
    TGraphConfig config = settingsFor(kTwinCamera);
    // With no preview wanted the graph is still built, so this test can follow the file through
    // building and teardown alone.
    config.WantPreview = false;
    config.UseTempFile = true;
    // An existing file of the user's under the temporary name.
    const auto users = dir_ / "captemp.avi";
    std::ofstream(users) << "the user's own file";
    cap_->ApplyGraphConfig(&config);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(cap_->GraphBuilt());
    cap_->SetVideoMode(1); // tears the graph down
    EXPECT_FALSE(cap_->GraphBuilt());
    EXPECT_TRUE(std::filesystem::exists(users));
    // The text written above is 19 characters long, so an equal size shows that the file was
    // neither emptied nor added to.
    EXPECT_EQ(std::filesystem::file_size(users), 19u);

    // A file that turns up under the name while the graph stands is the
    // user's: the writer never made it.
    cap_->SetTempCaptureFileName((dir_ / "later.avi").string());
    ASSERT_TRUE(cap_->StartPreview());
    // The name was free when the graph was built, so a rule that asked just whether the file
    // existed beforehand would wrongly delete this one at teardown.
    std::ofstream(dir_ / "later.avi") << "made by the user";
    cap_->SetVideoMode(0);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "later.avi"));

    // A name the control brings into being is its own to delete.
    cap_->SetTempCaptureFileName((dir_ / "mine.avi").string());
    // Preallocation makes the file while the graph is being built, so the control is its maker and
    // removes it at teardown.
    cap_->DoPreallocFile = true;
    cap_->PreallocFileSize = 1;
    ASSERT_TRUE(cap_->StartPreview());
    EXPECT_TRUE(std::filesystem::exists(dir_ / "mine.avi"));
    cap_->SetVideoMode(0);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "mine.avi"));

    // Settings that ask for a file of no size preallocated (an empty line
    // does) make the file alone.
    cap_->PreallocFileSize = 0;
    cap_->SetTempCaptureFileName((dir_ / "empty.avi").string());
    ASSERT_TRUE(cap_->StartPreview()) << (boxes_.empty() ? "" : boxes_.back());
    EXPECT_TRUE(std::filesystem::exists(dir_ / "empty.avi"));
    cap_->SetVideoMode(1);

    // With an empty name the start is refused with a box, and no half-built graph is left.
    cap_->SetTempCaptureFileName("");
    EXPECT_FALSE(cap_->StartPreview());
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_.back(), "Capture filename required!");
    EXPECT_FALSE(cap_->GraphBuilt());
}

TEST_F(CaptureTest, TheFrameRateSetterAndARateNeverSet)
{
    // 1 and 50 are kept while 0.5 and 60 become 25, so both ends belong to the range. NaN compares
    // false with any number, so a setter that tested just for too small or too large would let it
    // through.
    const std::pair<double, double> cases[] = { { 0.5, 25 }, { 60, 25 }, { std::nan(""), 25 }, { 1, 1 }, { 50, 50 },
        { 0, 25 }, { -3, 25 }, { 12.5, 12.5 } };
    for (const auto& [value, stored] : cases) {
        cap_->SetFrameRate(value);
        EXPECT_EQ(cap_->FrameRate(), stored) << value;
    }
    // A second control is needed because the loop has already given cap_ a rate.
    TVideoCapture fresh;
    EXPECT_EQ(fresh.FrameRate(), 0);
    // The rate is switched on while still 0; the build must cope with that and show no box.
    fresh.UseFrameRate = true;
    TGraphConfig config = settingsFor(kTwinCamera);
    config.WantPreview = false;
    fresh.ApplyGraphConfig(&config);
    EXPECT_TRUE(fresh.GraphBuilt());
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

TEST_F(CaptureTest, ModesListSelectAndChangeTheHandedOverSize)
{
    TGraphConfig config = settingsFor(std::string(kTwinCamera) + " (2)");
    cap_->ApplyGraphConfig(&config);
    ASSERT_TRUE(cap_->Previewing());
    ASSERT_EQ(cap_->VideoModeCount(), 2);
    VideoMode mode;
    cap_->GetVideoMode(1, mode);
    EXPECT_EQ(VideoModeName(mode), "160x120x24b (RGB24)");
    EXPECT_NEAR(mode.FrameRate, 30, 0.001);
    EXPECT_EQ(cap_->CurrentVideoModeIndex(), 0);
    ASSERT_TRUE(grabOne());
    EXPECT_EQ(grabs_.back().header.bmiHeader.biWidth, 320);

    int changed = 0;
    cap_->OnChangeVCapMode = [&](QObject*) { ++changed; };
    // Selects by the mode's contents rather than by index. The graph is torn down for it, so the
    // new size takes effect with the next StartPreview.
    ASSERT_TRUE(cap_->SelectVideoMode(mode));
    EXPECT_EQ(changed, 1);
    EXPECT_FALSE(cap_->GraphBuilt());
    ASSERT_TRUE(cap_->StartPreview());
    EXPECT_EQ(cap_->CurrentVideoModeIndex(), 1);
    ASSERT_TRUE(grabOne());
    EXPECT_EQ(grabs_.back().header.bmiHeader.biWidth, 160);
    EXPECT_EQ(grabs_.back().header.bmiHeader.biHeight, 120);
    // A row is 160 * 3 = 480 bytes, already a multiple of four, so there is no padding: 480 * 120
    // = 57600 bytes.
    EXPECT_EQ(grabs_.back().bytes.size(), 160u * 3 * 120);
    VideoMode none;
    cap_->GetVideoMode(7, none);
    // An index past the end yields an empty mode, recognised by its width of 0.
    EXPECT_EQ(none.Width, 0);
    EXPECT_FALSE(cap_->SetVideoMode(-1));

    // The settings name the second camera and its mode and bring them back.
    TGraphConfig saved;
    cap_->GetGraphConfig(&saved);
    EXPECT_EQ(saved.VCapSource, std::string(kTwinCamera) + " (2)");
    EXPECT_EQ(saved.VideoMode.Width, 160);
    EXPECT_EQ(saved.VideoMode.SubType, MEDIASUBTYPE_RGB24);
    EXPECT_TRUE(saved.VCompState.empty());
    TVideoCapture other;
    TGraphConfig loaded;
    // The settings pass through their saved text form, so this checks writing and reading as well
    // as applying them.
    loaded.LoadGraphConfig(saved.SaveGraphConfig());
    other.ApplyGraphConfig(&loaded);
    EXPECT_EQ(other.CurrentVideoModeIndex(), 1);
    EXPECT_EQ(other.GetVideoCaptureDeviceName(), std::string(kTwinCamera) + " (2)");
    // After the lists were made anew, the first control still knows its camera.
    EXPECT_EQ(cap_->GetVideoCaptureDeviceName(), std::string(kTwinCamera) + " (2)");
}

TEST_F(CaptureTest, ADvCameraHasTheDecodersFourSizes)
{
    TGraphConfig config = settingsFor(zelcam::dshow::testing::kDvCamera);
    config.WantCapture = false;
    cap_->ApplyGraphConfig(&config);
    EXPECT_TRUE(cap_->IsDVSource());
    ASSERT_EQ(cap_->VideoModeCount(), 4);
    // The names carry no subtype here. The smallest width is 88, not 720 / 8 = 90, so the sizes
    // cannot be worked out by halving.
    const char* names[] = { "720x576x24b", "360x288x24b", "180x144x24b", "88x72x24b" };
    for (int i = 0; i < 4; ++i) {
        VideoMode mode;
        cap_->GetVideoMode(i, mode);
        EXPECT_EQ(VideoModeName(mode), names[i]);
    }
    VideoMode outside;
    cap_->GetVideoMode(4, outside);
    EXPECT_EQ(outside.Width, 0);
    // The result is false although the size is taken: DVResolution changes, and the frame grabbed
    // below is 180 wide. An index out of range also returns false but leaves the resolution as it
    // was.
    EXPECT_FALSE(cap_->SetVideoMode(2));
    EXPECT_EQ(cap_->DVResolution(), dvrQuater);
    EXPECT_FALSE(cap_->SetVideoMode(9));
    EXPECT_EQ(cap_->DVResolution(), dvrQuater);
    ASSERT_TRUE(cap_->StartPreview()) << (boxes_.empty() ? "" : boxes_.front());
    ASSERT_TRUE(grabOne());
    EXPECT_EQ(grabs_.back().header.bmiHeader.biWidth, 180);
    VideoMode current;
    cap_->GetCurrentVideoMode(current);
    EXPECT_EQ(current.Width, 180);
}

TEST_F(CaptureTest, DialogsOfTheBuiltGraph)
{
    TGraphConfig config = settingsFor(kZelCam);
    cap_->ApplyGraphConfig(&config);
    ASSERT_TRUE(cap_->GraphBuilt());
    EXPECT_TRUE(cap_->AvailableDialogs.test(3)) << "the camera's pages";
    EXPECT_TRUE(cap_->AvailableDialogs.test(9)) << "the capture pin's format page";
    for (int n : { 0, 1, 2, 4, 5, 7, 8, 10 })
        EXPECT_FALSE(cap_->AvailableDialogs.test(n)) << n;
    // Dialog numbers that are not available, including large ones, must be refused and not opened.
    EXPECT_FALSE(cap_->ShowCaptureDialog(7));
    EXPECT_FALSE(cap_->ShowCaptureDialog(16));
    EXPECT_FALSE(cap_->ShowCaptureDialog(255));
    // The format page in its frame: closed at once, the preview comes back.
    QTimer::singleShot(500, [] {
        // Runs inside the modal loop of ShowCaptureDialog, which blocks until the frame is closed;
        // without this the call below would not return.
        if (QWidget* frame = QApplication::activeModalWidget())
            frame->close();
    });
    EXPECT_TRUE(cap_->ShowCaptureDialog(9));
    EXPECT_TRUE(cap_->Previewing());

    TGraphConfig twin = settingsFor(kTwinCamera);
    // Applying new settings to a running control replaces its graph, and the available dialogs
    // must then match the new camera.
    cap_->ApplyGraphConfig(&twin);
    EXPECT_FALSE(cap_->AvailableDialogs.test(3)) << "a camera without pages of its own";
    EXPECT_TRUE(cap_->AvailableDialogs.test(9));
}

TEST_F(CaptureTest, TheVideoWindowFollowsTheControlsSize)
{
    // As a window shows it: a hidden control learns its new size when shown.
    cap_->show();
    const TGraphConfig config = settingsFor(kTwinCamera);
    cap_->ApplyGraphConfig(&config);
    IVideoWindow* window = nullptr;
    ASSERT_EQ(cap_->FilterGraph()->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window)), S_OK);
    // Starting left and top at -1 means a call that wrote nothing would not pass for position 0,
    // 0.
    LONG left = -1, top = -1, width = 0, height = 0;
    window->GetWindowPosition(&left, &top, &width, &height);
    EXPECT_EQ(QRect(left, top, width, height), QRect(0, 0, 100, 100));
    // Qt delivers the resize of a visible widget at once, so the video window can be checked
    // without waiting.
    cap_->resize(240, 130);
    window->GetWindowPosition(&left, &top, &width, &height);
    EXPECT_EQ(QRect(left, top, width, height), QRect(0, 0, 240, 130));
    window->Release();
}

TEST_F(CaptureTest, DestroyedWhileFramesAreHandedOver)
{
    const TGraphConfig config = settingsFor(kGradientCamera);
    cap_->ApplyGraphConfig(&config);
    ASSERT_TRUE(grabOne());
    // Requests armed back to back while frames stream in.
    for (int i = 0; i < 20; ++i) {
        cap_->RequestBitmap();
        // Lets posted hand-overs be delivered between requests, so arming and delivery overlap in
        // varying order.
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    // Leaves a request armed on purpose, so the control is destroyed with a hand-over possibly
    // under way.
    cap_->RequestBitmap();
    cap_.reset();
    // Messages posted before the end reach nobody.
    QCoreApplication::processEvents();
}

// --- The settings dialog -------------------------------------------------------------

// Runs the dialog and does what the test says once it is up.
bool runDialog(TGraphConfig& config, const std::function<void(TFGraphConfig&)>& act)
{
    // The timer is set before the dialog opens and fires in the dialog's own event loop. The act
    // must close the form, or the call below would not return; capturing by reference works
    // because this function is still on the stack then.
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<TFGraphConfig*>(QApplication::activeModalWidget());
        if (!form) {
            ADD_FAILURE() << "no dialog";
            return;
        }
        act(*form);
    });
    return ExecuteGraphConfigDialog(&config);
}

TEST_F(CaptureTest, AudioModesListSelectAndComeBackThroughTheSettings)
{
    TGraphConfig config = settingsFor(kTwinCamera);
    config.WantAudio = true;
    config.ACapSource = zelcam::dshow::testing::kMicrophone;
    cap_->ApplyGraphConfig(&config);
    ASSERT_TRUE(cap_->Previewing()) << (boxes_.empty() ? "" : boxes_.front());
    ASSERT_EQ(cap_->AudioModeCount(), 2);
    AudioMode first, second, none;
    cap_->GetAudioMode(0, first);
    cap_->GetAudioMode(1, second);
    // Index 2 is past the two modes and leaves an empty one with a sample rate of 0.
    cap_->GetAudioMode(2, none);
    EXPECT_EQ(second.MajorType, MEDIATYPE_Audio);
    EXPECT_EQ(second.SampleRate, 8000);
    EXPECT_GT(second.Channels, 0);
    EXPECT_FALSE(SameAudioMode(first, second));
    EXPECT_EQ(none.SampleRate, 0);
    EXPECT_FALSE(cap_->SetAudioMode(2));

    int changed = 0;
    cap_->OnChangeACapMode = [&](QObject*) { ++changed; };
    // Unlike a change of video mode, this keeps the preview running, so no StartPreview follows.
    ASSERT_TRUE(cap_->SelectAudioMode(second));
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(cap_->Previewing()) << "the preview runs on";
    AudioMode current;
    cap_->GetCurrentAudioMode(current);
    EXPECT_TRUE(SameAudioMode(current, second));
    // Selecting the mode already in use succeeds but fires no event.
    EXPECT_TRUE(cap_->SelectAudioMode(second));
    EXPECT_EQ(changed, 1) << "the current mode is not set again";

    TGraphConfig saved;
    cap_->GetGraphConfig(&saved);
    EXPECT_TRUE(saved.WantAudio);
    EXPECT_EQ(saved.ACapSource, zelcam::dshow::testing::kMicrophone);
    EXPECT_EQ(saved.AudioMode.SampleRate, 8000);
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

TEST_F(CaptureTest, TheSettingsDialogKeepsDeviceAndFlagsAndResetsTheRest)
{
    ASSERT_TRUE(cap_->InitGraphBuilder());
    TGraphConfig config = settingsFor(kTwinCamera);
    config.WantAudio = true;
    config.ACapSource = zelcam::dshow::testing::kMicrophone;
    // This width and the compressor state below are planted so that their clearing by the dialog
    // can be seen.
    config.VideoMode.Width = 160;
    config.VCompState = { 1 };
    // Starts as true, so the check for false fails if the form code did not run.
    bool enabledAfterUncheck = true;
    QStringList listed;
    const bool ok = runDialog(config, [&](TFGraphConfig& form) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Capture graph configuration"));
        EXPECT_EQ(form.size(), QSize(511, 60));
        EXPECT_EQ(form.cbVSources->currentText(), QString::fromLatin1(kTwinCamera));
        for (int i = 0; i < form.cbVSources->count(); ++i)
            listed << form.cbVSources->itemText(i);
        EXPECT_TRUE(form.cbWantBitmaps->isEnabled());
        // Unticking the preview disables the bitmaps box but must not untick it; its value is
        // checked after the dialog closes.
        form.cbWantPreview->click();
        enabledAfterUncheck = form.cbWantBitmaps->isEnabled();
        form.cbVSources->setCurrentIndex(form.cbVSources->findText(QString::fromLatin1(kTwinCamera) + " (2)"));
        form.Button1->click();
    });
    ASSERT_TRUE(ok);
    EXPECT_FALSE(enabledAfterUncheck);
    EXPECT_TRUE(listed.contains(QString::fromLatin1(kTwinCamera) + " (2)"));
    EXPECT_FALSE(config.WantPreview);
    EXPECT_TRUE(config.WantBitmaps) << "kept though disabled";
    EXPECT_TRUE(config.WantCapture);
    EXPECT_EQ(config.VCapSource, std::string(kTwinCamera) + " (2)");
    EXPECT_FALSE(config.WantAudio);
    EXPECT_TRUE(config.ACapSource.empty());
    EXPECT_EQ(config.VideoMode.Width, 0);
    EXPECT_TRUE(config.VCompState.empty());
    EXPECT_TRUE(config.WantAudioPreview);
    // settingsFor gave a full path, so the bare name shows that the dialog put the default back.
    EXPECT_EQ(config.CaptureFileName, "capture.avi");
}

TEST_F(CaptureTest, TheSettingsDialogWithAnUnlistedDeviceAndCancel)
{
    ASSERT_TRUE(cap_->InitGraphBuilder());
    TGraphConfig config = settingsFor("Gone Camera");
    // Comparing the whole saved text catches a change in any setting it holds, not just in the box
    // clicked below.
    const std::string before = config.SaveGraphConfig();
    EXPECT_FALSE(runDialog(config, [](TFGraphConfig& form) {
        EXPECT_EQ(form.cbVSources->currentIndex(), -1);
        // Changes something before cancelling, so there is an edit to throw away.
        form.cbWantCapture->click();
        form.Button2->click();
    }));
    EXPECT_EQ(config.SaveGraphConfig(), before);
    // Accepting with no device selected stores an empty source, so the unlisted name is lost.
    EXPECT_TRUE(runDialog(config, [](TFGraphConfig& form) { form.Button1->click(); }));
    EXPECT_EQ(config.VCapSource, "");
}

// Last: the simulated camera stays unplugged for the rest of the process.
TEST_F(CaptureTest, AnUnpluggedCameraStopsThePreviewForGood)
{
    const TGraphConfig config = settingsFor(kZelCam);
    cap_->ApplyGraphConfig(&config);
    ASSERT_TRUE(cap_->Previewing()) << (boxes_.empty() ? "" : boxes_.front());
    ASSERT_TRUE(grabOne());
    EXPECT_EQ(grabs_.back().header.bmiHeader.biBitCount, 24);
    int lost = 0;
    cap_->OnDeviceLost = [&](QObject*) { ++lost; };
    zelcam::sim::findCamera("sim:22")->unplug();
    // Waits for the loss and the stop together, as one may be seen before the other.
    ASSERT_TRUE(waitFor([&] { return lost > 0 && !cap_->Previewing(); }, 20000));
    // The try to start again finds no camera.
    EXPECT_TRUE(waitFor([&] { return !boxes_.empty(); }, 5000));
    // Handles events still in the queue, so a late restart would show up in the checks that
    // follow.
    QCoreApplication::processEvents();
    EXPECT_FALSE(cap_->Previewing());
    EXPECT_FALSE(cap_->RequestBitmap());
}

} // namespace
