// The preview control: attaching reports, layout, locking and refreshing,
// and the progress of a run into the preview.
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
using preview_detail::TabRowControl;
// ---- The preview control -------------------------------------------------------------------

TdudPreview::TdudPreview(TComponent* AOwner) : TdudCustomPreviewHost(AOwner) {
    // All panes below sit inside this panel, directly or through the message panel, so SetParent
    // has to move only this one control.
    FControl = new TPanel(this);
    FControl->SetBevel(false);
    FControl->SetBounds(0, 0, 600, 400);
    auto* tabs = new TabRowControl(this);
    tabs->SetParent(FControl);
    tabs->SetHeight(22);
    tabs->SetAlign(alTop);
    tabs->SetVisible(false);
    FTabBar = tabs;
    // The signal also comes when code changes the current tab, and with -1 when the bar becomes
    // empty. The test against FCurTab keeps a switch already made from starting a second one.
    QObject::connect(tabs->Bar(), &QTabBar::currentChanged, tabs->Bar(), [this](int Index) {
        if (Index >= 0 && Index != FCurTab && Index < static_cast<int>(FTabs.size())) SwitchToTabIndex(Index);
    });
    QObject::connect(tabs->Bar(), &QTabBar::tabCloseRequested, tabs->Bar(), [this](int Index) {
        // The first tab holds the report the preview was opened for.
        if (Index > 0) RemoveTab(Index);
    });
    FOutline = new TdudTreeView(this);
    FOutline->SetParent(FControl);
    FOutline->SetWidth(FOutlineWidth);
    FOutline->SetAlign(alLeft);
    FOutline->SetVisible(false);
    FOutline->OnNodeClick = [this](QTreeWidgetItem* Node) { OutlineNodeClick(Node); };
    FThumbnail = new TdudPreviewWorkspace(this, this, true);
    FThumbnail->SetParent(FControl);
    FThumbnail->SetWidth(FOutlineWidth);
    FThumbnail->SetAlign(alLeft);
    FThumbnail->SetVisible(false);
    // The splitter right of the outline: dragging it sets the panes' width.
    FSplitter = new TPanel(this);
    FSplitter->SetBevel(false);
    FSplitter->SetParent(FControl);
    FSplitter->SetWidth(4);
    FSplitter->SetAlign(alLeft);
    FSplitter->SetVisible(false);
    FSplitter->Widget()->setCursor(Qt::SplitHCursor);
    // FSplitFrom holds the pointer's X inside the splitter at the press; a negative value means no
    // drag.
    FSplitter->OnMouseDown = [this](TObject*, TMouseButton B, TShiftState, int X, int) {
        if (B == mbLeft) FSplitFrom = X;
    };
    FSplitter->OnMouseMove = [this](TObject*, TShiftState S, int X, int) {
        if (FSplitFrom < 0 || !(S & ssLeft)) return;
        // X is relative to the splitter, which itself moves with each Layout, so the difference is
        // the step since the last move. Grabbed at 2 and now at 12, the panes grow by 10 pixels,
        // and never go below 20.
        SetOutlineWidth(std::max(20, FOutlineWidth + X - FSplitFrom));
        Layout();
    };
    // Moves only realign the panes; the page layout, which goes through the whole store, is
    // rebuilt once, on release.
    FSplitter->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int, int) {
        if (FSplitFrom < 0) return;
        FSplitFrom = -1;
        UpdatePages();
    };
    FSearch = new TdudSearchForm(this);
    FSearch->Preview = this;
    FSearch->SetParent(FControl);
    FSearch->SetAlign(alRight);
    FSearch->SetVisible(false);
    FWorkspace = new TdudPreviewWorkspace(this, this, false);
    FWorkspace->SetParent(FControl);
    FWorkspace->SetAlign(alClient);
    FWorkspace->OnKeyDown = [this](TObject*, int& Key, TShiftState Shift) { KeyDown(Key, Shift); };
    FMessagePanel = new TPanel(this);
    FMessagePanel->SetParent(FControl);
    FMessagePanel->SetVisible(false);
    FMessageLabel = Make<TLabel>(this, FMessagePanel, 4, 20, 255, 20);
    FMessageCancel = Make<TButton>(this, FMessagePanel, 92, 44, 75, 25);
    FMessageCancel->SetCaption(Res("clCancel"));
    FMessageCancel->SetVisible(false);
    FMessageCancel->OnClick = [this](TObject*) { Cancel(); };
    OnOpenURL = [](const std::string& URL) { QDesktopServices::openUrl(QUrl(QString::fromStdString(URL))); };
    FSelectionList = std::make_unique<TdudSelectedObjectsList>();
    FEditors = dudRegEditorsClasses().CreateEditorsInstances(evPreview, FWorkspace);
}

