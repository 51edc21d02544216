// Whatever the line brings back (any bytes, any queue counts, failing reads
// and status calls, at any time), a power-block command ends with 0, -1 or
// -3, shows a failure's text exactly when it fails, reads only within its
// buffer, and never counts as an answer a byte that did not come.
//
// Input: channel, value (two bytes), block address, then the line: each
// status call takes one byte (bits 0-1 bytes waiting, bit 2 output not yet
// sent, 0xF0 and above a failing port), each read one byte (bit 7 a failing
// read, bits 0-1 how many bytes short) followed by the bytes it returns.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "measure/bus/prtprocs.h"

namespace {

using namespace zelcam::measure;

class ScriptedLine final : public BusPort {
public:
    ScriptedLine(const uint8_t* data, size_t size, bool& wrote) : data_(data), size_(size), wrote_(wrote) { }

    void purge() override { }
    void setRts(bool) override { }
    uint32_t write(const uint8_t*, uint32_t count) override
    {
        wrote_ = true;
        return count;
    }
    bool status(uint32_t& inQueue, uint32_t& outQueue) override
    {
        const uint8_t b = next();
        if (b >= 0xF0) {
            inQueue = outQueue = 0;
            return false;
        }
        inQueue = b & 0x3;
        outQueue = (b >> 2) & 0x1;
        return true;
    }
    bool read(uint8_t* bytes, uint32_t count, uint32_t& got) override
    {
        const uint8_t how = next();
        const uint32_t shortBy = how & 0x3;
        got = count > shortBy ? count - shortBy : 0;
        for (uint32_t i = 0; i < got; ++i)
            bytes[i] = next();
        const bool ok = !(how & 0x80);
        lastReadWhole = ok && got == count;
        lastFirstByte = got ? bytes[0] : -1;
        return ok;
    }
    // Both counters move on by a millisecond at every reading, so every
    // wait ends.
    uint32_t multimediaTime() override { return ++now_; }
    uint32_t tickCount() override { return ++now_; }

    bool lastReadWhole = false;
    int lastFirstByte = -1;

private:
    uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    uint32_t now_ = 0;
    bool& wrote_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    SerialBusState state;
    state.PowerBlockAddress = data[3];
    // Whatever an earlier command left must not pass for an answer.
    state.ReceiveBuffer.fill(data[3]);
    SerialBus bus(state);
    std::string shown;
    int shownCount = 0;
    bus.setBusErrorHandler([&](const std::string& text) {
        shown = text;
        ++shownCount;
    });
    bool wrote = false;
    auto line = std::make_unique<ScriptedLine>(data + 4, size - 4, wrote);
    const ScriptedLine& lineSeen = *line;
    bus.attachPort(std::move(line));
    const int32_t channel = data[0] % 6;
    const int32_t value = data[1] << 8 | data[2];
    const int32_t result = bus.SetPowerChannel(channel, value);

    if (channel < 1 || channel > 4) {
        if (result != 0 || wrote || shownCount)
            std::abort();
        return 0;
    }
    if (result != 0 && result != -1 && result != -3)
        std::abort();
    if (result < 0 && (shownCount != 1 || shown != BusErrorText(data[3], result)))
        std::abort();
    if (result >= 0 && shownCount)
        std::abort();
    // Success only on an answer that came whole, from the line, as the address.
    if (result == 0 && (!lineSeen.lastReadWhole || lineSeen.lastFirstByte != data[3]))
        std::abort();
    return 0;
}
