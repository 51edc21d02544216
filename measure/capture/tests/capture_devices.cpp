// wintypes.h first: it declares TRUE and FALSE, which GLib would define as macros.
#include "platform/kernel/wintypes.h"

#include "measure/capture/tests/capture_devices.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <vector>

namespace zelcam::capture::testing {

std::atomic<bool> gGradientFailOnce { false };

namespace {

// Selects the element a device creates: Pattern gives a videotestsrc, Gradient an appsrc fed by
// pushGradientFrame.
enum class Kind { Pattern, Gradient };

// Frames made so far, by every gradient camera.
std::atomic<uint64_t> gGradientFrames { 0 };

// The appsrc calls this whenever it wants data. Each call pushes one frame or, when a failure was
// asked for, posts an error message and pushes nothing.
void pushGradientFrame(GstAppSrc* source, guint, gpointer)
{
    // exchange reads and clears the flag in one step, so one request gives one failure even with
    // several cameras running.
    if (gGradientFailOnce.exchange(false)) {
        GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, "The camera is gone");
        gst_element_post_message(GST_ELEMENT(source),
            gst_message_new_error(GST_OBJECT(source), error, "test: the camera failed on demand"));
        // The message holds its own copy of the error, so this one is freed here.
        g_error_free(error);
        return;
    }
    // The count is shared and never starts over, so a camera's first frame need not be number 0,
    // and two running cameras split the numbers between them.
    const uint64_t number = gGradientFrames.fetch_add(1);
    // Rows are padded to a multiple of 4 bytes, as GStreamer lays out BGR by default: 322 * 3 =
    // 966 becomes 968, the last two bytes staying zero.
    const size_t stride = (kGradientWidth * 3 + 3) & ~3;
    std::vector<uint8_t> frame(stride * kGradientHeight, 0);
    for (int y = 0; y < kGradientHeight; ++y) {
        for (int x = 0; x < kGradientWidth; ++x) {
            uint8_t* point = frame.data() + y * stride + x * 3;
            // The casts keep the low 8 bits: column 300 is stored as 44, and frame 256 has red 0
            // again.
            point[0] = static_cast<uint8_t>(y);
            point[1] = static_cast<uint8_t>(x);
            point[2] = static_cast<uint8_t>(number);
        }
    }
    // The source stamps the buffer itself (do-timestamp): the frame's bytes
    // and fields are written by GStreamer alone, which hands them on.
    GstBuffer* buffer = gst_buffer_new_memdup(frame.data(), frame.size());
    // The push takes over the buffer, so there is no unref here. The buffer has its own copy of
    // the bytes, and the vector may go.
    gst_app_src_push_buffer(source, buffer);
}

// The size must agree with kGradientWidth and kGradientHeight, from which the frame's byte count
// is worked out.
constexpr const char* kGradientCaps = "video/x-raw, format=(string)BGR, width=(int)322, height=(int)240, "
                                      "framerate=(fraction)30/1";

} // namespace
} // namespace zelcam::capture::testing

G_BEGIN_DECLS
#define CAPTURE_TYPE_TEST_DEVICE (capture_test_device_get_type())
G_DECLARE_FINAL_TYPE(CaptureTestDevice, capture_test_device, CAPTURE, TEST_DEVICE, GstDevice)
#define CAPTURE_TYPE_TEST_PROVIDER (capture_test_provider_get_type())
G_DECLARE_FINAL_TYPE(CaptureTestProvider, capture_test_provider, CAPTURE, TEST_PROVIDER, GstDeviceProvider)
G_END_DECLS

struct _CaptureTestDevice {
    // The parent has to be the first member, since GObject casts one pointer between both types.
    GstDevice parent;
    // Set by makeDevice after construction; GObject zeroes new instances, so until then it reads
    // as Pattern.
    zelcam::capture::testing::Kind kind;
};
G_DEFINE_TYPE(CaptureTestDevice, capture_test_device, GST_TYPE_DEVICE)

