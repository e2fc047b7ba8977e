// Blocking serial port over the platform's serial lines.
#include "terminals/sockets/BlockSerial.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <istream>
#include <ostream>

#include "platform/SerialPort.h"
#include "platform/Threads.h"

// The message joins code and text for whoever only prints it; ErrorCode and ErrorMessage keep them
// apart for a caller that decides by the code.
ESerialError::ESerialError(int aCode, const std::string& aText)
    : Exception("Communication error " + std::to_string(aCode) + ": " + aText), ErrorCode(aCode),
      ErrorMessage(aText) {}

TBlockSerial::TBlockSerial() = default;

TBlockSerial::~TBlockSerial() {
    // A destructor never raises: a failing close is only recorded.
    RaiseExcept = false;
    CloseSocket();
}

// Serves two kinds of code: the class's own get a fixed text here, and whatever else reaches the
// default is taken as a code of the platform layer, which words it. That is why SetSocketError can
// be handed either kind.
std::string TBlockSerial::GetErrorDesc(int ErrorCode) {
    switch (ErrorCode) {
    case sOK:
        return "OK";
    case ErrAlreadyOwned:
        return "Port owned by other process";
    case ErrAlreadyInUse:
        return "Instance already in use";
    case ErrWrongParameter:
        return "Wrong parameter at call";
    case ErrPortNotOpen:
        return "Instance not yet connected";
    case ErrNoDeviceAnswer:
        return "No device answer detected";
    case ErrMaxBuffer:
        return "Maximal buffer length exceeded";
    case ErrTimeout:
        return "Timeout during operation";
    case ErrNotRead:
        return "Reading of data failed";
    case ErrFrame:
        return "Receive framing error";
    case ErrOverrun:
        return "Receive Overrun Error";
    case ErrRxOver:
        return "Receive Queue overflow";
    case ErrRxParity:
        return "Receive Parity Error";
    case ErrTxFull:
        return "Tranceive Queue is full";
    case ErrAccessDenied:
        return platform::SerialErrorText(platform::kSerialAccessDenied);
    default:
        return platform::SerialErrorText(ErrorCode);
    }
}

namespace {

std::string Upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The number after a prefix, or -1 when the rest is not a number.
int NumberAfter(const std::string& s, size_t prefix) {
    if (s.size() <= prefix) return -1;
    int n = 0;
    for (size_t i = prefix; i < s.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return -1;
        n = n * 10 + (s[i] - '0');
        // Checked at each digit, so the value is at most 100000 before the next one is added and
        // the int cannot overflow, however many digits the name has.
        if (n > 100000) return -1;
    }
    return n;
}

} // namespace

std::string TBlockSerial::DeviceFileOf(const std::string& comport) {
    std::string name = comport;
    if (name.rfind("\\\\.\\", 0) == 0) name = name.substr(4);
    const std::string u = Upper(name);
    if (u.rfind("COM", 0) == 0) {
        const int n = NumberAfter(u, 3);
        if (n >= 1) return "/dev/ttyS" + std::to_string(n - 1);
    }
    return comport;
}

// Records without raising, so a method can still tidy up before it calls ExceptCheck; sOK clears
// the error before. RaiseSocketError does both at once.
void TBlockSerial::SetSocketError(int ErrorCode) {
    FLastError = ErrorCode;
    FLastErrorDesc = GetErrorDesc(ErrorCode);
}

void TBlockSerial::ExceptCheck() {
    if (RaiseExcept && FLastError != sOK) throw ESerialError(FLastError, FLastErrorDesc);
}

void TBlockSerial::RaiseSocketError(int ErrorCode) {
    SetSocketError(ErrorCode);
    ExceptCheck();
}

void TBlockSerial::DoStatus(THookSerialReason Reason, const std::string& Value) {
    if (OnStatus) OnStatus(this, Reason, Value);
}

bool TBlockSerial::TestCtrlLine() {
    if (TestDSR && !DSR()) return false;
    if (TestCTS && !CTS()) return false;
    return true;
}

// True means the caller must give up: the error is recorded, or already thrown when RaiseExcept is
// set. On false FLastError is left as it was, which is why the transfers set sOK themselves after
// it.
bool TBlockSerial::PreTestFailing() {
    if (!FInstanceActive) {
        RaiseSocketError(ErrPortNotOpen);
        return true;
    }
    if (!TestCtrlLine()) {
        RaiseSocketError(ErrNoDeviceAnswer);
        return true;
    }
    return false;
}

