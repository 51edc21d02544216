#pragma once
// The RS-485 bus to the bench's power-supply and illuminator block. The
// block hangs on a COM port through a converter whose line driver follows
// the port's RTS line: RTS is raised before every send and dropped as soon
// as the bytes have left, so that the block can answer on the same pair.
//
// A command is one frame: the block's address, then three data bytes, then
// the checksum (8-bit sum with end-around carry), each group sent on its own
// with the line turned around in between; the block answers the checksum
// with its own address. A command is tried up to four times; the failure of
// the fourth try is shown in the power-supply window when that is open.
//
// Everything runs on the caller's thread and blocks it for the command's
// duration: up to 60 ms for each send to drain and 62 ms for the answer.
//
// A reply counts only when it came after the frame's last send began (the
// input is purged right before it). A transaction on a closed port fails at
// once, without sending and without looking at old input. A port that fails
// to open is left closed and free for the next try.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "measure/core/state.h"

namespace zelcam::measure {

// What the bus needs of a serial port: the port's own calls and the two
// millisecond counters its waits read.
class BusPort {
public:
    virtual ~BusPort() = default;
    // Empties both queues.
    virtual void purge() = 0;
    virtual void setRts(bool on) = 0;
    // The count of bytes the port took.
    virtual uint32_t write(const uint8_t* bytes, uint32_t count) = 0;
    // Bytes received and not read, bytes not yet sent; false when the port
    // fails (the counts are then 0).
    virtual bool status(uint32_t& inQueue, uint32_t& outQueue) = 0;
    virtual bool read(uint8_t* bytes, uint32_t count, uint32_t& got) = 0;
    // The multimedia timer and the system tick counter, in milliseconds.
    virtual uint32_t multimediaTime() = 0;
    virtual uint32_t tickCount() = 0;
    // Called once in every round of a wait: the waits hold the caller's
    // thread, but need not hold a processor core as well.
    virtual void idle() { }
};

struct PortTableEntry {
    const char* Name;
    uint16_t IoBase; // UART base address of the port
};

// Ports 1 to 8.
inline constexpr std::array<PortTableEntry, 8> kPortTable { {
    { "COM1", 0x3F8 }, { "COM2", 0x2F8 }, { "COM3", 0x3E8 }, { "COM4", 0x2E8 },
    { "COM5", 0x3F0 }, { "COM6", 0x2F0 }, { "COM7", 0x3E0 }, { "COM8", 0x2E0 },
} };

// Rate indices 1 to 4; any other index keeps 9600.
inline constexpr std::array<uint32_t, 4> kPortRates { 9600, 28800, 57600, 115200 };

// The power-block commands of SetPowerChannel.
enum class PowerChannel : int32_t {
    Light = 1,      // illuminator level, 0..1023
    Supply = 2,     // supply level, 0..1023
    SetAddress = 3, // give the block a new bus address
    Search = 4,     // does a block answer at the current address?
};

// The frame's checksum: 8-bit sum with end-around carry, started at 0.
uint8_t AddChecksum(uint8_t sum, uint8_t byte);

// The text ShowBusError shows for a failure code (-1 to -5) of the block at
// Address; empty for any other code.
std::string BusErrorText(uint8_t Address, int32_t Code);

// The message OpenPort shows for its failure codes -1 to -3; empty for others.
std::string OpenPortErrorText(int32_t Port, int32_t Code);

// Direct port access and the PC speaker: not available, they do nothing.
void PortOut(uint16_t Port, uint8_t Value);
uint8_t PortIn(uint16_t Port);
void SpeakerToneOn(int32_t Frequency);
void SpeakerToneOff();

class SerialBus {
public:
    using TextHandler = std::function<void(const std::string& text)>;

    explicit SerialBus(SerialBusState& state);
    ~SerialBus();
    SerialBus(const SerialBus&) = delete;
    SerialBus& operator=(const SerialBus&) = delete;

    SerialBusState& state() { return state_; }

    // Opens port 1..8 at the rate of RateIndex (1..4): 0 opened, -1 the port
    // would not open, -2 its line settings could not be built, -3 not
    // applied. With ShowMessages each failure also shows its message. A port
    // still open is closed first.
    int32_t OpenPort(int32_t Port, int32_t RateIndex, bool ShowMessages);
    void ClosePort();

    // Line driver on (RTS), then 1 ms for it to settle.
    void SetTransmitMode();
    // Stick parity for address and data bytes, on direct port access only.
    void SetAddressParity();
    void SetDataParity();
    // Busy wait on the tick counter.
    void SpinWaitMs(int32_t Ms);
    // Sends SendCount bytes of SendBuffer, waits for them to leave (60 ms at
    // most, SendTimeout after that) and turns the line around.
    void Se();
    // One send of Count bytes of SendBuffer; with ToRead > 0 waits up to
    // 2 x ToRead + 60 ms for that many bytes and compares a single one with
    // Expected. 0 done, -1/-2 nothing came (after an address byte / after
    // data), -3 another byte came.
    int32_t BusSend(bool AddressMode, int32_t Count, uint32_t ToRead, uint8_t Expected);
    // One frame: 0 when the block answered it.
    int32_t BusTransaction(uint8_t Address, uint8_t Data1, uint8_t Data2, uint8_t Data3);
    // Up to four transactions; the fourth failure is shown.
    int32_t BusCommand(uint8_t Address, uint8_t Data1, uint8_t Data2, uint8_t Data3);
    void ShowBusError(uint8_t Address, int32_t Code);
    // One command of the channel table to the block at PowerBlockAddress:
    // 0 or more done, negative failed; an unknown channel sends nothing and
    // answers 0.
    int32_t SetPowerChannel(int32_t Channel, int32_t Value);

    // Where OpenPort's messages go (the program shows them in message
    // boxes); without a handler they are not shown.
    void setMessageHandler(TextHandler handler) { message_ = std::move(handler); }
    // Where ShowBusError's texts go: the power-supply window's error label
    // while that window exists; without a handler they are not shown.
    void setBusErrorHandler(TextHandler handler) { busError_ = std::move(handler); }

    // Drives the bus through the given port, as if OpenPort had opened it.
    void attachPort(std::unique_ptr<BusPort> port);

    // The state of the transfer under way.
    uint16_t IoBase = 0;
    uint32_t BytesWritten = 0;
    bool AddressMode = false;
    bool Sent = false;
    bool SendTimeout = false;
    uint8_t Checksum = 0;

private:
    bool portReady() const { return state_.PortOpen && port_; }

    SerialBusState& state_;
    std::unique_ptr<BusPort> port_; // the open port and its line settings
    TextHandler message_;
    TextHandler busError_;
};

} // namespace zelcam::measure
