// The bytes every terminal protocol puts on the queue for each display
// operation, and how each protocol cuts and reads replies.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Exception.h"
#include "terminals/server/RUDuMTer.h"
#include "terminals/server/RUDuMTerClass.h"
#include "terminals/server/RUDuMTerPMTG.h"

namespace {

using Queue = TRUDuMTerComandos;
using Op = std::function<void(TRUDuMTerClass&, Queue&)>;

// One queued command as the tests see it: the bytes to send and the time-out queued with them. The
// table below holds three sorts of time-out: 0, the component's own T, and a negative one for the
// PMTG beep.
struct Sent {
    std::string bytes;
    int timeOut;
    // Compares both members, so a case with the right bytes but the wrong time-out still fails.
    // EXPECT_EQ on two vectors of Sent needs this operator.
    bool operator==(const Sent&) const = default;
};

// Turns bytes into upper-case hex pairs parted by one space, so that control characters can be
// read in a failure message: "\x02" followed by "5" gives "02 35". An empty string gives an empty
// string.
std::string Hex(const std::string& s) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    // The loop variable must be unsigned: where char is signed, 0xE9 would be negative and so
    // would the index made from it. As unsigned, 0xE9 >> 4 is 14 ("E") and 0xE9 & 15 is 9 ("9").
    for (unsigned char c : s) {
        // The space goes before each byte but the first. The exact texts compared further down,
        // such as "1D 00", count on there being none at either end.
        if (!out.empty()) out.push_back(' ');
        out.push_back(d[c >> 4]);
        out.push_back(d[c & 15]);
    }
    return out;
}

// Copies the queue out in index order without removing anything, so one EXPECT_EQ checks the
// number of commands, their order, their bytes and their time-outs together.
std::vector<Sent> Contents(const Queue& q) {
    std::vector<Sent> out;
    for (int i = 0; i < q.Count(); ++i)
        out.push_back({q[i]->Comando(), q[i]->TimeOut()});
    return out;
}

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as Sent. Without it a failed comparison would not show the bytes in hex.
void PrintTo(const Sent& s, std::ostream* os) {
    *os << "{" << Hex(s.bytes) << " / " << s.timeOut << "}";
}

// One row of the table: a model, one operation on it and the full queue it must leave. An empty
// expected list means that the operation must queue nothing. The name also becomes part of the
// test's name, so it must be unique and hold only letters, digits and underscores.
struct Case {
    const char* name;
    TRUDuMTerModelo modelo;
    // The rows give generic lambdas; storing them as Op fixes their auto& parameters to the
    // protocol's base class and the queue. The calls therefore go through TRUDuMTerClass, as those
    // of any caller holding the base would.
    Op op;
    std::vector<Sent> expected;
};

constexpr int T = 1234; // the component's time-out in these cases
// These strings are built at start-up and the table below uses them in its own initialisers.
// Within one source file such objects are initialised in the order they are written, so they must
// stay above kCases.
const std::string ESC = "\x1b";
const std::string STX = "\x02", ETX = "\x03";

// Builds a string from byte values. A plain literal will not do for frames holding zeros, because
// its conversion to std::string stops at the first zero byte; here B({1, 0, 0, 0}) keeps all four
// bytes.
std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

// Makes GoogleTest show a parameter by its name, rather than by a dump of a structure that holds a
// std::function.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ProtocolCommands : public ::testing::TestWithParam<Case> {};

// The body shared by all rows: a fresh component and queue for each, so no row depends on another.
// The time-out is set before the model is chosen, and rows expecting T show that the protocol
// takes it from the component.
TEST_P(ProtocolCommands, QueueTheModelsBytes) {
    const Case& c = GetParam();
    TRUDuMTer mter;
    mter.SetTimeOut(T);
    mter.SetModelo(c.modelo);
    Queue q;
    c.op(*mter.MTer(), q);
    EXPECT_EQ(Contents(q), c.expected) << c.name;
}

// Frames data with the same function the PMTG protocol offers, so rows using it check the code and
// the data but not the framing itself. The rows written out byte by byte pin that down: 33 00 03
// 00 is code 51 and length 3, each with its low byte first.
std::string Pmtg(uint16_t code, const std::string& data) {
    return TRUDuMTerPMTG::PrepararCmd(code, data);
}

