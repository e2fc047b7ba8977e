// A simulated micro terminal for tests, benchmarks and people at a shell.
#include "simulator/TerminalSimulator.h"

#include <algorithm>
#include <chrono>
#include <sstream>

#include "platform/Socket.h"

namespace termsim {

namespace {

// Plays the terminal end of a TCP connection to a host program. Connect starts a reader thread
// that gathers bytes in a buffer, and Consume hands them to the parser of the chosen protocol,
// which updates the display, records the commands and sends the answers that are due. Callers type
// with SendKeys and look at the result through Line, Screen and WaitUntil. FLock guards the
// display and the command list, FSendLock keeps whole messages together on the socket, and
// FScaleLock guards the weight reply. RunScript drives all of this from a text script.
const char STX = '\x02', ETX = '\x03', ACK = '\x06', ESC = '\x1b';

// Low byte first: 0x02 0x01 reads as 258. The unsigned casts keep a byte of 0x80 or more from
// being sign-extended into the high half. Both bytes must be present; ApplyPMTG checks for a
// four-byte header before it calls this.
uint16_t Le16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) |
                                 (static_cast<unsigned char>(s[at + 1]) << 8));
}

// Code and length go out as two bytes each, low byte first, then the data: Frame(29, "AB") is 1D
// 00 02 00 41 42. The length field has 16 bits, so the data must stay within 65535 bytes.
std::string Frame(uint16_t code, const std::string& data) {
    std::string f;
    f.push_back(static_cast<char>(code & 0xFF));
    f.push_back(static_cast<char>(code >> 8));
    f.push_back(static_cast<char>(data.size() & 0xFF));
    f.push_back(static_cast<char>((data.size() >> 8) & 0xFF));
    return f + data;
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

bool ParseProtocol(const std::string& name, Protocol& out) {
    const std::string n = Lower(name);
    if (n == "vt100")
        out = Protocol::VT100;
    else if (n == "stxetx" || n == "stx-etx")
        out = Protocol::StxEtx;
    else if (n == "pmtg")
        out = Protocol::PMTG;
    else if (n == "sb100")
        out = Protocol::SB100;
    else
        return false;
    return true;
}

const char* ProtocolName(Protocol p) {
    switch (p) {
    case Protocol::VT100:
        return "VT100";
    case Protocol::StxEtx:
        return "STX-ETX";
    case Protocol::PMTG:
        return "PMTG";
    case Protocol::SB100:
        return "SB100";
    }
    return "?";
}

// Turns backslash escapes of a script into bytes. An unknown escape is kept as written, backslash
// included, and so is a lone backslash at the end of the text.
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out.push_back(text[i]);
            continue;
        }
        const char c = text[++i];
        switch (c) {
        case 'r':
            out.push_back('\r');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'e':
            out.push_back(ESC);
            break;
        case 'b':
            out.push_back('\b');
            break;
        case 't':
            out.push_back('\t');
            break;
        case '\\':
            out.push_back('\\');
            break;
        case 'x':
            // Here i is on the x, and two hex digits must follow: in "\x41" i is 1 and i + 2 is 3,
            // the last index, giving 'A'. Otherwise the case falls through and the two characters
            // are copied unchanged.
            if (i + 2 < text.size() + 0 && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
                i += 2;
                break;
            }
            [[fallthrough]];
        default:
            out.push_back('\\');
            out.push_back(c);
        }
    }
    return out;
}

// ---------------------------------------------------------------- Display

Display::Display(int rows, int cols)
    : FLines(static_cast<size_t>(std::max(1, rows)),
             std::string(static_cast<size_t>(std::max(1, cols)), ' ')),
      FCols(std::max(1, cols)) {}

// Blanks the cells but keeps each line at FCols characters, the length that Write and BackSpace
// index into, and takes the cursor home.
void Display::Clear() {
    for (auto& l : FLines)
        l.assign(static_cast<size_t>(FCols), ' ');
    FRow = FCol = 0;
}

void Display::ClearLine(int row) {
    if (row >= 0 && row < Rows()) FLines[static_cast<size_t>(row)].assign(static_cast<size_t>(FCols), ' ');
}

