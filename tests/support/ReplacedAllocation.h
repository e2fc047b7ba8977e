// The global operator new and delete of a test executable that watches or
// refuses its allocations: every plain and nothrow form, over malloc and
// free, so that under AddressSanitizer each block is freed the way it was
// taken. Included by exactly one source file of the executable, which
// defines before it the hook every request goes through:
//
//     namespace { void* TakeMemory(std::size_t Size) noexcept; }
//
// (nullptr refuses the request: std::bad_alloc for the plain forms).
#pragma once

#include <cstdlib>
#include <new>

namespace {

void* TakeMemoryOrThrow(std::size_t Size) {
    void* p = TakeMemory(Size);
    if (!p) throw std::bad_alloc();
    return p;
}

} // namespace

void* operator new(std::size_t Size) {
    return TakeMemoryOrThrow(Size);
}
void* operator new[](std::size_t Size) {
    return TakeMemoryOrThrow(Size);
}
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept {
    return TakeMemory(Size);
}
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept {
    return TakeMemory(Size);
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
