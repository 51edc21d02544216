// The device provider through a GstDeviceMonitor, as gst-device-monitor
// uses it: the simulated cameras listed (as ZELCAM_SIMULATE would list them)
// with their names and caps, an element made for each, and cameras that come
// and go while the monitor polls.
#include <map>
#include <string>

#include "driver/gst/tests/gst_test_env.h"

#include "driver/gst/device_provider.h"
#include "sim/camera/camera_registry.h"
#include "sim/camera/sim_transport_provider.h"

using namespace zelcam::gst::testing;

namespace {

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new GstEnvironment);

// The zelcam devices a monitor knows now, by id; the monitor may also list
// other cameras of the machine.
std::map<std::string, GstDevice*> zelcamDevices(GstDeviceMonitor* monitor)
{
    std::map<std::string, GstDevice*> found;
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* item = devices; item; item = item->next) {
        auto* device = GST_DEVICE(item->data);
        if (GST_IS_ZELCAM_DEVICE(device))
            found.emplace(deviceIdOf(device), GST_DEVICE(gst_object_ref(device)));
    }
    g_list_free_full(devices, gst_object_unref);
    return found;
}

void release(std::map<std::string, GstDevice*>& devices)
{
    for (auto& [id, device] : devices)
        gst_object_unref(device);
    devices.clear();
}

} // namespace

class GstDeviceMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zelcam::sim::overrideSimulatedModels("22,1");
        monitor_ = gst_device_monitor_new();
        gst_device_monitor_add_filter(monitor_, "Video/Source", nullptr);
        ASSERT_TRUE(gst_device_monitor_start(monitor_));
    }
    void TearDown() override
    {
        gst_device_monitor_stop(monitor_);
        gst_object_unref(monitor_);
        zelcam::sim::overrideSimulatedModels(std::nullopt);
        zelcam::sim::forgetCameras();
    }

    GstDeviceMonitor* monitor_ = nullptr;
};

TEST_F(GstDeviceMonitorTest, ListsTheSimulatedCamerasWithNamesAndCaps)
{
    auto devices = zelcamDevices(monitor_);
    ASSERT_EQ(devices.size(), 2u);
    for (const char* id : { "sim:1", "sim:22" }) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(devices.count(id));
        GstDevice* device = devices[id];
        gchar* name = gst_device_get_display_name(device);
        EXPECT_STRNE(name, "");
        g_free(name);
        EXPECT_TRUE(gst_device_has_classes(device, "Video/Source"));
        GstCaps* caps = gst_device_get_caps(device);
        ASSERT_NE(caps, nullptr);
        EXPECT_GT(gst_caps_get_size(caps), 0u);
        GstCaps* raw = gst_caps_from_string("video/x-raw; image/jpeg");
        EXPECT_TRUE(gst_caps_is_subset(caps, raw));
        gst_caps_unref(raw);
        gst_caps_unref(caps);
        GstStructure* props = gst_device_get_properties(device);
        ASSERT_NE(props, nullptr);
        EXPECT_STREQ(gst_structure_get_string(props, "device.id"), id);
        gst_structure_free(props);

        // What gst-device-monitor prints as a launch line: the element for it.
        GstElement* element = gst_device_create_element(device, nullptr);
        ASSERT_NE(element, nullptr);
        gchar* property = nullptr;
        g_object_get(element, "device", &property, nullptr);
        EXPECT_STREQ(property, id);
        g_free(property);
        gst_object_unref(element);
    }
    release(devices);
}

TEST_F(GstDeviceMonitorTest, ReportsCamerasThatComeAndGo)
{
    GstBus* bus = gst_device_monitor_get_bus(monitor_);
    zelcam::sim::overrideSimulatedModels("22,1,14");
    EXPECT_TRUE(awaitDeviceMessage(bus, GST_MESSAGE_DEVICE_ADDED, "sim:14", 20 * GST_SECOND));
    auto devices = zelcamDevices(monitor_);
    EXPECT_EQ(devices.size(), 3u);
    release(devices);

    zelcam::sim::overrideSimulatedModels("22");
    EXPECT_TRUE(awaitDeviceMessage(bus, GST_MESSAGE_DEVICE_REMOVED, "sim:1", 20 * GST_SECOND));
    devices = zelcamDevices(monitor_);
    // sim:14 leaves in the same poll as sim:1 or the next one.
    for (int tries = 0; tries < 50 && devices.size() != 1; ++tries) {
        release(devices);
        g_usleep(100'000);
        devices = zelcamDevices(monitor_);
    }
    EXPECT_EQ(devices.size(), 1u);
    EXPECT_TRUE(devices.count("sim:22"));
    release(devices);
    gst_object_unref(bus);
}
