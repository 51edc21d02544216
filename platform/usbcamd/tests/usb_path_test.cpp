// The libusb transport against simulated cameras behind the kernel's USB
// device interface (umockdev): discovery through sysfs with the ids of the
// install data, descriptors, claiming, alternate settings, vendor requests
// with their failures, bulk frames, cancel, unplug and hot plug. Where the
// in-process transport can do the same, both must give the same result.

#include "platform/usbcamd/libusb_transport.h"

#include <libusb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "sim/camera/sim_transport.h"
#include "sim/usb/usb_test_environment.h"

using namespace zelcam;
using namespace zelcam::usbcamd;
using sim::SimCamera;
using sim::usb::testBus;
using sim::usb::UsbBus;

namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 10s; // only reached when something is wrong

// Bridge requests (the camera's own numbering).
constexpr uint8_t kWriteRegister = 10;
constexpr uint8_t kReadRegister = 11;
// For both A16D8 requests the register number travels in index; a write carries its data in value,
// with no buffer.
constexpr uint8_t kWriteA16D8 = 50;
constexpr uint8_t kReadA16D8 = 51;
// Holds the bus address of the chip that the A16D8 requests go to. After 0x78 is written here, a
// write to 0x3808 shows up in chipRegister(0x78, 0x3808), so tests set this before they touch a
// chip.
constexpr uint16_t kBusAddressRegister = 0;
constexpr uint16_t kControlRegister = 15;

