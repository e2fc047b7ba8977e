// The program's allocator: the C library's, with every block marked with
// the heap account it counts for (platform/HeapAccounting.h).
//
// A release build defines the malloc family here, which the C library
// documents as replaceable: every library of the process (Qt, the C
// library's own functions through their interposable calls, the C++
// library) takes and frees its memory through these, and the program's
// plain operator new and delete go to them without a call between. Each block
// is the C library's block with 16 bytes in front: the account's mark and
// the size asked for (with the offset of an aligned block), read back when
// the block is freed, so a free costs no lookup.
//
// The instrumented build cannot replace malloc (the address checker owns
// it, and would lose sight of every block): there the address checker's
// allocator tells a hook of each block taken and freed, and the marks stand
// in a table of their own beside it.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <new>

#include "platform/heap/HeapBlocks.h"

#if defined(__SANITIZE_ADDRESS__)
#define MT_ADDRESS_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MT_ADDRESS_CHECKER 1
#endif
#endif

#if !defined(MT_ADDRESS_CHECKER)

// The C library's own allocator, under the names it exports for this.
extern "C" {
void* __libc_malloc(std::size_t Size);
void __libc_free(void* Block);
void* __libc_calloc(std::size_t Count, std::size_t Size);
void* __libc_realloc(void* Block, std::size_t Size);
void* __libc_memalign(std::size_t Alignment, std::size_t Size);
}