const Case kCases[] = {
    // VT100: escape sequences, never waits.
    {"vt100_position", mtrVT100, [](auto& m, auto& q) { m.ComandoPosicionarCursor(q, 2, 5); },
     {{B({0x1B, 0x5B, 0x30, 0x32, 0x3B, 0x30, 0x35, 0x48}), 0}}},
    {"vt100_backspace", mtrVT100, [](auto& m, auto& q) { m.ComandoBackSpace(q); }, {{"\x08", 0}}},
    {"vt100_beep_ignores_duration", mtrVT100, [](auto& m, auto& q) { m.ComandoBeep(q, 900); },
     {{ESC + "[TB", 0}}},
    {"vt100_cursor_right", mtrVT100, [](auto& m, auto& q) { m.ComandoDeslocarCursor(q, 2); },
     {{ESC + "[C", 0}, {ESC + "[C", 0}}},
    {"vt100_cursor_zero", mtrVT100, [](auto& m, auto& q) { m.ComandoDeslocarCursor(q, 0); }, {}},
    {"vt100_lines_down", mtrVT100, [](auto& m, auto& q) { m.ComandoDeslocarLinha(q, 2); },
     {{"\n", 0}, {"\n", 0}}},
    {"vt100_lines_up", mtrVT100, [](auto& m, auto& q) { m.ComandoDeslocarLinha(q, -2); },
     {{ESC + "[A", 0}, {ESC + "[A", 0}}},
    {"vt100_lines_zero", mtrVT100, [](auto& m, auto& q) { m.ComandoDeslocarLinha(q, 0); }, {}},
    {"vt100_text", mtrVT100, [](auto& m, auto& q) { m.ComandoEnviarTexto(q, "Mesa \xe9"); },
     {{"Mesa \xe9", 0}}},
    {"vt100_clear", mtrVT100, [](auto& m, auto& q) { m.ComandoLimparDisplay(q); }, {{ESC + "[H" + ESC + "[J", 0}}},
    {"vt100_clear_line", mtrVT100, [](auto& m, auto& q) { m.ComandoLimparLinha(q, 2); },
     {{ESC + "[02;01H", 0}, {ESC + "[K", 0}}},
    {"vt100_parallel", mtrVT100, [](auto& m, auto& q) { m.ComandoEnviarParaParalela(q, "P"); },
     {{ESC + "[?24l", 0}, {ESC + "[5i", 0}, {"P", 0}, {ESC + "[4i", 0}}},
    {"vt100_serial_port1", mtrVT100, [](auto& m, auto& q) { m.ComandoEnviarParaSerial(q, "X", 1); },
     {{ESC + "[?24h", 0}, {B({0x1B, 0x5B, 0x35, 0x69, 0x58, 0x1B, 0x5B, 0x34, 0x69}), 0}}},
    {"vt100_serial_port2", mtrVT100, [](auto& m, auto& q) { m.ComandoEnviarParaSerial(q, "X", 2); },
     {{ESC + "[?24r", 0}, {ESC + "[5iX" + ESC + "[4i", 0}}},
    {"vt100_echo_filters", mtrVT100, [](auto& m, auto& q) { m.ComandoEco(q, "A\tB"); }, {{"AB", 0}}},
    {"vt100_no_welcome_no_online", mtrVT100,
     [](auto& m, auto& q) {
         // Both calls share one queue and one empty expected list, so a byte from either of them
         // fails the case.
         m.ComandoBoasVindas(q);
         m.ComandoOnline(q);
     },
     {}},

    // STX-ETX: framed, no waiting except the on-line check.
    {"stxetx_text", mtrStxEtx, [](auto& m, auto& q) { m.ComandoEnviarTexto(q, "OLA"); },
     {{B({0x02, 0x44, 0x4F, 0x4C, 0x41, 0x03}), 0}}},
    {"stxetx_position", mtrStxEtx, [](auto& m, auto& q) { m.ComandoPosicionarCursor(q, 2, 5); },
     {{B({0x02, 0x43, 0x31, 0x30, 0x34, 0x03}), 0}}},
    {"stxetx_clear_line_through_base", mtrStxEtx, [](auto& m, auto& q) { m.ComandoLimparLinha(q, 1); },
     {{B({0x02, 0x43, 0x30, 0x2D, 0x31, 0x03}), 0},
      {STX + "D" + std::string(20, ' ') + ETX, 0},
      {B({0x02, 0x43, 0x30, 0x2D, 0x31, 0x03}), 0}}},
    {"stxetx_backspace", mtrStxEtx, [](auto& m, auto& q) { m.ComandoBackSpace(q); }, {{STX + "D\x08" + ETX, 0}}},
    {"stxetx_clear", mtrStxEtx, [](auto& m, auto& q) { m.ComandoLimparDisplay(q); }, {{STX + "L" + ETX, 0}}},
    {"stxetx_next_line_any_count", mtrStxEtx, [](auto& m, auto& q) { m.ComandoDeslocarLinha(q, 3); },
     {{STX + "C100" + ETX, 0}}},
    {"stxetx_cursor", mtrStxEtx, [](auto& m, auto& q) { m.ComandoDeslocarCursor(q, 2); },
     {{STX + "O\x14" + ETX, 0}, {STX + "O\x14" + ETX, 0}}},
    {"stxetx_parallel", mtrStxEtx, [](auto& m, auto& q) { m.ComandoEnviarParaParalela(q, "ab"); },
     {{STX + "Pab" + ETX, 0}}},
    {"stxetx_serial", mtrStxEtx,
     [](auto& m, auto& q) {
         // The port chooses the frame's letter: S for port 1 and R for port 2. Queuing both in one
         // case also shows that they keep their order.
         m.ComandoEnviarParaSerial(q, "\x05", 1);
         m.ComandoEnviarParaSerial(q, "\x05", 2);
     },
     {{STX + "S\x05" + ETX, 0}, {STX + "R\x05" + ETX, 0}}},
    {"stxetx_online_waits", mtrStxEtx, [](auto& m, auto& q) { m.ComandoOnline(q); }, {{STX + "T" + ETX, T}}},
    {"stxetx_beep_is_silent", mtrStxEtx, [](auto& m, auto& q) { m.ComandoBeep(q, 500); }, {}},
    {"stxetx_echo", mtrStxEtx, [](auto& m, auto& q) { m.ComandoEco(q, "1\x08"); }, {{STX + "D1\x08" + ETX, 0}}},

    // SB100: every command waits for the ACK.
    {"sb100_position_origin", mtrSB100, [](auto& m, auto& q) { m.ComandoPosicionarCursor(q, 1, 1); },
     {{B({0x02, 0x50, 0x30, 0x30, 0x30, 0x03}), T}}},
    {"sb100_position_corner", mtrSB100, [](auto& m, auto& q) { m.ComandoPosicionarCursor(q, 4, 40); },
     {{B({0x02, 0x50, 0x33, 0x33, 0x39, 0x03}), T}}},
    {"sb100_position_clamped", mtrSB100, [](auto& m, auto& q) { m.ComandoPosicionarCursor(q, 9, 99); },
     {{B({0x02, 0x50, 0x33, 0x33, 0x39, 0x03}), T}}},
    {"sb100_beep_half_second", mtrSB100, [](auto& m, auto& q) { m.ComandoBeep(q, 500); },
     {{B({0x02, 0x5A, 0x31, 0x03}), T}}},
    {"sb100_beep_rounds_up", mtrSB100, [](auto& m, auto& q) { m.ComandoBeep(q, 2500); },
     {{B({0x02, 0x5A, 0x33, 0x03}), T}}},
    {"sb100_beep_at_most_nine", mtrSB100, [](auto& m, auto& q) { m.ComandoBeep(q, 20000); },
     {{B({0x02, 0x5A, 0x39, 0x03}), T}}},
    {"sb100_text", mtrSB100, [](auto& m, auto& q) { m.ComandoEnviarTexto(q, "OLA"); },
     {{B({0x02, 0x59, 0x6E, 0x4F, 0x4C, 0x41, 0x03}), T}}},
    {"sb100_line", mtrSB100, [](auto& m, auto& q) { m.ComandoDeslocarLinha(q, 2); },
     {{B({0x02, 0x50, 0x31, 0x30, 0x30, 0x03}), T}}},
    {"sb100_clear", mtrSB100, [](auto& m, auto& q) { m.ComandoLimparDisplay(q); }, {{STX + "C" + ETX, T}}},
    {"sb100_online", mtrSB100, [](auto& m, auto& q) { m.ComandoOnline(q); }, {{STX + "V" + ETX, T}}},
    {"sb100_backspace", mtrSB100, [](auto& m, auto& q) { m.ComandoBackSpace(q); }, {{STX + "Yn\x08" + ETX, T}}},
    {"sb100_serial", mtrSB100, [](auto& m, auto& q) { m.ComandoEnviarParaSerial(q, "\x05", 2); },
     {{STX + "R\x05" + ETX, T}}},

    // PMTG: little-endian framed, every frame waits for the answer.
    {"pmtg_text", mtrPMTG, [](auto& m, auto& q) { m.ComandoEnviarTexto(q, "AB"); },
     {{B({0x33, 0x00, 0x03, 0x00, 0x41, 0x42, 0x00}), T}}},
    {"pmtg_position", mtrPMTG, [](auto& m, auto& q) { m.ComandoPosicionarCursor(q, 1, 5); },
     {{B({0x29, 0x00, 0x02, 0x00, 0x01, 0x05}), T}}},
    {"pmtg_beep", mtrPMTG, [](auto& m, auto& q) { m.ComandoBeep(q, 500); },
     {{B({0x5D, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00}), -500},
      {B({0x5D, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}), T}}},
    {"pmtg_online", mtrPMTG, [](auto& m, auto& q) { m.ComandoOnline(q); }, {{B({1, 0, 0, 0}), T}}},
    {"pmtg_welcome", mtrPMTG, [](auto& m, auto& q) { m.ComandoBoasVindas(q); }, {{B({3, 0, 0, 0}), T}}},
    {"pmtg_backspace", mtrPMTG, [](auto& m, auto& q) { m.ComandoBackSpace(q); }, {{B({33, 0, 0, 0}), T}}},
    {"pmtg_clear", mtrPMTG, [](auto& m, auto& q) { m.ComandoLimparDisplay(q); }, {{B({39, 0, 0, 0}), T}}},
    {"pmtg_clear_line", mtrPMTG, [](auto& m, auto& q) { m.ComandoLimparLinha(q, 2); },
     {{B({55, 0, 1, 0, 2}), T}}},
    {"pmtg_lines_up_twos_complement", mtrPMTG, [](auto& m, auto& q) { m.ComandoDeslocarLinha(q, -1); },
     {{B({43, 0, 2, 0, 0xFF, 0}), T}}},
    {"pmtg_cursor", mtrPMTG, [](auto& m, auto& q) { m.ComandoDeslocarCursor(q, 3); },
     {{B({43, 0, 2, 0, 0, 3}), T}}},
    {"pmtg_echo_splits_at_backspace", mtrPMTG, [](auto& m, auto& q) { m.ComandoEco(q, "12\x08" "3"); },
     {{Pmtg(51, "12" + B({0})), T}, {B({33, 0, 0, 0}), T}, {Pmtg(51, "3" + B({0})), T}}},
    {"pmtg_echo_lone_backspace", mtrPMTG, [](auto& m, auto& q) { m.ComandoEco(q, "\x08"); },
     {{Pmtg(51, B({0})), T}, {B({33, 0, 0, 0}), T}}},
    {"pmtg_serial_empty_prepares_port", mtrPMTG, [](auto& m, auto& q) { m.ComandoEnviarParaSerial(q, "", 2); },
     {{Pmtg(57, B({1, 1, 0, 0, 0})), T}}},
    {"pmtg_parallel_empty_sends_nothing", mtrPMTG, [](auto& m, auto& q) { m.ComandoEnviarParaParalela(q, ""); },
     {}},
};

