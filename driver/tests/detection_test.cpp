// Camera model detection on the simulated boards, and the Windows version
// class.
#include <algorithm>
#include <string>
#include <vector>

#include "driver/bridge.h"
#include "driver/detection.h"
#include "driver/formats.h"
#include "driver/tests/driver_fixture.h"

using zelcam::sim::RequestRecord;
using zelcam::sim::SimVariant;

namespace {

// The bus addresses detection probes, in its order.
const std::vector<uint8_t> kProbeOrder = { 0x4A, 0xB9, 0x42, 0xEC, 0x60, 0x19, 0xBA, 0x90, 0x20, 0x6C, 0x78, 0x6D };

// Separates traffic on the sensor bus from the bridge's own register requests, which the same
// trace also holds. In the tests below 3 and 35 appear as reads and 2 and 34 as writes. A number
// missing from this list drops out of every helper built on it, so a probe using it would go
// unseen.
bool ReachesBus(const RequestRecord& record)
{
    switch (record.request) {
    case 2:
    case 3:
    case 34:
    case 35:
    case 50:
    case 51:
    case 66:
    case 67:
        return true;
    default:
        return false;
    }
}

// The records are copied in trace order, so positions such as bus[0] in the tests mean the order
// in which the requests were made.
std::vector<RequestRecord> BusRequests(const std::vector<RequestRecord>& trace)
{
    std::vector<RequestRecord> bus;
    std::ranges::copy_if(trace, std::back_inserter(bus), ReachesBus);
    return bus;
}

// The bus addresses that saw requests, in the order they first did.
std::vector<uint8_t> AddressesProbed(const std::vector<RequestRecord>& trace)
{
    std::vector<uint8_t> addresses;
    // An address counts once however many requests it took. Three requests at 0xBA add one entry,
    // which makes the result comparable with a slice of kProbeOrder.
    for (const RequestRecord& record : BusRequests(trace))
        if (std::ranges::find(addresses, record.busAddress) == addresses.end())
            addresses.push_back(record.busAddress);
    return addresses;
}

// Full bridge resets: the one write of control word 3 each makes.
long ResetsOf(const std::vector<RequestRecord>& trace)
{
    // A reset writes 1, 3 and 1 to the control register, so counting the value 3 gives one per
    // reset. Counting writes of 1 would give two.
    return std::ranges::count_if(trace, [](const RequestRecord& r) {
        return r.request == BRIDGE_WRITE_REGISTER && r.index == kBridgeControl && r.value == 3;
    });
}

// The part of kProbeOrder that ends with the given address, that address included. For 0x42 the
// result is 0x4A, 0xB9, 0x42.
std::vector<uint8_t> ProbesUpTo(uint8_t address)
{
    // An address outside the list gives the whole list. The check on the next line keeps the end
    // iterator from being advanced past the end in that case.
    const auto end = std::ranges::find(kProbeOrder, address);
    return { kProbeOrder.begin(), end == kProbeOrder.end() ? end : end + 1 };
}

} // namespace

// The helpers work on the camera a test has open, so openModel must have succeeded before they are
// called.
class DetectionTest : public DriverFixture {
protected:
    // Detection once more on the open camera, with the trace and the clock
    // holding its requests and waits alone.
    std::vector<RequestRecord> detectAgain()
    {
        // Opening the camera has already run detection once. Without clearing, request positions,
        // reset counts and wait counts would include that first run.
        sim_->clearTrace();
        clock_.clear();
        DetectSensor(context());
        // Returned by value, so a test can keep this trace while a later run clears the
        // simulator's own.
        return sim_->trace();
    }

    // Makes every chip on the board stop answering.
    void silenceBus()
    {
        // The fallback address 0x48 is not in kProbeOrder, so it is not made to fail here.
        for (uint8_t address : kProbeOrder)
            sim_->failBusAddress(address);
    }

