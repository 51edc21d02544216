/*
 * Prepares the process in which the media graph's tests run and gives them helpers to build graphs
 * and find devices. SetUp points the environment at a temporary folder, starts GStreamer, loads
 * the listed plugins, adds the camera element and the test provider, and registers the media
 * classes last. When the provider is probed it returns three devices, and each later creates the
 * live source element for its kind; the DV one feeds a prebuilt frame through appsrc. The lookup
 * helpers walk a device category by COM enumerator and compare friendly names, passing on or
 * releasing each reference they take.
 */
#include "platform/dshow/tests/media_env.h"

#include <gst/app/gstappsrc.h>

#include <QElapsedTimer>
#include <QThread>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/gst/zelcamsrc.h"
#include "platform/kernel/utf16.h"

namespace zelcam::dshow::testing {
namespace {

// --- A DV camera: 625-line DV frames of one flat grey --------------------------------

constexpr size_t kDifBlock = 80;
constexpr int kSequences = 12; // 625/50
// A sequence has 150 blocks: 1 header + 2 subcode + 3 auxiliary + 9 * (1 audio + 15 video).
constexpr size_t kDvFrame = kSequences * 150 * kDifBlock;
static_assert(kDvFrame == 144000);

// One frame as IEC 61834 lays it out: per DIF sequence a header, two
// subcode, three video auxiliary blocks, then nine times an audio block and
// fifteen video blocks. Every macroblock codes its six DCT blocks with the
// DC coefficient alone (0: mid grey) and the end-of-block code; the
// auxiliary data are empty.
std::vector<uint8_t> dvFrame()
{
    // Whatever is not written below stays 0xFF, which is how the subcode, auxiliary and audio
    // blocks come to be empty.
    std::vector<uint8_t> frame(kDvFrame, 0xFF);
    // Writes a block's three id bytes: the type in the top three bits, the sequence in the high
    // half of the second byte, then the number. Video block 134 of sequence 11 gets 0x9F, 0xB7,
    // 0x86.
    const auto id = [](uint8_t* block, int type, int sequence, int number) {
        block[0] = static_cast<uint8_t>(type << 5 | 0x1F);
        block[1] = static_cast<uint8_t>(sequence << 4 | 0x07);
        block[2] = static_cast<uint8_t>(number);
    };
    for (int s = 0; s < kSequences; ++s) {
        uint8_t* at = frame.data() + static_cast<size_t>(s) * 150 * kDifBlock;
        id(at, 0, s, 0);
        at[3] = 0xBF; // 625/50 system
        at[4] = 0x68; // application id 0: IEC 61834
        at[5] = at[6] = at[7] = 0x78; // transmitting flags clear: each area holds valid data
        at += kDifBlock;
        // From here the pointer moves one block at a time, so the order of the loops is the order
        // of the blocks in the frame.
        for (int i = 0; i < 2; ++i, at += kDifBlock)
            id(at, 1, s, i);
        for (int i = 0; i < 3; ++i, at += kDifBlock)
            id(at, 2, s, i);
        // Video blocks are numbered through the whole sequence, 0 to 134, and do not restart after
        // each audio block.
        int video = 0;
        for (int a = 0; a < 9; ++a) {
            id(at, 3, s, a);
            at += kDifBlock;
            for (int v = 0; v < 15; ++v, at += kDifBlock) {
                id(at, 4, s, video++);
                // Clears the 77 bytes after the id; left at 0xFF they would be read as
                // coefficients.
                std::memset(at + 3, 0, kDifBlock - 3);
                // STA 0, QNO 0; then 4 luma blocks of 14 bytes and 2 chroma
                // blocks of 10: DC 0, mode 0, class 0, end of block (0110).
                size_t offset = 4;
                for (int b = 0; b < 6; ++b) {
                    // The nine DC bits fill the byte at offset and the top bit of this one. Mode
                    // takes one bit, class two, and the low four hold 0110, which makes 0x06.
                    at[offset + 1] = 0x06;
                    // The blocks start at 4, 18, 32, 46, 60 and 70, and the last one ends at 80,
                    // exactly the end of the DIF block.
                    offset += b < 4 ? 14 : 10;
                }
            }
        }
    }
    return frame;
}

// State of one DV source element: the frame is built once and sent again and again, and count
// alone moves the timestamps on.
struct DvSource {
    std::vector<uint8_t> frame = dvFrame();
    guint64 count = 0;
};

// Runs when appsrc asks for data and answers each request with one frame, so the speed is set by
// the demand downstream.
void pushDvFrame(GstAppSrc* source, guint, gpointer data)
{
    auto* dv = static_cast<DvSource*>(data);
    // The buffer gets its own copy of the bytes, so it may outlive the DvSource and be changed
    // without spoiling the next frame.
    GstBuffer* buffer = gst_buffer_new_memdup(dv->frame.data(), dv->frame.size());
    // Multiplied before dividing. Frames are 40 ms apart, so frame 3 starts at 120 ms.
    GST_BUFFER_PTS(buffer) = dv->count * GST_SECOND / 25;
    GST_BUFFER_DURATION(buffer) = GST_SECOND / 25;
    ++dv->count;
    // The push takes over the buffer's reference, so there is no unref here.
    gst_app_src_push_buffer(source, buffer);
}

// --- The provider ------------------------------------------------------------------

enum class TestKind { Pattern, Dv, Microphone };

} // namespace
} // namespace zelcam::dshow::testing

