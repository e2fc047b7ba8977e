// Stack accounting of nested script calls and grammar walks.
#include "script/detail/sx_stack.h"

namespace script_detail {

thread_local constinit StackState tStack __attribute__((tls_model("initial-exec")));

} // namespace script_detail
