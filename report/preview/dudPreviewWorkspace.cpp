// The preview's scrolling panes: the scroll window, the page list and its
// layout, the workspace that paints, scrolls and searches the pages, the
// outline tree and the search pane.
#include "report/preview/dudPreview.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTreeWidget>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "framework/IniFiles.h"
#include "framework/Text.h"
#include "gui/Application.h"
#include "gui/Cursors.h"
#include "gui/FileDialogs.h"
#include "gui/RecordingCanvas.h"
#include "gui/WidgetCanvas.h"
#include "platform/Dispatcher.h"
#include "platform/ScopeExit.h"
#include "report/dudClass.h"
#include "report/dudRes.h"
#include "report/dudUtils.h"
#include "report/preview/detail/dudPreviewHelpers.h"
#include "report/preview/dudPageSettingsForm.h"
#include "report/preview/dudPreviewForm.h"
#include "report/preview/dudPreviewPages.h"

using preview_detail::Make;
using preview_detail::NowMs;
using preview_detail::Res;
using preview_detail::RoundEven;

namespace {

// Carries over Shift, Ctrl and Alt and drops other modifiers. The flags add up, so Ctrl+Shift
// gives ssCtrl | ssShift.
TShiftState ShiftOf(Qt::KeyboardModifiers M) {
    TShiftState s = 0;
    if (M & Qt::ShiftModifier) s |= ssShift;
    if (M & Qt::ControlModifier) s |= ssCtrl;
    if (M & Qt::AltModifier) s |= ssAlt;
    return s;
}

// The widget behind a scroll window: its viewport paints through the
// window, and its scroll bars follow the window's model.
struct ScrollWidget : QAbstractScrollArea {
    // Null until the TdudScrollWin constructor has run its body and null again once its destructor
    // starts. The handlers below test it because Qt may deliver events outside that span.
    TdudScrollWin* Owner = nullptr;
    ScrollWidget() {
        setFocusPolicy(Qt::StrongFocus);
        // Qt does not clear the viewport before a paint with this attribute set, so the owner's
        // Paint has to cover the whole client area or old pixels stay visible.
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
        setFrameShape(QFrame::NoFrame);
    }
    void paintEvent(QPaintEvent*) override {
        if (!Owner) return;
        auto canvas = gui::NewWidgetCanvas(viewport());
        Owner->Paint(*canvas);
    }
    // The base version is not called, so Qt does not shift the viewport's pixels; the window
    // repaints from its own positions. The deltas are ignored and both bars are reported, as
    // ScrollBarMoved drops the one that has not changed.
    void scrollContentsBy(int, int) override {
        if (!Owner) return;
        Owner->ScrollBarMoved(frsHorizontal, horizontalScrollBar()->value());
        Owner->ScrollBarMoved(frsVertical, verticalScrollBar()->value());
    }
    void wheelEvent(QWheelEvent* E) override {
        if (!Owner) return;
        const QPoint d = E->angleDelta();
        // A wheel turn counts as horizontal only when it has no vertical part: (120, 0) is sent as
        // a horizontal 120, while (120, -120) is sent as a vertical -120.
        const bool horizontal = d.y() == 0 && d.x() != 0;
        const QPoint p = E->position().toPoint();
        Owner->MouseWheel(horizontal ? d.x() : d.y(), ShiftOf(E->modifiers()), TPoint{p.x(), p.y()},
                          horizontal);
        // Accepted whatever MouseWheel returned, so Qt does not offer the same turn to the parent
        // widget.
        E->accept();
    }
    void resizeEvent(QResizeEvent* E) override {
        QAbstractScrollArea::resizeEvent(E);
        if (Owner) Owner->Resized();
    }
    void mouseDoubleClickEvent(QMouseEvent* E) override {
        QAbstractScrollArea::mouseDoubleClickEvent(E);
        // Only a workspace takes double clicks; for another kind of owner, or none, the cast gives
        // null and nothing happens.
        if (auto* w = dynamic_cast<TdudPreviewWorkspace*>(Owner)) w->DblClick();
    }
};

// Qt needs its application object before the first widget is constructed, hence the order of the
// two calls.
QWidget* NewScrollWidget() {
    gui::EnsureWidgetApplication();
    return new ScrollWidget;
}

// An unchecked cast: W must be a widget made by NewScrollWidget.
ScrollWidget* AsScroll(QWidget* W) {
    return static_cast<ScrollWidget*>(W);
}

QWidget* NewTree() {
    gui::EnsureWidgetApplication();
    auto* t = new QTreeWidget;
    t->setHeaderHidden(true);
    t->setColumnCount(1);
    t->setIndentation(19);
    t->setFrameShape(QFrame::NoFrame);
    return t;
}

} // namespace

// ---- TdudScrollWin ----------------------------------------------------------------------------

TdudScrollWin::TdudScrollWin(TComponent* AOwner) : TWinControl(AOwner, NewScrollWidget()) {
    AsScroll(Widget())->Owner = this;
}

// The widget is held by the base class and outlives this destructor, so the back pointer is cut
// here; otherwise a late event would call into an object that is already partly destroyed.
TdudScrollWin::~TdudScrollWin() {
    if (Widget()) AsScroll(Widget())->Owner = nullptr;
}

// The viewport's width, which leaves out a visible scroll bar. Without a widget it is 0.
int TdudScrollWin::ClientWidth() const {
    return Widget() ? AsScroll(Widget())->viewport()->width() : 0;
}

int TdudScrollWin::ClientHeight() const {
    return Widget() ? AsScroll(Widget())->viewport()->height() : 0;
}

