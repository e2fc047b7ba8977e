// The delayed refresh timer of a detail dataset: a main-loop component timer
// behind a small interface, so that the dataset units need not include the
// timer unit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class TCRTimer;

namespace storage_detail {

// Disabled when made; ticks OnTick on the main loop every Interval ms while
// enabled. Made, changed and freed on the main thread.
class DetailRefreshTimer {
public:
    explicit DetailRefreshTimer(std::function<void()> onTick);
    ~DetailRefreshTimer();
    DetailRefreshTimer(const DetailRefreshTimer&) = delete;
    DetailRefreshTimer& operator=(const DetailRefreshTimer&) = delete;

    std::uint32_t Interval() const;
    void SetInterval(std::uint32_t value);
    bool Enabled() const;
    void SetEnabled(bool value);

private:
    std::unique_ptr<TCRTimer> FTimer;
};

} // namespace storage_detail
