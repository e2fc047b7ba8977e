// The preview control's commands: printing, saving and loading, editing in
// place, object contents, page settings, search and tabs.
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
#include <optional>

#include "framework/IniFiles.h"
#include "framework/Text.h"
#include "gui/Application.h"
#include "gui/FileDialogs.h"
#include "gui/RecordingCanvas.h"
#include "gui/WidgetCanvas.h"
#include "platform/Dispatcher.h"
#include "platform/ScopeExit.h"
#include "report/dudClass.h"
#include "report/dudIOTransports.h"
#include "report/dudPlugins.h"
#include "report/dudRes.h"
#include "report/dudUtils.h"
#include "report/preview/detail/dudPreviewHelpers.h"
#include "report/preview/dudPageSettingsForm.h"
#include "report/preview/dudPreviewForm.h"
#include "report/preview/dudPreviewPages.h"

using preview_detail::Res;
using preview_detail::TabRowControl;
// ---- Commands ----------------------------------------------------------------------------------

void TdudPreview::Print() {
    TdudPreviewPages* store = GetPreviewPages();
    if (Busy() || !store) return;
    // The store learns which page is on screen before printing starts.
    store->CurPreviewPage = FPageNo;
    // The guard runs on a normal return and when printing raises an error, so no way out of this
    // method skips the Unlock and its update.
    platform::ScopeExit unlocking([&] { Unlock(true); });
    store->Print();
}

namespace {

// The file type of a prepared report, offered by every save and load.
const char* const Dup3Ext = ".dup3";
// Builds a caption and mask pair joined by a bar. With the caption "Reports" the result is
// "Reports (*.dup3)|*.dup3".
std::string Dup3Filter() {
    return Res("clDUP3files") + " (*.dup3)|*.dup3";
}

} // namespace

// Creates a dialog transport, marks it as coming from the preview and leaves the saving to
// SaveToTransport, which adds the filter and extension. The transport belongs to this call and is
// freed on return, whether or not a file was written.
void TdudPreview::SaveToFile() {
    if (Busy() || !GetPreviewPages()) return;
    std::unique_ptr<TdudCustomIOTransport> t(dudNewDefaultIODialogTransport(nullptr));
    t->CreatedFrom = fvPreview;
    t->OverwritePrompt = true;
    SaveToTransport(*t);
    FWorkspace->Invalidate();
}

bool TdudPreview::SaveToTransport(TdudCustomIOTransport& Transport) {
    // The busy test is repeated here because callers can pass a transport of their own without
    // going through SaveToFile.
    TdudPreviewPages* store = GetPreviewPages();
    if (Busy() || !store) return false;
    // Filter and extension must be in place before SaveToFilter, which is given the transport and
    // an empty file name.
    Transport.SetFilterString(Dup3Filter());
    Transport.DefaultExt = Dup3Ext;
    return store->SaveToFilter(&Transport, "");
}

void TdudPreview::SaveToFile(const std::string& FileName) {
    TdudPreviewPages* store = GetPreviewPages();
    if (Busy() || !store) return;
    // The lock and the message come before the guard is built, so its Unlock answers the Lock
    // taken here. A failing save still unlocks, and its error goes on to the caller.
    Lock();
    ShowMessage(Res("clSaving"));
    platform::ScopeExit unlocking([&] { Unlock(true); });
    store->SaveToFile(FileName);
}

void TdudPreview::LoadFromFile() {
    if (Busy() || !GetPreviewPages()) return;
    gui::FileDialogOptions o;
    o.Filter = Dup3Filter();
    o.DefaultExt = Dup3Ext;
    std::string name;
    int index = 0;
    // A cancelled dialog returns here with the pages, the page number and the outline untouched.
    if (!gui::RunFileDialog(o, name, index)) return;
    FWorkspace->Invalidate();
    LoadFromFile(name);
}

