// The program's heap accounting: a block counts for the account its thread
// counted on when it was taken, whichever way it was taken (operator new,
// the malloc family, the C library's own functions), until it is freed,
// whenever and on whichever thread; a restarted or closed account is given
// nothing back for the blocks of its earlier count.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/HeapAccounting.h"

namespace {

constexpr std::size_t kBlock = std::size_t(1) << 20;

// A block the compiler must take as used: a block taken and freed unused
// may be left out altogether (as C++ allows for new and the compiler does
// for malloc).
template <class T> T* Used(T* Block) {
    asm volatile("" : : "r"(Block) : "memory");
    return Block;
}

// A block of the heap taken one way, and its way back.
struct Way {
    const char* Name;
    std::function<void*()> Take;
    std::function<void(void*)> Free = [](void* p) { std::free(p); };
};

std::vector<Way> Ways() {
    return {
        {"malloc", [] { return Used(std::malloc(kBlock)); }},
        {"calloc", [] { return std::calloc(kBlock / 8, 8); }},
        {"realloc of a small block", [] { return std::realloc(std::malloc(16), kBlock); }},
        {"aligned_alloc", [] { return std::aligned_alloc(4096, kBlock); }},
        {"memalign", [] { return memalign(64, kBlock); }},
        {"posix_memalign",
         [] {
             void* p = nullptr;
             return posix_memalign(&p, 256, kBlock) == 0 ? p : nullptr;
         }},
        {"valloc", [] { return valloc(kBlock); }},
        {"strdup of the C library",
         [] { return static_cast<void*>(strdup(std::string(kBlock - 1, 'x').c_str())); }},
        {"operator new[]", [] { return static_cast<void*>(new char[kBlock]); },
         [](void* p) { delete[] static_cast<char*>(p); }},
    };
}

} // namespace

// Taken while counting, a block counts; freed after the counting ended, on
// this thread or another, it is given back; taken while not counting, it
// never counts, and freeing it while counting gives nothing back.
TEST(HeapAccounting, ABlockCountsForItsAccountUntilItIsFreedAnywhere) {
    for (const Way& way : Ways()) {
        SCOPED_TRACE(way.Name);
        platform::HeapAccount account;
        void* here = nullptr;
        void* there = nullptr;
        {
            platform::HeapCounting counting(&account);
            here = way.Take();
            there = way.Take();
            ASSERT_TRUE(here && there);
            std::memset(here, 1, kBlock);
            EXPECT_GE(account.Held(), std::int64_t(2 * kBlock));
            EXPECT_LT(account.Held(), std::int64_t(2 * kBlock + 16384));
        }
        EXPECT_GE(account.Held(), std::int64_t(2 * kBlock));
        way.Free(here);
        EXPECT_GE(account.Held(), std::int64_t(kBlock));
        EXPECT_LT(account.Held(), std::int64_t(kBlock + 8192));
        std::thread([&] { way.Free(there); }).join();
        EXPECT_EQ(account.Held(), 0);
        void* outside = way.Take();
        {
            platform::HeapCounting counting(&account);
            EXPECT_EQ(account.Held(), 0);
            way.Free(outside);
            EXPECT_EQ(account.Held(), 0);
        }
    }
}

// A realloc of a counted block moves its count to the account counting
// then; an aligned block that grows keeps its bytes.
TEST(HeapAccounting, AGrownBlockCountsForTheAccountThatGrewIt) {
    platform::HeapAccount first, second;
    void* block = nullptr;
    {
        platform::HeapCounting counting(&first);
        block = std::aligned_alloc(64, 4096);
        std::memset(block, 7, 4096);
    }
    {
        platform::HeapCounting counting(&second);
        block = std::realloc(block, kBlock);
    }
    EXPECT_EQ(first.Held(), 0);
    EXPECT_GE(second.Held(), std::int64_t(kBlock));
    EXPECT_EQ(static_cast<unsigned char*>(block)[4095], 7);
    EXPECT_GE(malloc_usable_size(block), kBlock);
    std::free(block);
    EXPECT_EQ(second.Held(), 0);
}