// The generator replaces GoogleTest's index by the row's name, so a failing row can be picked out
// and run by name. Two rows with one name would be refused when the tests are registered.
INSTANTIATE_TEST_SUITE_P(AllModels, ProtocolCommands, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A chunk count must say how many bytes of the 256-byte data area are real;
// a byte cannot say 256, so no chunk is ever full.
TEST(PmtgProtocol, SplitsSerialOutputIntoChunksWhoseCountFitsItsByte) {
    TRUDuMTer mter;
    mter.SetModelo(mtrPMTG);
    std::string data;
    // 300 bytes are more than one chunk can count, so they need two. The letters repeat every 26
    // bytes and 255 is no multiple of 26, so a second chunk that started again from the beginning
    // of the data would not match.
    for (int i = 0; i < 300; ++i)
        data.push_back(static_cast<char>('a' + i % 26));
    Queue q;
    mter.MTer()->ComandoEnviarParaSerial(q, data, 1);
    // One frame that prepares the port, then two of data. This must be an ASSERT, since the lines
    // below index the queue.
    ASSERT_EQ(q.Count(), 3);
    // Code 57 (0x39) with 5 bytes of data, the first being the port: port 1 is sent as 0.
    EXPECT_EQ(Hex(q[0]->Comando()), "39 00 05 00 00 01 00 00 00");
    // The bytes of data accounted for so far, which is also where the next chunk must start.
    size_t taken = 0;
    for (int i = 1; i < 3; ++i) {
        const std::string& f = q[i]->Comando();
        // Four header bytes, then 258 of data: the port, the 256-byte area and the count. The size
        // is the same however few bytes are real.
        ASSERT_EQ(f.size(), 4u + 258u);
        EXPECT_EQ(Hex(f.substr(0, 5)), "3F 00 02 01 00"); // code 63, 258 bytes, port 0
        // The count is the last byte of the frame. It is read as unsigned because 255 in a signed
        // char is -1, which would become a huge size_t.
        const size_t n = static_cast<unsigned char>(f.back());
        EXPECT_GE(n, 1u);
        EXPECT_LE(n, 255u);
        EXPECT_EQ(f.substr(5, n), data.substr(taken, n));
        // What the count leaves over in the area must be zeros. With 255 real bytes that is a
        // single zero, and with 45 it is 211.
        EXPECT_EQ(f.substr(5 + n, 256 - n), std::string(256 - n, '\0'));
        taken += n;
    }
    // Together with the comparison at each offset, this shows that no byte is lost or sent twice.
    // The test leaves open where the data is split, as long as each count lies between 1 and 255.
    EXPECT_EQ(taken, data.size());
}

// The two lengths on either side of the limit: 255 bytes still fit one frame, while 256 need a
// second one because the count cannot go past 255.
TEST(PmtgProtocol, ParallelChunksOfExactly255And256Bytes) {
    TRUDuMTer mter;
    mter.SetModelo(mtrPMTG);
    for (size_t len : {size_t(255), size_t(256)}) {
        Queue q;
        mter.MTer()->ComandoEnviarParaParalela(q, std::string(len, 'x'));
        size_t total = 0;
        for (int i = 0; i < q.Count(); ++i) {
            const std::string& f = q[i]->Comando();
            // One byte less than a serial frame, as there is no port in front: the 256-byte area
            // and the count.
            ASSERT_EQ(f.size(), 4u + 257u);
            EXPECT_EQ(f[0], 73);
            total += static_cast<unsigned char>(f.back());
        }
        EXPECT_EQ(total, len);
        // One frame for 255 bytes also means that no preparing frame goes ahead of the data,
        // unlike on the serial port.
        EXPECT_EQ(q.Count(), len == 255 ? 1 : 2);
    }
}

// The keep-alive in force is the one set, or with none set (0) the selected
// model's own: PMTG's 15 s, no other model's. Choosing models one after the
// other leaves the setting as it was.
TEST(PmtgProtocol, KeepAliveIsTheOneSetOrElseTheSelectedModelsOwn) {
    struct Caso {
        const char* oque;
        std::vector<TRUDuMTerModelo> modelos; // selected in this order
        int antes;                            // set before them (0: none)
        int depois;                           // set after them (-1: left as it was)
        int vale;
    } casos[] = {
        {"PMTG, none set", {mtrPMTG}, 0, -1, 15},
        {"PMTG, one set", {mtrPMTG}, 40, -1, 40},
        {"PMTG switched to STX-ETX, none set", {mtrPMTG, mtrStxEtx}, 0, -1, 0},
        {"PMTG switched to SB100, one set", {mtrPMTG, mtrSB100}, 40, -1, 40},
        {"STX-ETX switched to PMTG", {mtrStxEtx, mtrPMTG}, 0, -1, 15},
        {"PMTG, VT100 and PMTG again", {mtrPMTG, mtrVT100, mtrPMTG}, 0, -1, 15},
        {"PMTG, its setting put back to none", {mtrPMTG}, 40, 0, 15},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.oque);
        TRUDuMTer mter;
        // Set before any model is chosen, so a model that wrote its own keep-alive over the
        // setting would show up in the rows that expect 40.
        mter.SetKeepAlive(c.antes);
        for (TRUDuMTerModelo m : c.modelos)
            mter.SetModelo(m);
        // Zero is a real setting here, meaning none, so -1 has to stand for leaving it alone. In
        // the last row 40 is set, then 0, and PMTG's own 15 must come back.
        if (c.depois >= 0) mter.SetKeepAlive(c.depois);
        EXPECT_EQ(mter.KeepAlive(), c.vale);
    }
}

