// Printing one band: print events and data, stretching objects to their
// contents and shifting the objects below, sizing the band, the fit test
// with page and column breaks or splitting, placing it in the prepared
// pages, subreports, and restoring the template afterwards.
#include <algorithm>
#include <cmath>

#include "framework/Text.h"
#include "platform/ScopeExit.h"
#include "report/dudEngine.h"

namespace {

constexpr double kTolerance = 0.0001;

// Returns a copy of the child list, so callers can add or remove children while looping. The copy
// holds plain pointers and does not keep a deleted child alive.
std::vector<TdudComponent*> ObjectsOf(TdudComponent* C) {
    return C->Objects().List();
}

// An object as a T: by its known kind (a produced cell's), else by a cast.
template <class T> T* As(TdudComponent* O, const bool* KnownIs) {
    // The cast on this path is unchecked, so a flag that is set must be right for the object. A
    // null KnownIs means the kind is unknown and has to be found out.
    if (KnownIs) return *KnownIs ? static_cast<T*>(O) : nullptr;
    return dynamic_cast<T*>(O);
}

} // namespace

// ---- Stretching ------------------------------------------------------------------------------------

void TdudEngine::Stretch(TdudComponent* Container) {
    auto* band = dynamic_cast<TdudBand*>(Container);
    if (band) FCurBand = band;
    // The shift tree is prepared before events run and heights change. The loop below then records
    // each object's growth for ShiftObjects.
    PrepareShiftTree(Container);
    auto* container = dynamic_cast<TdudReportComponent*>(Container);
    FReport->CurObject = Container->Name();
    if (band) band->BeforePrint();
    if (container) FReport->DoBeforePrint(container);
    bool stretched = false;
    bool onParent = false;
    // Cells produced by vertical bands already hold their column's data.
    const int produced = container ? container->OriginalObjectsCount() : -1;
    // Objects from index produced onwards are cells: with produced = 3, objects 0 to 2 belong to
    // the template and object 3 is cell 0. A value of -1 means there are no cells.
    int index = -1;
    for (TdudComponent* o : ObjectsOf(Container)) {
        ++index;
        const bool cell = produced != -1 && index >= produced;
        const TVCellKind* known = cell ? ProducedVCell(Container, index - produced, o) : nullptr;
        if (auto* sub = As<TdudSubreport>(o, known ? &known->Subreport : nullptr))
            if (sub->PrintOnParent) onParent = true;
        auto* rc = As<TdudReportComponent>(o, known ? &known->Component : nullptr);
        if (!rc) continue;
        FReport->CurObject = o->Name();
        if (!cell) rc->BeforePrint();
        // Events and data are skipped for an invisible container, though BeforePrint above has
        // still run for its own objects, matching the AfterPrint that UnStretch calls whether or
        // not the container is visible.
        if (Container->Visible() && !cell) {
            FReport->DoBeforePrint(rc);
            if (auto* view = dynamic_cast<TdudView*>(o))
                if (view->Visible() && view->Processing().ProcessAt == paDefault) {
                    // Data is read only after the before-print event, so a handler can still hide
                    // the view. Views with another ProcessAt value are not filled here.
                    view->GetData();
                    FReport->DoNotifyEvent(view, view->OnAfterData);
                }
        }
        FShiftEngine->InitShiftAmount(o, 0);
        auto* s = As<TdudStretcheable>(o, known ? &known->Stretcheable : nullptr);
        if (s && Container->Visible() && o->Visible() &&
            (s->StretchMode() != smDontStretch || s->CanShrink())) {
            const double h = s->Height();
            const double c = s->CalcHeight();
            if ((s->StretchMode() != smDontStretch && c > h) || (s->CanShrink() && c < h)) {
                // Records the change in height, which ShiftObjects uses later. An object of 20
                // that needs 35 gives 15; one that may shrink and needs 12 gives -8. Without
                // CanShrink, a smaller content leaves the height alone.
                FShiftEngine->InitShiftAmount(o, c - h);
                if (std::fabs(c - s->Height()) > kTolerance) s->SetHeight(c);
                stretched = true;
            }
        }
    }
    if (!Container->Visible()) return;
    if (stretched) FShiftEngine->ShiftObjects(Container);
    // This comes after the shift, so subreports start at their final positions, and before the
    // bottom is measured, so the views they add count towards the height.
    if (onParent) DoSubReports(Container);
    double bottom = 0;
    for (TdudComponent* o : ObjectsOf(Container))
        bottom = std::max(bottom, o->Top() + o->Height());
    // A band that is not Stretched keeps its height even if its contents reach lower; a container
    // that is no band takes the measured bottom.
    if (!band || band->Stretched) Container->SetHeight(bottom);
    FReport->CurObject = Container->Name();
    if (band) FReport->DoNotifyEvent(band, band->OnAfterCalcHeight);
    index = -1;
    // Objects with smMaxHeight need the final bottom, hence a second pass: with bottom 50 and top
    // 10 the height becomes 40. The list is fetched again because subreports may have added views.
    // Since produced was read on entry, those views are not taken for cells.
    for (TdudComponent* o : ObjectsOf(Container)) {
        ++index;
        const TVCellKind* known =
            produced != -1 && index >= produced ? ProducedVCell(Container, index - produced, o) : nullptr;
        if (auto* s = As<TdudStretcheable>(o, known ? &known->Stretcheable : nullptr))
            if (s->StretchMode() == smMaxHeight) s->SetHeight(bottom - s->Top());
    }
}

