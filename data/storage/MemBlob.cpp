// Shared objects and blobs: piece lists, rollback copies, line ends and the
// zlib-compressed stored form.
#include "data/storage/MemBlob.h"
#include "data/storage/AnsiText.h"
#include "framework/Streams.h"
#include "platform/ScopeExit.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

// ---------------------------------------------------------------------------
// TSharedObject
// ---------------------------------------------------------------------------

void TSharedObject::Free() {
    // The count is read before the release because the object may be gone afterwards. The
    // assertion catches a release with no reference left to give up.
    const int count = RefCount();
    MEMDATA_ASSERT(count > 0, std::string(ClassName()) + ".Free RefCount = " + std::to_string(count));
    framework::RefCounted::Release();
}

// An object whose count is zero is treated as invalid, so this passes only while somebody holds a
// reference.
void TSharedObject::CheckValid() const {
    if (RefCount() == 0) throw Exception("Invalid SharedObject");
}

Variant TSharedObject::ToVariant() {
    return Variant::FromObject(this);
}

// An empty or null variant, or one with a null object, yields nullptr. A counted object of another
// class is rejected by the dynamic_cast with an exception, so a non-null result really is a
// TSharedObject. No AddRef is made here.
TSharedObject* TSharedObject::FromVariant(const Variant& value) {
    if (value.IsEmpty() || value.IsNull()) return nullptr;
    MEMDATA_ASSERT(value.VType() == varUnknown, "FromVariant of a variant that holds no object");
    framework::RefCounted* object = value.AsObject();
    if (!object) return nullptr;
    auto* shared = dynamic_cast<TSharedObject*>(object);
    if (!shared) throw Exception("Invalid SharedObject");
    return shared;
}

// ---------------------------------------------------------------------------
// TBlobStore
// ---------------------------------------------------------------------------

// A block's header; the carved values follow it. Every value, and each
// object made on the heap by the blob classes, starts with the address of
// the block it came from (nullptr for the heap) in a prefix of its own.
struct alignas(16) TBlobStore::Block {
    // The store's hold and every value carved from it. Counted atomically:
    // a value may outlive its dataset and be freed on another thread than
    // the one that fetches into the block.
    std::atomic<int> Live;
    // Offset of the next free byte behind the header. It only grows: memory of a freed value is
    // not reused until the whole block is dropped.
    std::size_t Used; // bytes carved
    std::size_t Capacity;
};

namespace {
// Sixteen bytes rather than the size of a pointer, so that the memory behind the prefix keeps the
// 16-byte alignment of the block.
constexpr std::size_t kPrefix = 16;
constexpr std::size_t kBlockBytes = 32768;
constexpr std::size_t kBlockHeader = 32; // room for a TBlobStore::Block
constexpr std::size_t kBlockMemory = kBlockHeader + kBlockBytes;
// Larger pieces get heap blocks of their own: a block is shared by the
// values of many rows, and one kept value keeps the whole block.
constexpr std::size_t kLargestStored = 2048;

// The store that Take and TakeStored carve from on this thread. It is null outside a
// TBlobStore::Use scope, and both then fall back to the heap route.
thread_local TBlobStore* tlStoreInUse = nullptr;

// Blocks whose values are all gone wait here for the next fetch, up to
// 256 MiB of them (the memo values of about a million rows). Handed back to
// the heap, the blocks of a closed query merge and the heap returns them to
// the system, and the next query of the same size pays a page fault for
// every page again: a third of its time. The heap keeps the small blocks
// of values made one by one just the same.
constexpr std::size_t kKeptBlocks = (std::size_t(256) << 20) / kBlockBytes;
// A singly linked stack of idle blocks shared by all threads; First and Count change only under
// Lock. The link lies in the first bytes of each idle block, over its dead header, so the list
// needs no memory of its own.
struct KeptBlocks {
    std::mutex Lock;
    void* First = nullptr; // each kept block starts with the next one's address
    std::size_t Count = 0;
};
KeptBlocks& Kept() {
    static auto* kept = new KeptBlocks; // never destroyed: values may go after exit starts
    return *kept;
}

// Pops an idle block or asks the heap for a new one, and may return nullptr. The bytes are stale
// or uninitialized either way, so Carve has to build a fresh Block header in them.
void* NewBlockMemory() {
    {
        KeptBlocks& k = Kept();
        std::lock_guard<std::mutex> hold(k.Lock);
        if (void* block = k.First) {
            // The next address is read out of the block before the block is handed over, since the
            // caller overwrites those bytes with a header.
            std::memcpy(&k.First, block, sizeof(void*));
            --k.Count;
            return block;
        }
    }
    return std::malloc(kBlockMemory);
}

void DropBlockMemory(void* block) noexcept {
    KeptBlocks& k = Kept();
    {
        std::lock_guard<std::mutex> hold(k.Lock);
        // The limit works out to 8192 blocks (268435456 / 32768). Beyond it a block goes back to
        // the heap, outside the lock.
        if (k.Count < kKeptBlocks) {
            std::memcpy(block, &k.First, sizeof(void*));
            k.First = block;
            ++k.Count;
            return;
        }
    }
    std::free(block);
}

// Rounds up to a multiple of 16: 1 gives 16, 16 stays 16, 100 gives 112.
constexpr std::size_t RoundUp(std::size_t n) {
    return (n + 15) & ~std::size_t(15);
}
} // namespace

// Gives up the store's own hold on its current block. Values carved from it keep it alive, and the
// last one to be given back drops it; with no values left it is dropped here.
void TBlobStore::Reset() {
    Block* block = FBlock;
    FBlock = nullptr;
    if (block && --block->Live == 0) DropBlockMemory(block);
}

// Makes the store current for this thread and remembers the previous one, so scopes can nest: the
// destructor restores the outer store. Scopes must therefore end in reverse order on the thread
// that opened them.
TBlobStore::Use::Use(TBlobStore& store) : FSaved(tlStoreInUse) {
    tlStoreInUse = &store;
}