// The style's bar thickness, whether or not a bar is showing, so that a layout reckoned with it
// does not change when a bar appears.
int TdudScrollWin::ScrollBarWidth() {
    gui::EnsureWidgetApplication();
    return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

// update() only asks for a paint, and Qt merges several requests into one, so calling this
// repeatedly in one step is cheap.
void TdudScrollWin::Invalidate() {
    if (Widget()) AsScroll(Widget())->viewport()->update();
}

void TdudScrollWin::SetHideScrolls(bool Value) {
    FHideScrolls = Value;
    auto* w = AsScroll(Widget());
    const auto policy = Value ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    w->setHorizontalScrollBarPolicy(policy);
    w->setVerticalScrollBarPolicy(policy);
}

// The listener hears the largest reachable position, not the range: a range of 1000 with a page of
// 300 reports 700. When the content is smaller than the page it hears nothing.
void TdudScrollWin::SetRange(TdudScrollerOrientation O, int Value) {
    const int i = O;
    if (OnScrollMaxChange && Value - FPage[i] >= 0) OnScrollMaxChange(this, O, Value - FPage[i]);
    FRange[i] = Value;
    UpdateScrollBar(O);
}

// Setting the same range again makes the reported maximum and the scroll bar follow the new page
// size.
void TdudScrollWin::SetPage(TdudScrollerOrientation O, int Value) {
    FPage[O] = Value;
    SetRange(O, FRange[O]);
}

void TdudScrollWin::SetPosition(TdudScrollerOrientation O, int Value) {
    const int i = O;
    // The listener gets the requested value before it is limited, and gets it even when the
    // position then turns out not to change.
    if (OnScrollPosChange) OnScrollPosChange(this, O, Value);
    // With a range of 1000 and a page of 300, a request for 900 becomes 700 and one for -5 becomes
    // 0. The outer max also gives 0 when the content is smaller than the page.
    Value = std::max(0, std::min(Value, FRange[i] - FPage[i]));
    if (Value == FPos[i]) return;
    const int old = FPos[i];
    // The new position and the bar are in place before the change hooks run, so a hook reads the
    // new state and gets the old position as its argument.
    FPos[i] = Value;
    UpdateScrollBar(O);
    if (O == frsHorizontal)
        OnHScrollChange(old);
    else
        OnVScrollChange(old);
}

// Ignores the echo of UpdateScrollBar's own changes and a bar that already agrees with the model,
// which ends the loop between bar and model.
void TdudScrollWin::ScrollBarMoved(TdudScrollerOrientation O, int Value) {
    if (FUpdatingBars || Value == FPos[O]) return;
    SetPosition(O, Value);
}

void TdudScrollWin::UpdateScrollBar(TdudScrollerOrientation O) {
    if (FHideScrolls || !Widget()) return;
    QScrollBar* bar = O == frsHorizontal ? AsScroll(Widget())->horizontalScrollBar()
                                         : AsScroll(Widget())->verticalScrollBar();
    // setRange and setValue can both move the bar and so come back through scrollContentsBy.
    // Without the flag, a value that setRange has cut to the new maximum would be written into
    // FPos before setValue restores it.
    FUpdatingBars = true;
    const int max = std::max(0, FRange[O] - FPage[O]);
    bar->setRange(0, max);
    bar->setPageStep(std::max(1, FPage[O]));
    bar->setSingleStep(std::max(1, SmallChange));
    bar->setValue(FPos[O]);
    FUpdatingBars = false;
}

// The plain window fills its whole client area, as the opaque viewport requires, and takes white
// for the default colour.
void TdudScrollWin::Paint(TCanvas& Canvas) {
    Canvas.Brush().SetColor(Color() == clDefault ? clWhite : Color());
    Canvas.FillRect(TRect{0, 0, ClientWidth(), ClientHeight()});
}

// False means the turn was not used; the workspace overrides this to scroll.
bool TdudScrollWin::MouseWheel(int Delta, TShiftState Shift, TPoint MousePos, bool Horizontal) {
    (void)Delta, (void)Shift, (void)MousePos, (void)Horizontal;
    return false;
}

void TdudScrollWin::Resized() {}

// ---- Drawing helpers ------------------------------------------------------------------------

TColor dudBlend(TColor Color1, TColor Color2, int Alpha) {
    const int32_t c1 = ColorToRGB(Color1), c2 = ColorToRGB(Color2);
    // Alpha is the weight of Color1, in hundredths below 100 and in thousandths from 100 on. For a
    // channel of 255 over 0, Alpha 25 gives (25 * 255 + 50) / 100 = 64, and Alpha 250 gives (250 *
    // 255 + 500) / 1000 = 64. Full weight is therefore 1000, and 100 is a tenth. Adding d / 2
    // rounds to the nearest value.
    const int d = Alpha < 100 ? 100 : 1000;
    auto mix = [&](int Shift) {
        const int a = (c1 >> Shift) & 0xFF, b = (c2 >> Shift) & 0xFF;
        return ((d - Alpha) * b + Alpha * a + d / 2) / d;
    };
    return static_cast<TColor>(mix(0) | (mix(8) << 8) | (mix(16) << 16));
}

// The one-pixel bitmap serves only to have a canvas to measure on. The result is ascent plus
// descent, without the leading between lines.
int GetFontHeight(const TFont& Font) {
    TBitmap b;
    b.SetSize(1, 1);
    b.Canvas().SetFont(Font);
    const TTextMetric m = b.Canvas().TextMetrics();
    return m.Ascent + m.Descent;
}

// ---- TdudPageList -----------------------------------------------------------------------------

void TdudPageList::CalcBounds(int ClientWidth) {
    // Pages are packed into rows from left to right with gaps of 10, and a row is centred once it
    // is full. At a ClientWidth of 500, pages 200 wide go two to a row: the second fits since 210
    // + 200 <= 500, the third does not since 420 + 200 > 500. Their left edges end at 55 and 265.
    MaxWidth = 0;
    int y = 10;
    size_t i = 0;
    while (i < FItems.size()) {
        const size_t first = i;
        int running = 0, rowHeight = 0;
        // The first page of a row is taken however wide it is. Without that, a page wider than
        // ClientWidth would never be placed and the outer loop would not end.
        while (i < FItems.size() && (i == first || running + FItems[i].Width <= ClientWidth)) {
            FItems[i].OffsetX = running;
            FItems[i].OffsetY = y;
            running += FItems[i].Width + 10;
            rowHeight = std::max(rowHeight, FItems[i].Height);
            ++i;
        }
        MaxWidth = std::max(MaxWidth, running);
        // running still holds the gap after the last page, so 10 is added back: (500 - 420 + 10) /
        // 2 = 45, plus the margin of 10, is 55. A row too wide to centre starts at 10.
        int c = (ClientWidth - running + 10) / 2;
        c = c < 0 ? 10 : c + 10;
        for (size_t k = first; k < i; ++k)
            FItems[k].OffsetX += c;
        y += rowHeight + 10;
    }
}

TRect TdudPageList::GetPageBounds(int Index, int ClientWidth, bool RTL, double Scale) const {
    // An index outside the list gets a stand-alone page rectangle, so a caller has usable bounds
    // before pages exist. With Scale 1 and a ClientWidth of 1000 it is (103, 10) to (897, 1133).
    if (Index < 0 || Index >= Count()) {
        const int w = RoundEven(794 * Scale), h = RoundEven(1123 * Scale);
        const int left = ClientWidth >= 794 * Scale ? RoundEven((ClientWidth - 794 * Scale) / 2) : 10;
        const int top = RoundEven(10 * Scale);
        return TRect{left, top, left + w, top + h};
    }
    const TdudPageItem& it = Items(Index);
    // Right to left mirrors the row inside ClientWidth: at 500, a page 200 wide with offset 55
    // lands at 245 and the next, at 265, lands at 35. The stored offsets stay left to right.
    const int left = RTL ? ClientWidth - it.Width - it.OffsetX : it.OffsetX;
    return TRect{left, it.OffsetY, left + it.Width, it.OffsetY + it.Height};
}

// An empty list gives (0, 0), which SetScrollRanges takes as nothing to scroll.
TPoint TdudPageList::GetMaxBounds() const {
    if (FItems.empty()) return TPoint{0, 0};
    return TPoint{MaxWidth, FItems.back().OffsetY + FItems.back().Height};
}

int TdudPageList::FindPage(int OffsetY, int OffsetX) const {
    // A binary search for the last page that starts at or above OffsetY. It relies on OffsetY
    // never falling along the list, as CalcBounds leaves it. The result is -1 for an empty list or
    // a point above the first page.
    int lo = 0, hi = Count() - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        // An OffsetX of 0 asks which page is current by height alone, and a page then counts a
        // fifth of its height early. With pages 1000 high starting at 10 and 1020, an OffsetY of
        // 819 still gives the first page and 820 gives the second.
        const int margin = OffsetX == 0 ? RoundEven(FItems[static_cast<size_t>(mid)].Height / 5.0) : 0;
        if (FItems[static_cast<size_t>(mid)].OffsetY > OffsetY + margin)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    if (OffsetX != 0) {
        // Pages in a row share one OffsetY, so the search above ends on the last of them and the
        // neighbours on both sides are tested for the exact point. A point in a gap hits none of
        // them and falls back to hi.
        for (int i = std::max(0, hi - 20); i <= std::min(Count() - 1, hi + 20); ++i) {
            const TdudPageItem& it = FItems[static_cast<size_t>(i)];
            if (OffsetX >= it.OffsetX && OffsetX < it.OffsetX + it.Width && OffsetY >= it.OffsetY &&
                OffsetY < it.OffsetY + it.Height)
                return i;
        }
    }
    return hi;
}

// ---- Search state ----------------------------------------------------------------------------

TdudSearchState& dudSearchState() {
    static TdudSearchState state;
    return state;
}

std::string dudClipText(const std::string& S, int FromPos, int Len) {
    // FromPos counts from 1, and positions and lengths are in characters, not bytes. The hit is
    // given ten characters of context on both sides: in a text of 50, a hit of 5 at 20 yields 25
    // characters from position 10.
    const int L = static_cast<int>(Utf8Length(S));
    // Near the end of the text the length becomes that of the whole string, which reaches the end
    // from any start.
    Len = FromPos + Len + 10 > L ? L : Len + 10;
    int start;
    if (FromPos < 10) {
        start = 1;
        Len += FromPos;
    } else {
        start = FromPos - 10;
        Len += 10;
    }
    return Utf8Copy(S, static_cast<size_t>(start - 1), static_cast<size_t>(std::max(0, Len)));
}

// ---- Workspace ---------------------------------------------------------------------------

namespace {

// A canvas that draws nothing and keeps the texts drawn on it, in drawing
// order, with the rectangle each one covers: what a search looks through.
class TextCapture : public TRecordingCanvas {
public:
    struct Text {
        std::string S;
        TRect R;
    };
    std::vector<Text> Texts;
    void ExtTextOut(int X, int Y, unsigned Options, const TRect* R, const std::string& S,
                    std::span<const int> Dx) override {
        (void)Options;
        // When the caller sets its own character advances, their sum is the true width; a measured
        // width would miss spacing stretched by the caller.
        int w = 0;
        if (!Dx.empty())
            for (int d : Dx)
                w += d;
        else
            w = TextExtent(S).cx;
        const int h = TextMetrics().Height;
        TRect r{X, Y, X + w, Y + h};
        // A clipping rectangle narrows the text sideways only: a text from 10 to 110 clipped at 80
        // keeps 10 to 80. The height stays that of the font.
        if (R && (Options & ETO_CLIPPED)) {
            r.Left = std::max(r.Left, R->Left);
            r.Right = std::min(r.Right, R->Right);
        }
        Texts.push_back({S, r});
        // Only the texts are wanted, so the calls recorded by the base are dropped as the page is
        // drawn instead of piling up.
        ClearCalls();
    }
};

} // namespace

struct TdudPreviewWorkspace::SearchPage {
    // The page whose texts are held, counted from 0; -1 means none.
    int Page = -1;
    std::vector<TextCapture::Text> Texts;
};

TdudPreviewWorkspace::TdudPreviewWorkspace(TComponent* AOwner, TdudPreview* APreview, bool Thumbnail)
    : TdudScrollWin(AOwner), FPreview(APreview), FThumbnail(Thumbnail),
      FSearch(std::make_unique<SearchPage>()) {
    SmallChange = 8;
    LargeChange = 300;
    // Thumbnails start at a tenth of full size.
    if (Thumbnail) Zoom = 0.1;
    OnMouseDown = [this](TObject*, TMouseButton B, TShiftState S, int X, int Y) { MouseDown(B, S, X, Y); };
    OnMouseUp = [this](TObject*, TMouseButton B, TShiftState S, int X, int Y) { MouseUp(B, S, X, Y); };
    OnMouseMove = [this](TObject*, TShiftState S, int X, int Y) { MouseMove(S, X, Y); };
    // The report's hand (it drags the pages) is the panes' own cursor.
    dudInitializeReportEngine();
    ShowCursor(dudCrHand);
}

void TdudPreviewWorkspace::ShowCursor(int Id) {
    QWidget* w = Widget();
    if (!w) return;
    // A template may give an object a cursor number nobody registered: the
    // pane then keeps to its own rather than fail every mouse move.
    gui::SetWidgetCursor(AsScroll(w)->viewport(), gui::CursorKnown(Id) ? Id : dudCrHand);
}

// Defined here because FSearch points to SearchPage, which is complete only in this source; a
// default in the header could not delete it.
TdudPreviewWorkspace::~TdudPreviewWorkspace() = default;

// Room for the vertical bar is taken off whether it shows or not, so pages do not shift when it
// appears. PageBounds and PageAt share this width, which keeps right-to-left mirroring the same
// both ways.
int TdudPreviewWorkspace::LayoutWidth() const {
    return Width() - ScrollBarWidth() - 26;
}

TRect TdudPreviewWorkspace::PageBounds(int Index) const {
    return FPageList.GetPageBounds(Index, LayoutWidth(), RTL, Zoom);
}

void TdudPreviewWorkspace::SetScrollRanges() {
    const TPoint m = FPageList.GetMaxBounds();
    // The page sizes go first, so that the maximum reported for the new ranges is reckoned with
    // the current client size. The 10 added below leaves a margin past the last page.
    SetHorzPage(ClientWidth());
    SetVertPage(ClientHeight());
    SetHorzRange(m.X == 0 ? 0 : m.X + 10);
    SetVertRange(m.Y == 0 ? 0 : m.Y + 10);
}

int TdudPreviewWorkspace::PageAt(int X, int Y) const {
    int x = X + HorzPosition();
    // Undoes the mirroring, as FindPage compares with the stored left-to-right offsets.
    if (RTL) x = LayoutWidth() - x;
    // X is kept at 1 or more because FindPage reads 0 as a search by height alone. The result can
    // be -1, so callers must check it.
    return FPageList.FindPage(Y + VertPosition(), std::max(1, x));
}

// Value counts from 1. While DisableUpdate is set, by scrolling or by a click, the number and the
// frame change but the view stays put; otherwise the page's top is brought into view with 10
// pixels above it. A number outside the list is stored without scrolling.
void TdudPreviewWorkspace::SetPageNo(int Value) {
    const bool changed = Value != FPageNo;
    FPageNo = Value;
    if (!DisableUpdate && Value >= 1 && Value <= FPageList.Count()) {
        SetVertPosition(PageBounds(Value - 1).Top - 10);
        const TRect r = PageBounds(Value - 1);
        // Sideways the view moves only when the page does not fit entirely between the edges.
        if (r.Left - HorzPosition() < 0 || r.Right - HorzPosition() > ClientWidth())
            SetHorzPosition(r.Left - 10);
    }
    if (changed) Invalidate();
}

void TdudPreviewWorkspace::SetLocked(bool Value) {
    if (Value == FLocked) return;
    if (!Value) {
        FLocked = false;
        FCachedView.reset();
        return;
    }
    // What the pane shows now stays on screen until it is unlocked.
    auto snapshot = std::make_unique<TBitmap>();
    // At least one pixel each way, so a collapsed pane still gets a valid bitmap.
    snapshot->SetSize(std::max(1, ClientWidth()), std::max(1, ClientHeight()));
    DrawPages(snapshot->Canvas(), false);
    FCachedView = std::move(snapshot);
    // Set only after the snapshot: DrawPages paints the cached view when locked, and would have no
    // pages to put into it.
    FLocked = true;
}

void TdudPreviewWorkspace::OnHScrollChange(int) {
    Invalidate();
}

// Scrolling the main pane makes the page at the top the current one. SavedPageNo, when it is not
// -1, overrides the page found by position. Thumbnails scroll without changing the page.
void TdudPreviewWorkspace::OnVScrollChange(int) {
    Invalidate();
    if (FThumbnail || !FPreview) return;
    // Keeps SetPageNo on this pane from scrolling to the new page's top, which would pull the view
    // away from where the user is dragging it.
    DisableUpdate = true;
    const int page =
        FPreview->SavedPageNo != -1 ? FPreview->SavedPageNo : FPageList.FindPage(VertPosition(), 0) + 1;
    if (page >= 1 && page != FPreview->PageNo()) FPreview->SetPageNo(page);
    DisableUpdate = false;
}

void TdudPreviewWorkspace::Resized() {
    SetHorzPage(ClientWidth());
    SetVertPage(ClientHeight());
    if (!FThumbnail && FPreview && FPreview->PageCount() > 0) FPreview->UpdatePages();
}

namespace {

// A drag may run up or left, leaving Right below Left or Bottom above Top; this puts the corners
// in order.
TRect Normalized(const TRect& R) {
    return TRect{std::min(R.Left, R.Right), std::min(R.Top, R.Bottom), std::max(R.Left, R.Right),
                 std::max(R.Top, R.Bottom)};
}

} // namespace

void TdudPreviewWorkspace::Paint(TCanvas& Canvas) {
    DrawPages(Canvas, false);
    if (!FThumbnail && FPreview && dudSearchState().TextFound && LastFoundPage >= 0 &&
        LastFoundPage < FPageList.Count()) {
        // The hit shows inverted on its page.
        const TRect p = PageBounds(LastFoundPage);
        const TRect& b = dudSearchState().TextBounds;
        TdudPreviewPages* store = FPreview->GetPreviewPages();
        TdudReportPage* page = store ? store->GetPage(LastFoundPage) : nullptr;
        (void)page;
        // TextBounds were captured at scale 1 from the page's corner, so they are zoomed and then
        // moved to the page's place in the window. With the page at 100, a scroll of 40, a Zoom of
        // 2 and a hit at 30, the left edge is 100 - 40 + 60 - 1 = 119.
        const TRect r{p.Left - HorzPosition() + RoundEven(b.Left * Zoom) - 1,
                      p.Top - VertPosition() + RoundEven(b.Top * Zoom),
                      p.Left - HorzPosition() + RoundEven(b.Right * Zoom) + 1,
                      p.Top - VertPosition() + RoundEven(b.Bottom * Zoom)};
        Canvas.TranslucentFillRect(r, 0x0000FF);
    }
    if (FDown && SelectionAllowed() && FSelectionRect.Right != FSelectionRect.Left &&
        FSelectionRect.Bottom != FSelectionRect.Top) {
        Canvas.Pen().SetColor(0xC0C0C0);
        Canvas.Pen().SetWidth(1);
        Canvas.Pen().SetStyle(psDot);
        Canvas.Pen().SetMode(pmXor);
        Canvas.Brush().SetStyle(bsClear);
        const TRect n = Normalized(FSelectionRect);
        Canvas.Rectangle(n.Left - HorzPosition(), n.Top - VertPosition(), n.Right - HorzPosition(),
                         n.Bottom - VertPosition());
        // The canvas goes back to normal drawing; left in XOR mode, later lines would mix with
        // what lies beneath them.
        Canvas.Pen().SetMode(pmCopy);
        Canvas.Pen().SetStyle(psSolid);
        Canvas.Brush().SetStyle(bsSolid);
    }
}

void TdudPreviewWorkspace::DrawPages(TCanvas& Canvas, bool FrameOnly) {
    const TRect client{0, 0, ClientWidth(), ClientHeight()};
    // A locked pane with pages shows its snapshot; a pane without pages is just filled with the
    // back colour, even when a snapshot exists.
    if (FLocked || FPageList.Count() == 0) {
        if (FCachedView && FPageList.Count() > 0) {
            Canvas.Draw(0, 0, *FCachedView);
        } else {
            Canvas.Brush().SetColor(BackColor);
            Canvas.Brush().SetStyle(bsSolid);
            Canvas.FillRect(client);
        }
        return;
    }
    TdudPreviewPages* store = FPreview ? FPreview->GetPreviewPages() : nullptr;
    if (!store) return;
    const TPoint off = Offset();
    const int f = FPageList.FindPage(off.Y, 0);
    // Only pages from 60 before to 340 after the one at the top are looked at, so the cost of a
    // paint stays bounded in a long report. Those outside the client area are then skipped. The
    // max also covers an f of -1.
    const int from = std::max(0, f - 60), to = std::min(FPageList.Count() - 1, f + 340);
    auto visible = [&](const TRect& r) {
        return r.Bottom >= 0 && r.Top <= client.Bottom && r.Right >= 0 && r.Left <= client.Right;
    };
    if (!FrameOnly) {
        Canvas.Brush().SetColor(BackColor);
        Canvas.Brush().SetStyle(bsSolid);
        Canvas.FillRect(client);
    }
    // The current page's frame.
    if (FPageNo >= 1 && FPageNo <= FPageList.Count()) {
        TRect r = PageBounds(FPageNo - 1);
        r = TRect{r.Left - off.X, r.Top - off.Y, r.Right - off.X, r.Bottom - off.Y};
        Canvas.Pen().SetColor(ActiveFrameColor);
        Canvas.Pen().SetWidth(2);
        Canvas.Pen().SetStyle(psSolid);
        // The outline runs one pixel outside the page, so the page drawn afterwards leaves it
        // visible. Its last point goes one pixel past the first to close the corner of the 2-pixel
        // line.
        const TPoint pts[] = {{r.Left - 1, r.Top - 1},
                              {r.Right + 1, r.Top - 1},
                              {r.Right + 1, r.Bottom + 1},
                              {r.Left - 1, r.Bottom + 1},
                              {r.Left - 1, r.Top - 2}};
        Canvas.Polyline(pts);
    }
    if (FrameOnly) return;
    for (int i = from; i <= to; ++i) {
        TRect r = PageBounds(i);
        r = TRect{r.Left - off.X, r.Top - off.Y, r.Right - off.X, r.Bottom - off.Y + 1};
        if (!visible(r)) continue;
        Canvas.Pen().SetColor(FrameColor);
        Canvas.Pen().SetWidth(1);
        Canvas.Brush().SetColor(clWhite);
        Canvas.Brush().SetStyle(bsSolid);
        Canvas.Rectangle(r.Left, r.Top, r.Right, r.Bottom - 1);
        // Drawing a page may change the canvas state; restoring it gives the label and the next
        // page a known start.
        Canvas.SaveState();
        store->DrawPage(i, Canvas, Zoom, Zoom, r.Left, r.Top, HighlightEditable);
        Canvas.RestoreState();
        if (FThumbnail) {
            Canvas.Font().SetName("Arial");
            Canvas.Font().SetSize(8);
            Canvas.Font().SetColor(clWhite);
            Canvas.Brush().SetColor(BackColor);
            // The number gets an opaque background so that it stays readable over the page's
            // content.
            Canvas.SetBkMode(bkOpaque);
            Canvas.SetBkColor(BackColor);
            Canvas.TextOut(r.Left + 1, r.Top + 1, " " + std::to_string(i + 1) + " ");
        }
    }
}

bool TdudPreviewWorkspace::MouseWheel(int Delta, TShiftState Shift, TPoint MousePos, bool Horizontal) {
    if (FThumbnail) {
        // Thumbnails move a fixed 20 pixels per wheel event whatever the size of Delta; turning up
        // scrolls towards the start.
        SetVertPosition(VertPosition() - (Delta > 0 ? 20 : Delta < 0 ? -20 : 0));
        return true;
    }
    if (!FPreview) return false;
    return FPreview->MouseWheelScroll(Delta, Shift, MousePos, Horizontal);
}

// ---- Mouse ---------------------------------------------------------------------------------

void TdudPreviewWorkspace::SendEvent(TdudMouseEventType Type, int X, int Y, TMouseButton Button,
                                     TShiftState Shift, TdudPreviewIntEventParams& Params) {
    // Params travels both ways: the type and edit mode go in, and the objects' answers, such as
    // RetResult and Cursor, come back. With no store, or no page at the point, it returns without
    // asking, and the caller's own defaults stand.
    TdudPreviewPages* store = FPreview ? FPreview->GetPreviewPages() : nullptr;
    if (!store) return;
    Params.MouseEventType = Type;
    Params.EditMode = HighlightEditable;
    const int index = PageAt(X, Y);
    if (index < 0) return;
    const TRect r = PageBounds(index);
    store->ObjectOver(index, X, Y, Button, Shift, Zoom, r.Left - HorzPosition(), r.Top - VertPosition(),
                      Params);
}

void TdudPreviewWorkspace::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (FPageList.Count() == 0 || FLocked) return;
    TdudPreviewIntEventParams p;
    // The report's objects see the press first. If one of them sets RetResult, no drag starts
    // below.
    if (Button != mbRight && !FThumbnail) SendEvent(meMouseDown, X, Y, Button, Shift, p);
    if (Button == mbLeft && !p.RetResult) {
        FDown = true;
        FLastPoint = TPoint{X, Y};
        // The rectangle is kept in workspace coordinates, so that it stays
        // on the page while the view scrolls.
        if (Shift & ssShift)
            FSelectionRect =
                TRect{X + HorzPosition(), Y + VertPosition(), X + HorzPosition(), Y + VertPosition()};
    }
}