void TdudPreview::LoadFromFile(const std::string& FileName) {
    TdudPreviewPages* store = GetPreviewPages();
    if (Busy() || !store) return;
    Lock();
    ShowMessage(Res("clLoading"));
    // Runs after a successful load and after a failed one. FPageNo is set directly before Unlock,
    // so the update does not work with a number from the old report, say page 12 when the new file
    // has three pages. SetPageNo and UpdateOutline follow once the lock is off.
    platform::ScopeExit finishing([&] {
        FPageNo = 1;
        Unlock(true);
        SetPageNo(1);
        UpdateOutline();
    });
    store->LoadFromFile(FileName, true);
}

bool TdudPreview::Export(TObject* Filter) {
    TdudPreviewPages* store = GetPreviewPages();
    if (Busy() || !store) return false;
    store->CurPreviewPage = FPageNo;
    // The window refuses to close while this runs: it would free the
    // preview under the export.
    ++FExports;
    // The count drops before Unlock, so with a single export Exporting() is already false while
    // the panes update. Because the guard also runs on an error, a failed export cannot leave the
    // window refusing to close.
    platform::ScopeExit unlocking([&] {
        --FExports;
        Unlock(true);
    });
    // A dot-matrix report goes to the printer's own export in place of the text export.
    if (auto* filter = dynamic_cast<TdudCustomExportFilter*>(Filter);
        filter && dudDotMatrixExport() && std::string(filter->ClassName()) == "TdudTextExport" &&
        GetReport() && GetReport()->DotMatrixReport)
        Filter = dudDotMatrixExport();
    return store->Export(Filter);
}

void TdudPreview::Clear() {
    // The test is for FRunning and not for Busy: between the start of preparation and the run
    // itself FPreparing is set, and the control must still be clearable then.
    if (FRunning) return;
    if (TdudPreviewPages* store = GetPreviewPages()) {
        // A run starting into the control clears it with the panes locked
        // already: they stay so.
        const bool locked = Lock();
        store->Clear();
        // Unlocks without an update, because the page lists still describe the pages the store has
        // just dropped. They are emptied next, and the panes are repainted at the end.
        if (locked) Unlock(false);
    }
    FWorkspace->PageList().Clear();
    FThumbnail->PageList().Clear();
    FOutline->Clear();
    FPageNo = 1;
    // The scroll ranges come from the page lists, so they are worked out after both lists are
    // empty.
    FWorkspace->SetScrollRanges();
    FThumbnail->SetScrollRanges();
    FWorkspace->Invalidate();
}

// ---- Editing in place, object contents, page settings ----------------------------------------

void TdudPreview::SetDefaultEventParams(TdudInteractiveEventsParams& EventParams) {
    TdudReport* r = GetReport();
    EventParams.EventSender = esPreview;
    // Refresh and Modified start as false because they carry results back: InternalPaste reads
    // them after the editor has worked, and a leftover true would store objects nobody changed.
    EventParams.Refresh = false;
    EventParams.PopupVisible = false;
    EventParams.FireParentEvent = false;
    EventParams.Modified = false;
    EventParams.GridAlign = false;
    // The editors and, below, the selection are lent as raw pointers. The preview keeps ownership,
    // so the parameters must not be used after it is gone.
    EventParams.EditorsList = FEditors.get();
    // The callback captures this preview and may run long after this method returned, when an
    // editor closes. It must not be called once the preview is destroyed.
    EventParams.OnFinish = [this](TObject* Sender, bool Refresh, bool Modified) {
        DoFinishInPlace(Sender, Refresh, Modified);
    };
    EventParams.OffsetX = 0;
    EventParams.OffsetY = 0;
    EventParams.Scale = 1;
    EventParams.Sender = this;
    EventParams.GridType = 0;
    EventParams.GridX = 0;
    EventParams.GridY = 0;
    EventParams.SelectionList = FSelectionList.get();
    // Without a report the inner test is false and editing is restricted. With one,
    // AllowPreviewEdit alone decides.
    EventParams.EditRestricted = !(r && r->PreviewOptions().AllowPreviewEdit);
}

