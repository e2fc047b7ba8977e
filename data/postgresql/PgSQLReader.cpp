// Read-ahead of a result into memory by a background thread.
#include "data/postgresql/PgSQLReader.h"

#include "platform/ScopeExit.h"
#include "platform/Threads.h"

#include <algorithm>
#include <cstring>

// ------------------------------------------------------------------ thread

// Stores rows of the stream it is given, one row per turn of its loop with
// the reader's lock held, until the result ends, reading fails, or it is
// paused. Owned by the reader.
class TPgSQLReadThread : public TThread {
public:
    TPgSQLReadThread(TPgSQLProtocol* Protocol, TEvent* DataReadEvent, TCriticalSection* Lock)
        : FProtocol(Protocol), FDataReadEvent(DataReadEvent), FLock(Lock) {}

    // The terminate flag goes up before the wake-up, so the woken loop sees it and leaves. A
    // paused thread sleeps without limit on FPauseEvent, and WaitFor would hang if that event were
    // not set.
    ~TPgSQLReadThread() override {
        Terminate();
        FPauseEvent.SetEvent();
        WaitFor();
    }

    // Called with the reader's lock held.
    void Run(TPgSQLReadStream* Stream) {
        FStream = Stream;
        // The stop event is cleared before the thread can run, so a quick
        // end of the result cannot be lost.
        FStopEvent.ResetEvent();
        FPauseEvent.SetEvent();
    }
    // Needs the reader's lock, which both Execute and TPgSQLReader::Stop hold here, so no row is
    // being stored while the stream pointer is taken away.
    void Stop() {
        FPauseEvent.ResetEvent();
        FStopEvent.SetEvent();
        FStream = nullptr;
    }
    // A signaled pause event means the thread may run, an unsignaled one that it is paused. The
    // zero timeout polls it without blocking.
    bool GetIsStopped() { return FPauseEvent.WaitFor(0) != wrSignaled; }
    void WaitForStop() { FStopEvent.WaitFor(platform::kInfinite); }
    // Clears the stored error as it hands it over, so one failure is raised once. The thread
    // writes FLastError under the reader's lock, and CheckLastError holds that lock here.
    std::exception_ptr TakeLastError() {
        std::exception_ptr e = FLastError;
        FLastError = nullptr;
        return e;
    }

protected:
    void Execute() override {
        for (;;) {
            FPauseEvent.WaitFor(platform::kInfinite);
            FLock->Enter();
            // Tested after the wait and under the lock, because the destructor wakes the loop with
            // the same event that Run uses.
            if (Terminated()) {
                FDataReadEvent->SetEvent();
                FLock->Leave();
                return;
            }
            bool stop = false;
            // Null when Stop took the lock after this thread had passed the wait but before it got
            // the lock itself; the turn then stores nothing and pauses again.
            TPgSQLReadStream* stream = FStream;
            if (stream) {
                try {
                    stop = !stream->ReadNextRow(FProtocol);
                } catch (...) {
                    FLastError = std::current_exception();
                    stop = true;
                }
            } else {
                stop = true;
            }
            // Paused before the lock is released: a consumer that gets the
            // lock next sees the thread paused and reads on by itself.
            if (stop) Stop();
            FDataReadEvent->SetEvent();
            FLock->Leave();
        }
    }

private:
    TPgSQLProtocol* FProtocol;
    std::atomic<TPgSQLReadStream*> FStream{nullptr};
    TEvent* FDataReadEvent;
    TCriticalSection* FLock;
    TEvent FPauseEvent{true, false};
    TEvent FStopEvent{true, false};
    std::exception_ptr FLastError;
};

// ------------------------------------------------------------------ reader

TPgSQLReader::TPgSQLReader(TPgSQLProtocol* Protocol)
    : FProtocol(Protocol), FLock(std::make_unique<TCriticalSection>()),
      FDataReadEvent(std::make_unique<TEvent>(false, false)) {}

