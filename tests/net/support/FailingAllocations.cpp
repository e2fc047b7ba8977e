// Global operator new and delete over malloc and free that refuse the
// requests of other threads while a FailingAllocations lives. Every plain
// and nothrow form is replaced, so that under AddressSanitizer each block is
// freed the way it was taken.
#include "FailingAllocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> gFailing{false};
std::atomic<int> gRefused{0};
thread_local bool tSpared = false;

void* TakeMemory(std::size_t Size) noexcept {
    if (gFailing.load(std::memory_order_relaxed) && !tSpared) {
        gRefused.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    return std::malloc(Size ? Size : 1);
}

} // namespace

#include "support/ReplacedAllocation.h"

namespace testsupport {

FailingAllocations::FailingAllocations() {
    tSpared = true;
    gRefused = 0;
    gFailing = true;
}

FailingAllocations::~FailingAllocations() {
    gFailing = false;
    tSpared = false;
}

int FailingAllocations::Refused() const {
    return gRefused;
}

} // namespace testsupport
