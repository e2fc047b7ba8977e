// Block manager of record-list items and the string heap of Ext values.
#include "data/storage/MemHeap.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Turns a failed malloc into std::bad_alloc, so the callers below write into the result without
// testing it for null.
void* CheckedMalloc(size_t size) {
    void* p = std::malloc(size);
    if (!p) throw std::bad_alloc();
    return p;
}

// A string-heap buffer: [size:4][marker:2][data...]; the holder sees data.
constexpr int kHeaderSize = 6;

inline std::uint8_t* MarkerPtr(void* data) {
    return static_cast<std::uint8_t*>(data) - 2;
}
inline std::uint8_t* SizePtr(void* data) {
    return static_cast<std::uint8_t*>(data) - kHeaderSize;
}

// The header fields and the free-list link go through memcpy because buffer data need not be
// aligned: on 64-bit the first buffer of a block starts at offset 14, after the 8-byte block link
// and the 6-byte header.
inline std::uint16_t LoadMarker(const void* data) {
    std::uint16_t m;
    std::memcpy(&m, static_cast<const std::uint8_t*>(data) - 2, 2);
    return m;
}
inline void StoreMarker(void* data, std::uint16_t m) {
    std::memcpy(MarkerPtr(data), &m, 2);
}
inline std::int32_t LoadSize(const void* data) {
    std::int32_t s;
    std::memcpy(&s, static_cast<const std::uint8_t*>(data) - kHeaderSize, 4);
    return s;
}
inline void StoreSize(void* data, std::int32_t s) {
    std::memcpy(SizePtr(data), &s, 4);
}
// A free buffer keeps the pointer to the next free one in its own first data bytes. The smallest
// class is 8 bytes, so the link fits.
inline std::uint8_t* LoadNext(const void* data) {
    std::uint8_t* p;
    std::memcpy(&p, data, sizeof(p));
    return p;
}
inline void StoreNext(void* data, std::uint8_t* next) {
    std::memcpy(data, &next, sizeof(next));
}

} // namespace

// ---------------------------------------------------------------------------
// TBlockManager
// ---------------------------------------------------------------------------

TBlockManager::~TBlockManager() {
    FreeAllBlocks();
}

void TBlockManager::AllocBlock(TBlockHeader*& block, std::uint16_t itemCount, bool standAloneBlock) {
    // Computed in 64 bits because count times stride can pass the int range. On 64-bit, 25 items
    // with RecordSize 100 have a stride of 152, which gives 24 + 25 * 152 = 3824 bytes.
    const std::int64_t size = std::int64_t(sizeof(TBlockHeader)) + std::int64_t(itemCount) * ItemStride();
    if (size > 2147483647LL)
        throw Exception("Memory can't be allocated for " + std::to_string(itemCount) + " rows, size of " +
                        std::to_string(RecordSize) + " each");
    block = static_cast<TBlockHeader*>(CheckedMalloc(size_t(size)));
    block->ItemCount = itemCount;
    block->UsedItems = 0;
    if (standAloneBlock) {
        // A stand-alone block stays off the FirstBlock chain, so FreeAllBlocks does not reach it.
        // Its owner has to pass it to FreeBlock with the same flag.
        block->Prev = block->Next = nullptr;
    } else {
        block->Prev = nullptr;
        block->Next = FirstBlock;
        if (FirstBlock) FirstBlock->Prev = block;
        FirstBlock = block;
    }
}

void TBlockManager::ReAllocBlock(TBlockHeader*& block, std::uint16_t itemCount) {
    const std::int64_t size = std::int64_t(sizeof(TBlockHeader)) + std::int64_t(itemCount) * ItemStride();
    if (size > 2147483647LL)
        throw Exception("Memory can't be allocated for " + std::to_string(itemCount) + " rows, size of " +
                        std::to_string(RecordSize) + " each");
    auto* fresh = static_cast<TBlockHeader*>(CheckedMalloc(size_t(size)));
    *fresh = *block;
    fresh->ItemCount = itemCount;
    // Just the block header is carried over, not the items, so the count of used items starts
    // again at zero.
    fresh->UsedItems = 0;
    // The copied links still name the right neighbours, but the neighbours name the old block.
    // They and FirstBlock are redirected before that block is freed.
    if (fresh->Prev) fresh->Prev->Next = fresh;
    if (fresh->Next) fresh->Next->Prev = fresh;
    if (FirstBlock == block) FirstBlock = fresh;
    std::free(block);
    block = fresh;
}