TPgSQLReader::~TPgSQLReader() {
    // The thread's destructor wakes it and waits for it; it holds the lock
    // only while it stores a row.
    FReadThread.reset();
}

void TPgSQLReader::Run(TPgSQLReadStream* Stream) {
    TCriticalSectionGuard guard(*FLock);
    Stream->SetIsLastRow(false);
    if (!FReadThread) {
        FReadThread = std::make_unique<TPgSQLReadThread>(FProtocol, FDataReadEvent.get(), FLock.get());
        FReadThread->Start();
    }
    FReadThread->Run(Stream);
    // Earlier rows or a Stop can leave this event set. Clearing it loses nothing, since the thread
    // cannot store a row and signal before the guard gives up the lock.
    FDataReadEvent->ResetEvent();
}

void TPgSQLReader::Stop() {
    TCriticalSectionGuard guard(*FLock);
    if (FReadThread) FReadThread->Stop();
    // Frees a consumer that waits in ReadRow, which a paused thread would not wake.
    FDataReadEvent->SetEvent();
}

bool TPgSQLReader::IsStopped() const {
    return !FReadThread || FReadThread->GetIsStopped();
}

// Takes no lock and must not be called with it held: the thread needs the lock to store its
// remaining rows and to pause.
void TPgSQLReader::WaitForStop() {
    if (FReadThread && !FReadThread->GetIsStopped()) FReadThread->WaitForStop();
}

void TPgSQLReader::CheckLastError() {
    TCriticalSectionGuard guard(*FLock);
    if (!FReadThread) return;
    if (std::exception_ptr e = FReadThread->TakeLastError()) std::rethrow_exception(e);
}

// A return does not promise a row. If the lock is free but the thread is not paused, nothing is
// read here, and the wait below may end on the signal of an earlier row. Callers look at the
// stream and ask again, as FetchStmt and ReadData do.
void TPgSQLReader::ReadRow(TPgSQLProtocol* Protocol, TPgSQLReadStream* Stream) {
    if (FLock->TryEnter()) {
        {
            platform::ScopeExit cleanup([&] { FLock->Leave(); });
            // CheckLastError enters the same lock again, so FLock has to let its owner in twice. A
            // kept failure is raised before the session is read any further.
            CheckLastError();
            if (IsStopped()) Stream->ReadNextRow(Protocol);
        }
        return;
    }
    // The thread is storing a row right now.
    FDataReadEvent->WaitFor(platform::kInfinite);
}

// ------------------------------------------------------------------ stream

TPgSQLReadStream::TPgSQLReadStream(TPgSQLStatement* Stmt)
    : FStmt(Stmt), FBufferProvider(std::make_unique<TPgStreamBufferProvider>(this)) {
    // One page with nothing filled exists from the start, so Append can use back() and HasData can
    // index without testing for empty lists. FPages and FFilled keep the same length.
    FPages.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(PageDataSize));
    FFilled.push_back(0);
    FCurrentPageData = FPages[0].get();
}

TPgSQLReadStream::~TPgSQLReadStream() = default;

// The writer must be idle, which is why Reset stops the reader first: Append fills a page through
// a raw pointer outside the lock, and the resize here frees the pages past the first. The end flag
// is left as it is.
void TPgSQLReadStream::Clear() {
    std::lock_guard<std::mutex> guard(FListLock);
    if (!FPages[0]) FPages[0] = std::make_unique_for_overwrite<std::uint8_t[]>(PageDataSize);
    FPages.resize(1);
    FFilled.assign(1, 0);
    FCurrentPageData = FPages[0].get();
    FCurrentPageIndex = 0;
    FCurrentPageSize = 0;
    FCurrentPosition = 0;
}

void TPgSQLReadStream::Reset(TPgSQLProtocol* Protocol) {
    FIsLastRow = false;
    if (Protocol) {
        Protocol->Reader()->Stop();
        Clear();
    }
}