TBlobStore::Use::~Use() {
    tlStoreInUse = FSaved;
}

void* TBlobStore::Carve(std::size_t bytes) {
    // Capacity counts the bytes behind the header, so a header larger than the 32 bytes set aside
    // would push the last values past the end of the block.
    static_assert(sizeof(Block) <= kBlockHeader);
    // A 100-byte value needs 16 + 112 = 128 bytes, so 256 of them fill a block. Callers pass at
    // most kLargestStored bytes, which means a fresh block has room for any request.
    const std::size_t need = kPrefix + RoundUp(bytes);
    if (!FBlock || FBlock->Used + need > FBlock->Capacity) {
        void* raw = NewBlockMemory();
        if (!raw) throw std::bad_alloc();
        // The old block is released only after the new memory is there, so a failed allocation
        // leaves the store as it was.
        Reset();
        // Live starts at 1 for the store's own hold. Without it, a block whose values had all been
        // given back would be dropped while the store still carves from it.
        FBlock = new (raw) Block{1, 0, kBlockBytes};
    }
    auto* at = reinterpret_cast<unsigned char*>(FBlock) + sizeof(Block) + FBlock->Used;
    FBlock->Used += need;
    ++FBlock->Live;
    Block* owner = FBlock;
    std::memcpy(at, &owner, sizeof owner);
    return at + kPrefix;
}

// Takes memory from the store in use or, for large requests or with no store, from the heap. Both
// kinds carry the owner prefix, so Give accepts either one without being told which it is.
void* TBlobStore::Take(std::size_t bytes) {
    if (tlStoreInUse && bytes <= kLargestStored) return tlStoreInUse->Carve(bytes);
    void* raw = std::malloc(kPrefix + bytes);
    if (!raw) throw std::bad_alloc();
    // The null owner is what tells Give to hand this memory to std::free.
    Block* none = nullptr;
    std::memcpy(raw, &none, sizeof none);
    return static_cast<unsigned char*>(raw) + kPrefix;
}

// Unlike Take, this returns nullptr instead of falling back to the heap. The caller then allocates
// on its own, without a prefix, and must not pass that memory to Give.
void* TBlobStore::TakeStored(std::size_t bytes) {
    if (!tlStoreInUse || bytes > kLargestStored) return nullptr;
    return tlStoreInUse->Carve(bytes);
}

// Finds the owner in the prefix 16 bytes before the value, so no store has to be in use and the
// call may come from another thread. The one that brings Live to zero drops the block.
void TBlobStore::Give(void* memory) noexcept {
    if (!memory) return;
    auto* base = static_cast<unsigned char*>(memory) - kPrefix;
    Block* owner = nullptr;
    std::memcpy(&owner, base, sizeof owner);
    if (!owner)
        std::free(base);
    else if (--owner->Live == 0)
        DropBlockMemory(owner);
}

// ---------------------------------------------------------------------------
// TCRBlobData: the piece list
// ---------------------------------------------------------------------------

TCRBlobData::~TCRBlobData() {
    Clear();
}

// Yields a piece that belongs to no list yet. The caller must either hand it to AppendPiece or
// release it with FreePiece.
void TCRBlobData::AllocPiece(TPieceHeader*& piece, int size) {
    MEMDATA_ASSERT(size > 0, "AllocPiece: size must be positive");
    const std::size_t bytes = sizeof(TPieceHeader) + size_t(size);
    // The kind is kept in Test because the two kinds are released differently: a stored piece has
    // an owner prefix and goes to TBlobStore::Give, a heap piece has none and goes to std::free.
    std::uint16_t kind = PieceStored;
    piece = static_cast<TPieceHeader*>(TBlobStore::TakeStored(bytes));
    if (!piece) {
        kind = 0;
        piece = static_cast<TPieceHeader*>(std::malloc(bytes));
        if (!piece) throw std::bad_alloc();
    }
    piece->Blob = nullptr;
    piece->Size = size;
    piece->Used = 0;
    piece->Prev = piece->Next = nullptr;
    piece->Test = kind;
}

// Changes the capacity and may move the piece, so the caller's pointer is updated and older copies
// of it are stale. Size 0 frees the piece and sets the pointer to null. Used is cut when it no
// longer fits. A failed allocation throws and leaves the piece untouched.
void TCRBlobData::ReallocPiece(TPieceHeader*& piece, int size) {
    if (size == 0) {
        FreePiece(piece);
        piece = nullptr;
        return;
    }
    if (piece->Size == size) return;
    TPieceHeader* fresh;
    if (piece->Test == PieceStored) {
        // A piece carved from a store shrinks in place and grows into a
        // heap piece of its own.
        if (size < piece->Size) {
            // The bytes given up here stay unused in the block, since a block is reclaimed only as
            // a whole.
            piece->Size = size;
            if (piece->Used > size) piece->Used = size;
            return;
        }
        fresh = static_cast<TPieceHeader*>(std::malloc(sizeof(TPieceHeader) + size_t(size)));
        if (!fresh) throw std::bad_alloc();
        // The header is copied with the data, so Blob, Prev and Next carry over; Test must then be
        // cleared because the copy lives on the heap.
        std::memcpy(fresh, piece, sizeof(TPieceHeader) + size_t(piece->Used));
        fresh->Test = 0;
        TBlobStore::Give(piece);
    } else {
        fresh = static_cast<TPieceHeader*>(std::realloc(piece, sizeof(TPieceHeader) + size_t(size)));
        if (!fresh) throw std::bad_alloc();
    }
    fresh->Size = size;
    if (fresh->Used > size) fresh->Used = size;
    // The neighbours, or FFirstPiece, still hold the old address and must be pointed at the moved
    // piece. A piece outside any list has a null Blob and nothing to repair.
    if (fresh->Blob) {
        if (fresh->Prev)
            fresh->Prev->Next = fresh;
        else
            FFirstPiece = fresh;
        if (fresh->Next) fresh->Next->Prev = fresh;
    }
    piece = fresh;
}