// Undoes Stretch, and each Stretch must be followed by one call. After-print events for the
// objects run first, while they still hold their printed state; then AfterPrint runs on each
// object, then the container's own event and AfterPrint. Children added for this printing are
// deleted last.
void TdudEngine::UnStretch(TdudComponent* Container) {
    auto* band = dynamic_cast<TdudBand*>(Container);
    auto* container = dynamic_cast<TdudReportComponent*>(Container);
    const int produced = container ? container->OriginalObjectsCount() : -1;
    // Produced cells are known without casts.
    auto kindOf = [&](int Index, TdudComponent* O) {
        return produced != -1 && Index >= produced ? ProducedVCell(Container, Index - produced, O) : nullptr;
    };
    if (Container->Visible()) {
        int index = -1;
        for (TdudComponent* o : ObjectsOf(Container)) {
            const TVCellKind* known = kindOf(++index, o);
            auto* rc = As<TdudReportComponent>(o, known ? &known->Component : nullptr);
            if (!rc) continue;
            FReport->CurObject = o->Name();
            if (known && known->View)
                FReport->DoAfterPrint(static_cast<TdudView*>(o));
            else
                FReport->DoAfterPrint(rc);
        }
    }
    // Anchor updates stay off while the objects and the band are reset one after another, so a
    // size change in between does not move anchored children. The scope guard unlocks them even if
    // an event throws.
    Container->LockAnchorsUpdate();
    {
        platform::ScopeExit cleanup([&] { Container->UnlockAnchorsUpdate(); });
        int index = -1;
        for (TdudComponent* o : ObjectsOf(Container)) {
            const TVCellKind* known = kindOf(++index, o);
            if (auto* rc = As<TdudReportComponent>(o, known ? &known->Component : nullptr)) rc->AfterPrint();
        }
        if (auto* rc = dynamic_cast<TdudReportComponent*>(Container)) FReport->DoAfterPrint(rc);
        if (band) {
            band->AfterPrint();
            if (FinalPass) band->DisposeFillMemo();
        }
    }
    if (auto* rc = dynamic_cast<TdudReportComponent*>(Container); rc && rc->OriginalObjectsCount() != -1) {
        // Children added by vertical bands or by subreports printed on the parent stand behind the
        // template's own. With keep = 4 and nine children, the last five are deleted. Going from
        // the end leaves the first ones in place, and the count returns to -1, meaning nothing was
        // added.
        const int keep = rc->OriginalObjectsCount();
        // Their kinds go with them.
        if (Container == FVMasterBand) FVCells.clear();
        while (Container->Objects().Count() > keep)
            delete Container->Objects()[Container->Objects().Count() - 1];
        rc->SetOriginalObjectsCount(-1);
    }
}

// ---- Showing one band ------------------------------------------------------------------------------

void TdudEngine::OutputBandCopy(TdudBand* Band) {
    auto* copy = new TdudBand(FOutputTo); // owned by FOutputTo through the component tree
    // A copy is needed because Band itself is reset by UnStretch as soon as DoShow leaves its
    // inner block, while the nested output is still being collected.
    copy->AssignAllWithOriginals(Band);
    copy->SetName(Band->Name());
    if (FinalPass) copy->CreateFillMemo();
}

