// Reaches the parts of a connection component that its clients need while
// they register and that the component keeps protected: the registration
// lock and the flag it sets while it disconnects.
#pragma once

#include "data/access/DBAccess.h"

namespace detail {

class ConnectionAccess : private TCustomDAConnection {
public:
    static TCriticalSection& RegisterLock(TCustomDAConnection& C) { return C.*(&ConnectionAccess::hRegisterClient); }
    static bool InProcessDisconnecting(TCustomDAConnection& C) {
        return C.*(&ConnectionAccess::FInProcessDisconnecting);
    }
    static TCRRecordSetClass RecordSetClass(TCustomDAConnection& C) {
        return (C.*(&ConnectionAccess::GetIRecordSetClass))();
    }
    static TCRCommandClass CommandClass(TCustomDAConnection& C) {
        return (C.*(&ConnectionAccess::GetICommandClass))();
    }
};

} // namespace detail