// Unlinks the piece first if it is in a list. Loops of the form "while (FFirstPiece)
// FreePiece(FFirstPiece)" depend on this: DeletePiece moves FFirstPiece on to the next piece,
// which is what ends them.
void TCRBlobData::FreePiece(TPieceHeader* piece) {
    if (!piece) return;
    if (piece->Blob) DeletePiece(piece);
    if (piece->Test == PieceStored)
        TBlobStore::Give(piece);
    else
        std::free(piece);
}

// Takes over a piece that is in no list. The end is found by walking the list, so the cost grows
// with the number of pieces.
void TCRBlobData::AppendPiece(TPieceHeader* piece) {
    piece->Blob = this;
    piece->Next = nullptr;
    if (!FFirstPiece) {
        piece->Prev = nullptr;
        FFirstPiece = piece;
        return;
    }
    TPieceHeader* last = FFirstPiece;
    while (last->Next)
        last = last->Next;
    last->Next = piece;
    piece->Prev = last;
}

// Only takes the piece out of the list; its memory stays with the caller. Clearing Blob lets a
// later FreePiece or ReallocPiece see that there are no links to mend.
void TCRBlobData::DeletePiece(TPieceHeader* piece) {
    MEMDATA_ASSERT(piece->Blob == this, "DeletePiece: piece of another blob");
    if (piece->Prev)
        piece->Prev->Next = piece->Next;
    else
        FFirstPiece = piece->Next;
    if (piece->Next) piece->Next->Prev = piece->Prev;
    piece->Prev = piece->Next = nullptr;
    piece->Blob = nullptr;
}

void TCRBlobData::CompressPiece(TPieceHeader*& piece) {
    // A piece with Used 0 would come back as nullptr from ReallocPiece, so callers that go on
    // using the piece must have data in it.
    if (piece->Used < piece->Size) ReallocPiece(piece, piece->Used);
}

int TCRBlobData::PieceCount() const {
    int n = 0;
    for (auto* p = FFirstPiece; p; p = p->Next)
        ++n;
    return n;
}

// Sums the bytes in use, not the capacities. These are the stored bytes: for a compressed value
// GetSize reports the expanded length, while this counts header and stream.
std::uint32_t TCRBlobData::GetDataSize() const {
    std::uint32_t size = 0;
    for (auto* p = FFirstPiece; p; p = p->Next)
        size += std::uint32_t(p->Used);
    return size;
}

void TCRBlobData::SetSize(std::uint32_t value) {
    const std::uint32_t size = GetSize();
    if (value < size) {
        Truncate(value);
    } else if (value > size) {
        TPieceHeader* piece;
        AllocPiece(piece, int(value - size));
        // Growth is filled with zeros in one new piece: going from 10 to 25 bytes appends a piece
        // of 15.
        std::memset(PieceData(piece), 0, value - size);
        piece->Used = int(value - size);
        AppendPiece(piece);
    }
}

void TCRBlobData::Clear() {
    // The qualified call bypasses the override, so clearing never unpacks a compressed value
    // first. It also suits the destructor, which calls Clear.
    TCRBlobData::Truncate(0);
    FIsNull = true;
}

// Zero frees all pieces; any other size only lowers Used and keeps the memory for later writes.
// Three pieces of 100 bytes cut to 150 end up with 100, 50 and 0 used. A size beyond the data
// changes nothing.
void TCRBlobData::Truncate(std::uint32_t newSize) {
    if (newSize == 0) {
        while (FFirstPiece)
            FreePiece(FFirstPiece);
        return;
    }
    std::uint32_t total = 0;
    bool cut = false;
    for (auto* p = FFirstPiece; p; p = p->Next) {
        if (cut) {
            p->Used = 0;
        } else if (total + std::uint32_t(p->Used) >= newSize) {
            p->Used = int(newSize - total);
            cut = true;
        } else {
            total += std::uint32_t(p->Used);
        }
    }
}

// Returns the number of bytes copied, which is less than asked for near the end and 0 at or past
// it. A count of 0 means everything from position on, so dest must then have room for the rest of
// the value.
std::uint32_t TCRBlobData::Read(std::uint32_t position, std::uint32_t count, void* dest) {
    const std::uint32_t size = GetDataSize();
    if (!FFirstPiece || position >= size) return 0;
    // The sum is made in 64 bits because position + count may exceed 32; clamped to size, the
    // result fits again.
    std::uint32_t end = count == 0 ? size : std::min<std::uint64_t>(std::uint64_t(position) + count, size);
    auto* out = static_cast<std::uint8_t*>(dest);
    std::uint32_t total = 0, done = 0;
    for (auto* p = FFirstPiece; p && position < end; p = p->Next) {
        const std::uint32_t used = std::uint32_t(p->Used);
        if (position < total + used) {
            const std::uint32_t off = position - total;
            const std::uint32_t n = std::min(end - position, used - off);
            std::memcpy(out + done, PieceData(p) + off, n);
            done += n;
            position += n;
        }
        total += used;
    }
    return done;
}

