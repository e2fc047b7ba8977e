// Buffered web connection: line and block reads over a growable buffer,
// merged writes, and the reference count that decides its lifetime.
#include "net/CRWebHandler.h"

#include "framework/CancellationToken.h"
#include "framework/Streams.h"

#include <algorithm>
#include <cstring>

namespace {
// The limit applies to FReadEnd, the end of the buffered data, not to the line's own length, so
// consumed bytes still ahead of the line count too. It equals 100 * 32768 - 1: a buffer grown to
// 100 blocks and completely full without a CR LF is refused.
constexpr int MaxLineBufferEnd = 0x31FFFF;
constexpr const char* SReadStringTooLarge = "Read string is too large to process";
constexpr const char* SReadNoWaitInternal = "ReadNoWait internal error";
} // namespace

TCRWebHandler::TCRWebHandler() : FReadBuffer(READ_BUFFER_SIZE) {}

void TCRWebHandler::Release(TCRWebHandler* Handler) {
    if (!Handler) return;
    if (Handler->FRefCount <= 0)
        throw EInvalidPointer(std::string(Handler->ClassName()) +
                              ".Free RefCount = " + std::to_string(Handler->FRefCount));
    // The last holder deletes without decrementing, so the count still reads 1 while the
    // destructor runs.
    if (Handler->FRefCount == 1)
        delete Handler;
    else
        --Handler->FRefCount;
}

bool TCRWebHandler::WaitForData(int) {
    return FReadStart < FReadEnd;
}

// ------------------------------------------------------------------ writing

void TCRWebHandler::BeginWriteBuffering() {
    // The block is allocated on first use and kept. FWritePos is left alone, so a repeated call
    // does not drop pending bytes.
    if (FWriteBuffer.empty()) FWriteBuffer.resize(SEND_BLOCK_SIZE);
    FIsWriteBuffering = true;
}

// A buffered write has told its caller that everything went: a block the
// connection takes only in part is a failure the caller must hear of.
void TCRWebHandler::WriteWhole(const void* Buffer, int Offset, int Count) {
    if (DirectWrite(Buffer, Offset, Count) < Count) RaiseLastError();
}

void TCRWebHandler::EndWriteBuffering() {
    FIsWriteBuffering = false;
    if (FWritePos > 0) {
        const int n = FWritePos;
        // The position is reset before sending, so if WriteWhole raises, a later call does not
        // send the same tail again.
        FWritePos = 0;
        WriteWhole(FWriteBuffer.data(), 0, n);
    }
}

int TCRWebHandler::Write(const void* Buffer, int Offset, int Count) {
    if (!FIsWriteBuffering) return DirectWrite(Buffer, Offset, Count);
    // Only an empty buffer may be bypassed; pending bytes have to leave first to keep the stream
    // in order.
    if (FWritePos == 0 && Count >= SEND_BLOCK_SIZE) {
        WriteWhole(Buffer, Offset, Count);
        return Count;
    }
    const auto* src = static_cast<const std::uint8_t*>(Buffer) + Offset;
    // With 16000 bytes pending and Count 1000, 384 bytes complete the block, which is sent, and
    // the remaining 616 start the next one.
    const int fits = std::min(Count, SEND_BLOCK_SIZE - FWritePos);
    std::memcpy(FWriteBuffer.data() + FWritePos, src, fits);
    FWritePos += fits;
    if (FWritePos == SEND_BLOCK_SIZE) {
        FWritePos = 0;
        WriteWhole(FWriteBuffer.data(), 0, SEND_BLOCK_SIZE);
        const int rest = Count - fits;
        // A large rest goes straight out rather than through another copy.
        if (rest >= SEND_BLOCK_SIZE - UNBUFFERED_READ_MIN_SIZE) {
            WriteWhole(src, fits, rest);
        } else if (rest > 0) {
            std::memcpy(FWriteBuffer.data(), src + fits, rest);
            FWritePos = rest;
        }
    }
    return Count;
}

void TCRWebHandler::WriteLine(const std::string& Text) {
    // Text and line end are joined so that, without buffering, they go out in a single
    // DirectWrite.
    const std::string line = Text + "\r\n";
    Write(line.data(), 0, static_cast<int>(line.size()));
}

// ------------------------------------------------------------------ reading

void TCRWebHandler::DefragBuffer() {
    // An empty buffer is rewound at no cost. Otherwise bytes move only once a full block has been
    // consumed, which spares a move for each short line.
    if (FReadStart == FReadEnd) {
        FReadStart = FReadEnd = 0;
    } else if (FReadStart >= READ_BUFFER_SIZE) {
        std::memmove(FReadBuffer.data(), FReadBuffer.data() + FReadStart, FReadEnd - FReadStart);
        FReadEnd -= FReadStart;
        FReadStart = 0;
    }
}

void TCRWebHandler::ClearBuffer() {
    FReadBuffer.assign(READ_BUFFER_SIZE, 0);
    FReadStart = FReadEnd = 0;
}

