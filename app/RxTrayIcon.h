// The application's icon in the notification area: tooltip, mouse events,
// a popup menu on a right click, a default menu item on a double click and
// an optional animation through a list of frames.
#pragma once

#include <memory>
#include <string>

#include "app/IconList.h"
#include "gui/Controls.h"

namespace gui {
class SystemTrayIcon;
enum class TrayAction;
} // namespace gui

// Life cycle: made inactive in the notification area; the icon is added
// when Active is set (default) and loading ends (EndLoading), or when
// Active becomes true later. Hide/Show remove and add it. The destructor
// removes it. The animation ticks run on the main thread's loop (a timer,
// not a thread of their own), so the frames, icon and hint are only ever
// touched by the main thread. Main thread only.
//
// Where the notification area goes away and comes back, the icon is added
// again; OnAreaChanged tells the owner either way, so that a window hidden
// behind the icon can show itself while there is no icon to bring it back.
class TRxTrayIcon : public TComponent {
public:
    explicit TRxTrayIcon(TComponent* AOwner);
    ~TRxTrayIcon() override;
    const char* ClassName() const noexcept override { return "TRxTrayIcon"; }

    // ---- properties
    bool Active() const { return FActive; }
    void SetActive(bool Value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value) { FEnabled = Value; }
    const std::string& Hint() const { return FHint; }
    void SetHint(const std::string& Value);
    TIcon& Icon() { return *FIcon; }
    void SetIcon(const TGraphic* Value);
    TIconList& Icons() { return *FIconList; }
    void SetIcons(const TIconList* Value);
    bool Animated() const { return FAnimated; }
    void SetAnimated(bool Value);
    int Interval() const { return FInterval; }
    void SetInterval(int Value);
    TPopupMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(TPopupMenu* Value);
    void Show() { SetActive(true); }
    void Hide() { SetActive(false); }

    // ---- state
    // Whether the icon is in the notification area now.
    bool Added() const { return FAdded; }
    int IconIndex() const { return FIconIndex; }
    // The icon drawn now: a frame while animating, else Icon.
    const TIcon* GetActiveIcon() const;
    // The tooltip: the hint up to its first "|", at most 127 characters.
    std::string ShortHint() const;

    // ---- events
    TMouseEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    std::function<void(TRxTrayIcon* Sender, bool AreaAvailable)> OnAreaChanged;

    // One action of the notification area, as the area reports it (the
    // layer's entry point and the tests').
    void HandleTrayAction(gui::TrayAction Action);
    // Advances the animation by one frame.
    void Timer();

protected:
    virtual void DblClick();
    virtual void DoClick(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseMove(TShiftState Shift, int X, int Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    void Loaded() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void Activate();
    void Deactivate();
    void ChangeIcon();
    void IconChanged();
    bool CheckMenuPopup(int X, int Y);
    bool CheckDefaultMenuItem();
    void StartTimer();
    void StopTimer();

    std::unique_ptr<gui::SystemTrayIcon> FTray;
    bool FActive = true;
    bool FAdded = false;
    bool FAnimated = false;
    bool FEnabled = true;
    unsigned FClicked = 0;
    int FIconIndex = -1;
    int FInterval = 150;
    std::unique_ptr<TIcon> FIcon;
    std::unique_ptr<TIconList> FIconList;
    std::unique_ptr<TTimer> FTimer;
    std::string FHint;
    TPopupMenu* FPopupMenu = nullptr;
};
