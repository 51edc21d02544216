// zelcamsrc in real pipelines on simulated cameras: caps from the driver's
// ranges, negotiation through the driver, frames of the negotiated size,
// pictures top-down in the driver's orientation and their colours, and a
// lost camera reported on the bus.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "driver/gst/tests/gst_test_env.h"

#include <gst/video/video.h>

#include "driver/convert/select.h"
#include "driver/gst/caps.h"
#include "platform/kernel/delay.h"
#include "platform/kernel/registry.h"
#include "platform/kernel/zwregistry.h"
#include "platform/usbcamd/stream_class.h"
#include "sim/camera/camera_registry.h"
#include "sim/camera/raw_frames.h"
#include "sim/camera/sim_transport_provider.h"

using namespace zelcam::gst::testing;

namespace {

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new GstEnvironment);

constexpr unsigned kModels[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24, 26, 27 };

constexpr GstClockTime kFrameTimeout = 10 * GST_SECOND;

std::string deviceOf(unsigned model) { return "sim:" + std::to_string(model); }

// The caps the sink got, once they arrive.
GstCaps* negotiatedCaps(GstElement* sink, GstClockTime timeout)
{
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    GstCaps* caps = nullptr;
    for (GstClockTime waited = 0; waited < timeout && !caps; waited += 10 * GST_MSECOND) {
        caps = gst_pad_get_current_caps(pad);
        if (!caps)
            g_usleep(10'000);
    }
    gst_object_unref(pad);
    return caps;
}

// Plays the pipeline until its appsink "sink" has a frame.
bool playsAFrame(Pipeline& pipeline)
{
    if (!pipeline.play())
        return false;
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(pipeline.element("sink")), kFrameTimeout);
    if (!sample)
        return false;
    gst_sample_unref(sample);
    return true;
}

} // namespace

class ZelcamsrcTest : public ::testing::Test {
protected:
    void TearDown() override { zelcam::sim::forgetCameras(); }
};

TEST_F(ZelcamsrcTest, EveryModelsDefaultFormatStreamsThroughAppsink)
{
    for (unsigned model : kModels) {
        SCOPED_TRACE(deviceOf(model));
        // The same driver instance the element opens: its first range is the
        // default format.
        auto camera = zelcam::usbcamd::DeviceManager::open(deviceOf(model));
        ASSERT_TRUE(camera);
        ASSERT_FALSE(camera->streams().empty());
        const auto* range = reinterpret_cast<const KS_DATARANGE_VIDEO*>(camera->streams()[0].formats.at(0));
        GstStructure* expected = zelcam::gst::structureForRange(*range, zelcam::gst::rateStepsOf(*camera, *range));
        ASSERT_NE(expected, nullptr);

        Pipeline pipeline(
            "zelcamsrc name=src device=" + deviceOf(model) + " ! appsink name=sink sync=false max-buffers=2 drop=true");
        ASSERT_TRUE(pipeline);
        ASSERT_TRUE(pipeline.play());
        GstElement* sink = pipeline.element("sink");
        GstCaps* caps = negotiatedCaps(sink, kFrameTimeout);
        ASSERT_NE(caps, nullptr);
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        EXPECT_TRUE(gst_structure_is_subset(s, expected)) << gst_structure_to_string(s);
        const int width = static_cast<int>(range->VideoInfoHeader.bmiHeader.biWidth);
        const int height = std::abs(static_cast<int>(range->VideoInfoHeader.bmiHeader.biHeight));
        int w = 0, h = 0;
        gst_structure_get_int(s, "width", &w);
        gst_structure_get_int(s, "height", &h);
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        int num = 0, den = 0;
        ASSERT_TRUE(gst_structure_get_fraction(s, "framerate", &num, &den));
        EXPECT_GT(num, 0);

        gsize expectedSize = 0;
        if (gst_structure_has_name(s, "video/x-raw")) {
            GstVideoInfo info;
            ASSERT_TRUE(gst_video_info_from_caps(&info, caps));
            expectedSize = GST_VIDEO_INFO_SIZE(&info);
        }
        GstClockTime previous = GST_CLOCK_TIME_NONE;
        GstClockTime duration = GST_CLOCK_TIME_NONE;
        for (int i = 0; i < 3; ++i) {
            GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), kFrameTimeout);
            ASSERT_NE(sample, nullptr) << "frame " << i;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            if (expectedSize) {
                EXPECT_EQ(gst_buffer_get_size(buffer), expectedSize);
            } else {
                EXPECT_GT(gst_buffer_get_size(buffer), 0u);
            }
            ASSERT_TRUE(GST_BUFFER_PTS_IS_VALID(buffer));
            if (GST_CLOCK_TIME_IS_VALID(previous)) {
                EXPECT_GT(GST_BUFFER_PTS(buffer), previous);
            }
            previous = GST_BUFFER_PTS(buffer);
            duration = GST_BUFFER_DURATION(buffer);
            gst_sample_unref(sample);
        }
        // The caps name the rate the driver runs, and the buffers last as long.
        gint64 running = 0;
        g_object_get(pipeline.element("src"), "frame-interval", &running, nullptr);
        EXPECT_EQ(zelcam::gst::fractionToInterval(num, den), running) << num << "/" << den;
        EXPECT_EQ(duration, static_cast<GstClockTime>(running) * 100);
        EXPECT_EQ(pipeline.waitForError(0), nullptr);
        gst_caps_unref(caps);
        gst_structure_free(expected);
    }
}

