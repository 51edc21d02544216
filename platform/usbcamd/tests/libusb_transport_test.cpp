/*
 * Tests the libusb side of the camera transport without needing a camera. Vendor requests and
 * frame reads take their transfer as a callable, so ScriptedBridge and StreamEndpoint can take the
 * place of the bus, answer from a script and record what was asked of them. Frames are compared
 * with a numbered byte stream, which shows up lost, repeated or shifted bytes, while descriptors
 * come from libusb structures built by hand. The tests of the provider steer it through
 * environment variables and temporary folders, set up by a shared fixture.
 */
#include "platform/usbcamd/libusb_transport.h"

#include <libusb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace zelcam::usbcamd;

namespace {

// ---------------------------------------------------------------------------
// Vendor requests

struct EncodingCase {
    const char* name;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    // The length the caller passes. Only a read carries it into the setup stage; a write expects 0
    // there whatever stands here.
    uint16_t length;
    bool getData;
    VendorRecipient recipient;
    ControlSetup expected;
};

TEST(LibusbVendorRequest, SetupStageOfEachKindOfRequest)
{
    // The first expected byte is the request type of the USB standard: 0x40 for a vendor request,
    // 0x80 added when data flows to the host, and the recipient in the low bits, 0 for the device
    // and 1 for the interface. A read from the interface is thus 0x80 + 0x40 + 0x01 = 0xC1. The
    // writes pass lengths of 7, 2 and 0 and all expect 0, because their data travels in the value
    // field.
    const EncodingCase cases[] = {
        { "8-bit register write", 2, 0x0055, 0x0012, 7, false, VendorRecipient::Device,
            { 0x40, 2, 0x0055, 0x0012, 0 } },
        { "8-bit register read", 3, 0, 0x0012, 1, true, VendorRecipient::Device,
            { 0xC0, 3, 0, 0x0012, 1 } },
        { "16-bit data, 16-bit address write", 66, 0xBEEF, 0x3012, 2, false,
            VendorRecipient::Device, { 0x40, 66, 0xBEEF, 0x3012, 0 } },
        { "16-bit data, 16-bit address read", 67, 0, 0x3012, 2, true, VendorRecipient::Device,
            { 0xC0, 67, 0, 0x3012, 2 } },
        { "write to the interface keeps the register in wIndex", 10, 0x0015, 0x000F, 0, false,
            VendorRecipient::Interface, { 0x41, 10, 0x0015, 0x000F, 0 } },
        { "read from the interface keeps the register in wIndex", 129, 0, 0x0506, 2, true,
            VendorRecipient::Interface, { 0xC1, 129, 0, 0x0506, 2 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeVendorRequest(c.request, c.value, c.index, c.length, c.getData, c.recipient),
            c.expected);
    }
}

// A bridge that records the last setup and answers from a script: it
// writes `bytes` into the data stage (even when it then fails, as a real
// transfer may) and returns `result`.
struct ScriptedBridge {
    std::vector<uint8_t> bytes;
    // Follows libusb's convention for control transfers: zero or more is the number of bytes
    // moved, a negative number is an error code. It is set apart from bytes so that a script can
    // write data and still fail.
    int result = 0;
    int calls = 0;
    ControlSetup lastSetup;
    bool lastHadData = false;

    ControlTransfer transfer()
    {
        // The callable holds a pointer to this bridge, so the bridge must outlive it. Bytes and
        // result are looked up when the call happens, not when the callable is made.
        return [this](const ControlSetup& setup, uint8_t* data) {
            ++calls;
            lastSetup = setup;
            lastHadData = data != nullptr;
            // The setup's length bounds the copy as well as the script does. With a length of 0,
            // as for a write, the loop does not run and a null data pointer is not touched.
            for (size_t i = 0; i < bytes.size() && i < setup.length; ++i) {
                data[i] = bytes[i];
            }
            return result;
        };
    }
};

struct ReadCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int result;
    NTSTATUS status;
};

TEST(LibusbVendorRequest, ReadFillsTheBufferOnlyWithAFullAnswer)
{
    // A read succeeds only if the result equals the requested 2 bytes; a result of 1 or 0 is an
    // I/O error although libusb itself reported none. The timeout case writes 0x77 twice before it
    // fails, and the caller's buffer must still hold 0xAA, so the answer cannot be received
    // straight into that buffer.
    const ReadCase cases[] = {
        { "full answer", { 0x21, 0x16 }, 2, STATUS_SUCCESS },
        { "short answer", { 0x21 }, 1, STATUS_IO_DEVICE_ERROR },
        { "empty answer", {}, 0, STATUS_IO_DEVICE_ERROR },
        { "no answer", { 0x77, 0x77 }, LIBUSB_ERROR_TIMEOUT, STATUS_IO_DEVICE_ERROR },
        { "unplugged", {}, LIBUSB_ERROR_NO_DEVICE, STATUS_DEVICE_NOT_CONNECTED },
        { "request refused", {}, LIBUSB_ERROR_PIPE, STATUS_UNSUCCESSFUL },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBridge bridge;
        bridge.bytes = c.bytes;
        bridge.result = c.result;
        // Twice as long as the request and filled with a marker. The first two bytes show whether
        // a failed read left the caller's data alone, the third whether a read wrote too far.
        uint8_t buffer[4] = { 0xAA, 0xAA, 0xAA, 0xAA };
        uint32_t length = 2;
        EXPECT_EQ(runVendorRequest(35, 0, 0x48, buffer, &length, true, VendorRecipient::Device,
                      bridge.transfer()),
            c.status);
        EXPECT_EQ(bridge.lastSetup, (ControlSetup { 0xC0, 35, 0, 0x48, 2 }));
        // The length stays as requested after a short or failed answer too, so a caller cannot
        // learn from it how much arrived and must go by the status.
        EXPECT_EQ(length, 2u);
        if (c.status == STATUS_SUCCESS) {
            // Bus order, first byte low: the 16-bit value 0x1621.
            EXPECT_EQ(buffer[0] | buffer[1] << 8, 0x1621);
        } else {
            EXPECT_EQ(buffer[0], 0xAA);
            EXPECT_EQ(buffer[1], 0xAA);
        }
        EXPECT_EQ(buffer[2], 0xAA) << "nothing past the requested length";
    }
}

TEST(LibusbVendorRequest, WriteSendsNoDataStage)
{
    ScriptedBridge bridge;
    uint8_t buffer[2] = { 0xAA, 0xAA };
    uint32_t length = 2;
    // The buffer and length given with a write play no part: the value 0x00F0 goes out in the
    // setup itself, its length is 0 and the transfer receives a null data pointer.
    EXPECT_EQ(runVendorRequest(6, 0x00F0, 6, buffer, &length, false, VendorRecipient::Device,
                  bridge.transfer()),
        STATUS_SUCCESS);
    EXPECT_EQ(bridge.lastSetup, (ControlSetup { 0x40, 6, 0x00F0, 6, 0 }));
    EXPECT_FALSE(bridge.lastHadData);
    EXPECT_EQ(buffer[0], 0xAA);

    // Both pointers may be null for a write. The bridge's result of 0 is a success here, whereas a
    // read that asked for bytes would take it for an empty answer.
    EXPECT_EQ(runVendorRequest(2, 1, 2, nullptr, nullptr, false, VendorRecipient::Device,
                  bridge.transfer()),
        STATUS_SUCCESS);

    bridge.result = LIBUSB_ERROR_NO_DEVICE;
    EXPECT_EQ(runVendorRequest(2, 1, 2, nullptr, nullptr, false, VendorRecipient::Device,
                  bridge.transfer()),
        STATUS_DEVICE_NOT_CONNECTED);
}

TEST(LibusbVendorRequest, ReadWithoutRoomIsRefusedBeforeTheBus)
{
    ScriptedBridge bridge;
    uint8_t buffer[1] {};
    // One more than the 16-bit length field of a setup can hold. Cut down to 16 bits it would
    // become 0 and turn the read into a request for no data, so it has to be refused instead.
    uint32_t tooLong = 0x10000;
    uint32_t one = 1;
    EXPECT_EQ(runVendorRequest(3, 0, 0, buffer, nullptr, true, VendorRecipient::Device,
                  bridge.transfer()),
        STATUS_INVALID_PARAMETER);
    EXPECT_EQ(runVendorRequest(3, 0, 0, nullptr, &one, true, VendorRecipient::Device,
                  bridge.transfer()),
        STATUS_INVALID_PARAMETER);
    EXPECT_EQ(runVendorRequest(3, 0, 0, buffer, &tooLong, true, VendorRecipient::Device,
                  bridge.transfer()),
        STATUS_INVALID_PARAMETER);
    // The count covers all three calls above, so none of them reached the transfer.
    EXPECT_EQ(bridge.calls, 0);
}

TEST(LibusbStatus, LibusbErrorsAsLibraryStatuses)
{
    // Values that are not negative are byte counts and map to success. Timeout, I/O error and
    // overflow share one status, so code that sees only the status cannot tell them apart. An
    // error code libusb does not define, such as -1234, falls back to STATUS_UNSUCCESSFUL.
    const std::pair<int, NTSTATUS> cases[] = {
        { 0, STATUS_SUCCESS },
        { 2, STATUS_SUCCESS }, // bytes transferred
        { LIBUSB_ERROR_NO_DEVICE, STATUS_DEVICE_NOT_CONNECTED },
        { LIBUSB_ERROR_TIMEOUT, STATUS_IO_DEVICE_ERROR },
        { LIBUSB_ERROR_IO, STATUS_IO_DEVICE_ERROR },
        { LIBUSB_ERROR_OVERFLOW, STATUS_IO_DEVICE_ERROR },
        { LIBUSB_ERROR_PIPE, STATUS_UNSUCCESSFUL },
        { LIBUSB_ERROR_NO_MEM, STATUS_INSUFFICIENT_RESOURCES },
        { LIBUSB_ERROR_INTERRUPTED, STATUS_CANCELLED },
        { LIBUSB_ERROR_ACCESS, STATUS_ACCESS_DENIED },
        { LIBUSB_ERROR_NOT_FOUND, STATUS_NOT_FOUND },
        { LIBUSB_ERROR_NOT_SUPPORTED, STATUS_NOT_SUPPORTED },
        { LIBUSB_ERROR_INVALID_PARAM, STATUS_INVALID_PARAMETER },
        { LIBUSB_ERROR_BUSY, STATUS_DEVICE_BUSY },
        { LIBUSB_ERROR_OTHER, STATUS_UNSUCCESSFUL },
        { -1234, STATUS_UNSUCCESSFUL },
    };
    for (const auto& [error, status] : cases) {
        EXPECT_EQ(statusFromLibusbError(error), status)
            << error << " gave " << NtStatusName(statusFromLibusbError(error));
    }
}

TEST(LibusbStatus, TransferOutcomesAsLibusbErrors)
{
    // Transfer outcomes are an enumeration of their own with no negative values, so they must pass
    // through errorFromTransferStatus before statusFromLibusbError. Handed over directly,
    // LIBUSB_TRANSFER_CANCELLED would look like a byte count and be taken for success. The 99 lies
    // outside the enumeration and checks the fallback.
    const std::pair<int, int> cases[] = {
        { LIBUSB_TRANSFER_COMPLETED, LIBUSB_SUCCESS },
        { LIBUSB_TRANSFER_ERROR, LIBUSB_ERROR_IO },
        { LIBUSB_TRANSFER_TIMED_OUT, LIBUSB_ERROR_TIMEOUT },
        { LIBUSB_TRANSFER_CANCELLED, LIBUSB_ERROR_INTERRUPTED },
        { LIBUSB_TRANSFER_STALL, LIBUSB_ERROR_PIPE },
        { LIBUSB_TRANSFER_NO_DEVICE, LIBUSB_ERROR_NO_DEVICE },
        { LIBUSB_TRANSFER_OVERFLOW, LIBUSB_ERROR_OVERFLOW },
        { 99, LIBUSB_ERROR_OTHER },
    };
    for (const auto& [transferStatus, error] : cases) {
        EXPECT_EQ(errorFromTransferStatus(transferStatus), error) << transferStatus;
    }
    // What readFrame reports for the cancel of a waiting transfer.
    EXPECT_EQ(statusFromLibusbError(errorFromTransferStatus(LIBUSB_TRANSFER_CANCELLED)),
        STATUS_CANCELLED);
}

// ---------------------------------------------------------------------------
// Frame assembly

uint8_t streamByte(uint64_t position) { return static_cast<uint8_t>(position % 251); }

// A bulk IN endpoint with an endless numbered byte stream. Each transfer
// gets what the script says (a byte count, capped by the request) or the
// whole request once the script is used up.
struct StreamEndpoint {
    struct Step {
        // An upper bound, cut to the length of the request. Bytes and an error can come together,
        // as when a transfer is cancelled after part of its data has arrived.
        int bytes;
        int error = LIBUSB_SUCCESS;
    };
    uint16_t packetSize = 512;
    std::deque<Step> script;
    // Counts each byte handed out, even by a transfer that then fails. It therefore runs ahead of
    // the frames by whatever the reader keeps or drops.
    uint64_t position = 0;
    int transfers = 0;