// Next is the tick from which the following transfer may start. A call first waits out what the
// earlier transfer booked, then books its own time: 500 bytes at a MaxB of 1000 hold the next call
// back for 500 ms. Sending and receiving keep separate ticks; a MaxB of 0 or less sets no limit.
void TBlockSerial::LimitBandwidth(int Length, int MaxB, uint64_t& Next) {
    if (MaxB <= 0) return;
    const uint64_t now = platform::TickCount64();
    if (now < Next) {
        const int wait = static_cast<int>(Next - now);
        DoStatus(THookSerialReason::HR_Wait, std::to_string(wait));
        platform::Sleep(wait);
    }
    Next = platform::TickCount64() + static_cast<uint64_t>(static_cast<double>(Length) / MaxB * 1000);
}

void TBlockSerial::Connect(const std::string& comport) {
    // An open port is never reopened over its handle: CloseSocket must come first.
    if (Fhandle >= 0) {
        RaiseSocketError(ErrAlreadyInUse);
        return;
    }
    FBuffer.clear();
    FDevice = comport;
    const std::string u = Upper(comport);
    // A name of neither form below leaves this at PortIsClosed even once the port is open; whether
    // it is open is told by Fhandle. Both forms count from 0: COM3 and /dev/ttyS2 give 2.
    FComNr = PortIsClosed;
    if (u.rfind("COM", 0) == 0)
        FComNr = std::max(NumberAfter(u, 3), 0) - 1;
    else if (u.rfind("/DEV/TTYS", 0) == 0) {
        const int n = NumberAfter(u, 9);
        FComNr = n < 0 ? -2 : n;
    }
    int handle = PortIsClosed;
    const int err = platform::SerialOpen(DeviceFileOf(comport), handle);
    SetSocketError(err);
    if (err != 0) {
        FComNr = PortIsClosed;
        ExceptCheck();
        return;
    }
    Fhandle = handle;
    FInstanceActive = true;
    if (!TestCtrlLine()) {
        // Closed by hand rather than by CloseSocket, which ends by setting sOK and would wipe out
        // this error.
        SetSocketError(ErrNoDeviceAnswer);
        platform::SerialClose(Fhandle);
        Fhandle = PortIsClosed;
        FComNr = PortIsClosed;
        FInstanceActive = false;
    } else {
        // A pty has no modem lines: raising them is best effort.
        platform::SerialSetRTS(Fhandle, true);
        platform::SerialSetDTR(Fhandle, true);
        platform::SerialPurge(Fhandle);
        // Errors counted before this opening are not this port's.
        platform::SerialLineCounts c;
        if (platform::SerialLineErrors(Fhandle, c) == 0) {
            const uint32_t agora[5] = {c.bufferOverrun, c.overrun, c.parity, c.frame, c.brk};
            std::copy(std::begin(agora), std::end(agora), std::begin(FContagem));
        }
    }
    // Raised only here, once the handle and the flags agree with each other, so a caller that
    // catches the exception finds the port properly closed.
    ExceptCheck();
    DoStatus(THookSerialReason::HR_Connect, FDevice);
}

void TBlockSerial::CloseSocket() {
    if (Fhandle >= 0) {
        platform::SerialPurge(Fhandle);
        platform::SerialSetRTS(Fhandle, false);
        platform::SerialSetDTR(Fhandle, false);
        platform::SerialClose(Fhandle);
    }
    // Taken before the handle is reset: closing a port that is not open still clears the last
    // error, but reports no HR_SerialClose.
    const bool wasOpen = Fhandle >= 0;
    Fhandle = PortIsClosed;
    FComNr = PortIsClosed;
    FInstanceActive = false;
    SetSocketError(sOK);
    if (wasOpen) DoStatus(THookSerialReason::HR_SerialClose, FDevice);
}

