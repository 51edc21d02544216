/*
 * Checks that ZELCAM_DATA_DIR decides where install data is looked up, and that the camera name
 * falls back to a built-in one. The steps share the process environment and one temporary folder,
 * so they must run in this order.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/usbcamd/install_data.h"

using zelcam::usbcamd::cameraFriendlyName;
using zelcam::usbcamd::installDataFile;

TEST(InstallData, TheCameraNameComesFromTheDataFolder)
{
    // The shipped file names the cameras as the system always has.
    ::unsetenv("ZELCAM_DATA_DIR");
    EXPECT_EQ(cameraFriendlyName(), "ZelCam USB Camera");

    char pattern[] = "/tmp/zelcam-data-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    ::setenv("ZELCAM_DATA_DIR", pattern, 1);
    EXPECT_EQ(installDataFile("usb-ids.txt"), (dir / "usb-ids.txt").string());
    {
        std::ofstream out(dir / "camera-name.txt");
        // The name is the first line that is neither blank nor a comment, stripped of surrounding
        // spaces and the carriage return.
        out << "# name of the cameras\n\n   Bench Camera 3  \r\nignored\n";
    }
    EXPECT_EQ(cameraFriendlyName(), "Bench Camera 3");
    std::filesystem::remove(dir / "camera-name.txt");
    EXPECT_EQ(cameraFriendlyName(), "ZelCam USB Camera"); // unreadable: the built-in name
    ::unsetenv("ZELCAM_DATA_DIR");
    std::filesystem::remove_all(dir);
}