    // Holds every stream to the same list. The array is compared by pointer, so a stream with a
    // copy of equal formats would fail.
    void expectFormatList(int model, int osClass)
    {
        const FormatList list = FormatListFor(model, osClass);
        for (const HW_STREAM_INFORMATION& info : context()->StreamInfo) {
            EXPECT_EQ(info.NumberOfFormatArrayEntries, list.count);
            EXPECT_EQ(info.StreamFormatsArray, list.formats);
        }
    }
};

TEST_F(DetectionTest, FindsEveryModelAtItsOwnAddress)
{
    using enum SimVariant;
    // One simulated board and what detection must leave in the context for it. The variant changes
    // how or where the chip answers, not which model is expected.
    struct Case {
        unsigned board;
        SimVariant variant;
        int model;
        uint8_t address;
        USHORT stepsPerGroup;
        USHORT stepCount;
        ULONG formats;
        USHORT formatHalves;
        int inputMode;
    };
    // Rows follow the probe order, from 0x4A to 0x6D. Several models share an address, such as
    // eight at 0x60, so the address alone does not settle the model. Only model 24 has one format
    // half, and only 7 and 17 use input mode 1.
    const Case cases[] = {
        { 1, Standard, 1, 0x4A, 3, 13, 14, 2, 0 },
        { 26, Standard, 26, 0xB9, 3, 13, 3, 2, 0 },
        { 2, Standard, 2, 0x42, 3, 5, 4, 2, 0 },
        { 18, Standard, 18, 0xEC, 4, 13, 4, 2, 0 },
        { 3, Standard, 3, 0x60, 4, 13, 6, 2, 0 },
        { 4, Standard, 4, 0x60, 4, 9, 4, 2, 0 },
        { 5, Standard, 5, 0x60, 5, 25, 12, 2, 0 },
        { 6, Standard, 6, 0x60, 5, 25, 12, 2, 0 },
        { 8, Standard, 8, 0x60, 4, 13, 6, 2, 0 },
        { 9, Standard, 9, 0x60, 5, 29, 14, 2, 0 },
        { 10, Standard, 10, 0x60, 5, 29, 14, 2, 0 },
        { 10, SecondRevision, 10, 0x60, 5, 29, 14, 2, 0 },
        { 7, Standard, 7, 0x19, 3, 9, 4, 2, 1 },
        { 17, Standard, 17, 0x19, 3, 9, 4, 2, 1 },
        { 13, Standard, 13, 0xBA, 5, 33, 16, 2, 0 },
        { 15, Standard, 15, 0xBA, 5, 41, 20, 2, 0 },
        { 20, Standard, 20, 0xBA, 5, 9, 1, 2, 0 },
        { 14, Standard, 14, 0xBA, 5, 29, 15, 2, 0 },
        { 14, StartsOnPage1, 14, 0xBA, 5, 29, 15, 2, 0 },
        { 14, AlternateAddress, 14, 0x90, 5, 29, 15, 2, 0 },
        { 20, AlternateAddress, 20, 0x90, 5, 9, 1, 2, 0 },
        { 24, Standard, 24, 0x20, 7, 31, 6, 1, 0 },
        { 19, Standard, 19, 0x20, 5, 41, 2, 2, 0 },
        { 21, Standard, 21, 0x6C, 5, 41, 20, 2, 0 },
        { 27, Standard, 27, 0x6C, 5, 25, 14, 2, 0 },
        { 22, Standard, 22, 0x78, 5, 41, 20, 2, 0 },
        { 23, Standard, 23, 0x6D, 5, 41, 20, 2, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("board " + std::to_string(c.board) + " " + zelcam::sim::variantName(c.variant));
        ASSERT_TRUE(openModel(c.board, c.variant)) << NtStatusName(lastOpenStatus_);
        // Fields detection must set whatever they held.
        context()->AuxChipType = 2;
        // The values planted here differ from every result in the table: 2 and 1 against 0, 0
        // against 1 or 2, and 0x1111 against 0 or 1. A field that detection leaves alone therefore
        // fails its check.
        context()->Inerpolation = 1;
        context()->FormatHalves = 0;
        context()->InputMode = 0x1111;
        const std::vector<RequestRecord> trace = detectAgain();

        CameraContext* ctx = context();
        EXPECT_EQ(ctx->SensorModel.load(), c.model);
        EXPECT_EQ(ctx->SlaveAddress.load(), c.address);
        // The bridge's register 0 holds the bus address in use, so the hardware side must agree
        // with the address kept in the context.
        EXPECT_EQ(sim_->bridgeRegister(0), c.address);
        EXPECT_EQ(ctx->RateStepsPerGroup.load(), c.stepsPerGroup);
        EXPECT_EQ(ctx->RateStepCount.load(), c.stepCount);
        EXPECT_EQ(ctx->RateSteps.load(), RateStepTableFor(c.model).steps);
        EXPECT_EQ(ctx->StreamInfo[0].NumberOfFormatArrayEntries, c.formats);
        expectFormatList(c.model, 3);
        EXPECT_EQ(ctx->FormatHalves.load(), c.formatHalves);
        EXPECT_EQ(ctx->InputMode.load(), c.inputMode);
        EXPECT_EQ(ctx->AuxChipType.load(), 0);
        EXPECT_EQ(ctx->Inerpolation.load(), 0);

        // The chip answers only at its own address, after every probe before
        // it has failed.
        EXPECT_EQ(AddressesProbed(trace), ProbesUpTo(c.address));
        // Together with the address check above, this rules out a stray success at a foreign
        // address and a failed request at the chip's own. For the board that starts on page 1, the
        // page write at 0xBA must succeed too.
        for (const RequestRecord& r : BusRequests(trace)) {
            if (r.busAddress == c.address)
                EXPECT_TRUE(NT_SUCCESS(r.status)) << "request " << int { r.request } << " at " << int { r.busAddress };
            else
                EXPECT_FALSE(NT_SUCCESS(r.status)) << "request " << int { r.request } << " at " << int { r.busAddress };
        }

        // The bridge is reset before the first probe and again before the
        // one at 0x6C.
        const std::vector<uint8_t> probed = ProbesUpTo(c.address);
        // Addresses probed at or after 0x6C bring a second reset, because the slice then contains
        // 0x6C. Models 21, 27, 22 and 23 expect two, and a model at 0x20 still expects one.
        EXPECT_EQ(ResetsOf(trace), std::ranges::count(probed, uint8_t { 0x6C }) ? 2 : 1);

        // The bridge goes back to idle with the configured control word.
        ASSERT_GE(trace.size(), 3u);
        // The end steps are addressed from the back because the number of probes before them
        // varies by model. The size check above keeps these subtractions from wrapping around.
        const RequestRecord& readControl = trace[trace.size() - 3];
        const RequestRecord& idle = trace[trace.size() - 2];
        const RequestRecord& configured = trace[trace.size() - 1];
        EXPECT_EQ(readControl.request, BRIDGE_READ_REGISTER);
        EXPECT_EQ(readControl.index, kBridgeControl);
        EXPECT_TRUE(readControl.getData);
        EXPECT_EQ(idle.request, BRIDGE_WRITE_REGISTER);
        EXPECT_EQ(idle.index, kBridgeIdle);
        EXPECT_EQ(idle.value, 1);
        EXPECT_EQ(configured.request, BRIDGE_WRITE_REGISTER);
        EXPECT_EQ(configured.index, kBridgeControl);
        EXPECT_EQ(configured.value, kControlConfigured);
        ASSERT_FALSE(clock_.sleeps().empty());
        // Waits are recorded in units of 100 ns, so 10'000 units make one millisecond.
        EXPECT_EQ(clock_.sleeps().back(), 2 * 10'000); // 2 ms
        camera_.reset();
    }
}

TEST_F(DetectionTest, TheFirstProbesSendExactlyTheirRequests)
{
    // Model 2 answers at the third address: the full request sequence of the
    // first three probes and the end.
    ASSERT_TRUE(openModel(2));
    // Detection stops probing once a chip is recognised, so this trace holds the steps for 0x4A,
    // 0xB9 and 0x42 and then goes straight to the end steps.
    const std::vector<RequestRecord> trace = detectAgain();
    struct Expected {
        uint8_t request;
        uint16_t value;
        uint16_t index;
        uint32_t length;
        uint8_t busAddress;
    };
    // A write to register 0 is recorded with the address it replaces. Up to and including the
    // write of 0x4A, the records carry whatever address the earlier run left, so that value is
    // taken from the trace. The zero only avoids calling front() on an empty trace.
    const uint8_t before = trace.empty() ? 0 : trace.front().busAddress;
    // clang-format off
    const std::vector<Expected> expected = {
        // Reset of the bridge with the decoder's address, then its read.
        { 10, 1, 15, 0, before }, { 10, 3, 15, 0, before }, { 10, 1, 15, 0, before }, { 10, 0x4A, 0, 0, before },
        { 11, 0, 0, 2, 0x4A }, { 10, 1, 2, 0, 0x4A }, { 10, 21, 15, 0, 0x4A },
        { 3, 0, 0x00, 1, 0x4A },
        // 0xB9: two registers.
        { 10, 0xB9, 0, 0, 0x4A }, { 11, 0, 0, 1, 0xB9 }, { 3, 0, 0x80, 1, 0xB9 }, { 3, 0, 0x81, 1, 0xB9 },
        // 0x42: the OV7620 answers.
        { 10, 0x42, 0, 0, 0xB9 }, { 11, 0, 0, 1, 0x42 }, { 3, 0, 0x2F, 1, 0x42 },
        // End steps.
        { 11, 0, 15, 1, 0x42 }, { 10, 1, 2, 0, 0x42 }, { 10, 21, 15, 0, 0x42 },
    };
    // clang-format on
    ASSERT_EQ(trace.size(), expected.size());
    // The size check above must stop the test on a mismatch, since this loop indexes both lists
    // with the same counter.
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(trace[i].request, expected[i].request) << "request " << i;
        EXPECT_EQ(trace[i].value, expected[i].value) << "request " << i;
        EXPECT_EQ(trace[i].index, expected[i].index) << "request " << i;
        EXPECT_EQ(trace[i].length, expected[i].length) << "request " << i;
        EXPECT_EQ(trace[i].busAddress, expected[i].busAddress) << "request " << i;
    }
    // Entry 14, counted from 0, is the read of register 0x2F at 0x42. Its answer is what ends the
    // probing here.
    EXPECT_EQ(trace[14].answer, 0x44);
    // Two 100 ms waits of the reset, then 2 ms at the end.
    EXPECT_EQ(clock_.sleeps(), (std::vector<int64_t> { 1'000'000, 1'000'000, 20'000 }));
}

// Models 7 and 17 both answer at 0x19, so the bus cannot tell them apart. Detection reads a
// separate identification from the bridge, and whatever does not name 17 ends as model 7.
TEST_F(DetectionTest, TheFrontEndIdentificationChoosesModel7Or17)
{
    struct Case {
        std::optional<uint16_t> identification;
        int model;
    };
    // The high byte carries the number: 0x1100 gives 0x11, which is 17, and 0xC800 gives 200. An
    // empty value makes the simulated read fail, and that must not stop detection.
    const Case cases[] = {
        { 0x1100, 17 }, { 0x0700, 7 }, { 0x0300, 7 }, // another board number
        { 0xC800, 7 },                                // a number past every model
        { std::nullopt, 7 },                          // the identification read fails
    };
    // One open camera serves all rows. Only the identification changes between runs, so a row also
    // shows that the model chosen by the previous one does not stick.
    ASSERT_TRUE(openModel(7));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identification ? std::to_string(*c.identification) : "no identification");
        sim_->setFrontEndIdentification(c.identification);
        // Planted so that the latch checks below prove detection writes both, in each row anew.
        context()->PortLatch = 0xFFFF;
        context()->PortLatch2 = 0xFFFF;
        const std::vector<RequestRecord> trace = detectAgain();

        EXPECT_EQ(context()->SensorModel.load(), c.model);
        EXPECT_EQ(context()->SlaveAddress.load(), 0x19);
        expectFormatList(c.model, 3);
        // Model 17 is held to the table of model 7 as well, because the two share it. Their format
        // lists are looked up separately above.
        EXPECT_EQ(context()->RateSteps.load(), RateStepTableFor(7).steps);
        EXPECT_EQ(context()->InputMode.load(), 1);
        EXPECT_EQ(context()->PortLatch.load(), 74);
        EXPECT_EQ(context()->PortLatch2.load(), 0);
        const auto identification
            = std::ranges::find_if(trace, [](const RequestRecord& r) { return r.request == BRIDGE_READ_FRONT_END_ID; });
        // Stops before the iterator is dereferenced. The request has to be in the trace even in
        // the row where it fails.
        ASSERT_NE(identification, trace.end());
        EXPECT_EQ(identification->length, 2u);
        EXPECT_EQ(identification->index, 0);
    }
}

TEST_F(DetectionTest, APagedSensorIsAskedOnPage0)
{
    // An MT9D111 may power up on page 1 and shows its identification on page
    // 0 only; at 0x90 the page is set before the first read.
    struct Case {
        unsigned board;
        SimVariant variant;
        uint8_t address;
        uint16_t identification;
    };
    // The first row is cured by switching the page at 0xBA. The other two chips sit at 0x90, so
    // the same three requests at 0xBA fail before they are found.
    const Case cases[] = {
        { 14, SimVariant::StartsOnPage1, 0xBA, 0x1519 },
        { 14, SimVariant::AlternateAddress, 0x90, 0x1519 },
        { 20, SimVariant::AlternateAddress, 0x90, 0x129E },
    };
    // Picks the requests to one address out of the bus traffic and keeps their order.
    const auto at = [](const std::vector<RequestRecord>& bus, uint8_t address) {
        std::vector<RequestRecord> found;
        std::ranges::copy_if(
            bus, std::back_inserter(found), [&](const RequestRecord& r) { return r.busAddress == address; });
        return found;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("board " + std::to_string(c.board) + " " + zelcam::sim::variantName(c.variant));
        ASSERT_TRUE(openModel(c.board, c.variant)) << NtStatusName(lastOpenStatus_);
        // The detection run during opening leaves the chip on page 0. Page 1 is put back so that
        // the run under test has to change it, for the chips at 0x90 too.
        ASSERT_TRUE(sim_->setChipRegister(c.address, 0xF0, 1));
        const std::vector<RequestRecord> bus = BusRequests(detectAgain());

        // At 0xBA: the identification read, then page 0 and the read again.
        const std::vector<RequestRecord> atBA = at(bus, 0xBA);
        ASSERT_EQ(atBA.size(), 3u);
        EXPECT_EQ(atBA[0].request, 35);
        EXPECT_EQ(atBA[0].index, 0x00);
        // The first read must not show the identification, either because the chip is on page 1 or
        // because nothing answers at 0xBA. Otherwise the page switch would go untested.
        EXPECT_NE(atBA[0].answer, c.identification);
        EXPECT_EQ(atBA[1].request, 34);
        EXPECT_EQ(atBA[1].index, 0xF0);
        EXPECT_EQ(atBA[1].value, 0);
        EXPECT_EQ(atBA[2].request, 35);
        EXPECT_EQ(atBA[2].index, 0x00);

        if (c.address == 0x90) {
            // Found only after every request at 0xBA failed, page 0 first.
            for (const RequestRecord& r : atBA)
                EXPECT_FALSE(NT_SUCCESS(r.status));
            const std::vector<RequestRecord> at90 = at(bus, 0x90);
            ASSERT_EQ(at90.size(), 2u);
            // At 0x90 the page write comes first, so a single read is enough. At 0xBA the page is
            // written only after a first read has not identified the chip.
            EXPECT_EQ(at90[0].request, 34);
            EXPECT_EQ(at90[0].index, 0xF0);
            EXPECT_EQ(at90[0].value, 0);
            EXPECT_EQ(at90[1].request, 35);
            EXPECT_EQ(at90[1].index, 0x00);
            EXPECT_EQ(at90[1].answer, c.identification);
        } else {
            EXPECT_EQ(atBA[2].answer, c.identification);
        }
        // A register the simulator cannot supply becomes 0xFFFF and fails the check instead of
        // passing as page 0.
        EXPECT_EQ(sim_->chipRegister(c.address, 0xF0).value_or(0xFFFF), 0);
        EXPECT_EQ(context()->SensorModel.load(), static_cast<int>(c.board));
        EXPECT_EQ(context()->SlaveAddress.load(), c.address);
        camera_.reset();
    }
}

TEST_F(DetectionTest, ABusWhereNothingAnswersIsRunAsModel20At0x48)
{
    // The board opens normally as model 20 at 0xBA and is silenced afterwards. The model number
    // alone would not show that the fallback ran, but the change of address to 0x48 does.
    ASSERT_TRUE(openModel(20));
    silenceBus();
    const std::vector<RequestRecord> trace = detectAgain();

    EXPECT_EQ(AddressesProbed(trace), kProbeOrder);
    EXPECT_EQ(ResetsOf(trace), 3); // first probe, 0x6C, fallback
    EXPECT_EQ(context()->SensorModel.load(), 20);
    EXPECT_EQ(context()->SlaveAddress.load(), 0x48);
    EXPECT_EQ(sim_->bridgeRegister(0), 0x48);
    expectFormatList(20, 3);
    const FormatList list = FormatListFor(20, 3);
    ASSERT_EQ(list.count, 1u);
    // The list has exactly one entry, checked just above, so index 0 is both valid and the whole
    // offer: RGB24 at 1280 by 1024.
    const KS_DATARANGE_VIDEO& only = *AsVideoRange(list.formats[0]);
    EXPECT_EQ(only.DataRange.SubFormat, MEDIASUBTYPE_RGB24);
    EXPECT_EQ(only.VideoInfoHeader.bmiHeader.biWidth, 1280);
    EXPECT_EQ(only.VideoInfoHeader.bmiHeader.biHeight, 1024);
    EXPECT_EQ(context()->RateStepsPerGroup.load(), 5);
    EXPECT_EQ(context()->RateStepCount.load(), 9);

    // After the last probe: a full reset at 0x48, the address selected, the
    // end steps.
    const auto lastProbe
        = std::ranges::find_if(trace.rbegin(), trace.rend(), [](const RequestRecord& r) { return ReachesBus(r); });
    ASSERT_NE(lastProbe, trace.rend());
    // The base of a reverse iterator points one past the element found. The tail thus starts with
    // the first request after the last probe and leaves the probe itself out.
    const std::vector<RequestRecord> tail(lastProbe.base(), trace.end());
    // Each pair is a request and its index. Values are left out here, and the two that matter are
    // checked at the end.
    const std::vector<std::pair<uint8_t, uint16_t>> expected = {
        { 10, 15 }, { 10, 15 }, { 10, 15 }, { 10, 0 }, { 11, 0 }, { 10, 2 }, { 10, 15 }, // reset
        { 10, 0 }, { 11, 0 },                                                            // select 0x48
        { 11, 15 }, { 10, 2 }, { 10, 15 },                                               // end steps
    };
    ASSERT_EQ(tail.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(tail[i].request, expected[i].first) << i;
        EXPECT_EQ(tail[i].index, expected[i].second) << i;
    }
    // Entries 3 and 7 are the two writes of register 0, one inside the reset and one selecting the
    // address again. Both must already carry the fallback address.
    EXPECT_EQ(tail[3].value, 0x48);
    EXPECT_EQ(tail[7].value, 0x48);
}

TEST_F(DetectionTest, Model1StartsWithTheDecoderPolledAtOnce)
{
    ASSERT_TRUE(openModel(1));
    // All four fields start at 9, a value none of them may keep, so each check below shows a real
    // write by detection.
    context()->HoldOffCount = 9;
    context()->CancelFrame = 9;
    context()->StatusPollCountdown = 9;
    context()->ScanInput = 9;
    const std::vector<RequestRecord> trace = detectAgain();

    EXPECT_EQ(context()->SensorModel.load(), 1);
    EXPECT_EQ(context()->HoldOffCount.load(), 0);
    EXPECT_EQ(context()->CancelFrame.load(), 3);
    EXPECT_EQ(context()->StatusPollCountdown.load(), 0);
    EXPECT_EQ(context()->ScanInput.load(), 0);
    // The decoder write comes after the identification read and before the
    // end steps.
    const std::vector<RequestRecord> bus = BusRequests(trace);
    // 0x4A is the first address probed, so the bus sees just the identification read and one
    // decoder write.
    ASSERT_EQ(bus.size(), 2u);
    EXPECT_EQ(bus[0].request, 3);
    EXPECT_EQ(bus[0].answer, 0x11);
    EXPECT_EQ(bus[1].request, 2);
    EXPECT_EQ(bus[1].index, 0x08);
    EXPECT_EQ(bus[1].value, 0x9B);
    EXPECT_EQ(bus[1].busAddress, 0x4A);
    // The end steps take the last three places, so the fourth from the end is the request directly
    // before them.
    EXPECT_EQ(trace[trace.size() - 4].request, 2);
}

// Each list is recognised by the widths of its first two entries, because the number of formats of
// a board is the same in every class.
TEST_F(DetectionTest, TheWindowsVersionChoosesTheListOfSomeModels)
{
    struct Case {
        unsigned board;
        int osClass;
        LONG firstWidth;  // index 0
        LONG secondWidth; // index 1
    };
    // clang-format off
    const Case cases[] = {
        { 9, 3, 2136, 2592 }, { 9, 1, 2136, 2592 }, { 9, 2, 2592, 2584 }, { 9, 0, 2592, 2584 },
        { 15, 3, 2136, 2584 }, { 15, 1, 2592, 2584 }, { 15, 2, 2592, 1840 }, { 15, 0, 2592, 1840 },
        { 22, 3, 2136, 2584 }, { 22, 1, 2592, 2584 }, { 22, 2, 2592, 1840 }, { 22, 0, 2592, 1840 },
        { 23, 3, 2136, 2584 }, { 23, 1, 2592, 2584 }, { 23, 2, 2592, 1840 }, { 23, 0, 2592, 1840 },
        { 19, 3, 3664, 916 }, { 19, 1, 3664, 916 }, { 19, 2, 3664, 916 }, { 19, 0, 3664, 916 },
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE("board " + std::to_string(c.board) + " class " + std::to_string(c.osClass));
        // The class has to be set before opening. This test does not run detection again, so the
        // list it checks is the one chosen during the open.
        setOsClass(c.osClass);
        ASSERT_TRUE(openModel(c.board)) << NtStatusName(lastOpenStatus_);
        EXPECT_EQ(context()->SensorModel.load(), static_cast<int>(c.board));
        expectFormatList(static_cast<int>(c.board), c.osClass);
        const HW_STREAM_INFORMATION& info = context()->StreamInfo[0];
        ASSERT_GE(info.NumberOfFormatArrayEntries, 2u);
        EXPECT_EQ(info.NumberOfFormatArrayEntries, c.board == 19 ? 2u : c.board == 9 ? 14u : 20u);
        EXPECT_EQ(AsVideoRange(info.StreamFormatsArray[0])->VideoInfoHeader.bmiHeader.biWidth, c.firstWidth);
        EXPECT_EQ(AsVideoRange(info.StreamFormatsArray[1])->VideoInfoHeader.bmiHeader.biWidth, c.secondWidth);
        camera_.reset();
    }
}

TEST_F(DetectionTest, AFailingEndStepEndsDetectionThere)
{
    ASSERT_TRUE(openModel(2));
    // Counting a faultless run first keeps the cases tied to the end of the sequence. With the 18
    // requests listed for model 2 above, the failing ones are 16, 17 and 18.
    const size_t requests = detectAgain().size();
    struct Case {
        unsigned failing; // 1-based within detection's requests
        size_t traced;
    };
    // The last three requests: read control word, idle flag, control word.
    const Case cases[] = {
        { static_cast<unsigned>(requests - 2), requests - 2 },
        { static_cast<unsigned>(requests - 1), requests - 1 },
        { static_cast<unsigned>(requests), requests },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("failing request " + std::to_string(c.failing));
        sim_->clearFaults();
        sim_->failNthRequest(c.failing);
        const std::vector<RequestRecord> trace = detectAgain();
        // The failing request is itself recorded, so the trace is as long as its number and
        // nothing may follow it.
        ASSERT_EQ(trace.size(), c.traced);
        EXPECT_FALSE(NT_SUCCESS(trace.back().status));
        EXPECT_EQ(context()->SensorModel.load(), 2); // detection itself does not fail
        // The 2 ms wait lies between the idle write and the final control write. A failure at
        // either of the first two end steps skips it and leaves the two reset waits. A failure at
        // the last step comes after all three.
        const bool waited = c.failing == requests;
        EXPECT_EQ(clock_.sleeps().size(), waited ? 3u : 2u);
    }
}

TEST_F(DetectionTest, AnotherModelStartsFromTheBeginningOfItsRateTable)
{
    struct Case {
        bool silenced; // the sensor stops answering, so detection falls back to model 20
        int model;
        int32_t groupStart;
        int32_t rateIndex;
    };
    // With the same sensor found again, the chosen rate survives at 37 and 39. With the bus
    // silenced, the model changes from 21 to 20 and both values return to 0.
    for (const Case& c : { Case { false, 21, 37, 39 }, Case { true, 20, 0, 0 } }) {
        SCOPED_TRACE(c.silenced ? "silenced" : "same sensor");
        ASSERT_TRUE(openModel(21));
        context()->RateGroupStart = 37; // group 9
        context()->RateIndex = 39;
        if (c.silenced)
            silenceBus();
        detectAgain();
        EXPECT_EQ(context()->SensorModel.load(), c.model);
        EXPECT_EQ(context()->RateGroupStart.load(), c.groupStart);
        EXPECT_EQ(context()->RateIndex.load(), c.rateIndex);
        // The index must stay inside the table of the current model. Index 39 fits the 41 steps of
        // model 21 but lies far past the 9 steps of model 20, which is why a change of model has
        // to reset it.
        EXPECT_LT(context()->RateIndex.load(), context()->RateStepCount.load());
        camera_.reset();
    }
}

// Only the major versions 5, 6 and 10 have a class of their own. Other numbers give 0, including
// those above 10, while a missing setting counts as 10 and gives 3.
TEST_F(DetectionTest, OsClassFollowsTheMajorVersion)
{
    struct Case {
        std::optional<uint32_t> major;
        int osClass;
    };
    // clang-format off
    const Case cases[] = {
        { std::nullopt, 3 }, // no setting: Windows 10
        { 4, 0 }, { 5, 1 }, { 6, 2 }, { 7, 0 }, { 10, 3 }, { 11, 0 },
    };
    // clang-format on
    using namespace zelcam::registry;
    // The row without a setting has to stay first. Later rows create the key and overwrite the
    // value, and nothing in the loop removes it again.
    for (const Case& c : cases) {
        if (c.major) {
            createKey(HiveId::LocalMachine, zelcam::kernel::kPlatformKey, true);
            writeDword(HiveId::LocalMachine, zelcam::kernel::kPlatformKey, "MajorVersion", *c.major);
        }
        // Called again after each change, so the version must be read from the registry every
        // time. A result remembered from the first row would fail the second.
        EXPECT_EQ(GetOsClass(), c.osClass) << (c.major ? std::to_string(*c.major) : "none");
    }
}