void TdudPreview::DoFinishInPlace(TObject* Sender, bool Refresh, bool Modified) {
    TdudPreviewPages* store = GetPreviewPages();
    TdudReport* report = GetReport();
    // The edited object and the others its handler names are the
    // preview's until they are back in the page: what the handler frees
    // goes afterwards.
    std::optional<TdudReportFrame> frame;
    // The frame is opened before any handler can run, and there is none without a report.
    if (report) frame.emplace(*report);
    // The edited object is stored before the report's handler is called, so the handler's further
    // changes are added on top of an edit that is already kept.
    if (Modified && store)
        if (auto* c = dynamic_cast<TdudComponent*>(Sender)) store->ModifyObject(c);
    // The object's handler may change further objects; those it names are
    // kept in the prepared pages too.
    if (report)
        for (TdudView* v : report->DoContentChanged(dynamic_cast<TdudView*>(Sender)))
            if (store) store->ModifyObject(v);
    // Refused has to be read while the frame exists. The frame is then closed before errors are
    // reported, so what it held back is released first. A true value implies a report, which is
    // why the pointer is not tested again.
    const bool refused = frame && frame->Refused();
    frame.reset();
    if (refused) report->ReportErrors();
    if (Refresh || Modified) FWorkspace->Invalidate();
}

namespace {

// Gives null for an empty selection and also when the first item is not a TdudComponent, so
// callers need a single null test for both cases.
TdudComponent* FirstSelected(TdudSelectedObjectsList& List) {
    return List.Count() > 0 ? dynamic_cast<TdudComponent*>(static_cast<TObject*>(List.Items(0))) : nullptr;
}

} // namespace

void TdudPreview::InternalCopy() {
    TdudReport* r = GetReport();
    TdudComponent* first = FirstSelected(*FSelectionList);
    // A missing report, an empty selection or a copy button left out of the options ends the call
    // silently, as does an object type without an in-place editor.
    if (!r || !first || !dudIn(r->PreviewOptions().Buttons, pbCopy)) return;
    TdudComponentEditorsManager* m = dudGetInPlaceEditor(FEditors.get(), first);
    if (!m) return;
    TdudInteractiveEventsParams p;
    SetDefaultEventParams(p);
    m->CopyContent(first, p, nullptr, cptDefault);
}

void TdudPreview::InternalPaste() {
    TdudReport* r = GetReport();
    TdudComponent* first = FirstSelected(*FSelectionList);
    if (!r || !first || !dudIn(r->PreviewOptions().Buttons, pbPaste)) return;
    TdudComponentEditorsManager* m = dudGetInPlaceEditor(FEditors.get(), first);
    if (!m) return;
    TdudInteractiveEventsParams p;
    SetDefaultEventParams(p);
    // The editor reports through p: Modified asks for the objects to be stored, while Refresh
    // alone leads to a repaint and stores nothing.
    m->PasteContent(first, p, nullptr, cptDefault);
    // What was pasted lives in the page's objects until the page is
    // rebuilt: every selected object that changed goes back into the store.
    if (p.Modified)
        if (TdudPreviewPages* store = GetPreviewPages())
            for (int i = 0; i < FSelectionList->Count(); ++i)
                if (auto* c = dynamic_cast<TdudComponent*>(static_cast<TObject*>(FSelectionList->Items(i))))
                    store->ModifyObject(c);
    if (p.Refresh || p.Modified) FWorkspace->Invalidate();
}

// Passes through the same conditions as InternalPaste, with the paste button and the editor
// included. KeyDown asks here before it pastes.
bool TdudPreview::InternalIsPasteAvailable() {
    TdudReport* r = GetReport();
    TdudComponent* first = FirstSelected(*FSelectionList);
    if (!r || !first || !dudIn(r->PreviewOptions().Buttons, pbPaste)) return false;
    TdudComponentEditorsManager* m = dudGetInPlaceEditor(FEditors.get(), first);
    if (!m) return false;
    TdudInteractiveEventsParams p;
    SetDefaultEventParams(p);
    return m->IsPasteAvailable(first, p, cptDefault);
}