bool TPgSQLReadStream::ReadNextRow(TPgSQLProtocol* Protocol) {
    if (FIsLastRow) return false;
    if (Protocol->ProtocolState() != psStmtFetching) {
        FIsLastRow = true;
        return false;
    }
    Protocol->PreFetchRow(FStmt, this);
    {
        // With the flag set after a failure, FetchStmt leaves its loop and raises the kept error
        // instead of waiting for rows that will not come.
        platform::ScopeFail undo([&] { FIsLastRow = true; });
        Protocol->ProcessMessageQueue(0);
    }
    // A second result of the same query is not this one's.
    if (Protocol->ProtocolState() != psStmtFetching || Protocol->HasMoreResultSets()) FIsLastRow = true;
    return true;
}

// The call that sets the end flag still returns true, so its row is counted: true, true, true,
// false gives 3.
int TPgSQLReadStream::PrefetchStmt(TPgSQLProtocol* Protocol) {
    int rows = 0;
    while (ReadNextRow(Protocol))
        ++rows;
    return rows;
}

int TPgSQLReadStream::FetchStmt(TPgSQLProtocol* Protocol, int Rows, void* Dest,
                                const TFetchFieldProc& FetchFieldProc) {
    // Lent to GetRow, which may have to ask for more bytes in the middle of a row; the scope exit
    // takes it back even if the callback throws.
    FProtocol = Protocol;
    int count = 0;
    {
        platform::ScopeExit cleanup([&] { FProtocol = nullptr; });
        while (count < Rows) {
            // The end flag is read before the data check: a last row stored
            // in between is then still seen.
            const bool last = FIsLastRow;
            if (HasData()) {
                FetchRow(count, Dest, FetchFieldProc);
                ++count;
                continue;
            }
            if (last) {
                // A result that ended by a failure reports it here.
                Protocol->Reader()->CheckLastError();
                break;
            }
            Protocol->Reader()->ReadRow(Protocol, this);
            if (!HasData()) platform::Sleep(0);
        }
    }
    return count;
}

void TPgSQLReadStream::FetchRow(int RowIndex, void* Dest, const TFetchFieldProc& FetchFieldProc) {
    for (int i = 0; i < FStmt->FieldsCount(); ++i) {
        // Lengths and values follow each other without any marker, so the callback must take
        // exactly size bytes or the next length is read from the wrong place. A NULL has size -1
        // and no bytes.
        const int size = FBufferProvider->ReadInt32();
        if (FetchFieldProc) {
            FetchFieldProc(FBufferProvider.get(), size, Dest, RowIndex, i);
        } else if (size > 0) {
            int n = size;
            FBufferProvider->ReadStringAsBytes(n);
        }
    }
}

// The first test needs no lock, as the writer does not touch the consumer's position and size. The
// second is also true for a next page that was added but has no bytes published yet; ReadData then
// waits for them.
bool TPgSQLReadStream::HasData() {
    if (FCurrentPosition < FCurrentPageSize) return true;
    std::lock_guard<std::mutex> guard(FListLock);
    return FPages.size() > static_cast<size_t>(FCurrentPageIndex) + 1 ||
           FFilled[static_cast<size_t>(FCurrentPageIndex)] > FCurrentPosition;
}

template <class F> void TPgSQLReadStream::Append(int Count, F&& Fill) {
    while (Count > 0) {
        std::uint8_t* page;
        int filled;
        {
            std::lock_guard<std::mutex> guard(FListLock);
            if (FFilled.back() == PageDataSize) {
                FPages.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(PageDataSize));
                FFilled.push_back(0);
            }
            // The pointer stays good outside the lock: growth of FPages moves the owning pointers,
            // not the page memory.
            page = FPages.back().get();
            filled = FFilled.back();
        }
        // A page holds 65532 bytes. With 65530 filled and 10 to add, this turn writes 2 and the
        // next puts 8 on a new page.
        const int n = std::min(Count, PageDataSize - filled);
        Fill(page + filled, n);
        {
            std::lock_guard<std::mutex> guard(FListLock);
            // Not reached if Fill throws, so the bytes of a broken piece stay invisible to the
            // consumer.
            FFilled.back() = filled + n;
        }
        Count -= n;
    }
}