static GstElement* capture_test_device_create_element(GstDevice* device, const gchar* name)
{
    using namespace zelcam::capture::testing;
    if (CAPTURE_TEST_DEVICE(device)->kind == Kind::Pattern) {
        GstElement* source = gst_element_factory_make("videotestsrc", name);
        // A live source delivers at the pace of the clock, as a camera does, not as fast as it
        // can.
        g_object_set(source, "is-live", TRUE, nullptr);
        return source;
    }
    GstElement* source = gst_element_factory_make("appsrc", name);
    GstCaps* caps = gst_caps_from_string(kGradientCaps);
    // do-timestamp stamps each buffer with the running time at its arrival, which needs the time
    // format. The element keeps its own hold on the caps, so the local reference is dropped next.
    g_object_set(source, "caps", caps, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, nullptr);
    gst_caps_unref(caps);
    // The appsrc copies this struct, so a local will do; the callbacks not set stay null.
    GstAppSrcCallbacks callbacks {};
    callbacks.need_data = pushGradientFrame;
    gst_app_src_set_callbacks(GST_APP_SRC(source), &callbacks, nullptr, nullptr);
    return source;
}

static void capture_test_device_class_init(CaptureTestDeviceClass* klass)
{
    GST_DEVICE_CLASS(klass)->create_element = capture_test_device_create_element;
}
static void capture_test_device_init(CaptureTestDevice*) { }

struct _CaptureTestProvider {
    GstDeviceProvider parent;
};
G_DEFINE_TYPE(CaptureTestProvider, capture_test_provider, GST_TYPE_DEVICE_PROVIDER)

static GstDevice* makeDevice(zelcam::capture::testing::Kind kind, const char* name, const char* path, const char* caps)
{
    GstCaps* c = gst_caps_from_string(caps);
    GstStructure* props = gst_structure_new("capture-test-device", "device.path", G_TYPE_STRING, path, nullptr);
    auto* device = CAPTURE_TEST_DEVICE(g_object_new(CAPTURE_TYPE_TEST_DEVICE, "display-name", name, "device-class",
        "Video/Source", "caps", c, "properties", props, nullptr));
    // The device has its own hold on caps and properties by now, so the local ones are released.
    gst_caps_unref(c);
    gst_structure_free(props);
    device->kind = kind;
    // A new GstObject carries a floating reference; sinking it gives the list a real one, which
    // passes to the caller of probe.
    return GST_DEVICE(gst_object_ref_sink(device));
}

static GList* capture_test_provider_probe(GstDeviceProvider*)
{
    using namespace zelcam::capture::testing;
    constexpr const char* twinCaps
        = "video/x-raw, format=(string)BGR, width=(int)320, height=(int)240, framerate=(fraction)30/1; "
          "video/x-raw, format=(string)BGR, width=(int)160, height=(int)120, framerate=(fraction)30/1";
    GList* list = nullptr;
    // The twins share name and formats, and only device.path tells them apart.
    list = g_list_append(list, makeDevice(Kind::Pattern, kTwinCamera, "/test/twin1", twinCaps));
    list = g_list_append(list, makeDevice(Kind::Pattern, kTwinCamera, "/test/twin2", twinCaps));
    list = g_list_append(list, makeDevice(Kind::Pattern, "  \t ", "/test/blank", twinCaps));
    list = g_list_append(list,
        makeDevice(Kind::Pattern, kFaultyCamera, "/test/faulty",
            "video/x-dv, systemstream=(boolean)false, width=(int)320, height=(int)240, framerate=(fraction)30/1; "
            "video/x-raw, format=(string)BGR, width=(int)320, height=(int)240, framerate=(fraction)30/1"));
    list = g_list_append(list, makeDevice(Kind::Gradient, kGradientCamera, "/test/gradient", kGradientCaps));
    return list;
}

static void capture_test_provider_class_init(CaptureTestProviderClass* klass)
{
    // Each probe builds new device objects, so two probes give equal devices but different
    // pointers.
    GST_DEVICE_PROVIDER_CLASS(klass)->probe = capture_test_provider_probe;
    // GStreamer keeps these pointers without copying, so the strings must outlive the class, as
    // literals do.
    gst_device_provider_class_set_static_metadata(GST_DEVICE_PROVIDER_CLASS(klass), "Capture test devices",
        "Source/Video", "Test devices of the capture control's tests", "zelcam");
}
static void capture_test_provider_init(CaptureTestProvider*) { }

namespace zelcam::capture::testing {
namespace {

gboolean registerProvider(GstPlugin* plugin)
{
    return gst_device_provider_register(plugin, "capturetestprovider", GST_RANK_PRIMARY, CAPTURE_TYPE_TEST_PROVIDER);
}

} // namespace

void registerCaptureTestDevices()
{
    // The static is initialised once, so further calls register nothing. A failed result is kept
    // too and not tried again.
    static const bool registered = gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "capturetest",
        "test devices of the capture control", registerProvider, "0.1.0", "Proprietary", "zelcam", "zelcam", "zelcam");
    (void)registered;
}

} // namespace zelcam::capture::testing