// Leaves the free list alone: items of the block that are still on it must be unlinked first, as
// FreeItem does.
void TBlockManager::FreeBlock(TBlockHeader* block, bool standAloneBlock) {
    if (!block) return;
    if (!standAloneBlock) {
        if (block->Prev)
            block->Prev->Next = block->Next;
        else if (FirstBlock == block)
            FirstBlock = block->Next;
        if (block->Next) block->Next->Prev = block->Prev;
    }
    std::free(block);
}

void TBlockManager::FreeAllBlocks() {
    while (FirstBlock) {
        TBlockHeader* next = FirstBlock->Next;
        std::free(FirstBlock);
        FirstBlock = next;
    }
    // The free list ran through the blocks just freed. Leaving the head set would make the next
    // AllocItem hand out released memory.
    FirstFree = nullptr;
}

TBlockHeader* TBlockManager::AddFreeBlock() {
    TBlockHeader* block;
    AllocBlock(block, DefaultItemCount);
    // Pushed from the last item down, so that the free list hands them out
    // in memory order: rows appended one after another then lie one after
    // another, and a walk along the list reads memory forwards.
    for (int i = block->ItemCount - 1; i >= 0; --i) {
        TItemHeader* item = BlockItem(block, i);
        item->Prev = nullptr;
        item->Next = FirstFree;
        if (FirstFree) FirstFree->Prev = item;
        item->Block = block;
        // The memory comes raw from malloc, and AllocItem asserts this flag before it hands an
        // item out.
        item->Flag = flFree;
        FirstFree = item;
    }
    return block;
}

void TBlockManager::FreeItem(TItemHeader* item) {
    MEMDATA_ASSERT(item->Flag == flUsed, "FreeItem: item is not in use");
    TBlockHeader* block = item->Block;
    // While the block has other items in use, the freed one goes to the head of the list and is
    // the next one handed out. With two of 25 in use, the first FreeItem lands here and the second
    // gives the block back.
    if (block->UsedItems > 1) {
        item->Flag = flFree;
        item->Prev = nullptr;
        item->Next = FirstFree;
        if (FirstFree) FirstFree->Prev = item;
        FirstFree = item;
        --block->UsedItems;
        return;
    }
    // Last item in use: take the block's other items off the free list and
    // give the block back.
    for (int i = 0; i < block->ItemCount; ++i) {
        TItemHeader* other = BlockItem(block, i);
        if (other == item) continue;
        MEMDATA_ASSERT(other->Flag == flFree, "FreeItem: item of a freed block is in use");
    }
    item->Flag = flFree;
    // The item being freed was in use and so is not on the list. The other items may sit anywhere
    // in it; being doubly linked, they are taken out without a search.
    for (int i = 0; i < block->ItemCount; ++i) {
        TItemHeader* other = BlockItem(block, i);
        if (other == item) continue;
        if (other->Prev)
            other->Prev->Next = other->Next;
        else if (FirstFree == other)
            FirstFree = other->Next;
        if (other->Next) other->Next->Prev = other->Prev;
    }
    FreeBlock(block);
}

// ---------------------------------------------------------------------------
// TStringHeap
// ---------------------------------------------------------------------------

TStringHeap::~TStringHeap() {
    Clear();
}

std::uint16_t TStringHeap::Marker(const void* buf) {
    return LoadMarker(buf);
}
// For a small buffer this is the capacity of its class, not the size asked for: a request of 13
// bytes reports 16. A large buffer reports the requested size.
std::int32_t TStringHeap::BufSize(const void* buf) {
    return LoadSize(buf);
}