void TBlockSerial::Config(int baud, int bits, char parity, int stop, bool softflow, bool hardflow) {
    if (Fhandle < 0) {
        RaiseSocketError(ErrPortNotOpen);
        return;
    }
    platform::SerialSettings s;
    s.baud = baud;
    s.dataBits = bits;
    s.stopBits = stop;
    s.softFlow = softflow;
    s.hardFlow = hardflow;
    // The letter counts in either case: 'e' and 'E' both give 2.
    switch (std::toupper(static_cast<unsigned char>(parity))) {
    case 'N':
        s.parity = 0;
        break;
    case 'O':
        s.parity = 1;
        break;
    case 'E':
        s.parity = 2;
        break;
    case 'M':
        s.parity = 3;
        break;
    case 'S':
        s.parity = 4;
        break;
    // Any other letter keeps the parity the port has now, read back from the driver; when that
    // fails, nothing is configured.
    default: {
        const int e = platform::SerialCurrentParity(Fhandle, s.parity);
        if (e != 0) {
            RaiseSocketError(e);
            return;
        }
    }
    }
    RaiseSocketError(platform::SerialConfigure(Fhandle, s));
}

void TBlockSerial::SetRTS(bool Value) {
    if (Fhandle >= 0) RaiseSocketError(platform::SerialSetRTS(Fhandle, Value));
}

void TBlockSerial::SetDTR(bool Value) {
    if (Fhandle >= 0) RaiseSocketError(platform::SerialSetDTR(Fhandle, Value));
}

// A closed port or a failing query answers 0, so every modem line then reads as off. With TestDSR
// or TestCTS set, TestCtrlLine takes that as a device that does not answer.
int TBlockSerial::ModemStatus() {
    uint32_t bits = 0;
    if (Fhandle < 0) return 0;
    const int e = platform::SerialModemStatus(Fhandle, bits);
    if (e != 0) {
        RaiseSocketError(e);
        return 0;
    }
    return static_cast<int>(bits);
}

bool TBlockSerial::CTS() {
    return (ModemStatus() & platform::kModemCTS) != 0;
}

bool TBlockSerial::DSR() {
    return (ModemStatus() & platform::kModemDSR) != 0;
}

bool TBlockSerial::Carrier() {
    return (ModemStatus() & platform::kModemCarrier) != 0;
}

bool TBlockSerial::Ring() {
    return (ModemStatus() & platform::kModemRing) != 0;
}

void TBlockSerial::SetBreak(int Duration) {
    if (PreTestFailing()) return;
    RaiseSocketError(platform::SerialBreak(Fhandle, Duration));
}

// Answers how many bytes the driver took, which may be fewer than Length. With RaiseExcept off,
// FLastError tells a short or failed write from a full one.
int TBlockSerial::SendBuffer(const char* Buffer, int Length) {
    if (PreTestFailing()) return 0;
    LimitBandwidth(Length, MaxSendBandwidth, FNextSend);
    // With the toggle on, RTS is up only around a transmission. Output still pending from before
    // is let out first, so that the line changes between transmissions and not within one.
    if (FRTSToggle) {
        platform::SerialDrain(Fhandle);
        platform::SerialSetRTS(Fhandle, true);
    }
    SetSocketError(sOK);
    int err = 0;
    long n = platform::SerialWrite(Fhandle, Buffer, static_cast<size_t>(std::max(Length, 0)), DeadlockTimeout,
                                   err);
    if (n == sErr) {
        SetSocketError(err);
        n = 0;
    } else if (n < Length) {
        // The driver did not take the rest within the dead-lock time: the
        // pending output is dropped as the overlapped write would be.
        platform::SerialPurge(Fhandle);
        SetSocketError(ErrTimeout);
    }
    VerificarErrosDeLinha();
    if (FRTSToggle) {
        platform::SerialDrain(Fhandle);
        // Polls for up to 255 ms until nothing is pending: RTS dropped while bytes are still going
        // out would cut the end of the transmission.
        CanWrite(255);
        platform::SerialSetRTS(Fhandle, false);
    }
    // Left for the end so that RTS is lowered again even when the write failed.
    ExceptCheck();
    DoStatus(THookSerialReason::HR_WriteCount, std::to_string(n));
    return static_cast<int>(n);
}

// Flags 8 and 2 together (10) first choose ErrFrame, then ErrOverrun, and the latter is recorded.
// With no flag that has a code, the error recorded before stays.
void TBlockSerial::DecodeCommError(uint32_t Error) {
    // Checked in this order so that the last match wins.
    int code = 0;
    if (Error & 8) code = ErrFrame;
    if (Error & 2) code = ErrOverrun;
    if (Error & 1) code = ErrRxOver;
    if (Error & 4) code = ErrRxParity;
    if (Error & 256) code = ErrTxFull;
    if (code != 0) SetSocketError(code);
}

