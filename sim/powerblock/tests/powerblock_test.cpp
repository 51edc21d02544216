// The simulated block as a program on the bus sees it: frames written to its
// terminal, answers read back.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "sim/powerblock/powerblock.h"

using namespace zelcam::sim;
using namespace std::chrono_literals;

namespace {

// Plays the program at the far end of the bus: it opens the block's device, sends frames and
// collects whatever comes back. It owns the descriptor and closes it on destruction.
class Line {
public:
    explicit Line(const std::string& path)
    {
        // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal.
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios tio {};
        // Raw mode passes bytes through unchanged. In the usual line mode an answer would wait for
        // a newline and be echoed back to the block, and 0x03, the answer of address 3, would be
        // taken as the interrupt key.
        if (fd_ >= 0 && ::tcgetattr(fd_, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(fd_, TCSANOW, &tio);
        }
    }
    ~Line()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // A short write counts as a failure. ASSERT_EQ needs a void function and returns only from
    // this one, so the calling test runs on.
    void write(std::vector<uint8_t> bytes) const
    {
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // A frame with its checksum.
    void frame(uint8_t address, uint8_t command, uint8_t p1, uint8_t p2) const
    {
        const uint8_t body[4] = { address, command, p1, p2 };
        // A single write keeps the five bytes together, with no pause that could reach kFrameGap.
        // frame(1, 0x11, 0x00, 0x20) sends 01 11 00 20 32.
        write({ address, command, p1, p2, powerBlockChecksum(body, 4) });
    }
    // Everything that arrives within the given time.
    std::vector<uint8_t> read(std::chrono::milliseconds within) const
    {
        // Waits out the whole time even after bytes have come, so surplus bytes are caught and an
        // empty result means silence for that long. A remainder under one millisecond rounds down
        // to 0 and ends the loop.
        std::vector<uint8_t> bytes;
        const auto end = std::chrono::steady_clock::now() + within;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p { fd_, POLLIN, 0 };
            if (::poll(&p, 1, static_cast<int>(left.count())) == 1 && (p.revents & POLLIN)) {
                uint8_t buffer[64];
                const ssize_t n = ::read(fd_, buffer, sizeof buffer);
                if (n > 0)
                    bytes.insert(bytes.end(), buffer, buffer + n);
            }
        }
        return bytes;
    }

private:
    int fd_ = -1;
};

} // namespace

TEST(PowerBlockSim, ChecksumIsTheSumWithEndAroundCarry)
{
    // The carries out of the low byte are added back in: 05 + 11 + 03 + FF is 0x118, and 0x18 + 1
    // gives 0x19. Four times FF is 0x3FC, and 0xFC + 3 gives 0xFF.
    const struct {
        std::vector<uint8_t> bytes;
        uint8_t sum;
    } cases[] = {
        { { 0x05, 0x11, 0x03, 0xFF }, 0x19 },
        { { 0xFF, 0xFF, 0xFF, 0xFF }, 0xFF },
        { { 0x00, 0x33, 0x00, 0x00 }, 0x33 },
        { { 0x80, 0x80 }, 0x01 },
        { { 0x07, 0x00, 0xAA, 0x55 }, 0x07 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(powerBlockChecksum(c.bytes.data(), c.bytes.size()), c.sum);
}

TEST(PowerBlockSim, AnswersItsCommandsAndIgnoresEverythingElse)
{
    PowerBlock block(5);
    ASSERT_TRUE(block.ok());
    Line line(block.devicePath());
    ASSERT_TRUE(line.ok());

    // The order matters, since all cases talk to the same block: the address change moves it from
    // 5 to 9, and the two cases after it rely on that.
    const struct {
        const char* what;
        std::vector<uint8_t> frame; // four bytes, checksum added; five: sent as they are
        std::vector<uint8_t> answer;
    } cases[] = {
        { "supply level", { 5, 0x11, 0x03, 0xFF }, { 5 } },
        { "light level", { 5, 0x33, 0x01, 0x02 }, { 5 } },
        { "search", { 5, 0x00, 0xAA, 0x55 }, { 5 } },
        { "another block's frame", { 6, 0x11, 0x00, 0x01 }, {} },
        { "unknown command", { 5, 0x44, 0x00, 0x00 }, {} },
        { "bad checksum", { 5, 0x11, 0x00, 0x07, 0x00 }, {} },
        { "new address: the old one answers", { 5, 0xDD, 0x01, 0x09 }, { 5 } },
        { "the old address is gone", { 5, 0x00, 0xAA, 0x55 }, {} },
        { "the new one answers", { 9, 0x00, 0xAA, 0x55 }, { 9 } },
    };
    for (const auto& c : cases) {
        if (c.frame.size() == 4)
            line.frame(c.frame[0], c.frame[1], c.frame[2], c.frame[3]);
        else
            line.write(c.frame);
        // The exact comparison also fails on extra bytes.
        EXPECT_EQ(line.read(100ms), c.answer) << c.what;
    }
    // 0x03 x 256 + 0xFF. The ignored frames carried supply levels 1 and 7, so either one taken by
    // mistake would show here.
    EXPECT_EQ(block.supplyLevel(), 0x3FF);
    EXPECT_EQ(block.lightLevel(), 0x102);
    EXPECT_EQ(block.address(), 9);
    const auto frames = block.frames();
    // Unanswered frames are recorded too, one for each case. The assertion stops the test before
    // the indexing below could run past the end.
    ASSERT_EQ(frames.size(), 9u);
    EXPECT_FALSE(frames[3].forThisBlock);
    EXPECT_FALSE(frames[5].checksumOk);
}

TEST(PowerBlockSim, APauseInsideAFrameStartsAFreshOne)
{
    PowerBlock block(1);
    Line line(block.devicePath());
    line.write({ 1, 0x11 }); // a frame broken off
    // Three gaps, 150 ms, leave no doubt that the pause was long enough. Were the two bytes kept,
    // the block would read 01 11 01 11 00, whose checksum should be 0x24, and stay silent.
    std::this_thread::sleep_for(PowerBlock::kFrameGap * 3);
    line.frame(1, 0x11, 0x00, 0x20);
    EXPECT_EQ(line.read(100ms), std::vector<uint8_t> { 1 });
    EXPECT_EQ(block.supplyLevel(), 0x20);
    EXPECT_EQ(block.frames().size(), 1u);
}

TEST(PowerBlockSim, FaultsShapeTheAnswers)
{
    PowerBlock block(3);
    Line line(block.devicePath());
    PowerBlockFaults faults;
    faults.dropAnswers = 1;
    faults.wrongAnswers = 1;
    faults.wrongByte = 0x42;
    faults.noiseAfterAnswer = { 0xEE };
    block.setFaults(faults);
    // One answer for each of three equal frames. The dropped one brings no noise and leaves the
    // wrong-answer count untouched, so the falsified byte comes second and the true address third.
    const std::vector<uint8_t> expected[] = { {}, { 0x42, 0xEE }, { 3, 0xEE } };
    for (const auto& answer : expected) {
        line.frame(3, 0x33, 0x00, 0x01);
        EXPECT_EQ(line.read(100ms), answer);
    }
    EXPECT_EQ(block.lightLevel(), 1) << "a dropped answer still took the command";

    // Clears the noise as well, so the late answer below is a bare 3.
    faults = {};
    faults.answerDelay = 150ms;
    block.setFaults(faults);
    line.frame(3, 0x33, 0x00, 0x02);
    // The answer is due 150 ms after the frame: this read ends before that, and the next one spans
    // it.
    EXPECT_TRUE(line.read(80ms).empty());
    EXPECT_EQ(line.read(300ms), std::vector<uint8_t> { 3 });
    EXPECT_TRUE(block.waitIdle(1s));
}

TEST(PowerBlockSim, AVanishedBlocksDeviceOpensNoMore)
{
    PowerBlock block;
    const std::string path = block.devicePath();
    {
        // The device is open when the block goes, as with an adapter pulled out in use. The inner
        // scope closes it before the second attempt.
        Line line(path);
        ASSERT_TRUE(line.ok());
        block.vanish();
    }
    Line again(path);
    EXPECT_FALSE(again.ok());
}