// The mutex's existence is the switch, and NewBuf and DisposeBuf test it before locking. Change it
// while no other thread uses the heap.
void TStringHeap::SetThreadSafety(bool value) {
    if (value) {
        MEMDATA_ASSERT(!FThreadSafetyCS, "ThreadSafety is already on");
        FThreadSafetyCS = std::make_unique<std::mutex>();
    } else {
        FThreadSafetyCS.reset();
    }
}

std::uint8_t* TStringHeap::NewBlock() {
    auto* block = static_cast<std::uint8_t*>(CheckedMalloc(BlockSize));
    // The first bytes of a block link to the previous one, null for the first, which is how Clear
    // finds them. FFree counts the bytes left, so the next unused address is FRoot + BlockSize -
    // FFree.
    std::memcpy(block, &FRoot, sizeof(FRoot));
    FRoot = block;
    FFree = SizeOf_TStrData;
    return block;
}

void TStringHeap::PushFree(int cls, std::uint8_t* data) {
    StoreNext(data, FSmallTab[cls]);
    FSmallTab[cls] = data;
}

void* TStringHeap::NewBuf(std::int32_t size) {
    if (size <= 0) return nullptr;
    if (FThreadSafetyCS) {
        std::lock_guard<std::mutex> lock(*FThreadSafetyCS);
        return NewBufLocked(size);
    }
    return NewBufLocked(size);
}

void* TStringHeap::NewBufLocked(std::int32_t size) {
    FEmpty = false;
    // Rounds up to whole 8-byte units: 13 bytes give k = 2 and r = 16. Sizes up to 2000 give k up
    // to 250 and are served from blocks; 2001 gives 251 and goes to malloc.
    const int k = (size + Align - 1) / Align;
    const int r = k * Align;
    std::uint8_t* data;
    if (k <= SmallSize / Align) {
        if (FSmallTab[k]) {
            data = FSmallTab[k];
            FSmallTab[k] = LoadNext(data);
            // A buffer on a free list carries FreeMarker, so adding one yields RefNull, a single
            // holder. Its stored size is kept from when it was carved.
            StoreMarker(data, LoadMarker(data) + 1);
            return data;
        }
        if (!FRoot) {
            NewBlock();
        } else if (FFree < r + kHeaderSize) {
            // The rest of the block becomes a free buffer of its own class.
            std::uint8_t* rest = FRoot + BlockSize - FFree + kHeaderSize;
            // With 100 bytes left and 206 needed, the rest becomes a buffer of 8 * (94 / 8) = 88
            // bytes in class 11. At least 14 bytes are left here, because a shorter tail was
            // retired when the buffer before it was carved.
            const int restSize = Align * ((FFree - kHeaderSize) / Align);
            StoreSize(rest, restSize);
            StoreMarker(rest, FreeMarker);
            PushFree(restSize / Align, rest);
            NewBlock();
        }
        data = FRoot + BlockSize - FFree + kHeaderSize;
        StoreSize(data, r);
        FFree -= r + kHeaderSize;
        // Fewer than 14 bytes cannot hold a header and an 8-byte buffer, so the block is closed
        // now. A spare 8 bytes are added to this buffer: r = 16 with 10 left is stored as 24. At
        // 2000 bytes they are not, since there is no class above 250.
        if (FFree < 14) {
            const int extra = Align * (FFree / Align);
            if (r + extra <= SmallSize) StoreSize(data, r + extra);
            NewBlock();
        }
    } else {
        // The general heap gets the address of the header, which is what SizePtr gives back when
        // DisposeBufLocked frees the buffer.
        auto* raw = static_cast<std::uint8_t*>(CheckedMalloc(size_t(size) + kHeaderSize));
        data = raw + kHeaderSize;
        StoreSize(data, size);
        FSysGetMem = true;
    }
    StoreMarker(data, RefNull);
    return data;
}

void* TStringHeap::AllocStr(const char* str, std::int32_t len) {
    if (!str) return nullptr;
    if (len < 0) len = std::int32_t(std::strlen(str));
    // The extra byte for the terminator keeps the request above zero, so an empty string still
    // gets a buffer instead of NewBuf's null.
    auto* buf = static_cast<char*>(NewBuf(len + 1));
    std::memcpy(buf, str, size_t(len));
    buf[len] = '\0';
    return buf;
}