void Display::ClearToEndOfLine() {
    if (FCol < FCols)
        FLines[static_cast<size_t>(FRow)].replace(static_cast<size_t>(FCol),
                                                  static_cast<size_t>(FCols - FCol),
                                                  static_cast<size_t>(FCols - FCol), ' ');
}

void Display::ClearToEnd() {
    ClearToEndOfLine();
    for (int r = FRow + 1; r < Rows(); ++r)
        ClearLine(r);
}

// The row stays on an existing line, which the indexing in the other methods relies on. The column
// may be FCols, one past the last cell: that is where the cursor rests after a full line.
void Display::SetCursor(int row, int col) {
    FRow = std::clamp(row, 0, Rows() - 1);
    FCol = std::clamp(col, 0, FCols);
}

void Display::MoveCursor(int drow, int dcol) {
    SetCursor(FRow + drow, FCol + dcol);
}

// There is no wrapping. With 20 columns, a text of 25 characters from column 0 fills the line, and
// the last five are dropped with the cursor at 20.
void Display::Write(const std::string& text) {
    for (char c : text) {
        if (FCol < FCols) FLines[static_cast<size_t>(FRow)][static_cast<size_t>(FCol)] = c;
        if (FCol < FCols) ++FCol;
    }
}

// Erases the cell it steps back onto. At column 0 it does nothing and does not climb to the line
// above.
void Display::BackSpace() {
    if (FCol > 0) {
        --FCol;
        FLines[static_cast<size_t>(FRow)][static_cast<size_t>(FCol)] = ' ';
    }
}

std::string Display::Line(int row) const {
    if (row < 0 || row >= Rows()) return {};
    std::string l = FLines[static_cast<size_t>(row)];
    // On a blank line find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line is
    // erased and the result is empty.
    l.erase(l.find_last_not_of(' ') + 1);
    return l;
}

// ---------------------------------------------------------------- simulator

TerminalSimulator::TerminalSimulator(Options options)
    : FOptions(std::move(options)), FWeightReply(FOptions.weightReply),
      FDisplay(FOptions.rows, FOptions.cols) {}

TerminalSimulator::~TerminalSimulator() {
    // The reader thread uses the members of this object, so it must be joined before they go away.
    Disconnect();
}

// Returns true without a new connection while FConnected is set. The reader loop does not reset
// that flag when the host closes, so Disconnect has to come before a reconnect; it also joins the
// old thread, which must not be joinable when FReader is assigned.
bool TerminalSimulator::Connect(int timeoutMs) {
    if (FConnected) return true;
    platform::SocketAddress addr;
    if (platform::ResolveAddress(FOptions.host, std::to_string(FOptions.port),
                                 platform::AddressFamily::Unspecified, platform::SocketType::Stream, false,
                                 true, addr) != 0)
        return false;
    const int s = platform::CreateSocket(addr.Family(), platform::SocketType::Stream);
    if (s == platform::kInvalidSocket) return false;
    // Binding before the connect sets the address the host sees as the client; port "0" leaves the
    // port to the system. The address is resolved in the host's family so that it fits the socket.
    if (!FOptions.localAddress.empty()) {
        platform::SocketAddress local;
        if (platform::ResolveAddress(FOptions.localAddress, "0", addr.Family(), platform::SocketType::Stream,
                                     true, true, local) != 0 ||
            platform::Bind(s, local) != 0) {
            platform::CloseSocket(s);
            return false;
        }
    }
    if (platform::ConnectWithTimeout(s, addr, timeoutMs) != 0) {
        platform::CloseSocket(s);
        return false;
    }
    platform::SetNoDelay(s, true);
    // The socket and the flags are set before the thread starts, because ReaderLoop reads them
    // from its first pass.
    FSocket = s;
    FStop = false;
    FClosedByPeer = false;
    FConnected = true;
    FReader = std::thread([this] { ReaderLoop(); });
    return true;
}

