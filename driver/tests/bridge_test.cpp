/*
 * Checks the bridge and sensor bus functions against a simulated camera by comparing the requests
 * it recorded. The fixture opens a model, selects bus address 0x78 and clears the trace, so that a
 * test sees only its own requests. Tests then call the driver functions and compare request code,
 * value, index, length and bus address in order, or inject a fault and check where the sequence
 * stops. Test bodies that loop clear the trace between rounds, as the simulator keeps adding to
 * it.
 */
#include "driver/bridge.h"
#include "driver/sensor_bus.h"

#include <functional>

#include "driver/tests/driver_fixture.h"

namespace {

struct Expected {
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint32_t length;
    // The address in force when the request arrived, before the request takes effect: the write
    // that moves the bridge from 0x78 to 0x48 is recorded with 0x78.
    uint8_t busAddress;
};

void expectTrace(const std::vector<zelcam::sim::RequestRecord>& trace, const std::vector<Expected>& expected)
{
    // A fatal check, so a trace of the wrong length leaves the helper before the loop can index
    // past its end.
    ASSERT_EQ(trace.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(trace[i].request, expected[i].request) << "request " << i;
        EXPECT_EQ(trace[i].value, expected[i].value) << "request " << i;
        EXPECT_EQ(trace[i].index, expected[i].index) << "request " << i;
        EXPECT_EQ(trace[i].length, expected[i].length) << "request " << i;
        EXPECT_EQ(trace[i].busAddress, expected[i].busAddress) << "request " << i;
    }
}

} // namespace

class BridgeTest : public DriverFixture {
protected:
    void SetUp() override
    {
        DriverFixture::SetUp();
        ASSERT_TRUE(openModel(22));
        // Work from a known state: the sensor's address selected.
        context()->SlaveAddress = 0x78;
        ASSERT_EQ(SelectSlaveAddress(context(), 0x78), STATUS_SUCCESS);
        // Opening the model and selecting the address send requests and may wait; both records are
        // emptied so the exact comparisons start from nothing.
        sim_->clearTrace();
        clock_.clear();
    }
};

TEST_F(BridgeTest, RegisterTargetsChooseRequestAndWidth)
{
    struct Case {
        USHORT target;
        UCHAR write;
        UCHAR read;
        ULONG length;
    };
    // Only the high byte chooses the requests. 0x12 and 0x02 share one class, as do 0x20 and 0x21,
    // while 0x05, 0x11 and 0xFF have no class of their own and fall back to 8-bit address and
    // data.
    const Case cases[] = {
        { 0x1248, 34, 35, 2 },
        { 0x0248, 34, 35, 2 },
        { 0x2078, 50, 51, 1 },
        { 0x2178, 50, 51, 1 },
        { 0x2256, 66, 67, 2 },
        { 0x0542, 2, 3, 1 },
        { 0x0042, 2, 3, 1 },
        { 0x1142, 2, 3, 1 },
        { 0xFF42, 2, 3, 1 },
    };
    for (const Case& c : cases) {
        RegisterAccess access = RegisterAccessFor(c.target);
        EXPECT_EQ(access.writeRequest, c.write) << std::hex << c.target;
        EXPECT_EQ(access.readRequest, c.read) << std::hex << c.target;
        EXPECT_EQ(access.readLength, c.length) << std::hex << c.target;
    }
}

TEST_F(BridgeTest, ATargetAccessPutsTheSensorAddressBackEvenAfterAFailure)
{
    // Write to the device at 0x48 (nothing answers there), then read the
    // sensor's identification through a target word of its own address.
    EXPECT_NE(WriteRegisterTarget(context(), 0x1248, 0x0A, 0x1234), STATUS_SUCCESS);
    EXPECT_EQ(sim_->bridgeRegister(0), 0x78);
    // Preset to a value the device does not return, so the check below cannot pass on an untouched
    // variable.
    USHORT id = 0xFFFF;
    EXPECT_EQ(ReadRegisterTarget(context(), 0x2278, 0x300A, id), STATUS_SUCCESS);
    EXPECT_EQ(id, 0x5642); // two bytes, the first one low
    EXPECT_EQ(sim_->bridgeRegister(0), 0x78);
    // Two groups of three: move the bridge, transfer, move it back. The third request is there
    // although the second failed, and the read through 0x2278 writes the address both times even
    // though it is already 0x78.
    expectTrace(sim_->trace(),
        {
            { 10, 0x48, 0, 0, 0x78 },
            { 34, 0x1234, 0x0A, 0, 0x48 },
            { 10, 0x78, 0, 0, 0x48 },
            { 10, 0x78, 0, 0, 0x78 },
            { 67, 0, 0x300A, 2, 0x78 },
            { 10, 0x78, 0, 0, 0x78 },
        });
}