    BulkFrameReader::Transfer transfer()
    {
        return [this](uint8_t* data, int length, int* received) {
            ++transfers;
            // The reader has to round its requests up to whole packets: for a frame of 1000 bytes
            // and packets of 512 it must ask for 1024 and put the 24 extra bytes by.
            EXPECT_EQ(length % packetSize, 0) << "a request of part of a packet can overflow";
            Step step { length };
            if (!script.empty()) {
                step = script.front();
                script.pop_front();
            }
            const int count = std::min(step.bytes, length);
            for (int i = 0; i < count; ++i) {
                data[i] = streamByte(position++);
            }
            *received = count;
            return step.error;
        };
    }
};

// True when frame holds the stream bytes from first on.
testing::AssertionResult isStreamSlice(const std::vector<uint8_t>& frame, uint64_t first)
{
    // The pattern repeats every 251 bytes, which does not divide the packet size. A slice that is
    // off by one packet of 512 is 512 - 2 * 251 = 10 places off in the pattern and so fails at its
    // first byte.
    for (size_t i = 0; i < frame.size(); ++i) {
        if (frame[i] != streamByte(first + i)) {
            return testing::AssertionFailure() << "byte " << i << " is not stream byte " << first + i;
        }
    }
    return testing::AssertionSuccess();
}

struct AssemblyCase {
    const char* name;
    uint32_t frameLength;
    uint32_t maxTransferSize;
    std::vector<int> transferSizes; // then full transfers
};

TEST(LibusbFrameReader, FramesAreConsecutiveSlicesOfTheStream)
{
    // The limit is meant to bound a single transfer, not a frame: 5000 bytes at a limit of 1024
    // take several transfers. In the last case the limit of 100 is below the packet size, and the
    // reader must still ask for a whole packet, since the endpoint checks each request for that.
    const AssemblyCase cases[] = {
        { "whole frame in one transfer", 4096, 1 << 20, {} },
        { "frame not a multiple of the packet", 1000, 1 << 20, {} },
        { "frames longer than one transfer", 5000, 1024, {} },
        { "frame shorter than a packet", 100, 1 << 20, {} },
        { "transfer limit below a packet", 3000, 100, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamEndpoint endpoint;
        for (int size : c.transferSizes) {
            endpoint.script.push_back({ size });
        }
        // One reader serves all five frames, because the bytes it received past the end of one
        // frame are the start of the next.
        BulkFrameReader reader(c.maxTransferSize);
        for (int frameIndex = 0; frameIndex < 5; ++frameIndex) {
            std::vector<uint8_t> frame(c.frameLength);
            uint32_t actual = 0;
            ASSERT_EQ(reader.read(frame.data(), c.frameLength, &actual, endpoint.packetSize,
                          endpoint.transfer()),
                STATUS_SUCCESS);
            EXPECT_EQ(actual, c.frameLength);
            EXPECT_TRUE(isStreamSlice(frame, uint64_t(frameIndex) * c.frameLength));
            // Each byte sent is either in a frame already returned or still kept. With frames of
            // 1000 and packets of 512, the first read takes 1024 bytes and keeps 24; the second
            // needs 976 more, takes another 1024 and keeps 48.
            EXPECT_EQ(endpoint.position, uint64_t(frameIndex + 1) * c.frameLength + reader.keptBytes());
        }
    }
}

TEST(LibusbFrameReader, BytesPastAFrameServeTheNextFramesWithoutTransfers)
{
    StreamEndpoint endpoint;
    BulkFrameReader reader(1 << 20);
    std::vector<uint8_t> frame(100);
    uint32_t actual = 0;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(reader.read(frame.data(), 100, &actual, 512, endpoint.transfer()), STATUS_SUCCESS);
        EXPECT_TRUE(isStreamSlice(frame, 100u * i));
    }
    // The first read needs 100 bytes but has to ask for a packet of 512, which leaves 412. The
    // four reads after it use 400 of those and 12 remain.
    EXPECT_EQ(endpoint.transfers, 1);
    EXPECT_EQ(reader.keptBytes(), 12u);
}

TEST(LibusbFrameReader, TransfersThatFitInTheFrameLandInItDirectly)
{
    StreamEndpoint endpoint;
    std::vector<const uint8_t*> targets;
    const BulkFrameReader::Transfer counted = endpoint.transfer();
    // Wraps the endpoint's transfer to note the address each one writes to, which the endpoint
    // does not record. The addresses tell a direct transfer from one that was copied afterwards.
    const BulkFrameReader::Transfer transfer = [&](uint8_t* data, int length, int* received) {
        targets.push_back(data);
        return counted(data, length, received);
    };
    // Two transfers of 1024 fit; the third asks for 1024 where 552 are left.
    BulkFrameReader reader(1024);
    std::vector<uint8_t> frame(2600);
    uint32_t actual = 0;
    ASSERT_EQ(reader.read(frame.data(), 2600, &actual, 512, transfer), STATUS_SUCCESS);
    EXPECT_EQ(actual, 2600u);
    EXPECT_TRUE(isStreamSlice(frame, 0));
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[0], frame.data());
    EXPECT_EQ(targets[1], frame.data() + 1024);
    // The 552 bytes still missing round up to two packets, 1024 bytes, which would run past the
    // end of the frame. That transfer must go to memory outside the frame; 552 bytes are copied
    // from it and 1024 - 552 = 472 are kept.
    EXPECT_TRUE(targets[2] < frame.data() || targets[2] >= frame.data() + frame.size());
    EXPECT_EQ(reader.keptBytes(), 472u);
}