TdudPreview::~TdudPreview() {
    ClearAllTabs();
    // The report must not reach back into a freed preview.
    if (!FTabs.empty() && FTabs[0].Report && FTabs[0].Report->Preview == this) {
        // While this flag is set, Init and UnInit return at once, so a call back from SetPreview
        // cannot attach or tear down tabs during destruction.
        FCalledFromPreview = true;
        FTabs[0].Report->SetPreview(nullptr);
    }
    OnPageChanged = nullptr;
}

void TdudPreview::SetParent(TWinControl* Parent) {
    FControl->SetParent(Parent);
}

TdudReport* TdudPreview::GetReport() const {
    // Null when there are no tabs or the index is outside them. GetPreviewPages and PageCount
    // build on this and answer null and 0, so callers test for those instead of checking the tabs.
    return FCurTab >= 0 && FCurTab < static_cast<int>(FTabs.size())
               ? FTabs[static_cast<size_t>(FCurTab)].Report
               : nullptr;
}

TdudPreviewPages* TdudPreview::GetPreviewPages() const {
    TdudReport* r = GetReport();
    return r ? dynamic_cast<TdudPreviewPages*>(r->PreviewPages()) : nullptr;
}

int TdudPreview::PageCount() const {
    TdudPreviewPages* p = GetPreviewPages();
    return p ? p->GetCount() : 0;
}

// ---- Attaching reports ------------------------------------------------------------------------

void TdudPreview::Init(TdudReport* Report, TdudCustomPreviewPages* Pages) {
    // There are three ways on from here: with EachReportInTab, a later report goes to
    // AddPreviewTabOrSwitch; without it, a later report replaces the one in the current tab; the
    // first report sets up the tab list and takes its view options.
    if (FCalledFromPreview || !Report) return;
    if (FInitialized && EachReportInTab) {
        AddPreviewTabOrSwitch(Report);
        return;
    }
    PreviewForm = dynamic_cast<TdudPreviewForm*>(Owner());
    dudSearchState() = TdudSearchState{};
    FWorkspace->LastFoundPage = 0;
    if (FInitialized && !FTabs.empty()) {
        FTabs[static_cast<size_t>(FCurTab)].Report = Report;
        FTabs[static_cast<size_t>(FCurTab)].PreviewPages = Pages;
        SwitchToTab(Report);
        UpdatePages();
        UpdateOutline();
        return;
    }
    const TdudPreviewOptions& o = Report->PreviewOptions();
    // The option's number counts only when no zoom mode is given, and is raised to at least 0.25,
    // so 0.1 opens as 0.25.
    if (o.ZoomMode != zmDefault)
        FZoomMode = o.ZoomMode;
    else
        FZoom = std::max(0.25, o.Zoom);
    std::string name = Report->FileName;
    // "reports/sales.x" becomes "sales.x". A name without a slash stays whole, and one left empty,
    // as by a trailing slash, gives way to the name in the report options.
    if (const size_t slash = name.find_last_of('/'); slash != std::string::npos) name.erase(0, slash + 1);
    if (name.empty()) name = Report->ReportOptions().Name;
    TdudPreviewTabItem tab;
    tab.Name = tab.Caption = name;
    tab.Report = Report;
    tab.PreviewPages = Pages;
    tab.Zoom = FZoom;
    tab.ZoomMode = FZoomMode;
    // The tab must be in place before the setters below: they can call UpdatePages, which finds
    // the page store through FTabs and FCurTab.
    FTabs.assign(1, tab);
    FCurTab = 0;
    UpdateTabBar();
    FInitialized = true;
    SetOutlineWidth(o.OutlineWidth);
    // Showing either pane hides the other, so when the options ask for both, the later call wins
    // and the thumbnails stay.
    SetOutlineVisible(o.OutlineVisible);
    SetThumbnailVisible(o.ThumbnailVisible);
    FWorkspace->RTL = FThumbnail->RTL = o.RTLPreview;
    UpdatePages();
    UpdateOutline();
    SetPageNo(1);
}