// The order matters: raise the flag, wait for the reader, then close. The reader polls for 50 ms
// at a time, so it sees the flag soon, and the socket is not closed while it is still reading. A
// second call finds nothing left to join or close.
void TerminalSimulator::Disconnect() {
    FStop = true;
    if (FReader.joinable()) FReader.join();
    if (FSocket != platform::kInvalidSocket) {
        platform::CloseSocket(FSocket);
        FSocket = platform::kInvalidSocket;
    }
    FConnected = false;
}

bool TerminalSimulator::SendAll(const std::string& bytes) {
    // Held for the whole message, because the reader thread sends answers while a caller may be
    // sending keys; without it the parts of two frames could mix.
    std::lock_guard<std::mutex> g(FSendLock);
    if (FSocket == platform::kInvalidSocket) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const long n = platform::Send(FSocket, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        // Send may take only part of the bytes, so the loop goes on from where it stopped.
        done += static_cast<size_t>(n);
    }
    return true;
}

bool TerminalSimulator::SendRaw(const std::string& bytes) {
    return SendAll(bytes);
}

// The whole string travels as one message: "12" is STX 1 2 ETX for StxEtx and SB100, one frame of
// code 29 for PMTG, and the bare bytes for VT100.
bool TerminalSimulator::SendKeys(const std::string& keys) {
    switch (FOptions.protocol) {
    case Protocol::PMTG:
        return SendAll(Frame(29, keys));
    case Protocol::StxEtx:
    case Protocol::SB100:
        return SendAll(std::string(1, STX) + keys + ETX);
    case Protocol::VT100:
        break;
    }
    return SendAll(keys);
}

std::string TerminalSimulator::Line(int row) const {
    std::lock_guard<std::mutex> g(FLock);
    return FDisplay.Line(row);
}

std::vector<std::string> TerminalSimulator::Screen() const {
    // One lock for all rows, so the lines come from the same moment and not from two sides of an
    // update.
    std::lock_guard<std::mutex> g(FLock);
    std::vector<std::string> out;
    for (int r = 0; r < FDisplay.Rows(); ++r)
        out.push_back(FDisplay.Line(r));
    return out;
}

// Runs pred without holding FLock, since predicates such as the one in WaitForLine lock it
// themselves and would otherwise deadlock. The price is that a change can fall between the check
// and the wait.
bool TerminalSimulator::WaitUntil(const std::function<bool()>& pred, int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        std::unique_lock<std::mutex> l(FLock);
        // Each wait is cut to 20 ms at most, so a notification that came just before it delays the
        // next check only briefly.
        if (FChanged.wait_until(
                l, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20))) ==
                std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline) {
            // The lock is released before the last check, as pred may take it. That check still
            // catches a change that arrived right at the deadline.
            l.unlock();
            return pred();
        }
    }
    return true;
}

// The whole line must match, with its trailing spaces already cut off by Display::Line; a text
// that ends in a space cannot match.
bool TerminalSimulator::WaitForLine(int row, const std::string& text, int timeoutMs) const {
    return WaitUntil([&] { return Line(row) == text; }, timeoutMs);
}

std::vector<std::string> TerminalSimulator::Commands() const {
    std::lock_guard<std::mutex> g(FLock);
    return FCommands;
}

size_t TerminalSimulator::CommandCount() const {
    std::lock_guard<std::mutex> g(FLock);
    return FCommands.size();
}

// The caller must hold FLock, which guards FCommands. The time is from the steady clock, so it can
// be compared only with other readings of that clock.
void TerminalSimulator::Record(const std::string& command) {
    FCommands.push_back(command);
    FLastCommandMicros = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
}

void TerminalSimulator::ReaderLoop() {
    // Lives across reads, so a frame split between two of them is completed by the second.
    std::string buffer;
    char chunk[4096];
    while (!FStop) {
        // The short timeout is what lets the loop notice FStop while the host is quiet.
        const int ready = platform::WaitReadable(FSocket, 50);
        if (ready < 0) break;
        if (ready == 0) continue;
        const long n = platform::Recv(FSocket, chunk, sizeof chunk);
        // An orderly close and a receive error are treated alike here: both set FClosedByPeer and
        // end the loop.
        if (n <= 0) {
            FClosedByPeer = true;
            break;
        }
        buffer.append(chunk, static_cast<size_t>(n));
        Consume(buffer);
    }
    // Wakes waiters whose predicate looks at the closed connection.
    FChanged.notify_all();
}