// The device ends a frame with a short packet: the frame comes out short
// and the next one starts with the next transfer, where joining the two would
// tear that frame and every one after it.
TEST(LibusbFrameReader, AShortTransferEndsTheFrame)
{
    StreamEndpoint endpoint;
    // 1000-byte frames in transfers of one 512-byte packet: the second
    // transfer of each frame asks for 512 and gets the 488 left, as a real
    // frame end does.
    endpoint.script = { { 512 }, { 488 }, { 512 }, { 100 }, { 0 }, { 512 }, { 488 } };
    BulkFrameReader reader(512);
    std::vector<uint8_t> frame(1000);
    uint32_t actual = 0;

    ASSERT_EQ(reader.read(frame.data(), 1000, &actual, 512, endpoint.transfer()), STATUS_SUCCESS);
    // The second transfer is shorter than its request, but 512 + 488 fills the frame exactly, so
    // nothing is missing and nothing is left to keep.
    EXPECT_EQ(actual, 1000u);
    EXPECT_TRUE(isStreamSlice(frame, 0));

    // Part of the next frame was lost: it ends after 612 bytes.
    ASSERT_EQ(reader.read(frame.data(), 1000, &actual, 512, endpoint.transfer()), STATUS_SUCCESS);
    // The read succeeds with 512 + 100 bytes although 1000 were asked for. Callers must look at
    // the actual length as well as the status, since the rest of the buffer does not belong to
    // this frame.
    EXPECT_EQ(actual, 612u);
    EXPECT_TRUE(isStreamSlice(std::vector<uint8_t>(frame.begin(), frame.begin() + 612), 1000));
    EXPECT_EQ(reader.keptBytes(), 0u);

    // A zero-length packet before the next frame's first byte is skipped.
    ASSERT_EQ(reader.read(frame.data(), 1000, &actual, 512, endpoint.transfer()), STATUS_SUCCESS);
    EXPECT_EQ(actual, 1000u);
    // The two frames before took 1000 + 612 bytes, and the empty transfer added none. It arrived
    // while the frame still had no bytes, so there was nothing for it to end.
    EXPECT_TRUE(isStreamSlice(frame, 1612));
    // Two transfers for each of the three frames and one for the empty packet.
    EXPECT_EQ(endpoint.transfers, 7);
}