void TdudPreview::UnInit() {
    if (FCalledFromPreview) return;
    ClearAllTabs();
    FTabs.clear();
    FCurTab = 0;
    UpdateTabBar();
    FInitialized = false;
    // The page lists hold sizes taken from the store that has just been detached, so they are
    // emptied along with the tabs.
    FWorkspace->PageList().Clear();
    FThumbnail->PageList().Clear();
    FWorkspace->Invalidate();
}

void TdudPreview::PreviewPagesChanged() {
    FWorkspace->Invalidate();
    FThumbnail->Invalidate();
}

void TdudPreview::SetStatusText(const std::string& Text, bool IsHint) {
    if (OnStatusText) OnStatusText(Text, IsHint);
}

void TdudPreview::ClosePreviewWindow() {
    if (PreviewForm) PreviewForm->Close();
}

// ---- Layout ------------------------------------------------------------------------------

void TdudPreview::Layout() {
    FControl->Realign();
}

void TdudPreview::UpdatePages() {
    // Nothing is laid out while locked, so a change made in that time shows only after another
    // call once the lock is gone, such as the one in Unlock(true).
    if (FLocked) return;
    TdudPreviewPages* store = GetPreviewPages();
    const int count = store ? store->GetCount() : 0;
    AllowFindNext = false;
    FWorkspace->ForgetSearchPage();
    if (count == 0) {
        FWorkspace->PageList().Clear();
        FThumbnail->PageList().Clear();
        FWorkspace->SetScrollRanges();
        FWorkspace->Invalidate();
        return;
    }
    // FPageNo may be 0 or lie past the end after the store has changed. The clamped page serves
    // only to measure; FPageNo itself stays as it is.
    const int current = std::max(1, std::min(FPageNo, count));
    const TPoint size = store->GetPageSize(current - 1);
    // The fitting below divides by the page height. A page of height 0 therefore ends the update
    // with the old page lists still in place.
    if (size.Y == 0) return;
    const int sb = TdudScrollWin::ScrollBarWidth();
    // The side that needs more shrinking decides. An 800 by 1100 page in a free area of 600 by 550
    // gives ratios 1.33 and 2, so the height wins and the zoom is 550 / 1100 = 0.5. Room for the
    // scroll bar is kept only from two pages up.
    if (FZoomMode == zmWholePage) {
        const int w = std::max(1, FWorkspace->Width() - (count >= 2 ? sb : 0) - 26);
        const int h = std::max(1, FWorkspace->Height() - 26);
        FZoom = size.X * 1.0 / w > size.Y * 1.0 / h ? w * 1.0 / size.X : h * 1.0 / size.Y;
    } else if (FZoomMode == zmPageWidth) {
        // A workspace 843 pixels wide with a 17-pixel scroll bar leaves 843 - 17 - 26 = 800, which
        // is zoom 1 for a page 800 wide.
        FZoom = (FWorkspace->Width() - sb - 26) * 1.0 / size.X;
    }
    if (FZoomMode == zmWholePage || FZoomMode == zmPageWidth)
        FZoom = preview_detail::ZoomWithinRange(FZoom, size);
    FWorkspace->Zoom = FZoom;
    FWorkspace->PageList().Clear();
    FThumbnail->PageList().Clear();
    // Thumbnails are not laid out during a run; InternalOnProgressStop clears FRunning and calls
    // this method again to fill them in.
    const bool thumbs = !FRunning && FThumbnail->Visible();
    for (int i = 0; i < count; ++i) {
        const TPoint s = store->GetPageSize(i);
        // Each page keeps its own size, but all share the one zoom, which in the fitting modes was
        // computed from the current page.
        FWorkspace->PageList().AddPage(RoundEven(s.X * FZoom), RoundEven(s.Y * FZoom));
        if (thumbs)
            FThumbnail->PageList().AddPage(RoundEven(s.X * FThumbnail->Zoom),
                                           RoundEven(s.Y * FThumbnail->Zoom));
    }
    FWorkspace->PageList().CalcBounds(FWorkspace->LayoutWidth());
    FWorkspace->SetScrollRanges();
    if (thumbs) {
        FThumbnail->PageList().CalcBounds(FThumbnail->LayoutWidth());
        FThumbnail->SetScrollRanges();
    }
    if (FZoomMode == zmWholePage) SetPosition(FPageNo, 0);
    // A refresh still has to restore the scroll position, so RefreshReport repaints both panes
    // itself when it is done.
    if (!FRefreshing) {
        FWorkspace->Invalidate();
        FThumbnail->Invalidate();
    }
    if (PreviewForm) PreviewForm->UpdateZoom();
}