void TCRBlobData::Write(std::uint32_t position, std::uint32_t count, const void* source) {
    // Set even when count is 0, which is how a value becomes empty but not null.
    FIsNull = false;
    const std::uint32_t size = GetDataSize();
    // A start beyond the end is pulled back, so no gap can arise: writing at 20 into a value of 10
    // bytes appends at 10.
    if (position > size) position = size;
    const std::uint64_t end = std::uint64_t(position) + count;
    auto* src = static_cast<const std::uint8_t*>(source);
    // A piece followed by data takes bytes only within its used part: writing
    // into its spare capacity would shift every later byte.
    TPieceHeader* lastData = nullptr;
    for (auto* p = FFirstPiece; p; p = p->Next)
        if (p->Used > 0) lastData = p;
    // While tail is false a piece offers its used bytes only; from the last piece with data
    // onwards it offers its whole capacity. With pieces of 10/16 and 5/16 used, a write of 8 bytes
    // at 8 puts 2 into the first and 6 into the second, which then has 6 used.
    bool tail = lastData == nullptr;
    std::uint64_t total = 0;
    TPieceHeader* p = FFirstPiece;
    while (position < end) {
        if (!p) {
            const std::uint64_t remaining = end - position;
            // New data is split into pieces no larger than the bigger of the two piece sizes, and
            // the last one is allocated only as large as what remains.
            const int cap = int(std::min<std::uint64_t>(remaining, std::max(FPieceSize, FLargePieceSize)));
            AllocPiece(p, cap);
            AppendPiece(p);
            tail = true;
        }
        if (p == lastData) tail = true;
        const std::uint64_t window = tail ? std::uint64_t(p->Size) : std::uint64_t(p->Used);
        if (position < total + window) {
            const std::uint32_t off = std::uint32_t(position - total);
            const std::uint32_t n = std::uint32_t(std::min<std::uint64_t>(end - position, window - off));
            std::memcpy(PieceData(p) + off, src, n);
            src += n;
            position += n;
            if (int(off + n) > p->Used) p->Used = int(off + n);
        }
        // Added after the copy, so it includes bytes just appended. That keeps total equal to the
        // offset at which the next piece begins.
        total += std::uint64_t(p->Used);
        p = p->Next;
    }
}

void TCRBlobData::Compress() {
    TPieceHeader* p = FFirstPiece;
    while (p) {
        // Taken first, because p may be freed or moved by the calls below.
        TPieceHeader* next = p->Next;
        if (p->Used == 0)
            FreePiece(p);
        else
            CompressPiece(p);
        p = next;
    }
}

// A negative minPieceSize only drops empty pieces, 0 joins everything into one piece, and a
// positive value merges pieces smaller than that. Code that needs the value as one run of bytes,
// such as the zlib calls, uses 0 and then reads FFirstPiece.
void TCRBlobData::Defrag(int minPieceSize) {
    if (!FFirstPiece) return;
    const std::uint32_t total = GetDataSize();
    // Empty pieces go in every mode.
    for (TPieceHeader* p = FFirstPiece; p;) {
        TPieceHeader* next = p->Next;
        if (p->Used == 0) FreePiece(p);
        p = next;
    }
    if (minPieceSize < 0 || total == 0) return;
    if (minPieceSize == 0 || std::uint32_t(minPieceSize) > total) minPieceSize = int(total);
    // Find the first piece that is too small while more data follows; from
    // there on the data is rechunked into pieces of at least minPieceSize.
    std::uint32_t before = 0;
    TPieceHeader* p = FFirstPiece;
    // A short last piece is accepted, as nothing follows it. With a minimum of 100 and pieces of
    // 120, 30 and 50, the loop stops at the 30; the last 80 bytes are then gathered into one piece
    // of capacity 100.
    while (p && (std::uint32_t(p->Used) >= std::uint32_t(minPieceSize) || !p->Next)) {
        before += std::uint32_t(p->Used);
        p = p->Next;
    }
    if (!p) return;
    const std::uint32_t rest = total - before;
    std::vector<std::uint8_t> bytes(rest);
    std::uint32_t done = 0;
    for (TPieceHeader* q = p; q; q = q->Next) {
        std::memcpy(bytes.data() + done, PieceData(q), size_t(q->Used));
        done += std::uint32_t(q->Used);
    }
    while (p) {
        TPieceHeader* next = p->Next;
        FreePiece(p);
        p = next;
    }
    for (std::uint32_t off = 0; off < rest;) {
        const std::uint32_t n = std::min<std::uint32_t>(std::uint32_t(minPieceSize), rest - off);
        TPieceHeader* piece;
        AllocPiece(piece, std::max<int>(minPieceSize, int(n)));
        std::memcpy(PieceData(piece), bytes.data() + off, n);
        piece->Used = int(n);
        AppendPiece(piece);
        off += n;
    }
}

// Moves the pieces to dest and keeps a copy here, so earlier pointers to pieces now refer to
// dest's data. Whatever dest held is freed first.
void TCRBlobData::CopyTo(TCRBlobData& dest) {
    dest.Truncate(0);
    dest.FIsNull = FIsNull;
    // The rollback copy keeps the pieces as they are; this object continues
    // in one fresh piece holding the (uncompressed) bytes.
    const std::uint32_t size = GetSize();
    TPieceHeader* fresh = nullptr;
    if (size > 0) {
        // Filled before the list is handed over, because Read works on this object's pieces.
        // GetSize and Read give the expanded value, so the rollback copy may stay compressed while
        // this side becomes plain.
        AllocPiece(fresh, int(size));
        fresh->Used = int(Read(0, size, PieceData(fresh)));
    }
    dest.FFirstPiece = FFirstPiece;
    // Each piece must name its new owner, or DeletePiece would refuse it when dest frees it.
    for (auto* p = FFirstPiece; p; p = p->Next)
        p->Blob = &dest;
    FFirstPiece = nullptr;
    if (fresh) AppendPiece(fresh);
}