struct FailureCase {
    const char* name;
    std::vector<StreamEndpoint::Step> script;
    NTSTATUS status;
};

TEST(LibusbFrameReader, AFailureDropsThePartialFrame)
{
    // A step's second value is the error returned along with its bytes. In the case cancelled
    // mid-frame the last transfer brings 100 bytes and fails; they are neither returned nor kept,
    // though the stream has moved past them.
    const FailureCase cases[] = {
        { "cancelled while waiting", { { 0, LIBUSB_ERROR_INTERRUPTED } }, STATUS_CANCELLED },
        { "cancelled mid-frame", { { 512 }, { 100, LIBUSB_ERROR_INTERRUPTED } }, STATUS_CANCELLED },
        { "unplugged mid-frame", { { 512 }, { 0, LIBUSB_ERROR_NO_DEVICE } },
            STATUS_DEVICE_NOT_CONNECTED },
        { "endpoint stalled", { { 0, LIBUSB_ERROR_PIPE } }, STATUS_UNSUCCESSFUL },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamEndpoint endpoint;
        // Transfers of one packet, so that a frame takes several full ones.
        BulkFrameReader reader(512);
        // Leave bytes kept from a first frame.
        std::vector<uint8_t> frame(1000);
        uint32_t actual = 0;
        ASSERT_EQ(reader.read(frame.data(), 1000, &actual, 512, endpoint.transfer()), STATUS_SUCCESS);
        // 1000 bytes take two packets, so 1024 - 1000 = 24 are kept. Without them the later check
        // that a failure empties the reader would prove nothing.
        ASSERT_GT(reader.keptBytes(), 0u);

        endpoint.script.assign(c.script.begin(), c.script.end());
        // A marker, so that the 0 expected below must have been written by the failing read.
        actual = 1234;
        EXPECT_EQ(reader.read(frame.data(), 1000, &actual, 512, endpoint.transfer()), c.status);
        EXPECT_EQ(actual, 0u);
        // What was kept belongs to the frame that failed. Carried over, it would be joined to
        // bytes that do not follow it in the stream.
        EXPECT_EQ(reader.keptBytes(), 0u);

        // The next frame starts with what the device sends next.
        const uint64_t next = endpoint.position;
        // The script is used up by now, so transfers are full again. In the case cancelled
        // mid-frame this read starts at stream byte 1024 + 512 + 100 = 1636.
        ASSERT_EQ(reader.read(frame.data(), 1000, &actual, 512, endpoint.transfer()), STATUS_SUCCESS);
        EXPECT_TRUE(isStreamSlice(frame, next));
    }
}

