// The serial port object against a pty: opening, settings, reads by count,
// terminator and packet with their time-outs, the read-ahead, purge and
// the numbered errors, including those of operations a pty refuses.
#include <chrono>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/SerialPort.h"
#include "support/Pty.h"
#include "terminals/sockets/BlockSerial.h"

using devtest::Pty;

namespace {

// Members go away in reverse order, so the port is destroyed while its pty still exists. The
// constructor can only use EXPECT, as ASSERT needs a function it can return from, so a failed
// opening is reported and the test still runs on.
struct OpenPort {
    Pty pty;
    TBlockSerial port;
    OpenPort() {
        port.Connect(pty.slave);
        EXPECT_EQ(port.LastError(), 0) << port.LastErrorDesc();
        EXPECT_TRUE(port.InstanceActive());
    }
};

TEST(BlockSerial, PortNamesMapToDevices) {
    struct Case {
        const char* name;
        const char* device;
    } cases[] = {
        {"COM1", "/dev/ttyS0"},        {"com3", "/dev/ttyS2"},           {"COM12", "/dev/ttyS11"},
        {"\\\\.\\COM7", "/dev/ttyS6"}, {"/dev/ttyUSB0", "/dev/ttyUSB0"}, {"/dev/ttyACM1", "/dev/ttyACM1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TBlockSerial::DeviceFileOf(c.name), c.device) << c.name;
}

TEST(BlockSerial, OpeningErrors) {
    TBlockSerial port;
    port.Connect("/dev/ttyNoSuchPort");
    EXPECT_EQ(port.LastError(), 2);
    EXPECT_FALSE(port.InstanceActive());

    // Transfers before opening.
    EXPECT_EQ(port.RecvPacket(10), "");
    EXPECT_EQ(port.LastError(), ErrPortNotOpen);
    EXPECT_EQ(port.LastErrorDesc(), "Instance not yet connected");

    // The failure that was only recorded above now arrives as an exception carrying the same code.
    // FAIL() is reached only if nothing is thrown.
    port.RaiseExcept = true;
    try {
        port.SendString("x");
        FAIL();
    } catch (const ESerialError& e) {
        EXPECT_EQ(e.ErrorCode, ErrPortNotOpen);
        EXPECT_EQ(e.Message(), "Communication error 9994: Instance not yet connected");
    }

    // A second Connect on an open port is refused without disturbing the first connection. The
    // code is kept in LastError even though the call throws.
    OpenPort open;
    open.port.RaiseExcept = true;
    EXPECT_THROW(open.port.Connect(open.pty.slave), ESerialError);
    EXPECT_EQ(open.port.LastError(), ErrAlreadyInUse);
    EXPECT_TRUE(open.port.InstanceActive());
}

TEST(BlockSerial, SettingsAreAcceptedAndParityCanBeKept) {
    OpenPort o;
    for (char parity : {'N', 'o', 'E', 'm', 'S', 'x'}) {
        o.port.Config(19200, 7, parity, SB2, false, false);
        EXPECT_EQ(o.port.LastError(), 0) << parity;
    }
    o.port.Config(9600, 8, 'N', SB1, true, true);
    EXPECT_EQ(o.port.LastError(), 0);
    // Rates outside the termios table are set as exact rates (once "The
    // parameter is incorrect."); a rate of 0 or below is none.
    for (int rate : {14400, 12345, 250000, 9600}) {
        o.port.Config(rate, 8, 'N', SB1, false, false);
        EXPECT_EQ(o.port.LastError(), 0) << rate << ": " << o.port.LastErrorDesc();
        // The rate is read back from the handle, so one accepted but rounded to a neighbour would
        // fail here. The list ends with 9600 to cover the way back from an exact rate to a table
        // one.
        int set = 0;
        EXPECT_EQ(platform::SerialCurrentSpeed(o.port.Handle(), set), 0);
        EXPECT_EQ(set, rate);
    }
    o.port.Config(0, 8, 'N', SB1, false, false);
    EXPECT_EQ(o.port.LastError(), 87);
}

TEST(BlockSerial, LineErrorFlagsBecomeTheirCodes) {
    struct Case {
        uint32_t flags;
        int code;
    } cases[] = {
        {8, ErrFrame},
        {2, ErrOverrun},
        {1, ErrRxOver},
        {4, ErrRxParity},
        {256, ErrTxFull},
        {2 | 4, ErrRxParity}, // overrun and parity together: the later check wins
        {8 | 1, ErrRxOver},
        {16, 0}, // a break alone has no code
        {0, 0},
    };
    // Each case gets a fresh port, so a code left by an earlier case cannot pass for this one's.
    // Flags 8 | 1 hold a frame error and a receive overflow, and the overflow is what remains.
    for (const auto& c : cases) {
        TBlockSerial port;
        port.DecodeCommError(c.flags);
        EXPECT_EQ(port.LastError(), c.code) << c.flags;
        EXPECT_EQ(port.LastErrorDesc(), c.code ? TBlockSerial::GetErrorDesc(c.code) : "OK") << c.flags;
    }
    EXPECT_EQ(TBlockSerial::GetErrorDesc(ErrRxParity), "Receive Parity Error");
    EXPECT_EQ(TBlockSerial().GetVersion(), "BlockSerial 7.6.0");

    // A pty keeps no line-error counts: its transfers report none.
    OpenPort o;
    o.port.SendString("abc");
    EXPECT_EQ(o.port.LastError(), 0);
    platform::SerialLineCounts counts;
    EXPECT_EQ(platform::SerialLineErrors(o.port.Handle(), counts), platform::kSerialNotSupported);
}

TEST(BlockSerial, ModemLinesAPtyDoesNotHave) {
    OpenPort o;
    // False alone does not tell a low line from one that cannot be read; LastError makes the
    // difference.
    EXPECT_FALSE(o.port.CTS());
    EXPECT_EQ(o.port.LastError(), 87);

    // A port that must see DSR before it counts as there.
    Pty pty;
    TBlockSerial port;
    // This has to be set before Connect, because the check is part of opening: without DSR the
    // port ends up closed again.
    port.TestDSR = true;
    port.Connect(pty.slave);
    EXPECT_EQ(port.LastError(), ErrNoDeviceAnswer);
    EXPECT_FALSE(port.InstanceActive());
}

TEST(BlockSerial, SendsBytesAsTheyAre) {
    OpenPort o;
    // The length is given because the first byte is a NUL, at which a plain C string would end.
    // The literal is split because "abc" would otherwise be read as more hex digits of \xFF: 7 + 3
    // = 10 bytes.
    const std::string bytes("\x00\x81\x8D\x8F\x90\x9D\xFF"
                            "abc",
                            10);
    EXPECT_EQ(o.port.SendBuffer(bytes.data(), static_cast<int>(bytes.size())), 10);
    EXPECT_EQ(o.pty.Read(), bytes);
    o.port.SendByte(5);
    EXPECT_EQ(o.pty.Read(), "\x05");
}

TEST(BlockSerial, CountedReadKeepsTheSurplus) {
    OpenPort o;
    // The read blocks, so the bytes come from another thread, in two pieces. Ten bytes take all 6
    // of the first and 4 of the second, and EFGH stays in the read-ahead for the next read.
    std::thread writer([&] {
        o.pty.Write("123456");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        o.pty.Write("ABCDEFGH");
    });
    EXPECT_EQ(o.port.RecvBufferStr(10, 1000), "123456ABCD");
    writer.join();
    EXPECT_EQ(o.port.LineBuffer(), "EFGH");
    EXPECT_EQ(o.port.WaitingDataEx(), 4);
    EXPECT_EQ(o.port.RecvPacket(100), "EFGH");
}

TEST(BlockSerial, TerminatedReadsAndLineEnds) {
    OpenPort o;
    o.pty.Write("AB\x03"
                "CD");
    // The terminator is consumed but not returned, and what followed it is kept for the next read.
    EXPECT_EQ(o.port.RecvTerminated(500, "\x03"), "AB");
    EXPECT_EQ(o.port.RecvPacket(100), "CD");

    // A lone CR whose LF comes in the next packet ends one line only.
    o.port.ConvertLineEnd = true;
    o.pty.Write("one\r");
    EXPECT_EQ(o.port.Recvstring(500), "one");
    // The leading LF belongs to the CR already taken. If it counted by itself, this read would
    // give an empty line instead of "two".
    o.pty.Write("\ntwo\r\n");
    EXPECT_EQ(o.port.Recvstring(500), "two");

    o.port.ConvertLineEnd = false;
    o.port.MaxLineLength = 5;
    // Six bytes without a terminator exceed the limit of 5, so the read ends with the length error
    // and not with a time-out.
    o.pty.Write("123456");
    o.port.RecvTerminated(300, "\r");
    EXPECT_EQ(o.port.LastError(), ErrMaxBuffer);
}

TEST(BlockSerial, ReadsTimeOut) {
    OpenPort o;
    struct Case {
        const char* what;
        std::function<std::string()> read;
    } cases[] = {
        {"packet", [&] { return o.port.RecvPacket(150); }},
        {"count", [&] { return o.port.RecvBufferStr(4, 150); }},
        {"terminator", [&] { return o.port.RecvTerminated(150, "\r"); }},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(c.read(), "") << c.what;
        EXPECT_EQ(o.port.LastError(), ErrTimeout) << c.what;
        // Only a lower bound is checked, with 10 ms of tolerance, so a slow machine cannot fail
        // the test.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(140)) << c.what;
    }
    o.port.RaiseExcept = true;
    try {
        o.port.RecvByte(50);
        FAIL();
    } catch (const ESerialError& e) {
        EXPECT_EQ(e.Message(), "Communication error 9997: Timeout during operation");
    }
}

TEST(BlockSerial, PurgeDropsWhatWaits) {
    OpenPort o;
    o.pty.Write("stale\x03"
                "more");
    EXPECT_EQ(o.port.RecvTerminated(500, "\x03"), "stale");
    // The pause lets "more" arrive wherever it is going to wait. Purge must empty both the
    // read-ahead, checked by LineBuffer, and the device, checked by the read that times out.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    o.port.Purge();
    EXPECT_EQ(o.port.LineBuffer(), "");
    EXPECT_EQ(o.port.RecvPacket(100), "");
    EXPECT_EQ(o.port.LastError(), ErrTimeout);
}

TEST(BlockSerial, StatusCallbackAndClose) {
    Pty pty;
    TBlockSerial port;
    std::vector<THookSerialReason> seen;
    // The hook is set before Connect so that the opening is seen too. The whole list is compared,
    // so an extra or reordered event fails.
    port.OnStatus = [&](TBlockSerial*, THookSerialReason r, const std::string&) { seen.push_back(r); };
    port.Connect(pty.slave);
    port.SendString("x");
    port.CloseSocket();
    EXPECT_FALSE(port.InstanceActive());
    EXPECT_EQ(seen,
              (std::vector<THookSerialReason>{THookSerialReason::HR_Connect, THookSerialReason::HR_WriteCount,
                                              THookSerialReason::HR_SerialClose}));
}

} // namespace

namespace {

TEST(BlockSerial, IntegersBlocksAndStreams) {
    OpenPort o;
    // Integers go out low byte first, and a block is preceded by its length in the same form: 4 +
    // 4 + 3 = 11 bytes.
    o.port.SendInteger(0x01020304);
    o.port.SendBlock("abc");
    EXPECT_EQ(o.pty.Read(), std::string("\x04\x03\x02\x01\x03\x00\x00\x00"
                                        "abc",
                                        11));
    // The two length prefixes differ in byte order: RecvBlock reads 2 low byte first,
    // RecvStreamIndy reads 3 high byte first.
    o.pty.Write(std::string("\x02\x00\x00\x00"
                            "xy"
                            "\x00\x00\x00\x03"
                            "pqr",
                            13));
    EXPECT_EQ(o.port.RecvBlock(500), "xy");
    std::ostringstream out;
    o.port.RecvStreamIndy(out, 500);
    EXPECT_EQ(out.str(), "pqr");
}

TEST(BlockSerial, ModemCommands) {
    OpenPort o;
    // ATCommand waits for the answer, so the modem's side runs in its own thread. It echoes the
    // command without its last byte, followed by CR LF.
    std::thread modem([&] {
        const std::string cmd = o.pty.Read(300);
        o.pty.Write(cmd.substr(0, cmd.size() - 1) + "\r\nModel 1\r\nOK\r\n"); // echo, a line, OK
    });
    // The echoed command is left out of the result, while the closing OK line stays in it.
    EXPECT_EQ(o.port.ATCommand("ATI"), "Model 1\r\nOK\r\n");
    modem.join();
    EXPECT_TRUE(o.port.ATResult());
    EXPECT_FALSE(o.port.ConvertLineEnd);
}

} // namespace
