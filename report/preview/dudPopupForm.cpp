// The drop-down window: closes when it loses the focus, frees itself when
// closed without a result, and may be sized by its edges.
#include "report/preview/dudPopupForm.h"

#include "platform/Dispatcher.h"
#include "platform/Threads.h"

#include <algorithm>

// Builds a borderless window whose event handlers carry its whole life. Deactivation records the
// tick count before calling Close, so a control reading it after the close sees the new value. The
// close handler then hides the window and queues the deletion. For sizing, mouse down stores the
// grip found by HitTest in FSizing, moves resize while it is not 0, and mouse up clears it.
std::uint32_t dudPopupFormCloseTime = 0;

namespace {
constexpr int kClient = 1, kRight = 11, kBottom = 15, kBottomRight = 17;
constexpr int kGrip = 4;
} // namespace

TdudPopupForm::TdudPopupForm(TComponent* AOwner) : TForm(AOwner) {
    SetBorderStyle(bsNone);
    SetCaption(" ");
    SetClientSize(658, 28);
    SetColor(clBtnFace);
    Font().SetName("Tahoma");
    Font().SetHeight(-11);
    SetStayOnTop(true);
    OnDeactivate = [this](TObject*) {
        dudPopupFormCloseTime = platform::GetTickCount();
        Close();
    };
    OnClose = [this](TObject*, TCloseAction& Action) {
        if (ModalResult() != mrNone) return;
        Action = caHide;
        // Freed once the loop runs again, unless its owner freed it first.
        std::weak_ptr<bool> alive = FAlive;
        // This handler runs inside the form's own Close, so deleting the form here would pull it
        // from under its caller.
        platform::Dispatcher::Instance().Queue([this, alive] {
            if (alive.lock()) delete this;
        });
    };
    OnMouseDown = [this](TObject*, TMouseButton Button, TShiftState, int X, int Y) {
        const int hit = HitTest(Left() + X, Top() + Y);
        FSizing = Button == mbLeft && hit != kClient ? hit : 0;
    };
    OnMouseMove = [this](TObject*, TShiftState Shift, int X, int Y) {
        if (!FSizing || !(Shift & ssLeft)) return;
        const int w = FSizing == kBottom ? Width() : std::max(kGrip * 2, X);
        const int h = FSizing == kRight ? Height() : std::max(kGrip * 2, Y);
        SetClientSize(w, h);
    };
    OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int, int) { FSizing = 0; };
}

TdudPopupForm::~TdudPopupForm() {
    *FAlive = false;
}

int TdudPopupForm::HitTest(int ScreenX, int ScreenY) const {
    int hit = kClient;
    if (!FResizable) return hit;
    const int right = Left() + Width(), bottom = Top() + Height();
    if (ScreenX >= right - kGrip && ScreenX <= right) hit = kRight;
    // With Left 100 and Width 200, X from 296 to 300 is the right grip, and the bottom strip turns
    // it into the corner.
    if (ScreenY >= bottom - kGrip && ScreenY <= bottom) hit = hit == kRight ? kBottomRight : kBottom;
    return hit;
}