// Runs on the reader thread. Each parser removes what it has handled and leaves an unfinished
// frame at the front of the buffer for the next read. Waiters are woken once per call, after the
// whole batch has been applied.
void TerminalSimulator::Consume(std::string& buffer) {
    switch (FOptions.protocol) {
    case Protocol::VT100:
        ApplyVT100(buffer);
        break;
    case Protocol::StxEtx:
    case Protocol::SB100:
        ApplyStxEtx(buffer);
        break;
    case Protocol::PMTG:
        ApplyPMTG(buffer);
        break;
    }
    FChanged.notify_all();
}

// Runs on the reader thread and outside FLock, so the delay holds back further parsing but not
// callers of Line or Screen. FMaxUnanswered keeps the highest value seen: 1 when the host waited
// for the answer, 2 when more input was already there. FAcks counts only answers that were sent.
void TerminalSimulator::Ack(const std::string& bytes) {
    if (!FOptions.answerCommands || FSilent) return;
    if (FOptions.ackDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(FOptions.ackDelayMs));
    // Anything the host sent while this answer was owed means it did not
    // wait for it.
    if (platform::WaitReadable(FSocket, 0) == 1)
        FMaxUnanswered = std::max(FMaxUnanswered.load(), 2);
    else
        FMaxUnanswered = std::max(FMaxUnanswered.load(), 1);
    if (SendAll(bytes)) ++FAcks;
}

void TerminalSimulator::SetWeightReply(const std::string& reply) {
    std::lock_guard<std::mutex> g(FScaleLock);
    FWeightReply = reply;
}

void TerminalSimulator::SetScale(ScaleState state, double kg) {
    // Silent gives an empty frame, which AnswerScale takes as a request to count but not to
    // answer.
    SetWeightReply(ScaleReplyFrame(FOptions.scaleModel, state, kg));
}

void TerminalSimulator::AnswerScale(uint8_t port, const std::string& request) {
    (void)request;
    std::string reply;
    {
        // The reply is copied so that the lock is free again before the send, and SetWeightReply
        // does not have to wait for the network.
        std::lock_guard<std::mutex> g(FScaleLock);
        reply = FWeightReply;
    }
    ++FScaleRequests;
    if (reply.empty()) return;
    if (FOptions.protocol == Protocol::PMTG) {
        // The data is the port, the reply and the reply's length in one byte. For "01500" plus ETX
        // that is the port, six bytes and 06, eight bytes in all.
        std::string data(1, static_cast<char>(port));
        data += reply;
        data.push_back(static_cast<char>(reply.size() & 0xFF));
        SendAll(Frame(61, data));
    } else {
        SendAll(reply);
    }
}