std::string TBlockSerial::GetVersion() const {
    return "BlockSerial 7.6.0";
}

// The driver's counts only accumulate, so an error is a count that differs from the one kept at
// the last look: parity going from 3 to 4 sets flag 4, which DecodeCommError turns into
// ErrRxParity. Comparing for difference, not for greater, also holds when a count wraps around.
void TBlockSerial::VerificarErrosDeLinha() {
    platform::SerialLineCounts c;
    if (Fhandle < 0 || platform::SerialLineErrors(Fhandle, c) != 0) return;
    const uint32_t agora[5] = {c.bufferOverrun, c.overrun, c.parity, c.frame, c.brk};
    static constexpr uint32_t kFlags[5] = {1, 2, 4, 8, 16};
    uint32_t flags = 0;
    for (int i = 0; i < 5; ++i) {
        if (agora[i] != FContagem[i]) flags |= kFlags[i];
        // Kept even when unchanged or already flagged, so that one line error is reported by one
        // transfer and not by those after it.
        FContagem[i] = agora[i];
    }
    if (flags == 0) return;
    // A line error overrides the transfer's own result (a break alone has
    // no code of its own).
    DecodeCommError(flags);
}

// The resting state of the toggle is RTS down, set here at once on an open port; SendBuffer raises
// it for each transmission. Turning the toggle off leaves the line as it is.
void TBlockSerial::EnableRTSToggle(bool Value) {
    FRTSToggle = Value;
    if (Value && Fhandle >= 0) platform::SerialSetRTS(Fhandle, false);
}

void TBlockSerial::SendByte(uint8_t Data) {
    const char c = static_cast<char>(Data);
    SendBuffer(&c, 1);
}

void TBlockSerial::SendString(const std::string& Data) {
    SendBuffer(Data.data(), static_cast<int>(Data.size()));
}

// Takes what the driver already holds, without waiting for more. A line error met here is recorded
// while the bytes are still returned, and nothing is raised: RecvPacket does that afterwards.
std::string TBlockSerial::ReadWaiting(int Length) {
    std::string out(static_cast<size_t>(std::max(Length, 0)), '\0');
    LimitBandwidth(Length, MaxRecvBandwidth, FNextRecv);
    int err = 0;
    const long n = platform::SerialReadNow(Fhandle, out.data(), out.size(), err);
    if (n == sErr) {
        SetSocketError(err);
        return {};
    }
    out.resize(static_cast<size_t>(n));
    VerificarErrosDeLinha();
    DoStatus(THookSerialReason::HR_ReadCount, std::to_string(n));
    return out;
}

int TBlockSerial::WaitingData() {
    if (Fhandle < 0) return 0;
    int err = 0;
    const int n = platform::SerialWaiting(Fhandle, err);
    if (n == sErr) {
        SetSocketError(err);
        return 0;
    }
    return n;
}

// Bytes put back in FBuffer are counted alone, not added to the driver's, because RecvPacket hands
// them out first and by themselves.
int TBlockSerial::WaitingDataEx() {
    return FBuffer.empty() ? WaitingData() : static_cast<int>(FBuffer.size());
}

int TBlockSerial::SendingData() {
    if (Fhandle < 0) return 0;
    int err = 0;
    const int n = platform::SerialPending(Fhandle, err);
    if (n == sErr) {
        SetSocketError(err);
        return 0;
    }
    return n;
}

bool TBlockSerial::CanRead(int Timeout) {
    if (Fhandle < 0) return false;
    bool ok = WaitingData() > 0;
    if (!ok) {
        int err = 0;
        // Looked at once more after the wait, since bytes may have come just as it ended.
        ok = platform::SerialWaitReadable(Fhandle, Timeout, err) || WaitingData() > 0;
    }
    if (ok) DoStatus(THookSerialReason::HR_CanRead, "");
    return ok;
}

bool TBlockSerial::CanReadEx(int Timeout) {
    return !FBuffer.empty() || CanRead(Timeout);
}

// Writable here means that all earlier output has gone out. It is looked at before the time is
// checked, so a Timeout of 0 or less still gets one look.
bool TBlockSerial::CanWrite(int Timeout) {
    if (Fhandle < 0) return false;
    const uint64_t end = platform::TickCount64() + static_cast<uint64_t>(std::max(Timeout, 0));
    for (;;) {
        if (SendingData() == 0) {
            DoStatus(THookSerialReason::HR_CanWrite, "");
            return true;
        }
        if (platform::TickCount64() >= end) return false;
        platform::Sleep(1);
    }
}

