// The application-event components, their process list and their settings.
#include "app/AppEvents.h"

#include <algorithm>

using gui::ApplicationHandlers;
using gui::ApplicationSettings;

namespace app_detail {

// Shares the application's global events among the TAppEvents components. Each constructor adds
// its component to one process-wide list, and the first one outside design mode has Hook save the
// application's handlers and put forwarding closures in their place. When an event fires, its
// closure calls Dispatch, which walks the list from newest to oldest and may end at the saved
// handler. Settings changes and icon painting bypass that walk through a main-window hook held by
// each component. The destructor undoes the registration, and the last one empties the
// application's handlers.
TAppEventList& AppEventList() {
    static TAppEventList list;
    return list;
}

namespace {

// Walks the components from the newest; each assigned handler runs, a
// component that is not chained ends the walk, and so does a handler that
// set Handled (kinds without the flag pass none); past the oldest, the
// saved application handler runs. Answers whether any handler ran.
template <class Handler, class Call>
bool Dispatch(Handler TAppEvents::*Member, Handler ApplicationHandlers::*Saved, Call call,
              const bool* Handled = nullptr) {
    auto& list = AppEventList();
    // A handler may free components: walk a copy, skipping the freed.
    std::vector<TAppEvents*> walk = list.FAppEvents;
    bool called = false;
    // With A, B and C created in that order and only B unchained, C runs, then B, and the walk
    // ends before A and the saved handler.
    for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
        TAppEvents* c = *it;
        // Compares pointer values only, so a freed component is not dereferenced here. A component
        // created by a handler during the walk is missing from the copy and waits for the next
        // event.
        if (std::find(list.FAppEvents.begin(), list.FAppEvents.end(), c) == list.FAppEvents.end()) continue;
        if (auto& h = c->*Member) {
            call(h, c);
            called = true;
            // The flag is tested only after a handler has run, so a flag already true on entry
            // does not keep the first assigned handler from running.
            if (Handled && *Handled) return called;
        }
        // Applies even when this component has no handler for the event: being unchained is enough
        // to cut off the older ones and the saved handler.
        if (!c->Chained()) return called;
    }
    // The null component tells the callback that this is the saved handler; Notify then passes on
    // the original sender.
    if (auto& h = list.FSaved.*Saved) {
        call(h, nullptr);
        called = true;
    }
    return called;
}

TNotifyEvent Notify(TNotifyEvent TAppEvents::*Member, TNotifyEvent ApplicationHandlers::*Saved) {
    // Captures member pointers, not handlers, so each event looks up what is assigned at that
    // moment and a handler changed later needs no new Hook.
    return [Member, Saved](TObject* Sender) {
        Dispatch(Member, Saved, [Sender](TNotifyEvent& h, TAppEvents* c) { h(c ? c : Sender); });
    };
}

// A kind with a handled flag: the walk stops once a handler sets it.
template <class Arg>
std::function<void(Arg&, bool&)> Handled(std::function<void(Arg&, bool&)> TAppEvents::*Member,
                                         std::function<void(Arg&, bool&)> ApplicationHandlers::*Saved) {
    return [Member, Saved](Arg& A, bool& H) {
        // H goes in twice: by reference for the handler to set, and by address for Dispatch to
        // test after each call.
        Dispatch(
            Member, Saved, [&A, &H](std::function<void(Arg&, bool&)>& h, TAppEvents*) { h(A, H); }, &H);
    };
}

TActionEvent Action(TActionEvent TAppEvents::*Member, TActionEvent ApplicationHandlers::*Saved) {
    return [Member, Saved](TObject* A, bool& H) {
        Dispatch(
            Member, Saved, [A, &H](TActionEvent& h, TAppEvents*) { h(A, H); }, &H);
    };
}

void Hook() {
    auto& list = AppEventList();
    auto& app = gui::Application();
    // Must come before the assignments below. Saved later, FSaved would hold the forwarding
    // closures themselves, and the end of the walk would call back into Dispatch without end.
    list.FSaved = app;
    using A = ApplicationHandlers;
    using C = TAppEvents;
    app.OnActivate = Notify(&C::OnActivate, &A::OnActivate);
    app.OnDeactivate = Notify(&C::OnDeactivate, &A::OnDeactivate);
    app.OnIdle = Notify(&C::OnIdle, &A::OnIdle);
    app.OnMinimize = Notify(&C::OnMinimize, &A::OnMinimize);
    app.OnRestore = Notify(&C::OnRestore, &A::OnRestore);
    app.OnHint = Notify(&C::OnHint, &A::OnHint);
    app.OnActiveControlChange = Notify(&C::OnActiveControlChange, &A::OnActiveControlChange);
    app.OnActiveFormChange = Notify(&C::OnActiveFormChange, &A::OnActiveFormChange);
    app.OnMessage = Handled(&C::OnMessage, &A::OnMessage);
    app.OnShortCut = Handled(&C::OnShortCut, &A::OnShortCut);
    app.OnActionExecute = Action(&C::OnActionExecute, &A::OnActionExecute);
    app.OnActionUpdate = Action(&C::OnActionUpdate, &A::OnActionUpdate);
    app.OnShowHint = [](std::string& S, bool& CanShow, gui::THintInfo& Info) {
        // No handled flag is passed, so setting CanShow does not stop the walk; later handlers get
        // the same three references and see earlier changes.
        Dispatch(&C::OnShowHint, &A::OnShowHint,
                 [&](TShowHintEvent& h, TAppEvents*) { h(S, CanShow, Info); });
    };
    // The result is the last handler's that ran.
    app.OnHelp = [](uint16_t Command, intptr_t Data, bool& CallHelp) {
        // Stays the answer when no handler runs.
        bool result = false;
        Dispatch(&C::OnHelp, &A::OnHelp,
                 [&](THelpEvent& h, TAppEvents*) { result = h(Command, Data, CallHelp); });
        return result;
    };
    app.OnException = [](TObject* Sender, std::exception_ptr E) {
        // Running counts as taking the exception: a handler that ignores E still suppresses the
        // default display.
        bool called = Dispatch(&C::OnException, &A::OnException,
                               [Sender, E](TExceptionEvent& h, TAppEvents*) { h(Sender, E); });
        // Nobody took it: the application shows it as it always does.
        if (!called) gui::ShowException(E);
    };
    list.FHooked = true;
}

void ClearEvents() {
    auto& list = AppEventList();
    // Without this guard, a list that never hooked would wipe handlers it did not install.
    if (!list.FHooked) return;
    gui::Application() = ApplicationHandlers{};
    list.FHooked = false;
}

} // namespace
} // namespace app_detail