// Prints one band: an optional page break, cells for vertical bands, Stretch, the fit test,
// placing, UnStretch, then aggregate state and separate subreports. It can be re-entered, since
// NewPage and NewColumn may print further bands; FCallFromAddPage marks such calls and keeps them
// from breaking the page again.
void TdudEngine::DoShow(TdudBand* Band) {
    // A long run into a window lets the window answer (Cancel) between bands.
    FReport->KeepResponsive();
    if (Band->Vertical) {
        AddVBand(Band);
        return;
    }
    auto* data = dynamic_cast<TdudDataBand*>(Band);
    const bool multiColumn = data && data->Columns > 1;
    // Data bands and group headers are counted by line, so StartNewPage takes effect for them from
    // the second line on. The first line does not force a page; other bands break every time.
    const bool counted = data || dynamic_cast<TdudGroupHeader*>(Band);
    if (!FCallFromAddPage && Band->Visible() && Band->StartNewPage && !FOutputTo &&
        (!counted || Band->FLineN != 1)) {
        FStartNewPageBand = Band;
        if (auto* gh = dynamic_cast<TdudGroupHeader*>(Band); gh && gh->ResetPageNumbers && FPreviewPages)
            FPreviewPages->ResetLogicalPageNumber();
        NewPage();
        FStartNewPageBand = nullptr;
    }
    // A band crossed by vertical bands first produces its cells, one copy
    // per vertical column, and spreads them over pages when it is output.
    const bool crossTab = Band->FHasVBands && !dynamic_cast<TdudPageHeader*>(Band) && !FOutputTo;
    std::vector<int> vPages;
    const double savedX = FCurX;
    if (crossTab) {
        FCurBand = Band;
        Band->BeforePrint();
        FReport->DoBeforePrint(Band);
        ShowVBands(Band);
        FCurX = 0;
        // The line counters are set again after ShowVBands, so that expressions evaluated by
        // Stretch see this band's own line.
        CurLine = Band->FLineN;
        CurLineThrough = Band->FLineThrough;
        if (FPreviewPages) FPreviewPages->SetAddPageAction(apAdd);
        // A local copy, because a page break further down can show another crossed band and so
        // refill the shared list before this band is rendered.
        vPages = FVPageList;
    }
    Stretch(Band);
    // Kept for use after UnStretch, when Height may no longer be the printed one; CheckSubReports
    // needs it to find the top of the band again.
    Band->FStretchedHeight = Band->Height();
    // Read before UnStretch, because the reset may change the visibility that decides about
    // subreports below.
    const bool visible = Band->Visible();
    {
        // Runs at the end of this inner block, also on the early return and on exceptions, and
        // therefore before DoProcessState and CheckSubReports.
        platform::ScopeExit cleanup([&] { UnStretch(Band); });
        if (visible) {
            bool split = false;
            const bool nullBand = dynamic_cast<TdudNullBand*>(Band) != nullptr;
            // Bands that AddPage prints open a fresh page: breaking the page
            // for them would start the same page again, without end.
            if (!multiColumn && !dynamic_cast<TdudOverlay*>(Band) && !nullBand && !FCallFromAddPage &&
                Band->Height() - FreeSpace() > kTolerance) {
                auto* child = dynamic_cast<TdudChild*>(Band);
                // A child that fills the page with rows stops here: the flag ends the row
                // printing, and the row that no longer fits is neither placed nor processed.
                if (child && child->ToNRowsMode == rmTillPageEnds) {
                    FBreakShowBandTree = true;
                    return;
                }
                if (!FOutputTo) {
                    // While rows are being kept together, splitting is allowed only if the kept
                    // block plus this band would not fit a fresh page either. With 300 already
                    // kept and a band of 250, a page body of 850 can take all 550, so the band
                    // moves whole instead.
                    const bool splitKeep =
                        !FKeeping || FCurY - FKeepCurY + Band->Height() >
                                         GetPageHeight() - HeaderHeight(false) - FooterHeight();
                    // A band higher than the page is split even without AllowSplit, as moving it
                    // would never make it fit. Bands with vertical bands are exempt.
                    if ((Band->AllowSplit && splitKeep) ||
                        (Band->Height() > GetPageHeight() - FooterHeight() && !Band->FHasVBands)) {
                        // A forced split of a band that is not the first starts in a new column,
                        // so that as much as possible stays in one piece.
                        if (!Band->AllowSplit && Band->FLineThrough > 1 && !Band->StartNewPage) {
                            FCurBand = Band;
                            NewColumn();
                        }
                        // Keeping must end before DrawSplit, whose column breaks would otherwise
                        // meet a band that is both kept and already partly printed.
                        if (FKeeping && FKeepBand == Band) EndKeep(Band);
                        DrawSplit(Band);
                        split = true;
                    } else {
                        // Done before the break, so that values suppressed as repeats are printed
                        // again at the top of the next page or column.
                        if (!FKeeping) CheckSuppress(Band);
                        if (!(child && FCallFromPHeader && FCallFromAddPage)) NewColumn();
                    }
                }
            }
            // DrawSplit has already placed its parts and advanced FCurY, so a split band skips all
            // of this.
            if (!split) {
                if (!nullBand) {
                    // Example: with a column width of 200, a gap of 10 and current column 3, the
                    // band starts 420 to the right of FCurX.
                    Band->SetLeft(
                        multiColumn ? (data->ColumnWidth + data->ColumnGap) * (data->CurColumn() - 1) + FCurX
                                    : FCurX);
                    Band->SetTop(FCurY);
                }
                if (FOutputTo) {
                    OutputBandCopy(Band);
                } else {
                    if (FinalPass) Band->CreateFillMemo();
                    if (auto* summary = dynamic_cast<TdudReportSummary*>(Band);
                        summary && summary->PrintAtBottom) {
                        // Pushes the summary down by the unused space: with 300 free and a height
                        // of 80 it moves 220, and its lower edge meets the end of the free space.
                        FCurY += FreeSpace() - Band->FStretchedHeight;
                        Band->SetTop(FCurY);
                    }
                    // A band already present on the page is not added twice during AddPage, but
                    // FCurY still moves past it below.
                    if (FPreviewPages && !(FCallFromAddPage && FPreviewPages->BandExists(Band))) {
                        SaveDeferredValues(Band);
                        if (crossTab)
                            RenderVBand(Band, vPages, savedX);
                        else
                            FPreviewPages->AddObject(Band);
                    }
                }
                FCurY += Band->Height();
            }
        }
    }
    // Runs for invisible bands too, and after the band has been reset.
    DoProcessState(Band, paDefault);
    if (visible) CheckSubReports(Band);
}

