// Every board the simulator offers must be found by the driver's detection
// probes, and only at its own bus addresses.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "sim/camera/tests/bridge_client.h"

namespace zelcam::sim {
namespace {

using test::BridgeClient;
using test::ReadResult;

// detect() sends the probe sequence to a simulated camera and returns the first match as a model
// and bus address. kBoards pairs each board variant with the answer expected from it. The tests
// run over that table: one checks the result and the request trace, another checks that the
// remaining probe addresses stay silent, and the last compares the table with detectableModels(),
// so a model cannot be added without a board here.
struct Found {
    unsigned model;
    uint8_t address;
    friend bool operator==(const Found&, const Found&) = default;
};

// The test framework prints a mismatch through this operator. The int() keeps the 8-bit address
// from being printed as a character.
std::ostream& operator<<(std::ostream& out, const Found& found)
{
    return out << "model " << found.model << " at 0x" << std::hex << int(found.address);
}

// The probe order of the driver's detection, written out plainly: each probe
// selects an address and reads identification registers; a failed read reads 0.
Found detect(BridgeClient& bus)
{
    // Turning a failure into 0 works because no probe accepts 0 as an identification, so an absent
    // chip simply fails to match.
    auto read = [&](uint8_t request, uint16_t reg, uint32_t length) {
        return bus.read(request, reg, length).value_or(0);
    };

    bus.select(0x4A);
    if (read(3, 0x00, 1) == 0x11)
        return { 1, 0x4A };
    bus.select(0xB9);
    // The second register is read only when the first matches, so a mismatch costs one request.
    if (read(3, 0x80, 1) == 0x51 && read(3, 0x81, 1) == 0x46)
        return { 26, 0xB9 };
    bus.select(0x42);
    if (read(3, 0x2F, 1) == 0x44)
        return { 2, 0x42 };
    bus.select(0xEC);
    if (read(3, 0x00, 1) == 0x31 && read(3, 0x01, 1) == 0x30)
        return { 18, 0xEC };

    bus.select(0x60);
    struct OvId {
        uint16_t first, second;
        unsigned model;
    };
    // The two values come from registers 0x0A and 0x0B. Model 10 has two rows because its chip
    // exists with 0x20 and with 0x21 in the second. A pair that is not listed falls through to the
    // next probe.
    constexpr OvId ovIds[] = {
        { 0x96, 0xB1, 8 }, { 0x96, 0xC2, 3 }, { 0x96, 0x41, 4 }, { 0x36, 0x10, 5 },
        { 0x36, 0x20, 6 }, { 0x56, 0x11, 9 }, { 0x56, 0x20, 10 }, { 0x56, 0x21, 10 },
    };
    const uint16_t first = read(3, 0x0A, 1);
    const uint16_t second = read(3, 0x0B, 1);
    for (const auto& id : ovIds)
        if (id.first == first && id.second == second)
            return { id.model, 0x60 };

    bus.select(0x19);
    // The chip at 0x19 does not tell the model. Request 129, which the bridge answers itself,
    // gives it in the high byte: 0x0700 >> 8 = 7 and 0x1100 >> 8 = 17.
    if (read(3, 0x00, 1) == 0x20)
        return { static_cast<unsigned>(read(129, 0, 2) >> 8), 0x19 };

    bus.select(0xBA);
    switch (read(35, 0x00, 2)) {
    case 0x1621:
        return { 13, 0xBA };
    case 0x1801:
        return { 15, 0xBA };
    case 0x129E:
        return { 20, 0xBA };
    }
    // A chip that started on page 1 reads 0 in register 0, so page 0 is selected before the second
    // look. With no chip here the write fails, and its status is ignored.
    bus.write(34, 0xF0, 0);
    if (read(35, 0x00, 2) == 0x1519)
        return { 14, 0xBA };

    bus.select(0x90);
    // At this address the page is set before the only read, so one switch covers both models.
    bus.write(34, 0xF0, 0);
    switch (read(35, 0x00, 2)) {
    case 0x1519:
        return { 14, 0x90 };
    case 0x129E:
        return { 20, 0x90 };
    }

    bus.select(0x20);
    switch (read(67, 0x3000, 2)) {
    case 0x2400:
        return { 24, 0x20 };
    case 0x2C01:
        return { 19, 0x20 };
    }

    bus.select(0x6C);
    const uint16_t id0 = read(51, 0x300A, 1);
    const uint16_t id1 = read(51, 0x300B, 1);
    // The low four bits are masked off, so 0x10 to 0x1F all match. The first byte then tells the
    // two models at this address apart: 0x88 is model 21 and 0x27 is model 27.
    if ((id1 & 0xF0) == 0x10 && id0 == 0x88)
        return { 21, 0x6C };
    if ((id1 & 0xF0) == 0x10 && id0 == 0x27)
        return { 27, 0x6C };

    bus.select(0x78);
    // The mask drops the last digit: 0x5642 & 0xFFF0 = 0x5640. The next probe treats 0x5653 the
    // same way.
    if ((read(67, 0x300A, 2) & 0xFFF0) == 0x5640)
        return { 22, 0x78 };
    bus.select(0x6D);
    if ((read(67, 0x300A, 2) & 0xFFF0) == 0x5650)
        return { 23, 0x6D };

    // When nothing matches, the answer is still model 20, at an address no probe has selected.
    // This is the result expected for the EmptyBus board.
    return { 20, 0x48 };
}

// These codes are passed on to a chip and fail without one. The select and request 129 are handled
// by the bridge and succeed regardless, so they must be left out when the trace is judged.
bool isBusRequest(uint8_t request)
{
    constexpr uint8_t busRequests[] = { 2, 3, 34, 35, 50, 51, 66, 67 };
    return std::ranges::find(busRequests, request) != std::end(busRequests);
}

struct Board {
    unsigned model;
    SimVariant variant;
    Found found;
};

// clang-format off
const Board kBoards[] = {
    {  1, SimVariant::Standard,         {  1, 0x4A } },
    {  2, SimVariant::Standard,         {  2, 0x42 } },
    {  3, SimVariant::Standard,         {  3, 0x60 } },
    {  4, SimVariant::Standard,         {  4, 0x60 } },
    {  5, SimVariant::Standard,         {  5, 0x60 } },
    {  6, SimVariant::Standard,         {  6, 0x60 } },
    {  7, SimVariant::Standard,         {  7, 0x19 } },
    {  8, SimVariant::Standard,         {  8, 0x60 } },
    {  9, SimVariant::Standard,         {  9, 0x60 } },
    { 10, SimVariant::Standard,         { 10, 0x60 } },
    { 10, SimVariant::SecondRevision,   { 10, 0x60 } },
    { 13, SimVariant::Standard,         { 13, 0xBA } },
    { 14, SimVariant::Standard,         { 14, 0xBA } },
    { 14, SimVariant::StartsOnPage1,    { 14, 0xBA } },
    { 14, SimVariant::AlternateAddress, { 14, 0x90 } },
    { 15, SimVariant::Standard,         { 15, 0xBA } },
    { 17, SimVariant::Standard,         { 17, 0x19 } },
    { 18, SimVariant::Standard,         { 18, 0xEC } },
    { 19, SimVariant::Standard,         { 19, 0x20 } },
    { 20, SimVariant::Standard,         { 20, 0xBA } },
    { 20, SimVariant::AlternateAddress, { 20, 0x90 } },
    { 20, SimVariant::EmptyBus,         { 20, 0x48 } },
    { 21, SimVariant::Standard,         { 21, 0x6C } },
    { 22, SimVariant::Standard,         { 22, 0x78 } },
    { 23, SimVariant::Standard,         { 23, 0x6D } },
    { 24, SimVariant::Standard,         { 24, 0x20 } },
    { 26, SimVariant::Standard,         { 26, 0xB9 } },
    { 27, SimVariant::Standard,         { 27, 0x6C } },
};
// clang-format on

TEST(DetectionProbes, EveryBoardIsFoundAtItsOwnAddress)
{
    for (const auto& board : kBoards) {
        SCOPED_TRACE(::testing::Message() << "model " << board.model << " " << variantName(board.variant));
        SimCamera camera(board.model, board.variant);
        BridgeClient bus(camera);
        EXPECT_EQ(detect(bus), board.found);

        // Every probe on the way failed, apart from those at the board's own
        // address (an empty bus has none).
        const bool hasChip = board.variant != SimVariant::EmptyBus;
        for (const auto& r : camera.trace()) {
            if (!isBusRequest(r.request))
                continue;
            // The trace holds the address in force at each request, which ties a status to its
            // probe. At the board's own address every bus request must succeed, page writes
            // included, even if the value read did not match.
            const bool own = hasChip && r.busAddress == board.found.address;
            EXPECT_EQ(r.status, own ? STATUS_SUCCESS : STATUS_IO_DEVICE_ERROR)
                << "request " << int(r.request) << " at 0x" << std::hex << int(r.busAddress);
        }
    }
}

TEST(DetectionProbes, OtherProbeAddressesStayUnanswered)
{
    // These are the addresses detect() selects, plus 0x48, which it only reports.
    constexpr uint8_t probeAddresses[] = { 0x4A, 0xB9, 0x42, 0xEC, 0x60, 0x19, 0xBA, 0x90, 0x20, 0x6C, 0x78,
        0x6D, 0x48 };
    constexpr uint8_t readRequests[] = { 3, 35, 51, 67 };
    for (const auto& board : kBoards) {
        SCOPED_TRACE(::testing::Message() << "model " << board.model << " " << variantName(board.variant));
        SimCamera camera(board.model, board.variant);
        BridgeClient bus(camera);
        for (uint8_t address : probeAddresses) {
            // The empty bus is not skipped at 0x48, since no chip answers there although detection
            // names that address.
            if (address == board.found.address && board.variant != SimVariant::EmptyBus)
                continue;
            SCOPED_TRACE(::testing::Message() << "address 0x" << std::hex << int(address));
            // Selecting only writes a bridge register, so it succeeds whether or not a chip is
            // present.
            ASSERT_EQ(bus.select(address), STATUS_SUCCESS);
            for (uint8_t request : readRequests) {
                // The length follows the request's value width: one byte for 3 and 51, two for 35
                // and 67.
                const ReadResult result = bus.readRaw(request, 0, request == 3 || request == 51 ? 1 : 2);
                EXPECT_EQ(result.status, STATUS_IO_DEVICE_ERROR) << "request " << int(request);
                EXPECT_TRUE(result.untouched()) << "request " << int(request);
            }
            EXPECT_EQ(bus.write(2, 0, 0), STATUS_IO_DEVICE_ERROR);
        }
    }
}

TEST(DetectionProbes, TheBoardsCoverExactlyTheDetectableModels)
{
    std::set<unsigned> boardModels;
    // The set merges the variants of a model, so models 10, 14 and 20 count once each.
    for (const auto& board : kBoards)
        boardModels.insert(board.model);
    const std::set<unsigned> expected = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23,
        24, 26, 27 };
    EXPECT_EQ(boardModels, expected);
    EXPECT_EQ(std::set<unsigned>(detectableModels().begin(), detectableModels().end()), expected);

    // These are the gaps in the numbering and values outside both ends. The query answers false,
    // while the constructor throws.
    for (unsigned model : { 0u, 11u, 12u, 16u, 25u, 28u, 255u }) {
        EXPECT_FALSE(isDetectableModel(model)) << model;
        EXPECT_THROW(SimCamera camera(model), std::invalid_argument) << model;
    }
    // A detectable model is not enough: the variant must fit it as well, and model 22 has no empty
    // bus form.
    EXPECT_THROW(SimCamera camera(22, SimVariant::EmptyBus), std::invalid_argument);
}

} // namespace
} // namespace zelcam::sim