int TCRWebHandler::CheckForDataOnSource(int NeedCount, int TimeoutMSec) {
    // A negative time-out skips WaitForData and reads at once. There is at most one read, so the
    // result can still be below NeedCount.
    if (FReadEnd - FReadStart < NeedCount && (TimeoutMSec < 0 || WaitForData(TimeoutMSec))) {
        if (static_cast<int>(FReadBuffer.size()) < FReadEnd + NeedCount)
            FReadBuffer.resize(FReadBuffer.size() + READ_BUFFER_SIZE);
        const int n =
            ReadNoWait(FReadBuffer.data(), FReadEnd, static_cast<int>(FReadBuffer.size()) - FReadEnd);
        if (n > 0) FReadEnd += n;
    }
    return FReadEnd - FReadStart;
}

int TCRWebHandler::CopyData(void* Buffer, int Offset, int Count) {
    if (Count < 1 || FReadStart >= FReadEnd) return 0;
    const int n = std::min(Count, FReadEnd - FReadStart);
    if (Buffer) std::memcpy(static_cast<std::uint8_t*>(Buffer) + Offset, FReadBuffer.data() + FReadStart, n);
    FReadStart += n;
    DefragBuffer();
    return n;
}

int TCRWebHandler::CopyData(TStream& Stream, int Count) {
    if (Count < 1 || FReadStart >= FReadEnd) return 0;
    const int n = std::min(Count, FReadEnd - FReadStart);
    Stream.WriteBuffer(FReadBuffer.data() + FReadStart, n);
    FReadStart += n;
    DefragBuffer();
    return n;
}

int TCRWebHandler::Read(void* Buffer, int Offset, int Count) {
    int n = CopyData(Buffer, Offset, Count);
    if (n >= Count) return n;
    // CopyData falls short of Count only by draining the buffer, and the refill below overwrites
    // it from index 0, so unread bytes here would be lost.
    if (FReadStart != FReadEnd) throw Exception(SReadNoWaitInternal);
    const int wanted = Count - n;
    // With 100 bytes buffered and Count 5000, the other 4900 go straight to the caller. With Count
    // 1000, the buffer is refilled and 900 are copied from it. A null Buffer has no destination,
    // so skipping always uses the refill.
    if (Buffer && wanted >= UNBUFFERED_READ_MIN_SIZE) {
        const int r = ReadNoWait(Buffer, Offset + n, wanted);
        if (r > 0) n += r;
        return n;
    }
    const int r = ReadNoWait(FReadBuffer.data(), 0, static_cast<int>(FReadBuffer.size()));
    if (r <= 0) return n;
    FReadStart = 0;
    FReadEnd = r;
    return n + CopyData(Buffer, Offset + n, wanted);
}

int TCRWebHandler::Read(TStream& Stream, int Count) {
    int n = CopyData(Stream, Count);
    if (n >= Count) return n;
    if (FReadStart != FReadEnd) throw Exception(SReadNoWaitInternal);
    const int r = ReadNoWait(FReadBuffer.data(), 0, static_cast<int>(FReadBuffer.size()));
    if (r <= 0) return n;
    FReadStart = 0;
    FReadEnd = r;
    return n + CopyData(Stream, Count - n);
}

std::string TCRWebHandler::ReadLine(const TScCancellationToken* Token) {
    if (!IsValid()) return std::string();
    int scan = FReadStart;
    int lineEnd = -1;
    for (;;) {
        // A line ends only with CR LF; the scan resumes where it stopped.
        for (; scan < FReadEnd; ++scan)
            if (FReadBuffer[scan] == '\n' && scan > FReadStart && FReadBuffer[scan - 1] == '\r') {
                // This is the index of the CR. For "AB\r\n" at index 0 it is 2, giving a line of 2
                // bytes and a next start of 4. Looking back from the LF also finds a pair split
                // across two reads.
                lineEnd = scan - 1;
                break;
            }
        if (lineEnd >= 0) break;
        if (FReadEnd > MaxLineBufferEnd) throw Exception(SReadStringTooLarge);
        // Without free room the read would ask for zero bytes, and its result of 0 would be taken
        // for a failure.
        if (FReadEnd >= static_cast<int>(FReadBuffer.size()))
            FReadBuffer.resize(FReadBuffer.size() + READ_BUFFER_SIZE);
        const int n =
            ReadNoWait(FReadBuffer.data(), FReadEnd, static_cast<int>(FReadBuffer.size()) - FReadEnd);
        if (n <= 0) RaiseLastError();
        FReadEnd += n;
        // The new bytes are already counted, so a cancellation leaves the partial line buffered.
        if (Token) Token->ThrowIfCancellationRequested();
    }
    // The line is copied out before DefragBuffer can move the bytes beneath it.
    std::string line(reinterpret_cast<const char*>(FReadBuffer.data()) + FReadStart, lineEnd - FReadStart);
    FReadStart = lineEnd + 2;
    DefragBuffer();
    return line;
}