// Polls on the calling thread until the condition holds. The condition is tested before the
// deadline, so it runs at least once, and one that turns true during the last sleep still counts.
template <typename Condition> bool eventually(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A read through any transport: status, the bytes as the call left them.
struct Read {
    // Starts as a failure, so a Read that was never filled in cannot pass for a successful one.
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    std::vector<uint8_t> bytes;
    // Compares the status and all four buffer bytes, so two transports are equal only if they also
    // left the same bytes untouched.
    friend bool operator==(const Read&, const Read&) = default;
};

// Googletest picks this up through argument-dependent lookup when an EXPECT_EQ on two Reads fails.
// The cast to int prints numbers instead of characters, in decimal: an untouched 0xEE shows as
// 238.
std::ostream& operator<<(std::ostream& out, const Read& read)
{
    out << NtStatusName(read.status) << " [";
    for (uint8_t b : read.bytes)
        out << ' ' << int(b);
    return out << " ]";
}

// The buffer holds four bytes whatever length is asked for, so length must not exceed 4. The count
// the call leaves in asked is dropped; tests judge a read by its status and bytes.
Read readFrom(Transport& transport, uint8_t request, uint16_t index, uint32_t length)
{
    Read read;
    // The fill pattern shows which bytes the transport wrote: a one-byte read that returns 0x56
    // leaves { 0x56, 0xEE, 0xEE, 0xEE }, and a failed read must leave four times 0xEE.
    read.bytes.assign(4, 0xEE);
    uint32_t asked = length;
    read.status = transport.controlVendor(request, 0, index, read.bytes.data(), &asked, true);
    return read;
}

// Sends a request without a data stage: the 16-bit value is in the request itself, so the buffer
// is null and the length zero.
NTSTATUS writeTo(Transport& transport, uint8_t request, uint16_t index, uint16_t value)
{
    uint32_t length = 0;
    return transport.controlVendor(request, value, index, nullptr, &length, false);
}

class UsbPathTest : public ::testing::Test {
protected:
    // ZELCAM_USB_IDS is cleared as well, because a test that sets it leaves it set, and its ids
    // would make cameras appear that the file does not list.
    void SetUp() override
    {
        // The cameras are found by the ids of the install data file.
        char pattern[] = "/tmp/zelcam-usb-path-XXXXXX";
        // mkdtemp writes the final name into the array it is given, so pattern has to be a
        // writable local and not a literal. A failure here ends SetUp, and the test body is then
        // not run.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dataDir_ = pattern;
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before the provider looks for it.
        std::ofstream(dataDir_ / "usb-ids.txt") << "ffff:5a43 the simulated bridge\n";
        std::ofstream(dataDir_ / "camera-name.txt") << "Simulated USB Camera\n";
        ::setenv("ZELCAM_DATA_DIR", dataDir_.c_str(), 1);
        ::unsetenv("ZELCAM_USB_IDS");
    }

    void TearDown() override
    {
        // The bus is shared by all tests in the process. A camera left plugged in would break the
        // next test that counts devices or expects an empty list.
        testBus().unplugAll();
        ::unsetenv("ZELCAM_DATA_DIR");
        std::filesystem::remove_all(dataDir_);
    }

    // The bus keeps the camera alive by itself, so a test may ignore the result. Keeping it lets
    // the test inject faults or look at registers while the camera is plugged in.
    std::shared_ptr<SimCamera> plug(unsigned model, uint8_t port)
    {
        auto camera = std::make_shared<SimCamera>(model);
        testBus().plug(camera, port);
        return camera;
    }

    // A camera that never gets listed is recorded as a failure but does not stop the test here;
    // the result may be null, so callers assert on it.
    std::unique_ptr<Transport> open(uint8_t port)
    {
        // libusb hears of a new device through its monitor; list first, as
        // a program does.
        EXPECT_TRUE(eventually([&] { return isListed(port); })) << UsbBus::deviceId(port);
        return provider_.open(UsbBus::deviceId(port));
    }

    // Opens the camera at the port, sends its frames in frameLength bytes,
    // and starts its video at the setting, as the driver does.
    std::unique_ptr<Transport> openStreaming(uint8_t port, uint32_t frameLength, uint8_t setting = 0)
    {
        // The camera must already be plugged in at this port. Its frame length is set before the
        // video starts, so that the first frame has it too.
        testBus().at(port)->setFrameLength(frameLength);
        auto transport = open(port);
        if (!transport)
            return nullptr;
        std::vector<PipeInfo> pipes;
        // Selecting a setting also claims the interface, which libusb requires before bulk
        // transfers. That is why it is done even for setting 0.
        EXPECT_EQ(transport->selectAlternateSetting(0, setting, pipes), STATUS_SUCCESS);
        EXPECT_EQ(writeTo(*transport, kWriteRegister, kControlRegister, SimCamera::kVideoRunning), STATUS_SUCCESS);
        return transport;
    }

    // A read of one frame on another thread, which waits for the frame.
    static std::future<NTSTATUS> readInBackground(Transport& transport, std::vector<uint8_t>& frame)
    {
        // The lambda holds references, so transport and frame must outlive the read. Tests declare
        // the future after both: it is destroyed first, and the destructor of a future from
        // std::async waits for its thread.
        return std::async(std::launch::async, [&] {
            uint32_t actual = 0;
            return transport.readFrame(frame.data(), static_cast<uint32_t>(frame.size()), &actual);
        });
    }

    bool isListed(uint8_t port)
    {
        // Each call lists the devices anew, which is what makes this usable as a condition for
        // eventually().
        const auto devices = provider_.listDevices();
        return std::any_of(devices.begin(), devices.end(),
            [&](const DeviceEntry& e) { return e.deviceId == UsbBus::deviceId(port); });
    }

    std::filesystem::path dataDir_;
    // Constructed before SetUp has set the environment, so the ids have to be looked up when
    // devices are listed or opened, not in the constructor. It also outlives the transports it
    // opens, which are locals of the test bodies.
    LibusbTransportProvider provider_;
};

TEST_F(UsbPathTest, CamerasAreFoundThroughSysfsByTheIdsOfTheInstallData)
{
    // Two different models share one pair of ids, so the single line in the id file must find
    // both.
    plug(22, 3);
    plug(2, 5);
    // Waiting for both cameras also makes the indexes 0 and 1 below valid.
    ASSERT_TRUE(eventually([&] { return provider_.listDevices().size() == 2; }));
    const auto devices = provider_.listDevices();
    // The list is expected in port order, port 3 before port 5.
    EXPECT_EQ(devices[0].deviceId, "usb:1-3");
    EXPECT_EQ(devices[1].deviceId, "usb:1-5");
    EXPECT_EQ(devices[0].friendlyName, "Simulated USB Camera");

    auto transport = provider_.open("usb:1-5");
    ASSERT_TRUE(transport);
    EXPECT_EQ(transport->deviceId(), "usb:1-5");
    EXPECT_EQ(transport->instanceId(), "usb-1-5");
    EXPECT_TRUE(transport->isConnected());
    EXPECT_EQ(provider_.open("usb:1-4"), nullptr) << "nothing at that port";

    // A camera whose ids are not listed is not ours to touch.
    std::ofstream(dataDir_ / "usb-ids.txt") << "ffff:0001\n";
    // No polling here: the changed file must count at the very next call, though both cameras are
    // still plugged in and were listed a moment ago.
    EXPECT_TRUE(provider_.listDevices().empty());
    EXPECT_EQ(provider_.open("usb:1-3"), nullptr);
    ::setenv("ZELCAM_USB_IDS", "ffff:5a43", 1);
    // The file still names other ids, so both cameras can come back only through the environment
    // variable.
    EXPECT_EQ(provider_.listDevices().size(), 2u);
}

TEST_F(UsbPathTest, DescriptorsAndEveryAlternateSettingAsTheCameraHasThem)
{
    // Built by hand instead of with plug(), which would put the camera on the bus before its
    // setting 6 could be changed. This way the descriptors show the change from the start.
    auto camera = std::make_shared<SimCamera>(15);
    camera->dropVideoBandwidth(6); // a setting the bus cannot carry video in
    testBus().plug(camera, 2);
    auto transport = open(2);
    ASSERT_TRUE(transport);

    DeviceDescription expected;
    ASSERT_EQ(camera->describe(expected), STATUS_SUCCESS);
    DeviceDescription seen;
    ASSERT_EQ(transport->describe(seen), STATUS_SUCCESS);
    EXPECT_EQ(std::memcmp(&seen.deviceDescriptor, &expected.deviceDescriptor, sizeof(USB_DEVICE_DESCRIPTOR)), 0);
    // This covers the fixed-size configuration descriptor alone. The interface and endpoints
    // behind it are checked through the fields and pipes below.
    EXPECT_EQ(std::memcmp(&seen.configurationDescriptor, &expected.configurationDescriptor,
                  sizeof(USB_CONFIGURATION_DESCRIPTOR)),
        0);
    EXPECT_EQ(seen.interfaceNumber, expected.interfaceNumber);
    EXPECT_EQ(seen.interfaceClass, expected.interfaceClass);

    // The form of std::equal with both end iterators also returns false when the lists differ in
    // length, so a missing or extra pipe is caught.
    auto samePipes = [](const std::vector<PipeInfo>& a, const std::vector<PipeInfo>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const PipeInfo& x, const PipeInfo& y) {
            return x.endpointAddress == y.endpointAddress && x.pipeType == y.pipeType
                && x.maximumPacketSize == y.maximumPacketSize && x.interval == y.interval;
        });
    };
    EXPECT_TRUE(samePipes(seen.pipes, expected.pipes));
    auto& usb = *testBus().at(2);
    EXPECT_FALSE(usb.isClaimed(0)) << "nothing is claimed before it is needed";
    // The test comes before the decrement, so the body sees the count minus one first and 0 last;
    // a count of 3 would give 2, 1, 0. A plain "setting >= 0" would never end with an unsigned
    // type.
    for (uint8_t setting = SimCamera::kAlternateSettingCount; setting-- > 0;) {
        SCOPED_TRACE(testing::Message() << "setting " << int(setting));
        std::vector<PipeInfo> pipes;
        ASSERT_EQ(transport->selectAlternateSetting(0, setting, pipes), STATUS_SUCCESS);
        EXPECT_TRUE(samePipes(pipes, camera->pipesOfSetting(setting)));
        // Asks the camera itself, so a transport that returned the right pipes without switching
        // the device would fail.
        EXPECT_EQ(camera->alternateSetting(), setting);
    }
    EXPECT_TRUE(usb.isClaimed(0));
    // The first selection claims the interface and the later ones reuse that claim.
    EXPECT_EQ(usb.counters().claims, 1u);

    transport.reset();
    EXPECT_FALSE(usb.isClaimed(0)) << "closing gives the interface back";
    EXPECT_EQ(usb.counters().releases, 1u);
}

