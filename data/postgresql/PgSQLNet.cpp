// The byte channel of a PostgreSQL session.
#include "data/postgresql/PgSQLNet.h"
#include "data/postgresql/PgSQLServerWaits.h"

#include "data/postgresql/PgError.h"
#include "data/postgresql/PgSQLProtocolUni.h"
#include "data/postgresql/detail/PgLinkCut.h"
#include "data/postgresql/detail/PgTexts.h"
#include "data/storage/CLRClasses.h"
#include "net/CRVio.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

// Carries the bytes of a session between the protocol code and its TCRVio. Written values collect
// in FWriteBuffer, high byte first, until FlushSend passes them on; reads take from FReadBuffer,
// which Refill loads again once it is used up. Between BeginMessage and the end of the message,
// FReadStop keeps reads inside the message body. A read beyond the body, or a body not read to its
// end, puts the channel out of step, and reads then fail until SetVio installs a link. Texts are
// converted between the client encoding and the forms the callers want.
std::int16_t FastSwap(std::int16_t Value) {
    return static_cast<std::int16_t>(FastSwap(static_cast<std::uint16_t>(Value)));
}
// The left shift is done in int, and the cast drops what went above 16 bits: 0x1234 gives 0x12 |
// 0x123400, cut to 0x3412.
std::uint16_t FastSwap(std::uint16_t Value) {
    return static_cast<std::uint16_t>((Value >> 8) | (Value << 8));
}
// Swapped as unsigned, since a right shift of a negative value would bring in copies of the sign
// bit.
std::int32_t FastSwap(std::int32_t Value) {
    return static_cast<std::int32_t>(FastSwap(static_cast<std::uint32_t>(Value)));
}
// The masks keep the two middle bytes apart from their neighbours: 0x11223344 becomes 0x44332211.
std::uint32_t FastSwap(std::uint32_t Value) {
    return (Value >> 24) | ((Value >> 8) & 0xFF00u) | ((Value << 8) & 0xFF0000u) | (Value << 24);
}

