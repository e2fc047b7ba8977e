// The stock on-demand table every converter manager starts with. The
// converter families register their entries here as they are built; until
// then a manager starts empty and lookups simply find nothing.
#include "data/types/CRConverterManager.h"

namespace detail {

void RegisterStockOnDemandConverters(TConverterManager& /*Manager*/) {}

} // namespace detail