// The simulated sensor sends its pattern turned by the lens and the
// converters turn it back: the bars come out left to right in their colours
// and a ramp that brightens down the picture brightens down the element's
// top-down frames. Without the element's row flip the ramp would darken.
TEST_F(ZelcamsrcTest, PicturesShowThePatternTheRightWayUpInTheirColours)
{
    {
        const zelcam::sim::ScopedPattern bars("bars");
        Pipeline pipeline("zelcamsrc device=sim:22 ! appsink name=sink sync=false max-buffers=2 drop=true");
        ASSERT_TRUE(pipeline.play());
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(pipeline.element("sink")), kFrameTimeout);
        ASSERT_NE(sample, nullptr);
        GstVideoInfo info;
        ASSERT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(sample)));
        ASSERT_EQ(GST_VIDEO_INFO_FORMAT(&info), GST_VIDEO_FORMAT_BGR);
        const auto bytes = bytesOf(sample);
        gst_sample_unref(sample);
        const int width = GST_VIDEO_INFO_WIDTH(&info), height = GST_VIDEO_INFO_HEIGHT(&info);
        const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
        expectBarsInRow(bytes, width, stride, height / 2);
    }
    zelcam::sim::forgetCameras();
    {
        const zelcam::sim::ScopedPattern ramp("ramp");
        Pipeline pipeline("zelcamsrc device=sim:22 ! videoconvert ! video/x-raw,format=GRAY8 ! "
                          "appsink name=sink sync=false max-buffers=2 drop=true");
        ASSERT_TRUE(pipeline.play());
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(pipeline.element("sink")), kFrameTimeout);
        ASSERT_NE(sample, nullptr);
        GstVideoInfo info;
        ASSERT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(sample)));
        const auto bytes = bytesOf(sample);
        gst_sample_unref(sample);
        const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
        auto grey = [&](int x, int y) { return static_cast<int>(bytes[y * stride + x]); };
        // Picture (x, y) has grey (x + y) mod 256: rows 8 to 128 of column 8
        // stay clear of the wrap.
        EXPECT_GT(grey(8, 64), grey(8, 8) + 30);
        EXPECT_GT(grey(8, 128), grey(8, 64) + 30);
    }
}

TEST_F(ZelcamsrcTest, LostCameraPostsResourceErrorOnTheBus)
{
    Pipeline pipeline("zelcamsrc name=src device=sim:22 ! fakesink name=sink");
    ASSERT_TRUE(pipeline.play());
    ASSERT_EQ(gst_element_get_state(pipeline.get(), nullptr, nullptr, kFrameTimeout), GST_STATE_CHANGE_SUCCESS);
    auto sim = zelcam::sim::findCamera("sim:22");
    ASSERT_TRUE(sim);
    sim->unplug();
    GstMessage* message = pipeline.waitForError(kFrameTimeout);
    ASSERT_NE(message, nullptr);
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    EXPECT_EQ(error->domain, GST_RESOURCE_ERROR) << error->message << " (" << (debug ? debug : "") << ")";
    EXPECT_EQ(GST_MESSAGE_SRC(message), GST_OBJECT(pipeline.element("src")));
    g_free(debug);
    g_error_free(error);
    gst_message_unref(message);
}

// Frames finished before an unplug wait in the ring while downstream is
// slow; once they are out, the loss is reported as a disconnect, not as a
// failure of negotiation.
TEST_F(ZelcamsrcTest, AnUnplugBehindAFullRingIsReportedAsADisconnect)
{
    Pipeline pipeline("zelcamsrc name=src device=sim:22 ! appsink name=sink sync=false max-buffers=1");
    ASSERT_TRUE(playsAFrame(pipeline));
    // The sink holds the streaming thread: the ring fills with finished frames.
    g_usleep(G_USEC_PER_SEC);
    zelcam::sim::findCamera("sim:22")->unplug();
    GstAppSink* sink = GST_APP_SINK(pipeline.element("sink"));
    while (GstSample* sample = gst_app_sink_try_pull_sample(sink, kFrameTimeout))
        gst_sample_unref(sample);
    GstMessage* message = pipeline.waitForError(kFrameTimeout);
    ASSERT_NE(message, nullptr);
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    EXPECT_EQ(error->domain, GST_RESOURCE_ERROR);
    EXPECT_NE(std::string(error->message).find("was disconnected"), std::string::npos) << error->message;
    g_error_free(error);
    gst_message_unref(message);
}

