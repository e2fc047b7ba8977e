// The memory budget of a script run: what the values of a script (texts,
// lists, arrays, streams, objects, pictures) take in all, past which the
// script is stopped before it takes the machine's memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/HeapAccounting.h"
#include "script/sx_timelimit.h"

// Raised on the script's thread when its run would hold more than its
// budget: "Script stopped for holding more than N bytes". As the time
// limit's, the script's own try blocks do not catch it.
MT_DECLARE_EXCEPTION(EsxMemoryBudget, EsxLimit);

// The budget of one run. Every script shares the one of its handle domain
// (its procedures and expression wrappers too), and counts against it while
// it runs (TsxScript::Execute, a routine or handler called by its host):
// every heap block taken meanwhile, by whichever code takes it (the
// interpreter, the library, Qt), counts for the run until it is freed,
// whenever and on whichever thread that happens (the program's heap
// accounting, platform/HeapAccounting.h). What the host takes between the
// calls (the engine making pages) is not counted. A program that runs
// scripts links that accounting (mt_heap_accounting), or does not link.
class TsxMemoryBudget {
public:
    // A budget no smaller machine than a desk computer of some years feels
    // when one report's script takes all of it, and far beyond what a
    // report's script holds.
    static constexpr std::size_t kDefaultBytes = std::size_t(512) << 20;

    explicit TsxMemoryBudget(std::size_t LimitBytes = kDefaultBytes) : FAccount(LimitBytes) {}
    TsxMemoryBudget(const TsxMemoryBudget&) = delete;
    TsxMemoryBudget& operator=(const TsxMemoryBudget&) = delete;

    // A new run: nothing held, with this limit (0: none). What earlier runs
    // took and did not free no longer counts.
    void Start(std::size_t LimitBytes) { FAccount.Restart(LimitBytes); }
    std::size_t Limit() const { return FAccount.Limit(); }
    // What the run holds now (with what the running call took so far).
    std::int64_t Held() const { return FAccount.Held(); }

private:
    friend class TsxBudgetScope;
    platform::HeapAccount FAccount;
};

// While it lives, the memory the current thread takes counts against
// Budget. Scopes nest: an inner one of the same budget changes nothing, one
// of another budget (a report's script running another report) counts
// against that one until it ends. Created and destroyed on the thread that
// runs the script.
class TsxBudgetScope {
public:
    explicit TsxBudgetScope(std::shared_ptr<TsxMemoryBudget> Budget)
        : FBudget(std::move(Budget)), FCounting(&FBudget->FAccount) {}
    TsxBudgetScope(const TsxBudgetScope&) = delete;
    TsxBudgetScope& operator=(const TsxBudgetScope&) = delete;

private:
    std::shared_ptr<TsxMemoryBudget> FBudget;
    platform::HeapCounting FCounting;
};

// Raises EsxMemoryBudget when the budget counting on this thread would be
// passed by taking Bytes more; nothing without one. Every host call that
// takes memory in proportion to what the script asks for checks first.
void sxCheckMemory(std::size_t Bytes = 0);

// The one check of the limits a script runs under: its memory budget and
// its time limit (and its host's poll). The interpreter makes it at every
// statement, loop iteration and routine call, long library work every few
// thousand steps, and so may any host code that runs for a script.
void sxCheckLimits();

namespace script_detail {

[[noreturn]] void BudgetExceeded();

inline void CheckBudget(std::size_t Bytes = 0) {
    if (platform::PastHeapLimit(Bytes)) BudgetExceeded();
}

// The interpreter's form of sxCheckLimits, inline for its statements.
inline void CheckLimits() {
    CheckBudget();
    CheckTimeLimit();
}

} // namespace script_detail