void TdudPreview::SetZoom(double Value) {
    FZoom = std::max(0.25, Value);
    // With zmDefault, UpdatePages keeps this number; in a fitting mode it would compute the zoom
    // afresh and lose it.
    FZoomMode = zmDefault;
    UpdatePages();
}

void TdudPreview::SetZoomMode(TdudZoomMode Value) {
    FZoomMode = Value;
    UpdatePages();
}

void TdudPreview::SetPageNo(int Value) {
    const int count = PageCount();
    // Of 5 pages, 9 becomes 5 and -2 becomes 1. The clamp alone would give 1 for an empty store,
    // so the next line sets 0, meaning no page.
    Value = std::max(1, std::min(Value, count));
    if (count == 0) Value = 0;
    FPageNo = Value;
    FWorkspace->SetPageNo(Value);
    if (FThumbnail->Visible()) FThumbnail->SetPageNo(Value);
    FirePageChanged();
}

void TdudPreview::FirePageChanged() {
    if (OnPageChanged) OnPageChanged(this, FPageNo);
    if (PreviewForm) PreviewForm->PageChanged();
}

void TdudPreview::SetPosition(int PageN, int Top) {
    const int count = PageCount();
    if (count == 0) return;
    PageN = std::max(1, std::min(PageN, count));
    TdudPreviewPages* store = GetPreviewPages();
    const TRect r = FWorkspace->PageBounds(PageN - 1);
    double margin = 0;
    if (Top != 0)
        if (TdudReportPage* p = store->GetPage(PageN - 1)) margin = p->TopMargin * 3.77953;
    FWorkspace->DisableUpdate = true;
    FPageNo = PageN;
    FWorkspace->SetPageNo(PageN);
    FWorkspace->DisableUpdate = false;
    // Top is measured at zoom 1 from below the top margin. For a page starting at 1000 with
    // TopMargin 10, Top 100 and zoom 0.5, the offset is (37.8 + 100) * 0.5, rounded to 69, and the
    // position is 1059. Top 0 leaves the margin out and shows the page's edge with 10 pixels above
    // it.
    FWorkspace->SetVertPosition(r.Top + RoundEven((margin + Top) * FZoom) - 10);
    FirePageChanged();
}

int TdudPreview::GetTopPosition() const {
    TdudPreviewPages* store = GetPreviewPages();
    if (!store || FPageNo < 1 || FPageNo > PageCount()) return 0;
    TdudReportPage* p = store->GetPage(FPageNo - 1);
    if (!p) return 0;
    const TRect r = FWorkspace->PageBounds(FPageNo - 1);
    // The inverse of SetPosition: position 1059 in its example gives (59 + 10) / 0.5 - 37.8,
    // rounded to 100. At the page's very edge the result is minus the margin, which SetPosition
    // turns back into the same place.
    return RoundEven((FWorkspace->VertPosition() - r.Top + 10) / FZoom - p->TopMargin * 3.77953);
}

bool TdudPreview::OutlineVisible() const {
    return FOutline->Visible();
}

void TdudPreview::SetOutlineVisible(bool Value) {
    // Read before SetVisible changes the answer; only a real change costs a new layout.
    const bool changed = Value != FOutline->Visible();
    FOutline->SetVisible(Value);
    if (Value) FThumbnail->SetVisible(false);
    FSplitter->SetVisible(FOutline->Visible() || FThumbnail->Visible());
    if (PreviewForm) PreviewForm->PanesChanged();
    if (changed) {
        Layout();
        UpdatePages();
    }
}

bool TdudPreview::ThumbnailVisible() const {
    return FThumbnail->Visible();
}

void TdudPreview::SetThumbnailVisible(bool Value) {
    const bool changed = Value != FThumbnail->Visible();
    FThumbnail->SetVisible(Value);
    if (Value) FOutline->SetVisible(false);
    FSplitter->SetVisible(FOutline->Visible() || FThumbnail->Visible());
    if (PreviewForm) PreviewForm->PanesChanged();
    if (changed) {
        Layout();
        UpdatePages();
        // This must follow UpdatePages, which fills the thumbnail page list only once the pane is
        // visible.
        if (Value) FThumbnail->SetPageNo(FPageNo);
    }
}