// Stopping after an unplug: the driver is told the camera went, and with
// the camera gone it waits for nothing on the way down (it waited a second).
TEST_F(ZelcamsrcTest, StoppingAfterAnUnplugWaitsForNothing)
{
    Pipeline pipeline("zelcamsrc device=sim:22 ! appsink name=sink sync=false");
    ASSERT_TRUE(playsAFrame(pipeline));
    zelcam::sim::findCamera("sim:22")->unplug();
    GstMessage* message = pipeline.waitForError(kFrameTimeout);
    ASSERT_NE(message, nullptr);
    gst_message_unref(message);

    zelcam::kernel::FakeClock clock;
    zelcam::kernel::ScopedClock scoped(clock);
    ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_NULL), GST_STATE_CHANGE_FAILURE);
    EXPECT_EQ(clock.sleeps(), std::vector<int64_t> {});
    EXPECT_EQ(zelcam::usbcamd::DeviceManager::open("sim:22"), nullptr) << "the camera is gone for good";
}

// A camera that goes quiet without going away is reported on the bus by
// name, and the stream stops, where the element waited for frames forever.
TEST_F(ZelcamsrcTest, ACameraThatStopsSendingFramesIsReportedByName)
{
    Pipeline pipeline("zelcamsrc name=src device=sim:22 ! appsink name=sink sync=false max-buffers=1 drop=true");
    ASSERT_TRUE(playsAFrame(pipeline));
    auto sim = zelcam::sim::findCamera("sim:22");
    ASSERT_TRUE(sim);
    sim->setFramePacing(zelcam::sim::FramePacing::Manual); // no frame comes unless pumped
    GstMessage* message = pipeline.waitForError(30 * GST_SECOND);
    ASSERT_NE(message, nullptr);
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    EXPECT_TRUE(g_error_matches(error, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ));
    EXPECT_NE(std::string(error->message).find("\"sim:22\" stopped sending frames"), std::string::npos)
        << error->message;
    EXPECT_EQ(GST_MESSAGE_SRC(message), GST_OBJECT(pipeline.element("src")));
    EXPECT_TRUE(sim->isConnected());
    g_error_free(error);
    gst_message_unref(message);
}

namespace {

// Every error the bus holds now, in order.
std::vector<GstMessage*> errorsOn(Pipeline& pipeline)
{
    std::vector<GstMessage*> errors;
    GstBus* bus = gst_element_get_bus(pipeline.get());
    while (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR))
        errors.push_back(message);
    gst_object_unref(bus);
    return errors;
}

struct ErrorText {
    GQuark domain = 0;
    int code = 0;
    std::string message;
};

ErrorText textOf(GstMessage* message)
{
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    ErrorText text { error->domain, error->code, error->message };
    g_error_free(error);
    return text;
}

// Simulated cameras listed instead of ZELCAM_SIMULATE's while in scope.
struct ListedModels {
    explicit ListedModels(const char* list) { zelcam::sim::overrideSimulatedModels(list); }
    ~ListedModels() { zelcam::sim::overrideSimulatedModels(std::nullopt); }
};

} // namespace