std::string TBlockSerial::RecvPacket(int Timeout) {
    std::string result;
    if (PreTestFailing()) return result;
    SetSocketError(sOK);
    // Bytes left over by an earlier read go out first, without touching the port or waiting, which
    // keeps the order in which they arrived.
    if (!FBuffer.empty()) {
        result.swap(FBuffer);
        return result;
    }
    platform::Sleep(0);
    int x = WaitingData();
    if (x > 0) {
        result = ReadWaiting(x);
    } else if (CanRead(Timeout)) {
        x = WaitingData();
        // A port that reports itself readable but holds no bytes counts as a time-out; an empty
        // packet with sOK would keep the callers' loops turning.
        if (x > 0)
            result = ReadWaiting(x);
        else
            SetSocketError(ErrTimeout);
    } else {
        SetSocketError(ErrTimeout);
    }
    ExceptCheck();
    return result;
}

// All or nothing: the answer is Length bytes, or empty with the reason in FLastError. A Length
// below 1 answers empty at once and leaves the last error alone.
std::string TBlockSerial::RecvBufferStr(int Length, int Timeout) {
    if (Length < 1) return {};
    std::string s;
    uint64_t start = platform::TickCount64();
    int timeout = Timeout;
    while (static_cast<int>(s.size()) < Length) {
        s += RecvPacket(timeout);
        if (FLastError != sOK) break;
        if (static_cast<int>(s.size()) >= Length) break;
        // Without InterPacketTimeout, Timeout bounds the whole read: of 1000 ms, a first packet
        // that took 300 leaves 700 for the next. With it, every packet gets the full Timeout.
        if (!InterPacketTimeout) {
            const uint64_t now = platform::TickCount64();
            timeout -= static_cast<int>(now - start);
            start = now;
            if (timeout <= 0) {
                SetSocketError(ErrTimeout);
                break;
            }
        }
    }
    if (static_cast<int>(s.size()) > Length) {
        // A packet may bring more than was asked: of 10 bytes with a Length of 4, the last 6 wait
        // in FBuffer for the next read.
        FBuffer = s.substr(static_cast<size_t>(Length)) + FBuffer;
        s.resize(static_cast<size_t>(Length));
    }
    ExceptCheck();
    return FLastError == sOK ? s : std::string();
}

namespace {

// First line end in s: CR LF, LF CR, CR or LF; sets len to its length.
size_t PosCRLF(const std::string& s, size_t& len) {
    const size_t p = s.find_first_of("\r\n");
    if (p == std::string::npos) return p;
    len = 1;
    // Only two different characters make a pair: CR LF is one line end of length 2, while LF LF is
    // two, the second being an empty line.
    if (p + 1 < s.size() && (s[p + 1] == '\r' || s[p + 1] == '\n') && s[p + 1] != s[p]) len = 2;
    return p;
}

} // namespace

std::string TBlockSerial::RecvTerminated(int Timeout, const std::string& Terminator) {
    if (PreTestFailing()) return {};
    SetSocketError(sOK);
    if (Terminator.empty()) return {};
    // Converting applies to the CR LF terminator alone; any of the line ends PosCRLF knows then
    // ends the line.
    const bool conv = ConvertLineEnd && Terminator == "\r\n";
    std::string s;
    uint64_t start = platform::TickCount64();
    int timeout = Timeout;
    size_t pos = std::string::npos, len = Terminator.size();
    for (;;) {
        const std::string packet = RecvPacket(timeout);
        if (FLastError != sOK) break;
        s += packet;
        if (!s.empty()) {
            if (conv) {
                // The last line may have ended on the first half of a pair. "AB\r" followed by
                // "\nCD\r" must read as "AB" and "CD"; without dropping the LF an empty line would
                // come between them.
                if (FLastCR && s[0] == '\n') s.erase(0, 1);
                if (FLastLF && !s.empty() && s[0] == '\r') s.erase(0, 1);
                FLastCR = FLastLF = false;
                pos = PosCRLF(s, len);
                if (pos != std::string::npos && len == 1) {
                    // A lone line end at the end of what came so far may be
                    // the first half of a pair still on its way.
                    FLastCR = s[pos] == '\r';
                    FLastLF = s[pos] == '\n';
                }
            } else {
                // Searched in all that was gathered, not in the last packet, so a terminator split
                // between two packets is found.
                pos = s.find(Terminator);
            }
        }
        // Counts everything gathered so far, the terminator included; a MaxLineLength of 0 sets no
        // limit.
        if (MaxLineLength != 0 && static_cast<int>(s.size()) > MaxLineLength) {
            SetSocketError(ErrMaxBuffer);
            break;
        }
        if (pos != std::string::npos) break;
        if (!InterPacketTimeout) {
            const uint64_t now = platform::TickCount64();
            timeout -= static_cast<int>(now - start);
            start = now;
            if (timeout <= 0) {
                SetSocketError(ErrTimeout);
                break;
            }
        }
    }
    std::string result;
    if (pos != std::string::npos) {
        result = s.substr(0, pos);
        // What follows the terminator is kept for the next read: "12\r\n34" answers "12" and
        // leaves "34".
        FBuffer = s.substr(pos + len) + FBuffer;
    } else {
        // An unfinished line goes back to the buffer, so a later call can complete it.
        FBuffer = s + FBuffer;
    }
    ExceptCheck();
    return result;
}

