// The serial port calls over a real pseudo-terminal: the test holds the far
// side (the master) and a port name is mapped to the near side.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/kernel/registry.h"
#include "platform/kernel/tests/registry_fixture.h"
#include "platform/kernel/ticks.h"
#include "platform/serial/linecounts.h"
#include "platform/serial/linespeed.h"
#include "platform/serial/portmap.h"
#include "platform/serial/serial.h"

using namespace zelcam::serial;

namespace {

// A pseudo-terminal pair. The test keeps a descriptor of the near side open
// as well, so the far side never sees a hang-up between two opens, and so
// that it can read the line settings independently of the port's handle.
class Pty {
public:
    // Failures return early instead of asserting, because a gtest ASSERT cannot be used in a
    // constructor. A descriptor that was not obtained stays -1, so ok() reports the failure and
    // SetUp asserts on it.
    Pty()
    {
        // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling
        // terminal, where a hang-up could send it a signal.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        // Both calls must come before the near side is opened, as a locked near side refuses to
        // open.
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        char name[128] = {};
        if (::ptsname_r(master_, name, sizeof name) != 0)
            return;
        path_ = name;
        slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~Pty()
    {
        if (slave_ >= 0)
            ::close(slave_);
        closeMaster();
    }
    // Setting -1 makes a second call harmless: a test may close the far side early and the
    // destructor calls this again. Closing the old number twice could hit a descriptor opened in
    // between.
    void closeMaster()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }
    bool ok() const { return master_ >= 0 && slave_ >= 0; }
    const std::string& path() const { return path_; }
    int master() const { return master_; }
    int slave() const { return slave_; }

