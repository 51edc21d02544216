// The cameras over the real USB path: zelcamsrc device=usb:... and the
// device provider, through the driver, the class library, the libusb
// transport and libusb itself, to simulated cameras behind the kernel's USB
// device interface (umockdev). The pictures must be those of the
// in-process simulator; an unplug, a camera that comes, a stalled request,
// a frame cut short and an interface another program holds must end as the
// driver and the element say they do.

#include "driver/gst/tests/gst_test_env.h"

#include <gst/video/video.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "driver/gst/caps.h"
#include "driver/properties.h"
#include "platform/usbcamd/stream_class.h"
#include "sim/camera/camera_registry.h"
#include "sim/camera/raw_frames.h"
#include "sim/usb/usb_test_environment.h"

using namespace zelcam::gst::testing;
using zelcam::sim::SimCamera;
using zelcam::sim::usb::testBus;
using zelcam::sim::usb::UsbBus;

namespace {

using namespace std::chrono_literals;

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new GstEnvironment);

constexpr GstClockTime kFrameTimeout = 10 * GST_SECOND;
constexpr auto kWait = 10s; // only reached when something is wrong
constexpr auto kFrameInterval = 20ms;

// The driver's default format of a model: its first range.
struct DefaultFormat {
    KS_DATARANGE_VIDEO range {};
    zelcam::sim::RawFormat raw;
};

DefaultFormat defaultFormatOf(unsigned model)
{
    DefaultFormat format;
    auto camera = zelcam::usbcamd::DeviceManager::open("sim:" + std::to_string(model));
    EXPECT_TRUE(camera);
    if (!camera)
        return format;
    format.range = *reinterpret_cast<const KS_DATARANGE_VIDEO*>(camera->streams().at(0).formats.at(0));
    const auto& bitmap = format.range.VideoInfoHeader.bmiHeader;
    zelcam::sim::Subtype subtype = zelcam::sim::Subtype::Rgb24;
    switch (zelcam::gst::packingOf(format.range).value_or(zelcam::gst::Packing::Bgr)) {
    case zelcam::gst::Packing::Bgr:
        subtype = zelcam::sim::Subtype::Rgb24;
        break;
    case zelcam::gst::Packing::Bgrx:
        subtype = zelcam::sim::Subtype::Rgb32;
        break;
    case zelcam::gst::Packing::Uyvy:
        subtype = zelcam::sim::Subtype::Uyvy;
        break;
    case zelcam::gst::Packing::Jpeg:
        subtype = zelcam::sim::Subtype::Mjpg;
        break;
    }
    format.raw = zelcam::sim::chooseRawFormat(
        model, static_cast<uint32_t>(bitmap.biWidth), static_cast<uint32_t>(std::abs(bitmap.biHeight)), subtype);
    return format;
}

// The bars pattern in the raw layout of the model's default format, as
// zelcamsrc gives a simulated camera of its own; the camera sends frames
// of that format's length.
std::shared_ptr<SimCamera> plugShowingBars(unsigned model, uint8_t port, const DefaultFormat& format)
{
    auto camera = std::make_shared<SimCamera>(model);
    camera->setFrameInterval(kFrameInterval);
    camera->setFrameGenerator(zelcam::sim::makeGenerator(format.raw, zelcam::sim::Pattern::bars()));
    auto& usb = testBus().plug(camera, port);
    usb.setFrameLength(format.raw.rawLength);
    return camera;
}

std::string pipelineFor(const std::string& device, int buffers)
{
    return "zelcamsrc name=src device=" + device
        + " ! appsink name=sink sync=false max-buffers=" + std::to_string(buffers) + " drop=false";
}

struct Pictures {
    std::string caps;
    std::vector<std::vector<uint8_t>> frames;
};

