// A hint to the processor that memory will soon be read: for searches that
// know their next addresses before they need the data there.
#pragma once

namespace platform {

// Starts bringing the cache line at p in; never faults, whatever p is.
inline void PrefetchForRead(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p, 0, 3);
#else
    (void)p;
#endif
}

} // namespace platform
