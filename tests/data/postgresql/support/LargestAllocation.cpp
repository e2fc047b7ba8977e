// Global operator new and delete over malloc and free that remember the
// largest request while a LargestAllocation watches. Every plain and
// nothrow form is replaced, so that under AddressSanitizer each block is
// freed the way it was taken.
#include "LargestAllocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> gWatching{false};
std::atomic<std::size_t> gLargest{0};

void* TakeMemory(std::size_t Size) noexcept {
    if (gWatching.load(std::memory_order_relaxed)) {
        std::size_t seen = gLargest.load(std::memory_order_relaxed);
        while (Size > seen && !gLargest.compare_exchange_weak(seen, Size, std::memory_order_relaxed)) {
        }
    }
    return std::malloc(Size ? Size : 1);
}

} // namespace

#include "support/ReplacedAllocation.h"

namespace testsupport {

LargestAllocation::LargestAllocation() {
    gLargest = 0;
    gWatching = true;
}

LargestAllocation::~LargestAllocation() {
    gWatching = false;
}

std::size_t LargestAllocation::Bytes() const {
    return gLargest.load();
}

} // namespace testsupport