void TdudEngine::SaveDeferredValues(TdudBand* Band) {
    // Without a post-processor there is nothing to defer. DoShow calls this before the band is
    // added, while the memos still hold this row's contents.
    if (TdudPostProcessor* pp = PostProcessor())
        for (TdudComponent* c : Band->AllObjects())
            if (auto* memo = dynamic_cast<TdudCustomMemoView*>(c))
                if (memo->Visible() && memo->IsPostProcessAllowed())
                    memo->SaveContentToDictionary(FReport, pp);
}

// Resets memos that suppress repeated values and prepares the band once more so their text
// appears. The band is stretched on entry and on exit, which keeps DoShow's final UnStretch
// paired.
void TdudEngine::CheckSuppress(TdudBand* Band) {
    bool any = false;
    for (TdudComponent* c : Band->AllObjects())
        if (auto* memo = dynamic_cast<TdudCustomMemoView*>(c); memo && memo->SuppressRepeated) {
            memo->ResetSuppress();
            any = true;
        }
    // Crossed bands are not prepared again: UnStretch would delete their produced cells, and
    // Stretch does not create new ones.
    if (!any || Band->FHasVBands) return;
    UnStretch(Band);
    CurLine = Band->FLineN;
    CurLineThrough = Band->FLineThrough;
    // Event handlers run a second time for the same row; this flag lets code tell that call from
    // the first.
    SecondScriptCall = true;
    platform::ScopeExit cleanup([&] { SecondScriptCall = false; });
    Stretch(Band);
}