TEST(PmtgProtocol, ExtractsWholeFramesOnly) {
    TRUDuMTer mter;
    mter.SetModelo(mtrPMTG);
    TRUDuMTerClass& mt = *mter.MTer();
    // A header alone: code 29 with one byte of data announced but not there yet. The call must
    // return an empty string and leave the four bytes in the buffer, or the frame could not be
    // completed by the next read.
    std::string buffer = B({0x1D, 0x00, 0x01, 0x00});
    EXPECT_EQ(mt.ExtrairResposta(buffer, false), "");
    EXPECT_EQ(buffer.size(), 4u);
    // The missing data byte arrives together with half of the next header. Only the five bytes of
    // the first frame may be taken out.
    buffer += "1" + B({0x1D, 0x00});
    const std::string reply = mt.ExtrairResposta(buffer, false);
    EXPECT_EQ(Hex(reply), "1D 00 01 00 31");
    EXPECT_EQ(mt.InterpretarResposta(reply), "1");
    EXPECT_EQ(Hex(buffer), "1D 00"); // the next frame's start waits
}

TEST(PmtgProtocol, InterpretsEachFrameKind) {
    TRUDuMTer mter;
    mter.SetModelo(mtrPMTG);
    TRUDuMTerClass& mt = *mter.MTer();
    // The input may hold several frames: acknowledgements add nothing to the result and a broken
    // frame at the end is ignored. In a code 61 frame the last byte says how many bytes after the
    // port count, so 'P', '1', '2' with 3 gives "P12". A count of 200 with only 'P' there is cut
    // down to what is there, giving "P".
    struct R {
        std::string in, out;
    } cases[] = {
        {Pmtg(51, "") + Pmtg(29, "7"), "7"},         // acknowledgement, then a key
        {Pmtg(2, ""), "OnLine"},                     // on-line answer
        {Pmtg(2, "x"), ""},                          // on-line answer only without data
        {Pmtg(29, ""), ""},                          // a key frame without a key
        {Pmtg(61, B({0, 'P', '1', '2', 3})), "P12"}, // port, bytes, count
        {Pmtg(61, B({0, 'P', '1', 2})), "P1"},
        {Pmtg(61, B({0, 'P', 200})), "P"}, // a count beyond the data
        {Pmtg(29, "1") + B({0x1D}), "1"},  // a trailing fragment
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mt.InterpretarResposta(c.in), c.out) << Hex(c.in);
}