// Rebuilds the whole value from a flat copy, so a line end split between two pieces is still seen
// as one. Adding turns "a\nb" into "a\r\nb" and leaves existing pairs alone; removing turns "\r\n"
// into "\n". A lone '\r' inside the text is kept both ways.
void TCRBlobData::ConvertLineEnds(bool add, bool unicode) {
    const std::uint32_t size = GetDataSize();
    std::vector<std::uint8_t> src(size);
    TCRBlobData::Read(0, size, src.data());
    std::vector<std::uint8_t> out;
    out.reserve(add ? size + size / 8 : size);
    const int unit = unicode ? 2 : 1;
    const size_t n = size / size_t(unit);
    auto at = [&](size_t i) -> unsigned {
        // Unicode text is read as 16-bit units with the low byte first, and put writes them back
        // in the same order.
        return unicode ? unsigned(src[2 * i] | (src[2 * i + 1] << 8)) : unsigned(src[i]);
    };
    auto put = [&](unsigned c) {
        out.push_back(std::uint8_t(c & 0xFF));
        if (unicode) out.push_back(std::uint8_t(c >> 8));
    };
    for (size_t i = 0; i < n; ++i) {
        const unsigned c = at(i);
        if (add) {
            if (c == '\r' && i + 1 < n && at(i + 1) == '\n') {
                put('\r');
                put('\n');
                ++i;
            } else if (c == '\n') {
                put('\r');
                put('\n');
            } else if (c == '\r' && i + 1 == n && !unicode) {
                put('\r');
                put('\n');
            } else {
                put(c);
            }
        } else if (c == '\r' && i + 1 < n && at(i + 1) == '\n') {
            put('\n');
            ++i;
        } else {
            put(c);
        }
    }
    // An odd byte count leaves one byte that belongs to no unit: 5 bytes make 2 units, and the
    // fifth byte is carried over unchanged.
    if (unicode && (size & 1)) out.push_back(src.back());
    while (FFirstPiece)
        FreePiece(FFirstPiece);
    for (size_t off = 0; off < out.size();) {
        const size_t chunk = std::min<size_t>(size_t(FPieceSize), out.size() - off);
        TPieceHeader* piece;
        AllocPiece(piece, int(chunk));
        std::memcpy(PieceData(piece), out.data() + off, chunk);
        piece->Used = int(chunk);
        AppendPiece(piece);
        off += chunk;
    }
}

void TCRBlobData::AddCRString() {
    ConvertLineEnds(true, false);
}
void TCRBlobData::RemoveCRString() {
    ConvertLineEnds(false, false);
}
void TCRBlobData::AddCRUnicode() {
    ConvertLineEnds(true, true);
}
void TCRBlobData::RemoveCRUnicode() {
    ConvertLineEnds(false, true);
}

// The 8-bit code page of this system (1252) is single-byte, so positions map
// by a factor of two.
std::uint32_t TCRBlobData::TranslatePositionToAnsi(std::uint32_t position) const {
    return 2 * position;
}
std::uint32_t TCRBlobData::TranslatePositionToUni(std::uint32_t position) const {
    return position / 2;
}
std::uint32_t TCRBlobData::GetSizeAnsi() const {
    return GetSize() / 2;
}
std::uint32_t TCRBlobData::GetSizeUni() const {
    return 2 * GetSize();
}

// ---------------------------------------------------------------------------
// TCompressedBlobData
// ---------------------------------------------------------------------------

const std::uint8_t CCompressBlobHeaderGuid[16] = {0x39, 0x8C, 0x9D, 0xF1, 0x58, 0x55, 0x49, 0x38,
                                                  0xA6, 0x52, 0x87, 0xCE, 0xE0, 0xC6, 0xDA, 0x7E};

namespace {
constexpr std::uint32_t kMinCompressSize = 50;
// Deflate never expands data by more than this factor.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

// The header and the zlib stream's first two bytes.
constexpr int kHeadSize = CCompressBlobHeaderSize + 2;

// The value's first bytes, whichever pieces hold them (a value written in
// parts may start with a piece shorter than the header); how many there are.
int CopyHead(const TPieceHeader* first, std::uint8_t (&head)[kHeadSize]) {
    int got = 0;
    for (auto* p = first; p && got < kHeadSize; p = p->Next) {
        const int n = std::min(kHeadSize - got, p->Used);
        if (n > 0) std::memcpy(head + got, PieceData(const_cast<TPieceHeader*>(p)), std::size_t(n));
        got += std::max(n, 0);
    }
    return got;
}

// Reads the expanded size stored behind the marker. It checks nothing itself, so the caller must
// have established through IsCompressed that the header is there.
std::uint32_t HeaderSize(const TPieceHeader* first) {
    std::uint8_t head[kHeadSize];
    CopyHead(first, head);
    std::uint32_t v;
    std::memcpy(&v, head + CCompressBlobHeaderGuidSize, 4);
    return v;
}
} // namespace

// Stored bytes are taken for a compressed blob only when everything after
// the marker could be one: a size of at least one byte that the data can
// hold at deflate's best ratio, and a zlib stream header. Plain data that
// merely starts with the marker stays plain data, and a forged size never
// makes a reader allocate more than the bytes could expand to. The verdict
// is the value's, not its pieces': the same bytes cut otherwise read the
// same.
bool TCompressedBlobData::IsCompressed() const {
    std::uint8_t head[kHeadSize];
    const int got = CopyHead(FFirstPiece, head);
    if (got <= CCompressBlobHeaderSize ||
        std::memcmp(head, CCompressBlobHeaderGuid, CCompressBlobHeaderGuidSize) != 0)
        return false;
    const std::uint32_t size = HeaderSize(FFirstPiece);
    const std::uint64_t stream = GetDataSize() - std::uint32_t(CCompressBlobHeaderSize);
    // Ten bytes of stream, for example, can stand for at most 10320 bytes of data.
    if (size == 0 || size > stream * kMaxDeflateRatio) return false;
    const std::uint8_t cmf = head[CCompressBlobHeaderSize];
    // The low four bits name the method and the high four the window size, where zlib allows at
    // most 7. The usual first byte 0x78 passes: 8 is deflate, 7 a 32 KiB window.
    if ((cmf & 0x0F) != Z_DEFLATED || (cmf >> 4) > 7) return false;
    if (got > CCompressBlobHeaderSize + 1) {
        const std::uint8_t flg = head[CCompressBlobHeaderSize + 1];
        // A zlib header read as a big-endian 16-bit number is a multiple of 31: 0x78 0x9C is 30876
        // = 31 * 996. The test is skipped when the stream has just one byte.
        if ((cmf * 256u + flg) % 31 != 0) return false;
    }
    return true;
}

std::uint32_t TCompressedBlobData::UnCompressedSize() const {
    MEMDATA_ASSERT(IsCompressed(), "UnCompressedSize: blob is not compressed");
    return HeaderSize(FFirstPiece);
}

std::uint32_t TCompressedBlobData::GetCompressedSize() const {
    if (!IsCompressed()) throw Exception("Blob is not compressed");
    return GetDataSize();
}

