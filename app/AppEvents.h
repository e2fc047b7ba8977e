// Application-wide events as component events: several TAppEvents may
// exist; one process-wide list hooks the application once and hands each
// event to them, newest first, along a chain that ends at the handler the
// application had before.
#pragma once

#include <exception>
#include <functional>
#include <vector>

#include "framework/Classes.h"

using TExceptionEvent = std::function<void(TObject* Sender, std::exception_ptr E)>;

// Life cycle: registers itself with the process list on creation (the
// first one saves the application's handlers and installs the list's) and
// leaves it on destruction (the last one clears the application's
// handlers; the saved ones are not put back). Main thread only.
//
// The events this platform delivers: activation and deactivation of the
// application, idle (the loop is about to wait), minimize and restore, and
// failures of event handlers (OnException).
class TAppEvents : public TComponent {
public:
    explicit TAppEvents(TComponent* AOwner);
    ~TAppEvents() override;
    const char* ClassName() const noexcept override { return "TAppEvents"; }

    // After this component's handler, the event goes on to older ones and
    // finally to the application's own handler (default true).
    bool Chained() const { return FChained; }
    void SetChained(bool Value) { FChained = Value; }

    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TNotifyEvent OnIdle;
    TNotifyEvent OnMinimize;
    TNotifyEvent OnRestore;
    TExceptionEvent OnException;

private:
    bool FChained = true;
};

namespace app_detail {
// The process list (tests look at it).
struct TAppEventList {
    std::vector<TAppEvents*> FAppEvents;
    bool FHooked = false;
    TNotifyEvent FOnActivate, FOnDeactivate, FOnIdle, FOnMinimize, FOnRestore;
    TExceptionEvent FOnException;
};
TAppEventList& AppEventList();
} // namespace app_detail
