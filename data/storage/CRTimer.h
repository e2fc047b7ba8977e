// A component timer that ticks on the main thread (the delayed refresh of
// detail datasets), and the loader of the distributed-transaction
// coordinator, which this platform does not have.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>

#include "framework/Classes.h"
#include "framework/Guid.h"
#include "platform/Exception.h"

MT_DECLARE_EXCEPTION(EOutOfResources, Exception);

// Ticks every Interval milliseconds on the main thread's loop while it is
// enabled, its interval is not 0 and an OnTimer event is assigned. Events
// run inside the main loop (platform::Dispatcher); an exception an event
// raises goes to the timer exception handler and the timer keeps ticking.
// Create, change and free it on the main thread.
class TCRTimer : public TComponent {
public:
    explicit TCRTimer(TComponent* owner);
    ~TCRTimer() override;
    const char* ClassName() const noexcept override { return "TCRTimer"; }

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    uint32_t Interval() const { return FInterval; }
    void SetInterval(uint32_t value);
    const TNotifyEvent& OnTimer() const { return FOnTimer; }
    void SetOnTimer(TNotifyEvent event);

    // Where failures of timer events go; by default they are written to the
    // standard error stream. Set by the application at start-up.
    static void SetExceptionHandler(std::function<void(std::exception_ptr)> handler);

protected:
    // Fires OnTimer.
    virtual void Timer();

private:
    void UpdateTimer();
    void Tick();

    bool FEnabled = true;
    uint32_t FInterval = 1000;
    TNotifyEvent FOnTimer;
    int FTimerId = 0; // the loop timer, 0 when none
};

// ---- Distributed-transaction coordinator ------------------------------------

inline constexpr TGUID IID_ITransactionDispenser = {
    0x3A6AD9E1, 0x23B9, 0x11CF, {0xAD, 0x60, 0x00, 0xAA, 0x00, 0xA7, 0x4C, 0xCD}};
inline constexpr int32_t ISOLATIONLEVEL_READUNCOMMITTED = 256;
inline constexpr int32_t ISOLATIONLEVEL_READCOMMITTED = 4096;
inline constexpr int32_t ISOLATIONLEVEL_REPEATABLEREAD = 65536;

using TDtcGetTransactionManagerEx = int32_t (*)(const char* host, const char* managerName, const TGUID& iid,
                                                uint32_t options, void* config, void** transactionManager);
// Until the coordinator is loaded this raises "Function is not linked".
extern TDtcGetTransactionManagerEx DtcGetTransactionManagerEx;

// Loads the coordinator once per process (any thread). This platform has
// none: raises Exception "Can not find xolehlp.dll: distributed transactions
// are not available on this platform".
void InitMSDTC();
void FreeMSDTC();