void TdudPreview::PageSetupDlg() {
    TdudReport* r = GetReport();
    TdudPreviewPages* store = GetPreviewPages();
    if (Busy() || !r || !store || PageCount() == 0) return;
    // Locked, the panes show their snapshot and the store keeps the page
    // while the dialog is open.
    const bool locked = Lock();
    platform::ScopeExit unlock([&] {
        if (locked) Unlock();
    });
    // FPageNo counts from 1 and the store from 0, so page 3 on screen is index 2 here.
    TdudReportPage* page = store->GetPage(FPageNo - 1);
    if (!page) return;
    // The form works on the store's own page object: after OK the new settings are read from this
    // page, both for the other pages and for ModifyPage.
    TdudPageSettingsForm form(nullptr, page, r);
    {
        // The inner block ends the settings file's life before the modal dialog opens, so it is
        // not held for as long as the user takes.
        TMemIniFile ini(dudUserSettingsFileName());
        form.ReadPreferences(ini);
    }
    if (form.ShowModal() != mrOk) return;
    if (form.GetNeedRebuild()) {
        // Copies paper and margins to the report's own pages, found among all its objects. The
        // edited page is left out because it already carries the values.
        for (TdudComponent* c : r->AllObjects())
            if (auto* p = dynamic_cast<TdudReportPage*>(c); p && p != page) {
                p->SetOrientation(page->Orientation());
                p->SetSizeAndDimensions(page->PaperSize(), page->PaperWidth(), page->PaperHeight());
                p->LeftMargin = page->LeftMargin;
                p->RightMargin = page->RightMargin;
                p->TopMargin = page->TopMargin;
                p->BottomMargin = page->BottomMargin;
            }
        // The guard is disarmed and the unlocking done by hand, because RefreshReport must start
        // unlocked. Left armed, the guard would unlock a second time after the refresh. No update
        // is asked for, as the old pages are about to be replaced.
        unlock.Release();
        if (locked) Unlock(false);
        RefreshReport();
        return;
    }
    // The page goes back while the panes are still locked; the guard then unlocks with an update,
    // which shows the new settings.
    store->ModifyPage(FPageNo - 1, page);
}

void TdudPreview::AddPage() {
    TdudPreviewPages* store = GetPreviewPages();
    if (Busy() || !store) return;
    store->AddEmptyPage(FPageNo - 1);
    // The layout is rebuilt before SetPageNo, so that the page is looked up among bounds that
    // include the added one.
    UpdatePages();
    SetPageNo(FPageNo);
}

void TdudPreview::DeletePage() {
    TdudPreviewPages* store = GetPreviewPages();
    if (Busy() || !store || PageCount() == 0) return;
    store->DeletePage(FPageNo - 1);
    // PageCount already reflects the deletion. Removing page 5 of 5 leaves four pages and the view
    // moves to page 4. Removing the single page leaves none, and the limit keeps FPageNo at 1.
    if (FPageNo >= PageCount()) FPageNo = std::max(1, FPageNo - 1);
    UpdatePages();
    SetPageNo(FPageNo);
}

bool TdudPreview::MouseWheelScroll(int Delta, TShiftState Shift, TPoint MousePos, bool Horizontal) {
    TdudPreviewPages* store = GetPreviewPages();
    if (store && FWorkspace->PageList().Count() > 0) {
        // The page's objects are offered the wheel first. If one of them sets RetResult, the pane
        // neither scrolls nor zooms.
        TdudPreviewIntEventParams p;
        p.MouseEventType = meMouseWheel;
        p.WheelDelta = Delta;
        p.MousePos = MousePos;
        // The page is the one at the pane's top left corner, while the real mouse position travels
        // in p.MousePos.
        const int index = FWorkspace->PageAt(0, 0);
        if (index >= 0) {
            const TRect r = FWorkspace->PageBounds(index);
            // The scroll offset is taken off the page bounds to give the page's origin in the
            // pane. A page at left 20 with the pane scrolled by 50 is passed as -30.
            store->ObjectOver(index, 0, 0, mbLeft, Shift, FZoom, r.Left - FWorkspace->HorzPosition(),
                              r.Top - FWorkspace->VertPosition(), p);
            if (p.RetResult) return true;
        }
    }
    if (Delta == 0) return true;
    if (Shift & ssCtrl) {
        // The sign of Delta picks the direction and its size is ignored: 120 and 240 both change
        // the zoom by 0.1. Zooming out stops at 0.3, so 0.35 becomes 0.3 and not 0.25.
        double z = FZoom + (Delta > 0 ? 0.1 : -0.1);
        if (z < 0.3) z = 0.3;
        SetZoom(z);
    } else if (Horizontal) {
        // A positive Delta moves the view back towards the start by 20, a negative one moves it on
        // by 20.
        FWorkspace->SetHorzPosition(FWorkspace->HorzPosition() + (Delta > 0 ? -20 : 20));
    } else {
        FWorkspace->SetVertPosition(FWorkspace->VertPosition() + (Delta > 0 ? -20 : 20));
    }
    return true;
}

