// The drop-down window of the report library: borderless, above the other
// windows, gone as soon as it loses the focus.
#pragma once

#include <cstdint>
#include <memory>

#include "gui/Controls.h"

// The tick count (milliseconds) of the last time a popup lost the focus; 0
// before the first. A control that opens a popup on a click reads it to
// tell the click that closed its popup from one that should open it again.
extern std::uint32_t dudPopupFormCloseTime;

// Life cycle: made by a host window (its owner) and shown with Show. Losing
// the focus closes it; a popup closed without a modal result frees itself
// once the loop runs again (OnDestroy tells its user), one shown modally
// stays. A resizable popup is sized by dragging a 4-pixel strip along its
// right and bottom edges. Main thread only.
class TdudPopupForm : public TForm {
public:
    explicit TdudPopupForm(TComponent* AOwner);
    ~TdudPopupForm() override;
    const char* ClassName() const noexcept override { return "TdudPopupForm"; }

    bool Resizable() const { return FResizable; }
    void SetResizable(bool Value) { FResizable = Value; }
    // What the point (screen pixels) is over: 1 the client area, 11 the
    // right edge, 15 the bottom edge, 17 the corner between them (only
    // where Resizable; 1 elsewhere).
    int HitTest(int ScreenX, int ScreenY) const;

private:
    bool FResizable = false;
    // The sizing grip held (11, 15 or 17), 0 for none.
    int FSizing = 0;
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};