// Replaces the value with its compressed form, or returns false and leaves the pieces as they were
// when zlib fails or nothing is saved, header included.
bool TCompressedBlobData::CompressFrom(const void* source, std::uint32_t count) {
    TPieceHeader* piece;
    // Leaves room for the header and for data that grows under compression: 100 bytes get a piece
    // of 152. CompressPiece later trims it to what was used.
    AllocPiece(piece, int(count + count / 5 + 32));
    uLongf compLen = uLongf(piece->Size - CCompressBlobHeaderSize);
    const int rc = compress(PieceData(piece) + CCompressBlobHeaderSize, &compLen,
                            static_cast<const Bytef*>(source), uLong(count));
    if (rc != Z_OK || compLen + CCompressBlobHeaderSize >= count) {
        FreePiece(piece);
        return false;
    }
    std::memcpy(PieceData(piece), CCompressBlobHeaderGuid, CCompressBlobHeaderGuidSize);
    std::memcpy(PieceData(piece) + CCompressBlobHeaderGuidSize, &count, 4);
    piece->Used = int(compLen) + CCompressBlobHeaderSize;
    CompressPiece(piece);
    // The old pieces go last, because SetCompressed passes a source that points into the first of
    // them.
    while (FFirstPiece)
        FreePiece(FFirstPiece);
    AppendPiece(piece);
    return true;
}

void TCompressedBlobData::UncompressTo(void* dest, std::uint32_t& destLen) {
    // zlib wants its input as one run of bytes. The pieces are joined but stay compressed.
    Defrag(0);
    if (!FFirstPiece || FFirstPiece->Used <= CCompressBlobHeaderSize)
        throw Exception("Invalid compressed blob size");
    if (std::memcmp(PieceData(FFirstPiece), CCompressBlobHeaderGuid, CCompressBlobHeaderGuidSize) != 0)
        throw Exception("Invalid compressed blob header");
    // On entry destLen is the room in dest, on return the number of bytes written. A stream that
    // expands to more than that room makes uncompress fail, so dest is not overrun.
    uLongf len = destLen;
    const int rc =
        uncompress(static_cast<Bytef*>(dest), &len, PieceData(FFirstPiece) + CCompressBlobHeaderSize,
                   uLong(FFirstPiece->Used - CCompressBlobHeaderSize));
    if (rc != Z_OK) throw Exception("Invalid compressed blob data");
    destLen = std::uint32_t(len);
}

// The result says that the request applied, not that the bytes got smaller: a plain value of 50
// bytes or less, or one that does not shrink, stays plain and still gives true. False means that
// the state already matched or there was no data.
bool TCompressedBlobData::SetCompressed(bool value) {
    const bool compressed = IsCompressed();
    if (value == compressed || !FFirstPiece || GetDataSize() == 0) return false;
    if (value) {
        if (GetDataSize() > kMinCompressSize) {
            Defrag(0);
            CompressFrom(PieceData(FFirstPiece), std::uint32_t(FFirstPiece->Used));
        }
        return true;
    }
    DecompressInPlace();
    return true;
}

// Expands into a separate piece and swaps it in at the end. If the stream is corrupt or its length
// differs from the header, an exception leaves the compressed value in place.
void TCompressedBlobData::DecompressInPlace() {
    if (!IsCompressed()) return;
    const std::uint32_t size = HeaderSize(FFirstPiece);
    TPieceHeader* piece;
    AllocPiece(piece, int(std::max<std::uint32_t>(size, 1)));
    std::uint32_t len = size;
    {
        platform::ScopeFail undo([&] { FreePiece(piece); });
        UncompressTo(PieceData(piece), len);
    }
    if (len != size) {
        FreePiece(piece);
        throw Exception("Invalid uncompressed blob size");
    }
    piece->Used = int(len);
    while (FFirstPiece)
        FreePiece(FFirstPiece);
    AppendPiece(piece);
}

std::uint32_t TCompressedBlobData::GetSize() const {
    if (IsCompressed()) {
        const std::uint32_t size = HeaderSize(FFirstPiece);
        MEMDATA_ASSERT(size != 0, "Compressed blob of size 0");
        return size;
    }
    return GetDataSize();
}

void TCompressedBlobData::SetSize(std::uint32_t value) {
    if (IsCompressed()) {
        MEMDATA_ASSERT(value == 0 || value == GetSize(), "SetSize of compressed blob data");
        // The stored bytes are compressed: only emptying changes anything.
        if (value == 0) TCRBlobData::Truncate(0);
        return;
    }
    TCRBlobData::SetSize(value);
}

void TCompressedBlobData::Truncate(std::uint32_t newSize) {
    // Cutting the stored stream would ruin it, so the value is unpacked before it is shortened.
    // For 0 that work is spared, as everything goes anyway.
    if (newSize != 0) DecompressInPlace();
    TCRBlobData::Truncate(newSize);
}

std::uint32_t TCompressedBlobData::Read(std::uint32_t position, std::uint32_t count, void* dest) {
    if (IsCompressed()) {
        const std::uint32_t size = GetSize();
        // Only a read of exactly the whole value expands straight into dest and keeps the stored
        // form compressed. Any other read, even one from 0 with a count larger than the size,
        // unpacks the value for good, so that a series of partial reads inflates it once.
        if (position == 0 && (count == 0 || count == size)) {
            std::uint32_t len = size;
            UncompressTo(dest, len);
            return len;
        }
        DecompressInPlace();
    }
    return TCRBlobData::Read(position, count, dest);
}

void TCompressedBlobData::Write(std::uint32_t position, std::uint32_t count, const void* source) {
    if (IsCompressed()) {
        if (position == 0 && count == GetSize()) {
            // The whole value is replaced: store it compressed again when that pays.
            TCRBlobData::Truncate(0);
            FIsNull = false;
            if (count > kMinCompressSize && CompressFrom(source, count)) return;
            TCRBlobData::Write(0, count, source);
            return;
        }
        // A partial write needs the plain bytes, and the value stays plain afterwards.
        DecompressInPlace();
    }
    TCRBlobData::Write(position, count, source);
}