void TdudPreview::KeyDown(int& Key, TShiftState Shift) {
    TdudReport* r = GetReport();
    // Without a report no button counts as present, so the commands tied to a button do nothing,
    // while scrolling and page keys still work.
    const TdudPreviewButtons buttons = r ? r->PreviewOptions().Buttons : 0;
    auto has = [&](TdudPreviewButton b) { return dudIn(buttons, b); };
    const bool ctrl = (Shift & ssCtrl) != 0;
    switch (Key) {
    case 38:
        FWorkspace->SetVertPosition(FWorkspace->VertPosition() - 8);
        break;
    case 40:
        FWorkspace->SetVertPosition(FWorkspace->VertPosition() + 8);
        break;
    case 37:
        FWorkspace->SetHorzPosition(FWorkspace->HorzPosition() - 8);
        break;
    case 39:
        FWorkspace->SetHorzPosition(FWorkspace->HorzPosition() + 8);
        break;
    case 33:
        if (ctrl)
            Prior();
        else
            FWorkspace->SetVertPosition(FWorkspace->VertPosition() - 300);
        break;
    case 34:
        if (ctrl)
            Next();
        else
            FWorkspace->SetVertPosition(FWorkspace->VertPosition() + 300);
        break;
    case 36:
        First();
        break;
    case 35:
        Last();
        break;
    case 114:
        if (has(pbFind)) FindNext();
        break;
    case 'P':
        if (ctrl && has(pbPrint)) Print();
        break;
    case 'S':
        if (ctrl && has(pbSave)) SaveToFile();
        break;
    case 'F':
        if (ctrl && has(pbFind)) Find();
        break;
    case 'O':
        if (ctrl && has(pbLoad)) LoadFromFile();
        break;
    case 'C':
    case 'V': {
        // The keys of the window's copy and paste menu items, under the same
        // conditions: they act on the picked objects when editing is allowed.
        if (!ctrl) return;
        if (r && r->PreviewOptions().AllowPreviewEdit) {
            if (Key == 'C')
                InternalCopy();
            else if (InternalIsPasteAvailable())
                InternalPaste();
        }
        break;
    }
    default:
        return;
    }
    // Zero tells the caller that the key was used up. Unknown keys, and C or V without Ctrl,
    // return earlier and leave Key as it came.
    Key = 0;
}

// ---- Search --------------------------------------------------------------------------------------

bool TdudPreview::FindText(const std::string& SearchString, bool FromTop, bool IsCaseSensitive) {
    TdudSearchState& st = dudSearchState();
    // The workspace's FindText takes no arguments, so text, case and starting point are put into
    // the shared state and the pane before it is called.
    st.TextToFind = SearchString;
    st.CaseSensitive = IsCaseSensitive;
    // The start is a 0-based page index: from the top it is 0, and with page 4 on screen it is 3.
    FWorkspace->LastFoundPage = FromTop ? 0 : std::max(0, FPageNo - 1);
    st.LastFoundRecord = -1;
    FWorkspace->FindText();
    // Set after any search, with or without a hit, and from then on FindNext works.
    AllowFindNext = true;
    return st.TextFound;
}

void TdudPreview::FindTextClear() {
    TdudSearchState& st = dudSearchState();
    // Drops the position and the hit but keeps the text and the case setting, so FindNext can
    // start over with the same words.
    st.LastFoundRecord = -1;
    st.TextFound = false;
    FWorkspace->LastFoundPage = 0;
    FWorkspace->Invalidate();
}

void TdudPreview::Find() {
    SetFindFmVisible(!FindFmVisible());
}