// ---------------------------------------------------------------------------
// Descriptors

// Interface 1 (no endpoints) comes first in the configuration, so lookups
// must go by number. Interface 0 is the video interface: an interrupt pipe
// and the bulk video pipe at setting 0, an isochronous video pipe at 1.
struct CameraConfig {
    libusb_endpoint_descriptor setting0Endpoints[2] {};
    libusb_endpoint_descriptor setting1Endpoints[2] {};
    libusb_interface_descriptor videoSettings[2] {};
    libusb_interface_descriptor otherSettings[1] {};
    libusb_interface interfaces[2] {};
    libusb_config_descriptor config {};
    libusb_device_descriptor device {};

    // The descriptors point to arrays inside this same object, so a copy would still point into
    // the original. Each test builds its own instance and uses it in place.
    CameraConfig()
    {
        // The values follow the field order of libusb's structure: length, type, address,
        // attributes, packet size, interval. Bit 7 of the address marks a pipe towards the host,
        // so 0x83 is IN endpoint 3.
        setting0Endpoints[0] = { 7, 5, 0x83, LIBUSB_TRANSFER_TYPE_INTERRUPT, 16, 8, 0, 0, nullptr, 0 };
        setting0Endpoints[1] = { 7, 5, 0x81, LIBUSB_TRANSFER_TYPE_BULK, 512, 0, 0, 0, nullptr, 0 };
        setting1Endpoints[0] = setting0Endpoints[0];
        setting1Endpoints[1] = {
            7, 5, 0x81, LIBUSB_TRANSFER_TYPE_ISOCHRONOUS, 0x1400, 1, 0, 0, nullptr, 0
        };

        // The third and fourth values are the interface number and the alternate setting, the keys
        // findSetting searches by. The fifth is the endpoint count and must match the array given
        // later in the same line, since the walk over the endpoints relies on it.
        videoSettings[0] = { 9, 4, 0, 0, 2, 0xFF, 0x01, 0x02, 0, setting0Endpoints, nullptr, 0 };
        videoSettings[1] = { 9, 4, 0, 1, 2, 0xFF, 0x01, 0x02, 0, setting1Endpoints, nullptr, 0 };
        otherSettings[0] = { 9, 4, 1, 0, 0, 0x01, 0x01, 0x00, 0, nullptr, nullptr, 0 };
        interfaces[0] = { otherSettings, 1 };
        interfaces[1] = { videoSettings, 2 };

        config = { 9, 2, 0x0040, 2, 1, 3, 0x80, 250, interfaces, nullptr, 0 };
        device = { 18, 1, 0x0200, 0xFF, 0xFE, 0xFD, 64, 0xFFFF, 0x0001, 0x0102, 1, 2, 3, 1 };
    }
};