void TPgSQLReadStream::WriteData(const void* Buffer, int Count) {
    const auto* src = static_cast<const std::uint8_t*>(Buffer);
    Append(Count, [&src](std::uint8_t* dest, int n) {
        std::memcpy(dest, src, static_cast<size_t>(n));
        src += n;
    });
}

void TPgSQLReadStream::WriteNetData(TPgSQLProtocol* Protocol, int Count) {
    TPgSQLNet* net = Protocol->Net();
    Append(Count, [net](std::uint8_t* dest, int n) { net->ReadBytes(dest, 0, n); });
}

// Called when the consumer has used up the bytes it knows of. It takes over bytes published since
// in the same page, else moves to the next page if this one is full, else asks for a row. It may
// return with nothing gained, so ReadData calls it in a loop.
void TPgSQLReadStream::GetRow() {
    int size;
    size_t pages;
    {
        std::lock_guard<std::mutex> guard(FListLock);
        size = FFilled[static_cast<size_t>(FCurrentPageIndex)];
        pages = FPages.size();
    }
    if (size > FCurrentPageSize) {
        FCurrentPageSize = size;
        return;
    }
    if (size == PageDataSize) {
        // FListLock is not held during ReadRow, which may store the row on this very thread:
        // Append takes the same mutex, and a std::mutex cannot be locked twice by its owner.
        if (static_cast<size_t>(FCurrentPageIndex) + 1 >= pages && FProtocol)
            FProtocol->Reader()->ReadRow(FProtocol, this);
        std::lock_guard<std::mutex> guard(FListLock);
        if (FPages.size() > static_cast<size_t>(FCurrentPageIndex) + 1) {
            // A consumed page other than the first is released at once, so
            // a long result does not keep all its pages.
            if (FCurrentPageIndex > 0) FPages[static_cast<size_t>(FCurrentPageIndex)].reset();
            ++FCurrentPageIndex;
            FCurrentPageData = FPages[static_cast<size_t>(FCurrentPageIndex)].get();
            FCurrentPageSize = FFilled[static_cast<size_t>(FCurrentPageIndex)];
            FCurrentPosition = 0;
        }
        return;
    }
    if (FProtocol) FProtocol->Reader()->ReadRow(FProtocol, this);
    std::lock_guard<std::mutex> guard(FListLock);
    FCurrentPageSize = FFilled[static_cast<size_t>(FCurrentPageIndex)];
}

// A value may lie across pages: with 2 bytes left in a page, a 4-byte length takes those 2, and
// the next turn takes the other 2 from the following page.
void TPgSQLReadStream::ReadData(void* Dest, int Count) {
    auto* dest = static_cast<std::uint8_t*>(Dest);
    while (Count > 0) {
        if (FCurrentPosition >= FCurrentPageSize) GetRow();
        while (FCurrentPosition >= FCurrentPageSize) {
            // Nothing more will come: a reader asked for more than stored.
            if (FIsLastRow && !HasData()) throw EPgError(sFatal, "Read past the end of the stored rows");
            platform::Sleep(0);
            GetRow();
        }
        const int n = std::min(Count, FCurrentPageSize - FCurrentPosition);
        std::memcpy(dest, FCurrentPageData + FCurrentPosition, static_cast<size_t>(n));
        FCurrentPosition += n;
        dest += n;
        Count -= n;
    }
}

// ------------------------------------------------------------------ provider

void TPgStreamBufferProvider::ReadBytes(void* Buffer, int Offset, int Count) {
    FStream->ReadData(static_cast<std::uint8_t*>(Buffer) + Offset, Count);
}

std::uint8_t TPgStreamBufferProvider::ReadByte() {
    std::uint8_t b;
    FStream->ReadData(&b, 1);
    return b;
}

std::uint16_t TPgStreamBufferProvider::ReadWord() {
    std::uint8_t b[2];
    FStream->ReadData(b, 2);
    // The high byte comes first: 0x01 0x02 gives 258.
    return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
}