// Plays the pipeline and pulls count pictures.
Pictures pull(Pipeline& pipeline, int count)
{
    Pictures pictures;
    EXPECT_TRUE(pipeline.play());
    GstAppSink* sink = GST_APP_SINK(pipeline.element("sink"));
    for (int i = 0; i < count; ++i) {
        GstSample* sample = gst_app_sink_try_pull_sample(sink, kFrameTimeout);
        EXPECT_NE(sample, nullptr) << "picture " << i;
        if (!sample)
            break;
        if (pictures.caps.empty()) {
            gchar* text = gst_caps_to_string(gst_sample_get_caps(sample));
            pictures.caps = text;
            g_free(text);
        }
        pictures.frames.push_back(bytesOf(sample));
        gst_sample_unref(sample);
    }
    return pictures;
}

// A custom property request as a program sends it: one buffer as property
// and data.
NTSTATUS customProperty(zelcam::usbcamd::Camera& camera, ULONG id, ULONG kind, LONG v0, LONG v1, LONG* value = nullptr)
{
    CustomPropertyRequest request {};
    request.Set = CustomPropertySet;
    request.Id = id;
    request.Flags = kind;
    request.Value0 = v0;
    request.Value1 = v1;
    ULONG actual = 0;
    const NTSTATUS status = camera.deviceProperty(&request, sizeof(request), &request, sizeof(request), &actual);
    if (value)
        *value = request.Value2;
    return status;
}

class UsbPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zelcam-usb-data-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dataDir_ = pattern;
        // The install data names the simulated bridge's ids, as it would a
        // real bridge's.
        std::ofstream(dataDir_ / "usb-ids.txt") << "ffff:5a43 the simulated bridge\n";
        std::ofstream(dataDir_ / "camera-name.txt") << "ZelCam USB Camera\n";
        ::setenv("ZELCAM_DATA_DIR", dataDir_.c_str(), 1);
        ::unsetenv("ZELCAM_SIMULATE");
    }

    void TearDown() override
    {
        testBus().unplugAll();
        zelcam::sim::forgetCameras();
        ::unsetenv("ZELCAM_DATA_DIR");
        std::filesystem::remove_all(dataDir_);
    }

    // Waits until libusb lists the camera at the port.
    static bool isListed(uint8_t port)
    {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& entry : zelcam::usbcamd::DeviceManager::listDevices()) {
                if (entry.deviceId == UsbBus::deviceId(port))
                    return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    std::filesystem::path dataDir_;
};

} // namespace

// Models of each family: an 8-bit-register sensor, a 16-bit-register
// sensor, two system-on-chip sensors and the two decoder cameras. Through
// USB each streams 30 pictures, every one of them a picture the in-process
// simulator gives for the same format (the decoder's fields alternate, so
// the in-process pictures are a set).
TEST_F(UsbPathTest, EachFamilyStreamsThePicturesOfTheInProcessSimulator)
{
    struct Family {
        const char* name;
        unsigned model;
    };
    const Family families[] = {
        { "8-bit registers (OV7620)", 2 },
        { "16-bit registers (MT9M033)", 24 },
        { "system on chip (MT9D111), UYVY", 14 },
        { "system on chip (MT9V125), paged registers", 20 },
        { "analog board with video decoder, UYVY", 1 },
        { "video decoder (TVP5146)", 26 },
    };
    uint8_t port = 1;
    for (const auto& family : families) {
        SCOPED_TRACE(family.name);
        const DefaultFormat format = defaultFormatOf(family.model);
        ASSERT_NE(format.raw.kind, zelcam::sim::RawFormat::None);

        std::set<std::vector<uint8_t>> inProcess;
        std::string inProcessCaps;
        {
            // The still bars, as the camera behind USB shows them.
            const zelcam::sim::ScopedPattern bars("bars");
            Pipeline pipeline(pipelineFor("sim:" + std::to_string(family.model), 8));
            const Pictures pictures = pull(pipeline, 8);
            inProcess.insert(pictures.frames.begin(), pictures.frames.end());
            inProcessCaps = pictures.caps;
        }
        ASSERT_FALSE(inProcess.empty());

        plugShowingBars(family.model, port, format);
        ASSERT_TRUE(isListed(port));
        Pipeline pipeline(pipelineFor(UsbBus::deviceId(port), 30));
        const Pictures overUsb = pull(pipeline, 30);
        ASSERT_EQ(overUsb.frames.size(), 30u);
        EXPECT_EQ(overUsb.caps, inProcessCaps);
        for (size_t i = 0; i < overUsb.frames.size(); ++i)
            EXPECT_TRUE(inProcess.count(overUsb.frames[i])) << "picture " << i << " is not one of the simulator's";
        EXPECT_EQ(pipeline.waitForError(0), nullptr);
        port = static_cast<uint8_t>(port + 1);
    }
}