void TdudPreviewWorkspace::MouseMove(TShiftState Shift, int X, int Y) {
    if (FLocked || FThumbnail || FPageList.Count() == 0) return;
    // With Shift held the drag stretches the selection; without it, the same drag moves the pages.
    if (FDown && (Shift & ssShift) && SelectionAllowed()) {
        FSelectionRect.Right = X + HorzPosition();
        FSelectionRect.Bottom = Y + VertPosition();
        Invalidate();
        return;
    }
    if (FDown) {
        // The view moves against the mouse so that the page follows it: going from 100 to 90 adds
        // 10 to the position. FLastPoint is then renewed, as the next move counts only from here.
        SetHorzPosition(HorzPosition() + FLastPoint.X - X);
        SetVertPosition(VertPosition() + FLastPoint.Y - Y);
        FLastPoint = TPoint{X, Y};
        return;
    }
    TdudPreviewIntEventParams p;
    // The hand is the default, kept when no object under the mouse asks for another cursor.
    p.Cursor = dudCrHand;
    SendEvent(meMouseMove, X, Y, mbLeft, Shift, p);
    ShowCursor(p.Cursor);
}

void TdudPreviewWorkspace::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    // Fires for any button, and even when the pane is locked or has no pages, because it comes
    // before those checks.
    if (!FThumbnail && FPreview && FPreview->OnClick) FPreview->OnClick(FPreview);
    if (FPageList.Count() == 0 || FLocked || !FPreview) return;
    FDown = false;
    const int index = PageAt(X, Y);
    if (index >= 0) {
        // The clicked page becomes current without this pane jumping to its top under the mouse.
        DisableUpdate = true;
        FPreview->SetPageNo(index + 1);
        DisableUpdate = false;
    }
    if (Button == mbRight && !FThumbnail && FPreview->PreviewForm) {
        // The menu needs screen coordinates, while X and Y are relative to the viewport.
        const QPoint g = AsScroll(Widget())->viewport()->mapToGlobal(QPoint(X, Y));
        FPreview->PreviewForm->ShowRightMenu(g.x(), g.y());
    }
    if (Button == mbRight || FThumbnail) return;
    TdudPreviewIntEventParams p;
    if (SelectionAllowed() && FSelectionRect.Right != FSelectionRect.Left &&
        FSelectionRect.Bottom != FSelectionRect.Top)
        SelectInRectangle();
    // Emptied only after the selection has used it; otherwise the next plain click would select
    // the same rectangle again.
    FSelectionRect = TRect{};
    SendEvent(meMouseUp, X, Y, Button, Shift, p);
    const long long now = NowMs();
    TdudPreviewIntEventParams c;
    // FLastClick is the time of a click that may still become a double one, and 0 means none. With
    // an interval of 400 ms, releases at 1000, 1300 and 1500 send a click, a double click and a
    // click, since the second clears the time.
    if (FLastClick == 0 || now - FLastClick > QApplication::doubleClickInterval()) {
        FLastClick = now;
        SendEvent(meClick, X, Y, Button, Shift, c);
    } else {
        FLastClick = 0;
        SendEvent(meDbClick, X, Y, Button, Shift, c);
    }
}