namespace {

using platform_detail::BlockCharge;

// In front of every block: its account's mark (0: none), and the size
// asked for with, in the top byte, the log2 of the block's distance from the
// C library's (16 for a plain block, the alignment for an aligned one).
struct alignas(16) Header {
    std::uint64_t Tag;
    std::uint64_t SizeAndShift;
};
static_assert(sizeof(Header) == 16);
constexpr unsigned kPlainShift = 4;
constexpr std::uint64_t kSizeMask = (std::uint64_t(1) << 56) - 1;
// Past this a request fails as the C library's would (it cannot be met).
constexpr std::size_t kLargest = std::size_t(1) << 56;

Header* HeaderOf(void* Block) {
    return static_cast<Header*>(Block) - 1;
}
std::size_t SizeOf(const Header* h) {
    return h->SizeAndShift & kSizeMask;
}
unsigned ShiftOf(const Header* h) {
    return static_cast<unsigned>(h->SizeAndShift >> 56);
}
std::int64_t ChargeOf(const Header* h) {
    return BlockCharge(SizeOf(h), std::size_t(1) << ShiftOf(h));
}

// The user's block inside the C library's Base, marked for the account the
// thread counts on. Every block of the program passes here: the common
// case, no account, is a load and two stores.
void* Mark(void* Base, std::size_t Size, unsigned Shift) {
    if (!Base) return nullptr;
    void* block = static_cast<char*>(Base) + (std::size_t(1) << Shift);
    Header* h = HeaderOf(block);
    platform_detail::HeapThread& t = platform_detail::tHeap;
    const std::uint64_t tag = t.Tag;
    h->Tag = tag;
    h->SizeAndShift = Size | (std::uint64_t(Shift) << 56);
    if (tag) [[unlikely]]
        t.Taken += BlockCharge(Size, std::size_t(1) << Shift);
    return block;
}

void* BaseOf(void* Block, const Header* h) {
    return static_cast<char*>(Block) - (std::size_t(1) << ShiftOf(h));
}

void* Fail() {
    errno = ENOMEM;
    return nullptr;
}

// An alignment above the plain one's 16: the block starts one alignment
// into the C library's, with its header just before it.
void* Aligned(std::size_t Alignment, std::size_t Size) {
    if (Alignment <= 16) return malloc(Size);
    // The C library rounds an alignment that is no power of two up to one.
    if (Alignment & (Alignment - 1)) {
        if (Alignment > kLargest) return Fail();
        Alignment = std::size_t(1) << (64 - __builtin_clzll(Alignment));
    }
    if (Size > kLargest || Alignment > kLargest) return Fail();
    return Mark(__libc_memalign(Alignment, Size + Alignment), Size,
                static_cast<unsigned>(__builtin_ctzll(Alignment)));
}

void* Take(std::size_t Size) {
    if (Size > kLargest) return Fail();
    return Mark(__libc_malloc(Size + sizeof(Header)), Size, kPlainShift);
}

void Give(void* Block) {
    if (!Block) return;
    const Header* h = HeaderOf(Block);
    if (const std::uint64_t tag = h->Tag) [[unlikely]]
        platform_detail::GiveBackBlock(tag, ChargeOf(h));
    __libc_free(BaseOf(Block, h));
}

// operator new as the C++ library's, over the blocks above without its
// call of malloc in between (every object of the program passes here).
void* TakeOrThrow(std::size_t Size) {
    for (;;) {
        if (void* block = Take(Size ? Size : 1)) [[likely]]
            return block;
        const std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void* TakeOrNull(std::size_t Size) noexcept {
    try {
        return TakeOrThrow(Size);
    } catch (const std::bad_alloc&) {
        return nullptr; // the nothrow forms answer a failure with no block
    }
}

std::size_t PageSize() {
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

} // namespace

extern "C" {

void* malloc(std::size_t Size) noexcept {
    return Take(Size);
}

void free(void* Block) noexcept {
    Give(Block);
}

void* calloc(std::size_t Count, std::size_t Size) noexcept {
    std::size_t bytes;
    if (__builtin_mul_overflow(Count, Size, &bytes) || bytes > kLargest) return Fail();
    return Mark(__libc_calloc(1, bytes + sizeof(Header)), bytes, kPlainShift);
}

void* realloc(void* Block, std::size_t Size) noexcept {
    if (!Block) return malloc(Size);
    // As the C library's: a size of 0 frees the block.
    if (Size == 0) {
        free(Block);
        return nullptr;
    }
    if (Size > kLargest) return Fail();
    const Header old = *HeaderOf(Block);
    if (ShiftOf(&old) != kPlainShift) {
        // An aligned block moves to a plain one.
        void* moved = malloc(Size);
        if (!moved) return nullptr;
        std::memcpy(moved, Block, std::min<std::size_t>(Size, SizeOf(&old)));
        free(Block);
        return moved;
    }
    void* base = __libc_realloc(BaseOf(Block, &old), Size + sizeof(Header));
    // A failed realloc leaves the block as it was, and its count with it.
    if (!base) return nullptr;
    // The grown block counts for the account counting now, the old one no
    // longer for its own.
    if (old.Tag) platform_detail::GiveBackBlock(old.Tag, ChargeOf(&old));
    return Mark(base, Size, kPlainShift);
}

void* reallocarray(void* Block, std::size_t Count, std::size_t Size) noexcept {
    std::size_t bytes;
    if (__builtin_mul_overflow(Count, Size, &bytes)) return Fail();
    return realloc(Block, bytes);
}

void* memalign(std::size_t Alignment, std::size_t Size) noexcept {
    return Aligned(Alignment, Size);
}

void* aligned_alloc(std::size_t Alignment, std::size_t Size) noexcept {
    return Aligned(Alignment, Size);
}

int posix_memalign(void** Result, std::size_t Alignment, std::size_t Size) noexcept {
    if (Alignment == 0 || Alignment % sizeof(void*) != 0 || (Alignment & (Alignment - 1)) != 0) return EINVAL;
    const int saved = errno;
    void* block = Aligned(Alignment, Size);
    errno = saved;
    if (!block) return ENOMEM;
    *Result = block;
    return 0;
}

void* valloc(std::size_t Size) noexcept {
    return Aligned(PageSize(), Size);
}

void* pvalloc(std::size_t Size) noexcept {
    const std::size_t page = PageSize();
    if (Size > kLargest) return Fail();
    return Aligned(page, Size == 0 ? page : (Size + page - 1) & ~(page - 1));
}

std::size_t malloc_usable_size(void* Block) noexcept {
    return Block ? SizeOf(HeaderOf(Block)) : 0;
}

} // extern "C"

// The plain forms of operator new and delete (the aligned ones stay the C++
// library's, over aligned_alloc and free above).
void* operator new(std::size_t Size) {
    return TakeOrThrow(Size);
}
void* operator new[](std::size_t Size) {
    return TakeOrThrow(Size);
}
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept {
    return TakeOrNull(Size);
}
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept {
    return TakeOrNull(Size);
}
void operator delete(void* Block) noexcept {
    Give(Block);
}
void operator delete[](void* Block) noexcept {
    Give(Block);
}
void operator delete(void* Block, std::size_t) noexcept {
    Give(Block);
}
void operator delete[](void* Block, std::size_t) noexcept {
    Give(Block);
}
void operator delete(void* Block, const std::nothrow_t&) noexcept {
    Give(Block);
}
void operator delete[](void* Block, const std::nothrow_t&) noexcept {
    Give(Block);
}

#else // MT_ADDRESS_CHECKER

extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*Malloc)(const volatile void*, std::size_t),
                                              void (*Free)(const volatile void*));
}

