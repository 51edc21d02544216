#include "driver/tests/driver_fixture.h"

TEST_F(DriverFixture, OpensOnASimulatedCamera)
{
    auto camera = openModel(22);
    ASSERT_TRUE(camera) << NtStatusName(lastOpenStatus_);
    EXPECT_EQ(context()->Signature.load(), kContextSignature);
}