void TdudPreview::FindNext() {
    // Runs the pane's search without resetting the page and record, unlike FindText, so it goes on
    // from where they stand.
    if (AllowFindNext) FWorkspace->FindText();
}

bool TdudPreview::FindFmVisible() const {
    return FSearch->Visible();
}

void TdudPreview::SetFindFmVisible(bool Value) {
    // Compared before the visibility is set below; afterwards the two would be equal and the panes
    // would not be laid out again.
    const bool changed = Value != FSearch->Visible();
    if (Value) {
        dudSearchState().TextToFind.clear();
        FSearch->ClearResults();
        FSearch->SetVisible(true);
        FSearch->edtFind->SetFocus();
    } else {
        FSearch->SetVisible(false);
        dudSearchState().TextFound = false;
        FWorkspace->Invalidate();
    }
    if (PreviewForm) PreviewForm->PanesChanged();
    if (changed) {
        Layout();
        UpdatePages();
    }
}

// ---- Tabs ------------------------------------------------------------------------------------------

void TdudPreview::UpdateTabBar() {
    auto* bar = static_cast<TabRowControl*>(FTabBar)->Bar();
    // Removing tabs or setting the current one makes the bar emit signals. They are blocked
    // because the bar is only being brought into line with FTabs and nobody has clicked.
    const QSignalBlocker block(bar);
    // Surplus tabs are cut from the end and the captions rewritten by index, so bar positions
    // match FTabs. When B goes from A, B, C, the bar drops its third tab and its second is renamed
    // C.
    while (bar->count() > static_cast<int>(FTabs.size()))
        bar->removeTab(bar->count() - 1);
    for (size_t i = 0; i < FTabs.size(); ++i) {
        const QString caption =
            QString::fromStdString(FTabs[i].Caption.empty() ? FTabs[i].Name : FTabs[i].Caption);
        if (static_cast<int>(i) < bar->count())
            bar->setTabText(static_cast<int>(i), caption);
        else
            bar->addTab(caption);
    }
    if (bar->count() > 0) {
        // The first tab has no close button.
        bar->setTabButton(0, QTabBar::RightSide, nullptr);
        bar->setTabButton(0, QTabBar::LeftSide, nullptr);
        bar->setCurrentIndex(std::min(FCurTab, bar->count() - 1));
    }
    FTabBar->SetVisible(FTabs.size() > 1);
    // Showing or hiding the row changes the room left for the panes, so the layout follows.
    Layout();
}

void TdudPreview::AddPreviewTab(TdudReport* AReport, const std::string& TabName,
                                const std::string& TabCaption, bool FreeObjects,
                                const std::string& aDetailPage) {
    // Lock tells whether this call took the lock. If an outer caller holds it, the unlocking and
    // its update are left to that caller.
    const bool locked = Lock();
    TdudPreviewTabItem tab;
    tab.Name = TabName;
    tab.Caption = TabCaption.empty() ? TabName : TabCaption;
    tab.Report = AReport;
    // The store is remembered as it is now, so one report can have several tabs, each with its own
    // pages. AReport must not be null.
    tab.PreviewPages = AReport->PreviewPages();
    tab.Zoom = FZoom;
    tab.ZoomMode = FZoomMode;
    // A tab for a detail page takes over FreeObjects from the current tab and ignores the
    // argument, so it needs a valid current tab to exist.
    tab.FreeObjects = aDetailPage.empty() ? FreeObjects : FTabs[static_cast<size_t>(FCurTab)].FreeObjects;
    tab.DetailPage = aDetailPage;
    FTabs.push_back(tab);
    // The bar must have the new tab before the switch, which sets the bar's current index to it.
    UpdateTabBar();
    SwitchToTabIndex(static_cast<int>(FTabs.size()) - 1);
    if (locked) Unlock(true);
}