namespace {

using platform_detail::BlockCharge;

// The marks of the blocks taken while an account counted, by address: a
// hash table per shard, each behind a spin lock, in memory of its own (the
// hooks run inside the allocator, which they must not call).
struct Entry {
    std::uintptr_t Key; // 0 empty, 1 a removed entry
    std::uint64_t Tag;
    std::int64_t Charge;
};
constexpr std::uintptr_t kEmpty = 0, kRemoved = 1;
constexpr std::size_t kShards = 64;

class Shard {
public:
    void Insert(std::uintptr_t Key, std::uint64_t Tag, std::int64_t Charge) {
        Lock();
        if ((FUsed + 1) * 4 > FCapacity * 3) Grow();
        Entry* at = nullptr;
        for (std::size_t i = Home(Key);; i = (i + 1) & (FCapacity - 1)) {
            Entry& e = FItems[i];
            if (e.Key == kRemoved && !at) at = &e;
            if (e.Key == kEmpty) {
                if (!at) {
                    at = &e;
                    ++FUsed;
                }
                break;
            }
        }
        *at = Entry{Key, Tag, Charge};
        ++FLive;
        Unlock();
    }
    bool Remove(std::uintptr_t Key, Entry& Removed) {
        Lock();
        bool found = false;
        if (FCapacity)
            for (std::size_t i = Home(Key);; i = (i + 1) & (FCapacity - 1)) {
                Entry& e = FItems[i];
                if (e.Key == kEmpty) break;
                if (e.Key == Key) {
                    Removed = e;
                    e.Key = kRemoved;
                    --FLive;
                    found = true;
                    break;
                }
            }
        Unlock();
        return found;
    }

private:
    void Lock() {
        while (FBusy.exchange(true, std::memory_order_acquire))
            while (FBusy.load(std::memory_order_relaxed))
                __builtin_ia32_pause();
    }
    void Unlock() { FBusy.store(false, std::memory_order_release); }
    std::size_t Home(std::uintptr_t Key) const {
        return static_cast<std::size_t>(((Key >> 4) * 0x9E3779B97F4A7C15ull) >> 20) & (FCapacity - 1);
    }
    // Twice the room, or the same room without the removed entries.
    void Grow() {
        const std::size_t capacity = FCapacity == 0          ? 4096
                                     : FLive * 2 > FCapacity ? FCapacity * 2
                                                             : FCapacity;
        void* memory = mmap(nullptr, capacity * sizeof(Entry), PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            static const char message[] = "heap accounting: no memory for the table of marks\n";
            [[maybe_unused]] const ssize_t n = write(2, message, sizeof message - 1);
            std::abort();
        }
        Entry* old = FItems;
        const std::size_t oldCapacity = FCapacity;
        FItems = static_cast<Entry*>(memory);
        FCapacity = capacity;
        FUsed = FLive;
        for (std::size_t k = 0; k < oldCapacity; ++k) {
            if (old[k].Key == kEmpty || old[k].Key == kRemoved) continue;
            std::size_t i = Home(old[k].Key);
            while (FItems[i].Key != kEmpty)
                i = (i + 1) & (FCapacity - 1);
            FItems[i] = old[k];
        }
        if (old) munmap(old, oldCapacity * sizeof(Entry));
    }

    std::atomic<bool> FBusy{false};
    Entry* FItems = nullptr;
    std::size_t FCapacity = 0, FUsed = 0, FLive = 0;
};

constinit Shard gShards[kShards];
// Marked blocks alive: while there are none, a free looks nowhere.
constinit std::atomic<std::int64_t> gMarked{0};

Shard& ShardOf(std::uintptr_t Key) {
    return gShards[(Key >> 4) % kShards];
}

void Took(const volatile void* Block, std::size_t Size) {
    if (!Block || !platform_detail::tHeap.Tag) return;
    const std::int64_t charge = BlockCharge(Size, 16);
    const std::uint64_t tag = platform_detail::TakeBlock(charge);
    const auto key = reinterpret_cast<std::uintptr_t>(Block);
    ShardOf(key).Insert(key, tag, charge);
    gMarked.fetch_add(1, std::memory_order_relaxed);
}

void Gave(const volatile void* Block) {
    if (!Block || gMarked.load(std::memory_order_relaxed) == 0) return;
    const auto key = reinterpret_cast<std::uintptr_t>(Block);
    Entry e;
    if (!ShardOf(key).Remove(key, e)) return;
    gMarked.fetch_sub(1, std::memory_order_relaxed);
    platform_detail::GiveBackBlock(e.Tag, e.Charge);
}

// Before any account can open: the hooks are set as the program starts.
[[gnu::constructor]] void InstallHooks() {
    if (__sanitizer_install_malloc_and_free_hooks(&Took, &Gave)) return;
    static const char message[] = "heap accounting: the address checker took no more allocation hooks\n";
    [[maybe_unused]] const ssize_t n = write(2, message, sizeof message - 1);
    std::abort();
}

} // namespace

#endif // MT_ADDRESS_CHECKER