TEST(PmtgProtocol, TellsKeysAndTheOnLineAnswerFromTheScalesBytes) {
    TRUDuMTer mter;
    mter.SetModelo(mtrPMTG);
    TRUDuMTerClass& mt = *mter.MTer();
    using R = TRUDuMTerRespostaOnLine;
    // Each reply is put to three separate questions. Note the last column: RespostaOnLine also
    // gives Tecla for the scale's bytes and for an acknowledgement, so that value alone does not
    // prove that a key was pressed. RespostaTecla answers that.
    struct C {
        std::string reply;
        bool tecla, serial;
        R onLine;
    } cases[] = {
        {Pmtg(29, "5"), true, false, R::Tecla},                        // a key: never a weight
        {Pmtg(61, B({0, '0', '0', '5', 3})), false, true, R::Tecla},   // the scale's bytes: never a key
        {Pmtg(61, B({0, '5', '\r', '\n', 3})), false, true, R::Tecla}, // with a line end too
        {Pmtg(2, ""), false, false, R::Resposta},                      // the on-line answer: never a key
        {Pmtg(64, ""), false, false, R::Tecla},                        // an acknowledgement
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mt.RespostaTecla(c.reply), c.tecla) << Hex(c.reply);
        EXPECT_EQ(mt.RespostaSerial(c.reply), c.serial) << Hex(c.reply);
        EXPECT_EQ(mt.RespostaOnLine(c.reply), c.onLine) << Hex(c.reply);
    }
}

