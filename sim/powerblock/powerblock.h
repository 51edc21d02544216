#pragma once
// The bench's power-supply and illuminator block on its RS-485 bus, behind a
// pseudo-terminal: a program opens the terminal's device as it would open
// the serial port the block hangs on.
//
// The block reads frames of five bytes: its address, a command byte, two
// parameter bytes and a checksum (the 8-bit sum with end-around carry of the
// first four). A frame whose address is not its own, or whose checksum is
// wrong, goes unanswered. Bytes of a frame follow each other closely; a
// pause of more than kFrameGap drops a frame begun and not finished, so the
// block finds the start of the next one. It takes these commands:
//   33h hi lo   illuminator level hi x 256 + lo
//   11h hi lo   supply level hi x 256 + lo
//   DDh 01h a   take bus address a (the answer still comes from the old one)
//   00h AAh 55h are you there
// and answers each with one byte, its address. Other commands go
// unanswered. A test can make the block drop, falsify or delay its answers,
// add line noise after them, or go away altogether.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zelcam::sim {

struct PowerBlockFrame {
    uint8_t bytes[5] {};
    bool checksumOk = false;
    bool forThisBlock = false; // addressed to the block (at the time it came)
    bool answered = false;     // an answer was sent or scheduled (before any fault)
};

struct PowerBlockFaults {
    // The next n answers are not sent; -1: none is.
    int dropAnswers = 0;
    // The next n answers carry wrongByte instead of the address; -1: every one.
    int wrongAnswers = 0;
    uint8_t wrongByte = 0;
    // Each answer leaves this long after the frame's last byte came.
    std::chrono::milliseconds answerDelay { 0 };
    // Sent right after each answer.
    std::vector<uint8_t> noiseAfterAnswer;
};

// The 8-bit sum with end-around carry of the block's frames.
uint8_t powerBlockChecksum(const uint8_t* bytes, size_t count);

class PowerBlock {
public:
    static constexpr std::chrono::milliseconds kFrameGap { 50 };

    explicit PowerBlock(uint8_t address = 0);
    ~PowerBlock();
    PowerBlock(const PowerBlock&) = delete;
    PowerBlock& operator=(const PowerBlock&) = delete;

    // False when no pseudo-terminal could be had.
    bool ok() const { return master_ >= 0; }
    // The device a program opens to reach the block.
    const std::string& devicePath() const { return path_; }

    uint8_t address() const;
    void setAddress(uint8_t address);
    int supplyLevel() const;
    int lightLevel() const;
    void setFaults(const PowerBlockFaults& faults);

    std::vector<PowerBlockFrame> frames() const;
    void clearFrames();
    size_t answersSent() const;
    // Waits until at least count frames have come.
    bool waitForFrames(size_t count, std::chrono::milliseconds timeout) const;
    // Waits until no answer is waiting to be sent.
    bool waitIdle(std::chrono::milliseconds timeout) const;

    // Bytes on the line that answer nothing (crosstalk, a late answer).
    void sendNoise(const std::vector<uint8_t>& bytes);

    // The line speed the terminal is set to, in baud.
    std::optional<uint32_t> lineSpeed() const;

    // The block goes away: its side of the terminal closes, as when the
    // adapter is pulled out. The device path then opens no more.
    void vanish();

private:
    struct PendingAnswer {
        std::chrono::steady_clock::time_point due;
        std::vector<uint8_t> bytes;
    };

    void run();
    void takeByte(uint8_t byte, std::chrono::steady_clock::time_point now);
    void takeFrame(const uint8_t* bytes, std::chrono::steady_clock::time_point now);
    void sendDueAnswers(std::chrono::steady_clock::time_point now);
    void stop();

    int master_ = -1;
    int slave_ = -1; // held open so the far side never reads a hang-up between opens
    int wake_ = -1;
    std::string path_;
    std::thread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    uint8_t address_ = 0;
    int supply_ = 0;
    int light_ = 0;
    PowerBlockFaults faults_;
    std::vector<PowerBlockFrame> frames_;
    std::deque<PendingAnswer> pending_;
    size_t answersSent_ = 0;

    // Used by the block's thread only.
    std::vector<uint8_t> partial_;
    std::chrono::steady_clock::time_point lastByte_ {};
};

} // namespace zelcam::sim