bool TdudPreviewWorkspace::SelectionAllowed() const {
    TdudReport* r = FPreview ? FPreview->GetReport() : nullptr;
    return !FThumbnail && r && dudIn(r->PreviewOptions().Buttons, pbSelection);
}

void TdudPreviewWorkspace::SelectInRectangle() {
    TdudPreviewPages* store = FPreview->GetPreviewPages();
    const TRect sel = Normalized(FSelectionRect);
    // The rectangle's top left corner decides the page; objects on other pages are not selected
    // even if the rectangle reaches them.
    const int index = FPageList.FindPage(sel.Top, sel.Left);
    // Cleared before the checks, so a drag that finds nothing still removes the old selection.
    FPreview->SelectionList().Clear();
    Invalidate();
    if (!store || index < 0 || index >= store->GetCount()) return;
    TdudReportPage* page = store->GetPage(index);
    if (!page) return;
    // Page units: from the printable area's corner, unzoomed.
    const TRect bounds = PageBounds(index);
    // With mirrored margins the second, fourth and further even pages, whose index is odd, have
    // their right margin on the left.
    const bool mirrored = page->MirrorMargins && index % 2 == 1;
    const double originX = bounds.Left + (mirrored ? page->RightMargin : page->LeftMargin) * fr01cm * Zoom;
    const double originY = bounds.Top + page->TopMargin * fr01cm * Zoom;
    // With an origin of 180 and a Zoom of 2, a rectangle edge at 280 becomes (280 - 180) / 2 = 50
    // in page units.
    const double l = (sel.Left - originX) / Zoom, t = (sel.Top - originY) / Zoom;
    const double r = (sel.Right - originX) / Zoom, b = (sel.Bottom - originY) / Zoom;
    for (TdudComponent* c : page->AllObjects()) {
        auto* v = dynamic_cast<TdudView*>(c);
        if (!v) continue;
        // An object must lie entirely inside the rectangle; overlapping it is not enough.
        if (v->AbsLeft() >= l && v->AbsTop() >= t && v->AbsLeft() + v->Width() <= r &&
            v->AbsTop() + v->Height() <= b)
            FPreview->SelectionList().Add(v);
    }
}

