// The program's accounting of its heap: what a piece of work (a script's
// run) holds of it, whoever's code took the memory for it.
//
// Every block the C allocator gives out (malloc and all that stands on it:
// operator new, Qt's images, the C library's own buffers) is marked with the
// account the taking thread counts on, if any, and given back to that
// account when it is freed, by any thread, at any time. The accounting is
// the program's, not a library's: its definitions are in the object library
// mt_heap_accounting (platform/heap/), which an executable that uses these
// calls links explicitly; one that does not fails to link, rather than
// getting accounts that count nothing. In a release build it replaces the C
// library's malloc family with one that marks each block in a small header
// and forwards to the C library's allocator; in the instrumented build the
// address checker owns malloc, and the accounting hooks its allocator's
// notifications instead (see platform/heap/ProgramAllocator.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class HeapAccount;

} // namespace platform

namespace platform_detail {

// A thread's counting: the account it counts on (nullptr: none) and that
// account's mark, what it took on the account less what it gave back since
// it began to count (folded into the account when it stops), and how far
// Taken may go before the account's limit needs a look.
struct HeapThread {
    platform::HeapAccount* Account = nullptr;
    std::uint64_t Tag = 0;
    std::int64_t Taken = 0;
    std::int64_t Allowance = INT64_C(1) << 62;
};
// Initial-exec: the allocator reads it on every block, and the model needs
// no call to find it.
extern thread_local constinit HeapThread tHeap __attribute__((tls_model("initial-exec")));

bool PastHeapLimitSlow(std::size_t Bytes);

} // namespace platform_detail

namespace platform {

// An account of heap memory: the bytes of the blocks taken while a thread
// counted on it (HeapCounting), less those freed since, whichever thread
// frees them and whenever. A block counts for the account it was taken on,
// for good: a thread that frees it while counting on another account gives
// it back to its own. Opened by the constructor, closed by the destructor,
// after which what it still held counts for nobody. At most 65,535 accounts
// are open at once (the constructor raises Exception past that). Restart
// and the destructor belong to the thread that counts on the account; Held
// may be asked from any thread.
class HeapAccount {
public:
    explicit HeapAccount(std::size_t Limit = 0);
    ~HeapAccount();
    HeapAccount(const HeapAccount&) = delete;
    HeapAccount& operator=(const HeapAccount&) = delete;

    // A fresh count with this limit (0: none): the blocks it held so far
    // count for nobody any more.
    void Restart(std::size_t Limit);
    std::size_t Limit() const { return FLimit; }
    // What the account holds now, with what the calling thread took on it
    // since it began to count.
    std::int64_t Held() const;

private:
    friend class HeapCounting;
    friend bool platform_detail::PastHeapLimitSlow(std::size_t Bytes);
    std::uint64_t FTag;
    std::size_t FLimit;
};

// While it lives, the blocks the calling thread takes count on Account
// (nullptr: on none, as while a thread stands aside for a window's input).
// Nests: an inner one of the same account changes nothing, one of another
// account counts on that one until it ends. Created and destroyed on one
// thread; the account must outlive it.
class HeapCounting {
public:
    explicit HeapCounting(HeapAccount* Account);
    ~HeapCounting();
    HeapCounting(const HeapCounting&) = delete;
    HeapCounting& operator=(const HeapCounting&) = delete;

private:
    HeapAccount* FSaved;
    bool FSame;
};

// The account the calling thread counts on now, or nullptr.
inline HeapAccount* CountingAccount() {
    return platform_detail::tHeap.Account;
}

// Whether the account the calling thread counts on would hold more than its
// limit with Bytes more; false without an account or a limit. Cheap enough
// for every statement of a script: a compare while the account is well
// within its limit.
inline bool PastHeapLimit(std::size_t Bytes = 0) {
    const platform_detail::HeapThread& t = platform_detail::tHeap;
    const std::int64_t room = t.Allowance - t.Taken;
    if (room >= 0 && Bytes <= static_cast<std::uint64_t>(room)) return false;
    return platform_detail::PastHeapLimitSlow(Bytes);
}

} // namespace platform
