// The query that takes new orders or lines.
#include "app/detail/Inclusao.h"

#include "data/access/Uni.h"

namespace app_detail {

namespace {

// Rows appended one after another stay in the query; past this many it is
// opened afresh, so a long-running program does not keep every row it added.
constexpr int MaximoLinhasRetidas = 64;

} // namespace

bool ProntaParaIncluir(TUniQuery& aQuery) {
    return aQuery.Active() && aQuery.State() == dsBrowse && !aQuery.UpdatesPending() &&
           aQuery.RecordCount() < MaximoLinhasRetidas;
}

} // namespace app_detail
