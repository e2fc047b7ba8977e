// Stack accounting of nested script calls and grammar walks.
#include "script/detail/sx_stack.h"

namespace detail {

namespace {
thread_local const char* tBase = nullptr;
thread_local int tNesting = 0;
} // namespace

StackGuard::StackGuard() {
    char marker = 0;
    const char* here = &marker;
    if (tNesting++ == 0) tBase = here;
    // Stacks grow downwards on every platform this system runs on.
    FExceeded = tBase - here > kScriptStackLimit;
}

StackGuard::~StackGuard() {
    if (--tNesting == 0) tBase = nullptr;
}

} // namespace detail
