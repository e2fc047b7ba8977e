// The notification area of the desktop: whether there is one, and an icon
// placed in it with a tooltip whose mouse actions arrive as events. Also
// the mouse cursor's screen position and the keyboard's shift state, which
// the icon's users read when an action arrives.
//
// Life cycle: the icon is shown by Add and removed by Remove or the
// destructor. Threads: main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "gui/Controls.h"

namespace gui {

// What the user did over the icon. The notification area reports whole
// clicks: a press and its release arrive one after the other.
enum class TrayAction { LeftClick, RightClick, MiddleClick, LeftDoubleClick };

class SystemTrayIcon {
public:
    SystemTrayIcon();
    ~SystemTrayIcon();
    SystemTrayIcon(const SystemTrayIcon&) = delete;
    SystemTrayIcon& operator=(const SystemTrayIcon&) = delete;

    // Whether a notification area is there to take an icon.
    static bool Available();

    // The picture shown; an empty graphic shows nothing.
    void SetIcon(const TGraphic* Graphic);
    bool HasIcon() const;
    void SetToolTip(const std::string& Text);
    std::string ToolTip() const;
    // Puts the icon into the area; false when there is no area or no icon
    // (nothing is shown then).
    bool Add();
    void Remove();
    bool Added() const { return FAdded; }

    std::function<void(TrayAction Action)> OnAction;
    // The notification area appeared (true) or went away (false) while the
    // icon was meant to be shown; checked every AvailabilityCheckMs.
    std::function<void(bool Available)> OnAvailabilityChanged;
    static constexpr int AvailabilityCheckMs = 1000;

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
    bool FAdded = false;
};

// The mouse cursor's position on the screen.
TPoint CursorPos();
// Shift, Alt and Ctrl as held now.
TShiftState KeyboardShiftState();

} // namespace gui
