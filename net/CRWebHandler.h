// The buffered, reference-counted connection object the HTTP client reads
// lines and blocks from and writes requests to.
#pragma once

#include "net/CRVio.h"

class TScCancellationToken;

#include <cstdint>
#include <string>

class TStream;

inline constexpr int READ_BUFFER_SIZE = 32768;
inline constexpr int UNBUFFERED_READ_MIN_SIZE = 2048;
inline constexpr int SEND_BLOCK_SIZE = 16384;

// An abstract connection with a growable read buffer (for lines and small
// reads) and an optional write buffer that merges small writes into blocks
// of 16384 bytes. A derived class connects the four abstract operations to
// a real stream.
//
// Life cycle: created with a reference count of 1; every further holder
// calls AddRef, every holder Release, and the last Release deletes the
// object (so it must have been made with new and never be owned by a
// unique_ptr). Write buffering is switched on around a request body;
// EndWriteBuffering sends the tail.
// Errors: ReadLine raises Exception "Read string is too large to process"
// for a line past 3 MiB and the derived class's RaiseLastError when the
// stream ends before the line does.
// Threads: one at a time; the reference count is not atomic.
class TCRWebHandler {
public:
    TCRWebHandler();
    virtual ~TCRWebHandler() = default;
    TCRWebHandler(const TCRWebHandler&) = delete;
    TCRWebHandler& operator=(const TCRWebHandler&) = delete;

    // --- references
    void AddRef() { ++FRefCount; }
    // Nothing for no object; a count of 0 or below is an internal check
    // failure (EInvalidPointer naming the class and the count).
    static void Release(TCRWebHandler* Handler);
    int RefCount() const { return FRefCount; }
    virtual const char* ClassName() const { return "TCRWebHandler"; }

    // --- the stream underneath
    virtual int DirectWrite(const void* Buffer, int Offset, int Count) = 0;
    virtual bool IsValid() = 0;
    [[noreturn]] virtual void RaiseLastError() = 0;
    virtual int ReadNoWait(void* Buffer, int Offset, int Count) = 0;
    // True when unread bytes are buffered; derived classes also ask the stream.
    virtual bool WaitForData(int MillisecondsTimeout);

    // --- writing
    void BeginWriteBuffering();
    void EndWriteBuffering();
    int Write(const void* Buffer, int Offset, int Count);
    void Write(const TBytes& Bytes) { Write(Bytes.data(), 0, static_cast<int>(Bytes.size())); }
    // Text then CR LF; the text is written as it is (UTF-8 or, for the
    // ASCII of requests, the ANSI code page alike).
    void WriteLine(const std::string& Text);

    // --- reading
    void ClearBuffer();
    // Buffers more when fewer than NeedCount bytes are waiting (at once
    // for a negative time-out, else only when data arrives within it);
    // returns the buffered unread byte count.
    int CheckForDataOnSource(int NeedCount, int TimeoutMSec);
    // Moves up to Count buffered bytes out (Buffer null: skips them).
    int CopyData(void* Buffer, int Offset, int Count);
    int CopyData(TStream& Stream, int Count);
    // At most one read from the stream; may return fewer bytes than asked.
    int Read(void* Buffer, int Offset, int Count);
    int Read(TStream& Stream, int Count);
    // The next line ending in CR LF, without it; empty when not IsValid.
    // A given token is consulted after every read from the stream.
    std::string ReadLine(const TScCancellationToken* Token = nullptr);
    int BufferedCount() const { return FReadEnd - FReadStart; }

private:
    // DirectWrite of a whole block; a part written is RaiseLastError.
    void WriteWhole(const void* Buffer, int Offset, int Count);
    void DefragBuffer();

    int FRefCount = 1;
    TBytes FWriteBuffer;
    int FWritePos = 0;
    bool FIsWriteBuffering = false;
    TBytes FReadBuffer;
    int FReadStart = 0;
    int FReadEnd = 0;
};
