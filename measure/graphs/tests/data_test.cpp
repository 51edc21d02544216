// The graph data files byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "measure/graphs/graphdata.h"

using namespace zelcam::measure;

namespace {

// Binary mode keeps the CR LF pairs as they are in the file, where a text stream may translate
// them on some platforms.
std::string bytesOf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(GraphData, OneLinePerPixelWithFourBlanksAndCrLf)
{
    Picture p;
    p.resize(4, 2);
    const int reds[] = { 0, 10, 200, 100 };
    for (int x = 0; x < 4; ++x) {
        // Pixels are three bytes in the order blue, green, red, so the red of pixel 2 in row 1 is
        // byte (4 + 2) * 3 + 2 = 20.
        p.Pixels[(4 + x) * 3 + 2] = static_cast<uint8_t>(reds[x]); // row 1
        p.Pixels[(4 + x) * 3 + 1] = 7;
    }
    const auto points = GraphLine(GraphSource::Still(p), GraphKind::Row, 0, 1, 0, {});
    // The process id keeps test processes running at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("graph-data-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string error;

    // NormB up: the raw values.
    ASSERT_TRUE(WriteGraphDataFile(dir / "r.dat", GraphDataLines(points, Channel::R, LineMaxima(points, false)), error)) << error;
    EXPECT_EQ(bytesOf(dir / "r.dat"), "0    0\r\n1    10\r\n2    200\r\n3    100\r\n");

    // NormB down: the line's maximum is 255; c 255 div M truncates.
    ASSERT_TRUE(WriteGraphDataFile(dir / "n.dat", GraphDataLines(points, Channel::R, LineMaxima(points, true)), error)) << error;
    // The largest red is 200: 10 * 255 / 200 = 12.75 is written as 12, and 100 gives 127.
    EXPECT_EQ(bytesOf(dir / "n.dat"), "0    0\r\n1    12\r\n2    255\r\n3    127\r\n");
    ASSERT_TRUE(WriteGraphDataFile(dir / "g.dat", GraphDataLines(points, Channel::G, LineMaxima(points, true)), error)) << error;
    // Each channel has its own maximum: green is 7 everywhere, so every pixel reaches 255.
    EXPECT_EQ(bytesOf(dir / "g.dat"), "0    255\r\n1    255\r\n2    255\r\n3    255\r\n");

    // A file that cannot be written says so.
    EXPECT_FALSE(WriteGraphDataFile(dir / "missing" / "x.dat", { "0    0" }, error));
    EXPECT_FALSE(error.empty());
    std::filesystem::remove_all(dir);
}