namespace {
// One set of counters per thread, so no lock is needed. A wait is booked on the thread that reads
// the reply.
thread_local TPgSQLServerWaits tServerWaits;

// The steady clock does not jump when the system time is changed, so differences between two calls
// are real durations.
std::int64_t SteadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

// Returns a copy of the calling thread's totals; later waits do not change it.
TPgSQLServerWaits PgSQLServerWaits() {
    return tServerWaits;
}

namespace postgresql_detail {
using namespace storage_detail;
using namespace net_detail;

namespace {
bool IsUtf8(Encoding* Enc) {
    // No encoding at all is treated as UTF-8, and the conversions below fall back to the same.
    return Enc == nullptr || Enc->CodePage() == 65001;
}

// Plain ASCII reads the same in UTF-8, code page 1252 and UTF-16, so such
// text of a UTF-8 client is copied as it is instead of being converted.
bool IsAscii(const std::uint8_t* Bytes, int Count) {
    // Tests the top bit of eight bytes at once and the rest singly: 11 bytes take one block and
    // three single tests. The memcpy allows for a start that is not aligned to eight.
    int i = 0;
    for (; i + 8 <= Count; i += 8) {
        std::uint64_t block;
        std::memcpy(&block, Bytes + i, 8);
        if (block & 0x8080808080808080ull) return false;
    }
    for (; i < Count; ++i)
        if (Bytes[i] & 0x80) return false;
    return true;
}
} // namespace

std::string PgBytesToText(Encoding* Enc, const std::uint8_t* Bytes, int Count) {
    if (Count <= 0) return std::string();
    // UTF-8 is passed on as received, without a check that it is well formed.
    if (IsUtf8(Enc)) return std::string(reinterpret_cast<const char*>(Bytes), static_cast<size_t>(Count));
    return Enc->GetString(TBytes(Bytes, Bytes + Count));
}

std::string PgBytesToAnsi(Encoding* Enc, const std::uint8_t* Bytes, int Count) {
    if (Count <= 0) return std::string();
    if (IsUtf8(Enc) && IsAscii(Bytes, Count))
        return std::string(reinterpret_cast<const char*>(Bytes), static_cast<size_t>(Count));
    Encoding* e = Enc ? Enc : Encoding::UTF8();
    return e->GetAnsiString(TBytes(Bytes, Bytes + Count), 0, Count);
}

std::u16string PgBytesToWide(Encoding* Enc, const std::uint8_t* Bytes, int Count) {
    if (Count <= 0) return std::u16string();
    if (IsUtf8(Enc) && IsAscii(Bytes, Count)) return std::u16string(Bytes, Bytes + Count);
    Encoding* e = Enc ? Enc : Encoding::UTF8();
    return e->GetWideString(TBytes(Bytes, Bytes + Count), 0, Count);
}

// Returns the number of characters without the terminator. The size of Buffer is not known here:
// the caller must have room for the whole converted text, and for one more character when AddNull
// is set.
int PgBytesToAnsiBuffer(Encoding* Enc, const std::uint8_t* Bytes, int Count, void* Buffer, bool AddNull) {
    char* dest = static_cast<char*>(Buffer);
    int n;
    if (Count > 0 && IsUtf8(Enc) && IsAscii(Bytes, Count)) {
        std::memcpy(dest, Bytes, static_cast<size_t>(Count));
        n = Count;
    } else {
        const std::string s = PgBytesToAnsi(Enc, Bytes, Count);
        std::memcpy(dest, s.data(), s.size());
        n = static_cast<int>(s.size());
    }
    if (AddNull) dest[n] = 0;
    return n;
}

// Returns bytes, not characters: "abc" gives 6, with the terminator at dest[3] not counted. The
// caller provides room for two bytes per unit, the terminator included.
int PgBytesToWideBuffer(Encoding* Enc, const std::uint8_t* Bytes, int Count, void* Buffer, bool AddNull) {
    char16_t* dest = static_cast<char16_t*>(Buffer);
    int units;
    if (Count > 0 && IsUtf8(Enc) && IsAscii(Bytes, Count)) {
        for (int i = 0; i < Count; ++i)
            dest[i] = Bytes[i];
        units = Count;
    } else {
        const std::u16string s = PgBytesToWide(Enc, Bytes, Count);
        std::memcpy(dest, s.data(), s.size() * 2);
        units = static_cast<int>(s.size());
    }
    if (AddNull) dest[units] = 0;
    return units * 2;
}

// The text ends at its first zero byte or, without one, at Count: the five bytes "ab", 0, "cd"
// give 2. A negative Count gives 0.
int PgTextLength(const std::uint8_t* Bytes, int Count) {
    const void* zero = Count > 0 ? std::memchr(Bytes, 0, static_cast<size_t>(Count)) : nullptr;
    return zero ? static_cast<int>(static_cast<const std::uint8_t*>(zero) - Bytes) : std::max(Count, 0);
}

} // namespace postgresql_detail

namespace {

// A peer that just closes leaves no error text: the message then says so.
[[noreturn]] void RaiseTransportError(TCRVio* Vio, const char* Fallback) {
    // Without a link there is neither an error code nor a text to ask for.
    if (!Vio) throw EPgError(sFatal, Fallback);
    std::string text = Vio->LastError();
    if (text.empty()) text = Fallback;
    throw EPgError(sFatal, Vio->LastErrorCode(), text);
}

} // namespace

// The read buffers get their full size at once because bytes are copied straight into them. The
// write buffer is just reserved: its size is the number of bytes waiting to be sent.
TPgSQLNet::TPgSQLNet()
    : FReadBuffer(static_cast<size_t>(ReadBufferSize)), FTempBuffer(static_cast<size_t>(TempBufferSize)) {
    FWriteBuffer.reserve(static_cast<size_t>(WriteBufferSize));
    FOffsetStack.reserve(static_cast<size_t>(OffsetStackDelta));
}

TPgSQLNet::~TPgSQLNet() {
    SetVio(nullptr);
}

void TPgSQLNet::SetVio(std::unique_ptr<TCRVio> Value) {
    if (FVio) {
        // Forgotten by the thread's link cut before it is closed: a cut from
        // another thread never reaches a freed link, nor a socket number a
        // new link took.
        if (FCut) FCut->Leave(*FVio);
        FCut.reset();
        FVio->Close();
        FVio.reset();
    }
    FVio = std::move(Value);
    // The time of a request sent on the old link must not be booked as a wait for the new one.
    FSentAt = 0;
    if (FVio) {
        // The cut is kept in FCut because the link has to leave the same one it entered, even if
        // another is current by the time it is replaced.
        FCut = postgresql_detail::CurrentLinkCut();
        if (FCut) FCut->Enter(*FVio, false);
    }
    // Bytes of an earlier connection must never be read as this one's.
    FReadBufLen = 0;
    FReadPos = 0;
    FReadStop = 0;
    // -1 stands for no open message. Clearing FOutOfStep lets reads work again after a session
    // that lost its step.
    FMessageEnd = -1;
    FOutOfStep = false;
}

void TPgSQLNet::SetClientEncoding(Encoding* Value) {
    FClientEncoding = Value;
}

// ------------------------------------------------------------------ writing

void TPgSQLNet::WriteWord(std::uint16_t Value) {
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(Value >> 8), static_cast<std::uint8_t>(Value)};
    FWriteBuffer.insert(FWriteBuffer.end(), b, b + 2);
}