// Prints a band in parts. Each round fills the band with the objects, or pieces of them, that fit
// into the free height, adds it to the pages, starts a new column and moves the rest up. Objects
// wait in work until they are fully printed.
void TdudEngine::DrawSplit(TdudBand* Band) {
    if (FinalPass) Band->CreateFillMemo();
    const std::vector<TdudComponent*> all = ObjectsOf(Band);
    std::vector<TdudComponent*> work;
    for (TdudComponent* o : all) {
        if (dynamic_cast<TdudSubreport*>(o)) continue;
        work.push_back(o);
        if (auto* s = dynamic_cast<TdudStretcheable*>(o)) {
            // From here on FSaveHeight holds the height still to be printed, while Height is cut
            // to the space at hand in each round.
            s->InitPart();
            s->FSaveHeight = s->Height();
        }
    }
    // Only detaches the objects; they are still needed through work and all.
    auto clearObjects = [&] {
        while (Band->Objects().Count() > 0)
            Band->Objects().Remove(Band->Objects()[Band->Objects().Count() - 1]);
    };
    clearObjects();
    const size_t n0 = work.size();
    int idle = 0;
    double free = FreeSpace();
    bool splitFlag = false;
    std::vector<TdudComponent*> shifted;
    std::vector<TdudComponent*> added;
    // Moves down by d what lies below o and overlaps it sideways. The shifted list limits each
    // object to one move per round, so two neighbours above it do not push it twice.
    auto shiftBelow = [&](TdudComponent* o, double d) {
        const double bottom = o->Top() + o->Height();
        for (TdudComponent* other : work) {
            if (other == o || std::find(shifted.begin(), shifted.end(), other) != shifted.end()) continue;
            if (other->Top() < bottom - kTolerance) continue;
            const bool overlap = other->Left() < o->Left() + o->Width() - kTolerance &&
                                 o->Left() < other->Left() + other->Width() - kTolerance;
            if (!overlap) continue;
            other->SetTop(other->Top() + d);
            shifted.push_back(other);
        }
    };
    // Puts back all children in their first order, subreports included, even after an exception.
    // UnStretch runs next and relies on the full list and its order.
    platform::ScopeExit cleanup([&] {
        clearObjects();
        for (TdudComponent* o : all)
            Band->Objects().Add(o);
    });
    while (!work.empty() && !FReport->Terminated()) {
        shifted.clear();
        added.clear();
        for (size_t i = 0; i < work.size();) {
            TdudComponent* o = work[i];
            double d = 0;
            double h = o->Height();
            bool fits = o->Top() + h <= free;
            auto* s = dynamic_cast<TdudStretcheable*>(o);
            if (s) {
                s->FSavedTop = s->Top();
                if (s->Top() < free) {
                    // The object is cut to the space above the break and draws what it can; d is
                    // the space left unused at its bottom. If no data remains, it fits and gets
                    // its whole remaining height back.
                    s->SetHeight(free - s->Top());
                    d = s->DrawPart();
                    h = s->FSaveHeight;
                    fits = !s->HasNextDataPart(free);
                }
            }
            if (fits) {
                o->SetHeight(h);
                TdudComponent* save = o;
                if (auto* rc = dynamic_cast<TdudReportComponent*>(o)) save = rc->GetSaveToComponent();
                Band->Objects().Add(save);
                added.push_back(save);
                work.erase(work.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            if (s && s->Top() < free) {
                shiftBelow(o, d);
                // Nothing was drawn, as the unused space equals the height. The whole object moves
                // to the break, so that subtracting free later puts it at the top of the next
                // part.
                if (std::fabs(d - s->Height()) < kTolerance) {
                    s->SetTop(free);
                    s->SetHeight(s->FSaveHeight);
                } else {
                    Band->Objects().Add(s);
                    added.push_back(s);
                    // Example: with 100 to print, 30 available and 4 unused, 26 were printed and
                    // 74 remain.
                    s->FSaveHeight = s->FSaveHeight - s->Height() + d;
                    splitFlag = true;
                }
            } else if (o->Height() > GetPageHeight() - FooterHeight()) {
                // Taller than any page can hold, so waiting would not help: it goes out whole in
                // this part.
                Band->Objects().Add(o);
                added.push_back(o);
                work.erase(work.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            } else if (o->Top() < free) {
                // An object that cannot be divided and crosses the break moves down to it. With
                // free = 100 and top 80, it and the objects below move by 20. The shift comes
                // first because it uses the object's old bottom.
                shiftBelow(o, free - o->Top());
                o->SetTop(free);
            }
            ++i;
        }
        // Two parts in a row that took nothing (not even one line fits the
        // space a fresh page offers) would repeat for ever: the rest
        // goes out as it is, cut by the page edge.
        idle = added.empty() ? idle + 1 : 0;
        if (idle >= 2) {
            for (TdudComponent* o : work) {
                if (auto* s = dynamic_cast<TdudStretcheable*>(o)) s->SetHeight(s->FSaveHeight);
                Band->Objects().Add(o);
                added.push_back(o);
            }
            work.clear();
        }
        double height = 0;
        for (TdudComponent* o : added)
            height = std::max(height, o->Top() + o->Height());
        Band->SetHeight(height);
        // Bottom alignment and smMaxHeight depend on the final height, which is known only for the
        // last part.
        if (work.empty())
            for (TdudComponent* o : added) {
                if (auto* v = dynamic_cast<TdudView*>(o); v && v->Align() == baBottom)
                    o->SetTop(height - o->Height());
                if (auto* s = dynamic_cast<TdudStretcheable*>(o); s && s->StretchMode() == smMaxHeight)
                    s->SetHeight(height - s->Top());
            }
        Band->SetLeft(FCurX);
        Band->SetTop(FCurY);
        if (FPreviewPages) FPreviewPages->AddObject(Band);
        FCurY += Band->Height();
        // Set again in each round, since bands printed by the previous NewColumn change the
        // current band.
        FCurBand = Band;
        if (!work.empty()) NewColumn();
        clearObjects();
        for (TdudComponent* o : work) {
            o->SetTop(o->Top() - free);
            if (auto* s = dynamic_cast<TdudStretcheable*>(o)) {
                // If nothing has been split or finished yet, the band is simply starting over on
                // the next page, so stretchable objects take back the top they had before being
                // pushed to the break.
                if (!splitFlag && work.size() == n0) s->SetTop(s->FSavedTop);
                // An object begun above the break gets a negative top, such as 60 - 100 = -40; its
                // remainder continues at the top edge.
                if (s->Top() < 0) s->SetTop(0);
                s->SetHeight(s->FSaveHeight);
            }
        }
        if (FinalPass) Band->CreateFillMemo();
        // Measured anew, as the bands NewColumn prints may leave a different amount of space.
        free = FreeSpace();
    }
}

// ---- Subreports ------------------------------------------------------------------------------------

void TdudEngine::DoSubReports(TdudComponent* Container) {
    if (FOutputTo) return; // nested calls run no subreports
    auto* rc = dynamic_cast<TdudReportComponent*>(Container);
    // Marks where the template's own children end, so that UnStretch deletes the views added
    // below.
    if (rc) rc->SetOriginalObjectsCount(Container->Objects().Count());
    auto output = std::make_unique<TdudNullBand>(nullptr);
    // While this is set, DoShow puts band copies into output instead of the prepared pages and
    // makes no page breaks.
    FOutputTo = output.get();
    const double savedX = FCurX, savedY = FCurY, savedPageX = FPageCurX;
    const int savedPage = FPreviewPages ? FPreviewPages->CurPage() : 0;
    const bool savedKeepFooter = FKeepFooter;
    {
        // Covers exceptions only. The normal path restores the position itself and clears
        // FOutputTo after the views have moved, in both cases before output is destroyed.
        platform::ScopeFail undo([&] {
            FOutputTo = nullptr;
            FCurX = savedX, FCurY = savedY, FPageCurX = savedPageX;
        });
        for (TdudComponent* o : ObjectsOf(Container)) {
            auto* sub = dynamic_cast<TdudSubreport*>(o);
            if (!sub || !sub->Visible() || !sub->PrintOnParent || !sub->Page()) continue;
            FPageCurX = savedPageX + sub->Left();
            // Positions are relative to the container, so the absolute coordinates in output can
            // serve directly as coordinates inside it.
            FCurX = sub->Left();
            FCurY = sub->Top();
            TdudReportPage* savedPageObj = FPage;
            RunPage(sub->Page());
            FPage = savedPageObj;
            if (FPreviewPages) FPreviewPages->SetCurPage(savedPage);
            FKeepFooter = savedKeepFooter;
        }
    }
    FCurX = savedX, FCurY = savedY, FPageCurX = savedPageX;
    // Every view the subreports produced moves into the container.
    std::vector<TdudComponent*> views;
    for (TdudComponent* c : output->AllObjects())
        if (dynamic_cast<TdudView*>(c) && !dynamic_cast<TdudSubreport*>(c)) views.push_back(c);
    for (TdudComponent* c : views) {
        // Read before the parent changes, since the offset of the band copy is lost then: a view
        // at 5 in a band at 40 must land at 45.
        const double left = c->AbsLeft(), top = c->AbsTop();
        c->SetParentFont(false);
        c->SetParent(Container);
        c->SetLeft(left);
        c->SetTop(top);
        if (!dynamic_cast<TdudBand*>(Container)) c->SetName("");
        // The heights are already final; without this, the last pass of Stretch would pull
        // smMaxHeight views down to the container's bottom.
        if (auto* s = dynamic_cast<TdudStretcheable*>(c)) s->SetStretchMode(smDontStretch);
    }
    FOutputTo = nullptr;
}

// Runs the subreports that are not printed on the parent. Each starts beside the others at the
// band's height, and printing goes on below the one that reached furthest.
void TdudEngine::CheckSubReports(TdudBand* Band) {
    if (!FPreviewPages) return;
    std::vector<TdudSubreport*> subs;
    for (TdudComponent* o : ObjectsOf(Band))
        if (auto* sub = dynamic_cast<TdudSubreport*>(o);
            sub && sub->Visible() && !sub->PrintOnParent && sub->Page())
            subs.push_back(sub);
    if (subs.empty()) return;
    const int savedPage = FPreviewPages->CurPage();
    const int savedColumn = FCurColumn;
    const double savedX = FCurX, savedPageX = FPageCurX;
    int endPage = savedPage, endColumn = savedColumn;
    double endY = FCurY;
    double y0 = FCurY;
    int p0 = savedPage;
    TdudReportPage* page = FPage;
    for (TdudSubreport* sub : subs) {
        FSubSavePageN = -1;
        FSubSaveCurY = -1;
        // Distance from the start of the kept block to y0, taken before RunPage can change the
        // keeping state. It is used if the block moves to another page, to find the matching start
        // there for the following subreports.
        const double k = FKeeping ? y0 - FKeepCurY : 0;
        FPreviewPages->SetCurPage(p0);
        FPageCurX = savedPageX + sub->Left();
        FCurColumn = savedColumn;
        FCurX = savedX + sub->Left();
        // FCurY is already below the band, so its height is taken off first: with y0 = 500, a
        // height of 80 and a subreport top of 20, printing starts at 440.
        FCurY = sub->Top() + (y0 - Band->FStretchedHeight);
        RunPage(sub->Page());
        FPage = page;
        if (FSubSavePageN != -1 && FSubSaveCurY >= 0) {
            y0 = k + FSubSaveCurY;
            p0 = FSubSavePageN;
        }
        const int curPage = FPreviewPages->CurPage();
        // The later page wins, then the later column, then the lower position: page 3 at 100 is
        // further than page 2 at 700. Short subreports cannot pull the end above the band's
        // bottom.
        if (curPage > endPage || (curPage == endPage && FCurColumn > endColumn) ||
            (curPage == endPage && FCurColumn == endColumn && FCurY > endY)) {
            endPage = curPage;
            endColumn = FCurColumn;
            endY = FCurY;
        }
    }
    FPreviewPages->SetCurPage(endPage);
    FCurColumn = endColumn;
    FCurY = endY;
    FCurX = savedPageX;
    // Columns count from 1 and positions from 0, so column 2 reads entry 1. The first column needs
    // no offset.
    if (endColumn > 1 && endColumn - 1 < FPage->ColumnPositions().Count()) {
        try {
            FCurX += dudStrToFloat(FPage->ColumnPositions()[endColumn - 1]) * fr01cm;
        } catch (const std::exception&) {
            // A column position that is no number puts the column at the
            // page's left, as starting a new column does.
        }
    }
    FPageCurX = savedPageX;
}

// Prints the objects that lie on the page outside any band, by lending them to a temporary band of
// page size. FCurY is restored afterwards, so they take no space from the bands.
void TdudEngine::ShowNullBand() {
    auto band = std::make_unique<TdudNullBand>(nullptr);
    band->SetWidth(FPageWidth);
    band->SetHeight(GetPageHeight());
    for (TdudComponent* o : ObjectsOf(FPage))
        if (!dynamic_cast<TdudBand*>(o)) band->Objects().Add(o);
    const double savedY = FCurY;
    auto release = [&] {
        while (band->Objects().Count() > 0)
            band->Objects().Remove(band->Objects()[band->Objects().Count() - 1]);
        // The shift engine must forget this band before it is destroyed, as Stretch has prepared a
        // tree for it. The guard below is declared after band and so runs first.
        FShiftEngine->ClearContainer(band.get());
    };
    platform::ScopeExit cleanup([&] {
        release();
        FCurY = savedY;
    });
    if (band->Objects().Count() > 0) {
        band->AlignChildren();
        DoShow(band.get());
    }
}
