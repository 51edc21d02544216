/*
 * Checks that RtlGetVersion reports 10.0 by default and takes DWORD overrides from the platform
 * key, reading them again on each call so that values written in between show up.
 */
#include "platform/kernel/tests/registry_fixture.h"
#include "platform/kernel/version.h"

using namespace zelcam::registry;

class VersionTest : public RegistryFixture { };

TEST_F(VersionTest, WindowsTenUnlessTheRegistrySaysOtherwise)
{
    RTL_OSVERSIONINFOW info {};
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_EQ(RtlGetVersion(&info), STATUS_SUCCESS);
    EXPECT_EQ(info.dwMajorVersion, 10u);
    EXPECT_EQ(info.dwMinorVersion, 0u);

    ASSERT_EQ(createKey(HiveId::LocalMachine, zelcam::kernel::kPlatformKey, true), STATUS_SUCCESS);
    writeDword(HiveId::LocalMachine, zelcam::kernel::kPlatformKey, "MajorVersion", 5);
    writeDword(HiveId::LocalMachine, zelcam::kernel::kPlatformKey, "MinorVersion", 1);
    ASSERT_EQ(RtlGetVersion(&info), STATUS_SUCCESS);
    EXPECT_EQ(info.dwMajorVersion, 5u);
    EXPECT_EQ(info.dwMinorVersion, 1u);

    // A value of the wrong type is not a version number.
    setValue(HiveId::LocalMachine, zelcam::kernel::kPlatformKey, "MajorVersion", kRegSz, "6", 1);
    ASSERT_EQ(RtlGetVersion(&info), STATUS_SUCCESS);
    // The string "6" is ignored and the default returns, not the 5 read before.
    EXPECT_EQ(info.dwMajorVersion, 10u);

    // A size too small for the structure is refused, so callers must set it before the call.
    info.dwOSVersionInfoSize = 20;
    EXPECT_EQ(RtlGetVersion(&info), STATUS_INVALID_PARAMETER);
}