// A camera that cannot be opened fails the state change with one error that
// says what was looked for and how to list the cameras; GStreamer's own
// "failed to post a proper error message" does not follow it.
TEST_F(ZelcamsrcTest, ACameraThatCannotBeOpenedSaysWhatWasLookedFor)
{
    ListedModels listed("14");
    struct Case {
        const char* launch;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        { "zelcamsrc device=sim:99 ! fakesink",
            { "Camera \"sim:99\" cannot be opened", "cameras connected: sim:14",
                "gst-device-monitor-1.0 Video/Source" } },
        { "zelcamsrc device=usb:9-9 ! fakesink",
            { "Camera \"usb:9-9\" cannot be opened", "gst-device-monitor-1.0 Video/Source" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.launch);
        Pipeline pipeline(c.launch);
        EXPECT_EQ(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
        auto errors = errorsOn(pipeline);
        ASSERT_EQ(errors.size(), 1u);
        const ErrorText text = textOf(errors[0]);
        EXPECT_EQ(text.domain, GST_RESOURCE_ERROR);
        EXPECT_EQ(text.code, GST_RESOURCE_ERROR_NOT_FOUND);
        for (const std::string& part : c.says)
            EXPECT_NE(text.message.find(part), std::string::npos) << text.message;
        for (GstMessage* message : errors)
            gst_message_unref(message);
    }
}

// Without a device the element opens the first camera listed, and with none
// listed it says so rather than showing a simulated one.
TEST_F(ZelcamsrcTest, WithoutADeviceTheFirstListedCameraIsOpened)
{
    {
        ListedModels listed("14,22");
        Pipeline pipeline("zelcamsrc ! appsink name=sink sync=false max-buffers=1 drop=true");
        ASSERT_TRUE(playsAFrame(pipeline));
        auto first = zelcam::sim::findCamera("sim:14");
        ASSERT_TRUE(first);
        EXPECT_GT(first->framesDelivered(), 0u);
        EXPECT_EQ(zelcam::sim::findCamera("sim:22"), nullptr);
    }
    {
        ListedModels listed("");
        Pipeline pipeline("zelcamsrc ! fakesink");
        EXPECT_EQ(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
        auto errors = errorsOn(pipeline);
        ASSERT_EQ(errors.size(), 1u);
        const ErrorText text = textOf(errors[0]);
        EXPECT_EQ(text.code, GST_RESOURCE_ERROR_NOT_FOUND);
        EXPECT_NE(text.message.find("No camera is connected"), std::string::npos) << text.message;
        EXPECT_NE(text.message.find("gst-device-monitor-1.0 Video/Source"), std::string::npos) << text.message;
        gst_message_unref(errors[0]);
    }
}

// A camera already streaming to another pipeline is busy, said in words.
TEST_F(ZelcamsrcTest, ACameraInUseIsReportedAsBusy)
{
    Pipeline first("zelcamsrc device=sim:22 ! appsink name=sink sync=false max-buffers=1 drop=true");
    ASSERT_TRUE(playsAFrame(first));
    Pipeline second("zelcamsrc device=sim:22 ! fakesink");
    gst_element_set_state(second.get(), GST_STATE_PLAYING);
    GstMessage* message = second.waitForError(kFrameTimeout);
    ASSERT_NE(message, nullptr);
    const ErrorText text = textOf(message);
    EXPECT_EQ(text.domain, GST_RESOURCE_ERROR);
    EXPECT_EQ(text.code, GST_RESOURCE_ERROR_BUSY) << text.message;
    EXPECT_NE(text.message.find("in use (STATUS_DEVICE_BUSY)"), std::string::npos) << text.message;
    gst_message_unref(message);
}

// Downstream picks a format that is not the default: the element negotiates
// it with the driver and delivers frames of that size.
TEST_F(ZelcamsrcTest, DownstreamChoiceOfFormatIsNegotiatedWithTheDriver)
{
    auto camera = zelcam::usbcamd::DeviceManager::open("sim:22");
    ASSERT_TRUE(camera);
    const KS_DATARANGE_VIDEO* chosen = nullptr;
    for (const KSDATARANGE* format : camera->streams().at(0).formats) {
        const auto* range = reinterpret_cast<const KS_DATARANGE_VIDEO*>(format);
        if (zelcam::gst::packingOf(*range) == zelcam::gst::Packing::Bgrx
            && range->VideoInfoHeader.bmiHeader.biWidth <= 1280)
            chosen = range;
    }
    ASSERT_NE(chosen, nullptr);
    const int width = chosen->VideoInfoHeader.bmiHeader.biWidth;
    const int height = std::abs(static_cast<int>(chosen->VideoInfoHeader.bmiHeader.biHeight));
    camera.reset();

    Pipeline pipeline("zelcamsrc device=sim:22 ! video/x-raw,format=BGRx,width=" + std::to_string(width)
        + ",height=" + std::to_string(height) + " ! appsink name=sink sync=false max-buffers=2 drop=true");
    ASSERT_TRUE(pipeline.play());
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(pipeline.element("sink")), kFrameTimeout);
    ASSERT_NE(sample, nullptr);
    GstVideoInfo info;
    ASSERT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(sample)));
    EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&info), GST_VIDEO_FORMAT_BGRx);
    EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), width);
    EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), height);
    EXPECT_EQ(gst_buffer_get_size(gst_sample_get_buffer(sample)), static_cast<gsize>(width) * 4 * height);
    gst_sample_unref(sample);
}

