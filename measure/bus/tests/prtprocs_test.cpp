// The bus protocol against the simulated block, over a real pseudo-terminal
// mapped to a COM port.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "measure/bus/powerlevels.h"
#include "measure/bus/prtprocs.h"
#include "platform/kernel/registry.h"
#include "measure/bus/tests/bus_fixture.h"
#include "platform/serial/portmap.h"
#include "sim/powerblock/powerblock.h"

using namespace zelcam::measure;
using zelcam::sim::PowerBlock;
using zelcam::sim::PowerBlockFaults;
using namespace std::chrono_literals;

namespace {

using Frame = std::vector<uint8_t>;

// Joins the two ends of a test: bus_ sends commands through the mapped COM port, and block_
// records the frames that reach it and answers them. PowerBlockAddress in state_.Bus must match
// the block's own address for a command to succeed; both start at 5. Port messages and command
// errors go to separate lists, so a test can check each kind alone.
class BusTest : public PowerBlockFixture {
protected:
    void SetUp() override
    {
        PowerBlockFixture::SetUp();
        bus_.setMessageHandler([this](const std::string& text) { portMessages_.push_back(text); });
        bus_.setBusErrorHandler([this](const std::string& text) { errors_.push_back(text); });
    }

    // The frames the block received, as bytes.
    std::vector<Frame> frames() const
    {
        std::vector<Frame> result;
        // A frame is five bytes: address, command, two data bytes and the checksum. They are
        // copied, so the result outlives clearFrames().
        for (const auto& f : block_->frames())
            result.emplace_back(f.bytes, f.bytes + 5);
        return result;
    }

    std::vector<std::string> portMessages_;
    std::vector<std::string> errors_;
};

// How many descriptors of this process lead to the given file.
int descriptorsOf(const std::filesystem::path& file)
{
    // The links in /proc/self/fd give resolved paths, so a file named through a symbolic link
    // would not be counted.
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // A descriptor can close between the listing and this read. With an error code the read
        // then yields an empty path, which matches nothing, where the other overload would throw.
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == file)
            ++count;
    }
    return count;
}

} // namespace

TEST(BusFrames, ChecksumAddsWithEndAroundCarry)
{
    // A carry out of the top bit is added back at the bottom: 0x80 + 0x80 is 0x100 and becomes
    // 0x01, and 0xFF + 0xFF is 0x1FE and becomes 0xFF. So only zero bytes can sum to 0x00.
    const struct {
        Frame bytes;
        uint8_t sum;
    } cases[] = {
        { { 0x01, 0x11, 0x03, 0xFF }, 0x15 },
        { { 0x80, 0x80, 0x00, 0x00 }, 0x01 },
        { { 0xFF, 0xFF, 0xFF, 0xFF }, 0xFF },
        { { 0x00, 0x00, 0x00, 0x00 }, 0x00 },
        { { 0xFE, 0x01, 0x01, 0x00 }, 0x01 },
    };
    for (const auto& c : cases) {
        uint8_t sum = 0;
        for (uint8_t b : c.bytes)
            sum = AddChecksum(sum, b);
        EXPECT_EQ(sum, c.sum);
    }
}

TEST(BusFrames, FailureTextsNameTheBlock)
{
    EXPECT_EQ(BusErrorText(5, -1), "Устройство 5 не ответило при передаче адреса");
    EXPECT_EQ(BusErrorText(255, -2), "Устройство 255 не ответило при передаче данных");
    EXPECT_EQ(BusErrorText(0, -3), "Устройство 0 ответило данными вместо адреса");
    EXPECT_EQ(BusErrorText(17, -4), "Ошибка КС при приеме данных от устройства 17");
    EXPECT_EQ(BusErrorText(3, -5),
        "Нет доступа по 485 интерфейсу к модулю 3, т.к это может помешать работе других систем.");
    for (int code : { 0, 1, -6, -100 })
        EXPECT_EQ(BusErrorText(5, code), "") << code;
    EXPECT_EQ(OpenPortErrorText(3, -1), "Open error COM3");
    EXPECT_EQ(OpenPortErrorText(3, -2), "Error function BuildCommDCB");
    EXPECT_EQ(OpenPortErrorText(3, -3), "Error function SetCommState(DCB)");
}