void* TStringHeap::AllocTrimmedStr(const char* str, std::int32_t& len) {
    if (!str) return nullptr;
    if (len < 0) len = std::int32_t(std::strlen(str));
    // Trailing blanks and zero bytes are dropped, and len returns the trimmed length to the
    // caller: "ab" followed by two blanks comes back as 2.
    while (len > 0 && (str[len - 1] == '\0' || str[len - 1] == ' '))
        --len;
    return AllocStr(str, len);
}

void* TStringHeap::AllocWideStr(const char16_t* str, std::int32_t len) {
    if (!str) return nullptr;
    if (len < 0) {
        len = 0;
        while (str[len])
            ++len;
    }
    // len counts char16_t units while NewBuf takes bytes: 5 characters ask for 12 bytes,
    // terminator included.
    auto* buf = static_cast<char16_t*>(NewBuf(2 * len + 2));
    std::memcpy(buf, str, size_t(len) * 2);
    buf[len] = u'\0';
    return buf;
}

void* TStringHeap::AllocTrimmedWideStr(const char16_t* str, std::int32_t& len) {
    if (!str) return nullptr;
    if (len < 0) {
        len = 0;
        while (str[len])
            ++len;
    }
    while (len > 0 && (str[len - 1] == u'\0' || str[len - 1] == u' '))
        --len;
    return AllocWideStr(str, len);
}

void TStringHeap::DisposeBuf(void* buf) {
    if (!buf) return;
    if (FThreadSafetyCS) {
        std::lock_guard<std::mutex> lock(*FThreadSafetyCS);
        DisposeBufLocked(buf);
        return;
    }
    DisposeBufLocked(buf);
}

void TStringHeap::DisposeBufLocked(void* buf) {
    const std::uint16_t marker = LoadMarker(buf);
    MEMDATA_ASSERT(marker >= RefNull, "DisposeBuf failed");
    // Other holders remain, so just the count drops: marker 103 means three holders and becomes
    // 102. At 101 the last holder lets go and the buffer is released.
    if (marker > RefNull) {
        StoreMarker(buf, marker - 1);
        return;
    }
    const int k = (LoadSize(buf) + Align - 1) / Align;
    MEMDATA_ASSERT(k != 0, "SmallTab in DisposeBuf failed");
    // Marks the buffer as free, so that AddRef or another dispose of a buffer waiting on a free
    // list fails its assertion.
    StoreMarker(buf, FreeMarker);
    if (k <= SmallSize / Align)
        PushFree(k, static_cast<std::uint8_t*>(buf));
    else
        std::free(SizePtr(buf));
}

void TStringHeap::AddRef(void* buf) {
    if (!buf) return;
    const std::uint16_t marker = LoadMarker(buf);
    MEMDATA_ASSERT(marker > FreeMarker, "AddRefStr failed");
    StoreMarker(buf, marker + 1);
}

// Drops the blocks whatever the holder counts say, so pointers to small buffers become invalid.
// Large buffers are not tracked here and must be disposed of by their holders beforehand.
void TStringHeap::Clear() {
    if (FEmpty) return;
    // The guard is held through a pointer so that it can be taken conditionally and still last to
    // the end of the method.
    std::unique_ptr<std::lock_guard<std::mutex>> lock;
    if (FThreadSafetyCS) lock = std::make_unique<std::lock_guard<std::mutex>>(*FThreadSafetyCS);
    while (FRoot) {
        std::uint8_t* prev;
        std::memcpy(&prev, FRoot, sizeof(prev));
        std::free(FRoot);
        FRoot = prev;
    }
    // The list heads point into the blocks just freed. With FRoot null as well, the next small
    // request starts a new block.
    for (auto& head : FSmallTab)
        head = nullptr;
    FFree = 0;
    FEmpty = true;
    FSysGetMem = false;
}