TEST_F(BridgeTest, ResetRunsTheControlWordSequenceWithItsWaits)
{
    EXPECT_EQ(ResetBridge(context()), STATUS_SUCCESS);
    expectTrace(sim_->trace(),
        {
            { 10, 1, 15, 0, 0x78 },
            { 10, 3, 15, 0, 0x78 },
            { 10, 1, 15, 0, 0x78 },
            { 10, 0x78, 0, 0, 0x78 },
            { 11, 0, 0, 2, 0x78 },
            { 10, 1, 2, 0, 0x78 },
            { 10, 21, 15, 0, 0x78 },
        });
    EXPECT_EQ(clock_.sleeps(), (std::vector<int64_t> { 1000000, 1000000 }));
    EXPECT_EQ(sim_->bridgeRegister(15), 21);
}

TEST_F(BridgeTest, ResetStopsAtTheFirstFailingRequest)
{
    // The full reset sends seven requests, as the test above lists, so this fails each of them
    // once. The failing request is recorded too, hence a trace of exactly that many entries:
    // nothing was sent after it.
    for (unsigned failing = 1; failing <= 7; ++failing) {
        sim_->clearFaults();
        sim_->clearTrace();
        sim_->failNthRequest(failing);
        EXPECT_EQ(ResetBridge(context()), STATUS_IO_DEVICE_ERROR) << "request " << failing;
        EXPECT_EQ(sim_->trace().size(), failing) << "request " << failing;
    }
}

TEST_F(BridgeTest, SelectingAnAddressReadsItBackOnce)
{
    // Only the low byte reaches the bridge, so 0x1BA selects 0xBA. The second request reads the
    // address back and already carries the new one.
    EXPECT_EQ(SelectSlaveAddress(context(), 0x1BA), STATUS_SUCCESS);
    expectTrace(sim_->trace(), { { 10, 0xBA, 0, 0, 0x78 }, { 11, 0, 0, 1, 0xBA } });
    USHORT value = 0xFFFF;
    // Request 3 is the read of an 8-bit register at an 8-bit address, the one the next call sends.
    sim_->failRequestCode(3);
    EXPECT_NE(ReadSensor(context(), Access::A8D8, 0, value), STATUS_SUCCESS);
    EXPECT_EQ(value, 0); // a failed read reads as 0
}

// Data wider than an 8-bit register is clamped to 0xFF, as every other write
// of the driver clamps; the 16-bit helpers send it whole.
TEST_F(BridgeTest, EightBitWritesClampWiderData)
{
    const auto Write = [](Access access) {
        // The access is captured by value because the returned function outlives the call that
        // made it.
        return [access](CameraContext* c, USHORT reg, USHORT value) { return WriteSensor(c, access, reg, value); };
    };
    const auto atTarget = [](USHORT target) {
        return
            [target](CameraContext* c, USHORT reg, USHORT value) { return WriteRegisterTarget(c, target, reg, value); };
    };
    struct Case {
        const char* name;
        // Both helpers return lambdas of different types; std::function lets one table hold them.
        std::function<NTSTATUS(CameraContext*, USHORT, USHORT)> write;
        uint8_t request;
        USHORT value;
        uint16_t sent;
    };
    const Case cases[] = {
        { "A8D8", Write(Access::A8D8), 2, 0x80, 0x80 },
        { "A8D8", Write(Access::A8D8), 2, 0xFF, 0xFF },
        { "A8D8", Write(Access::A8D8), 2, 0x100, 0xFF },
        { "A8D8", Write(Access::A8D8), 2, 0x1234, 0xFF },
        { "A16D8", Write(Access::A16D8), 50, 0x180, 0xFF },
        { "A16D8", Write(Access::A16D8), 50, 0x7F, 0x7F },
        { "A8D16", Write(Access::A8D16), 34, 0x1234, 0x1234 },
        { "A16D16", Write(Access::A16D16), 66, 0xFFFF, 0xFFFF },
        { "target 0x0078", atTarget(0x0078), 2, 0x300, 0xFF },
        { "target 0x2078", atTarget(0x2078), 50, 0x101, 0xFF },
        { "target 0x2278", atTarget(0x2278), 66, 0x101, 0x101 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " 0x" << std::hex << c.value);
        sim_->clearTrace();
        // The status is left out on purpose of the checks: what matters is the value that went
        // out, which the trace holds.
        c.write(context(), 0x10, c.value);
        bool found = false;
        for (const auto& r : sim_->trace()) {
            // The target cases also record the address writes around the transfer, with request
            // 10, so only entries with the expected code are compared.
            if (r.request == c.request) {
                EXPECT_EQ(r.value, c.sent);
                found = true;
            }
        }
        // Without this a case whose request was never sent would pass, as the loop would have
        // compared nothing.
        EXPECT_TRUE(found);
    }
}