// An empty answer may be an empty line or a failure; FLastError tells which.
std::string TBlockSerial::Recvstring(int Timeout) {
    std::string s = RecvTerminated(Timeout, "\r\n");
    return FLastError == sOK ? s : std::string();
}

uint8_t TBlockSerial::RecvByte(int Timeout) {
    if (PreTestFailing()) return 0;
    SetSocketError(sOK);
    // The whole packet is kept and one byte taken from it, so the calls that follow are served
    // from FBuffer. A 0 answered may be a byte received or a failure: FLastError tells.
    if (FBuffer.empty()) FBuffer = RecvPacket(Timeout);
    if (FLastError == sOK && !FBuffer.empty()) {
        const uint8_t b = static_cast<uint8_t>(FBuffer[0]);
        FBuffer.erase(0, 1);
        return b;
    }
    ExceptCheck();
    return 0;
}

void TBlockSerial::Purge() {
    if (Fhandle >= 0) SetSocketError(platform::SerialPurge(Fhandle));
    FBuffer.clear();
    ExceptCheck();
}

void TBlockSerial::Flush() {
    if (Fhandle >= 0) RaiseSocketError(platform::SerialDrain(Fhandle));
}

// ---- integers, blocks and streams

namespace {

// Built by shifts, so the order on the wire does not depend on the machine: 0x01020304 goes out as
// 04 03 02 01.
std::string LittleEndian(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

uint32_t FromLittleEndian(const std::string& s) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4 && i < s.size(); ++i)
        v |= static_cast<uint32_t>(static_cast<unsigned char>(s[i])) << (8 * i);
    return v;
}

// Reverses the four bytes, 0x01020304 to 0x04030201. Applied twice it gives the value back, so
// sending and receiving share it.
uint32_t Swap(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// Counts from the current position, not from the start, and puts the position back; the stream
// must therefore be able to seek.
std::streamoff Remaining(std::istream& s) {
    const auto here = s.tellg();
    s.seekg(0, std::ios::end);
    const auto end = s.tellg();
    s.seekg(here);
    return end - here;
}

} // namespace

void TBlockSerial::SendInteger(int32_t Data) {
    SendString(LittleEndian(static_cast<uint32_t>(Data)));
}

void TBlockSerial::SendBlock(const std::string& Data) {
    SendInteger(static_cast<int32_t>(Data.size()));
    SendString(Data);
}

void TBlockSerial::SendStreamRaw(std::istream& Stream) {
    std::string chunk(cSerialChunk, '\0');
    for (;;) {
        Stream.read(chunk.data(), cSerialChunk);
        // The last read usually comes up short and marks the stream as failed, yet its bytes
        // count: the loop ends on a read that brought nothing, not on the stream's state.
        const auto n = Stream.gcount();
        if (n <= 0) break;
        SendBuffer(chunk.data(), static_cast<int>(n));
        if (FLastError != sOK) break;
    }
}

void TBlockSerial::SendStream(std::istream& Stream) {
    // The length is measured before anything is read, as SendStreamRaw moves the position to the
    // end.
    SendInteger(static_cast<int32_t>(Remaining(Stream)));
    SendStreamRaw(Stream);
}

