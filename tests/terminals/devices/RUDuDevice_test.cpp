// The device facade: port strings, settings, time-outs, positioned
// printing, and each transport against a real peer (callbacks, a pty, a
// loopback TCP server, files).
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/Exception.h"
#include "support/Pty.h"
#include "support/TestSupport.h"
#include "terminals/devices/RUDuDevice.h"
#include "terminals/devices/RUDuDeviceHook.h"
#include "terminals/devices/RUDuDeviceLPT.h"
#include "terminals/devices/RUDuDeviceTCP.h"
#include "terminals/sockets/blocksock.h"

using devtest::Pty;

namespace {

// Runs f and returns the text of what it raised, so a test can compare an error message in one
// EXPECT_EQ. The marker returned when f finishes normally makes a missing error show up as a
// readable mismatch. Something not derived from std::exception would pass straight through.
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing raised)";
}

// SetPorta deduces the transport from the text alone, so no device needs to exist for these rows.
// Plain COM and LPT names are stored trimmed and in capitals ("com2 " becomes "COM2"), while "dll"
// and "tcp:" keep their case. Leading backslashes alone decide nothing: the same start leads to a
// serial port, a USB device or a file share depending on what follows. Unknown text such as "ABC"
// raises nothing here; it is kept with the type dtNenhum.
TEST(DeviceFacade, PortStringsChooseTheTransport) {
    struct Case {
        const char* port;
        TRUDuDeviceType type;
        const char* stored;
    } cases[] = {
        {"com2 ", dtSerial, "COM2"},
        {"\\\\.\\COM12", dtSerial, "\\\\.\\COM12"},
        {"/dev/ttyUSB0", dtSerial, "/dev/ttyUSB0"},
        {"tcp:10.1.1.1:4000", dtTCP, "tcp:10.1.1.1:4000"},
        {"x.txt", dtFile, "x.txt"},
        {"FILE:x", dtFile, "FILE:x"},
        {"/tmp/out.prn", dtFile, "/tmp/out.prn"},
        {"lpt1", dtParallel, "LPT1"},
        {"/dev/lp0", dtParallel, "/dev/lp0"},
        {"DLL", dtHook, "DLL"},
        {"dll", dtHook, "dll"},
        {"USB", dtUSB, "USB"},
        {"\\\\?\\USB#VID_0403&PID_6001", dtUSB, "\\\\?\\USB#VID_0403&PID_6001"},
        {"BTH:00:11:22:33:44:55", dtBlueTooth, "BTH:00:11:22:33:44:55"},
        {"*", dtRawPrinter, "*"},
        {"RAW:name", dtRawPrinter, "RAW:name"},
        {"\\\\server\\share", dtFile, "\\\\server\\share"},
        {"NULL", dtNenhum, "NULL"},
        {"ABC", dtNenhum, "ABC"},
    };
    for (const auto& c : cases) {
        TRUDuDevice d;
        d.SetPorta(c.port);
        EXPECT_EQ(d.DeviceType(), c.type) << c.port;
        EXPECT_EQ(d.Porta(), c.stored) << c.port;
    }
}

// "NULL" and "ABC" both have the type dtNenhum, yet only "NULL" can be activated; "ABC" fails with
// the same message as a port that was never set.
TEST(DeviceFacade, OpeningAndTheChecksOfPortAndType) {
    TRUDuDevice d;
    EXPECT_EQ(MessageOf([&] { d.Ativar(); }), "Porta não definida");
    d.SetPorta("ABC");
    EXPECT_EQ(MessageOf([&] { d.Ativar(); }), "Porta não definida");
    d.SetPorta("NULL");
    d.Ativar();
    EXPECT_TRUE(d.Ativo());
    EXPECT_EQ(MessageOf([&] { d.SetPorta("NULL2"); }),
              "Não é possível mudar a Porta com o Dispositivo Ativo");
    // The refused change must leave the old port in place, since the device is still active on it.
    EXPECT_EQ(d.Porta(), "NULL");
    d.Desativar();
    // The type may not contradict the port text: "NULL" does not lead to dtTCP, so the setter
    // raises and the type stays as it was.
    EXPECT_EQ(MessageOf([&] { d.SetDeviceType(dtTCP); }),
              "Tipo de dispositivo informado não condiz com o valor da Porta");
    EXPECT_EQ(d.DeviceType(), dtNenhum);
    // With no transport behind it a byte read gives 0 instead of raising.
    EXPECT_EQ(d.LeByte(), 0);
}

