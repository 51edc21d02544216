/*
 * Plays a power block on the master end of a pseudo-terminal while a program talks to the slave
 * end. The constructor opens both ends and starts one thread, whose run() polls for bytes, gathers
 * them into five-byte frames, carries out the commands and holds the answers until they are due.
 * Levels, address, faults, recorded frames and queued answers are shared with callers under
 * mutex_, and changed_ wakes those who wait. The half-received frame belongs to the thread alone
 * and needs no lock.
 */
#include "sim/powerblock/powerblock.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include "platform/serial/linespeed.h"

namespace zelcam::sim {

using Clock = std::chrono::steady_clock;

uint8_t powerBlockChecksum(const uint8_t* bytes, size_t count)
{
    // Add everything, then fold the carries back in: the same sum as adding
    // byte by byte with end-around carry.
    unsigned total = 0;
    for (size_t i = 0; i < count; ++i)
        total += bytes[i];
    // One fold may carry again: FF + FF + 01 is 0x1FF, which folds to 0x100 and then to 0x01.
    while (total > 0xFF)
        total = (total & 0xFF) + (total >> 8);
    return static_cast<uint8_t>(total);
}

PowerBlock::PowerBlock(uint8_t address) : address_(address)
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    char name[128] = {};
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0
        || ::ptsname_r(master_, name, sizeof name) != 0) {
        stop();
        return;
    }
    path_ = name;
    // The block holds the slave end open itself, so the master does not see a hang-up when a
    // program closes the port.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (slave_ < 0 || wake_ < 0) {
        stop();
        return;
    }
    // A raw line from the start: a terminal's echo would send every byte of
    // a frame straight back onto the bus.
    termios tio {};
    if (::tcgetattr(slave_, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave_, TCSANOW, &tio);
    }
    thread_ = std::thread([this] { run(); });
}

PowerBlock::~PowerBlock() { stop(); }

void PowerBlock::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (wake_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
    }
    // Joined before the descriptors are closed, or run() could poll a number already given to
    // another file.
    if (thread_.joinable())
        thread_.join();
    for (int* fd : { &master_, &slave_, &wake_ }) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    changed_.notify_all();
}

void PowerBlock::vanish() { stop(); }

uint8_t PowerBlock::address() const
{
    std::lock_guard lock(mutex_);
    return address_;
}

void PowerBlock::setAddress(uint8_t address)
{
    std::lock_guard lock(mutex_);
    address_ = address;
}

int PowerBlock::supplyLevel() const
{
    std::lock_guard lock(mutex_);
    return supply_;
}

int PowerBlock::lightLevel() const
{
    std::lock_guard lock(mutex_);
    return light_;
}

void PowerBlock::setFaults(const PowerBlockFaults& faults)
{
    std::lock_guard lock(mutex_);
    faults_ = faults;
}

std::vector<PowerBlockFrame> PowerBlock::frames() const
{
    std::lock_guard lock(mutex_);
    return frames_;
}

void PowerBlock::clearFrames()
{
    std::lock_guard lock(mutex_);
    frames_.clear();
}

size_t PowerBlock::answersSent() const
{
    std::lock_guard lock(mutex_);
    return answersSent_;
}

bool PowerBlock::waitForFrames(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return frames_.size() >= count; });
}

// True at once when no answer is queued, even if the command has not arrived yet, so wait for the
// frame with waitForFrames first.
bool PowerBlock::waitIdle(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return pending_.empty(); });
}

void PowerBlock::sendNoise(const std::vector<uint8_t>& bytes)
{
    std::lock_guard lock(mutex_);
    if (master_ >= 0)
        [[maybe_unused]] ssize_t n = ::write(master_, bytes.data(), bytes.size());
}

std::optional<uint32_t> PowerBlock::lineSpeed() const
{
    if (slave_ < 0)
        return std::nullopt;
    return serial::lineSpeed(slave_);
}