TEST(LibusbDescriptors, SettingsAreFoundByNumber)
{
    CameraConfig camera;
    // Comparing addresses shows that the result points into the configuration itself. It is valid
    // only as long as the configuration is, and null when either the interface or the setting is
    // missing.
    EXPECT_EQ(findSetting(camera.config, 0, 0), &camera.videoSettings[0]);
    EXPECT_EQ(findSetting(camera.config, 0, 1), &camera.videoSettings[1]);
    EXPECT_EQ(findSetting(camera.config, 1, 0), &camera.otherSettings[0]);
    EXPECT_EQ(findSetting(camera.config, 0, 2), nullptr);
    EXPECT_EQ(findSetting(camera.config, 2, 0), nullptr);
}

TEST(LibusbDescriptors, DescriptionOfTheVideoInterfaceAtSettingZero)
{
    CameraConfig camera;
    DeviceDescription description;
    ASSERT_EQ(describeDevice(camera.device, camera.config, 0, description), STATUS_SUCCESS);

    // The wire image of the device descriptor, field by field as sent.
    const uint8_t deviceBytes[18] = { 18, 1, 0x00, 0x02, 0xFF, 0xFE, 0xFD, 64, 0xFF, 0xFF, 0x01,
        0x00, 0x02, 0x01, 1, 2, 3, 1 };
    // Comparing raw memory passes only if the structure is laid out as on the wire, without gaps
    // and with the low byte of 16-bit fields first: 0x0200 must be stored as 0x00, 0x02.
    EXPECT_EQ(std::memcmp(&description.deviceDescriptor, deviceBytes, sizeof(deviceBytes)), 0);
    const uint8_t configBytes[9] = { 9, 2, 0x40, 0x00, 2, 1, 3, 0x80, 250 };
    EXPECT_EQ(std::memcmp(&description.configurationDescriptor, configBytes, sizeof(configBytes)), 0);

    EXPECT_EQ(description.interfaceNumber, 0);
    EXPECT_EQ(description.interfaceClass, 0xFF);
    EXPECT_EQ(description.interfaceSubClass, 0x01);
    EXPECT_EQ(description.interfaceProtocol, 0x02);
    ASSERT_EQ(description.pipes.size(), 2u);
    EXPECT_EQ(description.pipes[0].endpointAddress, 0x83);
    EXPECT_EQ(description.pipes[0].pipeType, UsbdPipeTypeInterrupt);
    EXPECT_EQ(description.pipes[0].maximumPacketSize, 16);
    EXPECT_EQ(description.pipes[0].interval, 8);
    EXPECT_EQ(description.pipes[1].endpointAddress, 0x81);
    EXPECT_EQ(description.pipes[1].pipeType, UsbdPipeTypeBulk);
    EXPECT_EQ(description.pipes[1].maximumPacketSize, 512);
    // An endpoint descriptor holds no transfer size, so describeDevice has to supply one. The test
    // fixes no value and asks only that it is not 0.
    EXPECT_GT(description.pipes[1].maximumTransferSize, 0u);

    // The description covers setting 0 alone; the pipes of another setting come from
    // pipesOfSetting.
    const auto setting1 = pipesOfSetting(camera.videoSettings[1]);
    ASSERT_EQ(setting1.size(), 2u);
    EXPECT_EQ(setting1[1].pipeType, UsbdPipeTypeIsochronous);
    // The size is passed on as it stands in the descriptor. By the USB 2.0 standard 0x1400 means
    // 1024 bytes in the low 11 bits and two additional transactions in the next two, so code that
    // wants bytes per microframe has to work out 3 * 1024 = 3072 itself.
    EXPECT_EQ(setting1[1].maximumPacketSize, 0x1400);
}

TEST(LibusbDescriptors, AnotherInterfaceOrAMissingOne)
{
    CameraConfig camera;
    DeviceDescription description;
    ASSERT_EQ(describeDevice(camera.device, camera.config, 1, description), STATUS_SUCCESS);
    EXPECT_EQ(description.interfaceNumber, 1);
    EXPECT_EQ(description.interfaceClass, 0x01);
    // An interface without endpoints is described with success and an empty pipe list; only a
    // number that is absent from the configuration, like 4 below, gives STATUS_NOT_FOUND.
    EXPECT_TRUE(description.pipes.empty());

    EXPECT_EQ(describeDevice(camera.device, camera.config, 4, description), STATUS_NOT_FOUND);
}

// ---------------------------------------------------------------------------
// Names and ids

