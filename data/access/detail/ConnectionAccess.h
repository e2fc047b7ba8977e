// Reaches the parts of a connection component that its clients need while
// they register and that the component keeps protected: the registration
// lock, the flag it sets while it disconnects, and the provider classes it
// names. The component names this class its friend.
#pragma once

#include "data/access/DBAccess.h"

namespace access_detail {

class ConnectionAccess {
public:
    static TCriticalSection& RegisterLock(TCustomDAConnection& C) { return C.hRegisterClient; }
    static bool InProcessDisconnecting(TCustomDAConnection& C) { return C.FInProcessDisconnecting; }
    static TCRRecordSetClass RecordSetClass(TCustomDAConnection& C) { return C.GetIRecordSetClass(); }
    static TCRCommandClass CommandClass(TCustomDAConnection& C) { return C.GetICommandClass(); }
    static TCRMetaDataClass MetaDataClass(TCustomDAConnection& C) { return C.GetIMetaDataClass(); }
};

} // namespace access_detail