// ---------------------------------------------------------------------------
// TBlob
// ---------------------------------------------------------------------------

TBlob::TBlob(bool isUnicode) : FIsUnicode(isUnicode) {
    // During this constructor a virtual call reaches TBlob's own CreateBlobData. A derived class
    // with another data type must use the DataMadeByDerived constructor and call InitData itself.
    InitData();
}

TBlob::TBlob(bool isUnicode, DataMadeByDerived) : FIsUnicode(isUnicode) {}

void TBlob::InitData() {
    TSharedObject::Free(FData);
    // Cleared first, so that a throw from CreateBlobData leaves no pointer to the data just
    // released.
    FData = nullptr;
    FData = CreateBlobData();
}

TBlob::~TBlob() {
    Test = 0;
    // While the rollback copy is shown, FData and FRollback are the same object with a single
    // reference. Swapping back first keeps it from being released twice.
    SetUseRollback(false);
    TSharedObject::Free(FData);
    TSharedObject::Free(FRollback);
    TSharedObject::Free(FStoredData);
}

void TBlob::CheckValid() const {
    if (Test != btSign) throw Exception("Invalid BLOB");
}

TBlob* TBlob::CreateClone() const {
    return new TBlob(FIsUnicode);
}
TCRBlobData* TBlob::CreateBlobData() const {
    return new TCRBlobData();
}

// The clone shares the data object instead of copying it, so a write through either blob shows in
// both. With both flags false the clone starts out empty; fromRollback without a rollback copy
// falls back to the current data.
TBlob* TBlob::Clone(bool fromRollback, bool cloneData) const {
    TBlob* clone = CreateClone();
    if (fromRollback && FRollback)
        clone->SetData(FRollback);
    else if (fromRollback || cloneData)
        clone->SetData(FData);
    return clone;
}

void TBlob::SetData(TCRBlobData* value) {
    if (value == FData) return;
    MEMDATA_ASSERT(!UseRollback(), "SetData while UseRollback is on");
    MEMDATA_ASSERT(value != nullptr, "SetData with nil");
    // The new reference is taken before the old one is dropped, in case the old data is what keeps
    // value alive.
    value->AddRef();
    TSharedObject::Free(FData);
    FData = value;
}

void TBlob::RollbackBeforeChange() {
    // Only the first change saves a copy, so Cancel goes back to the state before that change,
    // however many follow. Commit drops the copy and lets the next change save a new one.
    if (FNeedRollback && !FRollback) SaveToRollback();
}

std::uint32_t TBlob::Read(std::uint32_t position, std::uint32_t count, void* dest) {
    CheckValid();
    CheckValue();
    return FData->Read(position, count, dest);
}

void TBlob::Write(std::uint32_t position, std::uint32_t count, const void* source) {
    CheckValid();
    RollbackBeforeChange();
    FData->Write(position, count, source);
}

void TBlob::Clear() {
    CheckValid();
    // A value that is already null loses nothing by being cleared, so no rollback copy is made for
    // it.
    if (!FData->IsNull()) RollbackBeforeChange();
    FData->Clear();
}

void TBlob::Truncate(std::uint32_t newSize) {
    CheckValid();
    RollbackBeforeChange();
    FData->Truncate(newSize);
}

bool TBlob::IsEmpty() {
    CheckValue();
    return FData->IsEmpty();
}

bool TBlob::IsNull() {
    CheckValue();
    return FData->IsNull();
}

std::uint32_t TBlob::GetSize() const {
    return FData->GetSize();
}
void TBlob::SetSize(std::uint32_t value) {
    FData->SetSize(value);
}

void TBlob::SetIsUnicode(bool value) {
    if (value == FIsUnicode) return;
    if (FData->IsEmpty()) {
        FIsUnicode = value;
        return;
    }
    // The text has to be read under the old flag and written under the new one. "abc" held as 3
    // bytes becomes 6 when the blob turns Unicode.
    const std::u16string text = AsWideString();
    FIsUnicode = value;
    SetAsWideString(text);
}

std::string TBlob::AsAnsiString() {
    if (FIsUnicode) return ::WideToAnsi(AsWideString());
    std::string s(GetSize(), '\0');
    // The count of 0 asks for everything, and the string is then cut to what was really read. An
    // empty value is skipped.
    if (!s.empty()) s.resize(Read(0, 0, s.data()));
    return s;
}

void TBlob::SetAsAnsiString(const std::string& value) {
    if (FIsUnicode) {
        SetAsWideString(::AnsiToWide(value));
        return;
    }
    Clear();
    // Runs for an empty string too: Clear makes the value null, and a write of 0 bytes turns it
    // into an empty one that is not null.
    Write(0, std::uint32_t(value.size()), value.data());
}

std::u16string TBlob::AsWideString() {
    if (!FIsUnicode) return ::AnsiToWide(AsAnsiString());
    const std::uint32_t size = GetSize();
    // An odd byte count is rounded up: 5 bytes give 3 characters, the last with a zero high byte.
    std::u16string s((size + 1) / 2, u'\0');
    if (size) Read(0, size, s.data());
    return s;
}

void TBlob::SetAsWideString(const std::u16string& value) {
    if (!FIsUnicode) {
        const std::string a = ::WideToAnsi(value);
        SetAsBytes(std::vector<std::uint8_t>(a.begin(), a.end()));
        return;
    }
    Clear();
    Write(0, std::uint32_t(value.size() * 2), value.data());
}

std::vector<std::uint8_t> TBlob::AsBytes() {
    std::vector<std::uint8_t> v(GetSize());
    if (!v.empty()) v.resize(Read(0, 0, v.data()));
    return v;
}

void TBlob::SetAsBytes(const std::vector<std::uint8_t>& value) {
    Clear();
    Write(0, std::uint32_t(value.size()), value.data());
}

void TBlob::AddCR() {
    CheckValid();
    CheckValue();
    RollbackBeforeChange();
    if (FIsUnicode)
        FData->AddCRUnicode();
    else
        FData->AddCRString();
}