TEST_F(UsbPathTest, UnpluggedMidStreamPostsTheDisconnectErrorAndStops)
{
    const DefaultFormat format = defaultFormatOf(22);
    plugShowingBars(22, 3, format);
    ASSERT_TRUE(isListed(3));
    auto pipeline = std::make_unique<Pipeline>(pipelineFor("usb:1-3", 2));
    ASSERT_EQ(pull(*pipeline, 3).frames.size(), 3u);

    testBus().unplug(3);
    GstMessage* message = pipeline->waitForError(kFrameTimeout);
    ASSERT_NE(message, nullptr);
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    EXPECT_TRUE(g_error_matches(error, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ)) << error->message;
    EXPECT_STREQ(error->message, "The camera \"usb:1-3\" was disconnected.");
    EXPECT_EQ(GST_MESSAGE_SRC(message), GST_OBJECT(pipeline->element("src")));
    g_error_free(error);
    gst_message_unref(message);

    // Stopping must not wait on the camera that is gone.
    auto stopped = std::async(std::launch::async, [&] { pipeline.reset(); });
    EXPECT_EQ(stopped.wait_for(kWait), std::future_status::ready) << "the pipeline hangs";
    stopped.wait();
    const auto devices = zelcam::usbcamd::DeviceManager::listDevices();
    EXPECT_FALSE(std::any_of(
        devices.begin(), devices.end(), [](const zelcam::usbcamd::DeviceEntry& e) { return e.deviceId == "usb:1-3"; }));
}

// Hot plug: libusb hears the kernel's events, and the device provider's poll
// finds the camera that came and the one that went.
TEST_F(UsbPathTest, TheDeviceProviderSeesCamerasComeAndGo)
{
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    ASSERT_TRUE(gst_device_monitor_start(monitor));
    GstBus* bus = gst_device_monitor_get_bus(monitor);

    const DefaultFormat format = defaultFormatOf(2);
    plugShowingBars(2, 4, format);
    EXPECT_TRUE(awaitDeviceMessage(bus, GST_MESSAGE_DEVICE_ADDED, "usb:1-4", 20 * GST_SECOND));

    GstDevice* found = nullptr;
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* item = devices; item; item = item->next) {
        if (deviceIdOf(GST_DEVICE(item->data)) == "usb:1-4")
            found = GST_DEVICE(gst_object_ref(item->data));
    }
    g_list_free_full(devices, gst_object_unref);
    ASSERT_NE(found, nullptr);
    gchar* name = gst_device_get_display_name(found);
    EXPECT_STREQ(name, "ZelCam USB Camera");
    g_free(name);
    GstStructure* props = gst_device_get_properties(found);
    EXPECT_STREQ(gst_structure_get_string(props, "device.class"), "usb");
    gst_structure_free(props);

    // The element the monitor makes for it streams.
    GstElement* source = gst_device_create_element(found, "src");
    ASSERT_NE(source, nullptr);
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* sink = gst_element_factory_make("appsink", "sink");
    g_object_set(sink, "sync", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, sink, nullptr);
    ASSERT_TRUE(gst_element_link(source, sink));
    ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), kFrameTimeout);
    EXPECT_NE(sample, nullptr);
    if (sample)
        gst_sample_unref(sample);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    gst_object_unref(found);

    testBus().unplug(4);
    EXPECT_TRUE(awaitDeviceMessage(bus, GST_MESSAGE_DEVICE_REMOVED, "usb:1-4", 20 * GST_SECOND));
    gst_object_unref(bus);
    gst_device_monitor_stop(monitor);
    gst_object_unref(monitor);
}

