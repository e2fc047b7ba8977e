// The notification-area icon (see RxTrayIcon.h).
#include "app/RxTrayIcon.h"

#include "framework/Text.h"
#include "gui/Application.h"
#include "gui/TrayIcon.h"

namespace {
constexpr unsigned kLeft = 1, kRight = 2;
}

TRxTrayIcon::TRxTrayIcon(TComponent* AOwner)
    : TComponent(AOwner), FTray(std::make_unique<gui::SystemTrayIcon>()), FIcon(std::make_unique<TIcon>()),
      FIconList(std::make_unique<TIconList>()) {
    // Icon() and Icons() hand out the objects themselves, so these handlers are what brings a
    // change made in place to the notification area.
    FIcon->OnChange = [this](TObject*) { IconChanged(); };
    FIconList->OnChange = [this](TObject*) { IconChanged(); };
    FTray->OnAction = [this](gui::TrayAction a) { HandleTrayAction(a); };
    FTray->OnAvailabilityChanged = [this](bool available) {
        FAdded = FTray->Added();
        // A new notification area gets the icon again.
        if (available && FActive && !(ComponentState() & csLoading)) Activate();
        // The owner is told last, after any new Activate, so Added() already gives the final state
        // inside its handler.
        if (OnAreaChanged) OnAreaChanged(this, available);
    };
}

TRxTrayIcon::~TRxTrayIcon() {
    // The teardown order matters: actions are ignored from here on, and the picture handlers are
    // cut before the icon is removed, so no late change can add it again.
    FEnabled = false;
    FIcon->OnChange = nullptr;
    FIconList->OnChange = nullptr;
    StopTimer();
    FAnimated = false;
    Deactivate();
    // Withdraws the free notification, so the menu no longer refers to this component.
    SetPopupMenu(nullptr);
}

void TRxTrayIcon::Loaded() {
    TComponent::Loaded();
    // SetActive merely stores the flag while loading; this is where it takes effect.
    if (FActive) Activate();
}

void TRxTrayIcon::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    // The menu belongs to someone else, and the notice requested in SetPopupMenu clears the
    // pointer before it can dangle.
    if (Operation == opRemove && AComponent == FPopupMenu) FPopupMenu = nullptr;
}

void TRxTrayIcon::SetActive(bool Value) {
    if (Value == FActive) return;
    FActive = Value;
    if (ComponentState() & csLoading) return;
    if (Value)
        Activate();
    else
        Deactivate();
}

void TRxTrayIcon::SetHint(const std::string& Value) {
    if (Value == FHint) return;
    FHint = Value;
    ChangeIcon();
}

void TRxTrayIcon::SetIcon(const TGraphic* Value) {
    if (Value)
        FIcon->Assign(Value);
    else
        FIcon->SetSize(0, 0);
    IconChanged();
}

void TRxTrayIcon::SetIcons(const TIconList* Value) {
    FIconList->Assign(Value);
}

void TRxTrayIcon::SetInterval(int Value) {
    FInterval = Value;
    if (FTimer) FTimer->SetInterval(Value);
}

void TRxTrayIcon::SetPopupMenu(TPopupMenu* Value) {
    // The registration moves with the pointer: the old menu is released before the new one is
    // watched.
    if (FPopupMenu) RemoveFreeNotification(FPopupMenu);
    FPopupMenu = Value;
    if (Value) FreeNotification(Value);
}

const TIcon* TRxTrayIcon::GetActiveIcon() const {
    if (FIconList->GetCount() > 0 && FAnimated) {
        // The index starts at -1 and the list may have shrunk since the last tick, so it is
        // clamped at both ends: -1 gives frame 0, and 5 with three frames gives frame 2.
        int i = std::min(FIconIndex, FIconList->GetCount() - 1);
        return FIconList->Get(i < 0 ? 0 : i);
    }
    return FIcon.get();
}

std::string TRxTrayIcon::ShortHint() const {
    // Without a "|" find returns npos, and substr then keeps the whole hint.
    std::string s = FHint.substr(0, FHint.find('|'));
    // 127 characters, not bytes: the hint is UTF-8.
    return Utf8Copy(s, 0, 127);
}

void TRxTrayIcon::Activate() {
    // Removing first makes this usable as a refresh too: an icon already shown is taken out, the
    // timer stops, and both start again below.
    Deactivate();
    const TIcon* icon = GetActiveIcon();
    if (icon && !icon->Empty()) {
        FClicked = 0;
        FTray->SetIcon(icon);
        FTray->SetToolTip(ShortHint());
        FAdded = FTray->Add();
    } else {
        // Watching for a notification area still matters to the owner.
        FTray->SetIcon(nullptr);
        FTray->Add();
        FAdded = false;
    }
    if (FAnimated) StartTimer();
}

void TRxTrayIcon::Deactivate() {
    FTray->Remove();
    FAdded = false;
    FClicked = 0;
    // FAnimated itself stays set, so the next Activate resumes the animation.
    if (FAnimated) StopTimer();
}

void TRxTrayIcon::IconChanged() {
    ChangeIcon();
}

