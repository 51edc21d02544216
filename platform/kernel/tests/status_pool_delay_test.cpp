/*
 * Checks status codes, pool allocation with injected failures, and delays against a replaceable
 * clock. The status test walks a table of codes, while the pool test compares outstanding blocks
 * with a count taken at its start. Failure rules live in state shared by the whole pool, so the
 * fixture resets them once its test ends. In the delay tests a ScopedClock puts a FakeClock in
 * place, so waits are recorded and time moves by exactly the amount asked for.
 */
#include <gtest/gtest.h>

#include "platform/kernel/delay.h"
#include "platform/kernel/ntstatus.h"
#include "platform/kernel/pool.h"

// NT_SUCCESS follows the sign of the 32-bit value, so 0x00000103 passes while the warning
// 0x80000005 fails just like the errors from 0xC0000000 up.
TEST(NtStatus, SeverityDecidesSuccess)
{
    struct Case {
        NTSTATUS status;
        uint32_t value;
        bool success;
    };
    const Case cases[] = {
        { STATUS_SUCCESS, 0x00000000, true },
        { STATUS_PENDING, 0x00000103, true },
        { STATUS_BUFFER_OVERFLOW, 0x80000005, false },
        { STATUS_UNSUCCESSFUL, 0xC0000001, false },
        { STATUS_NOT_IMPLEMENTED, 0xC0000002, false },
        { STATUS_INVALID_PARAMETER, 0xC000000D, false },
        { STATUS_BUFFER_TOO_SMALL, 0xC0000023, false },
        { STATUS_INSUFFICIENT_RESOURCES, 0xC000009A, false },
        { STATUS_DEVICE_NOT_CONNECTED, 0xC000009D, false },
        { STATUS_NOT_SUPPORTED, 0xC00000BB, false },
        { STATUS_CANCELLED, 0xC0000120, false },
        { STATUS_IO_DEVICE_ERROR, 0xC0000185, false },
        { STATUS_NOT_FOUND, 0xC0000225, false },
        { STATUS_NO_MATCH, 0xC0000272, false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<uint32_t>(c.status), c.value) << NtStatusName(c.status);
        EXPECT_EQ(NT_SUCCESS(c.status), c.success) << NtStatusName(c.status);
    }
    // A driver routine may return 1 as "done"; it counts as success.
    EXPECT_TRUE(NT_SUCCESS(1));
    EXPECT_STREQ(NtStatusName(STATUS_NO_MATCH), "STATUS_NO_MATCH");
    // A code without a known name is rendered as its hexadecimal value.
    EXPECT_STREQ(NtStatusName(static_cast<NTSTATUS>(0xC0001234u)), "0xC0001234");
}

constexpr ULONG kTag = 0x434C455A;

class PoolTest : public ::testing::Test {
protected:
    void TearDown() override { zelcam::pool::reset(); }
};

TEST_F(PoolTest, InjectedFailuresHitTheChosenAllocations)
{
    const uint64_t before = zelcam::pool::outstandingBlocks();
    zelcam::pool::failNth(2);
    void* first = ExAllocatePoolWithTag(NonPagedPool, 72, kTag);
    void* second = ExAllocatePoolWithTag(NonPagedPool, 72, kTag);
    void* third = ExAllocatePoolWithTag(NonPagedPool, 72, kTag);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    // The refused request leaves no block behind, so two live blocks of 72 bytes account for the
    // 144 bytes below.
    EXPECT_EQ(zelcam::pool::outstandingBlocks(), before + 2);
    EXPECT_EQ(zelcam::pool::outstandingBytes() >= 144u, true);
    ExFreePoolWithTag(first, kTag);
    ExFreePool(third);
    EXPECT_EQ(zelcam::pool::outstandingBlocks(), before);

    // One more allocation succeeds and the later ones fail, unlike failNth, which refuses a single
    // call and let the third through.
    zelcam::pool::failAllAfter(1);
    void* ok = ExAllocatePool(PagedPool, 16);
    EXPECT_NE(ok, nullptr);
    EXPECT_EQ(ExAllocatePool(PagedPool, 16), nullptr);
    EXPECT_EQ(ExAllocatePool(PagedPool, 16), nullptr);
    ExFreePool(ok);

    zelcam::pool::reset();
    zelcam::pool::failAtLeast(40274688);
    // The limit is inclusive: exactly 40274688 bytes is refused, while 829440 still succeeds.
    EXPECT_EQ(ExAllocatePool(NonPagedPool, 40274688), nullptr);
    void* small = ExAllocatePool(NonPagedPool, 829440);
    EXPECT_NE(small, nullptr);
    ExFreePool(small);
    ExFreePool(nullptr); // freeing nothing is allowed
    EXPECT_EQ(zelcam::pool::outstandingBlocks(), before);
}

TEST(Delay, FakeClockRecordsRelativeAndAbsoluteWaits)
{
    zelcam::kernel::FakeClock fake;
    zelcam::kernel::ScopedClock scoped(fake);

    LARGE_INTEGER oneSecond;
    // Negative means relative, in units of 100 ns: 10000000 * 100 ns = 1 s.
    oneSecond.QuadPart = -10000000;
    EXPECT_EQ(KeDelayExecutionThread(KernelMode, FALSE, &oneSecond), STATUS_SUCCESS);

    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    EXPECT_EQ(now.QuadPart, 10000000);

    LARGE_INTEGER until;
    until.QuadPart = now.QuadPart + 500000; // absolute: 50 ms from now
    KeDelayExecutionThread(KernelMode, FALSE, &until);
    until.QuadPart = 1; // already past
    KeDelayExecutionThread(KernelMode, FALSE, &until);

    // The absolute wait is logged as what was left of it, 10500000 - 10000000 = 500000, and the
    // one already past as 0, not as a negative time.
    EXPECT_EQ(fake.sleeps(), (std::vector<int64_t> { 10000000, 500000, 0 }));
    EXPECT_EQ(fake.totalSlept(), 10500000);
    EXPECT_EQ(KeDelayExecutionThread(KernelMode, FALSE, nullptr), STATUS_INVALID_PARAMETER);
}

TEST(Delay, RealClockIsBackWhenTheScopeEnds)
{
    // Declared outside the inner scope so that it is still alive when its address is compared
    // after the ScopedClock is gone.
    zelcam::kernel::FakeClock fake;
    {
        zelcam::kernel::ScopedClock scoped(fake);
        EXPECT_EQ(&zelcam::kernel::clock(), &fake);
    }
    EXPECT_NE(&zelcam::kernel::clock(), &fake);
}