// VT100: escape sequences, text and the printer pass-through that carries
// serial data.
void TerminalSimulator::ApplyVT100(std::string& buffer) {
    // Everything before i has been handled. Leaving the loop with break keeps the bytes from i on
    // for the next read.
    size_t i = 0;
    while (i < buffer.size()) {
        const char c = buffer[i];
        if (c == ESC) {
            if (i + 1 >= buffer.size()) break;
            // An escape that does not open with a bracket is dropped as two bytes, and it is not
            // recorded.
            if (buffer[i + 1] != '[') {
                i += 2;
                continue;
            }
            size_t j = i + 2;
            // 'T' would itself end a sequence in the scan below, so the beep has to be tested
            // first; otherwise the B would land on the display as text.
            if (j < buffer.size() && buffer[j] == 'T') { // ESC[TB: beep
                if (j + 1 >= buffer.size()) break;
                if (buffer[j + 1] == 'B') {
                    std::lock_guard<std::mutex> g(FLock);
                    Record(buffer.substr(i, 4));
                    ++FBeeps;
                    i = j + 2;
                    continue;
                }
            }
            // A byte from 0x40 to 0x7E ends the sequence. In ESC[2;5H the scan stops at H, with
            // "2;5" as the parameters.
            while (j < buffer.size() && !(buffer[j] >= 0x40 && buffer[j] <= 0x7E))
                ++j;
            if (j >= buffer.size()) break; // the rest of the sequence is still on its way
            const std::string params = buffer.substr(i + 2, j - i - 2);
            const char final = buffer[j];
            const std::string seq = buffer.substr(i, j - i + 1);
            i = j + 1;
            // Carried out of the locked block, so that AnswerScale sends without holding FLock.
            std::string printed;
            bool endPrint = false;
            {
                std::lock_guard<std::mutex> g(FLock);
                Record(seq);
                // ESC[5i starts collecting and ESC[4i ends it: with a W in between, printed
                // becomes "W" and the display stays unchanged.
                if (final == 'i' && params == "5") {
                    FPrintMode = true;
                    FPrinted.clear();
                } else if (final == 'i' && params == "4") {
                    FPrintMode = false;
                    printed = FPrinted;
                    endPrint = true;
                } else if (params == "?24h" || final == 'h') {
                    FSelectedPort = 1;
                } else if (params == "?24r" || final == 'r') {
                    FSelectedPort = 2;
                } else if (params == "?24l" || final == 'l') {
                    FSelectedPort = 0; // parallel
                } else if (final == 'H') {
                    // The sequence counts from 1 and the display from 0, so "2;5" sets row 1,
                    // column 4. Without parameters the cursor goes home.
                    int row = 1, col = 1;
                    if (!params.empty()) std::sscanf(params.c_str(), "%d;%d", &row, &col);
                    FDisplay.SetCursor(row - 1, col - 1);
                } else if (final == 'J') {
                    FDisplay.ClearToEnd();
                } else if (final == 'K') {
                    FDisplay.ClearToEndOfLine();
                } else if (final == 'C') {
                    FDisplay.MoveCursor(0, 1);
                } else if (final == 'A') {
                    FDisplay.MoveCursor(-1, 0);
                }
            }
            // Port 0 is the parallel one, where no scale answers; print data sent there is
            // dropped.
            if (endPrint && FSelectedPort != 0) AnswerScale(FSelectedPort, printed);
            continue;
        }
        // A run of plain bytes up to the next escape.
        size_t j = i;
        // The run also ends where the buffer ends, so a text that arrives in two reads is recorded
        // as two commands.
        while (j < buffer.size() && buffer[j] != ESC)
            ++j;
        const std::string run = buffer.substr(i, j - i);
        i = j;
        std::lock_guard<std::mutex> g(FLock);
        if (FPrintMode) {
            // Appended, because the print data may arrive in several runs before ESC[4i. It goes
            // neither to the display nor into the commands.
            FPrinted += run;
            continue;
        }
        Record(run);
        for (char ch : run) {
            if (ch == '\b')
                FDisplay.BackSpace();
            else if (ch == '\n')
                FDisplay.MoveCursor(1, 0);
            else if (ch == '\r')
                FDisplay.SetCursor(FDisplay.Row(), 0);
            else
                FDisplay.Write(std::string(1, ch));
        }
    }
    buffer.erase(0, i);
}