// ---------------------------------------------------------------- STX-ETX

TEST(StxEtxProtocol, CutsFramesGluedTogetherApart) {
    // Both models cut their replies by the same rules, so each buffer is run under both.
    for (const auto modelo : {mtrStxEtx, mtrSB100}) {
        TRUDuMTer mter;
        mter.SetModelo(modelo);
        TRUDuMTerClass& mt = *mter.MTer();
        struct C {
            // The literals are broken after an escape where a hex digit follows, because "\x025"
            // would be read as one escape and not as STX and "5".
            std::string buffer;
            std::vector<std::string> replies;
        } cases[] = {
            // the on-line answer with a key typed within the settle wait
            {"\x02ON\x03\x02"
             "5\x03",
             {"\x02ON\x03", "\x02"
                            "5\x03"}},
            {"\x02"
             "1\x03\x02"
             "2\x03\x06",
             {"\x02"
              "1\x03",
              "\x02"
              "2\x03",
              "\x06"}},
            // a frame ends at its ETX: a scale's CR LF behind it goes, and a
            // key's is no Enter
            {"\x02"
             "000500\x03\r\n",
             {"\x02"
              "000500\x03"}},
            {"\x02"
             "5\x03\r\n\x02"
             "6\x03",
             {"\x02"
              "5\x03",
              "\x02"
              "6\x03"}},
            {"5\x03\r\n", {"5\x03"}},
            // only one CR LF goes there: a CR behind an ETX that no LF
            // follows is an Enter that came glued to the reply before it
            {"5\x03\r\x03", {"5\x03", "\r\x03"}},
            {"\x02"
             "5\x03\r",
             {"\x02"
              "5\x03",
              "\r"}},
            {"5\x03\r\n\r\x03", {"5\x03", "\r\x03"}},
            // a CR that follows no ETX is an Enter, framed or not; only a LF
            // that arrives apart from its frame is dropped
            {"\r", {"\r"}},
            {"\r\x03", {"\r\x03"}},
            {"\n", {}},
            {"\n\x02"
             "7\x03",
             {"\x02"
              "7\x03"}},
            // a scale's frame without STX, and the key behind it
            {"01500\x03\x02"
             "5\x03",
             {"01500\x03", "\x02"
                           "5\x03"}},
            // a frame not closed yet, as ever
            {"\x02ON", {"\x02ON"}},
        };
        for (const auto& c : cases) {
            // ExtrairResposta removes what it returns from the buffer it is given, so each case
            // works on a copy and keeps the original for the failure message.
            std::string buffer = c.buffer;
            std::vector<std::string> replies;
            // Extraction is repeated until it returns an empty string, which is its sign that
            // there is nothing more to give.
            for (std::string r = mt.ExtrairResposta(buffer, false); !r.empty();
                 r = mt.ExtrairResposta(buffer, false))
                replies.push_back(r);
            EXPECT_EQ(replies, c.replies) << mt.ModeloStr() << ": " << Hex(c.buffer);
            // Nothing may stay behind, not even bytes that give no reply. A lone LF yields no
            // reply and must still leave the buffer, or it would end up in front of the next one.
            EXPECT_EQ(buffer, "");
        }
        // Each frame cut apart is told as it would be alone.
        EXPECT_EQ(mt.RespostaOnLine("\x02ON\x03"), TRUDuMTerRespostaOnLine::Resposta);
        EXPECT_EQ(mt.InterpretarResposta("\x02"
                                         "5\x03"),
                  "5");
        EXPECT_FALSE(mt.RespostaTecla("\x02"
                                      "5\x03")); // a scale may send the same bytes
        EXPECT_FALSE(mt.RespostaSerial("\x02"
                                       "000500\x03")); // a key may be such bytes: the scale's driver tells
    }
}