TEST_F(UsbPathTest, VendorRequestsReachTheChipsAsInProcess)
{
    auto overUsb = plug(22, 1);
    auto inProcess = std::make_shared<SimCamera>(22);
    sim::SimTransport local(inProcess);
    auto transport = open(1);
    ASSERT_TRUE(transport);

    // Both transports get the same requests in the same order, which the comparison of the two
    // traces after the loop relies on. The cast gives the braced list one element type.
    for (Transport* t : { transport.get(), static_cast<Transport*>(&local) }) {
        SCOPED_TRACE(t->deviceId());
        ASSERT_EQ(writeTo(*t, kWriteRegister, kBusAddressRegister, 0x78), STATUS_SUCCESS);
        EXPECT_EQ(readFrom(*t, kReadA16D8, 0x300A, 1), (Read { STATUS_SUCCESS, { 0x56, 0xEE, 0xEE, 0xEE } }));
        ASSERT_EQ(writeTo(*t, kWriteA16D8, 0x3808, 0x05), STATUS_SUCCESS);
        // The register is 16 bits wide and comes low byte first: 0x0078 reads as 0x78, 0x00,
        // followed by two untouched bytes.
        EXPECT_EQ(readFrom(*t, kReadRegister, kBusAddressRegister, 2),
            (Read { STATUS_SUCCESS, { 0x78, 0x00, 0xEE, 0xEE } }));
    }
    EXPECT_EQ(overUsb->chipRegister(0x78, 0x3808), 0x05);
    EXPECT_EQ(overUsb->trace(), inProcess->trace()) << "the same requests reached both bridges";
    // Equal counts mean that each control transfer on the bus became one request at the bridge, so
    // neither opening the device nor a retry added any.
    EXPECT_EQ(testBus().at(1)->counters().controlTransfers, overUsb->trace().size());
}

