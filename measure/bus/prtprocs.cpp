/*
 * Sends framed commands to the power block over a line that carries one direction at a time, and
 * turns the outcome into 0 or a negative code. SetPowerChannel picks a row of the channel table
 * and passes its bytes to BusCommand, which repeats BusTransaction on failure; a transaction makes
 * three BusSend calls, and Se writes and drains each. Buffers, send count and open flag live in
 * the shared SerialBusState, while Checksum, AddressMode and SendTimeout carry the transfer
 * between steps. OpenPort or attachPort must come first. One command has to finish before another
 * starts, since they share these buffers.
 */
#include "measure/bus/prtprocs.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/kernel/ticks.h"
#include "platform/serial/serial.h"

namespace zelcam::measure {

namespace {

// Compared with a strict greater-than, so a wait is given up at 61 ms; each of the two waits in Se
// counts it afresh.
constexpr uint32_t kDrainWaitMs = 60;
constexpr int kTries = 4;

// The port the program opened.
class CommPort final : public BusPort {
public:
    // Takes over the handle: the destructor closes it, so the caller must not.
    explicit CommPort(HANDLE handle) : handle_(handle) { }
    ~CommPort() override { CloseHandle(handle_); }

    void purge() override { PurgeComm(handle_, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR); }
    void setRts(bool on) override { EscapeCommFunction(handle_, on ? SETRTS : CLRRTS); }
    uint32_t write(const uint8_t* bytes, uint32_t count) override
    {
        DWORD written = 0;
        WriteFile(handle_, bytes, count, &written, nullptr);
        return written;
    }
    bool status(uint32_t& inQueue, uint32_t& outQueue) override
    {
        DWORD errors = 0;
        COMSTAT comstat {};
        // ClearCommError reports the queue counts and also resets the port's error state, so each
        // poll does both.
        const bool ok = ClearCommError(handle_, &errors, &comstat);
        inQueue = ok ? comstat.cbInQue : 0;
        outQueue = ok ? comstat.cbOutQue : 0;
        return ok;
    }
    bool read(uint8_t* bytes, uint32_t count, uint32_t& got) override
    {
        DWORD n = 0;
        const bool ok = ReadFile(handle_, bytes, count, &n, nullptr);
        got = n;
        return ok;
    }
    uint32_t multimediaTime() override { return timeGetTime(); }
    uint32_t tickCount() override { return GetTickCount(); }
    // Well below the counters' millisecond, so no wait ends late.
    void idle() override { std::this_thread::sleep_for(std::chrono::microseconds(50)); }

private:
    HANDLE handle_;
};

// Where a data byte of a power-block command comes from.
enum class ByteFrom { Fixed, LevelHigh, LevelLow, Address };

// One row of the command table. A fixed byte is used only where its source is Fixed; with another
// source the byte is worked out from the caller's value.
struct ChannelCommand {
    int32_t Channel;
    uint8_t Data1;
    ByteFrom Data2From;
    uint8_t Data2;
    ByteFrom Data3From;
    uint8_t Data3;
};

// Supply level 300 becomes 0x11, 0x01, 0x2C, as 300 = 1 * 256 + 44; new address 17 becomes 0xDD,
// 0x01, 0x11.
constexpr ChannelCommand kChannelTable[] = {
    { static_cast<int32_t>(PowerChannel::Light), 0x33, ByteFrom::LevelHigh, 0, ByteFrom::LevelLow, 0 },
    { static_cast<int32_t>(PowerChannel::Supply), 0x11, ByteFrom::LevelHigh, 0, ByteFrom::LevelLow, 0 },
    { static_cast<int32_t>(PowerChannel::SetAddress), 0xDD, ByteFrom::Fixed, 0x01, ByteFrom::Address, 0 },
    { static_cast<int32_t>(PowerChannel::Search), 0x00, ByteFrom::Fixed, 0xAA, ByteFrom::Fixed, 0x55 },
};

// A value wider than the bytes it goes into is held at their limits rather
// than sent cut short: a level in two bytes, an address in one.
uint8_t commandByte(ByteFrom from, uint8_t fixed, int32_t value)
{
    // Clamping before the division keeps both halves within a byte: -5 gives 0 and 0, 70000 gives
    // 0xFF and 0xFF.
    const int32_t level = std::clamp<int32_t>(value, 0, 0xFFFF);
    switch (from) {
    case ByteFrom::LevelHigh: return static_cast<uint8_t>(level / 256);
    case ByteFrom::LevelLow: return static_cast<uint8_t>(level % 256);
    case ByteFrom::Address: return static_cast<uint8_t>(std::clamp<int32_t>(value, 0, 255));
    case ByteFrom::Fixed: break;
    }
    return fixed;
}

} // namespace

// The sum is formed in a wider type so that the carry survives to be added back: 0xF0 + 0x20 =
// 0x110 gives 0x11.
uint8_t AddChecksum(uint8_t sum, uint8_t byte)
{
    unsigned s = sum + byte;
    if (s > 255)
        s = (s + 1) % 256;
    return static_cast<uint8_t>(s);
}

std::string BusErrorText(uint8_t Address, int32_t Code)
{
    // to_string takes the address as an integer, so 5 prints as the digit and not as a character
    // code.
    const std::string n = std::to_string(Address);
    switch (Code) {
    case -1: return "Устройство " + n + " не ответило при передаче адреса";
    case -2: return "Устройство " + n + " не ответило при передаче данных";
    case -3: return "Устройство " + n + " ответило данными вместо адреса";
    case -4: return "Ошибка КС при приеме данных от устройства " + n;
    case -5: return "Нет доступа по 485 интерфейсу к модулю " + n + ", т.к это может помешать работе других систем.";
    default: return {};
    }
}

std::string OpenPortErrorText(int32_t Port, int32_t Code)
{
    switch (Code) {
    case -1: return "Open error COM" + std::to_string(Port);
    case -2: return "Error function BuildCommDCB";
    case -3: return "Error function SetCommState(DCB)";
    default: return {};
    }
}

void PortOut(uint16_t, uint8_t) { }

uint8_t PortIn(uint16_t) { return 0; }

void SpeakerToneOn(int32_t) { }

void SpeakerToneOff() { }

// Only a reference is kept, and the destructor still writes PortOpen through it, so the state must
// outlive the bus.
SerialBus::SerialBus(SerialBusState& state) : state_(state) { }

SerialBus::~SerialBus() { ClosePort(); }

// port_ and PortOpen are set only after the last step that can fail, so each failure leaves the
// bus in the closed state set at the start.
int32_t SerialBus::OpenPort(int32_t Port, int32_t RateIndex, bool ShowMessages)
{
    // Whatever was open is let go first, so that a handle is never lost and
    // the device stays free for this open.
    ClosePort();
    // Until a CommPort owns the handle, this is what closes it on failure; the message goes out
    // after that.
    auto failed = [&](int32_t code, HANDLE handle) {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        if (ShowMessages && message_)
            message_(OpenPortErrorText(Port, code));
        return code;
    };
    // Checked before the table is indexed with Port - 1; port 9 fails with -1 just like a device
    // that will not open.
    if (Port < 1 || Port > static_cast<int32_t>(kPortTable.size()))
        return failed(-1, INVALID_HANDLE_VALUE);
    const PortTableEntry& entry = kPortTable[static_cast<size_t>(Port - 1)];
    IoBase = entry.IoBase;
    // Share mode 0 asks for exclusive use, and without the overlapped flag reads and writes on
    // this handle are synchronous.
    HANDLE handle = CreateFileA(entry.Name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return failed(-1, handle);
    DCB dcb;
    // The 9600 is only a starting value, replaced just below; no parity, 8 data bits and 1 stop
    // bit remain.
    const std::string mode = std::string(entry.Name) + ":9600,n,8,1";
    if (!BuildCommDCBA(mode.c_str(), &dcb))
        return failed(-2, handle);
    // Index 3 gives 57600; 0 or 5 falls back to 9600 instead of failing.
    dcb.BaudRate = RateIndex >= 1 && RateIndex <= static_cast<int32_t>(kPortRates.size())
        ? kPortRates[static_cast<size_t>(RateIndex - 1)]
        : 9600;
    if (!SetCommState(handle, &dcb))
        return failed(-3, handle);
    PurgeComm(handle, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    EscapeCommFunction(handle, SETDTR);
    if (state_.DirectPortIo)
        PortOut(static_cast<uint16_t>(IoBase + 2), 7); // FIFO on and cleared
    port_ = std::make_unique<CommPort>(handle);
    state_.PortOpen = true;
    return 0;
}

void SerialBus::ClosePort()
{
    port_.reset();
    state_.PortOpen = false;
}

// Takes ownership of the port; a null one leaves the bus closed.
void SerialBus::attachPort(std::unique_ptr<BusPort> port)
{
    ClosePort();
    port_ = std::move(port);
    state_.PortOpen = port_ != nullptr;
}

void SerialBus::SetTransmitMode()
{
    if (port_)
        port_->setRts(true);
    SpinWaitMs(1);
}

void SerialBus::SetAddressParity()
{
    if (state_.DirectPortIo)
        PortOut(static_cast<uint16_t>(IoBase + 3), 0x2B);
}

void SerialBus::SetDataParity()
{
    if (state_.DirectPortIo)
        PortOut(static_cast<uint16_t>(IoBase + 3), 0x3B);
}

void SerialBus::SpinWaitMs(int32_t Ms)
{
    // Without a port the system counter is read directly, so the wait also works on a closed bus.
    auto now = [this] { return port_ ? port_->tickCount() : GetTickCount(); };
    uint32_t start = now();
    for (;;) {
        const uint32_t reading = now();
        if (reading < start)
            start = reading; // the counter went back: wait from here
        // The signed 64-bit comparison lets a zero or negative Ms return at the first reading; as
        // unsigned, -1 would be a huge wait.
        if (static_cast<int64_t>(reading - start) >= Ms)
            return;
        if (port_)
            port_->idle();
    }
}

void SerialBus::Se()
{
    if (!port_)
        return;
    const auto count = static_cast<uint32_t>(std::clamp<int32_t>(state_.SendCount, 0, 256));
    BytesWritten = port_->write(state_.SendBuffer.data(), count);
    // Wait for the output to drain: the line driver must stay on until the
    // last byte has left.
    uint32_t t0 = port_->multimediaTime();
    for (;;) {
        uint32_t inQueue = 0;
        uint32_t outQueue = 0;
        port_->status(inQueue, outQueue);
        const uint32_t now = port_->multimediaTime();
        // If the counter wraps, the unsigned difference would look like a timeout: from 1000 to 5
        // it is 4294966301. Restarting at the new reading avoids that.
        if (now < t0)
            t0 = now;
        if (now - t0 > kDrainWaitMs) {
            // Leaves the loop, not the function, because RTS must still be dropped below.
            SendTimeout = true;
            break;
        }
        if (outQueue == 0)
            break;
        port_->idle();
    }
    if (state_.DirectPortIo) {
        // Transmitter holding and shift registers both empty.
        uint32_t t = port_->multimediaTime();
        for (;;) {
            const uint32_t now = port_->multimediaTime();
            if (now < t)
                t = now;
            if (now - t > kDrainWaitMs) {
                SendTimeout = true;
                break;
            }
            if ((PortIn(static_cast<uint16_t>(IoBase + 5)) & 0x60) == 0x60)
                break;
            port_->idle();
        }
    }
    port_->setRts(false);
    // Parity changes back only after the drain, as the address byte must leave with its own
    // parity.
    if (AddressMode)
        SetDataParity();
    uint32_t inQueue = 0;
    uint32_t outQueue = 0;
    port_->status(inQueue, outQueue); // clears the port's error state
    // Set after a timeout too; SendTimeout tells the two cases apart.
    Sent = true;
}

int32_t SerialBus::BusSend(bool AddressModeArg, int32_t Count, uint32_t ToRead, uint8_t Expected)
{
    if (!portReady())
        return -1;
    Count = std::clamp<int32_t>(Count, 0, static_cast<int32_t>(state_.SendBuffer.size()));
    // Purging here, right before the send, makes sure that only bytes the
    // block sends after this send count as its answer.
    port_->purge();
    SetTransmitMode();
    if (AddressModeArg)
        SetAddressParity();
    // Adds to the running sum, which only BusTransaction sets to 0, so the sum spans the address
    // and data sends.
    for (int32_t i = 0; i < Count; ++i)
        Checksum = AddChecksum(Checksum, state_.SendBuffer[static_cast<size_t>(i)]);
    // Se reads the count and AddressMode, and it only ever raises SendTimeout, so all of these
    // must be set before the call.
    state_.SendCount = Count;
    AddressMode = AddressModeArg;
    SendTimeout = false;
    Sent = false;
    Se();
    if (SendTimeout)
        return -1;
    if (ToRead == 0)
        return 0;
    // A lone checksum byte also has Count 1, so a block that stays silent for a whole frame is
    // reported as -1.
    const int32_t noAnswer = Count == 1 ? -1 : -2;
    const uint32_t wanted = std::min<uint32_t>(ToRead, static_cast<uint32_t>(state_.ReceiveBuffer.size()));
    // One byte gives 2 * 1 + 60 = 62 ms. The 64-bit product cannot overflow for a large ToRead.
    const uint64_t limit = 2ull * ToRead + 60;
    uint32_t t1 = port_->tickCount();
    for (;;) {
        uint32_t inQueue = 0;
        uint32_t outQueue = 0;
        port_->status(inQueue, outQueue);
        const uint32_t now = port_->tickCount();
        if (now < t1)
            t1 = now; // the counter went back: the wait starts again
        if (now - t1 > limit)
            return noAnswer;
        // Enough bytes for the answer; a stray byte behind it does not hide it.
        if (inQueue >= wanted)
            break;
        port_->idle();
    }
    uint32_t got = 0;
    if (!port_->read(state_.ReceiveBuffer.data(), wanted, got) || got < wanted) {
        // Nothing that can be trusted came: an answer that could not be read
        // is no answer, whatever the buffer still holds.
        uint32_t inQueue = 0;
        uint32_t outQueue = 0;
        port_->status(inQueue, outQueue);
        return noAnswer;
    }
    // Only a single byte is compared; a longer answer stays in ReceiveBuffer for the caller to
    // judge.
    if (ToRead == 1)
        return state_.ReceiveBuffer[0] == Expected ? 0 : -3;
    return 0;
}

// Supply level 300 for address 5 goes out as 0x05, then 0x11 0x01 0x2C, then the sum 0x43; the
// block must answer 0x05.
int32_t SerialBus::BusTransaction(uint8_t Address, uint8_t Data1, uint8_t Data2, uint8_t Data3)
{
    if (!portReady())
        return -1;
    Checksum = 0;
    state_.SendBuffer[0] = Address;
    const int32_t r = BusSend(true, 1, 0, Address);
    if (r < 0)
        return r;
    state_.SendBuffer[0] = Data1;
    state_.SendBuffer[1] = Data2;
    state_.SendBuffer[2] = Data3;
    BusSend(false, 3, 0, Address); // the answer to the checksum decides
    // Copied before the send, because BusSend adds this byte into Checksum as well.
    state_.SendBuffer[0] = Checksum;
    return BusSend(false, 1, 1, Address);
}

// Each try repeats the whole frame from the address on, and only the last try's code is shown and
// returned.
int32_t SerialBus::BusCommand(uint8_t Address, uint8_t Data1, uint8_t Data2, uint8_t Data3)
{
    int32_t r = -1;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        r = BusTransaction(Address, Data1, Data2, Data3);
        if (r >= 0)
            return r;
    }
    ShowBusError(Address, r);
    return r;
}

void SerialBus::ShowBusError(uint8_t Address, int32_t Code)
{
    const std::string text = BusErrorText(Address, Code);
    if (!text.empty() && busError_)
        busError_(text);
}

int32_t SerialBus::SetPowerChannel(int32_t Channel, int32_t Value)
{
    const auto* command = std::find_if(std::begin(kChannelTable), std::end(kChannelTable),
        [&](const ChannelCommand& c) { return c.Channel == Channel; });
    if (command == std::end(kChannelTable))
        return 0;
    // Only the low byte of the stored address is sent, so 261 would address block 5.
    return BusCommand(static_cast<uint8_t>(state_.PowerBlockAddress & 0xFF), command->Data1,
        commandByte(command->Data2From, command->Data2, Value), commandByte(command->Data3From, command->Data3, Value));
}

} // namespace zelcam::measure