void TPgSQLNet::WriteCardinal(std::uint32_t Value) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(Value >> 24), static_cast<std::uint8_t>(Value >> 16),
                               static_cast<std::uint8_t>(Value >> 8), static_cast<std::uint8_t>(Value)};
    FWriteBuffer.insert(FWriteBuffer.end(), b, b + 4);
}

void TPgSQLNet::WriteInt64(std::int64_t Value) {
    const auto v = static_cast<std::uint64_t>(Value);
    // The high half goes first, as the protocol wants the high byte first throughout.
    WriteCardinal(static_cast<std::uint32_t>(v >> 32));
    WriteCardinal(static_cast<std::uint32_t>(v));
}

void TPgSQLNet::WriteDouble(double Value) {
    // The bit pattern is copied, not the value converted: the server expects the IEEE form as an
    // integer in network order.
    std::uint64_t bits;
    std::memcpy(&bits, &Value, 8);
    WriteInt64(static_cast<std::int64_t>(bits));
}

void TPgSQLNet::WriteSingle(float Value) {
    std::uint32_t bits;
    std::memcpy(&bits, &Value, 4);
    WriteCardinal(bits);
}

void TPgSQLNet::WriteBytes(const void* Buffer, int Offset, int Count) {
    if (Count <= 0) return;
    const auto* p = static_cast<const std::uint8_t*>(Buffer) + Offset;
    FWriteBuffer.insert(FWriteBuffer.end(), p, p + Count);
}

namespace {
// Appends the text's bytes as one block copy: inserting from the string's own
// iterators converts char by char, which the statement texts sent on every
// execution pay for at each byte.
void AppendTextBytes(std::vector<std::uint8_t>& Buffer, std::string_view Text) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(Text.data());
    Buffer.insert(Buffer.end(), p, p + Text.size());
}
} // namespace

// The bytes go out as they are, whatever the client encoding; WriteString is the form that
// converts.
void TPgSQLNet::WriteAnsiString(const std::string& Value) {
    AppendTextBytes(FWriteBuffer, Value);
    FWriteBuffer.push_back(0);
}

void TPgSQLNet::WriteString(const std::string& Value) {
    // A UTF-8 client, or one without an encoding, needs no conversion. The closing zero byte is
    // what ends the text for the reader.
    if (FClientEncoding == nullptr || FClientEncoding->CodePage() == 65001) {
        AppendTextBytes(FWriteBuffer, Value);
    } else {
        const TBytes b = FClientEncoding->GetBytes(std::string_view(Value));
        FWriteBuffer.insert(FWriteBuffer.end(), b.begin(), b.end());
    }
    FWriteBuffer.push_back(0);
}