// Each failure the bridge can show, on the bus as the kernel reports it,
// comes out of the libusb transport with the status the in-process
// transport gives, and a failed read leaves the caller's buffer alone.
TEST_F(UsbPathTest, FailedRequestsGiveTheStatusesOfTheInProcessTransport)
{
    struct Case {
        const char* what;
        // Run once on each of the two cameras, so it must depend on nothing but the camera it is
        // given.
        std::function<void(SimCamera&)> inject;
        uint8_t request;
        uint16_t index;
        // At most 4, the size of the buffer in readFrom().
        uint32_t length;
        NTSTATUS status;
    };
    const Case cases[] = {
        { "stalled", [](SimCamera& c) { c.failRequestCode(kReadA16D8, STATUS_UNSUCCESSFUL); }, kReadA16D8,
            0x300A, 1, STATUS_UNSUCCESSFUL },
        { "broken off", [](SimCamera& c) { c.failNthRequest(1); }, kReadA16D8, 0x300A, 1,
            STATUS_IO_DEVICE_ERROR },
        { "answered short", [](SimCamera& c) { c.shortenReads(kReadA16D8); }, kReadA16D8, 0x300A, 2,
            STATUS_IO_DEVICE_ERROR },
        { "more than the bridge answers", [](SimCamera&) {}, kReadA16D8, 0x300A, 3, STATUS_IO_DEVICE_ERROR },
        { "nobody at the bus address", [](SimCamera& c) { c.failBusAddress(0x78); }, kReadA16D8, 0x300A, 1,
            STATUS_IO_DEVICE_ERROR },
        { "a request the bridge does not know", [](SimCamera&) {}, 99, 0, 1, STATUS_IO_DEVICE_ERROR },
        { "device gone for one request",
            [](SimCamera& c) { c.failRequestCode(kReadA16D8, STATUS_DEVICE_NOT_CONNECTED); }, kReadA16D8, 0x300A,
            1, STATUS_DEVICE_NOT_CONNECTED },
    };
    // Each case moves to another port. An unplugged camera can stay listed until its event
    // arrives, and at the same port open() could take that stale entry for the new camera.
    uint8_t port = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto overUsb = plug(22, port);
        auto inProcess = std::make_shared<SimCamera>(22);
        sim::SimTransport local(inProcess);
        auto transport = open(port);
        ASSERT_TRUE(transport);
        ASSERT_EQ(writeTo(*transport, kWriteRegister, kBusAddressRegister, 0x78), STATUS_SUCCESS);
        ASSERT_EQ(writeTo(local, kWriteRegister, kBusAddressRegister, 0x78), STATUS_SUCCESS);
        // The faults go in after the bus address is set on both cameras, so they hit the read
        // under test and not its preparation.
        c.inject(*overUsb);
        c.inject(*inProcess);

        const Read usb = readFrom(*transport, c.request, c.index, c.length);
        EXPECT_EQ(usb.status, c.status);
        // This holds for the short answer too: the bytes that did arrive are not handed to the
        // caller.
        EXPECT_EQ(usb.bytes, std::vector<uint8_t>(4, 0xEE)) << "the caller's buffer is untouched";
        EXPECT_EQ(usb, readFrom(local, c.request, c.index, c.length));

        // The next request goes through.
        overUsb->clearFaults();
        // A failed request must not make the transport unusable. That includes the last case,
        // where one request reports the device as gone although it is still plugged in.
        EXPECT_EQ(readFrom(*transport, kReadRegister, kBusAddressRegister, 1).status, STATUS_SUCCESS);
        transport.reset();
        testBus().unplug(port);
        // Wraps within the valid ports 1 to kPortCount: port 1 gives 2, and kPortCount gives 0 + 1
        // = 1.
        port = static_cast<uint8_t>(port % UsbBus::kPortCount + 1);
    }
}