// The bridge stalls a register read: the register request fails with the
// status the in-process transport gives for the same stall, and the camera
// opens and answers again once the bridge does.
TEST_F(UsbPathTest, AStalledRequestFailsThePropertyAndTheNextOpenWorks)
{
    constexpr LONG kTarget = 0x0042; // OV7620 at bus address 0x42
    constexpr LONG kIdRegister = 0x2F;
    constexpr uint8_t kReadA8D8 = 3;
    auto overUsb = std::make_shared<SimCamera>(2);
    testBus().plug(overUsb, 5);
    ASSERT_TRUE(isListed(5));
    auto inProcess = std::make_shared<SimCamera>(2);
    zelcam::sim::installCamera(inProcess);

    for (const char* id : { "usb:1-5", "sim:2" }) {
        SCOPED_TRACE(id);
        NTSTATUS status = STATUS_UNSUCCESSFUL;
        auto camera = zelcam::usbcamd::DeviceManager::open(id, &status);
        ASSERT_TRUE(camera) << NtStatusName(status);
        ASSERT_EQ(customProperty(*camera, REQ_I2C_ADDR, KSPROPERTY_TYPE_SET, kTarget, kIdRegister), STATUS_SUCCESS);
        (std::string(id) == "sim:2" ? inProcess : overUsb)->failRequestCode(kReadA8D8, STATUS_UNSUCCESSFUL);
        LONG value = -1;
        EXPECT_EQ(customProperty(*camera, REQ_I2C_REG, KSPROPERTY_TYPE_GET, 0, 0, &value), STATUS_UNSUCCESSFUL);
    }

    overUsb->clearFaults();
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    auto camera = zelcam::usbcamd::DeviceManager::open("usb:1-5", &status);
    ASSERT_TRUE(camera) << NtStatusName(status);
    ASSERT_EQ(customProperty(*camera, REQ_I2C_ADDR, KSPROPERTY_TYPE_SET, kTarget, kIdRegister), STATUS_SUCCESS);
    LONG value = -1;
    EXPECT_EQ(customProperty(*camera, REQ_I2C_REG, KSPROPERTY_TYPE_GET, 0, 0, &value), STATUS_SUCCESS);
    EXPECT_EQ(value, 0x44) << "the sensor's identification";
}

