// The property path into a streaming camera: Brightness set through
// IAMVideoProcAmp on the camera zelcamsrc streams from reaches the same
// driver instance, reads back, and changes the frames that come out.
#include "driver/gst/tests/gst_test_env.h"

#include "platform/dshow/ksproxy.h"
#include "sim/camera/camera_registry.h"
#include "sim/camera/raw_frames.h"

#include <gst/video/video.h>

using namespace zelcam::gst::testing;

namespace {

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new GstEnvironment);

constexpr GstClockTime kFrameTimeout = 10 * GST_SECOND;

// Mean of every byte of the picture: a brighter picture has a larger one.
double meanOf(GstSample* sample)
{
    const auto bytes = bytesOf(sample);
    double sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    return bytes.empty() ? 0 : sum / static_cast<double>(bytes.size());
}

} // namespace

TEST(ZelcamsrcPropertyPathTest, BrightnessThroughVideoProcAmpChangesDeliveredFramesAndReadsBack)
{
    // A grey ramp has room to brighten; model 22's converter is built.
    const zelcam::sim::ScopedPattern ramp("ramp");
    Pipeline pipeline("zelcamsrc device=sim:22 ! appsink name=sink sync=false max-buffers=1 "
                      "drop=true");
    ASSERT_TRUE(pipeline.play());
    GstAppSink* sink = GST_APP_SINK(pipeline.element("sink"));
    GstSample* sample = gst_app_sink_try_pull_sample(sink, kFrameTimeout);
    ASSERT_NE(sample, nullptr);
    const double before = meanOf(sample);
    gst_sample_unref(sample);

    IAMVideoProcAmp* procAmp = nullptr;
    ASSERT_EQ(
        zelcam::dshow::CreateKsCameraObject("sim:22", IID_IAMVideoProcAmp, reinterpret_cast<void**>(&procAmp)), S_OK);
    LONG minimum = 0, maximum = 0, delta = 0, defaultValue = 0, caps = 0;
    ASSERT_EQ(procAmp->GetRange(VideoProcAmp_Brightness, &minimum, &maximum, &delta, &defaultValue, &caps), S_OK);
    const LONG brighter = std::min<LONG>(maximum, defaultValue + 400);
    ASSERT_EQ(procAmp->Set(VideoProcAmp_Brightness, brighter, VideoProcAmp_Flags_Manual), S_OK);
    LONG value = 0, flags = 0;
    ASSERT_EQ(procAmp->Get(VideoProcAmp_Brightness, &value, &flags), S_OK);
    EXPECT_EQ(value, brighter);

    // The converters read their parameters once per frame: a few frames on,
    // the pictures are brighter.
    double after = before;
    for (int i = 0; i < 10 && after < before + 10; ++i) {
        sample = gst_app_sink_try_pull_sample(sink, kFrameTimeout);
        ASSERT_NE(sample, nullptr);
        after = meanOf(sample);
        gst_sample_unref(sample);
    }
    EXPECT_GT(after, before + 10) << "mean before " << before;

    ASSERT_EQ(procAmp->Set(VideoProcAmp_Brightness, defaultValue, VideoProcAmp_Flags_Manual), S_OK);
    procAmp->Release();
    EXPECT_EQ(pipeline.waitForError(0), nullptr);
    zelcam::sim::forgetCameras();
}