TEST(DeviceFacade, TimeOuts) {
    TRUDuDevice d;
    EXPECT_EQ(d.TimeOutMilissegundos(), 3000);
    // SetTimeOut takes whole seconds and lifts 0 to one second. The setter in milliseconds has no
    // such minimum, as the 500 further down shows.
    d.SetTimeOut(0);
    EXPECT_EQ(d.TimeOutMilissegundos(), 1000);
    d.SetTimeOutMilissegundos(1999);
    // Reading back in seconds cuts the fraction: 1999 ms gives 1, not 2.
    EXPECT_EQ(d.TimeOut(), 1);
    d.SetTimeOutMilissegundos(500);
    EXPECT_EQ(d.TimeOutMilissegundos(), 500);

    // A read without a time-out of its own takes the device's.
    d.SetPorta("DLL");
    std::vector<int> asked;
    d.SetHookLeString([&](int, int t, std::string& r) {
        asked.push_back(t);
        r = "x";
    });
    // The first argument, 0, stands for "no time-out of its own", so the callback must be handed
    // 500. One byte is wanted and the callback delivers one, which ends the read after a single
    // call and leaves a single entry in the list.
    d.LeString(0, 1);
    EXPECT_EQ(asked, std::vector<int>{500});
}

TEST(DeviceFacade, PositionedPrinting) {
    TRUDuDevice d;
    // The callback transport sends without Ativar, so the test only has to set the port and the
    // callback.
    d.SetPorta("DLL");
    std::string out;
    d.SetHookEnviaString([&](const std::string& s) { out += s; });
    // Row 2, column 5 from the origin takes two line feeds and five spaces. The text then moves
    // the column on by its length, 5 + 1 = 6, which is the position checked below.
    d.ImprimePos(2, 5, "A");
    EXPECT_EQ(out, "\n\n     A");
    EXPECT_EQ(d.PosImp(), (std::pair<int, int>{2, 6}));
    out.clear();
    // The head stands at row 2, column 6, and paper does not move back. Row 1 therefore needs a
    // new page: a form feed, one line feed, then a carriage return to reach column 0.
    d.ImprimePos(1, 0, "B");
    EXPECT_EQ(out, "\f\n\rB");
    out.clear();
    // A negative row and an empty text both print nothing at all, not even the movement to the
    // position.
    d.ImprimePos(-1, 0, "C");
    d.ImprimePos(1, 1, "");
    EXPECT_EQ(out, "");
}

TEST(DeviceFacade, HookReadsPieceByPiece) {
    struct Case {
        int numBytes;
        std::vector<std::string> pieces;
        std::string result;
        size_t calls;
    } cases[] = {
        {0, {"12", "34\r"}, "12", 1},       // any piece ends a read without a count
        {10, {"12", "34\r"}, "1234", 2},    // a piece ending with the terminator ends it too
        {3, {"1", "2", "345"}, "12345", 3}, // a count gathers at least that many
    };
    // In the second row "12" lacks the terminator, then "34\r" ends with it: the read stops at 4
    // of the 10 bytes asked and drops the "\r". In the third, "1" and "2" make 2 bytes, still
    // under 3, so the next piece is taken whole and the result has 5.
    for (const auto& c : cases) {
        TRUDuDevice d;
        d.SetPorta("DLL");
        size_t calls = 0;
        d.SetHookLeString([&](int, int, std::string& r) {
            // Once the pieces run out r is left alone, which the read sees as nothing received.
            if (calls < c.pieces.size()) r = c.pieces[calls];
            ++calls;
        });
        EXPECT_EQ(d.LeString(1000, c.numBytes, "\r"), c.result);
        // The number of calls proves that the read stopped at the right piece, which the text
        // alone would not show.
        EXPECT_EQ(calls, c.calls);
    }
    // Nothing ever comes: the read lasts its time-out without spinning.
    TRUDuDevice d;
    d.SetPorta("DLL");
    int calls = 0;
    d.SetHookLeString([&](int, int, std::string&) { ++calls; });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(d.LeString(100, 0, {}), "");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    // Fewer than 200 calls in about 100 ms means the read pauses between empty answers instead of
    // calling back in a tight loop.
    EXPECT_LT(calls, 200);
    // Without callbacks: nothing is sent or read, and nothing fails.
    TRUDuDevice bare;
    bare.SetPorta("DLL");
    bare.EnviaString("x");
    EXPECT_EQ(bare.LeString(10), "");
}

