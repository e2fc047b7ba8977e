// Reaches the parts of a connection component that its clients need while
// they register and that the component keeps protected: the registration
// lock, the flag it sets while it disconnects, and the provider classes it
// names.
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
    static TCRMetaDataClass MetaDataClass(TCustomDAConnection& C) {
        return (C.*(&ConnectionAccess::GetIMetaDataClass))();
    }
};

} // namespace detail