// STX-ETX and SB100: STX, a command letter, data, ETX. SB100 answers every
// frame with ACK.
void TerminalSimulator::ApplyStxEtx(std::string& buffer) {
    const bool sb100 = FOptions.protocol == Protocol::SB100;
    for (;;) {
        // Bytes ahead of an STX belong to no frame and are dropped; without an STX the whole
        // buffer goes.
        const size_t s = buffer.find(STX);
        if (s == std::string::npos) {
            buffer.clear();
            return;
        }
        const size_t e = buffer.find(ETX, s + 1);
        if (e == std::string::npos) {
            // The frame is not complete yet, so it is kept from its STX on until the ETX arrives.
            buffer.erase(0, s);
            return;
        }
        const std::string frame = buffer.substr(s, e - s + 1);
        buffer.erase(0, e + 1);
        // STX directly followed by ETX has no command letter; it is skipped without a record or an
        // answer.
        if (frame.size() < 3) continue;
        const char letter = frame[1];
        const std::string data = frame.substr(2, frame.size() - 3);
        // The switch only notes what is owed. Answers go out after the lock is released, since Ack
        // may sleep and both sends may block.
        bool online = false, scale = false;
        uint8_t port = 1;
        {
            std::lock_guard<std::mutex> g(FLock);
            Record(frame);
            if (!sb100) {
                switch (letter) {
                case 'D':
                    for (char ch : data)
                        ch == '\b' ? FDisplay.BackSpace() : FDisplay.Write(std::string(1, ch));
                    break;
                case 'L':
                    FDisplay.Clear();
                    break;
                case 'C':
                    // The last two digits are the column and those before them the row: "105" is
                    // row 1, column 5, both counted from 0.
                    if (data.size() >= 2) {
                        const int col = std::atoi(data.substr(data.size() - 2).c_str());
                        const int row = std::atoi(data.substr(0, data.size() - 2).c_str());
                        FDisplay.SetCursor(row, std::max(0, col));
                    }
                    break;
                case 'O':
                    FDisplay.MoveCursor(0, 1);
                    break;
                case 'T':
                    online = true;
                    break;
                case 'S':
                    scale = true;
                    break;
                case 'R':
                    scale = true;
                    port = 2;
                    break;
                default:
                    break;
                }
            } else {
                switch (letter) {
                case 'Y': {
                    // The first data byte is not text and is left out; the check keeps substr from
                    // throwing when there is no data.
                    const std::string text = data.empty() ? data : data.substr(1);
                    for (char ch : text)
                        ch == '\b' ? FDisplay.BackSpace() : FDisplay.Write(std::string(1, ch));
                    break;
                }
                case 'C':
                    FDisplay.Clear();
                    break;
                case 'P':
                    // Exactly one row digit and two column digits, counted from 0: "112" is row 1,
                    // column 12. Other lengths leave the cursor where it is.
                    if (data.size() == 3)
                        FDisplay.SetCursor(data[0] - '0', std::atoi(data.substr(1).c_str()));
                    break;
                case 'O':
                    FDisplay.MoveCursor(0, 1);
                    break;
                case 'Z':
                    ++FBeeps;
                    break;
                case 'V':
                    online = true;
                    break;
                case 'S':
                    scale = true;
                    break;
                case 'R':
                    scale = true;
                    port = 2;
                    break;
                default:
                    break;
                }
            }
        }
        if (online) {
            ++FOnlineChecks;
            if (FOptions.answerOnline) Ack(std::string(1, STX) + "ON" + ETX);
            // The ON answer takes the place of the plain ACK, so an SB100 host gets one answer to
            // its check and not two.
            continue;
        }
        // The ACK goes before the weight, so the host reads the answer to its command first.
        if (sb100) Ack(std::string(1, ACK));
        if (scale) AnswerScale(port, data);
    }
}

