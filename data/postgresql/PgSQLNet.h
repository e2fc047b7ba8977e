// The byte channel of a PostgreSQL session: one receive and one send
// buffer over the transport stream, network byte order, text in the
// session's client encoding, and back-patched message lengths; plus the
// abstract reader that value decoders use for one column value.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

class TCRVio;
class Encoding;
namespace postgresql_detail {
class LinkCutState;
} // namespace postgresql_detail
using TBytes = std::vector<std::uint8_t>;

// Byte-order reversal, shared with the geometry codec.
std::int16_t FastSwap(std::int16_t Value);
std::uint16_t FastSwap(std::uint16_t Value);
std::int32_t FastSwap(std::int32_t Value);
std::uint32_t FastSwap(std::uint32_t Value);

// The reader a fetch callback gets for one value. Numbers are big-endian.
// Counted reads take exactly Count bytes from the input, whatever bytes
// they hold; the text forms of a counted read end the text at a zero byte
// but still consume all Count bytes, so the input stays in step. Forms
// without a count read up to and including a terminating zero byte.
class TPgBufferProvider {
public:
    virtual ~TPgBufferProvider() = default;

    virtual void ReadBytes(void* Buffer, int Offset, int Count) = 0;
    virtual std::uint8_t ReadByte() = 0;
    virtual std::uint16_t ReadWord() = 0;
    virtual std::int16_t ReadInt16() = 0;
    virtual std::int32_t ReadInt32() = 0;
    virtual std::int64_t ReadInt64() = 0;
    virtual float ReadSingle() = 0;
    virtual double ReadDouble() = 0;
    virtual char ReadAnsiChar() = 0;
    // 8-bit (ANSI) text converted from the client encoding.
    virtual std::string ReadAnsiString() = 0;
    virtual std::string ReadAnsiString(int Count) = 0;
    // Copies the 8-bit text into Buffer (a zero byte after it with AddNull);
    // returns the text bytes copied.
    virtual int ReadAnsiString(void* Buffer, int Count, bool AddNull) = 0;
    virtual std::u16string ReadWideString() = 0;
    virtual std::u16string ReadWideString(int Count) = 0;
    // Copies UTF-16 text into Buffer; returns the bytes copied (2 a unit).
    virtual int ReadWideString(void* Buffer, int Count, bool AddNull) = 0;
    // UTF-8 text decoded from the client encoding.
    virtual std::string ReadString(int Count) = 0;
    // The raw bytes; Count < 0 reads to a zero byte. Count becomes the
    // number of bytes delivered; the bytes stay valid until the next read.
    virtual const std::uint8_t* ReadStringAsBytes(int& Count) = 0;
};

// Life cycle: created empty, without transport; SetVio hands it the
// connected stream, which it owns, closes and frees when replaced or at
// destruction. Nothing is sent until FlushSend.
// Errors: a receive of 0 bytes or a short write raises EPgError (sFatal)
// with the transport's error text and code; reading without a transport
// raises the same kind of error. Buffers keep their contents after a failure.
// Threads: no lock; one thread at a time (the holder of the session lock,
// or the read-ahead thread while it owns the session).
class TPgSQLNet {
public:
    static constexpr int ReadBufferSize = 65536;
    static constexpr int WriteBufferSize = 8192;
    static constexpr int TempBufferSize = 65536;
    static constexpr int OffsetStackDelta = 25;

    TPgSQLNet();
    ~TPgSQLNet();
    TPgSQLNet(const TPgSQLNet&) = delete;
    TPgSQLNet& operator=(const TPgSQLNet&) = delete;

    // --- transport and text settings
    void SetVio(std::unique_ptr<TCRVio> Value);
    TCRVio* Vio() const { return FVio.get(); }
    bool UseUnicode() const { return FUseUnicode; }
    void SetUseUnicode(bool Value) { FUseUnicode = Value; }
    // Not owned; null means UTF-8.
    Encoding* ClientEncoding() const { return FClientEncoding; }
    void SetClientEncoding(Encoding* Value);

