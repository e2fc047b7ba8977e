// Bounds the native stack that nested script calls and grammar walks use on
// one thread, so a runaway script fails with an error instead of a crash.
#pragma once

#include <cstddef>

namespace detail {

// The stack the engine allows itself below the outermost guarded frame.
constexpr std::ptrdiff_t kScriptStackLimit = 4 * 1024 * 1024;

// Entered by every script call and grammar rule. Exceeded() says whether this
// frame lies deeper than the limit; the guard still counts as entered.
class StackGuard {
public:
    StackGuard();
    ~StackGuard();
    StackGuard(const StackGuard&) = delete;
    StackGuard& operator=(const StackGuard&) = delete;
    bool Exceeded() const { return FExceeded; }

private:
    bool FExceeded;
};

} // namespace detail