void TPgSQLNet::WriteStringAsBytes(const TBytes& Value) {
    FWriteBuffer.insert(FWriteBuffer.end(), Value.begin(), Value.end());
    FWriteBuffer.push_back(0);
}

// Overwrites four bytes already in the buffer and does not extend it, so Offset + 4 must not
// exceed the current size.
void TPgSQLNet::WriteInt32(std::int32_t Value, int Offset) {
    const auto v = static_cast<std::uint32_t>(Value);
    auto* p = FWriteBuffer.data() + Offset;
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// Remembers where the size belongs and writes a placeholder, as the length is not known yet.
// Blocks may be nested; LeaveSizeBlock closes the innermost, so each needs its own call.
void TPgSQLNet::EnterSizeBlock() {
    FOffsetStack.push_back(GetWriteBufferSize());
    WriteInt32(0);
}

void TPgSQLNet::LeaveSizeBlock(bool AllowSizeRoom) {
    const int start = FOffsetStack.back();
    FOffsetStack.pop_back();
    // The distance includes the size field. With the field at 1 and ten bytes behind it the buffer
    // holds 15, which gives 14 for a message length, which counts itself, or 10 for the length of
    // a value, which does not.
    int size = GetWriteBufferSize() - start;
    if (!AllowSizeRoom) size -= 4;
    WriteInt32(size, start);
}

void TPgSQLNet::ClearWriteBuffer() {
    FWriteBuffer.clear();
    // The remembered offsets point into the bytes just dropped and would make a later
    // LeaveSizeBlock write in the wrong place.
    FOffsetStack.clear();
}

void TPgSQLNet::TruncateWriteBuffer(int Size) {
    // Can just shorten: a negative size, or one not below the present, changes nothing.
    if (Size < 0 || Size >= GetWriteBufferSize()) return;
    FWriteBuffer.resize(static_cast<size_t>(Size));
    // Blocks whose size field lay in the removed part are forgotten, earlier ones stay open.
    // Cutting to 20 with blocks at 1 and 30 keeps the one at 1. The cut must not fall inside the
    // size field of a block that stays.
    while (!FOffsetStack.empty() && FOffsetStack.back() >= Size)
        FOffsetStack.pop_back();
}

bool TPgSQLNet::FlushSend() {
    // With no link the bytes stay in the buffer, and false tells that nothing was sent.
    if (FWriteBuffer.empty() || !FVio) return false;
    const int count = GetWriteBufferSize();
    int sent;
    try {
        sent = FVio->Write(FWriteBuffer.data(), 0, count);
    } catch (const SocketException& e) {
        throw EPgError(sFatal, e.ErrorCode(), e.Message());
    }
    // A short write counts as a broken link. The buffer is cleared just after a complete one, and
    // open size blocks must be closed before, since their offsets would refer to bytes already
    // gone.
    if (sent < count) RaiseTransportError(FVio.get(), postgresql_detail::pgtext::ForciblyClosed);
    FWriteBuffer.clear();
    // A request sent in pieces waits from its first.
    if (!FSentAt) FSentAt = SteadyNanoseconds();
    return true;
}

// ------------------------------------------------------------------ framing

void TPgSQLNet::BeginMessage(int BodyLength) {
    if (FOutOfStep) RaiseOutOfStep(postgresql_detail::pgtext::MessageOverrun);
    // The end is kept as a count of bytes read on the channel, not as a place in the buffer, so it
    // holds across refills: at count 100 a body of 20 ends at 120. A negative length is taken as
    // an empty body.
    FMessageEnd = ReadCount() + std::max(BodyLength, 0);
    SetReadStop();
}

void TPgSQLNet::EndMessageSlow() {
    // Bytes left over mean that the reader and the server disagree about the layout of the
    // message, so reading on would misread the next one.
    if (ReadCount() != FMessageEnd) RaiseOutOfStep(postgresql_detail::pgtext::MessageUnderrun);
    FMessageEnd = -1;
    SetReadStop();
}

void TPgSQLNet::SetReadStop() {
    FReadStop = FReadBufLen;
    if (FMessageEnd >= 0) {
        // Turns the end of the message into a place in the buffer. With 8000 bytes read before
        // this buffer, an end at 8050 and 200 bytes buffered, the stop is 50. If the message
        // reaches beyond the buffer, the stop stays at the buffered bytes. It is not set before
        // the present position.
        const std::int64_t left = FMessageEnd - FReadBefore;
        if (left < FReadStop) FReadStop = static_cast<int>(std::max<std::int64_t>(left, FReadPos));
    }
}

void TPgSQLNet::RaiseOutOfStep(const char* How) {
    char text[160];
    // How is a format that takes the message type; a type of 0 would end the text early, so "?"
    // stands in for it.
    std::snprintf(text, sizeof text, How, FMessageType ? FMessageType : '?');
    RaiseOutOfStepText(text);
}

void TPgSQLNet::RaiseOutOfStepText(const char* Text) {
    // What follows cannot be told apart from what the message held: the
    // bytes received are dropped, and every read fails from now on.
    if (!FOutOfStep) {
        FOutOfStep = true;
        // The position moves into FReadBefore, so the count of bytes read stays right although the
        // buffer is emptied.
        FReadBefore += FReadPos;
        FReadBufLen = 0;
        FReadPos = 0;
        FReadStop = 0;
        FMessageEnd = -1;
    }
    throw EPgError(sFatal, Text);
}

// ------------------------------------------------------------------ reading

void TPgSQLNet::Refill() {
    // After a return from here at least one byte can be read; otherwise an exception is raised.
    // The read methods rely on this and do not test again.
    if (FOutOfStep) RaiseOutOfStep(postgresql_detail::pgtext::MessageOverrun);
    // Within a message the stop is its end once that is in the buffer.
    if (FMessageEnd >= 0 && ReadCount() >= FMessageEnd)
        RaiseOutOfStep(postgresql_detail::pgtext::MessageOverrun);
    // The buffer still has bytes and just the stop was in the way, so it is set anew without going
    // to the link.
    if (FReadPos < FReadBufLen) {
        SetReadStop();
        return;
    }
    // The used-up buffer is counted before it is dropped. With position, length and stop at zero,
    // a failed read leaves nothing that could be taken for data.
    FReadBefore += FReadPos;
    FReadPos = 0;
    FReadBufLen = 0;
    FReadStop = 0;
    if (!FVio) throw EPgError(sFatal, postgresql_detail::pgtext::NotConnected);
    int n;
    try {
        // Whatever has arrived will do, even a single byte: the callers loop until they have their
        // count.
        n = FVio->ReadNoWait(FReadBuffer.data(), 0, ReadBufferSize);
    } catch (const SocketException& e) {
        throw EPgError(sFatal, e.ErrorCode(), e.Message());
    }
    if (n <= 0) RaiseTransportError(FVio.get(), postgresql_detail::pgtext::ForciblyClosed);
    // The first bytes after a request end its wait. Clearing the start keeps further refills of
    // the same reply from being counted again.
    if (FSentAt) {
        tServerWaits.Requests++;
        tServerWaits.Waited += std::chrono::nanoseconds(SteadyNanoseconds() - FSentAt);
        FSentAt = 0;
    }
    FReadBufLen = n;
    SetReadStop();
}

std::uint8_t TPgSQLNet::ReadByteSlow() {
    Refill();
    return FReadBuffer[static_cast<size_t>(FReadPos++)];
}

std::uint16_t TPgSQLNet::ReadWord() {
    // The high byte is read in a statement of its own, because C++ does not fix the order in which
    // the two sides of | are evaluated.
    const std::uint8_t hi = ReadByte();
    return static_cast<std::uint16_t>(hi << 8 | ReadByte());
}

std::uint32_t TPgSQLNet::ReadCardinalSlow() {
    std::uint32_t v = 0;
    // Byte by byte, so a value may be split between two fills of the buffer: 00 00 and then 01 02
    // still give 258.
    for (int i = 0; i < 4; ++i)
        v = v << 8 | ReadByte();
    return v;
}

std::int64_t TPgSQLNet::ReadInt64() {
    const std::uint64_t hi = ReadCardinal();
    return static_cast<std::int64_t>(hi << 32 | ReadCardinal());
}

float TPgSQLNet::ReadSingle() {
    const std::uint32_t bits = ReadCardinal();
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

double TPgSQLNet::ReadDouble() {
    const auto bits = static_cast<std::uint64_t>(ReadInt64());
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

void TPgSQLNet::ReadBytes(void* Buffer, int Offset, int Count) {
    auto* dest = static_cast<std::uint8_t*>(Buffer) + Offset;
    while (Count > 0) {
        // Each turn copies what lies before the stop, so a value may be larger than the buffer. A
        // count that goes beyond the message raises in Refill, after the part before it was
        // copied.
        if (FReadPos >= FReadStop) Refill();
        const int n = std::min(Count, FReadStop - FReadPos);
        std::memcpy(dest, FReadBuffer.data() + FReadPos, static_cast<size_t>(n));
        FReadPos += n;
        dest += n;
        Count -= n;
    }
}

void TPgSQLNet::AppendBytes(std::string& Dest, int Count) {
    // As a counted read: the string grows as the bytes arrive.
    while (Count > 0) {
        if (FReadPos >= FReadStop) Refill();
        const int n = std::min(Count, FReadStop - FReadPos);
        Dest.append(reinterpret_cast<const char*>(FReadBuffer.data()) + FReadPos, static_cast<size_t>(n));
        FReadPos += n;
        Count -= n;
    }
}

// Skips bytes in the same way as ReadBytes, without storing them; the checks for the end of the
// message still apply.
void TPgSQLNet::FlushReceive(int Count) {
    while (Count > 0) {
        if (FReadPos >= FReadStop) Refill();
        const int n = std::min(Count, FReadStop - FReadPos);
        FReadPos += n;
        Count -= n;
    }
}

// Reads Count bytes, or with a negative Count a text up to its zero byte, and then sets Count to
// its length. The result points into a buffer of this object and holds until the next call, which
// may overwrite or move it.
const std::uint8_t* TPgSQLNet::ReadStringAsBytes(int& Count) {
    if (Count >= 0) {
        // A counted read takes exactly its count: binary values may hold
        // zero bytes, and stopping at one would put the input out of step.
        if (Count <= TempBufferSize) {
            ReadBytes(FTempBuffer.data(), 0, Count);
            return FTempBuffer.data();
        }
        // A length is only what the server claims: the room grows with the
        // bytes that arrive, so a stream that breaks off early has not made
        // the session set aside the whole claim first.
        const auto count = static_cast<size_t>(Count);
        size_t have = 0;
        while (have < count) {
            if (FReadPos >= FReadStop) Refill();
            const size_t n = std::min(count - have, static_cast<size_t>(FReadStop - FReadPos));
            if (FLargeBuffer.size() < have + n) {
                try {
                    // Doubles the room to keep the number of copies low, but not beyond the claim:
                    // from 8192 bytes with 8193 needed it goes to 16384, or to 10000 if that is
                    // the whole value. The buffer is kept for later values.
                    FLargeBuffer.resize(std::min(count, std::max(have + n, FLargeBuffer.size() * 2)));
                } catch (const std::bad_alloc&) {
                    // More than the memory left: the rest of the value is
                    // read and dropped, so that the session stays in step,
                    // and the fetch fails with the provider's error.
                    std::vector<std::uint8_t>().swap(FLargeBuffer);
                    char text[96];
                    std::snprintf(text, sizeof text, postgresql_detail::pgtext::ValueTooLarge, Count);
                    try {
                        FlushReceive(static_cast<int>(count - have));
                    } catch (const Exception&) {
                        // The rest never came: the session is over.
                        throw EPgError(sFatal, text);
                    }
                    throw EPgError(sError, text);
                }
            }
            std::memcpy(FLargeBuffer.data() + have, FReadBuffer.data() + FReadPos, n);
            FReadPos += static_cast<int>(n);
            have += n;
        }
        return FLargeBuffer.data();
    }
    // Terminated text: scan the receive buffer for the zero byte.
    int n = 0;
    std::uint8_t* dest = FTempBuffer.data();
    size_t room = FTempBuffer.size();
    for (;;) {
        if (FReadPos >= FReadStop) Refill();
        const std::uint8_t* start = FReadBuffer.data() + FReadPos;
        const int avail = FReadStop - FReadPos;
        const void* zero = std::memchr(start, 0, static_cast<size_t>(avail));
        // Takes the bytes before the zero, or everything at hand if none is there. "public"
        // arriving as "pub" and "lic" with its zero gives 3 and then 6 bytes.
        const int take = zero ? static_cast<int>(static_cast<const std::uint8_t*>(zero) - start) : avail;
        // A text is never longer than the longest message that may hold it:
        // a stream without its zero byte is broken, not a reason to grow.
        if (take > postgresql_detail::MaxServerMessageLength - n) {
            char text[96];
            std::snprintf(text, sizeof text, postgresql_detail::pgtext::MessageTooLong, n);
            throw EPgError(sFatal, text);
        }
        if (static_cast<size_t>(n + take) > room) {
            // Longer than the scratch array: continue in the large buffer.
            const bool fromTemp = dest == FTempBuffer.data();
            FLargeBuffer.resize(static_cast<size_t>(n + take) * 2);
            // A text already in the large buffer is moved by resize itself; one from the scratch
            // array has to be copied. In both cases dest must be set again, as resize may have
            // moved the storage.
            if (fromTemp) std::memcpy(FLargeBuffer.data(), dest, static_cast<size_t>(n));
            dest = FLargeBuffer.data();
            room = FLargeBuffer.size();
        }
        std::memcpy(dest + n, start, static_cast<size_t>(take));
        n += take;
        FReadPos += take;
        if (zero) {
            // The zero byte is consumed, so the next read starts behind it, but it is neither
            // stored nor counted.
            ++FReadPos;
            break;
        }
    }
    Count = n;
    return dest;
}

std::string TPgSQLNet::ReadString(int Count) {
    // A statement of its own, because the call may change Count, which the next line uses. A
    // counted read takes its full count from the input even when the text is then cut at a zero
    // byte.
    const std::uint8_t* b = ReadStringAsBytes(Count);
    return postgresql_detail::PgBytesToText(FClientEncoding, b, postgresql_detail::PgTextLength(b, Count));
}

std::string TPgSQLNet::ReadAnsiString(int Count) {
    const std::uint8_t* b = ReadStringAsBytes(Count);
    return postgresql_detail::PgBytesToAnsi(FClientEncoding, b, postgresql_detail::PgTextLength(b, Count));
}

// Writes into the caller's buffer and returns the characters without the terminator. Count is the
// length on the wire and not the size of Buffer, which has to be large enough for the converted
// text.
int TPgSQLNet::ReadAnsiString(void* Buffer, int Count, bool AddNull) {
    const std::uint8_t* b = ReadStringAsBytes(Count);
    return postgresql_detail::PgBytesToAnsiBuffer(FClientEncoding, b,
                                                  postgresql_detail::PgTextLength(b, Count), Buffer, AddNull);
}

std::u16string TPgSQLNet::ReadWideString(int Count) {
    const std::uint8_t* b = ReadStringAsBytes(Count);
    return postgresql_detail::PgBytesToWide(FClientEncoding, b, postgresql_detail::PgTextLength(b, Count));
}

// As the narrow form, but the result is in bytes: a text of five units returns 10, and the
// terminator takes two more bytes of the buffer.
int TPgSQLNet::ReadWideString(void* Buffer, int Count, bool AddNull) {
    const std::uint8_t* b = ReadStringAsBytes(Count);
    return postgresql_detail::PgBytesToWideBuffer(FClientEncoding, b,
                                                  postgresql_detail::PgTextLength(b, Count), Buffer, AddNull);
}