    // --- writing (appends at the end of the send buffer)
    void WriteByte(std::uint8_t Value) { FWriteBuffer.push_back(Value); }
    void WriteAnsiChar(char Value) { FWriteBuffer.push_back(static_cast<std::uint8_t>(Value)); }
    void WriteWord(std::uint16_t Value);
    void WriteInt16(std::int16_t Value) { WriteWord(static_cast<std::uint16_t>(Value)); }
    void WriteInt32(std::int32_t Value) { WriteCardinal(static_cast<std::uint32_t>(Value)); }
    void WriteCardinal(std::uint32_t Value);
    void WriteInt64(std::int64_t Value);
    void WriteDouble(double Value);
    void WriteSingle(float Value);
    void WriteBytes(const TBytes& Bytes) { WriteBytes(Bytes.data(), 0, static_cast<int>(Bytes.size())); }
    void WriteBytes(const void* Buffer, int Offset, int Count);
    // The bytes as they are, then a zero byte.
    void WriteAnsiString(const std::string& Value);
    // UTF-8 text in the client encoding, then a zero byte.
    void WriteString(const std::string& Value);
    void WriteStringAsBytes(const TBytes& Value);
    // Overwrites 4 bytes at Offset of the send buffer.
    void WriteInt32(std::int32_t Value, int Offset);

    // A length field back-patched when the block is left. With
    // AllowSizeRoom the length counts its own 4 bytes (message lengths),
    // without it not (value lengths). Blocks nest.
    void EnterSizeBlock();
    void LeaveSizeBlock(bool AllowSizeRoom);

    void ClearWriteBuffer();
    // Drops what was written after the first Size bytes, and the length
    // fields opened there.
    void TruncateWriteBuffer(int Size);
    int GetWriteBufferSize() const { return static_cast<int>(FWriteBuffer.size()); }
    const std::uint8_t* WriteBufferData() const { return FWriteBuffer.data(); }
    // Sends the whole buffer in one transport write; false when it was empty
    // (or there is no transport), and then nothing is written.
    bool FlushSend();

    // --- message framing
    // A backend message is read within the length it declares. BeginMessage
    // follows the length field and sets where the body ends; no read goes
    // past that end, and the next message's type byte (ReadMessageType) or
    // EndMessage requires the body to have been read to exactly there. A
    // body that does not end where its length says leaves nothing to find
    // in step: the channel fails with EPgError (sFatal) then and at every
    // read after it, as a lost link does, until a new transport is set.
    // Without BeginMessage (protocol 2.0, startup answers) reads are not
    // bounded.
    void BeginMessage(int BodyLength);
    // Checks that the open message's body was read whole and closes it;
    // nothing when none is open.
    void EndMessage() {
        if (FMessageEnd >= 0) EndMessageSlow();
    }
    // A message did not end where its length said (since the transport was
    // set).
    bool OutOfStep() const { return FOutOfStep; }
    // The open message holds other than its reader can take in step (a
    // data row with bytes past its values, or another number of values than
    // its columns): the channel fails as for a body that does not end where
    // its length says. How is a framing text ("%c": the message's type);
    // RaiseOutOfStepText takes the whole text.
    [[noreturn]] void RaiseOutOfStep(const char* How);
    [[noreturn]] void RaiseOutOfStepText(const char* Text);
    // The type byte of the next message, after EndMessage.
    char ReadMessageType() {
        EndMessage();
        FMessageType = ReadAnsiChar();
        return FMessageType;
    }

    // --- reading
    std::uint8_t ReadByte() {
        if (FReadPos < FReadStop) return FReadBuffer[static_cast<size_t>(FReadPos++)];
        return ReadByteSlow();
    }
    char ReadAnsiChar() { return static_cast<char>(ReadByte()); }
    std::uint16_t ReadWord();
    std::int16_t ReadInt16() { return static_cast<std::int16_t>(ReadWord()); }
    std::int32_t ReadInt32() { return static_cast<std::int32_t>(ReadCardinal()); }
    std::uint32_t ReadCardinal() {
        if (FReadStop - FReadPos >= 4) {
            const std::uint8_t* p = FReadBuffer.data() + FReadPos;
            FReadPos += 4;
            return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
        }
        return ReadCardinalSlow();
    }
    std::int64_t ReadInt64();
    float ReadSingle();
    double ReadDouble();
    void ReadBytes(void* Buffer, int Offset, int Count);
    const std::uint8_t* ReadStringAsBytes(int& Count);
    // Appends Count input bytes to Dest, which grows as they arrive rather
    // than by the whole count at once.
    void AppendBytes(std::string& Dest, int Count);
    std::string ReadString(int Count = -1);
    std::string ReadAnsiString(int Count = -1);
    int ReadAnsiString(void* Buffer, int Count, bool AddNull);
    std::u16string ReadWideString(int Count = -1);
    int ReadWideString(void* Buffer, int Count, bool AddNull);
    // Skips Count input bytes.
    void FlushReceive(int Count);
    // Unread bytes in the receive buffer; never touches the transport.
    int GetReadBufferAvailable() const { return FReadBufLen - FReadPos; }
    // Bytes read from the transport so far, for finding a message's end
    // after a reader stopped inside it.
    std::int64_t ReadCount() const { return FReadBefore + FReadPos; }

private:
    // Makes unread bytes available at FReadPos: within an open message only
    // up to its end (a read past it breaks the channel), else from the
    // transport when the buffer is used up.
    void Refill();
    void EndMessageSlow();
    // Where reads stop in the receive buffer: its end, or the open
    // message's end when that comes first.
    void SetReadStop();
    std::uint8_t ReadByteSlow();
    std::uint32_t ReadCardinalSlow();
    std::string BytesToText(const std::uint8_t* Bytes, int Count) const;

