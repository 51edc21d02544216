// The driver's messages reach GStreamer's debug log in categories of their
// own, at the levels GST_DEBUG gives them.

// wintypes.h first: it declares TRUE and FALSE, which GLib would define as macros.
#include "platform/kernel/wintypes.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/gst/zelcamsrc.h"
#include "platform/kernel/log.h"

namespace {

struct Logged {
    std::string category;
    GstDebugLevel level;
    std::string text;
};

std::vector<Logged> logged;

void collect(GstDebugCategory* category, GstDebugLevel level, const gchar*, const gchar*, gint, GObject*,
    GstDebugMessage* message, gpointer)
{
    const std::string name = gst_debug_category_get_name(category);
    if (name.starts_with("zelcam:"))
        logged.push_back({ name, level, gst_debug_message_get(message) });
}

TEST(GstLoggingTest, GstDebugShowsTheDriverCategoriesAtItsLevels)
{
    // No plugin folder and a registry of the test's own: nothing installed
    // takes part.
    char pattern[] = "/tmp/zelcam-gst-logging-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path folder = pattern;
    ::setenv("ZELCAM_REGISTRY", folder.c_str(), 1);
    ::setenv("GST_PLUGIN_SYSTEM_PATH_1_0", "", 1);
    ::setenv("GST_PLUGIN_PATH_1_0", "", 1);
    ::setenv("GST_REGISTRY_1_0", (folder / "gst-registry.bin").c_str(), 1);
    gst_init(nullptr, nullptr);
    gst_debug_remove_log_function(gst_debug_log_default);
    gst_debug_add_log_function(collect, nullptr, nullptr);
    // As GST_DEBUG=zelcam*:5,zelcam:stream:2 would.
    gst_debug_set_threshold_for_name("zelcam*", GST_LEVEL_DEBUG);
    gst_debug_set_threshold_for_name("zelcam:stream", GST_LEVEL_WARNING);
    ASSERT_TRUE(zelcam::gst::registerStaticPlugin());

    ZELCAM_LOG(Bridge, Debug, "request %u value 0x%04X", 10u, 0x1Fu);
    ZELCAM_LOG(Sensor, Log, "not wanted at level 5");
    ZELCAM_LOG(Stream, Info, "not wanted for this category");
    testing::internal::CaptureStderr();
    ZELCAM_LOG(Stream, Error, "wanted everywhere");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].category, "zelcam:bridge");
    EXPECT_EQ(logged[0].level, GST_LEVEL_DEBUG);
    EXPECT_EQ(logged[0].text, "request 10 value 0x001F");
    EXPECT_EQ(logged[1].category, "zelcam:stream");
    EXPECT_EQ(logged[1].level, GST_LEVEL_ERROR);
    EXPECT_EQ(logged[1].text, "wanted everywhere");
    gst_debug_remove_log_function(collect);
    std::filesystem::remove_all(folder);
}

} // namespace