TEST(DeviceFacade, ClearingADeviceThatKeepsSendingEnds) {
    // A scale in continuous mode never falls silent: clearing its input
    // before a request reads for a bounded time, then gives up. (The
    // callback stops after three seconds only so that a clearing without a
    // bound ends too.)
    TRUDuDevice d;
    d.SetPorta("DLL");
    const auto start = std::chrono::steady_clock::now();
    long reads = 0;
    d.SetHookLeString([&](int, int, std::string& r) {
        ++reads;
        if (std::chrono::steady_clock::now() - start < std::chrono::seconds(3))
            r = "\x02"
                "001250\x03";
    });
    d.Limpar();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600)) << reads << " reads";
    // More than one read shows that the clearing really drains the input and does not stop after
    // the first piece.
    EXPECT_GT(reads, 1);

    // A slower stream is cut by the time rather than by the bytes.
    TRUDuDevice slow;
    slow.SetPorta("DLL");
    const auto t1 = std::chrono::steady_clock::now();
    slow.SetHookLeString([&](int, int, std::string& r) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (std::chrono::steady_clock::now() - t1 < std::chrono::seconds(3)) r = "x";
    });
    slow.Limpar();
    // The time is taken once so that both limits below judge the same value.
    const auto took = std::chrono::steady_clock::now() - t1;
    EXPECT_LT(took, std::chrono::milliseconds(600));
    // The lower limit matters as well: a steady stream must be drained for a while before the
    // clearing gives up on it.
    EXPECT_GE(took, std::chrono::milliseconds(150));

    // A device with nothing pending is cleared at once.
    TRUDuDevice quiet;
    quiet.SetPorta("DLL");
    quiet.SetHookLeString([](int, int, std::string&) {});
    const auto t0 = std::chrono::steady_clock::now();
    quiet.Limpar();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250));
}

// The opening callback receives the port text and the serial parameters with their default values
// written out. ParamsString, by contrast, leaves defaults out.
TEST(DeviceFacade, HookOpeningHandsOverTheSerialParameters) {
    TRUDuDevice d;
    d.SetPorta("DLL");
    std::string port, params, closed;
    d.SetHookAtivar([&](const std::string& p, const std::string& s) {
        port = p;
        params = s;
    });
    d.SetHookDesativar([&](const std::string& p) { closed = p; });
    d.Ativar();
    d.Desativar();
    EXPECT_EQ(port, "DLL");
    EXPECT_EQ(
        params,
        "BAUD=9600 DATA=8 PARITY=N STOP=1 HANDSHAKE= MAXBANDWIDTH=0 SENDBYTESCOUNT=0 SENDBYTESINTERVAL=0");
    EXPECT_EQ(closed, "DLL");
}

TEST(DeviceFacade, AssignThroughTheBaseCopiesTheSettings) {
    TRUDuDevice source, copy;
    source.SetBaud(4800);
    source.SetData(7);
    std::string sent;
    source.SetHookEnviaString([&](const std::string& s) { sent += s; });
    // The call goes through a base pointer to make sure that Assign is dispatched to the device's
    // own version.
    TPersistent* base = &copy;
    base->Assign(&source);
    EXPECT_EQ(copy.Baud(), 4800);
    EXPECT_EQ(copy.Data(), 7);
    ASSERT_TRUE(copy.HookEnviaString());
    // The copied callback still refers to the same local string, so calling it on the copy adds to
    // what the source's callback would write.
    copy.HookEnviaString()("x");
    EXPECT_EQ(sent, "x");
    // Anything else is refused as before.
    TPersistent other;
    EXPECT_EQ(MessageOf([&] { base->Assign(&other); }), "Cannot assign a TPersistent to a TRUDuDevice");
}