TEST(BusFrames, LevelsAndTheirMillivolts)
{
    // Millivolts fall as the level rises. One supply step is about 6.9 mV, so level 500 gives
    // 15158 - 3448 = 11710.
    const struct {
        int32_t level;
        int32_t supply, light;
    } shown[] = { { 0, 15158, 13647 }, { 1023, 8103, 3904 }, { 500, 11710, 8885 }, { 1, 15151, 13638 } };
    for (const auto& s : shown) {
        EXPECT_EQ(SupplyMillivolts(s.level), s.supply) << s.level;
        EXPECT_EQ(LightMillivolts(s.level), s.light) << s.level;
    }
    // The way back follows its own lines, 2198 - 0.145 * millivolts for the supply and 1433 -
    // 0.105 * millivolts for the light, held to 0..1023. The rows of two billion show that far-off
    // values also end at the limits instead of wrapping.
    const struct {
        int32_t millivolts;
        int32_t supply, light;
    } set[] = {
        { 0, 1023, 1023 },          // 2198 and 1433, held to 1023
        { 15000, 23, 0 },           // 2198 - 2175; 1433 - 1575 is below 0
        { 8103, 1023, 582 },        // 2198 - 1174.935 = 1023.065
        { 15158, 0, 0 },            // 2198 - 2197.91 = 0.09
        { 10000, 748, 383 },
        { -1000, 1023, 1023 },
        { 2000000000, 0, 0 },
        { -2000000000, 1023, 1023 },
    };
    for (const auto& s : set) {
        EXPECT_EQ(SupplyLevelOf(s.millivolts), s.supply) << s.millivolts;
        EXPECT_EQ(LightLevelOf(s.millivolts), s.light) << s.millivolts;
    }
}

TEST_F(BusTest, EveryChannelPutsItsFrameOnTheWire)
{
    ASSERT_EQ(bus_.OpenPort(2, 2, true), 0);
    block_->setAddress(1);
    state_.Bus.PowerBlockAddress = 1;
    // The second byte is the channel's command: 0x33, 0x11, 0xDD and 0x00 for channels 1 to 4. The
    // value goes high byte first: 700 is 0x02 0xBC, and the sum is 0x01 + 0x33 + 0x02 + 0xBC =
    // 0xF2. Channel 3 must come last, since it moves the block while the bus still calls address
    // 1.
    const struct {
        int32_t channel, value;
        Frame frame; // empty: nothing is sent
    } cases[] = {
        { 2, 1023, { 0x01, 0x11, 0x03, 0xFF, 0x15 } },
        { 1, 0, { 0x01, 0x33, 0x00, 0x00, 0x34 } },
        { 1, 700, { 0x01, 0x33, 0x02, 0xBC, 0xF2 } },
        { 2, -5, { 0x01, 0x11, 0x00, 0x00, 0x12 } },        // held at 0
        { 2, 70000, { 0x01, 0x11, 0xFF, 0xFF, 0x12 } },     // held at the two bytes' limit
        { 4, 0, { 0x01, 0x00, 0xAA, 0x55, 0x01 } },
        { 5, 9, {} },
        { 0, 9, {} },
        { -1, 9, {} },
        { 3, 300, { 0x01, 0xDD, 0x01, 0xFF, 0xDF } },       // held at 255: the block moves there
    };
    for (const auto& c : cases) {
        block_->clearFrames();
        EXPECT_EQ(bus_.SetPowerChannel(c.channel, c.value), 0) << c.channel << " " << c.value;
        const auto sent = frames();
        // Channels outside 1 to 4 return 0 just as a success does, so only the empty record shows
        // that nothing was sent.
        if (c.frame.empty()) {
            EXPECT_TRUE(sent.empty()) << c.channel;
            continue;
        }
        // One frame, or the same again should the answer come late.
        ASSERT_FALSE(sent.empty()) << c.channel << " " << c.value;
        for (const auto& frame : sent)
            EXPECT_EQ(frame, c.frame) << c.channel << " " << c.value;
        EXPECT_TRUE(block_->frames()[0].checksumOk);
    }
    EXPECT_EQ(block_->address(), 255);
    EXPECT_TRUE(errors_.empty());
}

