// The two allocators under every record store: the block manager that hands
// out record-list items 25 at a time, and the string heap of Ext values.
#pragma once

#include "data/storage/MemDataTypes.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

struct TBlockHeader;

// Header in front of every record of a record list. The record buffer
// (RecordSize bytes) follows it directly. The header keeps its natural
// alignment (48 bytes on 64-bit) and the block manager rounds every item up
// to a multiple of 8 bytes, so the pointers of the next item stay aligned.
struct TItemHeader {
    TBlockHeader* Block;
    TItemHeader* Prev;
    TItemHeader* Next;
    TItemHeader* Rollback; // version before a cached change
    TItemStatus Status;
    TUpdateRecAction UpdateResult;
    std::uint8_t Flag; // flUsed / flFree
    TItemFilterState FilterResult;
    std::int32_t Order;      // record number - FRecordNoOffset; 0 when hidden
    std::int32_t SavedOrder; // fetch-order number kept while sorted
};
using PItemHeader = TItemHeader*;

constexpr std::uint8_t flUsed = 238;
constexpr std::uint8_t flFree = 221;

// A block of items: the header, then ItemCount items back to back.
struct TBlockHeader {
    std::uint16_t ItemCount;
    std::uint16_t UsedItems;
    TBlockHeader* Prev;
    TBlockHeader* Next;
};
using PBlockHeader = TBlockHeader*;

// Hands out record-list items from blocks of DefaultItemCount; a block goes
// back to the heap when its last item is freed. Not thread-safe: a record
// list is used by one thread at a time.
class TBlockManager {
public:
    TBlockManager() = default;
    ~TBlockManager();
    TBlockManager(const TBlockManager&) = delete;
    TBlockManager& operator=(const TBlockManager&) = delete;

    // Raises "Memory can't be allocated for %s rows, size of %s each" when
    // the block would pass 2 GB.
    void AllocBlock(TBlockHeader*& block, std::uint16_t itemCount, bool standAloneBlock = false);
    void ReAllocBlock(TBlockHeader*& block, std::uint16_t itemCount);
    void FreeBlock(TBlockHeader* block, bool standAloneBlock = false);
    void FreeAllBlocks();
    TBlockHeader* AddFreeBlock();

    void AllocItem(TItemHeader*& item) { item = AllocItem(); }
    // Every appended row takes one: the free list's head, inline.
    TItemHeader* AllocItem() {
        if (!FirstFree) AddFreeBlock();
        TItemHeader* item = FirstFree;
        MEMDATA_ASSERT(item->Flag == flFree, "AllocItem: item is not free");
        item->Flag = flUsed;
        FirstFree = item->Next;
        if (FirstFree) FirstFree->Prev = nullptr;
        ++item->Block->UsedItems;
        return item;
    }
    void FreeItem(TItemHeader* item);
    // Empties the free list without freeing blocks (the owner frees them).
    void ClearFreeList() { FirstFree = nullptr; }

    static std::uint8_t* GetRecordPtr(TItemHeader* item) {
        return reinterpret_cast<std::uint8_t*>(item) + sizeof(TItemHeader);
    }
    // Record copies are plain memory copies of RecordSize bytes.
    void PutRecord(TItemHeader* item, const void* rec) const {
        std::memcpy(GetRecordPtr(item), rec, size_t(RecordSize));
    }
    void GetRecord(const TItemHeader* item, void* rec) const {
        std::memcpy(rec, GetRecordPtr(const_cast<TItemHeader*>(item)), size_t(RecordSize));
    }
    void CopyRecord(const TItemHeader* itemSrc, TItemHeader* itemDest) const {
        std::memcpy(GetRecordPtr(itemDest), GetRecordPtr(const_cast<TItemHeader*>(itemSrc)),
                    size_t(RecordSize));
    }

    // Distance between two items of a block: header plus record, rounded up
    // to pointer alignment so every item header stays aligned.
    int ItemStride() const {
        constexpr int a = int(alignof(TItemHeader));
        return (int(sizeof(TItemHeader)) + RecordSize + a - 1) / a * a;
    }
    TItemHeader* BlockItem(TBlockHeader* block, int index) const {
        return reinterpret_cast<TItemHeader*>(reinterpret_cast<std::uint8_t*>(block) + sizeof(TBlockHeader) +
                                              size_t(index) * size_t(ItemStride()));
    }

    std::int32_t RecordSize = 0;
    TItemHeader* FirstFree = nullptr;
    TBlockHeader* FirstBlock = nullptr;
    std::uint16_t DefaultItemCount = 25;
};

// Heap for the variable-length values of the Ext types. Small buffers (up to
// 2000 bytes) are carved from 16 KB blocks in 8-byte classes and recycled
// through free lists; larger ones come from the general heap. A two-byte
// marker in front of every buffer counts its holders (RefNull = one).
// Unlocked unless ThreadSafety is switched on.
class TStringHeap {
public:
    static constexpr int SmallSize = 2000;
    static constexpr int Align = 8;
    static constexpr int BlockSize = 16384;
    static constexpr std::uint16_t RefNull = 101;
    static constexpr std::uint16_t FreeMarker = 100;

    TStringHeap() = default;
    ~TStringHeap();
    TStringHeap(const TStringHeap&) = delete;
    TStringHeap& operator=(const TStringHeap&) = delete;

    void* NewBuf(std::int32_t size);
    void* AllocStr(const char* str, std::int32_t len = -1);
    void* AllocTrimmedStr(const char* str, std::int32_t& len);
    void* AllocWideStr(const char16_t* str, std::int32_t len = -1);
    void* AllocTrimmedWideStr(const char16_t* str, std::int32_t& len);
    void DisposeBuf(void* buf);
    void AddRef(void* buf);
    void Clear();
    static bool UseSmallTabs(int index) { return index < 251; }

    bool Empty() const { return FEmpty; }
    bool SysGetMem() const { return FSysGetMem; }
    bool ThreadSafety() const { return FThreadSafetyCS != nullptr; }
    void SetThreadSafety(bool value);

    // Holder marker and usable size of a buffer the heap returned.
    static std::uint16_t Marker(const void* buf);
    static std::int32_t BufSize(const void* buf);

    // Bytes of buffer space in one block after its link to the previous one.
    static constexpr int SizeOf_TBlock = BlockSize;
    static constexpr int SizeOf_TStrData = BlockSize - int(sizeof(void*));

private:
    void* NewBufLocked(std::int32_t size);
    void DisposeBufLocked(void* buf);
    void PushFree(int cls, std::uint8_t* data);
    std::uint8_t* NewBlock();

    std::uint8_t* FSmallTab[251] = {}; // index 1..250: free buffers of 8 * index bytes
    std::int32_t FFree = 0;
    std::uint8_t* FRoot = nullptr; // current block; older ones linked from its start
    bool FEmpty = true;
    bool FSysGetMem = false;
    std::unique_ptr<std::mutex> FThreadSafetyCS;
};