void TdudPreview::SetOutlineWidth(int Value) {
    FOutlineWidth = Value;
    FOutline->SetWidth(Value);
    FThumbnail->SetWidth(Value);
    // The search pane follows the outline's width but stays at least 183 wide. Nothing is
    // realigned here; the splitter drag calls Layout itself.
    FSearch->SetWidth(std::max(183, Value));
}

void TdudPreview::SetHighlightEditable(bool Value) {
    if (Value == FWorkspace->HighlightEditable) return;
    FWorkspace->HighlightEditable = Value;
    FWorkspace->Invalidate();
}

void TdudPreview::UpdateOutline() {
    FOutline->Clear();
    TdudPreviewPages* store = GetPreviewPages();
    if (!store) return;
    // Calls itself for each level, with a null node as the parent of the top entries. The stored
    // page counts from 0 and SetPosition from 1, hence the + 1; a missing or non-numeric value
    // reads as 0, that is page 1, top 0.
    std::function<void(TdudXMLItem*, QTreeWidgetItem*)> walk = [&](TdudXMLItem* Item, QTreeWidgetItem* Node) {
        for (int i = 0; i < Item->Count(); ++i) {
            TdudXMLItem* it = Item->Items(i);
            QTreeWidgetItem* n =
                FOutline->AddNode(Node, it->Prop("text"), std::atoi(it->Prop("page").c_str()) + 1,
                                  std::atoi(it->Prop("top").c_str()));
            walk(it, n);
        }
    };
    walk(store->Section("outline"), nullptr);
    TdudReport* r = GetReport();
    if (r && r->PreviewOptions().OutlineExpand) FOutline->ExpandAll();
}

void TdudPreview::OutlineNodeClick(QTreeWidgetItem* Node) {
    if (!Node) return;
    SetPosition(TdudTreeView::NodeData1(Node), TdudTreeView::NodeData2(Node));
}

// ---- Locking and refreshing ---------------------------------------------------------------

bool TdudPreview::Lock() {
    // The lock is a flag, not a count. The result tells whether this call took it, and a caller
    // that got false must leave the unlocking to the holder, as SetPreparing does.
    if (FLocked) return false;
    FWorkspace->SetLocked(true);
    FThumbnail->SetLocked(true);
    FLocked = true;
    return true;
}

void TdudPreview::Unlock(bool DoUpdate) {
    if (!FLocked) return;
    HideMessage();
    // Must be cleared before UpdatePages, which returns at once while it is set.
    FLocked = false;
    FWorkspace->SetLocked(false);
    FThumbnail->SetLocked(false);
    if (DoUpdate) {
        UpdatePages();
        FWorkspace->Invalidate();
        FThumbnail->Invalidate();
    }
}

void TdudPreview::RefreshReport() {
    TdudReport* r = GetReport();
    if (!r || Busy()) return;
    const int h = FWorkspace->HorzPosition(), v = FWorkspace->VertPosition(), page = FPageNo;
    Lock();
    FRefreshing = true;
    const double zoom = FZoom;
    {
        // Covers a preparation that throws: the panes are unlocked and laid out with whatever the
        // store then holds. The normal path unlocks step by step further down.
        platform::ScopeFail undo([&] {
            FRefreshing = false;
            Unlock(true);
        });
        const TdudPreviewTabItem& tab = FTabs[static_cast<size_t>(FCurTab)];
        // A tab after the first that names a detail page prepares that page alone; if the report
        // has no such page, the store stays empty. Other tabs run the whole report.
        if (FTabs.size() > 1 && FCurTab > 0 && !tab.DetailPage.empty()) {
            r->PreviewPages()->Clear();
            if (auto* p = dynamic_cast<TdudPage*>(r->FindObject(tab.DetailPage))) r->PreparePage(p);
        } else {
            r->PrepareReport(true);
        }
    }
    FZoom = zoom;
    // Cleared by hand instead of through Unlock: UpdatePages needs the flag off, while the
    // workspace itself stays locked until its scroll position is back.
    FLocked = false;
    FThumbnail->SetLocked(false);
    // A reader on page 9 of a report that now has 4 pages lands on page 4, or on 0 when none are
    // left.
    FPageNo = std::min(page, PageCount());
    UpdatePages();
    UpdateOutline();
    FRefreshing = false;
    FWorkspace->SetHorzPosition(h);
    FWorkspace->SetVertPosition(v);
    FWorkspace->SetLocked(false);
    FWorkspace->Invalidate();
    FThumbnail->Invalidate();
    if (FPageNo > PageCount()) SetPageNo(PageCount());
}

