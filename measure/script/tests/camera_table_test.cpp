// Camera table files: whole, short, missing, and written back exactly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "measure/script/camera_table.h"

using namespace zelcam::measure;
namespace fs = std::filesystem;

TEST(CameraTableTest, SetsRoundTripByteForByteAndShortFilesFillWhatTheyHold)
{
    // A writable array, because mkdtemp puts the real name in place of the X characters.
    char name[] = "/tmp/zelcam-cameras-XXXXXX";
    const fs::path dir = mkdtemp(name);
    std::string bytes;
    for (int i = 0; i < 80; ++i)
        bytes += (i == 6 ? std::string("\xCA\xCC-5") : "e" + std::to_string(i)) + "\r\n";
    std::ofstream(dir / "Cameras.txt", std::ios::binary) << bytes;
    CameraTable table;
    std::string error;
    ASSERT_EQ(ReadCameraFile(dir / "Cameras.txt", table, error), CameraFileStatus::Read) << error;
    EXPECT_EQ(table.CameraNumber[0], "e0");
    EXPECT_EQ(table.Lens[0], "e4");
    EXPECT_EQ(table.CameraType[1], "КМ-5");
    EXPECT_EQ(table.Lens[15], "e79");
    ASSERT_TRUE(WriteCameraFile(CameraSetFile(dir, 3), table, error)) << error;
    EXPECT_EQ(CameraSetFile(dir, 3), dir / "Cam_3.txt");
    std::ifstream in(dir / "Cam_3.txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    // Compared as bytes, so the code page and the CR LF line ends count too.
    EXPECT_EQ(s.str(), bytes);

    // 79 lines: the last entry is empty and the file is reported, no fault.
    std::ofstream(dir / "short.txt", std::ios::binary) << bytes.substr(0, bytes.size() - 5);
    // The last line, "e79" with CR LF, is 5 bytes, so 79 whole lines remain. The old value shows
    // that the missing entry is emptied and not just left alone.
    table.Lens[15] = "old";
    EXPECT_EQ(ReadCameraFile(dir / "short.txt", table, error), CameraFileStatus::Short);
    EXPECT_EQ(error, "short.txt holds 79 of its 80 lines; the entries after line 79 are empty");
    EXPECT_EQ(table.Lens[15], "");
    EXPECT_EQ(table.Lens[14], "e74");

    // A missing set leaves the table as it was.
    EXPECT_EQ(ReadCameraFile(CameraSetFile(dir, 9), table, error), CameraFileStatus::Missing);
    EXPECT_EQ(table.Lens[14], "e74");
    fs::remove_all(dir);
}