TEST_F(UsbPathTest, RefusedAlternateSettingsLeaveTheSettingInForce)
{
    auto camera = plug(2, 4);
    camera->failAlternateSetting(5);
    auto transport = open(4);
    ASSERT_TRUE(transport);
    std::vector<PipeInfo> pipes;
    // Setting 2 is neither the initial setting nor one of those refused below, so the final check
    // can tell "kept" from "reset to 0".
    ASSERT_EQ(transport->selectAlternateSetting(0, 2, pipes), STATUS_SUCCESS);
    // These checks ask for any failure status; which one each refusal gives is not fixed here.
    EXPECT_FALSE(NT_SUCCESS(transport->selectAlternateSetting(0, 5, pipes))) << "no bandwidth";
    EXPECT_FALSE(NT_SUCCESS(transport->selectAlternateSetting(0, 8, pipes))) << "no such setting";
    EXPECT_FALSE(NT_SUCCESS(transport->selectAlternateSetting(1, 0, pipes))) << "no such interface";
    EXPECT_EQ(camera->alternateSetting(), 2);
}

TEST_F(UsbPathTest, AnInterfaceHeldByAnotherProgramCannotBeClaimedUntilItIsFree)
{
    plug(2, 6);
    auto& usb = *testBus().at(6);
    usb.holdInterfaceElsewhere(true);
    auto transport = open(6);
    ASSERT_TRUE(transport) << "opening the device node needs no claim";
    std::vector<PipeInfo> pipes;
    // Expressed through the transport's own mapping, so the test fixes the cause, a busy
    // interface, and not a particular status value.
    EXPECT_EQ(transport->selectAlternateSetting(0, 0, pipes), statusFromLibusbError(LIBUSB_ERROR_BUSY));
    EXPECT_FALSE(usb.isClaimed(0));
    transport.reset();

    usb.holdInterfaceElsewhere(false);
    transport = open(6);
    ASSERT_TRUE(transport);
    EXPECT_EQ(transport->selectAlternateSetting(0, 0, pipes), STATUS_SUCCESS);
    EXPECT_TRUE(usb.isClaimed(0));
}

// The camera's frames as the in-process transport reads them.
std::vector<std::vector<uint8_t>> framesInProcess(unsigned model, uint32_t length, int count)
{
    // A new camera of the same model starts with its first frame, so frame i here is comparable
    // with frame i read over USB from another fresh camera.
    auto camera = std::make_shared<SimCamera>(model);
    camera->setFrameInterval(1ms);
    sim::SimTransport local(camera);
    writeTo(local, kWriteRegister, kControlRegister, SimCamera::kVideoRunning);
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> frame(length);
        uint32_t actual = 0;
        EXPECT_EQ(local.readFrame(frame.data(), length, &actual), STATUS_SUCCESS);
        // Cuts the frame to what was received, so a short one is not compared with its zero
        // padding.
        frame.resize(actual);
        frames.push_back(std::move(frame));
    }
    return frames;
}

