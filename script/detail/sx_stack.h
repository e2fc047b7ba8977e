// Bounds the native stack that nested script calls and grammar walks use on
// one thread, so a runaway script fails with an error instead of a crash.
#pragma once

#include <cstddef>

namespace script_detail {

// The stack the engine allows itself below the outermost guarded frame.
constexpr std::ptrdiff_t kScriptStackLimit = 4 * 1024 * 1024;

// Where the outermost guarded frame of this thread lies, and how many
// guards are entered. Constant-initialised, so reading them needs no
// per-thread set-up call; a script call enters a guard when none is. The libraries
// are linked statically into the programs, so the thread's copy sits at a
// fixed offset from the thread pointer (initial-exec) instead of being
// looked up through the dynamic loader on every access.
struct StackState {
    const char* Base = nullptr;
    int Nesting = 0;
};
extern thread_local constinit StackState tStack __attribute__((tls_model("initial-exec")));

// Whether the frame at `here` lies deeper than the limit below the
// outermost guard. Routine calls nested in one test this alone: the
// outermost guard stays entered until they have all returned.
inline bool DeeperThanLimit(const char* base, const char* here) {
    return base - here > kScriptStackLimit;
}

// Entered by every outermost script call and every grammar rule. Exceeded() says whether this
// frame lies deeper than the limit; the guard still counts as entered.
class StackGuard {
public:
    StackGuard() {
        // The frame's own address: a local's address may lie in a separate
        // stack when the build moves locals off the native one.
        const char* here = static_cast<const char*>(__builtin_frame_address(0));
        StackState& st = tStack;
        if (st.Nesting++ == 0) st.Base = here;
        // Stacks grow downwards on every platform this system runs on.
        FExceeded = DeeperThanLimit(st.Base, here);
    }
    ~StackGuard() {
        StackState& st = tStack;
        if (--st.Nesting == 0) st.Base = nullptr;
    }
    StackGuard(const StackGuard&) = delete;
    StackGuard& operator=(const StackGuard&) = delete;
    bool Exceeded() const { return FExceeded; }

private:
    bool FExceeded;
};

} // namespace script_detail
