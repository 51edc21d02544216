#pragma once
// What every GStreamer test of the camera needs: a private driver registry,
// GStreamer started with only the plugins the tests use, the zelcam plugin
// registered in the process, and small helpers around appsink pipelines.

// wintypes.h first: it declares TRUE and FALSE, which GLib would define as macros.
#include "platform/kernel/wintypes.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "driver/gst/device_provider.h"
#include "driver/gst/zelcamsrc.h"
#include "sim/camera/raw_frames.h" // the bar colours only

namespace zelcam::gst::testing {

#ifndef ZELCAM_GST_PLUGIN_DIR
#error "ZELCAM_GST_PLUGIN_DIR names the folder of GStreamer's installed plugins"
#endif

// The installed plugins the tests' pipelines use, by file name; where a
// plugin was renamed between GStreamer versions, each name it had.
inline const std::initializer_list<std::initializer_list<const char*>> kTestPlugins = {
    { "coreelements" },                      // fakesink, capsfilter
    { "app" },                               // appsink
    { "videoconvertscale", "videoconvert" }, // videoconvert
};

// GStreamer sees no plugin folder at all: its registry (kept in the test's
// own folder, never shared) holds the zelcam plugin and the plugins above,
// loaded by file name. What else the machine has installed cannot change
// what the tests find, nor what they leave behind at exit.
class GstEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/zelcam-gst-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        registryDir_ = pattern;
        ::setenv("ZELCAM_REGISTRY", registryDir_.c_str(), 1);
        ::setenv("GST_PLUGIN_SYSTEM_PATH_1_0", "", 1);
        ::setenv("GST_PLUGIN_PATH_1_0", "", 1);
        ::setenv("GST_REGISTRY_1_0", (registryDir_ / "gst-registry.bin").c_str(), 1);
        gst_init(nullptr, nullptr);
        for (const auto& names : kTestPlugins)
            ASSERT_TRUE(loadInstalledPlugin(names))
                << "no GStreamer plugin " << *names.begin() << " in " << ZELCAM_GST_PLUGIN_DIR;
        ASSERT_TRUE(registerStaticPlugin());
    }
    void TearDown() override { std::filesystem::remove_all(registryDir_); }

private:
    static bool loadInstalledPlugin(std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            const std::filesystem::path file
                = std::filesystem::path(ZELCAM_GST_PLUGIN_DIR) / (std::string("libgst") + name + ".so");
            if (!std::filesystem::exists(file))
                continue;
            GError* error = nullptr;
            GstPlugin* plugin = gst_plugin_load_file(file.c_str(), &error);
            if (error) {
                ADD_FAILURE() << file << ": " << error->message;
                g_error_free(error);
            }
            if (!plugin)
                return false;
            gst_object_unref(plugin);
            return true;
        }
        return false;
    }

    std::filesystem::path registryDir_;
};

// A pipeline parsed from a launch line, torn down with its owner.
class Pipeline {
public:
    explicit Pipeline(const std::string& description)
    {
        GError* error = nullptr;
        pipeline_ = gst_parse_launch(description.c_str(), &error);
        if (error) {
            ADD_FAILURE() << description << ": " << error->message;
            g_error_free(error);
        }
    }
    ~Pipeline()
    {
        if (pipeline_) {
            gst_element_set_state(pipeline_, GST_STATE_NULL);
            gst_object_unref(pipeline_);
        }
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    GstElement* get() const { return pipeline_; }
    explicit operator bool() const { return pipeline_ != nullptr; }

    // The element of that name; the pipeline keeps the reference.
    GstElement* element(const char* name) const
    {
        GstElement* e = gst_bin_get_by_name(GST_BIN(pipeline_), name);
        if (e)
            gst_object_unref(e);
        return e;
    }

    bool play() { return gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE; }

    // The first error on the bus within the timeout; nullptr when none came.
    GstMessage* waitForError(GstClockTime timeout)
    {
        GstBus* bus = gst_element_get_bus(pipeline_);
        GstMessage* message = gst_bus_timed_pop_filtered(bus, timeout, GST_MESSAGE_ERROR);
        gst_object_unref(bus);
        return message;
    }

private:
    GstElement* pipeline_ = nullptr;
};

// The device manager's id of a zelcam device; empty for any other device.
inline std::string deviceIdOf(GstDevice* device)
{
    if (!device || !GST_IS_ZELCAM_DEVICE(device))
        return {};
    gchar* id = nullptr;
    g_object_get(device, "device-id", &id, nullptr);
    std::string result = id ? id : "";
    g_free(id);
    return result;
}

// Waits for a device message about the zelcam camera of that id.
inline bool awaitDeviceMessage(GstBus* bus, GstMessageType type, const std::string& id, GstClockTime timeout)
{
    const GstClockTime deadline = gst_util_get_timestamp() + timeout;
    for (GstClockTime now = gst_util_get_timestamp(); now < deadline; now = gst_util_get_timestamp()) {
        GstMessage* message = gst_bus_timed_pop_filtered(bus, deadline - now, type);
        if (!message)
            return false;
        GstDevice* device = nullptr;
        if (type == GST_MESSAGE_DEVICE_ADDED)
            gst_message_parse_device_added(message, &device);
        else
            gst_message_parse_device_removed(message, &device);
        const bool match = deviceIdOf(device) == id;
        if (device)
            gst_object_unref(device);
        gst_message_unref(message);
        if (match)
            return true;
    }
    return false;
}

// Copies a sample's first buffer.
inline std::vector<uint8_t> bytesOf(GstSample* sample)
{
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    std::vector<uint8_t> bytes;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        bytes.assign(map.data, map.data + map.size);
        gst_buffer_unmap(buffer, &map);
    }
    return bytes;
}

// Row y of a BGR picture crosses the simulated cameras' eight bars in their
// colours, left to right.
inline void expectBarsInRow(const std::vector<uint8_t>& bgr, int width, int stride, int y)
{
    for (unsigned bar = 0; bar < 8; ++bar) {
        const int x = static_cast<int>((2 * bar + 1) * width / 16);
        const uint8_t* p = bgr.data() + static_cast<size_t>(y) * stride + x * 3;
        const zelcam::sim::Rgb want = zelcam::sim::kBarColours[bar];
        SCOPED_TRACE(
            ::testing::Message() << "bar " << bar << " got B" << int(p[0]) << " G" << int(p[1]) << " R" << int(p[2]));
        EXPECT_EQ(p[2] > 128, want.r > 128);
        EXPECT_EQ(p[1] > 128, want.g > 128);
        EXPECT_EQ(p[0] > 128, want.b > 128);
    }
}

} // namespace zelcam::gst::testing