void TBlockSerial::SendStreamIndy(std::istream& Stream) {
    // Swapped first, then sent low byte first, so the length travels high byte first: 258 goes out
    // as 00 00 01 02. RecvStreamIndy undoes it.
    SendInteger(static_cast<int32_t>(Swap(static_cast<uint32_t>(Remaining(Stream)))));
    SendStreamRaw(Stream);
}

int32_t TBlockSerial::RecvInteger(int Timeout) {
    const std::string s = RecvBufferStr(4, Timeout);
    // A 0 may also be a value received, so callers check FLastError before using it as a length.
    return FLastError == sOK ? static_cast<int32_t>(FromLittleEndian(s)) : 0;
}

std::string TBlockSerial::RecvBlock(int Timeout) {
    const int32_t n = RecvInteger(Timeout);
    // Timeout runs afresh for the data after the length. A length of 0 or less reads nothing.
    return FLastError == sOK ? RecvBufferStr(n, Timeout) : std::string();
}

// No length is known, so the stream ends at the first silence of Timeout ms. FLastError is then
// ErrTimeout even though all went well; another error ends it likewise, without raising.
void TBlockSerial::RecvStreamRaw(std::ostream& Stream, int Timeout) {
    const bool raise = RaiseExcept;
    RaiseExcept = false; // the time-out that ends the stream is no failure
    for (;;) {
        const std::string s = RecvPacket(Timeout);
        if (FLastError != sOK) break;
        Stream.write(s.data(), static_cast<std::streamsize>(s.size()));
    }
    RaiseExcept = raise;
}

void TBlockSerial::RecvStreamSize(std::ostream& Stream, int Timeout, int Size) {
    for (int left = Size; left > 0;) {
        // Each chunk has its own Timeout, and the chunks before a failing one are already written
        // to Stream.
        const std::string s = RecvBufferStr(std::min(left, cSerialChunk), Timeout);
        if (FLastError != sOK) return;
        Stream.write(s.data(), static_cast<std::streamsize>(s.size()));
        left -= static_cast<int>(s.size());
    }
}

void TBlockSerial::RecvStream(std::ostream& Stream, int Timeout) {
    // The length SendStream put in front; a failure to read it leaves Stream untouched.
    const int32_t n = RecvInteger(Timeout);
    if (FLastError == sOK) RecvStreamSize(Stream, Timeout, n);
}

void TBlockSerial::RecvStreamIndy(std::ostream& Stream, int Timeout) {
    const int32_t n = static_cast<int32_t>(Swap(static_cast<uint32_t>(RecvInteger(Timeout))));
    if (FLastError == sOK) RecvStreamSize(Stream, Timeout, n);
}

// ---- modems

std::string TBlockSerial::ATCommand(const std::string& Value) {
    const bool conv = ConvertLineEnd;
    // Modems differ in how they end their lines, so any line end is accepted during the command,
    // and the caller's setting is put back after it.
    ConvertLineEnd = true;
    FATResult = false;
    std::string result;
    SendString(Value + "\r");
    for (;;) {
        const std::string s = Recvstring(AtTimeout);
        if (FLastError != sOK) break;
        // A modem with echo on sends the command back first; that line is left out. Blank lines
        // and the final OK or ERROR stay in the answer.
        if (s != Value) result += s + "\r\n";
        if (s == "OK") {
            FATResult = true;
            break;
        }
        if (s == "ERROR") break;
    }
    ConvertLineEnd = conv;
    return result;
}

std::string TBlockSerial::ATConnect(const std::string& Value) {
    const bool conv = ConvertLineEnd;
    ConvertLineEnd = true;
    FATResult = false;
    std::string result;
    SendString(Value + "\r");
    for (;;) {
        // Dialling and the other side's answer take far longer than a plain command, hence 90
        // times the wait for each line.
        const std::string s = Recvstring(90 * AtTimeout);
        if (FLastError != sOK) break;
        if (s != Value) result += s + "\r\n";
        if (s == "NO CARRIER" || s == "ERROR" || s == "BUSY" || s == "NO DIALTONE") break;
        // Matched by its start, since the speed may follow it, as in "CONNECT 9600"; the failure
        // words must match whole. An "OK" does not end the wait here, unlike in ATCommand.
        if (s.rfind("CONNECT", 0) == 0) {
            FATResult = true;
            break;
        }
    }
    ConvertLineEnd = conv;
    return result;
}