TAppEvents::TAppEvents(TComponent* AOwner) : TComponent(AOwner) {
    if (!Designing()) {
        // Both callbacks capture this, so the hook must not outlive the component; the destructor
        // removes it. In design mode FHook stays 0, which means there is nothing to remove.
        gui::MainWindowHook hook;
        hook.SettingsChanged = [this] { SettingsChanged(); };
        hook.PaintIcon = [this](TCanvas& c) {
            if (OnPaintIcon) PaintIcon(c);
        };
        FHook = gui::HookMainWindow(std::move(hook));
    }
    auto& list = app_detail::AppEventList();
    if (std::find(list.FAppEvents.begin(), list.FAppEvents.end(), this) != list.FAppEvents.end()) return;
    list.FAppEvents.push_back(this);
    // Size 1 after the push means this component is the first.
    if (list.FAppEvents.size() == 1 && !Designing()) app_detail::Hook();
}

TAppEvents::~TAppEvents() {
    if (FHook) gui::UnhookMainWindow(FHook);
    auto& list = app_detail::AppEventList();
    list.FAppEvents.erase(std::remove(list.FAppEvents.begin(), list.FAppEvents.end(), this),
                          list.FAppEvents.end());
    // Tested after the erase, so only the last component to leave clears the handlers.
    if (list.FAppEvents.empty() && !Designing()) app_detail::ClearEvents();
}

// Pushes the stored values even if nobody changed them: an untouched component still sets a hint
// pause of 500. With several components, the last one loaded wins.
void TAppEvents::Loaded() {
    TComponent::Loaded();
    if (Designing()) return;
    ApplicationSettings::SetHintColor(FHintColor);
    ApplicationSettings::SetHintPause(FHintPause);
    ApplicationSettings::SetShowHint(FShowHint);
    ApplicationSettings::SetHintShortPause(FHintShortPause);
    ApplicationSettings::SetHintHidePause(FHintHidePause);
    ApplicationSettings::SetShowMainForm(FShowMainForm);
    ApplicationSettings::SetUpdateFormatSettings(FUpdateFormatSettings);
    ApplicationSettings::SetUpdateMetricSettings(FUpdateMetricSettings);
    ApplicationSettings::SetHintShortCuts(FHintShortCuts);
    ApplicationSettings::SetBiDiMode(FBiDiMode);
    ApplicationSettings::SetMouseDragImmediate(FMouseDragImmediate);
    ApplicationSettings::SetMouseDragThreshold(FMouseDragThreshold);
    ApplicationSettings::SetBiDiKeyboard(FBiDiKeyboard);
    ApplicationSettings::SetNonBiDiKeyboard(FNonBiDiKeyboard);
}

// Calls OnPaintIcon without testing it, so callers must check that it is assigned, as the
// constructor's hook does. The local guard returns FCanvas to null even when the handler throws.
void TAppEvents::PaintIcon(TCanvas& Canvas) {
    FCanvas = &Canvas;
    struct Reset {
        TCanvas*& C;
        ~Reset() { C = nullptr; }
    } reset{FCanvas};
    OnPaintIcon(this);
}

void TAppEvents::SettingsChanged() {
    if (OnSettingsChanged) OnSettingsChanged(this);
}

// Each setting: the application's value at run time, the stored one while
// designing; writing stores it and, at run time, sets the application's.
#define MT_APP_SETTING(Type, Name)                                                                           \
    Type TAppEvents::Name() const {                                                                          \
        return Designing() ? F##Name : ApplicationSettings::Name();                                          \
    }                                                                                                        \
    void TAppEvents::Set##Name(Type Value) {                                                                 \
        if (!Designing()) ApplicationSettings::Set##Name(Value);                                             \
        F##Name = Value;                                                                                     \
    }

// The setter writes to the application before the field, so a value refused with an exception
// leaves the stored one unchanged. Components share the application's value at run time: after one
// sets HintPause to 300, another reads the application's value, not its own stored 500.
MT_APP_SETTING(TColor, HintColor)
MT_APP_SETTING(int, HintPause)
MT_APP_SETTING(int, HintShortPause)
MT_APP_SETTING(int, HintHidePause)
MT_APP_SETTING(bool, ShowHint)
MT_APP_SETTING(bool, ShowMainForm)
MT_APP_SETTING(bool, UpdateFormatSettings)
MT_APP_SETTING(bool, UpdateMetricSettings)
MT_APP_SETTING(bool, HintShortCuts)
MT_APP_SETTING(TBiDiMode, BiDiMode)
MT_APP_SETTING(bool, MouseDragImmediate)
MT_APP_SETTING(int, MouseDragThreshold)
MT_APP_SETTING(std::string, BiDiKeyboard)
MT_APP_SETTING(std::string, NonBiDiKeyboard)

#undef MT_APP_SETTING
