// Sum files: the layout, the round trip and the table of crafted files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "measure/core/accumulation.h"
#include "measure/core/sum_file.h"

namespace zelcam::measure {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own under the system's temporary directory and removes it
// afterwards.
class SumFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time apart, and the test name
        // keeps tests of one program apart.
        dir_ = fs::temp_directory_path() / ("zelcam-sum-" + std::to_string(::getpid()) + "-"
            + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write(const std::string& name, const std::string& bytes)
    {
        const fs::path file = dir_ / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is handed to a reader. Binary mode stops line-end translation, and
        // opening truncates, which lets the loops below reuse one file name.
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

    fs::path dir_;
};

// Shifts the bytes out one by one, so the result does not depend on the machine's byte order.
// Le64(-2) is FE followed by seven FF.
std::string Le64(int64_t v)
{
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i)
        s[i] = static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF);
    return s;
}

// The 24 bytes before the samples: frame count, width, height, in that order.
std::string Header(int64_t count, int64_t w, int64_t h) { return Le64(count) + Le64(w) + Le64(h); }

TEST_F(SumFileTest, ThreeFramesOf640x480WriteTheLayoutAndReadBack)
{
    AccumulationSettings s;
    // Above the three frames added below, so the limit is not reached.
    s.SumLimit = 10;
    AccumulationBuffers sums;
    std::vector<uint8_t> frame(640 * 480 * 3);
    // The cast keeps the low byte, so the pattern varies across the picture: sample 5 is 35 and
    // sample 37 is 259 - 256 = 3.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 7);
    for (int i = 0; i < 3; ++i)
        AccumulationStep(s, sums, { frame.data(), 640, 480 });

    std::string error;
    const fs::path file = dir_ / "three.sum";
    ASSERT_TRUE(WriteSumFile(file, sums, error)) << error;
    // 24 header bytes plus 640 * 480 * 3 samples of 8 bytes: 24 + 7372800.
    EXPECT_EQ(fs::file_size(file), 7372824u);
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.substr(0, 24), Header(3, 640, 480));
    // Sample 5 starts at byte 64 and holds 3 * 35 = 105. The cast repeats the one used to fill the
    // frame.
    EXPECT_EQ(bytes.substr(24 + 8 * 5, 8), Le64(3 * static_cast<uint8_t>(5 * 7)));

    AccumulationBuffers loaded;
    loaded.SumRunningCount = 2;
    ASSERT_EQ(ReadSumFile(file, loaded, error), SumFileStatus::Loaded) << error;
    EXPECT_EQ(loaded.SumBuffer, sums.SumBuffer);
    EXPECT_EQ(loaded.SumCount, 3);
    EXPECT_EQ(loaded.SumWidth, 640);
    EXPECT_EQ(loaded.SumHeight, 480);
    EXPECT_EQ(loaded.SumRunningCount, 2); // a load does not touch the run
}

TEST_F(SumFileTest, CraftedFilesAreRefusedAndChangeNothing)
{
    // One pixel of three samples, 24 bytes, which is just what a 1 by 1 header asks for.
    const std::string body1x1 = Le64(1) + Le64(2) + Le64(3);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The 32-bit case has 2^32 + 1 as its width: cut to 32 bits it would be 1 and fit the body
    // exactly, so the range must be checked before narrowing. In the last case the largest int64_t
    // times 2 does not fit in 64 signed bits, so a size computed before the sides are checked
    // could not be relied on.
    const Case cases[] = {
        { "empty", "" },
        { "a header cut short", Header(1, 1, 1).substr(0, 20) },
        { "a header without its body", Header(1, 1, 1) },
        { "a body one byte short", Header(1, 1, 1) + body1x1.substr(0, 23) },
        { "a body one sample short", Header(1, 2, 1) + body1x1 + Le64(4) + Le64(5) },
        { "a negative width", Header(1, -1, 1) + body1x1 },
        { "a zero height", Header(1, 1, 0) + body1x1 },
        { "a negative frame count", Header(-1, 1, 1) + body1x1 },
        { "a width beyond 32 bits whose low half is 1", Header(1, (int64_t { 1 } << 32) + 1, 1) + body1x1 },
        { "a side beyond the largest picture", Header(1, 20000, 1) + body1x1 },
        { "more pixels than any camera gives", Header(1, 16384, 16384) + body1x1 },
        { "sizes whose product wraps", Header(1, std::numeric_limits<int64_t>::max(), 2) + body1x1 },
    };
    for (const Case& c : cases) {
        const fs::path file = write("crafted.sum", c.bytes);
        AccumulationBuffers sums;
        // 42 and the count 9 occur in none of the crafted files, so anything copied before the
        // refusal would show.
        sums.SumBuffer.assign(sums.SumBuffer.size(), 42);
        sums.SumCount = 9;
        std::string error;
        EXPECT_EQ(ReadSumFile(file, sums, error), SumFileStatus::Refused) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        // Comparing whole vectors checks the length too, so a buffer resized before the refusal
        // fails here.
        EXPECT_EQ(sums.SumBuffer, std::vector<int64_t>(100 * 100 * 3, 42)) << c.what;
        EXPECT_EQ(sums.SumCount, 9) << c.what;
        EXPECT_EQ(sums.SumWidth, 100) << c.what;
    }
}

TEST_F(SumFileTest, SaneFilesOfEveryShapeAreTaken)
{
    // The negative middle sample shows that samples are read as signed.
    const std::string body1x1 = Le64(1) + Le64(-2) + Le64(3);
    struct Case {
        const char* what;
        std::string bytes;
        int64_t count;
    };
    // Bytes past the body are ignored, and the frame count may be anything from 0 to the largest
    // int64_t, as it plays no part in the body's size.
    const Case cases[] = {
        { "a sum of no frames yet", Header(0, 1, 1) + body1x1, 0 },
        { "bytes after the body", Header(5, 1, 1) + body1x1 + "tail", 5 },
        { "a huge frame count", Header(std::numeric_limits<int64_t>::max(), 1, 1) + body1x1,
            std::numeric_limits<int64_t>::max() },
    };
    for (const Case& c : cases) {
        // Fresh buffers are 100 by 100, so each load also has to shrink them to three samples.
        AccumulationBuffers sums;
        std::string error;
        ASSERT_EQ(ReadSumFile(write("sane.sum", c.bytes), sums, error), SumFileStatus::Loaded) << c.what << error;
        EXPECT_EQ(sums.SumBuffer, (std::vector<int64_t> { 1, -2, 3 }));
        EXPECT_EQ(sums.SumCount, c.count);
        EXPECT_EQ(sums.SumWidth, 1);
    }
}

TEST_F(SumFileTest, AMissingFileChangesNothingAndAFolderIsRefused)
{
    AccumulationBuffers sums;
    sums.SumCount = 4;
    std::string error;
    EXPECT_EQ(ReadSumFile(dir_ / "none.sum", sums, error), SumFileStatus::Missing);
    EXPECT_EQ(sums.SumCount, 4);
    // The folder exists, so the answer is Refused and not Missing.
    EXPECT_EQ(ReadSumFile(dir_, sums, error), SumFileStatus::Refused);
    EXPECT_EQ(sums.SumCount, 4);
}

} // namespace
} // namespace zelcam::measure
