// The engine's run and page flow: initialisation, passes, report pages and
// their data, starting and ending physical pages, page columns, the list of
// reprinted headers, keeps and deferred-value moments.
#include "report/dudEngine.h"

#include "report/dudDialogPage.h"

#include <cmath>

#include "framework/DateTime.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"
#include "report/dudDataSets.h"
#include "report/dudDialogPage.h"
#include "report/dudUtils.h"
#include "report/dudVariables.h"

namespace {

// A null report counts as running. The data loops below poll this between records and pages.
bool Terminated(TdudReport* Report) {
    return Report && Report->Terminated();
}

} // namespace

// ---- Header list ----------------------------------------------------------------------------

void TdudHeaderList::AddItem(TdudBand* ABand, double ALeft, bool AInKeepList) {
    // Entries are kept in the order added, and AddPage prints them in that order. A null band is
    // accepted, as on a page without a title; the loops over the list skip it.
    auto item = std::make_unique<TdudHeaderListItem>();
    item->Band = ABand;
    item->Left = ALeft;
    item->IsInKeepList = AInKeepList;
    FItems.push_back(std::move(item));
}

// Erases the first entry for the band, so a band listed twice keeps its later entry. A band that
// is not listed is ignored.
void TdudHeaderList::RemoveItem(TdudBand* ABand) {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->Band == ABand) {
            FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

// ---- Life cycle --------------------------------------------------------------------------------

TdudEngine::TdudEngine(TdudReport* AReport)
    : TdudCustomEngine(AReport), FAggregates(std::make_unique<TdudAggregateList>(AReport)),
      FHeaderList(std::make_unique<TdudHeaderList>()), FHBandNamesTree(std::make_unique<TStringList>()),
      FShiftEngine(std::make_unique<dudEngine::TdudShiftEngine>()) {}

TdudEngine::~TdudEngine() = default;

// Must run before a report asks for its engine: the factory set here is what creates a TdudEngine
// for a report.
void dudRegisterEngine() {
    dudRegisterScriptFunctions();
    dudSetEngineFactory([](TdudReport* Report) -> std::unique_ptr<TdudCustomEngine> {
        return std::make_unique<TdudEngine>(Report);
    });
}

bool TdudEngine::DoublePass() const {
    return FReport && FReport->EngineOptions().DoublePass;
}

// The post processor belongs to the preview pages, so it is null without them and most callers
// test for that.
TdudPostProcessor* TdudEngine::PostProcessor() {
    return FPreviewPages ? FPreviewPages->PostProcessor() : nullptr;
}

// Merely raises the flag. RunReportPages, DoPages and RunPage see it when they next test it, and
// Run still goes through its normal clean-up.
void TdudEngine::StopReport() {
    if (FReport) FReport->SetTerminated(true);
}

void TdudEngine::ShowBandByName(const std::string& Name) {
    if (!FReport) return;
    if (auto* band = dynamic_cast<TdudBand*>(FReport->FindObject(Name))) ShowBand(band);
}

// Looks first among the aggregates of FCurBand, which DoProcessState sets to the finishing band
// while deferred values are computed. The result may be null when neither lookup finds a total.
Variant TdudEngine::GetAggregateValue(const std::string& Name, const std::string& Expression, TdudBand* Band,
                                      int Flags) {
    Variant v = FAggregates->GetValue(FCurBand, FCurVColumn, Name, Expression, Band, Flags);
    // A deferred total completes while the band of its moment (a group
    // footer) is current; when that band has no such aggregate of its own,
    // the one of the view's own band (the group header) holds the total.
    // Without this a header total printed empty unless the footer happened
    // to show the same total.
    if (v.IsNull() && PostProcessor() && PostProcessor()->Processing())
        if (TdudComponent* view = FReport->FindObject(FReport->CurObject))
            if (auto* own = dynamic_cast<TdudBand*>(view->Parent()); own && own != FCurBand)
                v = FAggregates->GetValue(own, FCurVColumn, Name, Expression, Band, Flags);
    return v;
}

// Handles views whose value is deferred to a moment chosen by the script (paCustom); for other
// views the call does nothing.
void TdudEngine::ProcessObject(TdudView* View) {
    if (View && View->Processing().ProcessAt == paCustom && PostProcessor())
        PostProcessor()->ProcessObject(FReport, View);
}

void TdudEngine::PrepareShiftTree(TdudComponent* Container) {
    FShiftEngine->PrepareShiftTree(Container);
}

// ---- Run -----------------------------------------------------------------------------------------

bool TdudEngine::Run(bool ARunDialogs, bool AClearLast, TdudPage* APage) {
    (void)AClearLast;
    // Initialize has already set Running and prepared the pages when it reports errors, so
    // Finalize is needed on this path too.
    if (!Initialize()) {
        Finalize();
        return false;
    }
    bool result = false;
    auto stop = [this] {
        if (FReport) FReport->DoNotifyEvent(FReport, FReport->OnStopReport);
    };
    {
        // Guards unwind in reverse order: OnStopReport fires first, then Finalize clears the run.
        // Both also happen when the dialogs are cancelled or an exception leaves the block.
        platform::ScopeExit finalize([&] { Finalize(); });
        platform::ScopeExit stopReport([&] { stop(); });
        FReport->DataSets().Initialize();
        FReport->DoNotifyEvent(FReport, FReport->OnStartReport);
        if (!(ARunDialogs && !RunDialogs())) {
            result = true;
            // Source pages and their aggregates are registered before the first pass, for every
            // report page that will take part. With APage given, that is this one page.
            for (int i = 0; i < FReport->PagesCount(); ++i) {
                auto* page = dynamic_cast<TdudReportPage*>(FReport->Pages(i));
                if (!page || (APage && page != APage)) continue;
                if (FPreviewPages) FPreviewPages->AddSourcePage(page);
                FAggregates->AddItems(page);
            }
            // With two passes the first one has FinalPass false and TotalPages 0, as the page
            // count is not known until that pass ends.
            FinalPass = !DoublePass();
            TotalPages = 0;
            if (FPreviewPages) FPreviewPages->BeginPass();
            // The last column position of pages already in the store is read before the first pass
            // adds to them, so that it can be put back once the first-pass pages are cleared.
            int lastColumn = 0;
            double lastColumnPos = 0;
            if (FPreviewPages && FPreviewPages->Count() > 0 && DoublePass())
                FPreviewPages->GetLastColumnPos(lastColumn, lastColumnPos);
            RunReportPages(APage);
            if (DoublePass()) {
                // The count must be taken before ClearFirstPassPages removes what it counts.
                TotalPages = FPreviewPages ? FPreviewPages->Count() : 0;
                if (FPreviewPages) {
                    FPreviewPages->SetCurPage(FPreviewPages->Count() - 1);
                    FPreviewPages->ClearFirstPassPages();
                    if (FPreviewPages->CurPage() >= 0)
                        FPreviewPages->UpdatePageLastColumn(lastColumn, lastColumnPos, true);
                }
                // Totals start again for the second pass; otherwise a sum that reached 100 in the
                // first pass would end at 200.
                FAggregates->ClearValues();
                FinalPass = true;
                RunReportPages(APage);
            }
            // Has to come before the finalize guard runs, because Finalize detaches the templates
            // of values still pending.
            ReportPendingValues();
        }
    }
    return result;
}

// What the engine keeps of a run points into the template's bands and
// objects, which a reload (DestroyForms) frees between runs: a run starts
// and ends with none of it, so nothing that runs before the first page is
// set up (a page's OnBeforePrint calling NewPage) meets the previous run's.
void TdudEngine::ClearRunLists() {
    FHeaderList->Clear();
    FHBandNamesTree->Clear();
    NotifyList.clear();
    FCurBand = nullptr;
    FLastBandOnPage = nullptr;
    FStartNewPageBand = nullptr;
    FKeepBand = nullptr;
    FKeepOutline = nullptr;
    FToNRowsBand = nullptr;
    FVMasterBand = nullptr;
    FVHeaderList.clear();
    FVPageList.clear();
    FVCellTemplates.clear();
    FVBandKinds.clear();
    FVCells.clear();
}

bool TdudEngine::Initialize() {
    ClearRunLists();
    FPrevFooterHeight = 0;
    if (FPreviewPages) FPreviewPages->Initialize();
    // A store without pages was cleared (or is new): so is its dictionary,
    // which would otherwise grow with every run of a reused report.
    if (FPreviewPages && FPreviewPages->Count() == 0) PostProcessor()->Clear();
    StartDate = Date();
    // "Time" in expressions is the time of day alone: with the date in it
    // as well, "[Date] [Time]" printed the date twice.
    StartTime = Time();
    Running = true;
    FKeeping = false;
    FKeepBand = nullptr;
    FKeepHeader = false;
    FKeepFooter = false;
    FCurVColumn = 0;
    FOutputTo = nullptr;
    FAggregates->Clear();
    TStringList& errors = FReport->Errors();
    for (int i = 0; i < FReport->PagesCount(); ++i) {
        auto* page = dynamic_cast<TdudReportPage*>(FReport->Pages(i));
        if (!page) continue;
        // PreparePage takes no page argument and works on FPage, so the field is set for each page
        // before the two calls.
        FPage = page;
        PreparePage(errors, false);
        PreparePage(errors, true);
    }
    // No page is being made until the pages run.
    FPage = nullptr;
    // Report, page and band data sets are walked in nested loops. One data set used at two levels
    // would have its position moved by the inner loop, ending the outer loop early, so such a
    // sharing is refused here.
    TdudDataSet* reportDS = FReport->DataSet();
    for (int i = 0; i < FReport->PagesCount(); ++i) {
        auto* page = dynamic_cast<TdudReportPage*>(FReport->Pages(i));
        if (!page) continue;
        if (reportDS && reportDS == page->DataSet()) {
            errors.Add("Cannot use the same dataset for Report.DataSet and Page.DataSet");
            break;
        }
        for (TdudBand* b : page->FSubBands) {
            auto* data = dynamic_cast<TdudDataBand*>(b);
            if (!data || !data->DataSet()) continue;
            if (reportDS && data->DataSet() == reportDS) {
                errors.Add("Cannot use the same dataset for Report.DataSet and Band.DataSet");
                break;
            }
            if (page->DataSet() && data->DataSet() == page->DataSet()) {
                errors.Add("Cannot use the same dataset for Page.DataSet and Band.DataSet");
                break;
            }
        }
    }
    // One entry in the list is enough to refuse the run, including those added by PreparePage.
    return errors.Count() == 0;
}

void TdudEngine::Finalize() {
    RestoreVBandsObjects();
    FVMasterBand = nullptr;
    {
        // The guard runs after the data sets are finalized, and also if that throws, so Running
        // and the pointers into the template are reset either way.
        platform::ScopeExit cleanup([&] {
            Running = false;
            // The page goes with the run (a reload frees it).
            FPage = nullptr;
            if (FPreviewPages) FPreviewPages->Finish();
            FShiftEngine->Clear();
            ClearRunLists();
        });
        FReport->DataSets().Finalize();
    }
    // The template objects are reloaded after the run; deferred values
    // that never reached their moment stay empty.
    if (PostProcessor()) PostProcessor()->DetachTemplates();
}

// A script handler replaces the built-in dialog loop. Its parameter starts as true and is read
// back afterwards: false cancels the run, while a null result counts as consent.
bool TdudEngine::RunDialogs() {
    const std::string event = Trim(FReport->OnRunDialogs);
    if (!event.empty()) {
        Variant params = VarArrayOf({Variant(true)});
        FReport->DoParamEvent(event, params);
        const Variant v = VarArrayGet(params, {0});
        return v.IsNull() ? true : v.AsBoolean();
    }
    for (int i = 0; i < FReport->PagesCount(); ++i) {
        auto* page = dynamic_cast<TdudDialogPage*>(FReport->Pages(i));
        if (!page || !page->Visible() || !page->HasControls()) continue;
        if (OnRunDialog)
            OnRunDialog(page);
        else
            page->ShowModal();
        // The first cancelled dialog ends the sequence; later dialogs are not shown and Run
        // returns false.
        if (page->ModalResult() == mrCancel) return false;
    }
    return true;
}

// With a report data set the whole set of pages runs once per record: 3 records and 2 visible
// pages make 6 calls of RunPage. An empty data set produces no page.
void TdudEngine::RunReportPages(TdudPage* APage) {
    FFirstReportPage = true;
    if (TdudDataSet* ds = FReport->DataSet()) {
        ds->First();
        while (!ds->Eof() && !Terminated(FReport)) {
            DoPages(APage);
            ds->Next();
        }
    } else {
        DoPages(APage);
    }
}

void TdudEngine::DoPages(TdudPage* APage) {
    // A single requested page is run without the visibility test of the loop below. If it is not a
    // report page the cast gives null and nothing runs.
    if (APage) {
        FPage = dynamic_cast<TdudReportPage*>(APage);
        if (FPage) RunPage(FPage);
        FFirstReportPage = false;
        return;
    }
    for (int i = 0; i < FReport->PagesCount(); ++i) {
        auto* page = dynamic_cast<TdudReportPage*>(FReport->Pages(i));
        if (!page) continue;
        FPage = page;
        if (!page->IsSubReport() && page->Visible()) RunPage(page);
        if (Terminated(FReport)) break;
        FFirstReportPage = false;
    }
}

void TdudEngine::RunPage(TdudReportPage* Page) {
    // A subreport prints its bands into the page being built, so it gets no page start, page end
    // or page events of its own.
    if (Page->IsSubReport()) {
        ShowBandTree(Page);
        return;
    }
    FIsFirstBand = true;
    FReport->DoNotifyEvent(Page, Page->OnBeforePrint);
    if (TdudDataSet* ds = Page->DataSet()) {
        ds->First();
        while (!ds->Eof() && !Terminated(FReport)) {
            ShowPage();
            ds->Next();
        }
    } else {
        // Without a data set, PageCount tells how many times the page is repeated; zero prints
        // none.
        for (int i = 0; i < Page->PageCount() && !Terminated(FReport); ++i)
            ShowPage();
    }
    FReport->DoNotifyEvent(Page, Page->OnAfterPrint);
}

void TdudEngine::ShowPage() {
    // An empty page is allowed through when both the page and the report options say PrintIfEmpty.
    if (!CanShow(FPage, FPage->PrintIfEmpty && FReport->EngineOptions().PrintIfEmpty)) return;
    InitPage();
    ShowNullBand();
    // One of three sources builds the content: the report's callback, else the page's script
    // event, else the band tree. A manual build thus replaces the tree.
    if (FReport->OnManualBuild)
        FReport->OnManualBuild(FPage);
    else if (!Trim(FPage->OnManualBuild).empty())
        FReport->DoNotifyEvent(FPage, FPage->OnManualBuild);
    else
        ShowBandTree(FPage);
    // Must be set before EndPage, which uses it to print the summary and to apply the footer's
    // last-page rule.
    FIsLastPage = true;
    if (FPage->EndlessHeight || FPage->EndlessWidth) {
        // FPageWidth is already in engine units, whereas margins and paper sizes need the factor
        // fr01cm. The margins are added back because FPageWidth excludes them.
        const double width = FPage->EndlessWidth
                                 ? FPage->LeftMargin * fr01cm + FPageWidth + FPage->RightMargin * fr01cm
                                 : FPage->PaperWidth() * fr01cm;
        const double height = FPage->EndlessHeight
                                  ? GetPageHeight() + (FPage->TopMargin + FPage->BottomMargin) * fr01cm
                                  : FPage->PaperHeight() * fr01cm;
        UpdatePageDimensions(width, height);
    }
    EndPage();
    FIsLastPage = false;
    // Comes after EndPage so that the summary and footers are already out when the values due at
    // the end of this report page are completed.
    DoProcessState(nullptr, paReportPageFinished);
}

void TdudEngine::UpdatePageDimensions(double Width, double Height) {
    if (FPreviewPages) FPreviewPages->UpdatePageDimensions(FPage, Width, Height);
}

void TdudEngine::InitPage() {
    // The order of the entries decides whether title or page header prints first in AddPage.
    // Either band may be null here.
    FHeaderList->Clear();
    TdudBand* title = FPage->FindBand(TdudReportTitle::StaticClassInfo());
    TdudBand* header = FPage->FindBand(TdudPageHeader::StaticClassInfo());
    if (FPage->TitleBeforeHeader) {
        FHeaderList->AddItem(title, 0, false);
        FHeaderList->AddItem(header, 0, false);
    } else {
        FHeaderList->AddItem(header, 0, false);
        FHeaderList->AddItem(title, 0, false);
    }
    // The printable area, without margins: a paper height of 297 with margins of 10 and 10 gives
    // 277 times fr01cm.
    FPageHeight = (FPage->PaperHeight() - FPage->TopMargin - FPage->BottomMargin) * fr01cm;
    FPageWidth = (FPage->PaperWidth() - FPage->LeftMargin - FPage->RightMargin) * fr01cm;
    FCurX = FCurY = 0;
    FCurColumn = 1;
    FPageCurX = 0;
    FIsFirstPage = true;
    FIsLastPage = false;
    if (TdudCustomOutline* outline = Outline()) outline->LevelRoot();
    if (FPage->ResetPageNumbers && FPreviewPages) FPreviewPages->ResetLogicalPageNumber();
    // Continues on the last page of the store instead of opening a new one, provided there is one.
    // No AddPage happens on this path, so the page header is not printed again.
    if (FPreviewPages && FPreviewPages->Count() > 0 && FPage->PrintOnPreviousPage) {
        FPreviewPages->SetCurPage(FPreviewPages->Count() - 1);
        int column = 0;
        double x = 0;
        FPreviewPages->GetLastColumnPos(column, x);
        // True when the content starts afresh across the page: there are fewer than two columns,
        // or a title is to be shown above them. Otherwise printing resumes in the column where the
        // earlier page stopped.
        const bool caseT = FPage->Columns() < 2 || (title && FPage->ShowTitleOnPreviousPage);
        if (caseT) {
            x = 0;
            column = 0;
        }
        FCurY = FPreviewPages->GetLastY(x);
        if (column != 0)
            FCurColumn = column;
        else
            FFirstColumnY = FCurY;
        FHeaderList->RemoveItem(title);
        if (caseT) {
            // Pretends to be in the last column while the title prints, so that a call of
            // NewColumn would go straight to a new page. With 3 columns this is 3; the real column
            // 1 is set afterwards.
            FCurColumn = std::max(1, FPage->Columns());
            if (title) ShowBand(title);
            FCurColumn = 1;
            FFirstColumnY = FCurY;
        }
    } else {
        AddPage();
        FFirstColumnY = FCurY;
    }
    // Shown first and listed afterwards: AddPage above has already run, so listing it earlier
    // would print it twice on the first page.
    if (TdudBand* columnHeader = FPage->FindBand(TdudColumnHeader::StaticClassInfo())) {
        ShowBand(columnHeader);
        AddToHeaderList(columnHeader);
    }
    FHeaderList->RemoveItem(title);
    AddPageOutline();
}

void TdudEngine::AddPage() {
    // The new page holds no footer yet, so FreeSpace must go back to reserving the full
    // FooterHeight.
    FPrevFooterHeight = 0;
    if (FPreviewPages) FPreviewPages->AddPage(FPage);
    FCurY = 0;
    if (auto* overlay = dynamic_cast<TdudOverlay*>(FPage->FindBand(TdudOverlay::StaticClassInfo())))
        if (!overlay->PrintOnTop) ShowBand(overlay);
    // An overlay shown below the content takes no room: the bands start again at the top.
    FCurY = 0;
    const double savedX = FCurX;
    FFirstColumnY = 0;
    for (int i = 0; i < FHeaderList->Count(); ++i) {
        TdudHeaderListItem* item = FHeaderList->Items(i);
        TdudBand* band = item->Band;
        FCurX = item->Left;
        // The band that asked for this new page is about to be shown by its caller, so reprinting
        // it here would double it.
        if (band && band == FStartNewPageBand) continue;
        if (auto* ph = dynamic_cast<TdudPageHeader*>(band))
            if (FIsFirstPage && !ph->PrintOnFirstPage) {
                if (ph->PrintChildIfInvisible && ph->Child()) ShowBand(ph->Child());
                continue;
            }
        if (!band) continue;
        // A header that is part of the kept block comes back when NewPage pastes the block.
        // Reprinting it as well would show it twice, except while a footer is being kept.
        if (FKeeping && FKeepHeader) {
            auto* kept = dynamic_cast<TdudDataBand*>(FKeepBand);
            if (kept && band == kept->FHeader && !FKeepFooter) continue;
        }
        if (FKeeping && item->IsInKeepList && !FKeepFooter) continue;
        // Leaves out the header at which the page broke, which NewPage notes in FLastBandOnPage,
        // and all data headers while FDontShowHeaders is set.
        if (dynamic_cast<TdudHeader*>(band) && (FDontShowHeaders || band == FLastBandOnPage)) continue;
        if (dynamic_cast<TdudGroupHeader*>(band) && FDontShowHeaders) continue;
        const int savedLine = CurLine, savedThrough = CurLineThrough;
        // Overflow marks the band as a reprint. The line counters are lent the values the band had
        // when first shown and are restored by the guard, so numbering of the data continues
        // undisturbed.
        band->Overflow = true;
        CurLine = band->FLineN;
        CurLineThrough = band->FLineThrough;
        FCallFromAddPage = true;
        FCallFromPHeader = dynamic_cast<TdudPageHeader*>(band) != nullptr;
        // The entry is emptied before ShowBand, so a page begun while the title is showing finds
        // null in its place.
        const bool isTitle = dynamic_cast<TdudReportTitle*>(band) != nullptr;
        // The title prints once.
        if (isTitle) item->Band = nullptr;
        {
            platform::ScopeExit cleanup([&] {
                band->Overflow = false;
                FCallFromAddPage = FCallFromPHeader = false;
                CurLine = savedLine, CurLineThrough = savedThrough;
            });
            ShowBand(band);
        }
        // Further columns of this page start below the header, at its stretched height.
        if (dynamic_cast<TdudPageHeader*>(band)) FFirstColumnY = band->FStretchedHeight;
        if (isTitle && FIsFirstBand) FTitlePrinted = true;
    }
    FCurX = savedX;
}

// Places a page footer or overlay directly at FCurY, without going through ShowBand. Stretch and
// UnStretch must stay paired, which the guard ensures on the early return as well.
void TdudEngine::ShowFooter(TdudBand* Band) {
    if (!Band) return;
    Stretch(Band);
    {
        platform::ScopeExit cleanup([&] { UnStretch(Band); });
        if (Band->Visible()) {
            Band->SetLeft(0);
            Band->SetTop(FCurY);
            bool output = true;
            if (auto* pf = dynamic_cast<TdudPageFooter*>(Band)) {
                // On a one-page report both FIsFirstPage and FIsLastPage are true, so either rule
                // can suppress the footer, and PrintOnSinglePage overrides both. The last-page
                // rule is waived while the summary prints, because a page ended by it is not the
                // last one.
                const bool skip = (FIsFirstPage && !pf->PrintOnFirstPage) ||
                                  (FIsLastPage && !pf->PrintOnLastPage && !FInEndPageSummary);
                if (skip && !(pf->PrintOnSinglePage && FIsFirstPage && FIsLastPage)) output = false;
            }
            if (!output) return;
            if (FinalPass) Band->CreateFillMemo();
            // Prevents a second copy when the footer already stands on the current page. FCurY
            // advances in both cases.
            if (FPreviewPages && !FPreviewPages->BandExists(Band)) {
                // A footer's deferred values wait in the dictionary like any band's.
                SaveDeferredValues(Band);
                FPreviewPages->AddObject(Band);
            }
            FCurY += Band->Height();
        }
    }
    DoProcessState(Band, paDefault);
}

void TdudEngine::EndPage() {
    // While the summary prints, the column has already been ended by the outer call, so an EndPage
    // nested in it must not end it again.
    if (!FCallFromEndPage) EndColumn();
    if (!FIsLastPage) {
        FCurX = FPageCurX;
        FCurColumn = 1;
    }
    if (FPage->Columns() > 1 && FPreviewPages) FPreviewPages->UpdatePageLastColumn(FCurColumn, FCurX, false);
    // True for the outermost call on the last page. A page break inside the summary calls EndPage
    // again with FCallFromEndPage set and does not start another summary.
    const bool reportEnds = FIsLastPage && !FCallFromEndPage;
    const bool wasAtReportEnd = FAtReportEnd;
    // Stays set through the summary, footer and overlay, so DoProcessState can complete report
    // totals printed there. The old value is restored on exit, which keeps nested calls correct.
    FAtReportEnd = FAtReportEnd || reportEnds;
    platform::ScopeExit atEnd([&] { FAtReportEnd = wasAtReportEnd; });
    if (reportEnds) {
        TdudBand* summary = FPage->FindBand(TdudReportSummary::StaticClassInfo());
        FCallFromEndPage = true;
        FInEndPageSummary = true;
        {
            platform::ScopeExit cleanup([&] {
                FCallFromEndPage = false;
                FInEndPageSummary = false;
            });
            // The report's totals are due at its end whether or not a summary
            // closes it (the summary completes those it prints itself).
            if (summary) ShowBand(summary);
            DoProcessState(nullptr, paReportFinished);
        }
        // ShowPage sized the endless page before the summary was printed, so the size is updated
        // with the larger FCurY.
        if (summary && FPage->EndlessHeight)
            UpdatePageDimensions(FPage->LeftMargin * fr01cm + FPageWidth + FPage->RightMargin * fr01cm,
                                 GetPageHeight() + (FPage->TopMargin + FPage->BottomMargin) * fr01cm);
    }
    if (auto* pf = dynamic_cast<TdudPageFooter*>(FPage->FindBand(TdudPageFooter::StaticClassInfo()))) {
        // Pins the footer to the bottom: height 1000 and footer 40 give 960. On an endless page at
        // FCurY 500 with no column footer the height is 540, so the footer follows the content at
        // 500.
        FCurY = GetPageHeight() - pf->Height();
        // Remembers the height of a footer printed at the end, for a following report page that
        // continues on the same sheet. FreeSpace then reserves this height instead of that page's
        // own footers.
        FPrevFooterHeight = FIsLastPage && pf->PrintOnLastPage && !FCallFromEndPage ? pf->Height() : 0;
        ShowFooter(pf);
    }
    if (auto* overlay = dynamic_cast<TdudOverlay*>(FPage->FindBand(TdudOverlay::StaticClassInfo())))
        if (overlay->PrintOnTop) {
            FCurY = 0;
            ShowFooter(overlay);
        }
    FIsFirstPage = false;
}

void TdudEngine::NewPage() {
    if (FKeepBand && FKeeping) {
        // For a kept group header the band now being shown is what must fit, so its height is used
        // instead of the header's.
        const double bandHeight =
            dynamic_cast<TdudGroupHeader*>(FKeepBand) && FCurBand ? FCurBand->Height() : FKeepBand->Height();
        const double h = bandHeight + FCurY - FKeepCurY;
        // Gives up a keep that would not fit on a fresh page either. With room for 850, a keep
        // started at 600 and now at 900 with a band of 200 needs 500 and moves; one started at 100
        // needs 1000 and is dropped.
        if (h > GetPageHeight() - FooterHeight() - HeaderHeight(false)) {
            FKeeping = false;
            FAggregates->EndKeep();
            if (dynamic_cast<TdudGroupHeader*>(FKeepBand)) {
                // Listing the group header again after FKeeping is cleared gives its entry
                // IsInKeepList false, so AddPage now reprints it.
                RemoveFromHeaderList(FKeepBand);
                AddToHeaderList(FKeepBand);
            }
        }
    }
    TdudBand* movedHeader = nullptr;
    if (FKeeping && FPreviewPages) {
        // The kept band's contribution is taken out before the old page's footer is printed, and
        // is added again after the paste below.
        if (FKeepFooter && !FKeepHeader) FAggregates->DeleteValue(FKeepBand);
        FPreviewPages->CutObjects(FKeepPosition);
        // A last position other than FCurY means the cut removed something. The data header is
        // then unlisted so that AddPage does not print it, and is listed again once the block is
        // pasted.
        if (std::fabs(FPreviewPages->GetLastY(0) - FCurY) >= 0.0001)
            if (auto* data = dynamic_cast<TdudDataBand*>(FCurBand))
                if (data->KeepHeader && data->FHeader) {
                    movedHeader = data->FHeader;
                    RemoveFromHeaderList(movedHeader);
                }
    }
    FLastBandOnPage = FCurBand;
    // The kept objects have been cut by now, so the footer closes the old page without them.
    EndPage();
    if (FPage->EndlessHeight && FPreviewPages)
        FPreviewPages->UpdatePageDimension(
            FPreviewPages->Count() - 1, FPageWidth / fr01cm + FPage->LeftMargin + FPage->RightMargin,
            FCurY / fr01cm + FPage->TopMargin + FPage->BottomMargin, FPage->Orientation());
    AddPage();
    FLastBandOnPage = nullptr;
    if (FKeeping && FPreviewPages) {
        FAggregates->EndKeep();
        FSubSaveCurY = FCurY;
        // The block goes below the reprinted headers. Outline entries and anchors made since the
        // keep began are shifted by the same height so that they still point at their objects.
        FPreviewPages->PasteObjects(0, FCurY);
        FSubSavePageN = FPreviewPages->CurPage();
        if (TdudCustomOutline* outline = Outline())
            outline->ShiftItems(FKeepOutline, static_cast<int>(std::nearbyint(FCurY)));
        FPreviewPages->ShiftAnchors(FKeepAnchor, static_cast<int>(std::nearbyint(FCurY)));
        FCurY = FPreviewPages->GetLastY(0);
        if (FKeepFooter && !FKeepHeader) FAggregates->AddValue(FKeepBand);
        if (movedHeader) AddToHeaderList(movedHeader);
    }
    // A keep ends with the page break, whether its objects were moved or not.
    FKeeping = false;
    FKeepHeader = false;
    FKeepCurY = 0;
    FKeepBand = nullptr;
    AddPageOutline();
}

void TdudEngine::NewColumn() {
    // Columns count from 1: of 3 columns, column 3 leads to a new page and column 1 to column 2. A
    // page without columns goes to NewPage each time.
    if (FCurColumn >= FPage->Columns()) {
        NewPage();
        return;
    }
    if (FKeeping && FPreviewPages) {
        if (FKeepFooter) FAggregates->DeleteValue(FKeepBand);
        FPreviewPages->CutObjects(FKeepPosition);
        // Falls back to the end of what remains after the cut, so the column footer directly
        // follows it.
        FCurY = FPreviewPages->GetLastY(0);
    }
    FLastBandOnPage = FCurBand;
    EndColumn();
    AddColumn();
    FLastBandOnPage = nullptr;
    if (FKeeping && FPreviewPages) {
        FAggregates->EndKeep();
        // Unlike a new page, the block is pasted at the offset of the new column.
        FPreviewPages->PasteObjects(FCurX, FCurY);
        FPreviewPages->ShiftAnchors(FKeepAnchor, static_cast<int>(std::nearbyint(FCurY)));
        FCurY = FPreviewPages->GetLastY(FCurX);
        if (FKeepFooter) FAggregates->AddValue(FKeepBand);
    }
    FKeeping = false;
    FKeepHeader = false;
    FKeepCurY = 0;
    FKeepBand = nullptr;
}

void TdudEngine::AddColumn() {
    ++FCurColumn;
    double x = 0;
    // The list counts from 0, so column 2 reads entry 1. A missing or unreadable position gives
    // offset 0.
    if (FCurColumn - 1 < FPage->ColumnPositions().Count()) {
        try {
            x = dudStrToFloat(FPage->ColumnPositions()[FCurColumn - 1]) * fr01cm;
        } catch (const std::exception&) {
            x = 0;
        }
    }
    FCurY = FFirstColumnY;
    for (int i = 0; i < FHeaderList->Count(); ++i) {
        TdudHeaderListItem* item = FHeaderList->Items(i);
        TdudBand* band = item->Band;
        // The page header belongs to the whole page and is not repeated per column. Also left out
        // are the band at which the column broke and headers belonging to a keep, which are pasted
        // afterwards.
        if (!band || dynamic_cast<TdudPageHeader*>(band) || band == FLastBandOnPage || item->IsInKeepList ||
            FKeepHeader)
            continue;
        FCurX = item->Left + x;
        // Prints the header with its child bands straight to the preview pages, without ShowBand.
        // The walk stops if a child leads back to the first band.
        for (TdudBand* b = band; b;) {
            b->Overflow = true;
            Stretch(b);
            {
                platform::ScopeExit cleanup([&] {
                    UnStretch(b);
                    b->Overflow = false;
                });
                if (b->Visible()) {
                    b->SetLeft(FCurX);
                    b->SetTop(FCurY);
                    if (FinalPass) b->CreateFillMemo();
                    if (FPreviewPages) FPreviewPages->AddObject(b);
                    FCurY += b->Height();
                }
            }
            TdudBand* next = (b->Visible() || b->PrintChildIfInvisible) ? b->Child() : nullptr;
            if (next == band) break;
            b = next;
        }
    }
    FCurX = FPageCurX + x;
}

// The footer is put directly under the column's last band. Its values are completed after it is
// placed, and UnStretch has run by then.
void TdudEngine::EndColumn() {
    TdudBand* footer = FPage->FindBand(TdudColumnFooter::StaticClassInfo());
    if (!footer) {
        // A column's values are due at its end, footer or not.
        DoProcessState(nullptr, paColumnFinished);
        return;
    }
    Stretch(footer);
    {
        platform::ScopeExit cleanup([&] { UnStretch(footer); });
        if (footer->Visible()) {
            footer->SetLeft(FCurX - FPageCurX);
            footer->SetTop(FCurY);
            if (FPreviewPages) FPreviewPages->AddObject(footer);
            FCurY += footer->Height();
        }
    }
    DoProcessState(footer, paColumnFinished);
}

// ---- Space on the page ----------------------------------------------------------------------

double TdudEngine::GetPageHeight() {
    // An endless page is as tall as its content so far plus the footers, so the answer grows with
    // FCurY.
    if (FPage && FPage->EndlessHeight) return FooterHeight() + FCurY;
    return FPageHeight;
}

double TdudEngine::FreeSpace() {
    // A fixed large number is needed: on an endless page the formula below would cancel out to 0
    // and nothing would seem to fit.
    if (FPage && FPage->EndlessHeight) return 1000000;
    if (FPrevFooterHeight != 0) return GetPageHeight() - FPrevFooterHeight - FCurY;
    return GetPageHeight() - FooterHeight() - FCurY;
}

double TdudEngine::FooterHeight() {
    if (!FPage) return 0;
    double h = 0;
    if (TdudBand* b = FPage->FindBand(TdudColumnFooter::StaticClassInfo())) h += b->Height();
    if (TdudBand* b = FPage->FindBand(TdudPageFooter::StaticClassInfo())) h += b->Height();
    return h;
}

// Column and page headers count with their child bands; reprinted headers, when asked for, count
// with their own height.
double TdudEngine::HeaderHeight(bool AddReprintOnNewPage) {
    if (!FPage) return 0;
    double h = 0;
    auto chain = [&](TdudBand* b) {
        for (TdudBand* c = b; c; c = c->Child()) {
            h += c->Height();
            if (c->Child() == b) break;
        }
    };
    chain(FPage->FindBand(TdudColumnHeader::StaticClassInfo()));
    chain(FPage->FindBand(TdudPageHeader::StaticClassInfo()));
    if (AddReprintOnNewPage)
        for (int i = 0; i < FHeaderList->Count(); ++i) {
            TdudBand* b = FHeaderList->Items(i)->Band;
            if (b && !dynamic_cast<TdudPageHeader*>(b) && !dynamic_cast<TdudColumnHeader*>(b))
                h += b->Height();
        }
    return h;
}

void TdudEngine::ShowBand(const TdudClassInfo* BandClass) {
    if (FPage)
        if (TdudBand* b = FPage->FindBand(BandClass)) ShowBand(b);
}

// ---- Keeps, headers and outline ----------------------------------------------------------------

void TdudEngine::StartKeep(TdudBand* Band, int Position) {
    // Keeps do not nest: the outer one holds until it ends. The first band starts none, as moving
    // it to another page would leave an empty one behind.
    if (FKeeping || FIsFirstBand) return;
    FKeepCurY = FCurY;
    FKeeping = true;
    FKeepBand = Band;
    // A nonzero Position lets the caller begin the block at an earlier object; 0 means from here
    // on.
    FKeepPosition = Position != 0 ? Position : (FPreviewPages ? FPreviewPages->GetCurPosition() : 0);
    FKeepAnchor = FPreviewPages ? FPreviewPages->GetAnchorCurPosition() : 0;
    FKeepOutline = Outline() ? Outline()->GetCurPosition() : nullptr;
    FAggregates->StartKeep();
}

void TdudEngine::EndKeep(TdudBand* Band) {
    // A band whose own StartKeep was ignored cannot end the keep of another, because the bands
    // must match.
    if (!FKeeping || Band != FKeepBand) return;
    FKeepPosition = 0;
    FKeeping = false;
    FKeepBand = nullptr;
    FAggregates->EndKeep();
    FKeepHeader = false;
}

// Ends the keep whichever band began it, leaving the objects where they are.
void TdudEngine::BreakAllKeep() {
    FKeepPosition = 0;
    FKeeping = false;
    FKeepBand = nullptr;
    FAggregates->EndKeep();
    FKeepHeader = false;
}

void TdudEngine::AddToHeaderList(TdudBand* Band) {
    bool reprint = false;
    if (auto* h = dynamic_cast<TdudHeader*>(Band)) reprint = h->ReprintOnNewPage;
    if (auto* g = dynamic_cast<TdudGroupHeader*>(Band)) reprint = g->ReprintOnNewPage;
    if (dynamic_cast<TdudColumnHeader*>(Band)) reprint = true;
    if (!reprint) return;
    // Marks a group or column header listed during a keep, so that AddPage does not reprint it
    // while its block is being moved. Data headers are left unmarked and are tested separately
    // there.
    FHeaderList->AddItem(Band, FPageCurX, FKeeping && !dynamic_cast<TdudHeader*>(Band));
}

void TdudEngine::RemoveFromHeaderList(TdudBand* Band) {
    if (Band) FHeaderList->RemoveItem(Band);
}

TdudCustomOutline* TdudEngine::Outline() {
    return FPreviewPages ? FPreviewPages->Outline() : nullptr;
}

void TdudEngine::AddPageOutline() {
    TdudCustomOutline* outline = Outline();
    if (!outline || !FPage || FPage->OutlineText.empty()) return;
    outline->LevelRoot();
    outline->AddItem(VarToStr(FReport->Calc(FPage->OutlineText)), 0);
}

void TdudEngine::AddBandOutline(TdudBand* Band) {
    if (!Band || Band->OutlineText.empty()) return;
    FReport->CurObject = Band->Name();
    TdudCustomOutline* outline = Outline();
    if (!outline || !Band->Visible()) return;
    // FCurY is already below the band here, so its height is subtracted to point at its top: 300
    // with a stretched height of 80 gives 220.
    const double height = Band->Stretched ? Band->FStretchedHeight : Band->Height();
    outline->AddItem(VarToStr(FReport->Calc(Band->OutlineText)),
                     static_cast<int>(std::nearbyint(FCurY - height)));
}

void TdudEngine::OutlineUp(TdudBand* Band) {
    if (Band && !Band->OutlineText.empty())
        if (TdudCustomOutline* outline = Outline()) outline->LevelUp();
}

// ---- Deferred values ----------------------------------------------------------------------------

// A value whose moment never came would print empty without a word (one
// the script was to compute and never did): the run names it among its
// errors instead.
void TdudEngine::ReportPendingValues() {
    TdudPostProcessor* pp = PostProcessor();
    // A stopped run reports nothing, since pending values are to be expected there.
    if (!pp || FReport->Terminated()) return;
    for (const std::string& name : pp->PendingNames())
        FReport->Errors().Add("The deferred value of " + name + " was never computed");
}

void TdudEngine::DoProcessState(TdudBand* Band, TdudProcessAtMode Mode) {
    // While locked, neither deferred values are completed nor aggregates reset.
    if (FLockResetAggregates) return;
    // Derives the moment from the kind of footer or summary. For other bands the mode stays
    // paDefault, so no values are completed and the call merely resets their aggregates.
    if (Mode == paDefault && Band) {
        if (dynamic_cast<TdudGroupFooter*>(Band))
            Mode = paGroupFinished;
        else if (dynamic_cast<TdudFooter*>(Band))
            Mode = paDataFinished;
        else if (dynamic_cast<TdudPageFooter*>(Band))
            Mode = paPageFinished;
        else if (dynamic_cast<TdudReportSummary*>(Band))
            Mode = paReportPageFinished;
    }
    if (Mode != paDefault && PostProcessor()) {
        TdudBand* saved = FCurBand;
        // Deferred expressions read their totals through GetAggregateValue, which looks at
        // FCurBand; the guard puts the previous band back.
        FCurBand = Band;
        platform::ScopeExit cleanup([&] { FCurBand = saved; });
        PostProcessor()->ProcessExpressions(FReport, Band, Mode);
        // A report total printed in the summary, or in the footers of the
        // last page, is registered only as that band is shown: it is
        // completed here, before the band's aggregates start again.
        if (FAtReportEnd && (dynamic_cast<TdudReportSummary*>(Band) || dynamic_cast<TdudPageFooter*>(Band) ||
                             dynamic_cast<TdudOverlay*>(Band)))
            PostProcessor()->ProcessExpressions(FReport, Band, paReportFinished);
    }
    // Comes last, because the deferred values above still need the totals that this clears. A null
    // band, as at the end of a report page, resets nothing.
    if (Band) FAggregates->Reset(Band);
}
