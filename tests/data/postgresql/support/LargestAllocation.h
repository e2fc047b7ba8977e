// The largest single block a piece of code asks operator new for: the
// proof that a length read from a peer or a file was not set aside before
// its bytes arrived.
#pragma once

#include <cstddef>

namespace testsupport {

// Records, while it lives, the largest operator new request of any thread.
// One at a time. The executables of this folder build it in, and with it
// their global operator new and delete: a plain malloc and free that keep
// the record.
class LargestAllocation {
public:
    LargestAllocation();
    ~LargestAllocation();
    LargestAllocation(const LargestAllocation&) = delete;
    LargestAllocation& operator=(const LargestAllocation&) = delete;

    std::size_t Bytes() const;
};

} // namespace testsupport