// The namespace is closed around these types because the macros declare global names, such as
// struct _TestMediaDevice, which must match the definitions below.
G_BEGIN_DECLS
#define TEST_TYPE_MEDIA_DEVICE (test_media_device_get_type())
G_DECLARE_FINAL_TYPE(TestMediaDevice, test_media_device, TEST, MEDIA_DEVICE, GstDevice)
#define TEST_TYPE_MEDIA_PROVIDER (test_media_provider_get_type())
G_DECLARE_FINAL_TYPE(TestMediaProvider, test_media_provider, TEST, MEDIA_PROVIDER, GstDeviceProvider)
G_END_DECLS

struct _TestMediaDevice {
    // Must stay the first member: GObject casts between the instance and its parent by address.
    GstDevice parent;
    // Not a GObject property. It is zero, meaning Pattern, until makeTestDevice sets it.
    zelcam::dshow::testing::TestKind kind;
};
G_DEFINE_TYPE(TestMediaDevice, test_media_device, GST_TYPE_DEVICE)

static GstElement* test_media_device_create_element(GstDevice* device, const gchar* name)
{
    using zelcam::dshow::testing::TestKind;
    switch (TEST_MEDIA_DEVICE(device)->kind) {
    case TestKind::Pattern: {
        GstElement* source = gst_element_factory_make("videotestsrc", name);
        g_object_set(source, "is-live", TRUE, "pattern", 0 /* colour bars */, nullptr);
        return source;
    }
    case TestKind::Microphone: {
        GstElement* source = gst_element_factory_make("audiotestsrc", name);
        g_object_set(source, "is-live", TRUE, nullptr);
        return source;
    }
    case TestKind::Dv: {
        GstElement* source = gst_element_factory_make("appsrc", name);
        // The same caps as the provider announces for this device, so what was offered is what the
        // element delivers.
        GstCaps* caps = gst_caps_from_string("video/x-dv, systemstream=(boolean)true");
        // Time format makes appsrc take the buffers' timestamps as stream time. The element keeps
        // its own hold on the caps, so the local reference can go.
        g_object_set(source, "caps", caps, "is-live", TRUE, "format", GST_FORMAT_TIME, nullptr);
        gst_caps_unref(caps);
        // Zeroed so that the callbacks not set here are null. GStreamer copies the struct, which
        // may therefore live on the stack.
        GstAppSrcCallbacks callbacks {};
        callbacks.need_data = zelcam::dshow::testing::pushDvFrame;
        // The element owns the DvSource from here on and deletes it through the last argument, so
        // each created element has its own frame counter.
        gst_app_src_set_callbacks(GST_APP_SRC(source), &callbacks, new zelcam::dshow::testing::DvSource,
            [](gpointer data) { delete static_cast<zelcam::dshow::testing::DvSource*>(data); });
        return source;
    }
    }
    return nullptr;
}

static void test_media_device_class_init(TestMediaDeviceClass* klass)
{
    GST_DEVICE_CLASS(klass)->create_element = test_media_device_create_element;
}
static void test_media_device_init(TestMediaDevice*) { }

struct _TestMediaProvider {
    GstDeviceProvider parent;
};
G_DEFINE_TYPE(TestMediaProvider, test_media_provider, GST_TYPE_DEVICE_PROVIDER)