void TdudPreview::AddPreviewTabOrSwitch(TdudReport* AReport, const std::string& TabName,
                                        const std::string& TabCaption, bool FreeObjects,
                                        const std::string& aDetailPage) {
    if (HasTab(AReport)) {
        SwitchToTab(AReport);
        return;
    }
    std::string name = TabName;
    // The tab is named after the file without its folders, so "/reports/sales.dup3" gives
    // "sales.dup3". A report without a file name falls back to the name in its options.
    if (name.empty()) {
        name = AReport->FileName;
        if (const size_t slash = name.find_last_of('/'); slash != std::string::npos) name.erase(0, slash + 1);
        if (name.empty()) name = AReport->ReportOptions().Name;
    }
    AddPreviewTab(AReport, name, TabCaption, FreeObjects, aDetailPage);
}

bool TdudPreview::HasTab(const std::string& TabName) const {
    for (const auto& t : FTabs)
        if (t.Name == TabName) return true;
    return false;
}

bool TdudPreview::HasTab(TdudReport* aReport) const {
    // Both report and store must match: a tab holding older pages of the same report does not
    // count, so new pages get a tab of their own.
    for (const auto& t : FTabs)
        if (t.Report == aReport && t.PreviewPages == aReport->PreviewPages()) return true;
    return false;
}

void TdudPreview::SwitchToTab(const std::string& TabName) {
    // With equal names the first tab is taken; an unknown name changes nothing.
    for (size_t i = 0; i < FTabs.size(); ++i)
        if (FTabs[i].Name == TabName) {
            SwitchToTabIndex(static_cast<int>(i));
            return;
        }
}

void TdudPreview::SwitchToTab(TdudReport* aReport) {
    for (size_t i = 0; i < FTabs.size(); ++i)
        if (FTabs[i].Report == aReport && FTabs[i].PreviewPages == aReport->PreviewPages()) {
            SwitchToTabIndex(static_cast<int>(i));
            return;
        }
}

void TdudPreview::SwitchToTabIndex(int Index) {
    // The report being prepared into the control stays its report meanwhile.
    if (Busy() || Index < 0 || Index >= static_cast<int>(FTabs.size())) return;
    // Sent to the old tab's pages while they are still the current ones, since SetCurrentTab puts
    // other pages in their place.
    if (TdudPreviewPages* p = GetPreviewPages()) p->FireMouseLeave();
    const bool locked = Lock();
    SetCurrentTab(Index);
    if (FindFmVisible()) SetFindFmVisible(false);
    auto* bar = static_cast<TabRowControl*>(FTabBar)->Bar();
    {
        // The switch is already done, so the bar's own change signal must not announce it again.
        const QSignalBlocker block(bar);
        bar->setCurrentIndex(Index);
    }
    if (locked) Unlock(true);
}

void TdudPreview::SetCurrentTab(int Index) {
    if (FTabs.empty() || Index >= static_cast<int>(FTabs.size())) return;
    if (Index != FCurTab && FCurTab >= 1 && FCurTab < static_cast<int>(FTabs.size())) {
        TdudPreviewTabItem& old = FTabs[static_cast<size_t>(FCurTab)];
        old.ZoomMode = FZoomMode;
        old.Zoom = FZoom;
        old.Left = FWorkspace->HorzPosition();
        old.Top = FWorkspace->VertPosition();
        old.PageNo = FPageNo;
    }
    FCurTab = Index;
    TdudPreviewTabItem& tab = FTabs[static_cast<size_t>(Index)];
    // The tab's store becomes the report's current one before the report is attached, so the
    // preview then finds the right pages.
    if (tab.Report && tab.PreviewPages) tab.Report->PreviewPagesList()->SetCurrent(tab.PreviewPages);
    // SetPreview calls back into this control, and the flag marks the call as the control's own
    // for as long as it lasts.
    FCalledFromPreview = true;
    if (tab.Report && tab.Report->Preview != this) tab.Report->SetPreview(this);
    FCalledFromPreview = false;
    // PageCount is asked after the report was attached, so it counts the new tab's pages. A stored
    // 0 becomes 1 when there are pages; other numbers are taken as they are.
    FPageNo = tab.PageNo == 0 && PageCount() > 0 ? 1 : tab.PageNo;
    FZoomMode = tab.ZoomMode;
    FZoom = tab.Zoom;
    const bool wasLocked = FLocked;
    // Callers hold the lock during a switch, but the layout has to be rebuilt for the new tab now.
    // The lock is lifted for UpdatePages and then put back as it was.
    FLocked = false;
    UpdatePages();
    FLocked = wasLocked;
    // Positions are bounded by the scroll ranges, so the saved one is applied after the new pages
    // have been laid out.
    FWorkspace->SetVertPosition(tab.Top);
    UpdateOutline();
}