TEST(LibusbNames, DeviceIdsNameBusAndPortPath)
{
    const struct {
        uint8_t bus;
        std::vector<uint8_t> ports;
        const char* location;
    } cases[] = {
        { 1, { 4 }, "1-4" },
        { 1, { 4, 2 }, "1-4.2" },
        { 3, { 1, 10, 2, 255 }, "3-1.10.2.255" },
        { 255, { 1, 2, 3, 4, 5, 6, 7 }, "255-1.2.3.4.5.6.7" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatUsbLocation(c.bus, c.ports), c.location);
        // formatUsbLocation leaves out the prefix that parseUsbDeviceId requires, so it is added
        // here before the location is read back.
        const auto parsed = parseUsbDeviceId(std::string("usb:") + c.location);
        ASSERT_TRUE(parsed) << c.location;
        EXPECT_EQ(*parsed, (UsbLocation { c.bus, c.ports }));
    }

    // A location has a single accepted spelling, with no leading zeros, signs, spaces or capitals,
    // so ids can be compared as strings. Bus 0 and port 0 are refused, 256 does not fit in a byte,
    // and eight ports are one more than the longest path accepted above.
    const char* bad[] = { "sim:22", "usb:", "usb:1", "usb:1-", "usb:-4", "usb:1-4.", "usb:1-.4",
        "usb:0-4", "usb:1-0", "usb:01-4", "usb:256-1", "usb:1-4.x", "usb:1-+4", "usb:1-4 ",
        "usb:1-1.2.3.4.5.6.7.8", "USB:1-4", "usb-1-4" };
    for (const char* id : bad) {
        EXPECT_FALSE(parseUsbDeviceId(id)) << id;
    }
}

TEST(LibusbIds, IdFileLines)
{
    const struct {
        const char* line;
        std::optional<UsbId> id; // nothing: the line is skipped
        // Blank lines and comments are skipped silently; any other line that yields no id is
        // reported.
        bool reported;
    } cases[] = {
        { "ffff:0001", UsbId { 0xFFFF, 0x0001 }, false },
        { "FFFF:00aB bridge, second revision", UsbId { 0xFFFF, 0x00AB }, false },
        { "  ffff:0002\tindented, tab before the text\r", UsbId { 0xFFFF, 0x0002 }, false },
        { "", std::nullopt, false },
        { "   \t", std::nullopt, false },
        { "# ffff:0003 commented out", std::nullopt, false },
        { "   # indented comment", std::nullopt, false },
        { "ffff0004", std::nullopt, true },
        { "fff:0004", std::nullopt, true },
        { "ffff:00045", std::nullopt, true },
        { "ffff:00g4", std::nullopt, true },
        { "0xff:0004", std::nullopt, true },
        { "ffff:0004# no space before the text", std::nullopt, true },
        { ":", std::nullopt, true },
        { "bridge ffff:0004", std::nullopt, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::ostringstream errors;
        // An id is exactly four hex digits, a colon and four more, in either case, with white
        // space before any text that follows. A line with a fifth digit or a '#' right after the
        // id is refused whole, not cut to the part that would fit.
        const auto ids = parseUsbIdFile(c.line, "ids.txt", errors);
        if (c.id) {
            ASSERT_EQ(ids.size(), 1u);
            EXPECT_EQ(ids[0], *c.id);
        } else {
            EXPECT_TRUE(ids.empty());
        }
        EXPECT_EQ(!errors.str().empty(), c.reported) << errors.str();
    }
}

TEST(LibusbIds, BadLinesAreReportedWithTheirNumberAndSkipped)
{
    const std::string text = "# cameras\n"
                             "ffff:0001 first\n"
                             "\n"
                             "not an id\n"
                             "ffff:0002\n"
                             "ffff:2\n"
                             "ffff:0003"; // no newline at the end
    std::ostringstream errors;
    const auto ids = parseUsbIdFile(text, "usb-ids.txt", errors);
    EXPECT_EQ(ids, (std::vector<UsbId> { { 0xFFFF, 1 }, { 0xFFFF, 2 }, { 0xFFFF, 3 } }));
    const std::string report = errors.str();
    // Comments and blank lines count towards the line number, so the first bad line is number 4
    // although only one id comes before it.
    EXPECT_NE(report.find("usb-ids.txt:4:"), std::string::npos) << report;
    EXPECT_NE(report.find("usb-ids.txt:6:"), std::string::npos) << report;
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 2) << report;
}

TEST(LibusbIds, CommaLists)
{
    // Blanks around an item are trimmed, and an empty item, as after a trailing comma, is passed
    // over without a report. Unlike a line of the file, an item may not carry text after its id,
    // so "ffff:0001 camera" gives no id and one report.
    const struct {
        const char* list;
        std::vector<UsbId> ids;
        int reported;
    } cases[] = {
        { "", {}, 0 },
        { "ffff:0001", { { 0xFFFF, 1 } }, 0 },
        { "ffff:0001,ffff:0002", { { 0xFFFF, 1 }, { 0xFFFF, 2 } }, 0 },
        { " ffff:0001 , ffff:0002 ,", { { 0xFFFF, 1 }, { 0xFFFF, 2 } }, 0 },
        { "ffff:0001,bad,ffff:0002,ffff-0003", { { 0xFFFF, 1 }, { 0xFFFF, 2 } }, 2 },
        { "ffff:0001 camera", {}, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        std::ostringstream errors;
        EXPECT_EQ(parseUsbIdList(c.list, "ZELCAM_USB_IDS", errors), c.ids);
        const std::string report = errors.str();
        EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), c.reported) << report;
    }
}

