// Read-ahead of a result: the per-statement store of raw rows, the reader
// that owns the background thread, and the value reader over stored rows.
#pragma once

#include "data/postgresql/PgSQLProtocolUni.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class TEvent;
class TPgSQLReadThread;
class TPgSQLReadStream;

// Reads values from the rows stored in a TPgSQLReadStream, exactly as
// TPgNetBufferProvider reads them from the network.
class TPgStreamBufferProvider : public TPgBufferProvider {
public:
    explicit TPgStreamBufferProvider(TPgSQLReadStream* Stream) : FStream(Stream) {}

    void ReadBytes(void* Buffer, int Offset, int Count) override;
    std::uint8_t ReadByte() override;
    std::uint16_t ReadWord() override;
    std::int16_t ReadInt16() override;
    std::int32_t ReadInt32() override;
    std::int64_t ReadInt64() override;
    float ReadSingle() override;
    double ReadDouble() override;
    char ReadAnsiChar() override;
    std::string ReadAnsiString() override;
    std::string ReadAnsiString(int Count) override;
    int ReadAnsiString(void* Buffer, int Count, bool AddNull) override;
    std::u16string ReadWideString() override;
    std::u16string ReadWideString(int Count) override;
    int ReadWideString(void* Buffer, int Count, bool AddNull) override;
    std::string ReadString(int Count) override;
    const std::uint8_t* ReadStringAsBytes(int& Count) override;

private:
    TPgSQLReadStream* FStream;
    std::vector<std::uint8_t> FBytes;
};

// The raw rows of one statement's result, in pages of 64 KiB: for each
// column its 32-bit length (-1 NULL) and bytes, as in a DataRow.
//
// One writer (the read-ahead thread, or the consumer itself when it reads
// synchronously) appends; one consumer takes rows. The page list and the
// filled sizes are guarded by a lock; bytes are copied outside it and a
// filled size is published only after its bytes are in place.
class TPgSQLReadStream {
public:
    static constexpr int PageSize = 65536;
    static constexpr int PageDataSize = PageSize - 4;

    explicit TPgSQLReadStream(TPgSQLStatement* Stmt);
    ~TPgSQLReadStream();
    TPgSQLReadStream(const TPgSQLReadStream&) = delete;
    TPgSQLReadStream& operator=(const TPgSQLReadStream&) = delete;

    void Clear();
    // Stops the session's read-ahead (with a protocol) and empties the store.
    void Reset(TPgSQLProtocol* Protocol);
    void SetIsLastRow(bool Value) { FIsLastRow = Value; }
    bool IsLastRow() const { return FIsLastRow; }

    // Stores one more row of the protocol's current result; false at its end.
    bool ReadNextRow(TPgSQLProtocol* Protocol);
    // Stores every remaining row without a thread; returns how many.
    int PrefetchStmt(TPgSQLProtocol* Protocol);
    // Hands up to Rows stored rows to the callback (row indexes from 0),
    // waiting while none is stored and the result goes on; fewer at its end.
    int FetchStmt(TPgSQLProtocol* Protocol, int Rows, void* Dest, const TFetchFieldProc& FetchFieldProc);
    void FetchRow(int RowIndex, void* Dest, const TFetchFieldProc& FetchFieldProc);
    bool HasData();

    void WriteData(const void* Buffer, int Count);
    void WriteNetData(TPgSQLProtocol* Protocol, int Count);
    void ReadData(void* Dest, int Count);

    TPgSQLStatement* Stmt() const { return FStmt; }

    bool FUseUnicode = false;
    Encoding* FClientEncoding = nullptr;

private:
    // Appends Count bytes produced by Fill(dest, n) in page-sized pieces.
    template <class F> void Append(int Count, F&& Fill);
    void GetRow();

    TPgSQLProtocol* FProtocol = nullptr;
    TPgSQLStatement* FStmt;
    std::vector<std::unique_ptr<std::uint8_t[]>> FPages;
    std::vector<int> FFilled;
    std::mutex FListLock;
    std::unique_ptr<TPgStreamBufferProvider> FBufferProvider;
    std::uint8_t* FCurrentPageData = nullptr;
    int FCurrentPageSize = 0;
    int FCurrentPageIndex = 0;
    int FCurrentPosition = 0;
    std::atomic<bool> FIsLastRow{false};
};

// The read-ahead owner of one session: starts the background thread on a
// stream, pauses it, and lets the consumer ask for rows.
//
// Life cycle: created with the protocol; the thread is made on the first
// Run and ended by the destructor, which wakes it if it waits.
// Errors: an exception of the thread is kept and raised in the consumer's
// thread by its next ReadRow or CheckLastError.
// Threads: the reader's lock is held by the thread while it stores one row,
// so the consumer never reads the network at the same time.
class TPgSQLReader {
public:
    explicit TPgSQLReader(TPgSQLProtocol* Protocol);
    ~TPgSQLReader();
    TPgSQLReader(const TPgSQLReader&) = delete;
    TPgSQLReader& operator=(const TPgSQLReader&) = delete;

    void Run(TPgSQLReadStream* Stream);
    // Pauses the thread once its current row is stored.
    void Stop();
    bool IsStopped() const;
    // Waits until the thread has paused (the result is read or failed).
    void WaitForStop();
    void CheckLastError();
    // The consumer wants more rows: stores one itself when the thread is
    // paused, else waits until the thread has stored one.
    void ReadRow(TPgSQLProtocol* Protocol, TPgSQLReadStream* Stream);

private:
    TPgSQLProtocol* FProtocol;
    std::unique_ptr<TCriticalSection> FLock;
    std::unique_ptr<TEvent> FDataReadEvent;
    std::unique_ptr<TPgSQLReadThread> FReadThread;
};