static GstDevice* makeTestDevice(zelcam::dshow::testing::TestKind kind, const char* name, const char* klass,
    const char* caps)
{
    GstCaps* c = gst_caps_from_string(caps);
    GstStructure* props = gst_structure_new("test-device", "device.path", G_TYPE_STRING, name, nullptr);
    // The device takes its own caps reference and its own copy of the structure, which is why both
    // locals are freed right after.
    auto* device = TEST_MEDIA_DEVICE(g_object_new(TEST_TYPE_MEDIA_DEVICE, "display-name", name, "device-class", klass,
        "caps", c, "properties", props, nullptr));
    gst_caps_unref(c);
    gst_structure_free(props);
    device->kind = kind;
    // The reference returned is still floating; the caller has to sink it.
    return GST_DEVICE(device);
}

static GList* test_media_provider_probe(GstDeviceProvider*)
{
    using namespace zelcam::dshow::testing;
    // The list and the references in it pass to the caller. Sinking each device turns its floating
    // reference into one the list really holds.
    GList* list = nullptr;
    // The caps cover three shapes that a reader of formats must handle: a list of frame rates, one
    // fixed rate, and a range of rates combined with a list of formats.
    list = g_list_append(list,
        gst_object_ref_sink(makeTestDevice(TestKind::Pattern, kPatternCamera, "Video/Source",
            "video/x-raw, format=(string)BGR, width=(int)320, height=(int)240, framerate=(fraction){ 30/1, 15/1 }; "
            "video/x-raw, format=(string)I420, width=(int)640, height=(int)480, framerate=(fraction)25/1; "
            "video/x-raw, format=(string){ YUY2, UYVY }, width=(int)160, height=(int)120, "
            "framerate=(fraction)[ 5/1, 30/1 ]")));
    list = g_list_append(list,
        gst_object_ref_sink(makeTestDevice(TestKind::Dv, kDvCamera, "Video/Source",
            "video/x-dv, systemstream=(boolean)true")));
    list = g_list_append(list,
        gst_object_ref_sink(makeTestDevice(TestKind::Microphone, kMicrophone, "Audio/Source",
            "audio/x-raw, format=(string)S16LE, layout=(string)interleaved, rate=(int)44100, channels=(int)2; "
            "audio/x-raw, format=(string)S16LE, layout=(string)interleaved, rate=(int)8000, channels=(int)1")));
    return list;
}

static void test_media_provider_class_init(TestMediaProviderClass* klass)
{
    GST_DEVICE_PROVIDER_CLASS(klass)->probe = test_media_provider_probe;
    // A device monitor filter matches when all its class words occur in this string, so both
    // Video/Source and Audio/Source reach the provider.
    gst_device_provider_class_set_static_metadata(GST_DEVICE_PROVIDER_CLASS(klass), "Test media devices",
        "Source/Video/Audio", "Test devices of the media graph's tests", "zelcam");
}
static void test_media_provider_init(TestMediaProvider*) { }

namespace zelcam::dshow::testing {
namespace {

gboolean registerTestProvider(GstPlugin* plugin)
{
    return gst_device_provider_register(plugin, "dshowtestprovider", GST_RANK_PRIMARY, TEST_TYPE_MEDIA_PROVIDER);
}

// Tries the names in order and loads the first whose file exists; given videoconvertscale and
// videoconvert, the second counts only if the first is not installed. A file that exists but does
// not load ends the search with false.
bool loadInstalledPlugin(std::initializer_list<const char*> names)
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
        // Drops the reference the load returned; the registry keeps the plugin.
        gst_object_unref(plugin);
        return true;
    }
    return false;
}

} // namespace

void MediaEnvironment::SetUp()
{
    // A writable array, since mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/zelcam-dshow-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    registryDir_ = pattern;
    ::setenv("ZELCAM_REGISTRY", registryDir_.c_str(), 1);
    ::setenv("ZELCAM_SIMULATE", "22", 1);
    // Pictures are checked against the still bars.
    ::setenv("ZELCAM_SIM_PATTERN", "bars", 1);
    ::setenv("GST_PLUGIN_SYSTEM_PATH_1_0", "", 1);
    ::setenv("GST_PLUGIN_PATH_1_0", "", 1);
    ::setenv("GST_REGISTRY_1_0", (registryDir_ / "gst-registry.bin").c_str(), 1);
    // Must follow the setenv calls: GStreamer reads its plugin paths and registry file while it
    // initialises.
    gst_init(nullptr, nullptr);
    for (const auto& names : kTestPlugins) {
        // videoscale is its own plugin only before the two were joined.
        if (std::string(*names.begin()) == "videoscale")
            continue;
        ASSERT_TRUE(loadInstalledPlugin(names)) << "no GStreamer plugin " << *names.begin() << " in "
                                                << ZELCAM_GST_PLUGIN_DIR;
    }
    // Asked after the loop, because the joined plugin may already have supplied videoscale. A
    // factory that is found comes with a reference to give back.
    GstElementFactory* scale = gst_element_factory_find("videoscale");
    if (!scale)
        loadInstalledPlugin({ "videoscale" });
    else
        gst_object_unref(scale);
    ASSERT_TRUE(zelcam::gst::registerStaticPlugin());
    // Runs registerTestProvider at once, so GStreamer has to be initialised by now.
    ASSERT_TRUE(gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "dshowtest",
        "test devices of the media graph", registerTestProvider, "0.1.0", "Proprietary", "zelcam", "zelcam",
        "zelcam"));
    application();
    RegisterMediaClasses();
}

