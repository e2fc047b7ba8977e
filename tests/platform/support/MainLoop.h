// The process's event loop as a test starts with it: run by the test's own
// thread, open again after an earlier test shut it down, and with nothing
// left queued by that test.
#pragma once

#include "platform/Dispatcher.h"

namespace platformtest {

inline platform::Dispatcher& FreshMainLoop() {
    auto& d = platform::Dispatcher::Instance();
    d.BindToCurrentThread();
    d.Restart();
    d.ProcessMessages();
    return d;
}

} // namespace platformtest
