// The single place where a cleanup's failure during unwinding is settled.
#include "platform/ScopeExit.h"

namespace platform {

void KeepFirstError() noexcept {
    // Deliberately empty: the exception already unwinding is the one the
    // caller sees. Having a named function keeps the decision in one place
    // and gives a debugger somewhere to stop.
}

} // namespace platform
