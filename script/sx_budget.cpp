// The memory budget of script runs. What a script's values take is counted
// where all of it is asked for: the program's operator new (texts, lists,
// arrays, streams and objects are all made through it) adds the size of
// each block the thread takes while a budget counts on it, and operator
// delete takes off what it gives back, so nothing a script can build goes
// uncounted, whichever host call built it.
#include "script/sx_budget.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

#include "framework/Work.h"
#include "platform/Memory.h"

namespace script_detail {

thread_local constinit BudgetState tBudget __attribute__((tls_model("initial-exec")));

void BudgetExceeded(std::size_t) {
    const BudgetState& b = tBudget;
    throw EsxMemoryBudget("Script stopped for holding more than " + std::to_string(b.Current->Limit()) +
                          " bytes");
}

namespace {

// Long work of the library (a list's text, its sorting, Format) checks the
// running script's limits as it goes, and its budget before a large block.
void CheckLibraryWork(std::size_t Bytes) {
    CheckBudget(Bytes);
    CheckTimeLimit();
}

[[maybe_unused]] const bool kWorkCheckSet = [] {
    framework::SetWorkCheck(&CheckLibraryWork);
    return true;
}();

inline void Took(void* p) {
    BudgetState& b = tBudget;
    if (p && b.Current) b.Taken += static_cast<std::int64_t>(platform::AllocatedSize(p));
}

inline void Gives(void* p) {
    BudgetState& b = tBudget;
    if (p && b.Current) b.Taken -= static_cast<std::int64_t>(platform::AllocatedSize(p));
}

void* Allocate(std::size_t n) {
    if (n == 0) n = 1;
    for (;;) {
        if (void* p = std::malloc(n)) {
            Took(p);
            return p;
        }
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void* AllocateNoThrow(std::size_t n) noexcept {
    try {
        return Allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr; // the nothrow form answers a failure with no block
    }
}

void Release(void* p) noexcept {
    Gives(p);
    std::free(p);
}

} // namespace

} // namespace script_detail

// ---- The program's allocation functions -------------------------------------------------------

void* operator new(std::size_t n) {
    return script_detail::Allocate(n);
}
void* operator new[](std::size_t n) {
    return script_detail::Allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return script_detail::AllocateNoThrow(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return script_detail::AllocateNoThrow(n);
}
void operator delete(void* p) noexcept {
    script_detail::Release(p);
}
void operator delete[](void* p) noexcept {
    script_detail::Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    script_detail::Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    script_detail::Release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    script_detail::Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    script_detail::Release(p);
}

// ---- Budgets ----------------------------------------------------------------------------------

void TsxMemoryBudget::Start(std::size_t LimitBytes) {
    FLimit = LimitBytes;
    FHeld = 0;
    if (script_detail::tBudget.Current == this) script_detail::tBudget.Taken = 0;
}

TsxBudgetScope::TsxBudgetScope(std::shared_ptr<TsxMemoryBudget> Budget) : FBudget(std::move(Budget)) {
    script_detail::BudgetState& b = script_detail::tBudget;
    FSaved = b.Current;
    if (b.Current == FBudget.get()) {
        FSame = true;
        return;
    }
    // What the outer budget's script took so far is its own.
    if (b.Current) b.Current->FHeld += b.Taken;
    b.Taken = 0;
    b.Current = FBudget.get();
}

TsxBudgetScope::~TsxBudgetScope() {
    if (FSame) return;
    script_detail::BudgetState& b = script_detail::tBudget;
    // A run that gave back more than it took (it freed what its host made)
    // holds nothing, not less than nothing.
    FBudget->FHeld = std::max<std::int64_t>(0, FBudget->FHeld + b.Taken);
    b.Taken = 0;
    b.Current = FSaved;
}

void sxCheckMemory(std::size_t Bytes) {
    script_detail::CheckBudget(Bytes);
}

void sxCheckLimits() {
    script_detail::CheckLimits();
}