TEST_F(BusTest, SetsAndMovesTheBlock)
{
    ASSERT_EQ(bus_.OpenPort(2, 2, true), 0);
    EXPECT_EQ(block_->lineSpeed().value_or(0), 28800u);
    // The levels lie on both sides of the byte boundary, so a lost high byte shows. 1023 is odd,
    // so level and 1023 - level are never equal and a mix-up of the two channels shows as well.
    for (int level : { 0, 1, 255, 256, 512, 1023 }) {
        EXPECT_EQ(bus_.SetPowerChannel(2, level), 0);
        EXPECT_EQ(block_->supplyLevel(), level);
        EXPECT_EQ(bus_.SetPowerChannel(1, 1023 - level), 0);
        EXPECT_EQ(block_->lightLevel(), 1023 - level);
    }
    // Channel 3 moves the block but leaves PowerBlockAddress as it was, so commands still go to
    // address 5 until the state is changed below.
    EXPECT_EQ(bus_.SetPowerChannel(3, 77), 0);
    EXPECT_EQ(block_->address(), 77);
    EXPECT_LT(bus_.SetPowerChannel(4, 0), 0) << "the block has left address 5";
    state_.Bus.PowerBlockAddress = 77;
    EXPECT_EQ(bus_.SetPowerChannel(4, 0), 0);
    EXPECT_EQ(bus_.SetPowerChannel(2, 300), 0);
    EXPECT_EQ(block_->supplyLevel(), 300);
}

TEST_F(BusTest, FaultsFailAfterFourTriesWithTheirTextAndTheNextCommandWorks)
{
    ASSERT_EQ(bus_.OpenPort(2, 2, true), 0);
    auto faults = [](auto change) {
        PowerBlockFaults f;
        change(f);
        return f;
    };
    const std::string noAnswer = "Устройство 5 не ответило при передаче адреса";
    const std::string otherByte = "Устройство 5 ответило данными вместо адреса";
    // A command is sent up to four times until the block's address comes back. Three lost answers
    // still succeed on the fourth frame, a fourth lost one fails, and one wrong byte (0x05 ^ 0x80
    // = 0x85) costs a second frame. Silence ends in -1, wrong bytes in -3. An answer 20 ms late is
    // still waited for, one 600 ms late is not.
    const struct {
        const char* what;
        PowerBlockFaults faults;
        uint8_t blockAddress;
        int32_t result;
        size_t frames; // tries the block saw
        std::string text;
    } cases[] = {
        { "silent", faults([](auto& f) { f.dropAnswers = -1; }), 5, -1, 4, noAnswer },
        { "three answers lost", faults([](auto& f) { f.dropAnswers = 3; }), 5, 0, 4, "" },
        { "four answers lost", faults([](auto& f) { f.dropAnswers = 4; }), 5, -1, 4, noAnswer },
        { "corrupted answers", faults([](auto& f) { f.wrongAnswers = -1, f.wrongByte = 0xFA; }), 5, -3, 4, otherByte },
        { "one corrupted answer", faults([](auto& f) { f.wrongAnswers = 1, f.wrongByte = 0x05 ^ 0x80; }), 5, 0, 2, "" },
        { "another block answers", faults([](auto& f) { f.wrongAnswers = -1, f.wrongByte = 6; }), 5, -3, 4, otherByte },
        { "noise behind the answer", faults([](auto& f) { f.noiseAfterAnswer = { 0x00, 0xFF }; }), 5, 0, 1, "" },
        { "a little late", faults([](auto& f) { f.answerDelay = 20ms; }), 5, 0, 1, "" },
        { "far too late", faults([](auto& f) { f.answerDelay = 600ms; }), 5, -1, 4, noAnswer },
        { "block at another address", {}, 6, -1, 4, noAnswer },
    };
    // Each case uses a new level, so one left by an earlier case cannot pass for this one's.
    int level = 100;
    for (const auto& c : cases) {
        block_->setAddress(c.blockAddress);
        block_->setFaults(c.faults);
        block_->clearFrames();
        errors_.clear();
        EXPECT_EQ(bus_.SetPowerChannel(2, ++level), c.result) << c.what;
        // The block records frames meant for other addresses too: at address 6 it counts all four
        // tries without answering.
        EXPECT_EQ(block_->frames().size(), c.frames) << c.what;
        if (c.text.empty())
            EXPECT_TRUE(errors_.empty()) << c.what;
        else
            EXPECT_EQ(errors_, std::vector<std::string> { c.text }) << c.what;

        // Late answers of the failed command are out of the way before the
        // block is healthy again; the next command goes through at once.
        ASSERT_TRUE(block_->waitIdle(3s)) << c.what;
        block_->setAddress(5);
        block_->setFaults({});
        block_->clearFrames();
        EXPECT_EQ(bus_.SetPowerChannel(1, level), 0) << c.what << ": the next command";
        EXPECT_EQ(block_->frames().size(), 1u) << c.what << ": the next command";
        EXPECT_EQ(block_->lightLevel(), level) << c.what;
    }
}