    void send(const std::vector<uint8_t>& bytes) const
    {
        // The ASSERT leaves only this helper. The test itself goes on and shows the failure in its
        // later checks.
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // What the port wrote, waiting up to a second for count bytes.
    std::vector<uint8_t> receive(size_t count) const
    {
        std::vector<uint8_t> bytes;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        // A port that sends too little yields a short vector after the deadline, so the caller's
        // comparison fails instead of the test hanging. One read takes up to 256 bytes, so the
        // result can also be longer than count, and surplus bytes show up in the comparison too.
        while (bytes.size() < count && std::chrono::steady_clock::now() < end) {
            pollfd p { master_, POLLIN, 0 };
            // The short 20 ms wait brings the loop back to check the deadline even when nothing
            // comes.
            if (::poll(&p, 1, 20) == 1 && (p.revents & POLLIN)) {
                uint8_t buffer[256];
                const ssize_t n = ::read(master_, buffer, sizeof buffer);
                // A failed read gives -1, which would make the range end before it starts.
                if (n > 0)
                    bytes.insert(bytes.end(), buffer, buffer + n);
            }
        }
        return bytes;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

// A private registry, in which COM4 is the pseudo-terminal.
class SerialTest : public RegistryFixture {
protected:
    void SetUp() override
    {
        // The base goes first, since setDevicePath writes to the registry the fixture sets up.
        RegistryFixture::SetUp();
        ASSERT_TRUE(pty_.ok());
        ASSERT_TRUE(setDevicePath(4, pty_.path()));
    }
    void TearDown() override
    {
        // A test that closes the port itself must put INVALID_HANDLE_VALUE or a new handle into
        // port_, or it would be closed a second time here.
        if (port_ != INVALID_HANDLE_VALUE)
            CloseHandle(port_);
        RegistryFixture::TearDown();
    }

    // The handle is returned and not stored, so a test that expects success must assign it to
    // port_ for TearDown to close it.
    HANDLE open(const char* name = "COM4")
    {
        return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    // Opens COM4 with 8N1 at the given rate.
    void openPort(DWORD baud = 9600)
    {
        port_ = open();
        ASSERT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
        DCB dcb;
        ASSERT_TRUE(BuildCommDCBA("COM4:9600,n,8,1", &dcb));
        // The mode text only supplies the frame and switches flow control off; its 9600 is
        // replaced by the rate asked for.
        dcb.BaudRate = baud;
        ASSERT_TRUE(SetCommState(port_, &dcb)) << GetLastError();
    }
    // Each call also uses up the line errors gathered so far, because ClearCommError reports those
    // since the previous call. A test interested in errors must not poll the queue first.
    DWORD inQueue()
    {
        DWORD errors = 0;
        COMSTAT status {};
        EXPECT_TRUE(ClearCommError(port_, &errors, &status));
        return status.cbInQue;
    }
    // Waits until the port has count bytes to read (the pseudo-terminal hands
    // bytes over on a kernel worker, not at once).
    bool waitForInput(DWORD count)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < end) {
            // More bytes than asked for also count as success, so a later exact count has to be
            // checked by the caller.
            if (inQueue() >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    Pty pty_;
    HANDLE port_ = INVALID_HANDLE_VALUE;
};

} // namespace

TEST(SerialNames, PortNamesAndTheirNumbers)
{
    // The prefix is matched without regard to case and the number runs from 1 to 255, without
    // sign, blank or leading zero. "COM2:" is refused here although a mode text may begin that
    // way.
    const struct {
        const char* name;
        int number; // 0: not a port name
    } cases[] = {
        { "COM1", 1 }, { "com8", 8 }, { "CoM12", 12 }, { "\\\\.\\COM3", 3 }, { "COM255", 255 },
        { "COM0", 0 }, { "COM", 0 }, { "COM01", 0 }, { "COM256", 0 }, { "COM2:", 0 }, { "COM+2", 0 },
        { "LPT1", 0 }, { "/dev/ttyS0", 0 }, { "", 0 }, { "COM 2", 0 },
    };
    for (const auto& c : cases) {
        const auto number = portNumberOf(c.name);
        EXPECT_EQ(number.value_or(0), static_cast<unsigned>(c.number)) << c.name;
    }
}

TEST(SerialNames, LineErrorsAreTheCountsThatMoved)
{
    // The rows show the order of the counts: framing, overrun, parity, break, buffer overflow.
    // Moving the second from 2 to 3 must give CE_OVERRUN alone. The comparison is for difference
    // and not for growth, which is why 5 to 0 still reports CE_RXOVER.
    const LineCounts before { 1, 2, 3, 4, 5 };
    const struct {
        LineCounts after;
        DWORD errors;
    } cases[] = {
        { { 1, 2, 3, 4, 5 }, 0 },
        { { 2, 2, 3, 4, 5 }, CE_FRAME },
        { { 1, 3, 3, 4, 5 }, CE_OVERRUN },
        { { 1, 2, 9, 4, 5 }, CE_RXPARITY },
        { { 1, 2, 3, 5, 5 }, CE_BREAK },
        { { 1, 2, 3, 4, 0 }, CE_RXOVER }, // a count that wrapped moved too
        { { 7, 7, 7, 7, 7 }, CE_FRAME | CE_OVERRUN | CE_RXPARITY | CE_BREAK | CE_RXOVER },
    };
    for (const auto& c : cases)
        EXPECT_EQ(commErrorsBetween(before, c.after), c.errors);
}

TEST(SerialNames, ModeTextsBecomeLineSettings)
{
    // Refused rows give just the text and false; the remaining members default to 0 and are not
    // compared. The eleven-digit rate checks for overflow: cut down to 32 bits, 99999999999 would
    // become 1215752191 and pass as a plausible rate.
    const struct {
        const char* text;
        bool ok;
        DWORD baud = 0;
        BYTE parity = 0, size = 0, stop = 0;
        DWORD outX = 0, cts = 0;
    } cases[] = {
        { "COM2:9600,n,8,1", true, 9600, NOPARITY, 8, ONESTOPBIT, 0, 0 },
        { "com7:115200,E,7,2", true, 115200, EVENPARITY, 7, TWOSTOPBITS, 0, 0 },
        { "28800,o,8,1", true, 28800, ODDPARITY, 8, ONESTOPBIT, 0, 0 },
        { "COM1:1200,m,5,1.5", true, 1200, MARKPARITY, 5, ONE5STOPBITS, 0, 0 },
        { "COM1:19200,s,6,1,x", true, 19200, SPACEPARITY, 6, ONESTOPBIT, 1, 0 },
        { "COM1:19200,n,8,1,p", true, 19200, NOPARITY, 8, ONESTOPBIT, 0, 1 },
        { "COM3:4800", true, 4800, NOPARITY, 8, ONESTOPBIT, 0, 0 }, // the rest as before
        { "COM3:,e", true, 1, EVENPARITY, 8, ONESTOPBIT, 0, 0 },
        { "COM3:9600,q,8,1", false },
        { "COM3:9600,n,9,1", false },
        { "COM3:9600,n,8,3", false },
        { "COM3:96x0,n,8,1", false },
        { "COM3:0,n,8,1", false },
        { "COM3:9600,n,8,1,z", false },
        { "COM3:9600,n,8,1,x,y", false },
        { "PRN:9600,n,8,1", false },
        { "COM3:99999999999,n,8,1", false },
    };
    for (const auto& c : cases) {
        DCB dcb;
        // No accepted text names rate 1, so finding it afterwards proves the field was left alone.
        // "COM3:,e" relies on this: its empty rate keeps 1 while the parity changes.
        dcb.BaudRate = 1;
        dcb.fOutX = 1; // a text that names no flow control switches it off
        const BOOL ok = BuildCommDCBA(c.text, &dcb);
        EXPECT_EQ(ok != 0, c.ok) << c.text;
        if (!ok) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.text;
            EXPECT_EQ(dcb.BaudRate, 1u) << c.text << ": a refused text changes nothing";
            continue;
        }
        EXPECT_EQ(dcb.BaudRate, c.baud) << c.text;
        EXPECT_EQ(dcb.Parity, c.parity) << c.text;
        EXPECT_EQ(dcb.ByteSize, c.size) << c.text;
        EXPECT_EQ(dcb.StopBits, c.stop) << c.text;
        EXPECT_EQ(dcb.fOutX, c.outX) << c.text;
        EXPECT_EQ(dcb.fOutxCtsFlow, c.cts) << c.text;
    }
}

TEST_F(SerialTest, PortNamesMapToDevicesThroughTheRegistry)
{
    // A number without a registry entry falls back to the ttyS device one lower, so COM1 gives
    // ttyS0 and COM8 gives ttyS7.
    EXPECT_EQ(devicePathOf(1), "/dev/ttyS0");
    EXPECT_EQ(devicePathOf(8), "/dev/ttyS7");
    EXPECT_EQ(devicePathOf(4), pty_.path());
    ASSERT_TRUE(setDevicePath(2, "/dev/ttyUSB0"));
    EXPECT_EQ(devicePathOf(2), "/dev/ttyUSB0");
    // With the cache gone, the next lookup shows that the mapping was stored and not merely
    // remembered in this process.
    zelcam::registry::testing::dropCache(); // as another process sees it
    EXPECT_EQ(devicePathOf(2), "/dev/ttyUSB0");
    EXPECT_EQ(devicePathOf(3), "/dev/ttyS2");
}

TEST_F(SerialTest, OpeningFailsWithTheReasonAndAPortIsExclusive)
{
    // The mapping is accepted without the device existing; the failure comes at the open.
    ASSERT_TRUE(setDevicePath(5, (dir_ / "no-such-device").string()));
    const struct {
        const char* name;
        DWORD error;
    } failures[] = {
        { "COM5", ERROR_FILE_NOT_FOUND },
        { "LPT1", ERROR_FILE_NOT_FOUND },
        { "COM0", ERROR_FILE_NOT_FOUND },
    };
    for (const auto& f : failures) {
        EXPECT_EQ(open(f.name), INVALID_HANDLE_VALUE) << f.name;
        EXPECT_EQ(GetLastError(), f.error) << f.name;
    }
    EXPECT_EQ(CreateFileA("COM4", GENERIC_READ, 0, nullptr, 2 /* create always */, 0, nullptr),
        INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    port_ = open();
    ASSERT_NE(port_, INVALID_HANDLE_VALUE);
    EXPECT_EQ(open(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Prefix and lower case both resolve to number 4, so exclusivity must follow the device and
    // not the text of the name.
    EXPECT_EQ(open("\\\\.\\com4"), INVALID_HANDLE_VALUE); // the same device by another spelling
    ASSERT_TRUE(CloseHandle(port_));
    port_ = open();
    EXPECT_NE(port_, INVALID_HANDLE_VALUE) << "a closed port is free again";

    // A value that no open returned has to be recognised as unknown, not followed as a pointer.
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(0x1234)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    DWORD errors = 0;
    EXPECT_FALSE(ClearCommError(INVALID_HANDLE_VALUE, &errors, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(SerialTest, LineSettingsAndEveryRateOfTheBusReadBack)
{
    openPort();
    // 1200 must stay last: the refused settings below are checked against the rate this loop
    // leaves behind.
    for (DWORD baud : { 9600u, 28800u, 57600u, 115200u, 1200u }) {
        DCB dcb;
        // A pseudo-terminal keeps 8 data bits without parity whatever it is
        // told; the stop bits it keeps.
        ASSERT_TRUE(BuildCommDCBA("COM4:9600,n,8,2", &dcb));
        dcb.BaudRate = baud;
        ASSERT_TRUE(SetCommState(port_, &dcb)) << baud << " error " << GetLastError();
        // Read back on the test's own descriptor of the device.
        EXPECT_EQ(lineSpeed(pty_.slave()).value_or(0), baud);
        DCB back;
        ASSERT_TRUE(GetCommState(port_, &back));
        EXPECT_EQ(back.BaudRate, baud);
        EXPECT_EQ(back.Parity, NOPARITY);
        EXPECT_EQ(back.ByteSize, 8);
        EXPECT_EQ(back.StopBits, TWOSTOPBITS);
    }

    const struct {
        const char* what;
        void (*change)(DCB&);
        DWORD error;
    } refused[] = {
        { "rate 0", [](DCB& d) { d.BaudRate = 0; }, ERROR_INVALID_PARAMETER },
        { "9 data bits", [](DCB& d) { d.ByteSize = 9; }, ERROR_INVALID_PARAMETER },
        { "parity 5", [](DCB& d) { d.Parity = 5; }, ERROR_INVALID_PARAMETER },
        { "1.5 stop bits with 8 data bits", [](DCB& d) { d.StopBits = ONE5STOPBITS; }, ERROR_INVALID_PARAMETER },
        { "DSR flow", [](DCB& d) { d.fOutxDsrFlow = 1; }, ERROR_NOT_SUPPORTED },
    };
    for (const auto& r : refused) {
        DCB dcb;
        // The text asks for 57600 while the line runs at 1200, so a setting applied in part before
        // the refusal would show as a changed rate. Each change then spoils a single field.
        ASSERT_TRUE(BuildCommDCBA("COM4:57600,n,8,1", &dcb));
        r.change(dcb);
        EXPECT_FALSE(SetCommState(port_, &dcb)) << r.what;
        EXPECT_EQ(GetLastError(), r.error) << r.what;
        EXPECT_EQ(lineSpeed(pty_.slave()).value_or(0), 1200u) << r.what << ": nothing changed";
    }
}

TEST_F(SerialTest, BytesPassRawBothWays)
{
    openPort(28800);
    // Bytes a terminal would edit, translate or act on.
    const std::vector<uint8_t> bytes { 0x0D, 0x0A, 0x03, 0x04, 0x11, 0x13, 0x7F, 0x00, 0xFF, 0x1A };
    pty_.send(bytes);
    // Timeouts are still all zero after opening, so ReadFile would block for good on a lost byte.
    // Waiting here first turns that into a failed assertion.
    ASSERT_TRUE(waitForInput(static_cast<DWORD>(bytes.size())));
    std::vector<uint8_t> in(bytes.size());
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(port_, in.data(), static_cast<DWORD>(in.size()), &got, nullptr));
    EXPECT_EQ(got, bytes.size());
    EXPECT_EQ(in, bytes);

    DWORD written = 0;
    ASSERT_TRUE(WriteFile(port_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    EXPECT_EQ(written, bytes.size());
    EXPECT_EQ(pty_.receive(bytes.size()), bytes);
}

TEST_F(SerialTest, ReadsEndByTheirTimeouts)
{
    openPort();
    uint8_t buffer[8] = {};
    // Starting from 99 shows that the first read really writes its count of 0.
    DWORD got = 99;

    COMMTIMEOUTS immediate { MAXDWORD, 0, 0, 0, 0 };
    ASSERT_TRUE(SetCommTimeouts(port_, &immediate));
    ASSERT_TRUE(ReadFile(port_, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(got, 0u) << "nothing has come";

    // The limit is 0 x 8 + 30 = 30 ms from the start of the read, with no limit on gaps. Three of
    // the eight bytes come, so the read ends by time.
    COMMTIMEOUTS total { 0, 0, 30, 0, 0 };
    ASSERT_TRUE(SetCommTimeouts(port_, &total));
    pty_.send({ 1, 2, 3 });
    ASSERT_TRUE(ReadFile(port_, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(got, 3u) << "the total timeout ends a read with what has come";
    EXPECT_EQ(buffer[2], 3);

    // By the plain formula this would wait MAXDWORD x 8 + 1000 ms, over a year. The combination is
    // a special case: the read returns as soon as something has come, and waits at most 1000 ms
    // for it.
    COMMTIMEOUTS firstByte { MAXDWORD, MAXDWORD, 1000, 0, 0 };
    ASSERT_TRUE(SetCommTimeouts(port_, &firstByte));
    pty_.send({ 9 });
    ASSERT_TRUE(ReadFile(port_, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(buffer[0], 9);

    COMMTIMEOUTS back {};
    ASSERT_TRUE(GetCommTimeouts(port_, &back));
    EXPECT_EQ(back.ReadTotalTimeoutConstant, 1000u);

    // All zero: the read waits until every byte has come.
    COMMTIMEOUTS blocking {};
    ASSERT_TRUE(SetCommTimeouts(port_, &blocking));
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pty_.send({ 4, 5 });
    });
    // The count must equal the two bytes sent, as a blocking read for more would not return. The
    // delay in the thread lets the read start on an empty queue.
    ASSERT_TRUE(ReadFile(port_, buffer, 2, &got, nullptr));
    late.join();
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(buffer[1], 5);
}

TEST_F(SerialTest, PurgeEmptiesTheInputAndModemLinesAreToleratedWhereMissing)
{
    openPort();
    pty_.send({ 1, 2, 3, 4 });
    // The bytes must have reached the port before the purge; one arriving after it would be
    // counted by the check that follows.
    ASSERT_TRUE(waitForInput(4));
    ASSERT_TRUE(PurgeComm(port_, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR));
    EXPECT_EQ(inQueue(), 0u);
    EXPECT_FALSE(PurgeComm(port_, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // What was written has left: on a pseudo-terminal it waits at the far
    // side, and a purge of the output must not take it back from there.
    const uint8_t sent[] = { 0x05, 0x11, 0x00, 0x01 };
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(port_, sent, sizeof sent, &written, nullptr));
    ASSERT_TRUE(PurgeComm(port_, PURGE_TXCLEAR | PURGE_RXCLEAR));
    EXPECT_EQ(pty_.receive(sizeof sent), std::vector<uint8_t>(sent, sent + sizeof sent));

    // A pseudo-terminal has no modem lines and no line status.
    for (DWORD function : { SETRTS, CLRRTS, SETDTR, CLRDTR })
        EXPECT_TRUE(EscapeCommFunction(port_, function)) << function;
    EXPECT_FALSE(EscapeCommFunction(port_, 77));
    // Nonzero starting values here and in status show that the call writes its results, zeros
    // included.
    DWORD errors = 1;
    COMSTAT status { 9, 9 };
    ASSERT_TRUE(ClearCommError(port_, &errors, &status));
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(status.cbOutQue, 0u);
}

TEST_F(SerialTest, AVanishedDeviceFailsEveryCallUntilClosed)
{
    openPort();
    // Closing the far side hangs up the near side, as unplugging an adapter would. The test's own
    // near-side descriptor stays open but does not prevent this.
    pty_.closeMaster();
    DWORD errors = 0;
    COMSTAT status {};
    EXPECT_FALSE(ClearCommError(port_, &errors, &status));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    const uint8_t byte = 0x55;
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(port_, &byte, 1, &written, nullptr));
    uint8_t in = 0;
    DWORD got = 0;
    // Timeouts are all zero, so this read would wait without end if the hang-up were not noticed.
    EXPECT_FALSE(ReadFile(port_, &in, 1, &got, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_TRUE(CloseHandle(port_));
    // The handle is already closed, and TearDown must not close it again.
    port_ = INVALID_HANDLE_VALUE;
}

TEST_F(SerialTest, ADeviceThatIsNoTerminalTakesNoLineCalls)
{
    const auto plain = dir_ / "plain";
    // The temporary stream is closed at the end of the statement, so the file exists with its byte
    // before the port is opened.
    std::ofstream(plain).put('x');
    ASSERT_TRUE(setDevicePath(6, plain.string()));
    port_ = open("COM6");
    // Opening an ordinary file succeeds; it is the line calls that refuse it. This differs from a
    // pseudo-terminal, a real terminal whose missing modem lines are accepted silently.
    ASSERT_NE(port_, INVALID_HANDLE_VALUE);
    DCB dcb;
    ASSERT_TRUE(BuildCommDCBA("COM6:9600,n,8,1", &dcb));
    EXPECT_FALSE(SetCommState(port_, &dcb));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    EXPECT_FALSE(EscapeCommFunction(port_, SETRTS));
    EXPECT_FALSE(PurgeComm(port_, PURGE_RXCLEAR));
}

TEST(SerialClock, TheMillisecondCountersMoveTogether)
{
    const DWORD tick = GetTickCount();
    const DWORD timer = timeGetTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Unsigned subtraction stays right when the 32-bit counter wraps: from 0xFFFFFFFE to 3 is
    // still 5. Each counter is compared with its own start, so the two need not share a zero
    // point.
    EXPECT_GE(GetTickCount() - tick, 5u);
    EXPECT_GE(timeGetTime() - timer, 5u);
}
