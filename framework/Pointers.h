// Byte offsets between untyped pointers.
#pragma once

#include <cstddef>

// Steps in bytes through char pointers, as void has no size.
inline void* PtrOffset(void* p, std::ptrdiff_t offset) {
    return static_cast<char*>(p) + offset;
}
inline const void* PtrOffset(const void* p, std::ptrdiff_t offset) {
    return static_cast<const char*>(p) + offset;
}
// Negative when p1 lies below p2; both must point into one array.
inline std::ptrdiff_t PtrSubstract(const void* p1, const void* p2) {
    return static_cast<const char*>(p1) - static_cast<const char*>(p2);
}
