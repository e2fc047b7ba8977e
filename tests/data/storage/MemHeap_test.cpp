// Block manager of record-list items and the string heap.
#include "data/storage/MemHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace {
// Counts the free items of the whole manager, not of one block: the list starts at FirstFree and
// runs over Next through the items of different blocks. An empty list gives 0.
int FreeListLength(const TBlockManager& m) {
    int n = 0;
    for (TItemHeader* p = m.FirstFree; p; p = p->Next)
        ++n;
    return n;
}
// Counts blocks along their own chain, whether or not their items are in use, so a block that was
// given back shows as a lower count.
int BlockCount(const TBlockManager& m) {
    int n = 0;
    for (TBlockHeader* b = m.FirstBlock; b; b = b->Next)
        ++n;
    return n;
}
} // namespace

// The first 25 items must fill one block exactly, which leaves nothing on the free list. Item 26
// then opens a second block and leaves 25 - 1 = 24 free items.
TEST(BlockManager, HandsOutItemsInBlocksOf25) {
    TBlockManager m;
    m.RecordSize = 13; // odd size: items must stay aligned
    std::vector<TItemHeader*> items;
    for (int i = 0; i < 25; ++i)
        items.push_back(m.AllocItem());
    EXPECT_EQ(BlockCount(m), 1);
    EXPECT_EQ(FreeListLength(m), 0);
    for (auto* it : items) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(it) % alignof(TItemHeader), 0u);
        EXPECT_EQ(it->Flag, flUsed);
    }
    // In memory order, so that rows appended in turn are read forwards.
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(items[size_t(i)], m.BlockItem(items[0]->Block, i)) << i;
    TBlockHeader* first = items[0]->Block;
    TItemHeader* extra = m.AllocItem();
    EXPECT_EQ(BlockCount(m), 2);
    EXPECT_NE(extra->Block, first);
    EXPECT_EQ(FreeListLength(m), 24);

    // Freeing the first block's items in a scrambled order returns the block
    // and leaves none of its items on the free list.
    std::rotate(items.begin(), items.begin() + 7, items.end());
    // The rotation makes item 7 go first and item 6 last, so the block empties only with the final
    // call. From then on the pointers in items are stale and must not be read. The 24 free items
    // that remain belong to the block of extra; a block released without unlinking its items would
    // leave them in the count.
    for (auto* it : items)
        m.FreeItem(it);
    EXPECT_EQ(BlockCount(m), 1);
    EXPECT_EQ(FreeListLength(m), 24);
    for (TItemHeader* p = m.FirstFree; p; p = p->Next)
        EXPECT_EQ(p->Block, extra->Block);
    // This was the last used item, so its block goes too, together with the 24 free items still
    // listed.
    m.FreeItem(extra);
    EXPECT_EQ(BlockCount(m), 0);
}

TEST(BlockManager, RefusesBlocksPast2GB) {
    TBlockManager m;
    // 201 rows of 20,000,000 bytes need 4,020,000,000 bytes, above the signed 32-bit limit of
    // 2,147,483,647. The size has to be checked before a product in 32 bits can wrap.
    m.RecordSize = 20000000;
    TBlockHeader* block = nullptr;
    try {
        m.AllocBlock(block, 201);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Memory can't be allocated for 201 rows, size of 20000000 each");
    }
    // The refused request must not leave a half-made block in the chain.
    EXPECT_EQ(m.FirstBlock, nullptr);
}

TEST(BlockManager, DoubleFreeIsAnInternalError) {
    TBlockManager m;
    m.RecordSize = 8;
    TItemHeader* a = m.AllocItem();
    // The second item keeps the block in use. Without it the first FreeItem would give the block
    // back, and the repeated call would read released memory instead of the item's flag.
    TItemHeader* b = m.AllocItem();
    m.FreeItem(a);
    EXPECT_THROW(m.FreeItem(a), EAssertionFailed);
    m.FreeItem(b);
}