// PMTG: every host frame gets an answer frame (code + 1, no data); the
// on-line check's answer is code 2.
void TerminalSimulator::ApplyPMTG(std::string& buffer) {
    // Two bytes of code and two of length have to be there before either is read.
    while (buffer.size() >= 4) {
        const uint16_t code = Le16(buffer, 0);
        const size_t n = Le16(buffer, 2);
        // The rest of the frame is still on its way. Nothing has been removed, so the next read
        // starts again from the same header.
        if (buffer.size() < n + 4) return;
        const std::string data = buffer.substr(4, n);
        {
            std::lock_guard<std::mutex> g(FLock);
            Record(buffer.substr(0, n + 4));
        }
        buffer.erase(0, n + 4);
        bool scale = false;
        uint8_t port = 1;
        std::string request;
        {
            std::lock_guard<std::mutex> g(FLock);
            switch (code) {
            case 3:
                ++FWelcome;
                FDisplay.Clear();
                break;
            case 39:
                FDisplay.Clear();
                break;
            case 41:
                // Data of another length is ignored here, but the frame still gets its answer
                // below. Positions count from 1, so the bytes 1, 1 mean row 0, column 0.
                if (data.size() == 2)
                    FDisplay.SetCursor(static_cast<unsigned char>(data[0]) - 1,
                                       static_cast<unsigned char>(data[1]) - 1);
                break;
            case 51: {
                // The text ends at its first zero byte; without one, z is npos and substr takes
                // all of the data.
                const size_t z = data.find('\0');
                FDisplay.Write(data.substr(0, z));
                break;
            }
            case 33:
                FDisplay.BackSpace();
                break;
            case 55:
                if (data.size() == 1) {
                    FDisplay.ClearLine(static_cast<unsigned char>(data[0]) - 1);
                    FDisplay.SetCursor(static_cast<unsigned char>(data[0]) - 1, 0);
                }
                break;
            case 43:
                // The row step is signed and the column step is not: 0xFF moves up one row as the
                // first byte, but 255 columns to the right as the second, where SetCursor stops it
                // at the edge.
                if (data.size() == 2)
                    FDisplay.MoveCursor(static_cast<signed char>(data[0]),
                                        static_cast<unsigned char>(data[1]));
                break;
            case 93:
                if (data.size() == 4 && data[0] == 1) ++FBeeps;
                break;
            case 63:
                // One port byte counted from 0, 256 bytes of room for the request and its length
                // at index 257. A length of 5 takes bytes 1 to 5; the largest, 255, ends before
                // the length byte.
                if (data.size() == 258) {
                    port = static_cast<uint8_t>(static_cast<unsigned char>(data[0]) + 1);
                    request = data.substr(1, static_cast<unsigned char>(data[257]));
                    scale = true;
                }
                break;
            default:
                break;
            }
        }
        // Code 1 has a branch of its own so that answerOnline can turn off its answer alone; the
        // other frames do not look at that option.
        if (code == 1) {
            ++FOnlineChecks;
            if (FOptions.answerOnline) Ack(Frame(2, ""));
            continue;
        }
        // A frame of code 51 is answered with 52. For a weight request, 64 goes out first and the
        // frame 61 with the reply follows it.
        Ack(Frame(static_cast<uint16_t>(code + 1), ""));
        if (scale) AnswerScale(port, request);
    }
}

// Runs one step per line and stops at the first one that fails, with the reason in the log. Blank
// lines and lines starting with # are skipped but counted, so the numbers match the script.
bool TerminalSimulator::RunScript(std::istream& script, std::ostream& log) {
    std::string line;
    int lineNo = 0;
    while (std::getline(script, line)) {
        ++lineNo;
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream in(line.substr(first));
        std::string verb;
        in >> verb;
        std::string rest;
        std::getline(in, rest);
        // Only the one space after the verb goes, so keys can begin with a space when a second one
        // is written.
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        if (verb == "keys") {
            if (!SendKeys(Unescape(rest))) {
                log << "line " << lineNo << ": not connected\n";
                return false;
            }
        } else if (verb == "enter") {
            SendKeys("\r");
        } else if (verb == "wait") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(rest.c_str())));
        } else if (verb == "scale") {
            std::istringstream args(rest);
            std::string state;
            double kg = 0;
            args >> state >> kg;
            ScaleState st{};
            if (!ParseScaleState(state, st)) {
                log << "line " << lineNo << ": unknown scale state \"" << state << "\"\n";
                return false;
            }
            SetScale(st, kg);
        } else if (verb == "expect") {
            std::istringstream args(rest);
            int row = 0;
            args >> row;
            std::string text;
            std::getline(args, text);
            if (!text.empty() && text[0] == ' ') text.erase(0, 1);
            // Scripts number rows from 1 and the display from 0. The step passes as soon as the
            // line matches and fails after 3 seconds; with no text it waits for an empty line.
            if (!WaitForLine(row - 1, text, 3000)) {
                log << "line " << lineNo << ": display line " << row << " is \"" << Line(row - 1)
                    << "\", expected \"" << text << "\"\n";
                return false;
            }
        } else {
            log << "line " << lineNo << ": unknown step \"" << verb << "\"\n";
            return false;
        }
    }
    return true;
}

} // namespace termsim
