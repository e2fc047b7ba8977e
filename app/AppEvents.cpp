// The application-event components and their process list.
#include "app/AppEvents.h"

#include <algorithm>

#include "gui/Application.h"

namespace app_detail {

TAppEventList& AppEventList() {
    static TAppEventList list;
    return list;
}

namespace {

// Walks the components from the newest; each assigned handler runs, a
// component that is not chained ends the walk; past the oldest, the saved
// application handler runs. Answers whether any handler ran.
template <class Get, class Call, class Saved> bool Dispatch(Get get, Call call, Saved saved) {
    auto& list = AppEventList();
    // A handler may free components: walk a copy, skipping the freed.
    std::vector<TAppEvents*> walk = list.FAppEvents;
    bool called = false;
    for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
        TAppEvents* c = *it;
        if (std::find(list.FAppEvents.begin(), list.FAppEvents.end(), c) == list.FAppEvents.end()) continue;
        if (auto& h = get(*c)) {
            call(h, c);
            called = true;
        }
        if (!c->Chained()) return called;
    }
    if (auto& h = saved(list)) {
        call(h, nullptr);
        called = true;
    }
    return called;
}

void Hook() {
    auto& list = AppEventList();
    auto& app = platform::Application();
    list.FOnActivate = app.OnActivate;
    list.FOnDeactivate = app.OnDeactivate;
    list.FOnIdle = app.OnIdle;
    list.FOnMinimize = app.OnMinimize;
    list.FOnRestore = app.OnRestore;
    list.FOnException = app.OnException;
    auto notify = [](TNotifyEvent TAppEvents::*member, TNotifyEvent TAppEventList::*saved) {
        return [member, saved](TObject* Sender) {
            Dispatch([member](TAppEvents& c) -> TNotifyEvent& { return c.*member; },
                     [Sender](TNotifyEvent& h, TAppEvents* c) { h(c ? c : Sender); },
                     [saved](TAppEventList& l) -> TNotifyEvent& { return l.*saved; });
        };
    };
    app.OnActivate = notify(&TAppEvents::OnActivate, &TAppEventList::FOnActivate);
    app.OnDeactivate = notify(&TAppEvents::OnDeactivate, &TAppEventList::FOnDeactivate);
    app.OnIdle = notify(&TAppEvents::OnIdle, &TAppEventList::FOnIdle);
    app.OnMinimize = notify(&TAppEvents::OnMinimize, &TAppEventList::FOnMinimize);
    app.OnRestore = notify(&TAppEvents::OnRestore, &TAppEventList::FOnRestore);
    app.OnException = [](TObject* Sender, std::exception_ptr E) {
        bool called = Dispatch([](TAppEvents& c) -> TExceptionEvent& { return c.OnException; },
                               [Sender, E](TExceptionEvent& h, TAppEvents*) { h(Sender, E); },
                               [](TAppEventList& l) -> TExceptionEvent& { return l.FOnException; });
        // Nobody took it: the application shows it as it always does.
        if (!called) platform::ShowException(E);
    };
    list.FHooked = true;
}

void ClearEvents() {
    auto& list = AppEventList();
    if (!list.FHooked) return;
    platform::Application() = platform::ApplicationHandlers{};
    list.FHooked = false;
}

} // namespace
} // namespace app_detail

TAppEvents::TAppEvents(TComponent* AOwner) : TComponent(AOwner) {
    auto& list = app_detail::AppEventList();
    list.FAppEvents.push_back(this);
    if (list.FAppEvents.size() == 1) app_detail::Hook();
}

TAppEvents::~TAppEvents() {
    auto& list = app_detail::AppEventList();
    list.FAppEvents.erase(std::remove(list.FAppEvents.begin(), list.FAppEvents.end(), this),
                          list.FAppEvents.end());
    if (list.FAppEvents.empty()) app_detail::ClearEvents();
}