// Small requests round up to a multiple of 8, so 9 gives 16 and 2000 stays 2000. Above that the
// size is kept as asked: 2001 gives 2001 and sets SysGetMem.
TEST(StringHeap, SizesBuffersInClassesOf8) {
    struct Case {
        int request;
        int size; // usable bytes; 0 = no buffer
        bool large;
    } cases[] = {{0, 0, false},  {-5, 0, false},      {1, 8, false},     {8, 8, false},
                 {9, 16, false}, {2000, 2000, false}, {2001, 2001, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        // A heap for each case, so that Empty and SysGetMem tell about this one request.
        TStringHeap heap;
        void* buf = heap.NewBuf(c.request);
        if (c.size == 0) {
            EXPECT_EQ(buf, nullptr);
            EXPECT_TRUE(heap.Empty());
            continue;
        }
        EXPECT_EQ(TStringHeap::BufSize(buf), c.size);
        EXPECT_EQ(TStringHeap::Marker(buf), TStringHeap::RefNull);
        EXPECT_EQ(heap.SysGetMem(), c.large);
        std::memset(buf, 0x5A, size_t(c.request));
        heap.DisposeBuf(buf);
    }
}

TEST(StringHeap, ReusesFreedBuffersAndCountsHolders) {
    TStringHeap heap;
    // 5 and 7 both round up to 8, so the buffer freed here must serve the next request.
    void* a = heap.NewBuf(5);
    heap.DisposeBuf(a);
    void* b = heap.NewBuf(7); // same class
    EXPECT_EQ(a, b);
    EXPECT_EQ(TStringHeap::Marker(b), TStringHeap::RefNull);

    // A new buffer has one holder and the marker RefNull. AddRef makes it RefNull + 1, the first
    // DisposeBuf brings it back, and the second one frees the buffer. After that both calls must
    // refuse it.
    heap.AddRef(b);
    EXPECT_EQ(TStringHeap::Marker(b), TStringHeap::RefNull + 1);
    heap.DisposeBuf(b);
    EXPECT_EQ(TStringHeap::Marker(b), TStringHeap::RefNull);
    heap.DisposeBuf(b);
    EXPECT_THROW(heap.DisposeBuf(b), EAssertionFailed);
    EXPECT_THROW(heap.AddRef(b), EAssertionFailed);

    void* large = heap.NewBuf(5000);
    heap.AddRef(large);
    heap.DisposeBuf(large);
    heap.DisposeBuf(large); // back to the general heap
}

TEST(StringHeap, CarvesManyBuffersWithoutOverlap) {
    TStringHeap heap;
    std::vector<std::pair<char*, int>> bufs;
    for (int i = 0; i < 3000; ++i) {
        // 37 and 300 share no factor, so the sizes run through 1 to 300 in mixed order, ten times
        // in 3000 rounds: 1, 38, 75 and so on.
        const int size = 1 + (i * 37) % 300;
        auto* p = static_cast<char*>(heap.NewBuf(size));
        std::memset(p, char(i), size_t(size));
        bufs.emplace_back(p, size);
    }
    // Checked after the last buffer is filled, so that a late one overwriting an early one is
    // seen. The fill byte repeats after 256 buffers, so neighbours differ.
    for (size_t i = 0; i < bufs.size(); ++i) {
        const auto [p, size] = bufs[i];
        EXPECT_EQ(std::count(p, p + size, char(i)), size) << i;
    }
}

TEST(StringHeap, AllocatesAndTrimsText) {
    TStringHeap heap;
    // The length goes in as 4 and comes back as 2, the count left after trimming.
    std::int32_t len = 4;
    auto* s = static_cast<char*>(heap.AllocTrimmedStr("ab  ", len));
    EXPECT_EQ(len, 2);
    EXPECT_STREQ(s, "ab");
    // A length of -1 means up to the terminator, so the text ends before "world".
    auto* m = static_cast<char*>(heap.AllocStr("hello\0world", -1));
    EXPECT_STREQ(m, "hello");
    std::int32_t wlen = -1;
    // Blanks alone trim to length 0 but still yield a terminated buffer, while a null source
    // yields null.
    auto* w = static_cast<char16_t*>(heap.AllocTrimmedWideStr(u"   ", wlen));
    EXPECT_EQ(wlen, 0);
    EXPECT_EQ(w[0], u'\0');
    EXPECT_EQ(heap.AllocStr(nullptr, 3), nullptr);
}

TEST(StringHeap, ClearDropsSmallBuffersAtOnce) {
    TStringHeap heap;
    heap.Clear(); // never used: nothing happens
    EXPECT_TRUE(heap.Empty());
    // Not disposed here on purpose of the check: Clear has to drop it.
    heap.NewBuf(10);
    void* large = heap.NewBuf(3000);
    EXPECT_FALSE(heap.Empty());
    heap.Clear();
    EXPECT_TRUE(heap.Empty());
    EXPECT_FALSE(heap.SysGetMem());
    heap.DisposeBuf(large); // large buffers survive Clear until disposed
}