// With a terminator set, ETX no longer ends a reply: two whole frames followed by a CR come out as
// one reply, CR included. The splitting tested above applies only while no terminator is set.
TEST(StxEtxProtocol, ATerminatorSetCutsAsEver) {
    TRUDuMTer mter;
    mter.SetModelo(mtrStxEtx);
    mter.SetTerminador("#13");
    TRUDuMTerClass& mt = *mter.MTer();
    std::string buffer = "\x02ON\x03\x02"
                         "5\x03\r";
    EXPECT_EQ(mt.ExtrairResposta(buffer, false), "\x02ON\x03\x02"
                                                 "5\x03\r");
}

// ---------------------------------------------------------------- base rules

TEST(ProtocolBase, InterpretsAcknowledgementsAndFraming) {
    TRUDuMTer mter;
    mter.SetModelo(mtrStxEtx);
    // A reply starting with 0x06 or 0x15 gives nothing, whatever follows it. Otherwise one STX in
    // front and one ETX at the end are taken off, each on its own, so "12" comes out the same from
    // a full frame, a half-framed one or bare digits.
    struct R {
        std::string in, out;
    } cases[] = {
        {"\x06"
         "1",
         ""},
        {"\x15"
         "1",
         ""},
        {"12\x03", "12"},
        {"\x02"
         "12\x03",
         "12"}, // a framed key keeps no ETX, so it is no weight
        {"\x02"
         "12",
         "12"},
        {"\x02", ""},
        {"", ""},
        {"12", "12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mter.MTer()->InterpretarResposta(c.in), c.out) << Hex(c.in);
}

TEST(ProtocolBase, ExtractsRepliesUpToTheTerminator) {
    TRUDuMTer mter;
    mter.SetModelo(mtrVT100);
    TRUDuMTerClass& mt = *mter.MTer();
    // Set after the reference was taken: the protocol works with the component's current
    // terminator, so this change and the one further down take effect without choosing the model
    // again.
    mter.SetTerminador("#13 | CR");
    std::string buffer = "12\r34";
    EXPECT_EQ(mt.ExtrairResposta(buffer, false), "12\r");
    EXPECT_EQ(buffer, "34");
    // "34" has no terminator yet, so it must stay in the buffer, untouched, until more bytes
    // arrive.
    EXPECT_EQ(mt.ExtrairResposta(buffer, false), "");
    EXPECT_EQ(buffer, "34");
    // With no terminator there is nothing to wait for, and whatever is in the buffer counts as a
    // whole reply.
    mter.SetTerminador("");
    EXPECT_EQ(mt.ExtrairResposta(buffer, false), "34");
    EXPECT_EQ(buffer, "");
    // An acknowledgement followed by more bytes is a reply of its own.
    buffer = "\x06"
             "2.5";
    EXPECT_EQ(mt.ExtrairResposta(buffer, false), "\x06");
    EXPECT_EQ(mt.ExtrairResposta(buffer, false), "2.5");
    // Reading a weight splits at the scale terminator instead.
    buffer = "1.5\x03rest";
    EXPECT_EQ(mt.ExtrairResposta(buffer, true), "1.5\x03");
    EXPECT_EQ(buffer, "rest");
}

TEST(ProtocolBase, EchoKeepsBackspaceAndPrintableAscii) {
    // No model is chosen here, so the filter works without one. Of the five characters the tab and
    // 0xE9 are dropped, while the backspace and "~" (0x7E), the last printable ASCII character,
    // stay.
    TRUDuMTer mter;
    EXPECT_EQ(mter.MTer()->LimparConteudoParaEnviarEcho(std::string("A\t\x08\xe9~")), "A\x08~");
    EXPECT_EQ(mter.MTer()->LimparConteudoParaEnviarEcho(""), "");
}

TEST(ProtocolBase, ClearLineOfAModelWithoutItsOwnUsesPositionAndBlanks) {
    TRUDuMTer mter;
    mter.SetModelo(mtrSB100);
    // The width decides how many blanks are sent. It is set to 40 so that the result differs from
    // the 20 blanks in the STX-ETX row of the table, where no width is set.
    mter.SetDisplayColunas(40);
    Queue q;
    mter.MTer()->ComandoLimparLinha(q, 2);
    ASSERT_EQ(q.Count(), 3);
    EXPECT_EQ(q[0]->Comando(), STX + "P100" + ETX);
    EXPECT_EQ(q[1]->Comando(), STX + "Yn" + std::string(40, ' ') + ETX);
    EXPECT_EQ(q[2]->Comando(), q[0]->Comando());
}

TEST(ProtocolBase, UnsupportedOperationsRaiseAndQueueNothing) {
    // The message is built from the name of the operation and the model's text. Clearing a line
    // reports ComandoPosicionarCursor instead, because the base version starts by positioning the
    // cursor and that is the step which raises.
    struct R {
        TRUDuMTerModelo modelo;
        Op op;
        std::string message;
    } cases[] = {
        {mtrNenhum, [](auto& m, auto& q) { m.ComandoEnviarTexto(q, "x"); },
         "Metodo: ComandoEnviarTexto, não implementada em: Não Definido"},
        {mtrNenhum, [](auto& m, auto& q) { m.ComandoBeep(q, 1); },
         "Metodo: ComandoBeep, não implementada em: Não Definido"},
        {mtrNenhum, [](auto& m, auto& q) { m.ComandoLimparLinha(q, 1); },
         "Metodo: ComandoPosicionarCursor, não implementada em: Não Definido"},
        {mtrSB100, [](auto& m, auto& q) { m.ComandoEnviarParaParalela(q, "x"); },
         "Metodo: ComandoEnviarParaParalela, não implementada em: SB100"},
    };
    for (const auto& c : cases) {
        TRUDuMTer mter;
        mter.SetModelo(c.modelo);
        Queue q;
        try {
            c.op(*mter.MTer(), q);
            // ADD_FAILURE records the failure and lets the loop go on to the other cases, where
            // FAIL would leave the test.
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        // Checked after the exception was caught: an operation that raises must not leave part of
        // its commands in the queue.
        EXPECT_EQ(q.Count(), 0);
    }
}

TEST(ProtocolBase, ModelTexts) {
    // These texts are also what the messages for unsupported operations end with, so changing one
    // here means changing it in that test too.
    const std::pair<TRUDuMTerModelo, const char*> cases[] = {
        {mtrNenhum, "Não Definido"}, {mtrVT100, "VT100"}, {mtrStxEtx, "STX-ETX"},
        {mtrPMTG, "PMTG"},           {mtrSB100, "SB100"},
    };
    for (auto [modelo, text] : cases) {
        TRUDuMTer mter;
        mter.SetModelo(modelo);
        EXPECT_EQ(mter.ModeloStr(), text);
    }
}

TEST(ProtocolBase, RefusesToExistWithoutAComponent) {
    try {
        // The constructor itself must raise on a null component, so no object ever exists without
        // one. FAIL is reached only if it returns normally.
        TRUDuMTerClass orphan(nullptr);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Essa Classe deve ser instanciada por TRUDuMTer");
    }
}

} // namespace
