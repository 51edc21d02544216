// The bridge's own registers, ports, descriptors and alternate settings, the
// request trace, and injected faults.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "sim/camera/tests/bridge_client.h"

namespace zelcam::sim {
namespace {

using test::BridgeClient;
using test::ReadResult;

// Each test builds its own SimCamera, sends it vendor requests and compares the returned status
// with the state the camera exposes. BridgeClient sends the well-formed requests, while tests that
// need an odd length, direction or buffer call the camera directly. Requests for a chip go to the
// address last written to bridge register 0, so a select comes before them. Faults are injected
// after that select, which keeps the select itself out of the fault's reach and out of its request
// count.
TEST(Bridge, RegistersAndControlWordHistory)
{
    SimCamera camera(22);
    BridgeClient bus(camera);
    // The value is wider than the register: 0x178 & 0xFF = 0x78. Reading two bytes back also shows
    // that the lost high bit does not reappear in the second byte.
    EXPECT_EQ(bus.write(10, 0, 0x178), STATUS_SUCCESS);
    EXPECT_EQ(bus.read(11, 0, 2), 0x78) << "register 0 keeps the address's low byte";
    EXPECT_EQ(camera.bridgeRegister(0), 0x78);

    EXPECT_EQ(bus.write(10, 2, 1), STATUS_SUCCESS);
    EXPECT_EQ(camera.bridgeRegister(2), 1);
    // BridgeClient::read gives nothing on failure, so 0 means that the request succeeded and
    // answered zero. The written 1 is visible only through bridgeRegister().
    EXPECT_EQ(bus.read(11, 2, 1), 0) << "register 2 is write-only";
    EXPECT_EQ(bus.read(11, 7, 1), 0);

    // The history keeps every write in order, so the second 1 must appear again and not be merged
    // with the first. A read of register 15 gives just the latest word.
    for (uint16_t word : { 1, 3, 1, 21, 31 })
        ASSERT_EQ(bus.write(10, 15, word), STATUS_SUCCESS);
    EXPECT_EQ(camera.controlWordHistory(), (std::vector<uint8_t> { 1, 3, 1, 21, 31 }));
    EXPECT_EQ(bus.read(11, 15, 1), 31);
    EXPECT_TRUE(camera.isVideoRunning());
}

TEST(Bridge, PortsAndFrontEndIdentification)
{
    SimCamera camera(7);
    BridgeClient bus(camera);
    EXPECT_EQ(bus.read(9, 9, 1), 0xFF) << "every alarm input quiet";
    camera.setInputPort(0x0E);
    EXPECT_EQ(bus.read(9, 9, 1), 0x0E);

    EXPECT_EQ(bus.write(22, 22, 0x1234), STATUS_SUCCESS);
    EXPECT_EQ(bus.write(6, 6, 74), STATUS_SUCCESS);
    EXPECT_EQ(camera.portControl(), 0x1234);
    EXPECT_EQ(camera.outputPort(), 74);

    // The raw bytes pin the order: 0x00 then 0x07 is the word 0x0700, with the model number in the
    // high byte. Model 17 is 0x11, hence 0x1100 below.
    const ReadResult id = bus.readRaw(129, 0, 2);
    EXPECT_EQ(id.status, STATUS_SUCCESS);
    EXPECT_EQ(id.bytes[0], 0x00);
    EXPECT_EQ(id.bytes[1], 0x07);
    camera.setFrontEndIdentification(0x2A00);
    EXPECT_EQ(bus.read(129, 0, 2), 0x2A00);

    SimCamera model17(17);
    EXPECT_EQ(BridgeClient(model17).read(129, 0, 2), 0x1100);
    // Without a front end the request fails, so the client returns nothing. That keeps a missing
    // front end distinct from one whose identification is 0.
    SimCamera model22(22);
    EXPECT_EQ(BridgeClient(model22).read(129, 0, 2), std::nullopt) << "no front end on a sensor board";
}

TEST(Bridge, RefusedRequestsLeaveTheBufferAlone)
{
    struct Case {
        const char* what;
        uint8_t busAddress;
        uint8_t request;
        uint16_t index;
        uint32_t length;
        bool getData;
    };
    // Model 2's chip answers at 0x42, so the rows with that address are refused for their request
    // code, direction, length or index. The 0x44 row is well formed and fails because no chip is
    // there.
    const Case cases[] = {
        { "unknown request", 0x42, 99, 0, 1, true },
        { "read request sent as a write", 0x42, 3, 0x2F, 0, false },
        { "write request sent as a read", 0x42, 2, 0x2F, 1, true },
        { "more than the bridge answers", 0x42, 11, 0, 3, true },
        { "more than the bus answers", 0x42, 3, 0x2F, 3, true },
        { "bus read with nobody at the address", 0x44, 3, 0x2F, 1, true },
        { "bridge register out of range", 0x42, 11, 0x100, 1, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimCamera camera(2);
        BridgeClient bus(camera);
        bus.select(c.busAddress);
        ReadResult result;
        uint32_t length = c.length;
        // The client cannot send these: its write() passes no buffer and its readRaw() always asks
        // for data. Here direction and length vary freely, and a buffer is passed even for a
        // write.
        result.status = camera.controlVendor(c.request, 0, c.index, result.bytes.data(), &length, c.getData);
        EXPECT_EQ(result.status, STATUS_IO_DEVICE_ERROR);
        // The buffer starts as four 0xEE bytes, so a refused request that zeroed it or stored part
        // of an answer is caught here.
        EXPECT_TRUE(result.untouched());
    }
}

TEST(Bridge, TraceRecordsEveryRequest)
{
    SimCamera camera(22);
    BridgeClient bus(camera);
    bus.select(0x78);
    bus.read(67, 0x300A, 2);
    bus.write(50, 0x3808, 0x05);
    bus.select(0x42);
    bus.read(3, 0x2F, 1);
    bus.read(11, 0, 1);

    // Fields are request, value, index, length, read flag, bus address, status and value read. The
    // bus address is the one in force before the request: the first select records 0x00, and the
    // select of 0x42 still records 0x78. Model 22 has no chip at 0x42, so that read fails and its
    // value is recorded as 0.
    const std::vector<RequestRecord> expected = {
        { 10, 0x78, 0, 0, false, 0x00, STATUS_SUCCESS, 0 },
        { 67, 0, 0x300A, 2, true, 0x78, STATUS_SUCCESS, 0x5642 },
        { 50, 0x05, 0x3808, 0, false, 0x78, STATUS_SUCCESS, 0 },
        { 10, 0x42, 0, 0, false, 0x78, STATUS_SUCCESS, 0 },
        { 3, 0, 0x2F, 1, true, 0x42, STATUS_IO_DEVICE_ERROR, 0 },
        { 11, 0, 0, 1, true, 0x42, STATUS_SUCCESS, 0x42 },
    };
    EXPECT_EQ(camera.trace(), expected);

    // Lowering the capacity trims the records already held, oldest first. What stays is the failed
    // bus read and the bridge read after it.
    camera.setTraceCapacity(2);
    EXPECT_EQ(camera.trace(), (std::vector<RequestRecord>(expected.end() - 2, expected.end())));
    camera.clearTrace();
    EXPECT_TRUE(camera.trace().empty());
}

TEST(Faults, InjectedFailuresHitTheChosenRequests)
{
    // A fixed run of requests on model 22, addressed at 0x78 beforehand:
    // bus read, bus write, bridge read, bus read, input port read.
    struct Step {
        uint8_t request;
        uint16_t index;
        uint16_t value;
        uint32_t length;
    };
    // Steps 1 and 4 share request 51, so a fault on that code hits both. Steps 1, 2 and 4 go to
    // the chip at 0x78, while steps 3 and 5 are answered by the bridge and survive a bus address
    // fault.
    const Step steps[] = {
        { 51, 0x300A, 0, 1 },
        { 50, 0x3808, 5, 0 },
        { 11, 0, 0, 1 },
        { 51, 0x300B, 0, 1 },
        { 9, 9, 0, 1 },
    };
    constexpr NTSTATUS ok = STATUS_SUCCESS;
    constexpr NTSTATUS io = STATUS_IO_DEVICE_ERROR;
    constexpr NTSTATUS gone = STATUS_DEVICE_NOT_CONNECTED;
    struct Case {
        const char* what;
        std::function<void(SimCamera&)> inject;
        std::vector<NTSTATUS> statuses;
    };
    // failNthRequest counts from 1, starting at the injection: the select has already run, yet 2
    // hits the second step. Several such faults can be pending together, each with its own status,
    // and STATUS_IO_DEVICE_ERROR is used when none is given.
    const Case cases[] = {
        { "none", [](SimCamera&) {}, { ok, ok, ok, ok, ok } },
        { "second request", [](SimCamera& c) { c.failNthRequest(2); }, { ok, io, ok, ok, ok } },
        { "first and fourth, own status",
            [](SimCamera& c) {
                c.failNthRequest(1, STATUS_UNSUCCESSFUL);
                c.failNthRequest(4);
            },
            { STATUS_UNSUCCESSFUL, ok, ok, io, ok } },
        { "request code 51", [](SimCamera& c) { c.failRequestCode(51); }, { io, ok, ok, io, ok } },
        { "bus address 0x78", [](SimCamera& c) { c.failBusAddress(0x78); }, { io, io, ok, io, ok } },
        { "another bus address", [](SimCamera& c) { c.failBusAddress(0x6C); }, { ok, ok, ok, ok, ok } },
        { "short reads of 51", [](SimCamera& c) { c.shortenReads(51); }, { io, ok, ok, io, ok } },
        { "cleared", [](SimCamera& c) { c.failRequestCode(51); c.failNthRequest(2); c.clearFaults(); },
            { ok, ok, ok, ok, ok } },
        { "unplugged", [](SimCamera& c) { c.unplug(); }, { gone, gone, gone, gone, gone } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimCamera camera(22);
        BridgeClient bus(camera);
        // The select must come before the injection. On an unplugged camera it would fail, and
        // with a numbered fault it would use up one count and shift the failure to an earlier
        // step.
        ASSERT_EQ(bus.select(0x78), STATUS_SUCCESS);
        c.inject(camera);
        for (size_t i = 0; i < std::size(steps); ++i) {
            const Step& s = steps[i];
            ReadResult result;
            uint32_t length = s.length;
            // The length also picks the direction: the one step with length 0 is the write, and
            // the others read one byte.
            result.status =
                camera.controlVendor(s.request, s.value, s.index, result.bytes.data(), &length, s.length > 0);
            EXPECT_EQ(result.status, c.statuses[i]) << "step " << i;
            if (!NT_SUCCESS(result.status)) {
                EXPECT_TRUE(result.untouched()) << "step " << i;
            }
        }
        // A failed write never reached the sensor.
        const uint16_t written = c.statuses[1] == ok ? 5 : 0;
        // The register starts at 0 and step 2 writes 5, so its value tells whether the write
        // arrived. The unplugged row is left out, and nothing is claimed about its register.
        if (c.statuses[1] != gone) {
            EXPECT_EQ(camera.chipRegister(0x78, 0x3808), written);
        }
    }
}

// A host that sees the bus gets the bridge's bytes as sent, a short answer
// included; the status the transport would report goes to the trace.
TEST(Faults, TheBusCarriesWhatTheBridgeSent)
{
    // The bridge answers at most two bytes, so four leave at least two bytes behind the answer to
    // show an overrun.
    constexpr uint32_t kRoom = 4;
    struct Case {
        const char* what;
        std::function<void(SimCamera&)> inject;
        uint8_t request;
        uint32_t length;
        // The status on the bus and the one in the trace can differ. Asked for three bytes, the
        // bridge sends two and the bus sees success, but 2 < 3 makes the traced status an I/O
        // error. A shortened read sends one byte less than usual: one of two, or none of one.
        NTSTATUS busStatus;
        std::vector<uint8_t> sent;
        NTSTATUS traced;
    };
    // Register 0x300A of the OV5642 at 0x78 holds 0x56.
    const Case cases[] = {
        { "whole read", [](SimCamera&) {}, 51, 1, STATUS_SUCCESS, { 0x56 }, STATUS_SUCCESS },
        { "two bytes of a one-byte register", [](SimCamera&) {}, 51, 2, STATUS_SUCCESS, { 0x56, 0x00 },
            STATUS_SUCCESS },
        { "more than the bridge answers", [](SimCamera&) {}, 51, 3, STATUS_SUCCESS, { 0x56, 0x00 },
            STATUS_IO_DEVICE_ERROR },
        { "shortened read", [](SimCamera& c) { c.shortenReads(51); }, 51, 2, STATUS_SUCCESS, { 0x56 },
            STATUS_IO_DEVICE_ERROR },
        { "shortened one-byte read", [](SimCamera& c) { c.shortenReads(51); }, 51, 1, STATUS_SUCCESS, {},
            STATUS_IO_DEVICE_ERROR },
        { "stalled", [](SimCamera& c) { c.failRequestCode(51, STATUS_UNSUCCESSFUL); }, 51, 1,
            STATUS_UNSUCCESSFUL, {}, STATUS_UNSUCCESSFUL },
        { "broken off", [](SimCamera& c) { c.failNthRequest(1); }, 51, 1, STATUS_IO_DEVICE_ERROR, {},
            STATUS_IO_DEVICE_ERROR },
        { "unplugged", [](SimCamera& c) { c.unplug(); }, 51, 1, STATUS_DEVICE_NOT_CONNECTED, {},
            STATUS_DEVICE_NOT_CONNECTED },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimCamera camera(22);
        ASSERT_EQ(BridgeClient(camera).select(0x78), STATUS_SUCCESS);
        c.inject(camera);
        // This drops the record of the select, so the size check below counts the tested request
        // alone.
        camera.clearTrace();
        std::vector<uint8_t> data(kRoom, ReadResult::kUntouched);
        const auto answer = camera.answerVendorRequest(c.request, 0, 0x300A, data.data(), c.length, true);
        EXPECT_EQ(answer.status, c.busStatus);
        // This has to stop the test on a mismatch, because the iterators below are built from
        // answer.sent.
        ASSERT_EQ(answer.sent, c.sent.size());
        EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + answer.sent), c.sent);
        EXPECT_TRUE(std::all_of(data.begin() + answer.sent, data.end(),
            [](uint8_t b) { return b == ReadResult::kUntouched; }))
            << "nothing past what was sent";
        // A request leaves one record whatever its fate, including one that stalled, broke off or
        // met an unplugged camera.
        ASSERT_EQ(camera.trace().size(), 1u);
        EXPECT_EQ(camera.trace()[0].status, c.traced);
    }

    // A write carries no data stage.
    SimCamera camera(22);
    ASSERT_EQ(BridgeClient(camera).select(0x78), STATUS_SUCCESS);
    const auto write = camera.answerVendorRequest(50, 0x07, 0x3808, nullptr, 0, false);
    EXPECT_EQ(write.status, STATUS_SUCCESS);
    EXPECT_EQ(write.sent, 0u);
    EXPECT_EQ(camera.chipRegister(0x78, 0x3808), 0x07);
}

TEST(Faults, StuckRegisterIgnoresWritesUntilCleared)
{
    SimCamera camera(10);
    BridgeClient bus(camera);
    bus.select(0x60);
    // The result says whether a chip answers at the address, which is why the call for 0x42 near
    // the end returns false.
    ASSERT_TRUE(camera.stickRegister(0x60, 0x11));
    // The status gives no hint of the fault, so only a read back reveals it. Register 0x12 takes
    // the same value, which shows that the fault covers one register and not the chip.
    EXPECT_EQ(bus.write(2, 0x11, 0x42), STATUS_SUCCESS) << "the chip acknowledges and ignores it";
    EXPECT_EQ(bus.read(3, 0x11, 1), 0x00);
    EXPECT_EQ(bus.write(2, 0x12, 0x42), STATUS_SUCCESS);
    EXPECT_EQ(bus.read(3, 0x12, 1), 0x42);

    // clearFaults() releases stuck registers as well as request faults, so the write that was
    // ignored above now takes effect.
    camera.clearFaults();
    bus.write(2, 0x11, 0x42);
    EXPECT_EQ(bus.read(3, 0x11, 1), 0x42);
    EXPECT_FALSE(camera.stickRegister(0x42, 0x11)) << "no chip there";

    // The board's second chip carries its own identification.
    bus.select(0xBC);
    EXPECT_EQ(bus.read(35, 10, 2), 0x45);
}

TEST(UsbDevice, DescribesABridgeWithAStatusAndAVideoPipe)
{
    SimCamera camera(22);
    usbcamd::DeviceDescription description;
    ASSERT_EQ(camera.describe(description), STATUS_SUCCESS);
    const auto& device = description.deviceDescriptor;
    EXPECT_EQ(device.bLength, 18);
    EXPECT_EQ(device.bDescriptorType, 1);
    EXPECT_EQ(device.idVendor, kSimVendorId);
    EXPECT_EQ(device.idProduct, kSimProductId);
    EXPECT_EQ(device.bNumConfigurations, 1);
    const auto& configuration = description.configurationDescriptor;
    EXPECT_EQ(configuration.bDescriptorType, 2);
    // The eight alternate settings, 0 to 7, belong to this one interface. The total length is
    // therefore 9 + 8 * 23 = 193 bytes.
    EXPECT_EQ(configuration.bNumInterfaces, 1);
    // Configuration, then per alternate setting an interface and two endpoints.
    EXPECT_EQ(configuration.wTotalLength, 9 + 8 * (9 + 7 + 7));
    EXPECT_EQ(description.interfaceNumber, 0);
    EXPECT_EQ(description.interfaceClass, 0xFF);

    // Tests index this list by position: the status pipe is first and the video pipe second. Bit 7
    // of an endpoint address marks the direction to the host, so 0x81 and 0x82 are inputs 1 and 2.
    ASSERT_EQ(description.pipes.size(), 2u);
    EXPECT_EQ(description.pipes[0].endpointAddress, 0x81);
    EXPECT_EQ(description.pipes[0].pipeType, UsbdPipeTypeInterrupt);
    EXPECT_EQ(description.pipes[1].endpointAddress, 0x82);
    EXPECT_EQ(description.pipes[1].pipeType, UsbdPipeTypeBulk);
    EXPECT_EQ(description.pipes[1].maximumPacketSize, 512);
}

TEST(UsbDevice, AlternateSettingsWithInjectedFailures)
{
    SimCamera camera(22);
    // The two faults differ in kind. Setting 5 is refused outright, while setting 3 is still
    // selected successfully but leaves the video pipe a packet size of 0.
    camera.failAlternateSetting(5);
    camera.dropVideoBandwidth(3);

    struct Case {
        uint8_t interfaceNumber;
        uint8_t setting;
        NTSTATUS status;
        uint16_t videoPacketSize;
    };
    // Setting 8 is one past the last, and interface 1 does not exist. The packet size is compared
    // only where the selection succeeds, so the 0 in the refused rows is never checked.
    const Case cases[] = {
        { 0, 0, STATUS_SUCCESS, 512 },
        { 0, 7, STATUS_SUCCESS, 512 },
        { 0, 3, STATUS_SUCCESS, 0 },
        { 0, 5, STATUS_INSUFFICIENT_RESOURCES, 0 },
        { 0, 8, STATUS_INVALID_PARAMETER, 0 },
        { 1, 0, STATUS_INVALID_PARAMETER, 0 },
    };
    std::vector<SettingAttempt> attempts;
    // This follows the setting the camera should be in. It goes 0, 7, 3 and then stays at 3
    // through the three refusals.
    uint8_t current = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "interface " << int(c.interfaceNumber) << " setting "
                                          << int(c.setting));
        std::vector<usbcamd::PipeInfo> pipes;
        EXPECT_EQ(camera.selectAlternateSetting(c.interfaceNumber, c.setting, pipes), c.status);
        // Refused selections are logged too, even the one for the wrong interface. An entry holds
        // just the setting and the status, so that last one reads as setting 0.
        attempts.push_back({ c.setting, c.status });
        if (NT_SUCCESS(c.status)) {
            current = c.setting;
            ASSERT_EQ(pipes.size(), 2u);
            EXPECT_EQ(pipes[1].maximumPacketSize, c.videoPacketSize);
        } else {
            EXPECT_TRUE(pipes.empty());
        }
        EXPECT_EQ(camera.alternateSetting(), current) << "a failed selection keeps the setting";
    }
    EXPECT_EQ(camera.settingAttempts(), attempts);

    // The description reports lost bandwidth as well: its video pipe now shows 0 where an
    // undisturbed camera shows 512.
    camera.dropVideoBandwidth(0);
    usbcamd::DeviceDescription description;
    camera.describe(description);
    EXPECT_EQ(description.pipes[1].maximumPacketSize, 0);
}

} // namespace
} // namespace zelcam::sim