TEST(ZelcamsrcCapsTest, FrameIntervalsAndRatesConvertBothWays)
{
    int num = 0, den = 0;
    zelcam::gst::intervalToFraction(400'000, &num, &den);
    EXPECT_EQ(num, 25);
    EXPECT_EQ(den, 1);
    zelcam::gst::intervalToFraction(333'333, &num, &den);
    EXPECT_EQ(zelcam::gst::fractionToInterval(num, den), 333'333);
    for (int64_t interval : { 322'580, 555'555, 1'250'000, 10'000'000 }) {
        zelcam::gst::intervalToFraction(interval, &num, &den);
        EXPECT_EQ(zelcam::gst::fractionToInterval(num, den), interval);
    }
    EXPECT_EQ(zelcam::gst::dibStride(1920, 24), 5760u);
    EXPECT_EQ(zelcam::gst::dibStride(321, 24), 964u);
}

// Frames are stamped when the driver finishes them and pushed at once: the
// element adds no latency of its own, so a sink that synchronises waits for
// nothing, and no frame is stamped later than it reaches the sink. A frame
// may wait in the ring while downstream is busy: that is the maximum.
TEST_F(ZelcamsrcTest, StampsFramesWhenFinishedAndReportsOnlyTheLatencyItHas)
{
    Pipeline pipeline("zelcamsrc name=src device=sim:22 ! appsink name=sink sync=false max-buffers=2 drop=true");
    struct Arrival {
        GstClockTime pts, runningTime;
    };
    struct Arrivals {
        std::mutex mutex;
        std::vector<Arrival> list;
    } arrivals;
    GstPad* pad = gst_element_get_static_pad(pipeline.element("sink"), "sink");
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad* pad, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
            GstElement* sink = gst_pad_get_parent_element(pad);
            GstClock* clock = gst_element_get_clock(sink);
            if (clock) {
                const GstClockTime now = gst_clock_get_time(clock) - gst_element_get_base_time(sink);
                auto* arrivals = static_cast<Arrivals*>(data);
                std::lock_guard lock(arrivals->mutex);
                arrivals->list.push_back({ GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info)), now });
                gst_object_unref(clock);
            }
            gst_object_unref(sink);
            return GST_PAD_PROBE_OK;
        },
        &arrivals, nullptr);
    gst_object_unref(pad);
    ASSERT_TRUE(pipeline.play());
    for (int i = 0; i < 4; ++i) {
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(pipeline.element("sink")), kFrameTimeout);
        ASSERT_NE(sample, nullptr);
        gst_sample_unref(sample);
    }
    gint64 interval = 0;
    g_object_get(pipeline.element("src"), "frame-interval", &interval, nullptr);
    ASSERT_GT(interval, 0);
    const GstClockTime frame = static_cast<GstClockTime>(interval) * 100;
    GstQuery* query = gst_query_new_latency();
    ASSERT_TRUE(gst_element_query(pipeline.element("src"), query));
    gboolean live = FALSE;
    GstClockTime minimum = 0, maximum = 0;
    gst_query_parse_latency(query, &live, &minimum, &maximum);
    EXPECT_TRUE(live);
    EXPECT_LT(minimum, frame) << "the element holds no frame back";
    EXPECT_GE(maximum, minimum + frame) << "a frame may wait in the ring";
    gst_query_unref(query);

    std::lock_guard lock(arrivals.mutex);
    ASSERT_GE(arrivals.list.size(), 4u);
    for (size_t i = 0; i < arrivals.list.size(); ++i) {
        ASSERT_TRUE(GST_CLOCK_TIME_IS_VALID(arrivals.list[i].pts));
        EXPECT_LE(arrivals.list[i].pts, arrivals.list[i].runningTime) << "stamped in the future";
        if (i > 0) {
            EXPECT_GT(arrivals.list[i].pts, arrivals.list[i - 1].pts);
        }
    }
}

// A compressed frame is pushed at the picture's own length, ending with its
// end-of-image marker, not with the padding of the camera's frame buffer.
TEST_F(ZelcamsrcTest, JpegFramesArePushedAtTheirOwnLength)
{
    Pipeline pipeline("zelcamsrc device=sim:14 ! image/jpeg ! appsink name=sink sync=false max-buffers=1 drop=true");
    ASSERT_TRUE(pipeline.play());
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(pipeline.element("sink")), kFrameTimeout);
    ASSERT_NE(sample, nullptr);
    int width = 0, height = 0;
    const GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    gst_structure_get_int(s, "width", &width);
    gst_structure_get_int(s, "height", &height);
    GstMapInfo map;
    ASSERT_TRUE(gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ));
    ASSERT_GT(map.size, 4u);
    EXPECT_EQ(map.data[map.size - 2], 0xFF);
    EXPECT_EQ(map.data[map.size - 1], 0xD9);
    const auto picture = zelcam::sim::decodeJpeg(map.data, map.size);
    EXPECT_EQ(picture.width, static_cast<uint32_t>(width));
    EXPECT_EQ(picture.height, static_cast<uint32_t>(height));
    gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
    gst_sample_unref(sample);
}