void TdudPreviewWorkspace::DblClick() {
    if (!FThumbnail && FPreview && FPreview->OnDblClick) FPreview->OnDblClick(FPreview);
}

// ---- Search in the pages -------------------------------------------------------------------

void TdudPreviewWorkspace::ForgetSearchPage() {
    // No page has the number -1, so the next search draws its page again. FindText compares only
    // the number, so without this a page whose content has changed would be searched by its old
    // texts.
    FSearch->Page = -1;
    FSearch->Texts.clear();
}

void TdudPreviewWorkspace::FindText() {
    // The search resumes from LastFoundPage and LastFoundRecord, where a record is a text's place
    // in the page's drawing order. A single search stops at the next hit and highlights it; a
    // find-all runs through to the last page and hands its hits to the search pane.
    TdudSearchState& st = dudSearchState();
    TdudPreviewPages* store = FPreview ? FPreview->GetPreviewPages() : nullptr;
    st.TextFound = false;
    if (!store) return;
    if (st.FindAll) {
        LastFoundPage = 0;
        if (FPreview->SearchPane()) FPreview->SearchPane()->ClearResults();
    }
    const std::string needle = st.CaseSensitive ? st.TextToFind : AnsiUpperCase(st.TextToFind);
    const int count = store->GetCount();
    while (LastFoundPage >= 0 && LastFoundPage < count) {
        if (FSearch->Page != LastFoundPage) {
            TextCapture capture;
            // Drawn at scale 1 from the origin, so the captured rectangles do not depend on the
            // zoom; Paint and HighlightText apply it later. The texts are kept, so finding the
            // next hit on the same page needs no new drawing.
            store->DrawPage(LastFoundPage, capture, 1, 1, 0, 0, false);
            FSearch->Texts = std::move(capture.Texts);
            FSearch->Page = LastFoundPage;
        }
        st.RecordNo = 0;
        bool hit = false;
        for (const TextCapture::Text& t : FSearch->Texts) {
            const std::string hay = st.CaseSensitive ? t.S : AnsiUpperCase(t.S);
            // An empty search text would match at position 0 of any string, so it is made to match
            // nothing.
            const size_t pos = needle.empty() ? std::string::npos : hay.find(needle);
            // After a hit on record 4, records 0 to 4 are passed over and the search goes on at 5.
            // A text counts once however often it holds the search text.
            if (pos != std::string::npos && st.LastFoundRecord < st.RecordNo) {
                if (st.FindAll) {
                    // find gives a byte offset, while dudClipText wants a character position from
                    // 1: in "Überall" byte 3 follows two characters and becomes position 3.
                    const int from = static_cast<int>(Utf8Length(std::string_view(t.S).substr(0, pos))) + 1;
                    if (FPreview->SearchPane())
                        FPreview->SearchPane()->AddHit(
                            LastFoundPage, t.R,
                            dudClipText(t.S, from, static_cast<int>(Utf8Length(st.TextToFind))));
                } else {
                    st.TextFound = true;
                    st.TextBounds = t.R;
                    st.LastFoundRecord = st.RecordNo;
                    hit = true;
                    break;
                }
            }
            ++st.RecordNo;
        }
        if (hit) {
            HighlightText();
            FPreview->AllowFindNext = true;
            return;
        }
        ++LastFoundPage;
        // On the next page even record 0 has to qualify, so the last record goes back to -1.
        st.LastFoundRecord = -1;
    }
    // Only a single search reports a miss; after a find-all the list in the pane is the answer. A
    // handler in OnNotFound replaces the message box.
    if (!st.FindAll) {
        FPreview->AllowFindNext = false;
        if (FPreview->OnNotFound)
            FPreview->OnNotFound(Res("clStrNotFound"));
        else
            dudShowMessage("", Res("clStrNotFound"));
    }
}