void TdudPreview::Cancel() {
    if (Busy())
        if (TdudReport* r = GetReport()) r->SetTerminated(true);
}

void TdudPreview::ShowMessage(const std::string& Text) {
    // Centred across, with a third of the spare height above: in a 600 by 400 preview the panel
    // lies at 170, 108.
    FMessagePanel->SetBounds((FControl->Width() - 260) / 2, (FControl->Height() - 75) / 3, 260, 75);
    FMessageLabel->SetCaption(Text);
    FMessagePanel->SetVisible(true);
    FMessagePanel->BringToFront();
    // Painted at once, because the work being announced may keep the event loop from running.
    FMessagePanel->Repaint();
}

void TdudPreview::HideMessage() {
    FMessagePanel->SetVisible(false);
    FMessageCancel->SetVisible(false);
}

// ---- Progress of a run into the preview --------------------------------------------------------

void TdudPreview::InternalOnProgressStart() {
    // A refresh keeps its tabs and drill state, and InternalOnProgressStop skips it too, since
    // RefreshReport does its own closing steps.
    if (FRefreshing) return;
    Clear();
    if (TdudReport* r = GetReport()) r->DrillState().Clear();
    FRunning = true;
    if (PreviewForm) PreviewForm->UpdateControls();
}

void TdudPreview::UpdateFormRunning() {
    if (!PreviewForm) return;
    PreviewForm->SetRunning(Busy());
    PreviewForm->UpdateControls();
}

void TdudPreview::SetPreparing(bool Value) {
    // Besides saving work, this keeps a second true from calling Lock again, whose false result
    // would overwrite FPreparingLocked and leave the panes locked for good.
    if (Value == FPreparing) return;
    FPreparing = Value;
    if (Value) {
        // A preview that refreshes itself has locked the panes already.
        FPreparingLocked = Lock();
    } else if (FPreparingLocked) {
        FPreparingLocked = false;
        Unlock(true);
    }
    UpdateFormRunning();
}

void TdudPreview::ProcessPendingInput() {
    // Input only: the panes are locked, so a repaint shows what they showed.
    // A refresh is started by the window's own input (a drill-down click):
    // taking input inside that handler would deliver the click's rest again.
    if (FPreparing && !FRefreshing) gui::ProcessGuiEvents();
}

void TdudPreview::InternalOnProgress(int Progress) {
    TdudReport* r = GetReport();
    TdudPreviewPages* store = GetPreviewPages();
    if (FRefreshing || !r || !store) {
        FirePageChanged();
        return;
    }
    // A report without an engine counts as being in its final pass. In earlier passes the pages
    // are not laid out from here, as their layout may still change.
    const bool finalPass = !r->Engine() || r->Engine()->FinalPass;
    if (finalPass && Progress < 50) {
        UpdatePages();
    }
    if (Progress == 0) {
        SetPageNo(1);
        if (PreviewForm) PreviewForm->SetRunning(true);
        FProgressClock = NowMs();
    } else if (Progress == 1) {
        const long long t = NowMs() - FProgressClock;
        // The time from step 0 to step 1 sets how often the view is updated: 3 ms gives every 50th
        // step, 7 ms every 20th, and 10 ms or more every 5th. Slow pages thus show progress more
        // often.
        FProgressInterval = t < 5 ? 50 : t < 10 ? 20 : 5;
        SetPageNo(1);
    } else if (Progress % FProgressInterval == 0) {
        FirePageChanged();
        if (finalPass) UpdatePages();
    }
    // Queued work can run here, in the middle of the report run, so nothing after this call may
    // rely on r or store.
    platform::Dispatcher::Instance().ProcessMessages();
}

void TdudPreview::InternalOnProgressStop() {
    if (FRefreshing) return;
    // Cleared first, so that UpdatePages lays out the thumbnails again. SetPageNo then moves a
    // page number of 0 to 1, or back to 0 if the run made no pages.
    FRunning = false;
    UpdatePages();
    UpdateOutline();
    SetPageNo(std::max(1, FPageNo));
    UpdateFormRunning();
}
