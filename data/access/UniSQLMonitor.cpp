// The SQL monitor the universal connections report to: the first one
// created, until it is destroyed.

#include "data/access/UniSQLMonitor.h"

#include <atomic>

namespace {
std::atomic<TCustomDASQLMonitor*> UniMonitor{nullptr};
}

TUniSQLMonitor::TUniSQLMonitor(TComponent* Owner) : TCustomDASQLMonitor(Owner) {
    TCustomDASQLMonitor* none = nullptr;
    UniMonitor.compare_exchange_strong(none, this);
    // Active defaults to on: a monitor placed on an owner that is not being
    // read is active at once, any other when the first event arrives.
    if (Owner && !(Owner->ComponentState() & csLoading)) SetActive(true);
}

TUniSQLMonitor::~TUniSQLMonitor() {
    TCustomDASQLMonitor* self = this;
    UniMonitor.compare_exchange_strong(self, nullptr);
}

TCustomDASQLMonitor* TUniSQLMonitor::GetMonitor() {
    return UniMonitor.load();
}
