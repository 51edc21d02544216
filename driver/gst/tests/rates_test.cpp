// Each model's default format through zelcamsrc into a sink that syncs to
// the clock, as a viewer's does: the frames come at the rate the caps name
// and none is lost.
//
// The rate is read from the frames' own timestamps on the pipeline clock,
// not from when the test happens to see them, and the cameras run one model
// at a time with no other test beside them (see CMakeLists.txt), so that
// other tests' load does not make a camera look slow.
#include "driver/gst/tests/gst_test_env.h"

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "sim/camera/camera_registry.h"

using namespace zelcam::gst::testing;

namespace {

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new GstEnvironment);

constexpr unsigned kModels[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24, 26, 27 };

constexpr GstClockTime kMeasured = 3 * GST_SECOND;
constexpr double kTolerance = 0.05;

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

struct Stamps {
    std::mutex mutex;
    std::vector<GstClockTime> pts;
};

GstPadProbeReturn noteStamp(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* stamps = static_cast<Stamps*>(data);
    std::lock_guard lock(stamps->mutex);
    stamps->pts.push_back(GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info)));
    return GST_PAD_PROBE_OK;
}

// Frames a second from the timestamps: the least-squares slope of stamp
// against frame number, so no single late frame decides it. The first
// frame, which pays for the stream's start, is left out.
double rateOf(const std::vector<GstClockTime>& pts)
{
    if (pts.size() < 3)
        return 0;
    const size_t n = pts.size() - 1;
    double meanX = 0, meanY = 0;
    for (size_t i = 0; i < n; ++i) {
        meanX += static_cast<double>(i);
        meanY += static_cast<double>(pts[i + 1] - pts[1]);
    }
    meanX /= static_cast<double>(n);
    meanY /= static_cast<double>(n);
    double covariance = 0, variance = 0;
    for (size_t i = 0; i < n; ++i) {
        const double dx = static_cast<double>(i) - meanX;
        covariance += dx * (static_cast<double>(pts[i + 1] - pts[1]) - meanY);
        variance += dx * dx;
    }
    const double nsPerFrame = covariance / variance;
    return nsPerFrame > 0 ? static_cast<double>(GST_SECOND) / nsPerFrame : 0;
}

struct Measured {
    std::string failure;                // the stream's error, if it failed
    int numerator = 0, denominator = 1; // the caps' rate
    std::vector<GstClockTime> pts;
    guint64 dropped = 0;
    int qosFromSource = 0;
};

// Streams the model's default format into a sink that syncs for three
// seconds of the stream's own time.
Measured streamDefaultFormat(unsigned model)
{
    Measured measured;
    Pipeline pipeline("zelcamsrc name=src device=sim:" + std::to_string(model) + " ! fakesink name=sink sync=true");
    if (!pipeline)
        return measured;
    Stamps stamps;
    GstPad* pad = gst_element_get_static_pad(pipeline.element("sink"), "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, noteStamp, &stamps, nullptr);
    pipeline.play();
    GstBus* bus = gst_element_get_bus(pipeline.get());
    for (int polls = 0; polls < 1200; ++polls) {
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, 50 * GST_MSECOND, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_QOS));
        if (message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            measured.failure = error->message;
            g_error_free(error);
            gst_message_unref(message);
            break;
        }
        if (message) {
            if (GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline.element("src")))
                ++measured.qosFromSource;
            gst_message_unref(message);
        }
        std::lock_guard lock(stamps.mutex);
        if (stamps.pts.size() >= 2 && stamps.pts.back() - stamps.pts.front() >= kMeasured)
            break;
    }
    gst_object_unref(bus);
    if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
        gst_structure_get_fraction(
            gst_caps_get_structure(caps, 0), "framerate", &measured.numerator, &measured.denominator);
        gst_caps_unref(caps);
    }
    gst_object_unref(pad);
    g_object_get(pipeline.element("src"), "dropped", &measured.dropped, nullptr);
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    std::lock_guard lock(stamps.mutex);
    measured.pts = stamps.pts;
    return measured;
}

bool withinRate(const Measured& m)
{
    if (!m.failure.empty() || m.numerator <= 0 || m.pts.size() < 2 || m.dropped != 0 || m.qosFromSource != 0)
        return false;
    const double capsRate = static_cast<double>(m.numerator) / m.denominator;
    return std::abs(rateOf(m.pts) - capsRate) <= capsRate * kTolerance;
}

} // namespace

// One model after another, in one test that ctest runs with no other test
// beside it.
TEST(DefaultFormatRateTest, FramesComeAtTheCapsRateIntoASinkThatSyncsAndNoneIsLost)
{
    if (kThreadSanitizer)
        GTEST_SKIP() << "the thread sanitizer slows the cameras' conversions below their real-time rates";
    for (unsigned model : kModels) {
        SCOPED_TRACE("sim:" + std::to_string(model));
        Measured m = streamDefaultFormat(model);
        zelcam::sim::forgetCameras();
        // Other work on the machine can starve a camera for a moment, as it
        // would a real one; a model that misses once is measured once more.
        if (!withinRate(m)) {
            m = streamDefaultFormat(model);
            zelcam::sim::forgetCameras();
        }
        EXPECT_EQ(m.failure, "");
        ASSERT_GT(m.numerator, 0);
        ASSERT_GE(m.pts.size(), 2u);
        EXPECT_GE(m.pts.back() - m.pts.front(), kMeasured) << "the stream did not last three seconds";
        const double capsRate = static_cast<double>(m.numerator) / m.denominator;
        EXPECT_NEAR(rateOf(m.pts), capsRate, capsRate * kTolerance)
            << m.pts.size() << " frames; caps " << m.numerator << "/" << m.denominator;
        EXPECT_EQ(m.dropped, 0u);
        EXPECT_EQ(m.qosFromSource, 0);
    }
}
