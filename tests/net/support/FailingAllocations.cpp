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

void* Take(std::size_t Size) noexcept {
    if (gFailing.load(std::memory_order_relaxed) && !tSpared) {
        gRefused.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    return std::malloc(Size ? Size : 1);
}

void* TakeOrThrow(std::size_t Size) {
    void* p = Take(Size);
    if (!p) throw std::bad_alloc();
    return p;
}

} // namespace

void* operator new(std::size_t Size) {
    return TakeOrThrow(Size);
}
void* operator new[](std::size_t Size) {
    return TakeOrThrow(Size);
}
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept {
    return Take(Size);
}
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept {
    return Take(Size);
}
void operator delete(void* Block) noexcept {
    std::free(Block);
}
void operator delete[](void* Block) noexcept {
    std::free(Block);
}
void operator delete(void* Block, std::size_t) noexcept {
    std::free(Block);
}
void operator delete[](void* Block, std::size_t) noexcept {
    std::free(Block);
}
void operator delete(void* Block, const std::nothrow_t&) noexcept {
    std::free(Block);
}
void operator delete[](void* Block, const std::nothrow_t&) noexcept {
    std::free(Block);
}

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