void TBlob::RemoveCR() {
    CheckValid();
    CheckValue();
    RollbackBeforeChange();
    if (FIsUnicode)
        FData->RemoveCRUnicode();
    else
        FData->RemoveCRString();
}

std::uint32_t TBlob::TranslatePositionToAnsi(std::uint32_t p) const {
    MEMDATA_ASSERT(FIsUnicode, "TranslatePositionToAnsi of an 8-bit blob");
    return FData->TranslatePositionToAnsi(p);
}
std::uint32_t TBlob::TranslatePositionToUni(std::uint32_t p) const {
    MEMDATA_ASSERT(!FIsUnicode, "TranslatePositionToUni of a Unicode blob");
    return FData->TranslatePositionToUni(p);
}
std::uint32_t TBlob::GetSizeAnsi() const {
    MEMDATA_ASSERT(FIsUnicode, "GetSizeAnsi of an 8-bit blob");
    return FData->GetSizeAnsi();
}
std::uint32_t TBlob::GetSizeUni() const {
    MEMDATA_ASSERT(!FIsUnicode, "GetSizeUni of a Unicode blob");
    return FData->GetSizeUni();
}

// Reads the whole stream from its start, wherever it stands at the call. An empty stream leaves
// the blob null, since no Write follows the Clear.
void TBlob::LoadFromStream(TStream& stream) {
    Clear();
    const std::int64_t size = stream.Size();
    if (size <= 0) return;
    stream.SetPosition(0);
    std::vector<std::uint8_t> chunk(size_t(std::max(PieceSize(), 1)));
    std::uint32_t position = 0;
    for (;;) {
        const std::int64_t n = stream.Read(chunk.data(), std::int64_t(chunk.size()));
        if (n <= 0) break;
        Write(position, std::uint32_t(n), chunk.data());
        position += std::uint32_t(n);
    }
}

void TBlob::SaveToStream(TStream& stream) {
    stream.SetSize(0);
    // At least 1, because Read takes a count of 0 as "everything" and would overrun an empty
    // buffer.
    std::vector<std::uint8_t> chunk(size_t(std::max(PieceSize(), 1)));
    std::uint32_t position = 0;
    for (;;) {
        const std::uint32_t n = Read(position, std::uint32_t(chunk.size()), chunk.data());
        if (n == 0) break;
        stream.WriteBuffer(chunk.data(), n);
        position += n;
    }
}

void TBlob::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

void TBlob::SaveToFile(const std::string& fileName) {
    TFileStream stream(fileName, fmCreate);
    SaveToStream(stream);
}

// Copies the bytes in chunks of 64 KiB, so unlike SetData the two blobs do not share a data
// object. A source with no bytes leaves this blob null.
void TBlob::Assign(TBlob& source) {
    Clear();
    FIsUnicode = source.FIsUnicode;
    std::vector<std::uint8_t> buf(65536);
    std::uint32_t pos = 0;
    for (;;) {
        const std::uint32_t n = source.Read(pos, std::uint32_t(buf.size()), buf.data());
        if (n == 0) break;
        Write(pos, n, buf.data());
        pos += n;
    }
}

void TBlob::CheckCached() const {
    if (!FNeedRollback) throw Exception("Blob must be in cached mode");
}

// Needs cached mode. The rollback object comes from CreateBlobData, so a derived blob gets one of
// its own data type, and CopyTo moves the old pieces there while FData goes on with a plain copy.
void TBlob::SaveToRollback() {
    CheckCached();
    TCRBlobData* rollback = CreateBlobData();
    FData->CopyTo(*rollback);
    TSharedObject::Free(FRollback);
    FRollback = rollback;
}

void TBlob::Commit() {
    TSharedObject::Free(FRollback);
    FRollback = nullptr;
}

void TBlob::Cancel() {
    if (!FRollback) return;
    // Must come first: it brings the changed data back into FData, so that this is what gets
    // released and not the rollback copy about to take its place.
    SetUseRollback(false);
    TSharedObject::Free(FData);
    // The reference passes from FRollback to FData, hence no AddRef; clearing FRollback leaves one
    // owner.
    FData = FRollback;
    FRollback = nullptr;
}

// Shows the rollback copy in place of the current data by swapping pointers, without touching
// reference counts. FStoredData holds the current data meanwhile and is null otherwise. Repeated
// calls with the same value do nothing, nor does turning it on without a rollback copy.
void TBlob::SetUseRollback(bool value) {
    if (value) {
        if (FRollback && !FStoredData) {
            FStoredData = FData;
            FData = FRollback;
        }
    } else if (FStoredData) {
        FData = FStoredData;
        FStoredData = nullptr;
    }
}

// ---------------------------------------------------------------------------
// TCompressedBlob
// ---------------------------------------------------------------------------

TCompressedBlob::TCompressedBlob(bool isUnicode) : TBlob(isUnicode, DataMadeByDerived{}) {
    // By now the object is a TCompressedBlob, so the virtual CreateBlobData makes compressible
    // data.
    InitData();
}

TCRBlobData* TCompressedBlob::CreateBlobData() const {
    return new TCompressedBlobData();
}

bool TCompressedBlob::Compressed() const {
    // Checked at run time because FData is held as the base type and SetData accepts any
    // TCRBlobData.
    auto* data = dynamic_cast<TCompressedBlobData*>(FData);
    return data && data->IsCompressed();
}

void TCompressedBlob::SetCompressed(bool value) {
    CheckValid();
    CheckValue();
    // Changes the stored form and not the value, so no rollback copy is made. Data of the plain
    // type is left alone.
    if (auto* data = dynamic_cast<TCompressedBlobData*>(FData)) data->SetCompressed(value);
}

std::uint32_t TCompressedBlob::CompressedSize() const {
    auto* data = dynamic_cast<TCompressedBlobData*>(FData);
    if (!data) throw Exception("Blob is not compressed");
    return data->GetCompressedSize();
}
