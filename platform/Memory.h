// What the C library's allocator knows of a block it gave.
#pragma once

#include <malloc.h>

#include <cstddef>

namespace platform {

// The bytes the block at p takes (at least what was asked for); 0 for
// nullptr. Cheap: read from the block's header.
inline std::size_t AllocatedSize(void* p) noexcept {
    return p ? malloc_usable_size(p) : 0;
}

} // namespace platform
