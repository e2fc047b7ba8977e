// Stack accounting of nested script calls and grammar walks.
#include "script/detail/sx_stack.h"

namespace detail {

thread_local constinit const char* tStackBase = nullptr;
thread_local constinit int tStackNesting = 0;

} // namespace detail
