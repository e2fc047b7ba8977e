// What a harness does when the code under test breaks a promise that no
// sanitizer sees (a round trip that loses data, a result out of range):
// say which, and stop like a crash so the input is kept.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void Check(bool ok, const char* promise) {
    if (ok) return;
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

} // namespace fuzz
