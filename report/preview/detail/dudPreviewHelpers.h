// Helpers shared by the preview control's sources: rounding, the clock,
// texts from the string table, laying out and mirroring child controls and
// the row of tabs.
#pragma once

#include <QTabBar>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "gui/Application.h"
#include "gui/Controls.h"
#include "report/dudRes.h"

namespace preview_detail {

// The preview lays its pages out in int pixels: a page's side times the
// zoom is held within this (the canvas's range for a page's coordinates).
inline constexpr double kMaxPagePixels = 1 << 29;
// The largest zoom derived from a page's size: a page a millimetre wide
// still fills the width of a wide screen.
inline constexpr double kMaxDerivedZoom = 1000;

// Rounded with halves to even, held within kMaxPagePixels (NaN counts as 0).
inline int RoundEven(double V) {
    if (std::isnan(V)) return 0;
    return static_cast<int>(std::nearbyint(std::clamp(V, -kMaxPagePixels, kMaxPagePixels)));
}

// A zoom derived from a page's size in pixels (to the page's width, or to
// the whole page), held at most kMaxDerivedZoom and where the page's longer
// side stays within kMaxPagePixels: a page of no width made the zoom to its
// width infinite, and one a few millimetres wide and 10 km long a length
// past what an int holds. Nothing over nothing shows the page at its size.
inline double ZoomWithinRange(double Zoom, TPoint PageSize) {
    if (std::isnan(Zoom)) return 1;
    const double longer = std::max(PageSize.X, PageSize.Y);
    return std::min({Zoom, kMaxDerivedZoom, longer > 0 ? kMaxPagePixels / longer : kMaxDerivedZoom});
}

inline long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline std::string Res(const std::string& Key) {
    std::string s = dudResources().Get(Key);
    if (!s.empty() && s[0] == '!') s.erase(0, 1);
    return s;
}

template <class T> T* Make(TComponent* Owner, TWinControl* Parent, int L, int T_, int W, int H) {
    auto* c = new T(Owner);
    c->SetParent(Parent);
    c->SetBounds(L, T_, W, H);
    return c;
}

// Whether the program's windows read right to left.
inline bool RightToLeft() {
    return gui::ApplicationSettings::BiDiMode() == gui::bdRightToLeft;
}

// Mirrors Parent's children, and theirs, across their parent's width, for
// windows that read right to left: what sat at the left edge sits at the
// right one, and controls aligned to one side move to the other. (Qt
// mirrors what its layouts place, not controls placed by position.)
inline void MirrorChildren(TWinControl& Parent) {
    auto* form = dynamic_cast<TForm*>(&Parent);
    const int width = form ? form->ClientWidth() : Parent.Width();
    for (int i = 0; i < Parent.ControlCount(); ++i) {
        TControl* c = Parent.Controls(i);
        if (c->Align() == alLeft)
            c->SetAlign(alRight);
        else if (c->Align() == alRight)
            c->SetAlign(alLeft);
        else if (c->Align() == alNone)
            c->SetBounds(width - c->Left() - c->Width(), c->Top(), c->Width(), c->Height());
        if (auto* w = dynamic_cast<TWinControl*>(c)) MirrorChildren(*w);
    }
    Parent.Realign();
}

// The row of tabs.
class TabRowControl : public TWinControl {
public:
    explicit TabRowControl(TComponent* AOwner) : TWinControl(AOwner, NewTabBar()) {}
    QTabBar* Bar() const { return static_cast<QTabBar*>(Widget()); }

private:
    static QWidget* NewTabBar() {
        gui::EnsureWidgetApplication();
        auto* b = new QTabBar;
        b->setTabsClosable(true);
        b->setDrawBase(false);
        return b;
    }
};

} // namespace preview_detail