void TdudPreviewWorkspace::HighlightText() {
    const TdudSearchState& st = dudSearchState();
    if (LastFoundPage < 0 || LastFoundPage >= FPageList.Count()) return;
    // The page is changed first because that may scroll to its top; the adjustment to the hit
    // below then has the last word.
    if (FPreview && FPreview->PageNo() != LastFoundPage + 1) FPreview->SetPageNo(LastFoundPage + 1);
    const TRect p = PageBounds(LastFoundPage);
    const TRect hit{
        p.Left + RoundEven(st.TextBounds.Left * Zoom), p.Top + RoundEven(st.TextBounds.Top * Zoom),
        p.Left + RoundEven(st.TextBounds.Right * Zoom), p.Top + RoundEven(st.TextBounds.Bottom * Zoom)};
    // Scrolls only when the hit is not fully in view, and leaves it 20 pixels above the lower
    // edge: with a height of 600 and a hit ending at 2000, the position becomes 1420.
    if (hit.Top < VertPosition() || hit.Bottom > VertPosition() + ClientHeight())
        SetVertPosition(hit.Bottom - ClientHeight() + 20);
    if (hit.Left < HorzPosition() || hit.Right > HorzPosition() + ClientWidth())
        SetHorzPosition(hit.Right - ClientWidth() + 20);
    Invalidate();
}

