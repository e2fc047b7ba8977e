// Blocking serial port: open, configure, send and receive with time-outs,
// a read-ahead buffer and numbered errors.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "platform/Exception.h"

class TBlockSerial;

enum class THookSerialReason : uint8_t {
    HR_SerialClose = 0,
    HR_Connect = 1,
    HR_CanRead = 2,
    HR_CanWrite = 3,
    HR_ReadCount = 4,
    HR_WriteCount = 5,
    HR_Wait = 6,
};

using THookSerialStatus =
    std::function<void(TBlockSerial* Sender, THookSerialReason Reason, const std::string& Value)>;

// Error numbers of the port besides the system's own codes.
enum : int {
    sOK = 0,
    ErrAccessDenied = 9990,
    ErrAlreadyOwned = 9991,
    ErrAlreadyInUse = 9992,
    ErrWrongParameter = 9993,
    ErrPortNotOpen = 9994,
    ErrNoDeviceAnswer = 9995,
    ErrMaxBuffer = 9996,
    ErrTimeout = 9997,
    ErrNotRead = 9998,
    ErrFrame = 9999,
    ErrOverrun = 10000,
    ErrRxOver = 10001,
    ErrRxParity = 10002,
    ErrTxFull = 10003,
};

constexpr int cSerialChunk = 8192;
// The handle and the COM number of a closed port (the COM number is also
// this for a name that is no COM port).
constexpr int PortIsClosed = -1;
constexpr int SB1 = 0, SB1andHalf = 1, SB2 = 2;
// The result of a system call beneath the port that failed; the reason is
// in its error argument.
constexpr int sErr = -1;

// "Communication error %d: %s" with the code and its text.
class ESerialError : public Exception {
public:
    ESerialError(int aCode, const std::string& aText);
    const char* ClassName() const noexcept override { return "ESerialError"; }
    int ErrorCode = 0;
    std::string ErrorMessage;
};

// One serial line. Port names: "COMn" (any case, also "\\.\COMn") is the
// n-th UART, /dev/ttyS(n-1); any other name (a /dev path, a USB adapter
// such as /dev/ttyUSB0, a pty) is opened as written.
//
// Every failure is recorded in LastError/LastErrorDesc and, with
// RaiseExcept set, raised at once as ESerialError. Received bytes that a
// counted or terminated read did not need stay in the read-ahead
// (LineBuffer) for the next read.
//
// Life cycle: closed after construction; Connect opens, CloseSocket and the
// destructor close. One thread at a time.
class TBlockSerial {
public:
    TBlockSerial();
    virtual ~TBlockSerial();
    TBlockSerial(const TBlockSerial&) = delete;
    TBlockSerial& operator=(const TBlockSerial&) = delete;

    static std::string GetErrorDesc(int ErrorCode);
    // The system device a port name opens ("COM3" gives /dev/ttyS2).
    static std::string DeviceFileOf(const std::string& comport);

    // ---- opening and settings
    virtual void Connect(const std::string& comport);
    virtual void CloseSocket();
    // parity: 'N','O','E','M','S' (any case); another character keeps the
    // line's current parity. stop: SB1, SB1andHalf, SB2.
    virtual void Config(int baud, int bits, char parity, int stop, bool softflow, bool hardflow);
    void SetRTS(bool Value);
    void SetDTR(bool Value);
    bool CTS();
    bool DSR();
    bool Carrier();
    bool Ring();
    int ModemStatus();
    void SetBreak(int Duration);

    // ---- sending
    virtual int SendBuffer(const char* Buffer, int Length);
    virtual void SendByte(uint8_t Data);
    virtual void SendString(const std::string& Data);
    // The 4 bytes of the integer, least significant first.
    virtual void SendInteger(int32_t Data);
    // The length as SendInteger, then the bytes.
    virtual void SendBlock(const std::string& Data);
    // The bytes of a stream from its position, in chunks of cSerialChunk.
    virtual void SendStreamRaw(std::istream& Stream);
    // The remaining length (little-endian, or big-endian for Indy), then
    // the raw stream.
    virtual void SendStream(std::istream& Stream);
    virtual void SendStreamIndy(std::istream& Stream);