// ---------------------------------------------------------------------------
// Install data and the provider

// Sets environment variables for one test and puts them back after it.
class EnvironmentTest : public testing::Test {
protected:
    void set(const char* name, const std::string& value)
    {
        // Must come before the change, while the environment still holds the old value.
        remember(name);
        ::setenv(name, value.c_str(), 1);
    }
    void unset(const char* name)
    {
        remember(name);
        ::unsetenv(name);
    }
    std::filesystem::path makeDataDir(const std::string& ids)
    {
        // mkdtemp writes the folder's name over the X characters, so this has to be a writable
        // array. The returned pointer refers to the same array, which is why the path is stored in
        // dirs_ before the function ends.
        char pattern[] = "/tmp/zelcam-usb-ids-XXXXXX";
        const char* dir = ::mkdtemp(pattern);
        EXPECT_NE(dir, nullptr);
        dirs_.emplace_back(dir);
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before its folder is returned.
        std::ofstream(dirs_.back() / "usb-ids.txt") << ids;
        return dirs_.back();
    }
    void TearDown() override
    {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        for (const auto& dir : dirs_) {
            std::filesystem::remove_all(dir);
        }
    }

private:
    void remember(const char* name)
    {
        const char* value = std::getenv(name);
        // The value is copied because a later change to the environment may invalidate getenv's
        // pointer. Nothing stored means the variable was not set, which differs from being set to
        // an empty string.
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    std::vector<std::filesystem::path> dirs_;
};

using LibusbInstallData = EnvironmentTest;

TEST_F(LibusbInstallData, TheShippedFileHoldsNoIdAndNoMistake)
{
    unset("ZELCAM_DATA_DIR");
    const std::string path = usbIdsFilePath();
    // Without this check a missing file would read as empty text, and the two checks below would
    // pass for the wrong reason.
    ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path;
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    std::ostringstream errors;
    EXPECT_TRUE(parseUsbIdFile(text.str(), path, errors).empty());
    EXPECT_EQ(errors.str(), "");
}

TEST_F(LibusbInstallData, TheDataFolderFromTheEnvironmentWins)
{
    set("ZELCAM_DATA_DIR", "/opt/cameras/data");
    // The folder need not exist, as only the path is compared and no file is opened.
    EXPECT_EQ(usbIdsFilePath(), "/opt/cameras/data/usb-ids.txt");
}

TEST_F(LibusbInstallData, ProviderLooksForTheFileIdsAndTheEnvironmentIds)
{
    set("ZELCAM_DATA_DIR", makeDataDir("ffff:0001 first\nbroken\nffff:0003\n").string());
    set("ZELCAM_USB_IDS", "ffff:0002,nonsense,ffff:0001");
    LibusbTransportProvider provider;
    testing::internal::CaptureStderr();
    const auto ids = provider.wantedIds();
    const std::string report = testing::internal::GetCapturedStderr();
    // The file gives 1 and 3, the environment 2 and 1. The result is sorted and holds the repeated
    // 1 once; appending one list to the other would give 1, 3, 2, 1.
    EXPECT_EQ(ids, (std::vector<UsbId> { { 0xFFFF, 1 }, { 0xFFFF, 2 }, { 0xFFFF, 3 } }));
    EXPECT_NE(report.find("usb-ids.txt:2:"), std::string::npos) << report;
    EXPECT_NE(report.find("'nonsense'"), std::string::npos) << report;
}

TEST_F(LibusbInstallData, ProviderWithoutTheFileUsesTheEnvironmentAlone)
{
    char pattern[] = "/tmp/zelcam-no-data-XXXXXX";
    const std::string emptyDir = ::mkdtemp(pattern);
    set("ZELCAM_DATA_DIR", emptyDir);
    unset("ZELCAM_USB_IDS");
    LibusbTransportProvider provider;
    EXPECT_TRUE(provider.wantedIds().empty());
    // With no id wanted the list is empty, whatever is plugged into the machine running the test.
    EXPECT_TRUE(provider.listDevices().empty());

    set("ZELCAM_USB_IDS", "ffff:0004");
    // The same provider sees the new value, so the environment is read at each call and not once
    // at construction.
    EXPECT_EQ(provider.wantedIds(), (std::vector<UsbId> { { 0xFFFF, 4 } }));
    // This folder was not made by makeDataDir, so TearDown does not know of it.
    std::filesystem::remove_all(emptyDir);
}

TEST_F(LibusbInstallData, ProviderOpensOnlyItsOwnListedCameras)
{
    // Vendor ffff is reserved, so no attached device has these ids.
    set("ZELCAM_DATA_DIR", makeDataDir("ffff:0001\n").string());
    unset("ZELCAM_USB_IDS");
    LibusbTransportProvider provider;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(provider.listDevices().empty());
    EXPECT_EQ(provider.open("sim:22"), nullptr);
    // The id is well formed and a device may well be plugged in at that port. Opening must
    // therefore check the device's ids against the wanted ones, not just find the location.
    EXPECT_EQ(provider.open("usb:1-1"), nullptr);
    EXPECT_EQ(provider.open("usb:nonsense"), nullptr);
    // Ends the capture; the text itself is not checked.
    testing::internal::GetCapturedStderr();
}

} // namespace