// Each text is parsed, checked setting by setting and written back. Keys match in any case, blanks
// around "=" are accepted, and a key left out means its default: "BAUD = 4800 DATA=7" leaves
// parity and stop alone and comes back as "BAUD=4800 DATA=7".
TEST(DeviceFacade, SerialParameterText) {
    struct Case {
        const char* text;
        const char* back;
        int baud, data;
        TRUDuSerialParity parity;
        TRUDuSerialStop stop;
        TRUDuHandShake hs;
        bool hard;
    } cases[] = {
        {"baud=19200 parity=e stop=2", "BAUD=19200 PARITY=E STOP=2", 19200, 8, pEven, s2, hsNenhum, false},
        {"BAUD = 4800 DATA=7", "BAUD=4800 DATA=7", 4800, 7, pNone, s1, hsNenhum, false},
        {"HANDSHAKE=RTS/CTS", "HANDSHAKE=RTS/CTS HARDFLOW", 9600, 8, pNone, s1, hsRTS_CTS, true},
        {"HARDFLOW", "HANDSHAKE=RTS/CTS", 9600, 8, pNone, s1, hsRTS_CTS, false},
        {"STOP=1,5 SENDBYTESCOUNT=10", "STOP=1,5 SENDBYTESCOUNT=10", 9600, 8, pNone, s1eMeio, hsNenhum,
         false},
    };
    for (const auto& c : cases) {
        TRUDuDevice d;
        d.SetParamsString(c.text);
        EXPECT_EQ(d.Baud(), c.baud) << c.text;
        EXPECT_EQ(d.Data(), c.data) << c.text;
        EXPECT_EQ(d.Parity(), c.parity) << c.text;
        EXPECT_EQ(d.Stop(), c.stop) << c.text;
        EXPECT_EQ(d.HandShake(), c.hs) << c.text;
        EXPECT_EQ(d.HardFlow(), c.hard) << c.text;
        EXPECT_EQ(d.ParamsString(), c.back) << c.text;
    }
    TRUDuDevice d;
    // A value other than the default is set first, so that the check after the failed parse can
    // tell a reset from an untouched setting.
    d.SetBaud(19200);
    EXPECT_EQ(
        MessageOf([&] { d.SetParamsString("BAUD=10 DATA=7"); }),
        "Valor deve estar na faixa de 50 a 4000000.\nNormalmente os equipamentos Seriais utilizam: 9600");
    EXPECT_EQ(d.Baud(), 9600); // the rest went back to the defaults first
    EXPECT_EQ(MessageOf([&] { d.SetData(9); }),
              "Valor deve estar na faixa de 5 a 8.\nNormalmente os equipamentos Seriais utilizam: 7 ou 8");
}

TEST(DeviceFacade, SerialTransportOverAPty) {
    // The device opens the slave end as its serial port, while the test reads and writes as the
    // equipment on the other end.
    Pty pty;
    TRUDuDevice d;
    d.SetPorta(pty.slave);
    ASSERT_EQ(d.DeviceType(), dtSerial);
    d.SetTimeOutMilissegundos(300);
    d.Ativar();

    // Chunks with a pause after each.
    d.SetSendBytesCount(10);
    d.SetSendBytesInterval(50);
    const auto start = std::chrono::steady_clock::now();
    d.EnviaString(std::string(25, 'x'));
    // 25 bytes in chunks of 10 go out as 10, 10 and 5. The pause follows the last chunk too, so
    // the send takes at least 3 * 50 = 150 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(pty.Read(), std::string(25, 'x'));

    // The literal is split because a hex escape takes every hex digit after it: joined, "\x03CDEF"
    // would be read as one character.
    pty.Write("AB\x03"
              "CDEFG");
    // The reads below share one input. The terminator is consumed but not returned, the count of 2
    // takes "CD", and a read with neither takes the three bytes left.
    EXPECT_EQ(d.LeString(300, 0, "\x03"), "AB");
    EXPECT_EQ(d.LeString(300, 2, {}), "CD");
    EXPECT_EQ(d.BytesParaLer(), 3);
    EXPECT_EQ(d.LeString(300, 0, {}), "EFG");
    // A serial read that gets nothing raises a time-out error, where the callback transport
    // returns an empty string.
    try {
        d.LeString(100, 0, {});
        FAIL();
    } catch (const ESerialError& e) {
        EXPECT_EQ(e.ErrorCode, ErrTimeout);
    }
    d.Desativar();
    EXPECT_FALSE(d.Serial().InstanceActive());

    TRUDuDevice none;
    none.SetPorta("/dev/ttyNoSuchPort");
    EXPECT_EQ(MessageOf([&] { none.Ativar(); }), "Porta /dev/ttyNoSuchPort não encontrada");
    EXPECT_FALSE(none.Ativo());
}