// The bridge loses the end of a frame. The short raw frame is dropped by the
// driver (a dropped frame, no picture), the client's buffer takes the next
// whole frame, and no later picture is torn.
TEST_F(UsbPathTest, AFrameCutShortIsDroppedAndTheNextPicturesAreWhole)
{
    const DefaultFormat format = defaultFormatOf(2);
    auto sim = plugShowingBars(2, 6, format);
    sim->setFramePacing(zelcam::sim::FramePacing::Manual);
    ASSERT_TRUE(isListed(6));

    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open == 0 ? "first open" : "next open");
        NTSTATUS status = STATUS_UNSUCCESSFUL;
        auto camera = zelcam::usbcamd::DeviceManager::open("usb:1-6", &status);
        ASSERT_TRUE(camera) << NtStatusName(status);
        std::vector<uint64_t> formatBuffer(1024 / 8, 0);
        ULONG actual = 0;
        ASSERT_EQ(camera->dataIntersection(0, &format.range, sizeof(format.range), formatBuffer.data(),
                      static_cast<ULONG>(formatBuffer.size() * 8), &actual),
            STATUS_SUCCESS);
        std::unique_ptr<zelcam::usbcamd::Stream> stream;
        ASSERT_EQ(camera->openStream(0, formatBuffer.data(), actual, stream), STATUS_SUCCESS);
        ASSERT_EQ(stream->setState(KSSTATE_PAUSE), STATUS_SUCCESS);
        ASSERT_EQ(stream->setState(KSSTATE_RUN), STATUS_SUCCESS);
        const auto* videoFormat = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(formatBuffer.data());
        const ULONG size
            = std::max(videoFormat->DataFormat.SampleSize, videoFormat->VideoInfoHeader.bmiHeader.biSizeImage);

        auto readPicture = [&] {
            return std::async(std::launch::async, [&stream, size] {
                std::vector<uint8_t> picture(size);
                ULONG bytes = 0;
                const NTSTATUS read
                    = stream->readFrame(picture.data(), size, &bytes, std::chrono::milliseconds(20'000));
                EXPECT_EQ(read, STATUS_SUCCESS);
                picture.resize(bytes);
                return picture;
            });
        };
        // Each frame is pumped once the client's buffer waits for it, so
        // no frame is dropped for want of a buffer.
        auto bufferWaits = [&] {
            const auto deadline = std::chrono::steady_clock::now() + kWait;
            while (stream->pendingReads() == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            return stream->pendingReads() > 0 && sim->awaitReader(kWait);
        };
        auto first = readPicture();
        ASSERT_TRUE(bufferWaits());
        ASSERT_TRUE(sim->pumpFrame());
        const std::vector<uint8_t> whole = first.get();
        ASSERT_FALSE(whole.empty());

        sim->cutFrame(format.raw.rawLength / 2);
        auto second = readPicture();
        ASSERT_TRUE(bufferWaits());
        ASSERT_TRUE(sim->pumpFrame()); // the cut frame
        ASSERT_TRUE(sim->awaitReader(kWait));
        EXPECT_EQ(second.wait_for(0s), std::future_status::timeout) << "no picture from a cut frame";
        EXPECT_EQ(stream->counters().dropCount, 1);
        ASSERT_TRUE(sim->pumpFrame());
        EXPECT_EQ(second.get(), whole) << "the next picture is whole";
        EXPECT_EQ(stream->counters().pictureNumber, 2);
    }
}

// Another program has the camera's interface: the element cannot open the
// camera and says so; once the interface is free, the camera streams.
TEST_F(UsbPathTest, AnInterfaceHeldElsewhereFailsTheOpenAndTheNextOpenWorks)
{
    const DefaultFormat format = defaultFormatOf(15);
    plugShowingBars(15, 7, format);
    ASSERT_TRUE(isListed(7));
    testBus().at(7)->holdInterfaceElsewhere(true);
    {
        Pipeline pipeline(pipelineFor("usb:1-7", 2));
        EXPECT_EQ(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
        GstMessage* message = pipeline.waitForError(GST_SECOND);
        ASSERT_NE(message, nullptr);
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        // Held by another program: busy, said in words, not "not found".
        EXPECT_TRUE(g_error_matches(error, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_BUSY));
        EXPECT_STREQ(error->message, "Camera \"usb:1-7\" cannot be opened: the camera is in use (STATUS_DEVICE_BUSY).");
        EXPECT_NE(std::string(debug).find("STATUS_DEVICE_BUSY"), std::string::npos) << debug;
        g_error_free(error);
        g_free(debug);
        gst_message_unref(message);
    }
    EXPECT_FALSE(testBus().at(7)->isClaimed(0));

    testBus().at(7)->holdInterfaceElsewhere(false);
    Pipeline pipeline(pipelineFor("usb:1-7", 2));
    EXPECT_EQ(pull(pipeline, 2).frames.size(), 2u);
    EXPECT_TRUE(testBus().at(7)->isClaimed(0));
}