void TRxTrayIcon::ChangeIcon() {
    // SetAnimated calls back into this method, but with FAnimated already false, so the nesting
    // ends after one level.
    if (FIconList->GetCount() == 0 && FAnimated) SetAnimated(false);
    if (FAdded) {
        const TIcon* icon = GetActiveIcon();
        if (!icon || icon->Empty()) {
            // FActive stays true here, so a later usable picture reaches the branch below and adds
            // the icon again.
            Deactivate();
        } else {
            FTray->SetIcon(icon);
            FTray->SetToolTip(ShortHint());
        }
    } else if (FActive && !(ComponentState() & (csLoading | csDestroying))) {
        Activate();
    }
}

void TRxTrayIcon::SetAnimated(bool Value) {
    // Asking for animation with an empty list counts as switching it off, so the frames must be
    // set first.
    bool effective = Value && FIconList->GetCount() > 0;
    if (effective == FAnimated) return;
    // Must be stored before ChangeIcon runs below, because both GetActiveIcon and the nested call
    // read it.
    FAnimated = effective;
    if (effective) {
        // While the icon is not shown the timer waits; Activate starts it later.
        if (FAdded) StartTimer();
    } else {
        StopTimer();
    }
    FIconIndex = 0;
    ChangeIcon();
}

void TRxTrayIcon::StartTimer() {
    if (!FTimer) {
        // Created on first use and without an owner component, since the unique_ptr frees it.
        FTimer = std::make_unique<TTimer>(nullptr);
        FTimer->OnTimer = [this](TObject*) { Timer(); };
    }
    FTimer->SetInterval(FInterval);
    FTimer->SetEnabled(true);
}

void TRxTrayIcon::StopTimer() {
    if (FTimer) FTimer->SetEnabled(false);
}

void TRxTrayIcon::Timer() {
    if ((ComponentState() & csDestroying) || !FAnimated) return;
    ++FIconIndex;
    // Wraps to the first frame: with three frames the index runs 0, 1, 2, 0.
    if (FIconIndex >= FIconList->GetCount()) FIconIndex = 0;
    ChangeIcon();
}

void TRxTrayIcon::HandleTrayAction(gui::TrayAction Action) {
    if (!FEnabled) return;
    // The pointer position and keys are read when the action is handled; the action itself carries
    // neither.
    TPoint p = gui::CursorPos();
    TShiftState shift = gui::KeyboardShiftState();
    // Owner handlers run inside this block, and what they throw goes to the application's handler
    // instead of escaping into the notification area's callback.
    try {
        switch (Action) {
        case gui::TrayAction::LeftClick:
            MouseDown(mbLeft, shift | ssLeft, p.X, p.Y);
            FClicked |= kLeft;
            if (FClicked & kLeft) {
                FClicked &= ~kLeft;
                DoClick(mbLeft, shift | ssLeft, p.X, p.Y);
            }
            MouseUp(mbLeft, shift | ssLeft, p.X, p.Y);
            break;
        case gui::TrayAction::RightClick:
            MouseDown(mbRight, shift | ssRight, p.X, p.Y);
            FClicked |= kRight;
            if (FClicked & kRight) {
                FClicked &= ~kRight;
                DoClick(mbRight, shift | ssRight, p.X, p.Y);
            }
            MouseUp(mbRight, shift | ssRight, p.X, p.Y);
            break;
        case gui::TrayAction::MiddleClick:
            MouseDown(mbMiddle, shift | ssMiddle, p.X, p.Y);
            MouseUp(mbMiddle, shift | ssMiddle, p.X, p.Y);
            break;
        case gui::TrayAction::LeftDoubleClick:
            // The default menu item or OnDblClick runs before OnMouseDown here, and no OnMouseUp
            // follows.
            DblClick();
            MouseDown(mbLeft, shift | ssDouble, p.X, p.Y);
            break;
        }
    } catch (...) {
        gui::HandleException(this, std::current_exception());
    }
}

void TRxTrayIcon::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TRxTrayIcon::MouseMove(TShiftState Shift, int X, int Y) {
    if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

void TRxTrayIcon::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}

void TRxTrayIcon::DoClick(TMouseButton Button, TShiftState Shift, int X, int Y) {
    // A right click that opens the menu does not reach OnClick; without a usable menu it does.
    if (Button == mbRight && CheckMenuPopup(X, Y)) return;
    if (OnClick) OnClick(this, Button, Shift, X, Y);
}

bool TRxTrayIcon::CheckMenuPopup(int X, int Y) {
    if ((ComponentState() & csDesigning) || !FActive || !FPopupMenu || !FPopupMenu->AutoPopup()) return false;
    FPopupMenu->SetPopupComponent(this);
    gui::ProcessGuiEvents();
    FPopupMenu->Popup(X, Y);
    return true;
}

void TRxTrayIcon::DblClick() {
    if (!CheckDefaultMenuItem() && OnDblClick) OnDblClick(this);
}

bool TRxTrayIcon::CheckDefaultMenuItem() {
    if ((ComponentState() & csDesigning) || !FActive || !FPopupMenu || FPopupMenu->Count() == 0) return false;
    for (int i = 0; i < FPopupMenu->Count(); ++i) {
        TMenuItem* item = FPopupMenu->Items(i);
        // The first item that is both default and enabled wins; a disabled default is passed over,
        // and submenus are not searched.
        if (item->Default() && item->Enabled()) {
            item->Click();
            return true;
        }
    }
    return false;
}