// Settings that cannot be saved as the stream stops reach the application
// as one warning on the bus, and the read-only settings file stays as it was.
TEST_F(ZelcamsrcTest, SettingsThatCannotBeSavedAreAWarningOnTheBus)
{
    const std::filesystem::path hive = zelcam::registry::hiveFile(zelcam::registry::HiveId::LocalMachine);
    {
        Pipeline pipeline("zelcamsrc device=sim:22 ! appsink name=sink sync=false max-buffers=1 drop=true");
        ASSERT_TRUE(playsAFrame(pipeline)); // the settings are saved when it stops
    }
    ASSERT_TRUE(std::filesystem::exists(hive));
    const auto writable = std::filesystem::status(hive).permissions();
    std::ifstream before;
    std::string text;

    std::vector<std::string> warnings;
    {
        Pipeline pipeline("zelcamsrc name=src device=sim:22 ! appsink name=sink sync=false max-buffers=1 drop=true");
        ASSERT_TRUE(playsAFrame(pipeline));
        // Another value stored meanwhile: the camera's own must be saved again.
        const std::string key = zelcam::registry::deviceDriverKeyPath("sim-22") + "\\Settings";
        uint32_t brightness = 0;
        ASSERT_EQ(zelcam::registry::readDword(zelcam::registry::HiveId::LocalMachine, key, "Brightness", brightness),
            STATUS_SUCCESS);
        ASSERT_EQ(
            zelcam::registry::writeDword(zelcam::registry::HiveId::LocalMachine, key, "Brightness", brightness + 1),
            STATUS_SUCCESS);
        std::filesystem::permissions(hive, std::filesystem::perms::owner_read);
        before.open(hive, std::ios::binary);
        text.assign((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());
        // The stream stops on the way to READY; going on to NULL would flush the bus.
        ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_READY), GST_STATE_CHANGE_FAILURE);
        GstBus* bus = gst_element_get_bus(pipeline.get());
        while (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_WARNING)) {
            GError* error = nullptr;
            gchar* debug = nullptr;
            gst_message_parse_warning(message, &error, &debug);
            warnings.push_back(std::string(error->message) + " " + (debug ? debug : ""));
            EXPECT_EQ(GST_MESSAGE_SRC(message), GST_OBJECT(pipeline.element("src")));
            g_free(debug);
            g_error_free(error);
            gst_message_unref(message);
        }
        gst_object_unref(bus);
    }
    std::filesystem::permissions(hive, writable);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("settings were not saved"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("read-only"), std::string::npos) << warnings[0];
    std::ifstream after(hive, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()), text);
}

namespace {

// The smallest format of the packing the camera offers.
const KS_DATARANGE_VIDEO* smallestRange(const zelcam::usbcamd::Camera& camera, zelcam::gst::Packing packing)
{
    const KS_DATARANGE_VIDEO* best = nullptr;
    int64_t bestArea = 0;
    for (const KSDATARANGE* format : camera.streams().at(0).formats) {
        if (format->FormatSize < sizeof(KS_DATARANGE_VIDEO))
            continue;
        const auto* range = reinterpret_cast<const KS_DATARANGE_VIDEO*>(format);
        const auto found = zelcam::gst::packingOf(*range);
        if (!found || *found != packing)
            continue;
        const int64_t area = int64_t { range->VideoInfoHeader.bmiHeader.biWidth }
            * std::abs(range->VideoInfoHeader.bmiHeader.biHeight);
        if (!best || area < bestArea) {
            best = range;
            bestArea = area;
        }
    }
    return best;
}

// A frame of the range as the class library hands it to its programs: the
// driver's bottom-up rows.
std::vector<uint8_t> driverFrame(zelcam::usbcamd::Camera& camera, const KS_DATARANGE_VIDEO& range)
{
    std::vector<uint64_t> format(1024 / 8, 0);
    ULONG actual = 0;
    if (!NT_SUCCESS(camera.dataIntersection(
            0, &range, sizeof(range), format.data(), static_cast<ULONG>(format.size() * 8), &actual)))
        return {};
    std::unique_ptr<zelcam::usbcamd::Stream> stream;
    if (!NT_SUCCESS(camera.openStream(0, format.data(), actual, stream)) || !NT_SUCCESS(stream->setState(KSSTATE_RUN)))
        return {};
    const auto* header = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(format.data());
    std::vector<uint8_t> frame(header->VideoInfoHeader.bmiHeader.biSizeImage);
    ULONG bytes = 0;
    if (stream->readFrame(frame.data(), static_cast<ULONG>(frame.size()), &bytes, std::chrono::seconds(10))
        != STATUS_SUCCESS)
        return {};
    frame.resize(bytes);
    return frame;
}

// The element's top-down rows are the driver's bottom-up ones turned.
void expectRowsTurned(
    const std::vector<uint8_t>& topDown, const std::vector<uint8_t>& bottomUp, size_t stride, int height)
{
    ASSERT_EQ(topDown.size(), stride * height);
    ASSERT_GE(bottomUp.size(), stride * height);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = topDown.data() + y * stride;
        const uint8_t* driverRow = bottomUp.data() + (height - 1 - y) * stride;
        ASSERT_TRUE(std::equal(row, row + stride, driverRow)) << "row " << y << " of " << height;
    }
}

} // namespace