TEST_F(BusTest, OnlyAnAnswerAfterTheFrameCounts)
{
    ASSERT_EQ(bus_.OpenPort(2, 2, true), 0);
    PowerBlockFaults silent;
    silent.dropAnswers = -1;
    block_->setFaults(silent);
    // An answer-like byte waiting in the input before the command...
    block_->sendNoise({ 5 });
    // ...and a stale one in the receive buffer.
    state_.Bus.ReceiveBuffer.fill(5);
    // Had either waiting 5 been taken for the block's answer, the command would have ended early
    // with 0. The result -1 after four frames shows that both were ignored.
    EXPECT_EQ(bus_.SetPowerChannel(2, 10), -1);
    EXPECT_EQ(block_->frames().size(), 4u);
}

TEST_F(BusTest, AClosedPortFailsAtOnceWithoutSending)
{
    state_.Bus.ReceiveBuffer.fill(5); // an old answer that must not count
    EXPECT_EQ(bus_.SetPowerChannel(2, 100), -1);
    EXPECT_EQ(errors_, std::vector<std::string> { "Устройство 5 не ответило при передаче адреса" });
    EXPECT_EQ(bus_.BusTransaction(5, 0x11, 0, 1), -1);
    EXPECT_EQ(bus_.BusSend(true, 1, 1, 5), -1);
    EXPECT_EQ(bus_.SetPowerChannel(7, 100), 0) << "an unknown channel still sends nothing";
    EXPECT_TRUE(block_->frames().empty());

    // Nobody to show the failure: it is not shown, and nothing breaks.
    bus_.setBusErrorHandler({});
    EXPECT_EQ(bus_.SetPowerChannel(1, 100), -1);
}

