// The delayed refresh timer of a detail dataset over the component timer.
#include "data/storage/detail/DetailTimer.h"

#include "data/storage/CRTimer.h"

namespace storage_detail {

// Ties a TCRTimer to the caller's function, which runs on every timer event; the other methods
// pass straight through to that timer.
DetailRefreshTimer::DetailRefreshTimer(std::function<void()> onTick)
    : FTimer(std::make_unique<TCRTimer>(nullptr)) {
    FTimer->SetEnabled(false);
    FTimer->SetOnTimer([tick = std::move(onTick)](TObject*) { tick(); });
}

// Defaulted here and not in the header, because unique_ptr needs the complete TCRTimer type to
// delete it.
DetailRefreshTimer::~DetailRefreshTimer() = default;

std::uint32_t DetailRefreshTimer::Interval() const {
    return FTimer->Interval();
}
void DetailRefreshTimer::SetInterval(std::uint32_t value) {
    FTimer->SetInterval(value);
}
bool DetailRefreshTimer::Enabled() const {
    return FTimer->Enabled();
}
void DetailRefreshTimer::SetEnabled(bool value) {
    FTimer->SetEnabled(value);
}

} // namespace storage_detail