void TdudPreview::DeleteTab(int Index) {
    // A copy, because the entry is erased before its report and store are dealt with.
    TdudPreviewTabItem tab = FTabs[static_cast<size_t>(Index)];
    FTabs.erase(FTabs.begin() + Index);
    if (tab.Report) {
        FCalledFromPreview = true;
        // The report is detached before it may be deleted below, so it no longer refers to this
        // control.
        if (tab.Report->Preview == this) tab.Report->SetPreview(nullptr);
        FCalledFromPreview = false;
        auto* list = dynamic_cast<TdudPreviewPagesList*>(tab.Report->PreviewPagesList());
        // An owned report is deleted together with its last store. While it has several stores
        // just this tab's one goes, and a report that is not owned keeps its last store.
        if (tab.FreeObjects && list && list->Count() == 1) {
            delete tab.Report;
        } else if (list && tab.PreviewPages && list->Count() > 1) {
            list->Delete(tab.PreviewPages);
        }
    }
    // A provisional value, -1 for the first tab. While tabs remain, RemoveTab chooses the real
    // target.
    FCurTab = Index - 1;
}

void TdudPreview::RemoveTab(int TabIndex) {
    if (Busy() || TabIndex < 0 || TabIndex >= static_cast<int>(FTabs.size())) return;
    const int select = TabIndex == 0 ? 1 : TabIndex - 1;
    const bool locked = Lock();
    // Both values are taken before DeleteTab, which overwrites FCurTab.
    const bool wasCurrent = TabIndex == FCurTab;
    const int cur = FCurTab;
    DeleteTab(TabIndex);
    if (!FTabs.empty()) {
        // Closing a tab in the background keeps the same one on screen: with tab 3 current,
        // removing tab 1 moves it to index 2, while removing tab 5 leaves it at 3.
        const int target = wasCurrent ? std::min(select, static_cast<int>(FTabs.size()) - 1)
                                      : (cur > TabIndex ? cur - 1 : cur);
        // With -1 SetCurrentTab saves no view state; the old index could now point at a different
        // tab and would overwrite its zoom and position.
        FCurTab = -1;
        SetCurrentTab(std::max(0, target));
    }
    UpdateTabBar();
    if (locked) Unlock(true);
    if (FTabs.empty()) {
        FWorkspace->PageList().Clear();
        FThumbnail->PageList().Clear();
        FInitialized = false;
        FWorkspace->Invalidate();
    }
}

void TdudPreview::ClearAllTabs() {
    if (FTabs.empty()) return;
    FCalledFromPreview = true;
    TdudReport* first = FTabs[0].Report;
    // Runs from the last tab down to index 1 and leaves tab 0: with three tabs, i is 2 and then 1.
    for (size_t i = FTabs.size(); i-- > 1;) {
        TdudPreviewTabItem& t = FTabs[i];
        // Tabs of other reports are detached, and their reports deleted when the tab owns them.
        // Tabs of the first report give back just their store, as the report itself stays in tab
        // 0.
        if (t.Report && t.Report != first) {
            if (t.Report->Preview == this) t.Report->SetPreview(nullptr);
            if (t.FreeObjects) delete t.Report;
        } else if (t.Report && t.PreviewPages) {
            if (auto* list = dynamic_cast<TdudPreviewPagesList*>(t.Report->PreviewPagesList());
                list && list->Count() > 1)
                list->Delete(t.PreviewPages);
        }
    }
    FTabs.resize(1);
    // A removed tab may have been the current one, so the first tab's store is made the report's
    // current store again.
    if (first && FTabs[0].PreviewPages) first->PreviewPagesList()->SetCurrent(FTabs[0].PreviewPages);
    FCalledFromPreview = false;
    FCurTab = 0;
}