TEST(DeviceFacade, TcpTransportAgainstALoopbackServer) {
    TTCPBlockSocket server;
    // Port "0" lets the system pick a free port, so the real number can only be asked for after
    // binding.
    server.Bind("127.0.0.1", "0");
    server.Listen();
    const int port = server.GetLocalSinPort();
    std::string received;
    std::atomic<int> pieces{0};
    std::thread peer([&] {
        TTCPBlockSocket conn;
        conn.SetSocket(server.Accept());
        conn.SendString("hello\r");
        for (;;) {
            const std::string s = conn.RecvPacket(1000);
            // An empty packet ends the loop, which lets the thread finish once the device has
            // closed its side.
            if (s.empty()) break;
            received += s;
            ++pieces;
        }
    });
    TRUDuDevice d;
    d.SetPorta("TCP:127.0.0.1:" + std::to_string(port));
    d.Ativar();
    EXPECT_EQ(d.DeviceTCP().IP(), "127.0.0.1");
    EXPECT_EQ(d.DeviceTCP().PortaTCP(), std::to_string(port));
    // What the peer sent before the opening is discarded by it.
    d.SetSendBytesCount(10);
    d.SetSendBytesInterval(30);
    d.EnviaString(std::string(25, 'y'));
    d.Desativar();
    // The received text is a plain string filled by the other thread, so it may only be read after
    // the join.
    peer.join();
    EXPECT_EQ(received, std::string(25, 'y'));
    // Three chunks are sent 30 ms apart. TCP keeps no message borders and may merge neighbours, so
    // only two separate arrivals are demanded.
    EXPECT_GE(pieces.load(), 2);

    // Port parts: none, empty, too long.
    struct Case {
        const char* port;
        const char* host;
        const char* tcp;
    } cases[] = {{"TCP:127.0.0.1", "127.0.0.1", "9100"},
                 {"TCP:127.0.0.1:", "127.0.0.1", "9100"},
                 {"TCP:127.0.0.1:123456", "127.0.0.1", "12345"}};
    for (const auto& c : cases) {
        TRUDuDevice t;
        t.SetPorta(c.port);
        t.SetTimeOutMilissegundos(200);
        // The address is split before the connection is tried, so host and port can be checked
        // although the opening fails. A missing or empty port becomes 9100, and a longer one is
        // cut to five characters: "123456" gives "12345".
        EXPECT_THROW(t.Ativar(), Exception) << c.port; // nobody listens there
        EXPECT_EQ(t.DeviceTCP().IP(), c.host);
        EXPECT_EQ(t.DeviceTCP().PortaTCP(), c.tcp);
    }
}

// Reads in binary mode so that no byte is converted on the way. A file that cannot be opened gives
// an empty string, just like an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(DeviceFacade, FileTransportWritesExactlyTheBytes) {
    testsupport::TempDir dir;
    const std::string path = dir.File("ticket.txt");
    {
        std::ofstream old(path);
        old << "left over";
    }
    TRUDuDevice d;
    d.SetPorta(path);
    ASSERT_EQ(d.DeviceType(), dtFile);
    d.Ativar();
    EXPECT_EQ(ReadFile(path), ""); // activation starts an empty file
    // The length is given because the text holds a zero byte, at which the plain constructor would
    // stop. The high bytes and the line end would reveal any character set or newline conversion.
    const std::string bytes("\x81\x8D\x8F\x90\x9D\x00\r\n\xFF", 9);
    d.EnviaString(bytes);
    d.EnviaString("AB");
    // The file is read while the device is still active, so each send must have reached it by the
    // time the call returns. The second send is added after the first.
    EXPECT_EQ(ReadFile(path), bytes + "AB");

    // The threaded send: the same bytes, in pieces of 256.
    d.DeviceLPT().UsarThread = true;
    std::string big;
    // 600 bytes make two full pieces of 256 and a rest of 88, and they run through every byte
    // value.
    for (int i = 0; i < 600; ++i)
        big += static_cast<char>(i & 0xFF);
    d.EnviaString(big);
    EXPECT_EQ(ReadFile(path), bytes + "AB" + big);
    d.Desativar();

    TRUDuDevice prefixed;
    // The prefix makes a file out of a name without an extension, and it is not part of the path.
    prefixed.SetPorta("FILE:" + dir.File("log"));
    prefixed.Ativar();
    prefixed.EnviaString("x");
    EXPECT_EQ(ReadFile(dir.File("log")), "x");

    // A folder that does not exist: the open fails at activation.
    TRUDuDevice bad;
    bad.SetPorta(dir.File("no/such/folder/out.txt"));
    EXPECT_THROW(bad.Ativar(), Exception);
    EXPECT_FALSE(bad.Ativo());
}

