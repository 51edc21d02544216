// The element in a program that does not link the simulator: simulated
// cameras come from the module the device manager loads at run time.

#include "driver/gst/tests/gst_test_env.h"

#include <gst/video/video.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/usbcamd/stream_class.h"

namespace {

using namespace zelcam::gst::testing;

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new GstEnvironment);

constexpr GstClockTime kFrameTimeout = 10 * GST_SECOND;

bool moduleLoaded()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libzelcam-sim.so") != std::string::npos)
            return true;
    }
    return false;
}

bool listed(const std::string& id)
{
    for (const auto& device : zelcam::usbcamd::DeviceManager::listDevices()) {
        if (device.deviceId == id)
            return true;
    }
    return false;
}

} // namespace

// Loaded on the first listing that ZELCAM_SIMULATE asks for; the camera
// sends the still bars in the layout of the format the element opened, and
// by default a picture that moves.
TEST(SimulatorModuleTest, TheElementShowsASimulatedCameraFromTheModule)
{
    ::setenv("ZELCAM_SIMULATE", "22", 1);
    ASSERT_TRUE(listed("sim:22"));
    EXPECT_TRUE(moduleLoaded());
    {
        ::setenv("ZELCAM_SIM_PATTERN", "bars", 1);
        Pipeline pipeline("zelcamsrc ! video/x-raw,format=BGR,width=640,height=480 ! appsink name=sink sync=false "
                          "max-buffers=2 drop=true");
        ASSERT_TRUE(pipeline.play());
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(pipeline.element("sink")), kFrameTimeout);
        ASSERT_NE(sample, nullptr);
        const auto bytes = bytesOf(sample);
        gst_sample_unref(sample);
        expectBarsInRow(bytes, 640, 640 * 3, 240);
    }
    {
        ::unsetenv("ZELCAM_SIM_PATTERN");
        Pipeline pipeline("zelcamsrc device=sim:22 ! video/x-raw,width=640,height=480 ! appsink name=sink "
                          "sync=false max-buffers=16");
        ASSERT_TRUE(pipeline.play());
        std::set<std::vector<uint8_t>> pictures;
        for (int i = 0; i < 12; ++i) {
            GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(pipeline.element("sink")), kFrameTimeout);
            ASSERT_NE(sample, nullptr);
            pictures.insert(bytesOf(sample));
            gst_sample_unref(sample);
        }
        EXPECT_GE(pictures.size(), 2u) << "a live picture moves";
    }
}

// Asked for but not found: said on stderr with where it was looked for, and
// only real cameras are listed.
TEST(SimulatorModuleDeathTest, AModuleThatIsNotThereIsReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("ZELCAM_SIM_MODULE", "/nonexistent/libzelcam-sim.so", 1);
            ::setenv("ZELCAM_SIMULATE", "22", 1);
            const bool found = listed("sim:22");
            ::_exit(found ? 1 : 0);
        },
        ::testing::ExitedWithCode(0),
        "simulated cameras were asked for, but their module was not found \\(looked for "
        "/nonexistent/libzelcam-sim.so; build the target zelcam-sim, or set ZELCAM_SIM_MODULE");
}