// Accounts nest: an inner one counts what is taken while it lives, the
// outer one goes on after it; the same account again changes nothing.
TEST(HeapAccounting, CountingNestsAndStandsAside) {
    platform::HeapAccount outer, inner;
    std::unique_ptr<char[]> a, b, c, d;
    {
        platform::HeapCounting o(&outer);
        a.reset(Used(new char[kBlock]));
        {
            platform::HeapCounting i(&inner);
            b.reset(Used(new char[kBlock]));
            {
                platform::HeapCounting again(&inner);
                c.reset(Used(new char[kBlock]));
            }
            {
                platform::HeapCounting aside(nullptr);
                EXPECT_EQ(platform::CountingAccount(), nullptr);
                d.reset(Used(new char[kBlock]));
            }
            EXPECT_EQ(platform::CountingAccount(), &inner);
        }
        EXPECT_EQ(platform::CountingAccount(), &outer);
    }
    EXPECT_EQ(platform::CountingAccount(), nullptr);
    EXPECT_GE(outer.Held(), std::int64_t(kBlock));
    EXPECT_LT(outer.Held(), std::int64_t(2 * kBlock));
    EXPECT_GE(inner.Held(), std::int64_t(2 * kBlock));
    EXPECT_LT(inner.Held(), std::int64_t(3 * kBlock));
}

// A restarted account starts from nothing: what its earlier count holds is
// forgotten, and freeing it later gives the new count nothing back; a
// closed account's blocks are freed without a trace.
TEST(HeapAccounting, ARestartOrACloseForgetsTheEarlierCount) {
    platform::HeapAccount account;
    void* earlier = nullptr;
    void* later = nullptr;
    {
        platform::HeapCounting counting(&account);
        earlier = Used(std::malloc(kBlock));
        account.Restart(0);
        EXPECT_EQ(account.Held(), 0);
        later = Used(std::malloc(kBlock));
    }
    std::free(Used(earlier));
    EXPECT_GE(account.Held(), std::int64_t(kBlock));
    std::free(Used(later));
    EXPECT_EQ(account.Held(), 0);
    void* kept = nullptr;
    {
        auto closing = std::make_unique<platform::HeapAccount>();
        platform::HeapCounting counting(closing.get());
        kept = Used(std::malloc(kBlock));
        closing.reset();
        EXPECT_EQ(platform::CountingAccount(), nullptr);
    }
    platform::HeapAccount reopened; // may take the closed one's place
    std::free(kept);
    EXPECT_EQ(reopened.Held(), 0);
}

// The limit: past it with what the thread took and what it asks for; none
// without an account or a limit; blocks freed elsewhere make room again.
TEST(HeapAccounting, TheLimitCountsWhatIsHeldAndWhatIsAskedFor) {
    EXPECT_FALSE(platform::PastHeapLimit(SIZE_MAX));
    platform::HeapAccount account(4 * kBlock);
    std::vector<void*> blocks;
    platform::HeapCounting counting(&account);
    EXPECT_FALSE(platform::PastHeapLimit(3 * kBlock));
    EXPECT_TRUE(platform::PastHeapLimit(5 * kBlock));
    EXPECT_TRUE(platform::PastHeapLimit(SIZE_MAX));
    for (int i = 0; i < 3; ++i)
        blocks.push_back(Used(std::malloc(kBlock)));
    EXPECT_FALSE(platform::PastHeapLimit());
    EXPECT_TRUE(platform::PastHeapLimit(kBlock));
    blocks.push_back(Used(std::malloc(kBlock)));
    EXPECT_TRUE(platform::PastHeapLimit());
    std::thread([&] {
        for (void* p : blocks)
            std::free(p);
    }).join();
    EXPECT_FALSE(platform::PastHeapLimit(3 * kBlock));
    account.Restart(0);
    EXPECT_FALSE(platform::PastHeapLimit(SIZE_MAX));
}