TEST(DeviceFacade, ThreadedFileSendReportsItsOwnFailure) {
    testsupport::TempDir dir;
    const std::string path = dir.File("out.txt");
    TRUDuDevice d;
    d.SetPorta(path);
    d.Ativar();
    d.DeviceLPT().UsarThread = true;
    std::filesystem::remove(path);
    std::filesystem::create_directory(path); // the target can no longer be opened as a file
    const std::string msg = MessageOf([&] { d.EnviaString("abc"); });
    // The error met in the sending thread must reach the caller with its own text naming the path,
    // not as the general write error.
    EXPECT_EQ(msg.find("Erro gravando em"), std::string::npos) << msg;
    EXPECT_NE(msg.find(path), std::string::npos) << msg;
}

TEST(DeviceFacade, ThreadedSendGivesUpOnATargetThatTakesNothing) {
    // A parallel port whose device is a pipe held open but never read:
    // once its buffer is full it takes nothing more, as a printer out of
    // paper. The threaded send gives up after its inactivity time-out
    // instead of waiting forever.
    testsupport::TempDir dir;
    const auto before = std::filesystem::current_path();
    // The port name has to start with LPT to be taken as parallel, so it cannot carry a folder.
    // Changing the current directory lets the bare name find the pipe.
    std::filesystem::current_path(dir.File(""));
    // Restores the directory even when an ASSERT leaves the test early. Being declared after the
    // temporary folder, it is destroyed first, so the folder is no longer the current one when its
    // own destructor runs.
    struct Back {
        std::filesystem::path p;
        ~Back() { std::filesystem::current_path(p); }
    } back{before};
    ASSERT_EQ(::mkfifo("LPT_FIFO", 0600), 0);
    // Opening for both reading and writing keeps a reader on the pipe, so the device's own opening
    // finds one; nothing is ever read from it.
    const int held = ::open("LPT_FIFO", O_RDWR | O_NONBLOCK);
    ASSERT_GE(held, 0);
    TRUDuDevice d;
    d.SetPorta("LPT_FIFO");
    ASSERT_EQ(d.DeviceType(), dtParallel);
    d.Ativar();
    d.DeviceLPT().UsarThread = true;
    // More than a Linux pipe holds by default (65536 bytes), so the send is sure to get stuck
    // partway.
    const std::string big(200000, 'x');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(MessageOf([&] { d.EnviaString(big); }), "Erro gravando em: LPT_FIFO ");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    d.Desativar();
    ::close(held);
}

TEST(DeviceFacade, ParallelPortThatDoesNotExist) {
    TRUDuDevice d;
    d.SetPorta("LPT9");
    d.DeviceLPT().UsarStream = true;
    EXPECT_EQ(MessageOf([&] { d.Ativar(); }), "Porta LPT9 não acessível");
}

TEST(DeviceFacade, ATransportNeedsItsDevice) {
    // The constructor itself refuses a null owner, so a transport without a device never comes
    // into being.
    EXPECT_EQ(MessageOf([] { TRUDuDeviceClass c(nullptr); }),
              "Dono de TRUDuDeviceClass deve ser TRUDuDevice");
}

} // namespace

namespace {

TEST(DeviceFacade, LogLines) {
    testsupport::TempDir dir;
    TRUDuDevice d;
    // The log file is set before the port so that the very first SetPorta is recorded.
    d.SetArqLOG(dir.File("dev.log"));
    d.SetPorta("DLL");
    d.EnviaString("\x02"
                  "A");
    d.SetPorta("ABC");
    EXPECT_THROW(d.Ativar(), Exception);
    std::ifstream in(dir.File("dev.log"));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        // getline removes only the line feed, so a carriage return before it is taken off here.
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l.size() > 22 ? l.substr(22) : l); // after "-- dd/mm hh:nn:ss:zzz "
        EXPECT_EQ(l.substr(0, 3), "-- ");
    }
    // For "DLL" the type is deduced twice: once by SetPorta, and again by SetDeviceType, which
    // checks the type against the port. For "ABC" the result is dtNenhum and the second deduction
    // does not take place. Control bytes are logged by name, as in [STX].
    const std::vector<std::string> expected = {"SetPorta(DLL)",
                                               "DeduzirTipoPorta(DLL)",
                                               "  dtHook",
                                               "SetDeviceType(dtHook)",
                                               "DeduzirTipoPorta(DLL)",
                                               "  dtHook",
                                               "EnviaString([STX]A)",
                                               "SetPorta(ABC)",
                                               "DeduzirTipoPorta(ABC)",
                                               "  dtNenhum",
                                               "SetDeviceType(dtNenhum)",
                                               "Ativar - Porta Nenhum: ABC",
                                               "Exception: Porta não definida"};
    EXPECT_EQ(lines, expected);
}

} // namespace