// ---- Tree view -----------------------------------------------------------------------------

TdudTreeView::TdudTreeView(TComponent* AOwner) : TWinControl(AOwner, NewTree()) {
    auto* t = static_cast<QTreeWidget*>(Widget());
    QObject::connect(t, &QTreeWidget::itemClicked, t, [this](QTreeWidgetItem* Node, int) {
        Safe([&] {
            if (OnNodeClick) OnNodeClick(Node);
        });
    });
}

void TdudTreeView::Clear() {
    static_cast<QTreeWidget*>(Widget())->clear();
}

QTreeWidgetItem* TdudTreeView::AddNode(QTreeWidgetItem* Parent, const std::string& Text, int Data1,
                                       int Data2) {
    // Without a parent the node goes to the top level. The tree owns the nodes, so pointers to
    // them are void after Clear. The two numbers are read back by NodeData1 and NodeData2.
    auto* n = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(static_cast<QTreeWidget*>(Widget()));
    n->setText(0, QString::fromStdString(Text));
    n->setData(0, Qt::UserRole, Data1);
    n->setData(0, Qt::UserRole + 1, Data2);
    return n;
}

// Compares the exact caption and looks at the top level only, where AddHit keeps its page nodes.
QTreeWidgetItem* TdudTreeView::FindTopNode(const std::string& Text) const {
    auto* t = static_cast<QTreeWidget*>(Widget());
    const QString s = QString::fromStdString(Text);
    for (int i = 0; i < t->topLevelItemCount(); ++i)
        if (t->topLevelItem(i)->text(0) == s) return t->topLevelItem(i);
    return nullptr;
}

void TdudTreeView::ExpandAll() {
    static_cast<QTreeWidget*>(Widget())->expandAll();
}

void TdudTreeView::CollapseAll() {
    static_cast<QTreeWidget*>(Widget())->collapseAll();
}

namespace {
// A node comes before its children, which fixes the numbering used by Node: a page with two hits
// takes 0, 1 and 2, and the next page is 3.
void Walk(QTreeWidgetItem* N, std::vector<QTreeWidgetItem*>& Out) {
    Out.push_back(N);
    for (int i = 0; i < N->childCount(); ++i)
        Walk(N->child(i), Out);
}
std::vector<QTreeWidgetItem*> AllNodes(QTreeWidget* T) {
    std::vector<QTreeWidgetItem*> out;
    for (int i = 0; i < T->topLevelItemCount(); ++i)
        Walk(T->topLevelItem(i), out);
    return out;
}
} // namespace

int TdudTreeView::NodeCount() const {
    return static_cast<int>(AllNodes(static_cast<QTreeWidget*>(Widget())).size());
}

// The list is rebuilt on each call, so a loop over the indexes walks the tree once per node. An
// index out of range gives null.
QTreeWidgetItem* TdudTreeView::Node(int Index) const {
    auto all = AllNodes(static_cast<QTreeWidget*>(Widget()));
    return Index >= 0 && Index < static_cast<int>(all.size()) ? all[static_cast<size_t>(Index)] : nullptr;
}

std::string TdudTreeView::NodeText(QTreeWidgetItem* Node) {
    return Node ? Node->text(0).toStdString() : std::string();
}

int TdudTreeView::NodeData1(QTreeWidgetItem* Node) {
    return Node ? Node->data(0, Qt::UserRole).toInt() : 0;
}