void PowerBlock::run()
{
    for (;;) {
        int timeoutMs = -1;
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            auto next = Clock::time_point::max();
            if (!pending_.empty())
                next = pending_.front().due;
            if (!partial_.empty())
                next = std::min(next, lastByte_ + kFrameGap);
            if (next != Clock::time_point::max()) {
                // Rounded up, since 0.4 ms cut to 0 would make the loop spin until the time came.
                // The lower bound matters too: poll takes a negative timeout as waiting for good.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
                timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, 1000));
            }
        }
        pollfd fds[2] = { { master_, POLLIN, 0 }, { wake_, POLLIN, 0 } };
        const int n = ::poll(fds, 2, timeoutMs);
        if (n < 0 && errno != EINTR)
            return;
        const auto now = Clock::now();
        if (n > 0 && (fds[0].revents & POLLIN)) {
            uint8_t buffer[256];
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            for (ssize_t i = 0; i < got; ++i)
                takeByte(buffer[i], now);
        }
        if (!partial_.empty() && now - lastByte_ > kFrameGap)
            partial_.clear(); // a frame begun and not finished
        sendDueAnswers(Clock::now());
    }
}

void PowerBlock::takeByte(uint8_t byte, Clock::time_point now)
{
    // Checked here as well as in run(), which handles new bytes before it drops stale ones. After
    // three bytes and a long pause, the next five then form a frame of their own.
    if (!partial_.empty() && now - lastByte_ > kFrameGap)
        partial_.clear();
    lastByte_ = now;
    partial_.push_back(byte);
    if (partial_.size() == 5) {
        takeFrame(partial_.data(), now);
        partial_.clear();
    }
}

void PowerBlock::takeFrame(const uint8_t* bytes, Clock::time_point now)
{
    std::lock_guard lock(mutex_);
    PowerBlockFrame frame;
    std::copy(bytes, bytes + 5, frame.bytes);
    frame.checksumOk = powerBlockChecksum(bytes, 4) == bytes[4];
    frame.forThisBlock = bytes[0] == address_;
    if (frame.checksumOk && frame.forThisBlock) {
        const uint8_t command = bytes[1];
        // High byte first: 0x01 0x2C is 256 + 44 = 300.
        const int value = bytes[2] * 256 + bytes[3];
        // Taken before command 0xDD can change address_, so that command is answered from the old
        // address.
        const uint8_t answeringAddress = address_;
        frame.answered = true;
        if (command == 0x33)
            light_ = value;
        else if (command == 0x11)
            supply_ = value;
        else if (command == 0xDD && bytes[2] == 0x01)
            address_ = bytes[3];
        else if (!(command == 0x00 && bytes[2] == 0xAA && bytes[3] == 0x55))
            frame.answered = false;
        if (frame.answered) {
            // A positive count is used up answer by answer, a negative one drops them without end.
            // The command has taken effect either way, and the frame still counts as answered.
            if (faults_.dropAnswers != 0) {
                if (faults_.dropAnswers > 0)
                    --faults_.dropAnswers;
            } else {
                PendingAnswer answer { now + faults_.answerDelay, { answeringAddress } };
                if (faults_.wrongAnswers != 0) {
                    answer.bytes[0] = faults_.wrongByte;
                    if (faults_.wrongAnswers > 0)
                        --faults_.wrongAnswers;
                }
                answer.bytes.insert(answer.bytes.end(), faults_.noiseAfterAnswer.begin(),
                    faults_.noiseAfterAnswer.end());
                pending_.push_back(std::move(answer));
            }
        }
    }
    // Recorded under the same lock as the effects, so whoever waitForFrames wakes finds the new
    // levels and the queued answer. Frames with a bad checksum or another address are recorded
    // too.
    frames_.push_back(frame);
    changed_.notify_all();
}

void PowerBlock::sendDueAnswers(Clock::time_point now)
{
    std::lock_guard lock(mutex_);
    // Only the front is looked at, so answers leave in the order asked even if a later one has a
    // shorter delay.
    while (!pending_.empty() && pending_.front().due <= now) {
        const auto& bytes = pending_.front().bytes;
        [[maybe_unused]] ssize_t n = ::write(master_, bytes.data(), bytes.size());
        pending_.pop_front();
        ++answersSent_;
    }
    changed_.notify_all();
}

} // namespace zelcam::sim
