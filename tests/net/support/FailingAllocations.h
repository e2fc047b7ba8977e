// Memory that runs out on every thread but the test's own: how a thread the
// library starts is made to meet std::bad_alloc where it builds an error.
#pragma once

namespace testsupport {

// While it lives, operator new fails (std::bad_alloc, or nullptr for the
// nothrow forms) on every thread other than the one that made it. One at a
// time. The executables of this folder build it in, and with it their
// global operator new and delete: a plain malloc and free otherwise.
class FailingAllocations {
public:
    FailingAllocations();
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;

    // How many requests were refused so far.
    int Refused() const;
};

} // namespace testsupport