int TdudTreeView::NodeData2(QTreeWidgetItem* Node) {
    return Node ? Node->data(0, Qt::UserRole + 1).toInt() : 0;
}

void TdudTreeView::SelectNode(QTreeWidgetItem* Node) {
    if (!Node) return;
    static_cast<QTreeWidget*>(Widget())->setCurrentItem(Node);
    // Qt's itemClicked does not fire for a selection made in code, so the handler is called
    // directly to get the same effect as a click.
    if (OnNodeClick) OnNodeClick(Node);
}

// ---- Search pane ---------------------------------------------------------------------------

TdudSearchForm::TdudSearchForm(TComponent* AOwner) : TPanel(AOwner) {
    SetBevel(false);
    SetWidth(183);
    auto* top = new TPanel(this);
    top->SetBevel(false);
    top->SetParent(this);
    top->SetHeight(185);
    top->SetAlign(alTop);
    lblFind = Make<TLabel>(this, top, 8, 4, 170, 16);
    edtFind = Make<TEdit>(this, top, 8, 21, 173, 24);
    gbSearch = Make<TGroupBox>(this, top, 8, 48, 165, 100);
    chkBeg = Make<TCheckBox>(this, gbSearch, 8, 20, 152, 20);
    chkCase = Make<TCheckBox>(this, gbSearch, 8, 44, 152, 20);
    chkFindAll = Make<TCheckBox>(this, gbSearch, 8, 68, 152, 20);
    btnFind = Make<TButton>(this, top, 80, 154, 93, 25);
    trvFind = new TdudTreeView(this);
    trvFind->SetParent(this);
    trvFind->SetAlign(alClient);
    trvFind->SetVisible(false);
    btnFind->OnClick = [this](TObject*) { btnFindClick(); };
    edtFind->OnKeyDown = [this](TObject*, int& Key, TShiftState Shift) {
        if (Key == 13) {
            // Clearing the key marks it as used, so it gets no further handling after the search
            // has run.
            Key = 0;
            btnFindClick();
        } else if (Key == 'F' && (Shift & ssCtrl) && Preview) {
            // Ctrl+F closes the pane from inside it too.
            Key = 0;
            Preview->SetFindFmVisible(false);
            Preview->Workspace()->SetFocus();
        }
    };
    // Results belong to the mode they were found in, so switching drops them; the tree shows only
    // for find-all.
    chkFindAll->OnChange = [this](TObject*) {
        ClearResults();
        trvFind->SetVisible(chkFindAll->Checked());
    };
    trvFind->OnNodeClick = [this](QTreeWidgetItem* Node) {
        if (!Preview) return;
        const int hit = TdudTreeView::NodeData2(Node);
        // Nodes under a page carry an index into FHits; the page nodes carry -1 and are told apart
        // by having no parent.
        if (Node->parent() && hit >= 0 && hit < static_cast<int>(FHits.size())) {
            TdudSearchState& st = dudSearchState();
            // The bounds and the page must both be set before HighlightText, which reads them to
            // scroll to the hit.
            st.TextBounds = FHits[static_cast<size_t>(hit)].Bounds;
            st.TextFound = true;
            Preview->Workspace()->LastFoundPage = FHits[static_cast<size_t>(hit)].Page;
            Preview->Workspace()->HighlightText();
        } else if (!Node->parent()) {
            const std::string text = TdudTreeView::NodeText(Node);
            const size_t blank = text.find(' ');
            // Takes the number after the caption's first blank, as AddHit builds it from a word, a
            // blank and the page number counted from 1.
            if (blank != std::string::npos) Preview->SetPageNo(std::atoi(text.c_str() + blank + 1));
        }
    };
    UpdateResouces();
}

TdudSearchForm::~TdudSearchForm() = default;

void TdudSearchForm::UpdateResouces() {
    lblFind->SetCaption(Res("301"));
    chkCase->SetCaption(Res("305"));
    btnFind->SetCaption(Res("300"));
    chkBeg->SetCaption(Res("304"));
    gbSearch->SetCaption(Res("302"));
    chkFindAll->SetCaption(Res("306"));
}

// The two are cleared together because the nodes hold indexes into FHits; one without the other
// would lead clicks to the wrong hit.
void TdudSearchForm::ClearResults() {
    trvFind->Clear();
    FHits.clear();
}

void TdudSearchForm::AddHit(int Page, const TRect& Bounds, const std::string& Caption) {
    const std::string pageCaption = Res("202") + " " + std::to_string(Page + 1);
    QTreeWidgetItem* parent = trvFind->FindTopNode(pageCaption);
    if (!parent) parent = trvFind->AddNode(nullptr, pageCaption, Page, -1);
    // Stored before the node is made, so that size() - 1 is the new hit's own index; the first hit
    // gets 0.
    FHits.push_back({Page, Bounds, Caption});
    trvFind->AddNode(parent, Caption, Page, static_cast<int>(FHits.size()) - 1);
}

void TdudSearchForm::SelectNode(int Index) {
    trvFind->SelectNode(trvFind->Node(Index));
}

void TdudSearchForm::btnFindClick() {
    if (!Preview || !Preview->GetPreviewPages() || Preview->Busy()) return;
    const std::string text = edtFind->Text();
    const bool cs = chkCase->Checked(), all = chkFindAll->Checked();
    // Repeating an unchanged find-all would only rebuild the same list, so it is skipped. A
    // repeated single search goes on, as it means the next hit.
    if (all && FLastAll && text == FLastText && cs == FLastCase) return;
    FLastText = text;
    FLastCase = cs;
    FLastAll = all;
    TdudSearchState& st = dudSearchState();
    st.TextToFind = text;
    st.CaseSensitive = cs;
    st.FindAll = all;
    st.SearchFB = chkBeg->Checked();
    ClearResults();
    if (!all) {
        // With this box ticked, each press starts again from the first page.
        if (st.SearchFB) {
            Preview->Workspace()->LastFoundPage = 0;
            st.LastFoundRecord = -1;
        } else if (Preview->Workspace()->LastFoundPage != Preview->PageNo() - 1) {
            Preview->Workspace()->LastFoundPage = Preview->PageNo() - 1;
            st.LastFoundRecord = -1;
        }
    } else {
        // FindText sets the page back to 0 for a find-all but not the record, which would
        // otherwise hide the first hits on that page.
        st.LastFoundRecord = -1;
        Preview->AllowFindNext = false;
    }
    Preview->Workspace()->FindText();
    if (all) trvFind->ExpandAll();
}