    std::unique_ptr<TCRVio> FVio;
    // The link cut of the thread that set FVio, which knows it (or null).
    std::shared_ptr<postgresql_detail::LinkCutState> FCut;
    std::vector<std::uint8_t> FReadBuffer;
    std::vector<std::uint8_t> FWriteBuffer;
    int FReadBufLen = 0;
    int FReadPos = 0;
    // Reads in the buffer stop here (see SetReadStop).
    int FReadStop = 0;
    std::int64_t FReadBefore = 0;
    // ReadCount at the open message's end; -1 while none is open.
    std::int64_t FMessageEnd = -1;
    char FMessageType = 0;
    // Set once a message did not end where its length said.
    bool FOutOfStep = false;
    std::vector<std::uint8_t> FTempBuffer;
    // Room for counted reads beyond the scratch array; reused.
    std::vector<std::uint8_t> FLargeBuffer;
    std::vector<int> FOffsetStack;
    // When the request not answered yet went out (0: none), in the steady
    // clock's nanoseconds: what the thread waits for its answer is counted
    // (PgSQLServerWaits.h).
    std::int64_t FSentAt = 0;
    bool FUseUnicode = false;
    Encoding* FClientEncoding = nullptr;
};

// The reader over a session's receive buffer.
class TPgNetBufferProvider : public TPgBufferProvider {
public:
    explicit TPgNetBufferProvider(TPgSQLNet* Net) : FNet(Net) {}

    void ReadBytes(void* Buffer, int Offset, int Count) override { FNet->ReadBytes(Buffer, Offset, Count); }
    std::uint8_t ReadByte() override { return FNet->ReadByte(); }
    std::uint16_t ReadWord() override { return FNet->ReadWord(); }
    std::int16_t ReadInt16() override { return FNet->ReadInt16(); }
    std::int32_t ReadInt32() override { return FNet->ReadInt32(); }
    std::int64_t ReadInt64() override { return FNet->ReadInt64(); }
    float ReadSingle() override { return FNet->ReadSingle(); }
    double ReadDouble() override { return FNet->ReadDouble(); }
    char ReadAnsiChar() override { return FNet->ReadAnsiChar(); }
    std::string ReadAnsiString() override { return FNet->ReadAnsiString(-1); }
    std::string ReadAnsiString(int Count) override { return FNet->ReadAnsiString(Count); }
    int ReadAnsiString(void* Buffer, int Count, bool AddNull) override {
        return FNet->ReadAnsiString(Buffer, Count, AddNull);
    }
    std::u16string ReadWideString() override { return FNet->ReadWideString(-1); }
    std::u16string ReadWideString(int Count) override { return FNet->ReadWideString(Count); }
    int ReadWideString(void* Buffer, int Count, bool AddNull) override {
        return FNet->ReadWideString(Buffer, Count, AddNull);
    }
    std::string ReadString(int Count) override { return FNet->ReadString(Count); }
    const std::uint8_t* ReadStringAsBytes(int& Count) override { return FNet->ReadStringAsBytes(Count); }

private:
    TPgSQLNet* FNet;
};

namespace postgresql_detail {
// Text conversions of the client encoding shared by both readers; a null
// encoding is UTF-8.
std::string PgBytesToText(Encoding* Enc, const std::uint8_t* Bytes, int Count);
std::string PgBytesToAnsi(Encoding* Enc, const std::uint8_t* Bytes, int Count);
std::u16string PgBytesToWide(Encoding* Enc, const std::uint8_t* Bytes, int Count);
// Length of the text part of counted bytes: up to the first zero byte.
int PgTextLength(const std::uint8_t* Bytes, int Count);
// The same conversions into a caller's buffer (room for the text and, with
// AddNull, its terminator); they answer the bytes written without it.
int PgBytesToAnsiBuffer(Encoding* Enc, const std::uint8_t* Bytes, int Count, void* Buffer, bool AddNull);
int PgBytesToWideBuffer(Encoding* Enc, const std::uint8_t* Bytes, int Count, void* Buffer, bool AddNull);
} // namespace postgresql_detail