TEST_F(UsbPathTest, BulkTransfersCarryTheFramesOfTheInProcessTransport)
{
    // Frame lengths: a few packets, not a whole number of packets, and
    // longer than one transfer of the transport.
    const uint32_t lengths[] = { 4096, 1000, 2 * kLibusbMaxTransferSize + 700 };
    uint8_t port = 1;
    // 4096 is a multiple of 64 and of 512, so it fills its last packet at either size, while 1000
    // = 15 * 64 + 40 ends in a partial one. The third length needs at least three transfers, the
    // last with the remaining 700 bytes.
    for (uint32_t length : lengths) {
        SCOPED_TRACE(testing::Message() << length << " bytes a frame");
        auto camera = plug(22, port);
        camera->setFrameInterval(1ms);
        auto transport = openStreaming(port, length, 1);
        ASSERT_TRUE(transport);

        // Frames are compared by position, so a frame skipped or delivered twice over USB fails as
        // surely as a damaged one.
        const auto expected = framesInProcess(22, length, 3);
        for (int i = 0; i < 3; ++i) {
            std::vector<uint8_t> frame(length);
            uint32_t actual = 0;
            ASSERT_EQ(transport->readFrame(frame.data(), length, &actual), STATUS_SUCCESS) << "frame " << i;
            EXPECT_EQ(actual, length);
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing thousands of bytes.
            EXPECT_TRUE(frame == expected[i]) << "frame " << i;
        }
        transport.reset();
        port = static_cast<uint8_t>(port + 1);
    }
}

// The bridge loses the end of a frame: the transport hands over what came,
// the frame stays apart from the next, and the next is whole.
TEST_F(UsbPathTest, AFrameCutShortComesOutShortAndTheNextIsWhole)
{
    constexpr uint32_t kLength = 5000;
    auto camera = plug(2, 3);
    camera->setFrameInterval(1ms);
    auto transport = openStreaming(3, kLength);
    ASSERT_TRUE(transport);
    // Cuts are used up one per frame in the order given: frame 0 keeps its 5000 bytes, frame 1
    // ends after 1234, and frame 2 has no cut.
    camera->cutFrame(kLength); // whole
    camera->cutFrame(1234);

    const auto expected = framesInProcess(2, kLength, 3);
    for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> frame(kLength);
        uint32_t actual = 0;
        ASSERT_EQ(transport->readFrame(frame.data(), kLength, &actual), STATUS_SUCCESS) << "frame " << i;
        ASSERT_EQ(actual, i == 1 ? 1234u : kLength) << "frame " << i;
        frame.resize(actual);
        // Only the received part is compared, so frame 1 is matched with the first 1234 of the
        // 5000 expected bytes. The size check above keeps the comparison within the expected
        // frame.
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), expected[i].begin())) << "frame " << i;
    }
}

TEST_F(UsbPathTest, CancelEndsAWaitingReadAndTheNextReadWaitsAgain)
{
    constexpr uint32_t kLength = 2048;
    auto camera = plug(2, 2);
    // With manual pacing no frame comes until pumpFrame(), so the read is sure to be waiting when
    // it is cancelled.
    camera->setFramePacing(sim::FramePacing::Manual);
    auto transport = openStreaming(2, kLength);
    ASSERT_TRUE(transport);

    std::vector<uint8_t> frame(kLength);
    auto waiting = readInBackground(*transport, frame);
    // The cancel must meet a read in progress, so wait until its transfer has reached the bus;
    // starting the thread alone does not guarantee that.
    ASSERT_TRUE(eventually([&] { return testBus().at(2)->counters().bulkTransfers > 0; }));
    transport->cancelRead();
    ASSERT_EQ(waiting.wait_for(kWait), std::future_status::ready);
    EXPECT_EQ(waiting.get(), STATUS_CANCELLED);
    EXPECT_EQ(testBus().at(2)->counters().discards, 1u) << "the transfer was taken back";

    // A cancel applies to the read it interrupted. If it stayed in force, this read would return
    // STATUS_CANCELLED instead of waiting for the frame.
    waiting = readInBackground(*transport, frame);
    // The frame is pumped once a reader is waiting for it.
    ASSERT_TRUE(camera->awaitReader(kWait));
    ASSERT_TRUE(camera->pumpFrame());
    ASSERT_EQ(waiting.wait_for(kWait), std::future_status::ready);
    EXPECT_EQ(waiting.get(), STATUS_SUCCESS);
}

