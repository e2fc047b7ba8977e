// Heap accounts: the counts the program's allocator keeps per account, and
// the threads' counting.
//
// An account is a slot of a fixed table: one word holding its generation and
// what it holds, changed by compare-and-swap, so that a block freed on
// another thread is given back in one step that also checks that the account
// is still the one the block was taken on (the generation moves on when it
// restarts or closes, and a late free then gives nothing back). The thread
// that counts on an account keeps what it takes and gives back in a plain
// thread-local count instead, folded into the word when it stops: the
// allocator's common case costs an add.
#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/Exception.h"
#include "platform/heap/HeapBlocks.h"

namespace platform_detail {

thread_local constinit HeapThread tHeap __attribute__((tls_model("initial-exec")));

namespace {

// ---- Slots ------------------------------------------------------------------------------------

// The word of a slot: the generation in the top 20 bits, what the account
// holds in the low 44 (two's complement: a block freed elsewhere may be
// given back before its taker folded what it took).
constexpr unsigned kHeldBits = 44;
constexpr std::uint64_t kHeldMask = (std::uint64_t(1) << kHeldBits) - 1;
constexpr std::uint32_t kGenerationMask = (std::uint32_t(1) << (64 - kHeldBits)) - 1;
constexpr std::uint32_t kSlots = std::uint32_t(1) << 16;
// A Taken that the limit's check always looks past (see PastHeapLimit).
constexpr std::int64_t kUnbounded = std::int64_t(1) << 62;
constexpr std::int64_t kLookAgain = -(std::int64_t(1) << 62);

std::uint32_t GenerationOf(std::uint64_t Word) {
    return static_cast<std::uint32_t>(Word >> kHeldBits);
}
std::int64_t HeldOf(std::uint64_t Word) {
    return static_cast<std::int64_t>(Word << (64 - kHeldBits)) >> (64 - kHeldBits);
}
std::uint64_t WordOf(std::uint32_t Generation, std::int64_t Held) {
    return (std::uint64_t(Generation) << kHeldBits) | (static_cast<std::uint64_t>(Held) & kHeldMask);
}

struct Slot {
    std::atomic<std::uint64_t> Word{0};
    std::uint32_t NextFree = 0;
};

// Constant-initialised: the allocator may give back a block before main.
constinit Slot gSlots[kSlots];
constinit std::mutex gSlotsLock;
std::uint32_t gFreeSlot = 0;   // the first of the closed slots, 0: none
std::uint32_t gUnusedSlot = 1; // slot 0 is no account

Slot& SlotOf(std::uint64_t Tag) {
    return gSlots[Tag >> 32];
}
std::uint32_t GenerationOfTag(std::uint64_t Tag) {
    return static_cast<std::uint32_t>(Tag) & kGenerationMask;
}

// A new generation of the slot, holding nothing: the mark of its blocks.
std::uint64_t NewGeneration(std::uint32_t Index) {
    Slot& s = gSlots[Index];
    const std::uint32_t generation =
        (GenerationOf(s.Word.load(std::memory_order_relaxed)) + 1) & kGenerationMask;
    s.Word.store(WordOf(generation, 0), std::memory_order_relaxed);
    return (std::uint64_t(Index) << 32) | generation;
}

std::uint64_t OpenSlot() {
    std::lock_guard lock(gSlotsLock);
    std::uint32_t index = gFreeSlot;
    if (index != 0) {
        gFreeSlot = gSlots[index].NextFree;
    } else {
        if (gUnusedSlot == kSlots) throw Exception("Too many heap accounts open at once");
        index = gUnusedSlot++;
    }
    return NewGeneration(index);
}

void CloseSlot(std::uint64_t Tag) {
    const auto index = static_cast<std::uint32_t>(Tag >> 32);
    // What the account's blocks give back later finds another generation.
    NewGeneration(index);
    std::lock_guard lock(gSlotsLock);
    gSlots[index].NextFree = gFreeSlot;
    gFreeSlot = index;
}

// What the account marked Tag holds, less what its counting threads have
// not folded in yet.
std::int64_t FoldedHeld(std::uint64_t Tag) {
    const std::uint64_t word = SlotOf(Tag).Word.load(std::memory_order_relaxed);
    return GenerationOf(word) == GenerationOfTag(Tag) ? HeldOf(word) : 0;
}

// The calling thread counts on Account from now on: what it took on the
// one before is folded into that one.
void CountOn(HeapThread& t, platform::HeapAccount* Account, std::uint64_t Tag) {
    if (t.Tag && t.Taken != 0) AddToAccount(t.Tag, t.Taken);
    t.Account = Account;
    t.Tag = Account ? Tag : 0;
    t.Taken = 0;
    t.Allowance = Account ? kLookAgain : kUnbounded;
}

} // namespace

void AddToAccount(std::uint64_t Tag, std::int64_t Delta) {
    Slot& s = SlotOf(Tag);
    const std::uint32_t generation = GenerationOfTag(Tag);
    std::uint64_t word = s.Word.load(std::memory_order_relaxed);
    do {
        if (GenerationOf(word) != generation) return;
    } while (!s.Word.compare_exchange_weak(word, WordOf(generation, HeldOf(word) + Delta),
                                           std::memory_order_relaxed));
}

bool PastHeapLimitSlow(std::size_t Bytes) {
    HeapThread& t = tHeap;
    const platform::HeapAccount* account = t.Account;
    if (!account || account->FLimit == 0) {
        t.Allowance = kUnbounded;
        return false;
    }
    const std::int64_t limit = static_cast<std::int64_t>(
        std::min<std::size_t>(account->FLimit, static_cast<std::size_t>(kUnbounded)));
    const std::int64_t folded = FoldedHeld(t.Tag);
    // Blocks given back elsewhere only lower what the account holds: the
    // allowance stays on the safe side until the next look.
    t.Allowance = limit - folded;
    return Bytes > static_cast<std::size_t>(kUnbounded) ||
           folded + t.Taken > limit - static_cast<std::int64_t>(Bytes);
}

} // namespace platform_detail

namespace platform {

HeapAccount::HeapAccount(std::size_t Limit) : FTag(platform_detail::OpenSlot()), FLimit(Limit) {}

HeapAccount::~HeapAccount() {
    platform_detail::HeapThread& t = platform_detail::tHeap;
    if (t.Account == this) platform_detail::CountOn(t, nullptr, 0);
    platform_detail::CloseSlot(FTag);
}

void HeapAccount::Restart(std::size_t Limit) {
    FLimit = Limit;
    FTag = platform_detail::NewGeneration(static_cast<std::uint32_t>(FTag >> 32));
    platform_detail::HeapThread& t = platform_detail::tHeap;
    if (t.Account == this) {
        // What the thread took so far was the old count's.
        t.Taken = 0;
        platform_detail::CountOn(t, this, FTag);
    }
}

std::int64_t HeapAccount::Held() const {
    std::int64_t held = platform_detail::FoldedHeld(FTag);
    const platform_detail::HeapThread& t = platform_detail::tHeap;
    if (t.Account == this) held += t.Taken;
    return held;
}

HeapCounting::HeapCounting(HeapAccount* Account) : FSaved(platform_detail::tHeap.Account) {
    FSame = Account == FSaved;
    if (!FSame) platform_detail::CountOn(platform_detail::tHeap, Account, Account ? Account->FTag : 0);
}

HeapCounting::~HeapCounting() {
    if (!FSame) platform_detail::CountOn(platform_detail::tHeap, FSaved, FSaved ? FSaved->FTag : 0);
}

} // namespace platform