    // ---- receiving (time-outs in ms)
    virtual std::string RecvPacket(int Timeout);
    virtual std::string RecvBufferStr(int Length, int Timeout);
    virtual std::string RecvTerminated(int Timeout, const std::string& Terminator);
    virtual std::string Recvstring(int Timeout);
    virtual uint8_t RecvByte(int Timeout);
    virtual int32_t RecvInteger(int Timeout);
    virtual std::string RecvBlock(int Timeout);
    // Packets into the stream until a read fails (usually the time-out).
    virtual void RecvStreamRaw(std::ostream& Stream, int Timeout);
    virtual void RecvStreamSize(std::ostream& Stream, int Timeout, int Size);
    virtual void RecvStream(std::ostream& Stream, int Timeout);
    virtual void RecvStreamIndy(std::ostream& Stream, int Timeout);

    // ---- modems: sends the command and CR, collects the reply lines
    // (without the echo) up to "OK" (ATResult true) or an error line.
    std::string ATCommand(const std::string& Value);
    std::string ATConnect(const std::string& Value);
    bool ATResult() const { return FATResult; }
    int AtTimeout = 1000;
    // The driver input queue size (and the XON/XOFF limits with it).
    int SizeRecvBuffer() const { return FRecvBuffer; }
    void SetSizeRecvBuffer(int Value) { FRecvBuffer = Value; }
    // Raises RTS around each send by hand.
    void EnableRTSToggle(bool Value);
    int WaitingData();
    int WaitingDataEx();
    int SendingData();
    bool CanRead(int Timeout);
    bool CanReadEx(int Timeout);
    bool CanWrite(int Timeout);
    void Purge();
    void Flush();

    // ---- line errors
    // The driver's line-error flags (1 input queue overflow, 2 overrun, 4
    // parity, 8 framing, 256 output queue full) as LastError: 10001, 10000,
    // 10002, 9999, 10003, checked framing, overrun, input overflow, parity,
    // output full, so that the last one present wins. No flag changes
    // nothing. Transfers call it with what the line counted meanwhile.
    virtual void DecodeCommError(uint32_t Error);
    // "BlockSerial 7.6.0".
    virtual std::string GetVersion() const;

    // ---- state
    int Handle() const { return Fhandle; }
    const std::string& Device() const { return FDevice; }
    int LastError() const { return FLastError; }
    const std::string& LastErrorDesc() const { return FLastErrorDesc; }
    bool InstanceActive() const { return FInstanceActive; }
    const std::string& LineBuffer() const { return FBuffer; }
    void SetLineBuffer(const std::string& Value) { FBuffer = Value; }
    int ComNr() const { return FComNr; }

    bool RaiseExcept = false;
    THookSerialStatus OnStatus;
    bool TestDSR = false;
    bool TestCTS = false;
    int MaxLineLength = 0;
    int DeadlockTimeout = 30000;
    bool ConvertLineEnd = false;
    bool InterPacketTimeout = true;
    int Tag = 0;
    int MaxSendBandwidth = 0;
    int MaxRecvBandwidth = 0;
    void SetMaxBandwidth(int Value) { MaxSendBandwidth = MaxRecvBandwidth = Value; }

protected:
    void SetSocketError(int ErrorCode);
    void ExceptCheck();
    void RaiseSocketError(int ErrorCode);
    void DoStatus(THookSerialReason Reason, const std::string& Value);
    bool PreTestFailing();
    bool TestCtrlLine();
    void LimitBandwidth(int Length, int MaxB, uint64_t& Next);
    // Reads exactly what the driver holds, up to Length bytes.
    std::string ReadWaiting(int Length);
    // After a transfer: the line errors counted since the last look, as
    // DecodeCommError flags (none where the line keeps no counts).
    void VerificarErrosDeLinha();

private:
    int Fhandle = PortIsClosed;
    std::string FDevice;
    int FLastError = 0;
    std::string FLastErrorDesc = "OK";
    std::string FBuffer;
    bool FInstanceActive = false;
    bool FLastCR = false;
    bool FLastLF = false;
    int FComNr = PortIsClosed;
    uint64_t FNextSend = 0;
    bool FATResult = false;
    int FRecvBuffer = 4096;
    bool FRTSToggle = false;
    uint64_t FNextRecv = 0;
    // The line-error counts at the last look.
    uint32_t FContagem[5] = {};
};