TEST_F(UsbPathTest, UnplugEndsAWaitingReadAndTheDevice)
{
    constexpr uint32_t kLength = 2048;
    auto camera = plug(22, 5);
    camera->setFramePacing(sim::FramePacing::Manual);
    auto transport = openStreaming(5, kLength);
    ASSERT_TRUE(transport);

    std::vector<uint8_t> frame(kLength);
    auto waiting = readInBackground(*transport, frame);
    ASSERT_TRUE(camera->awaitReader(kWait));
    testBus().unplug(5);
    ASSERT_EQ(waiting.wait_for(kWait), std::future_status::ready);
    EXPECT_EQ(waiting.get(), STATUS_DEVICE_NOT_CONNECTED);
    // The open transport knows at once that its device is gone, while the device list depends on
    // an event and is therefore polled below.
    EXPECT_FALSE(transport->isConnected());
    EXPECT_EQ(readFrom(*transport, kReadRegister, 0, 1).status, STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_TRUE(eventually([&] { return !isListed(5); }));
    EXPECT_EQ(provider_.open("usb:1-5"), nullptr);
}

// libusb hears of cameras that come and go through the kernel's events,
// without a new context.
TEST_F(UsbPathTest, CamerasThatComeAndGoAreListed)
{
    // Besides checking for an empty bus, this makes the provider list devices before the camera
    // exists, so the camera can turn up later only as a newly arrived one.
    EXPECT_TRUE(provider_.listDevices().empty());
    plug(14, 4);
    EXPECT_TRUE(eventually([&] { return isListed(4); }));
    auto transport = provider_.open("usb:1-4");
    ASSERT_TRUE(transport);
    EXPECT_EQ(writeTo(*transport, kWriteRegister, kBusAddressRegister, 0xBA), STATUS_SUCCESS);

    testBus().unplug(4);
    // The transport is still open while its camera disappears; an open handle must not keep the
    // camera in the list.
    EXPECT_TRUE(eventually([&] { return !isListed(4); }));
    EXPECT_FALSE(transport->isConnected());
    transport.reset();

    // Back at another port, as a new device.
    plug(14, 7);
    EXPECT_TRUE(eventually([&] { return isListed(7); }));
    EXPECT_FALSE(isListed(4));
    transport = provider_.open("usb:1-7");
    ASSERT_TRUE(transport);
    EXPECT_TRUE(transport->isConnected());
}

// A port reset, which the transport itself never asks for, brings the
// camera back at setting 0 with its interface still claimed.
TEST_F(UsbPathTest, AResetReturnsToTheFirstSetting)
{
    auto camera = plug(2, 1);
    ASSERT_TRUE(eventually([&] { return isListed(1); }));
    libusb_context* context = nullptr;
    ASSERT_EQ(libusb_init(&context), 0);
    // Takes the first device with these ids, so exactly one simulated camera may be plugged in.
    // libusb is used directly here because the test needs a reset call.
    libusb_device_handle* handle = libusb_open_device_with_vid_pid(context, sim::kSimVendorId, sim::kSimProductId);
    ASSERT_NE(handle, nullptr);
    // libusb requires the claim before an alternate setting can be chosen.
    ASSERT_EQ(libusb_claim_interface(handle, 0), 0);
    ASSERT_EQ(libusb_set_interface_alt_setting(handle, 0, 3), 0);
    EXPECT_EQ(camera->alternateSetting(), 3);
    // libusb returns 0 only if the device comes back with the same descriptors; otherwise the
    // handle would be invalid and would have to be reopened.
    EXPECT_EQ(libusb_reset_device(handle), 0);
    EXPECT_EQ(camera->alternateSetting(), 0);
    EXPECT_EQ(testBus().at(1)->counters().resets, 1u);
    EXPECT_TRUE(testBus().at(1)->isClaimed(0));
    // Teardown runs in the reverse order of setup: the interface, then the handle, then the
    // context, which must have no open handles left.
    libusb_release_interface(handle, 0);
    libusb_close(handle);
    libusb_exit(context);
}

} // namespace
