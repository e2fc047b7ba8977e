// The memory budget of a script run: what the values of a script (texts,
// lists, arrays, streams, objects) take in all, past which the script is
// stopped before it takes the machine's memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "script/sx_timelimit.h"

// Raised on the script's thread when its run would hold more than its
// budget: "Script stopped for holding more than N bytes". As the time
// limit's, the script's own try blocks do not catch it.
MT_DECLARE_EXCEPTION(EsxMemoryBudget, EsxLimit);

// The budget of one run. Every script shares the one of its handle domain
// (its procedures and expression wrappers too), and counts against it while
// it runs (TsxScript::Execute, a routine or handler called by its host):
// the memory the thread takes during those calls, less what it gives back
// then. What the host does between the calls (the engine making pages) is
// not counted.
class TsxMemoryBudget {
public:
    // A budget no smaller machine than a desk computer of some years feels
    // when one report's script takes all of it, and far beyond what a
    // report's script holds.
    static constexpr std::size_t kDefaultBytes = std::size_t(512) << 20;

    explicit TsxMemoryBudget(std::size_t LimitBytes = kDefaultBytes) : FLimit(LimitBytes) {}
    TsxMemoryBudget(const TsxMemoryBudget&) = delete;
    TsxMemoryBudget& operator=(const TsxMemoryBudget&) = delete;

    // A new run: nothing held, with this limit (0: none).
    void Start(std::size_t LimitBytes);
    std::size_t Limit() const { return FLimit; }
    // What the run holds now (with what the running call took so far).
    std::int64_t Held() const;

private:
    friend class TsxBudgetScope;
    std::size_t FLimit;
    std::int64_t FHeld = 0;
};

// While it lives, the memory the current thread takes counts against
// Budget. Scopes nest: an inner one of the same budget changes nothing, one
// of another budget (a report's script running another report) counts
// against that one until it ends. Created and destroyed on the thread that
// runs the script.
class TsxBudgetScope {
public:
    explicit TsxBudgetScope(std::shared_ptr<TsxMemoryBudget> Budget);
    ~TsxBudgetScope();
    TsxBudgetScope(const TsxBudgetScope&) = delete;
    TsxBudgetScope& operator=(const TsxBudgetScope&) = delete;

private:
    std::shared_ptr<TsxMemoryBudget> FBudget;
    TsxMemoryBudget* FSaved = nullptr;
    bool FSame = false;
};

// Raises EsxMemoryBudget when the budget counting on this thread would be
// passed by taking Bytes more; nothing without one. Every host call that
// takes memory in proportion to what the script asks for checks first.
void sxCheckMemory(std::size_t Bytes = 0);

// The one check of the limits a script runs under: its memory budget and
// its time limit (and its host's poll). The interpreter makes it at every
// loop iteration and routine call, long library work every few thousand
// steps, and so may any host code that runs for a script.
void sxCheckLimits();

namespace script_detail {

// The budget counting on this thread and what the thread took since it
// began to count (allocations less releases: it may be negative).
struct BudgetState {
    TsxMemoryBudget* Current = nullptr;
    std::int64_t Taken = 0;
};
extern thread_local constinit BudgetState tBudget __attribute__((tls_model("initial-exec")));

[[noreturn]] void BudgetExceeded(std::size_t Bytes);

inline void CheckBudget(std::size_t Bytes = 0) {
    const BudgetState& b = tBudget;
    if (!b.Current) return;
    if (b.Current->Limit() == 0) return;
    if (b.Current->Held() + std::int64_t(Bytes) > std::int64_t(b.Current->Limit())) BudgetExceeded(Bytes);
}

// The interpreter's form of sxCheckLimits, inline for its loops.
inline void CheckLimits() {
    CheckBudget();
    CheckTimeLimit();
}

} // namespace script_detail

inline std::int64_t TsxMemoryBudget::Held() const {
    const script_detail::BudgetState& b = script_detail::tBudget;
    return b.Current == this ? FHeld + b.Taken : FHeld;
}
