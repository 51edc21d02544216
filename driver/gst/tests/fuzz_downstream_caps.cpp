// Caps of any shape as downstream could answer zelcamsrc's caps query: the
// element's caps filtered by them, fixated, and set, which negotiates the
// format with the driver and starts the stream; fixed caps are also set
// as they are. The element runs on simulated cameras; whatever the caps,
// it reads and writes only what they and the driver's records hold.
//
// Input: the camera choice, then the caps as text.
// wintypes.h first: it declares TRUE and FALSE, which GLib would define as macros.
#include "platform/kernel/wintypes.h"

#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "driver/gst/tests/gst_leaks.h"
#include "driver/gst/zelcamsrc.h"
#include "platform/kernel/delay.h"

namespace {

constexpr const char* kDevices[] = { "sim:1", "sim:14", "sim:22" };
GstBaseSrc* gSources[std::size(kDevices)] = {};
zelcam::kernel::FakeClock gClock;

} // namespace

// GStreamer's caps parser leaks on some malformed texts; that is its own
// fault (the element never parses caps text), so it is left out of the leak
// check, which needs whole stacks to tell it apart.
extern "C" const char* __lsan_default_suppressions() { return ZELCAM_GSTREAMER_LEAKS "leak:gst_caps_from_string\n"; }

extern "C" const char* __lsan_default_options() { return ZELCAM_GSTREAMER_LEAK_OPTIONS; }

// GStreamer with no plugin folder, and one started element per camera.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static const std::string dir = [] {
        char pattern[] = "/tmp/zelcam-fuzz-caps-XXXXXX";
        if (!::mkdtemp(pattern))
            std::abort();
        return std::string(pattern);
    }();
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    });
    ::setenv("ZELCAM_REGISTRY", dir.c_str(), 1);
    ::setenv("GST_PLUGIN_SYSTEM_PATH_1_0", "", 1);
    ::setenv("GST_PLUGIN_PATH_1_0", "", 1);
    ::setenv("GST_REGISTRY_1_0", (dir + "/gst-registry.bin").c_str(), 1);
    gst_init(nullptr, nullptr);
    if (!zelcam::gst::registerStaticPlugin())
        std::abort();
    zelcam::kernel::setClock(&gClock); // the driver's waits cost nothing here
    for (size_t i = 0; i < std::size(kDevices); ++i) {
        GstElement* element = gst_element_factory_make("zelcamsrc", nullptr);
        if (!element)
            std::abort();
        g_object_set(element, "device", kDevices[i], nullptr);
        gSources[i] = GST_BASE_SRC(gst_object_ref_sink(element));
        GstBaseSrcClass* klass = GST_BASE_SRC_GET_CLASS(gSources[i]);
        if (!klass->start(gSources[i]))
            std::abort();
        // Stream the default format once, so that everything a stream
        // start and stop uses exists before the stop at exit is registered
        // (and so is torn down after it).
        GstCaps* caps = klass->fixate(gSources[i], klass->get_caps(gSources[i], nullptr));
        if (!klass->set_caps(gSources[i], caps))
            std::abort();
        gst_caps_unref(caps);
    }
    std::atexit([] {
        for (GstBaseSrc*& source : gSources) {
            GST_BASE_SRC_GET_CLASS(source)->stop(source);
            gst_object_unref(source);
            source = nullptr;
        }
    });
    gClock.clear();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    GstBaseSrc* source = gSources[data[0] % std::size(gSources)];
    GstBaseSrcClass* klass = GST_BASE_SRC_GET_CLASS(source);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    GstCaps* downstream = gst_caps_from_string(text.c_str());
    if (!downstream)
        return 0;

    GstCaps* caps = klass->get_caps(source, downstream);
    if (caps && !gst_caps_is_empty(caps)) {
        caps = klass->fixate(source, caps);
        if (gst_caps_is_fixed(caps))
            klass->set_caps(source, caps);
    }
    if (caps)
        gst_caps_unref(caps);
    if (!gst_caps_is_empty(downstream) && gst_caps_is_fixed(downstream))
        klass->set_caps(source, downstream);
    gst_caps_unref(downstream);
    gClock.clear();
    return 0;
}
