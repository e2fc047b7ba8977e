// The process's check for long work.
#include "framework/Work.h"

namespace framework_detail {
constinit std::atomic<framework::WorkCheck> gWorkCheck{nullptr};
}

namespace framework {

void SetWorkCheck(WorkCheck Check) {
    framework_detail::gWorkCheck.store(Check, std::memory_order_relaxed);
}

} // namespace framework