std::int16_t TPgStreamBufferProvider::ReadInt16() {
    return static_cast<std::int16_t>(ReadWord());
}

std::int32_t TPgStreamBufferProvider::ReadInt32() {
    std::uint8_t b[4];
    FStream->ReadData(b, 4);
    return static_cast<std::int32_t>(std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 |
                                     std::uint32_t(b[2]) << 8 | b[3]);
}

std::int64_t TPgStreamBufferProvider::ReadInt64() {
    // Both halves pass through unsigned types, so a low half with its top bit set does not spread
    // its sign into the high half.
    const auto hi = static_cast<std::uint32_t>(ReadInt32());
    const auto lo = static_cast<std::uint32_t>(ReadInt32());
    return static_cast<std::int64_t>(std::uint64_t(hi) << 32 | lo);
}

float TPgStreamBufferProvider::ReadSingle() {
    const auto bits = static_cast<std::uint32_t>(ReadInt32());
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

double TPgStreamBufferProvider::ReadDouble() {
    const auto bits = static_cast<std::uint64_t>(ReadInt64());
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

char TPgStreamBufferProvider::ReadAnsiChar() {
    return static_cast<char>(ReadByte());
}

// A negative Count means text up to a zero byte; the zero is consumed but not returned, and Count
// receives the real length. The result points into FBytes and holds until the next call.
const std::uint8_t* TPgStreamBufferProvider::ReadStringAsBytes(int& Count) {
    FBytes.clear();
    if (Count >= 0) {
        // Exactly Count bytes, zero bytes included, as on the network.
        FBytes.resize(static_cast<size_t>(Count));
        if (Count > 0) FStream->ReadData(FBytes.data(), Count);
        return FBytes.data();
    }
    FBytes.reserve(512);
    for (;;) {
        const std::uint8_t b = ReadByte();
        if (b == 0) break;
        FBytes.push_back(b);
    }
    Count = static_cast<int>(FBytes.size());
    return FBytes.data();
}

std::string TPgStreamBufferProvider::ReadAnsiString() {
    return ReadAnsiString(-1);
}

std::string TPgStreamBufferProvider::ReadAnsiString(int Count) {
    // Read in a statement of its own because it may change Count, and the order in which arguments
    // of one call are evaluated is not fixed.
    const std::uint8_t* b = ReadStringAsBytes(Count);
    return postgresql_detail::PgBytesToAnsi(FStream->FClientEncoding, b,
                                            postgresql_detail::PgTextLength(b, Count));
}

int TPgStreamBufferProvider::ReadAnsiString(void* Buffer, int Count, bool AddNull) {
    const std::uint8_t* b = ReadStringAsBytes(Count);
    return postgresql_detail::PgBytesToAnsiBuffer(FStream->FClientEncoding, b,
                                                  postgresql_detail::PgTextLength(b, Count), Buffer, AddNull);
}

std::u16string TPgStreamBufferProvider::ReadWideString() {
    return ReadWideString(-1);
}

std::u16string TPgStreamBufferProvider::ReadWideString(int Count) {
    const std::uint8_t* b = ReadStringAsBytes(Count);
    return postgresql_detail::PgBytesToWide(FStream->FClientEncoding, b,
                                            postgresql_detail::PgTextLength(b, Count));
}

int TPgStreamBufferProvider::ReadWideString(void* Buffer, int Count, bool AddNull) {
    const std::uint8_t* b = ReadStringAsBytes(Count);
    return postgresql_detail::PgBytesToWideBuffer(FStream->FClientEncoding, b,
                                                  postgresql_detail::PgTextLength(b, Count), Buffer, AddNull);
}

std::string TPgStreamBufferProvider::ReadString(int Count) {
    const std::uint8_t* b = ReadStringAsBytes(Count);
    return postgresql_detail::PgBytesToText(FStream->FClientEncoding, b,
                                            postgresql_detail::PgTextLength(b, Count));
}