// The element hands on the very picture the driver forms for the platform's
// programs, its rows turned top-down, in every RGB layout.
TEST_F(ZelcamsrcTest, RgbFramesAreTheDriversFramesTurnedTopDown)
{
    const zelcam::sim::ScopedPattern ramp("ramp");
    for (const zelcam::gst::Packing packing : { zelcam::gst::Packing::Bgr, zelcam::gst::Packing::Bgrx }) {
        const char* name = zelcam::gst::videoFormatName(packing);
        SCOPED_TRACE(name);
        std::vector<uint8_t> bottomUp;
        int width = 0, height = 0;
        {
            auto camera = zelcam::usbcamd::DeviceManager::open("sim:22");
            ASSERT_TRUE(camera);
            const KS_DATARANGE_VIDEO* range = smallestRange(*camera, packing);
            ASSERT_NE(range, nullptr);
            width = range->VideoInfoHeader.bmiHeader.biWidth;
            height = std::abs(range->VideoInfoHeader.bmiHeader.biHeight);
            bottomUp = driverFrame(*camera, *range);
        }
        ASSERT_FALSE(bottomUp.empty());
        Pipeline pipeline("zelcamsrc device=sim:22 ! video/x-raw,format=" + std::string(name)
            + ",width=" + std::to_string(width) + ",height=" + std::to_string(height)
            + " ! appsink name=sink sync=false max-buffers=2 drop=true");
        ASSERT_TRUE(pipeline.play());
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(pipeline.element("sink")), kFrameTimeout);
        ASSERT_NE(sample, nullptr);
        GstVideoInfo info;
        ASSERT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(sample)));
        const std::vector<uint8_t> topDown = bytesOf(sample);
        gst_sample_unref(sample);
        const size_t stride = static_cast<size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
        ASSERT_NO_FATAL_FAILURE(expectRowsTurned(topDown, bottomUp, stride, height));
        // The ramp's rows differ, so a picture the wrong way up cannot pass.
        ASSERT_NE(std::vector<uint8_t>(topDown.begin(), topDown.begin() + stride),
            std::vector<uint8_t>(topDown.end() - stride, topDown.end()));
    }
}

// Cameras whose converters write the rows top-down themselves (the grey
// model) and those the element turns (the decoder) give the same pictures,
// and the camera's other users get bottom-up rows again afterwards.
TEST_F(ZelcamsrcTest, RgbFramesAreTopDownWhoeverTurnsThem)
{
    const zelcam::sim::ScopedPattern ramp("ramp");
    struct Case {
        const char* device;
        bool converterTurns;
    };
    for (const Case& c : { Case { "sim:24", true }, Case { "sim:1", false } }) {
        int tried = 0;
        for (const zelcam::gst::Packing packing : { zelcam::gst::Packing::Bgr, zelcam::gst::Packing::Bgrx }) {
            const char* name = zelcam::gst::videoFormatName(packing);
            SCOPED_TRACE(std::string(c.device) + " " + name);
            // Held throughout, so that the element drives this very camera.
            auto camera = zelcam::usbcamd::DeviceManager::open(c.device);
            ASSERT_TRUE(camera);
            const CameraContext* context = ContextOf(camera->deviceContext());
            const KS_DATARANGE_VIDEO* range = smallestRange(*camera, packing);
            if (!range)
                continue; // a camera without this packing
            ++tried;
            const int width = range->VideoInfoHeader.bmiHeader.biWidth;
            const int height = std::abs(range->VideoInfoHeader.bmiHeader.biHeight);
            const std::vector<uint8_t> bottomUp = driverFrame(*camera, *range);
            ASSERT_FALSE(bottomUp.empty());
            std::vector<uint8_t> topDown;
            size_t stride = 0;
            {
                Pipeline pipeline("zelcamsrc device=" + std::string(c.device)
                    + " ! video/x-raw,format=" + std::string(name) + ",width=" + std::to_string(width)
                    + ",height=" + std::to_string(height) + " ! appsink name=sink sync=false max-buffers=2 drop=true");
                ASSERT_TRUE(pipeline.play());
                GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(pipeline.element("sink")), kFrameTimeout);
                ASSERT_NE(sample, nullptr);
                EXPECT_EQ(context->TopDownRows.load(), 1);
                EXPECT_EQ(ConverterWritesTopDown(context->ConverterIndex), c.converterTurns);
                GstVideoInfo info;
                ASSERT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(sample)));
                topDown = bytesOf(sample);
                gst_sample_unref(sample);
                stride = static_cast<size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
            }
            EXPECT_EQ(context->TopDownRows.load(), 0);
            ASSERT_NO_FATAL_FAILURE(expectRowsTurned(topDown, bottomUp, stride, height));
            // The picture is not its own mirror, so one the wrong way up cannot pass.
            bool mirrored = true;
            for (int y = 0; y < height && mirrored; ++y)
                mirrored = std::equal(topDown.begin() + y * stride, topDown.begin() + (y + 1) * stride,
                    topDown.begin() + (height - 1 - y) * stride);
            EXPECT_FALSE(mirrored);
            // The class library's own reads are bottom-up again.
            EXPECT_EQ(driverFrame(*camera, *range), bottomUp);
        }
        EXPECT_GT(tried, 0) << c.device;
    }
}