TEST_F(BusTest, OpeningReportsEachFailureAndLeavesThePortFree)
{
    ASSERT_TRUE(zelcam::serial::setDevicePath(3, (dir_ / "gone").string()));
    // A device that opens but is no serial line.
    const auto plain = dir_ / "plain";
    std::ofstream(plain).put('x');
    ASSERT_TRUE(zelcam::serial::setDevicePath(4, plain.string()));
    const struct {
        int32_t port;
        int32_t result;
        const char* message;
    } cases[] = {
        { 9, -1, "Open error COM9" },
        { 0, -1, "Open error COM0" },
        { 3, -1, "Open error COM3" },
        { 4, -3, "Error function SetCommState(DCB)" }, // opens, but is no serial line
    };
    for (const auto& c : cases) {
        for (bool show : { false, true }) {
            portMessages_.clear();
            EXPECT_EQ(bus_.OpenPort(c.port, 2, show), c.result) << c.port;
            EXPECT_FALSE(state_.Bus.PortOpen) << c.port;
            if (show)
                EXPECT_EQ(portMessages_, std::vector<std::string> { c.message }) << c.port;
            else
                EXPECT_TRUE(portMessages_.empty()) << c.port;
        }
    }
    // COM4 was opened twice above and failed only after the open, so a missing close would leave
    // its descriptors here.
    EXPECT_EQ(descriptorsOf(plain), 0) << "a port that failed its settings is closed";
    portMessages_.clear();

    // Rate indices.
    const struct {
        // Indices 2 to 4 choose the faster rates; 1 and the values outside 1 to 4 give 9600.
        int32_t index;
        uint32_t baud;
    } rates[] = { { 0, 9600 }, { 1, 9600 }, { 2, 28800 }, { 3, 57600 }, { 4, 115200 }, { 5, 9600 }, { -3, 9600 } };
    for (const auto& r : rates) {
        // No ClosePort() comes between the rounds, so OpenPort() has to let go of the port it
        // already holds before taking it again.
        ASSERT_EQ(bus_.OpenPort(2, r.index, true), 0) << r.index;
        EXPECT_TRUE(state_.Bus.PortOpen);
        EXPECT_EQ(block_->lineSpeed().value_or(0), r.baud) << r.index;
        EXPECT_EQ(bus_.SetPowerChannel(2, 10 + r.index), 0) << r.index;
    }
    EXPECT_EQ(bus_.IoBase, 0x2F8);
    bus_.ClosePort();
    EXPECT_FALSE(state_.Bus.PortOpen);
    EXPECT_TRUE(portMessages_.empty());

    // A port held by someone else is refused until it is let go.
    SerialBusState otherState;
    // The second bus lives in the same process, so the refusal must work between two holders in
    // one process, not just between processes.
    SerialBus other(otherState);
    ASSERT_EQ(other.OpenPort(2, 2, false), 0);
    EXPECT_EQ(bus_.OpenPort(2, 2, true), -1);
    EXPECT_EQ(portMessages_, std::vector<std::string> { "Open error COM2" });
    other.ClosePort();
    EXPECT_EQ(bus_.OpenPort(2, 2, true), 0);
    EXPECT_EQ(bus_.SetPowerChannel(4, 0), 0);
}

TEST_F(BusTest, AVanishedPortFailsItsCommandsAndOpensAgainOnceBack)
{
    // The port is reached under a name of its own, as a USB adapter is, and
    // the name goes with the device (a terminal's number is soon given to
    // another).
    const auto adapter = dir_ / "ttyUSB0";
    // COM2 leads through a link the test owns, so removing and remaking the link stands for
    // unplugging and plugging in, while the mapping stays as it is.
    std::filesystem::create_symlink(block_->devicePath(), adapter);
    ASSERT_TRUE(zelcam::serial::setDevicePath(2, adapter.string()));
    ASSERT_EQ(bus_.OpenPort(2, 2, true), 0);
    block_->vanish();
    std::filesystem::remove(adapter);
    EXPECT_EQ(bus_.SetPowerChannel(2, 100), -1);
    EXPECT_EQ(errors_, std::vector<std::string> { "Устройство 5 не ответило при передаче адреса" });

    EXPECT_EQ(bus_.OpenPort(2, 2, true), -1);
    EXPECT_EQ(portMessages_, std::vector<std::string> { "Open error COM2" });
    EXPECT_FALSE(state_.Bus.PortOpen);
    EXPECT_EQ(bus_.SetPowerChannel(2, 100), -1);

    // The adapter comes back.
    block_ = std::make_unique<PowerBlock>(5);
    // The new block has its own device path, so the link is made from it afresh; COM2 then reaches
    // the new block without another setDevicePath().
    std::filesystem::create_symlink(block_->devicePath(), adapter);
    ASSERT_EQ(bus_.OpenPort(2, 2, true), 0);
    EXPECT_EQ(bus_.SetPowerChannel(2, 100), 0);
    EXPECT_EQ(block_->supplyLevel(), 100);
}