void MediaEnvironment::TearDown() { std::filesystem::remove_all(registryDir_); }

QApplication& application()
{
    // QApplication keeps references to argc and argv, so they are static and live as long as it
    // does.
    static int argc = 1;
    static char name[] = "test_dshow";
    static char* argv[] = { name, nullptr };
    // Built on the first call and never deleted, which keeps Qt from being torn down among other
    // static objects at exit.
    static QApplication* app = [] {
        // The platform is chosen in the constructor, so it has to be set before it.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// done() is called repeatedly and must bear that. After the timeout it is asked once more, so a
// condition met during the last pass still counts.
bool waitFor(const std::function<bool()>& done, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Stops at the first failure and returns its code. Pointers already obtained stay with the caller
// to release, and steps not reached write nothing, so pass in variables that are null.
HRESULT makeCaptureGraph(IGraphBuilder** graph, ICaptureGraphBuilder2** builder, IMediaControl** control)
{
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
        reinterpret_cast<void**>(graph));
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
            reinterpret_cast<void**>(builder));
    if (SUCCEEDED(hr))
        hr = (*builder)->SetFiltergraph(*graph);
    if (SUCCEEDED(hr))
        hr = (*graph)->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control));
    return hr;
}

std::vector<std::string> friendlyNames(REFCLSID category)
{
    std::vector<std::string> names;
    ICreateDevEnum* devices = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
            reinterpret_cast<void**>(&devices))))
        return names;
    IEnumMoniker* list = nullptr;
    // Compared with S_OK and not tested with SUCCEEDED: an empty category gives S_FALSE, a success
    // code that comes without an enumerator.
    if (devices->CreateClassEnumerator(category, &list, 0) == S_OK) {
        IMoniker* moniker = nullptr;
        while (list->Next(1, &moniker, nullptr) == S_OK) {
            IPropertyBag* bag = nullptr;
            if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) {
                VARIANT name;
                // Makes the VariantClear below valid even when Read fails and leaves the variant
                // empty.
                VariantInit(&name);
                if (SUCCEEDED(bag->Read(u"FriendlyName", &name, nullptr)))
                    names.push_back(utf16ToUtf8(name.bstrVal));
                // Frees the string, whose text has been copied into names by then.
                VariantClear(&name);
                bag->Release();
            }
            moniker->Release();
        }
        list->Release();
    }
    devices->Release();
    return names;
}

IMoniker* monikerOf(REFCLSID category, const std::string& friendlyName)
{
    ICreateDevEnum* devices = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
            reinterpret_cast<void**>(&devices))))
        return nullptr;
    IMoniker* found = nullptr;
    IEnumMoniker* list = nullptr;
    if (devices->CreateClassEnumerator(category, &list, 0) == S_OK) {
        IMoniker* moniker = nullptr;
        // found is tested first, so after a match no further moniker is fetched. If two devices
        // share a name, the first one wins.
        while (!found && list->Next(1, &moniker, nullptr) == S_OK) {
            IPropertyBag* bag = nullptr;
            if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) {
                VARIANT name;
                VariantInit(&name);
                // bstrVal is looked at only after Read succeeded; the order of the two conditions
                // matters.
                if (SUCCEEDED(bag->Read(u"FriendlyName", &name, nullptr)) && utf16ToUtf8(name.bstrVal) == friendlyName) {
                    found = moniker;
                    // The loop releases its moniker on each pass, so the match needs a reference
                    // of its own, which the caller must release.
                    found->AddRef();
                }
                VariantClear(&name);
                bag->Release();
            }
            moniker->Release();
        }
        list->Release();
    }
    devices->Release();
    return found;
}

} // namespace zelcam::dshow::testing