namespace {

// A pool that cannot start its buffers on a cache line: asked to, it sends
// the configuration back without the alignment, as a pool that changes a
// configuration does.
struct ZelcamTestUnalignedPool {
    GstBufferPool parent;
};
struct ZelcamTestUnalignedPoolClass {
    GstBufferPoolClass parent_class;
};
G_DEFINE_TYPE(ZelcamTestUnalignedPool, zelcam_test_unaligned_pool, GST_TYPE_BUFFER_POOL)

gboolean unalignedPoolSetConfig(GstBufferPool* pool, GstStructure* config)
{
    GstAllocator* allocator = nullptr;
    GstAllocationParams params;
    gst_allocation_params_init(&params);
    gst_buffer_pool_config_get_allocator(config, &allocator, &params);
    if (params.align != 0) {
        params.align = 0;
        gst_buffer_pool_config_set_allocator(config, allocator, &params);
        return FALSE;
    }
    return GST_BUFFER_POOL_CLASS(zelcam_test_unaligned_pool_parent_class)->set_config(pool, config);
}

void zelcam_test_unaligned_pool_class_init(ZelcamTestUnalignedPoolClass* klass)
{
    GST_BUFFER_POOL_CLASS(klass)->set_config = unalignedPoolSetConfig;
}

void zelcam_test_unaligned_pool_init(ZelcamTestUnalignedPool*) { }

// Offers the pool (data) in the allocation query that reaches the sink.
GstPadProbeReturn offerPool(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) == GST_QUERY_ALLOCATION && gst_query_get_n_allocation_pools(query) == 0) {
        GstCaps* caps = nullptr;
        gst_query_parse_allocation(query, &caps, nullptr);
        GstVideoInfo video;
        if (caps && gst_video_info_from_caps(&video, caps))
            gst_query_add_allocation_pool(query, GST_BUFFER_POOL(data), static_cast<guint>(video.size), 2, 0);
    }
    return GST_PAD_PROBE_OK;
}

} // namespace

// The frames are formed in downstream's pool where it offers one, also one
// that will not align them, and otherwise in the element's own; each frame
// starts on a cache line unless its pool will not have that.
TEST_F(ZelcamsrcTest, FramesAreFormedInTheOfferedPoolOnACacheLine)
{
    auto camera = zelcam::usbcamd::DeviceManager::open("sim:22");
    ASSERT_TRUE(camera);
    const KS_DATARANGE_VIDEO* range = smallestRange(*camera, zelcam::gst::Packing::Bgr);
    ASSERT_NE(range, nullptr);
    const int width = range->VideoInfoHeader.bmiHeader.biWidth;
    const int height = std::abs(range->VideoInfoHeader.bmiHeader.biHeight);
    camera.reset();

    struct Case {
        const char* offered;
        GType type; // G_TYPE_NONE: no pool offered
        bool aligned;
    };
    for (const Case& c : { Case { "none", G_TYPE_NONE, true }, Case { "a plain pool", GST_TYPE_BUFFER_POOL, true },
             Case { "a pool that will not align", zelcam_test_unaligned_pool_get_type(), false } }) {
        SCOPED_TRACE(c.offered);
        GstBufferPool* offered
            = c.type == G_TYPE_NONE ? nullptr : GST_BUFFER_POOL(gst_object_ref_sink(g_object_new(c.type, nullptr)));
        {
            Pipeline pipeline("zelcamsrc device=sim:22 ! video/x-raw,format=BGR,width=" + std::to_string(width)
                + ",height=" + std::to_string(height) + " ! appsink name=sink sync=false max-buffers=2 drop=true");
            GstPad* pad = gst_element_get_static_pad(pipeline.element("sink"), "sink");
            if (offered)
                gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, offerPool, offered, nullptr);
            gst_object_unref(pad);
            ASSERT_TRUE(pipeline.play());
            for (int frame = 0; frame < 3; ++frame) {
                GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(pipeline.element("sink")), kFrameTimeout);
                ASSERT_NE(sample, nullptr);
                GstBuffer* buffer = gst_sample_get_buffer(sample);
                ASSERT_NE(buffer->pool, nullptr);
                if (offered) {
                    EXPECT_EQ(buffer->pool, offered);
                }
                GstMapInfo map;
                ASSERT_TRUE(gst_buffer_map(buffer, &map, GST_MAP_READ));
                if (c.aligned) {
                    EXPECT_EQ(reinterpret_cast<uintptr_t>(map.data) % 64, 0u);
                }
                EXPECT_EQ(map.size, zelcam::gst::dibStride(width, 24) * static_cast<size_t>(height));
                gst_buffer_unmap(buffer, &map);
                gst_sample_unref(sample);
            }
        }
        if (offered)
            gst_object_unref(offered);
    }
}
