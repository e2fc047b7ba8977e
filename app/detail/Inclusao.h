// Where an appended row goes: the query that takes new orders or lines.
#pragma once

class TUniQuery;

namespace app_detail {

// True when the cached-updates query can take an appended row as it stands:
// it is open, browsing, with nothing left to apply and only a few rows.
// Opening it again for a key that has no row yet would ask the server for
// an empty result; what an open would drop (a row whose apply failed) makes
// the answer false, so that the caller opens it afresh.
bool ProntaParaIncluir(TUniQuery& aQuery);

} // namespace app_detail
