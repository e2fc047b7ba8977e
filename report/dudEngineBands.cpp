// The band tree of a report page and its walk over the data: masters and
// details, headers and footers, groups, filters, row limits, multi-column
// data bands and child bands that pad the data to a number of rows.
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

#include "framework/Text.h"
#include "report/dudDataSets.h"
#include "report/dudEngine.h"
#include "report/dudRes.h"

namespace {

// Null means the band delivers no rows: it is not a data band, or it has neither a data set nor a
// positive RowCount. PreparePage leaves such bands out of the tree and the walk skips them. A
// non-null answer proves the band is a TdudDataBand, which the static_cast in CanShow relies on.
TdudDataSet* BandDataSet(TdudBand* Band) {
    auto* data = dynamic_cast<TdudDataBand*>(Band);
    if (!data) return nullptr;
    if (data->DataSet()) return data->DataSet();
    return data->RowCount() > 0 ? data->VirtualDataSet() : nullptr;
}

// Pads to nine characters so that text order equals numeric order: 75.6 becomes "    75.60" and
// sorts before "   102.05", because a space sorts before a digit. This holds for non-negative
// positions below 1000000. Positions that agree to two decimals get the same key and keep their
// page order.
std::string SortKey(double Value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%9.2f", Value);
    return buf;
}

// Compares group values. When the two variants cannot be compared, their texts decide, and the
// null test keeps a null apart from a value that merely converts to the same text.
bool SameValue(const Variant& A, const Variant& B) {
    try {
        return VarCompareValue(A, B) == vrEqual;
    } catch (const std::exception&) {
        return VarToStr(A) == VarToStr(B) && A.IsNull() == B.IsNull();
    }
}

// PreparePage stores a run of group headers in the FSubBands of its outermost header, that header
// included. Index 0 is therefore the outermost group and the last index the one next to the data.
// A null Group gives an empty chain, so the group methods do nothing for ungrouped data.
std::vector<TdudBand*> GroupChain(TdudBand* Group) {
    return Group ? Group->FSubBands : std::vector<TdudBand*>();
}

} // namespace

// ---- The tree ------------------------------------------------------------------------------------

void TdudEngine::PreparePage(TStrings& ErrorList, bool Vertical) {
    FPage->AlignChildren();
    if (!Vertical) {
        for (int i = 0; i < FPage->Objects().Count(); ++i)
            if (auto* band = dynamic_cast<TdudBand*>(FPage->Objects()[i])) band->FHasVBands = false;
        // Before the shift trees are made: cells leave their bands now.
        AttachVBandCells();
    }
    std::vector<TdudBand*>& top = Vertical ? FPage->FVSubBands : FPage->FSubBands;
    top.clear();
    // Bands at the same position keep their order in the page instead of
    // the later one being dropped without a word.
    std::multimap<std::string, TdudBand*, bool (*)(const std::string&, const std::string&)> sorted(
        [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
    for (int i = 0; i < FPage->Objects().Count(); ++i) {
        auto* band = dynamic_cast<TdudBand*>(FPage->Objects()[i]);
        if (!band || band->Vertical != Vertical) continue;
        if (!Vertical) PrepareShiftTree(band);
        // Links from an earlier preparation are dropped first, because the steps below only add to
        // FSubBands and set FHeader, FFooter and FGroup where they find a partner.
        band->FSubBands.clear();
        band->FHeader = band->FFooter = band->FGroup = nullptr;
        if (auto* data = dynamic_cast<TdudDataBand*>(band))
            if (!data->DataSet() && data->RowCount() > 0) data->VirtualDataSet()->Initialize();
        const int n = band->BandNumber();
        if (n >= 4 && n <= 13) sorted.emplace(SortKey(Vertical ? band->Left() : band->Top()), band);
    }
    std::vector<TdudBand*> list;
    for (auto& [key, band] : sorted)
        list.push_back(band);
    // The band must still be in the list, since erasing the end iterator is undefined. Loops that
    // call this walk over a copy of the list, as the erase shifts the elements behind it.
    auto remove = [&](TdudBand* b) { list.erase(std::find(list.begin(), list.end(), b)); };
    auto error = [&](const char* key, TdudBand* b) {
        ErrorList.Add(dudResources().Get(key) + " " + b->Name());
    };

    // Groups: a run of group headers belongs to the data band after it.
    for (size_t i = 0; i < list.size();) {
        auto* gh = dynamic_cast<TdudGroupHeader*>(list[i]);
        if (!gh) {
            ++i;
            continue;
        }
        // The run starts with gh itself, so gh becomes the first entry of its own chain. Bands
        // between the run and the data band, such as a header, are stepped over, and the data band
        // gets only the outermost header as its FGroup.
        size_t j = i;
        while (j < list.size() && dynamic_cast<TdudGroupHeader*>(list[j]))
            gh->FSubBands.push_back(list[j++]);
        while (j < list.size() && !dynamic_cast<TdudDataBand*>(list[j]))
            ++j;
        if (j < list.size())
            list[j]->FGroup = gh;
        else
            error("enUnconnGroup", gh);
        i = j + 1;
    }
    std::vector<TdudBand*> matched;
    for (size_t i = 0; i < list.size(); ++i) {
        auto* gf = dynamic_cast<TdudGroupFooter*>(list[i]);
        if (!gf) continue;
        // Footers pair with headers like closing brackets: each takes the nearest header above it
        // that has no footer yet. With headers G1, G2, then data, then footers A and B, A goes to
        // G2 and B to G1.
        for (size_t k = i; k-- > 0;) {
            auto* gh = dynamic_cast<TdudGroupHeader*>(list[k]);
            if (gh && std::find(matched.begin(), matched.end(), gh) == matched.end()) {
                gh->FFooter = gf;
                matched.push_back(gh);
                // The footer is recorded as well, so the next loop can tell connected footers from
                // those to report.
                matched.push_back(gf);
                break;
            }
        }
    }
    // Group bands leave the list before headers and footers are matched, as that step looks only
    // at direct neighbours. In the order header, group header, data, the header becomes the data
    // band's neighbour only once the group header is gone.
    for (TdudBand* b : std::vector<TdudBand*>(list)) {
        if (dynamic_cast<TdudGroupHeader*>(b)) remove(b);
        if (dynamic_cast<TdudGroupFooter*>(b)) {
            if (std::find(matched.begin(), matched.end(), b) == matched.end()) error("enUnconnGFooter", b);
            remove(b);
        }
    }

    // Headers and footers next to their data band.
    for (TdudBand* b : std::vector<TdudBand*>(list)) {
        if (!dynamic_cast<TdudDataBand*>(b)) continue;
        auto it = std::find(list.begin(), list.end(), b);
        if (it == list.end()) continue;
        const size_t pos = static_cast<size_t>(it - list.begin());
        if (pos > 0 && dynamic_cast<TdudHeader*>(list[pos - 1])) b->FHeader = list[pos - 1];
        if (pos + 1 < list.size() && dynamic_cast<TdudFooter*>(list[pos + 1])) b->FFooter = list[pos + 1];
        if (b->FHeader) remove(b->FHeader);
        if (b->FFooter) remove(b->FFooter);
    }
    for (TdudBand* b : std::vector<TdudBand*>(list))
        if (dynamic_cast<TdudHeader*>(b) || dynamic_cast<TdudFooter*>(b)) {
            error("enUnconnHeader", b);
            remove(b);
        }

    // Masters with their details, one level deeper at a time.
    std::function<void(TdudBand*, size_t)> collect = [&](TdudBand* owner, size_t pos) {
        const int level = owner->BandNumber();
        while (pos < list.size()) {
            TdudBand* b = list[pos];
            const int n = b->BandNumber();
            if (n <= level) break;
            if (n != level + 1) {
                ++pos;
                continue;
            }
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(pos));
            // A detail without rows is not linked, but its own details are still collected below
            // it. They disappear from the walk together with it instead of being reported as
            // misplaced.
            if (BandDataSet(b)) owner->FSubBands.push_back(b);
            if (!dynamic_cast<TdudDataBand6*>(b)) collect(b, pos);
        }
    };
    for (size_t pos = 0; pos < list.size();) {
        if (!dynamic_cast<TdudMasterData*>(list[pos])) {
            ++pos;
            continue;
        }
        TdudBand* master = list[pos];
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(pos));
        if (BandDataSet(master)) top.push_back(master);
        collect(master, pos);
    }
    // What remains found no master or owner of the right level before it.
    for (TdudBand* b : list)
        error("enBandPos", b);
}

// Decides whether a row has something to show below it. A band without details always qualifies;
// otherwise one detail row that itself qualifies is enough, and the search stops there. The detail
// data sets are moved by this and left where the search ended, which is harmless to the walk
// because ShowBandTree calls First again.
bool TdudEngine::CanShow(TdudComponent* Obj, bool PrintIfDetailEmpty) {
    if (PrintIfDetailEmpty) return true;
    const std::vector<TdudBand*>* subs = nullptr;
    bool result = false;
    if (auto* page = dynamic_cast<TdudReportPage*>(Obj)) {
        subs = &page->FSubBands;
    } else if (auto* band = dynamic_cast<TdudBand*>(Obj)) {
        subs = &band->FSubBands;
        result = band->FSubBands.empty();
    }
    if (!subs) return true;
    for (TdudBand* b : *subs) {
        TdudDataSet* ds = BandDataSet(b);
        if (!ds) continue;
        auto* data = static_cast<TdudDataBand*>(b);
        // Runs before First, as in ShowBandTree, so the test sees the rows the handler selects.
        // The event can thus fire more than once for the same master row.
        FReport->DoNotifyEvent(b, data->OnMasterDetail);
        ds->First();
        while (!ds->Eof()) {
            if (CanShow(b, data->PrintIfDetailEmpty)) {
                result = true;
                break;
            }
            ds->Next();
        }
        if (result) break;
    }
    return result;
}

// ---- The walk ------------------------------------------------------------------------------------

void TdudEngine::ShowBandTree(TdudComponent* Obj) {
    if (FReport->Terminated()) return;
    std::vector<TdudBand*> list;
    if (auto* page = dynamic_cast<TdudReportPage*>(Obj))
        list = page->FSubBands;
    else if (auto* band = dynamic_cast<TdudBand*>(Obj))
        list = band->FSubBands;
    for (TdudBand* b : list) {
        auto* band = dynamic_cast<TdudDataBand*>(b);
        TdudDataSet* ds = BandDataSet(b);
        if (!band || !ds) continue;
        FReport->DoNotifyEvent(band, band->OnMasterDetail);
        ds->First();
        // Both counters hold the number of the next row to show. FLineN restarts when a group
        // changes, while FLineThrough runs on through the whole data set.
        band->FLineN = band->FLineThrough = 1;
        band->SetCurColumn(1);
        ResetSuppressValues(band);
        TdudBand* padding = nullptr;
        int footerKeepPos = 0, columnKeepPos = 0, headerKeepPos = 0;
        double headerKeepY = 0, saveCurY = FCurY;
        band->FMaxY = 0;
        if (TdudPostProcessor* pp = PostProcessor()) pp->EnterData();
        bool printed = false;
        bool headerKept = false;
        while (!ds->Eof()) {
            // A header keep that survived the first row was waiting for the footer. Another row
            // exists, so the footer does not follow directly and the keep ends here.
            if (headerKept) {
                EndKeep(band);
                headerKept = false;
            }
            bool pass = true;
            if (!Trim(band->Filter).empty()) {
                const Variant v = FReport->Calc(band->Filter);
                // A filter result that is not a Boolean lets the row pass only if it equals True.
                pass = VarIsType(v, varBoolean) ? v.AsBoolean() : VarSameValue(v, Variant(true));
            }
            if (pass && CanShow(band, band->PrintIfDetailEmpty)) {
                if (!printed) {
                    if (band->KeepHeader && band->FHeader) {
                        if (FIsFirstBand) FIsFirstBand = !FTitlePrinted;
                        FKeepHeader = !FIsFirstBand;
                        // Noted before the header is output, so that CheckBandColumns can carry
                        // the header to the next page together with the first line of columns.
                        if (band->Columns > 1 && band->CurColumn() == 1 && FPreviewPages) {
                            headerKeepPos = FPreviewPages->GetCurPosition();
                            headerKeepY = FCurY;
                        }
                        StartKeep(band, 0);
                        // Follows the actual keep state: if no keep is in force, the later EndKeep
                        // calls tied to the header are skipped and KeepTogether may start a keep
                        // of its own.
                        headerKept = FKeeping;
                    }
                    if (band->FHeader) {
                        AddToHeaderList(band->FHeader);
                        ShowBand(band->FHeader);
                    }
                    // Without a group, this keep covers one row with its details and ends at the
                    // bottom of the loop. With a group it is started once, here, and ends after
                    // the footers.
                    if (band->KeepTogether && !headerKept) StartKeep(band);
                } else if (!band->FGroup && band->KeepTogether && !headerKept) {
                    StartKeep(band);
                }
                if (!printed)
                    InitGroups(band, band->FGroup, 0, true);
                else
                    CheckGroups(band, band->FGroup, columnKeepPos, saveCurY);
                // Taken before the row is output, so a keep started from this position for the
                // footer also holds the last row and the footer never stands alone.
                if (band->KeepFooter && FPreviewPages) footerKeepPos = FPreviewPages->GetCurPosition();
                if (band->Columns > 1 && band->CurColumn() == 1 && FPreviewPages)
                    columnKeepPos = FPreviewPages->GetCurPosition();
                // The top of the row, to which CheckBandColumns returns for the next column.
                saveCurY = FCurY;
                CurLine = band->FLineN;
                CurLineThrough = band->FLineThrough;
                // A returned band has a child that pads the data to a number of rows. It is only
                // remembered here; the padding waits until the data has ended.
                if (TdudBand* r = ShowBand(band)) padding = r;
                FKeepHeader = false;
                NotifyObjects(band);
                // The header is kept with the first row only, so the keep ends before the details.
                // If the footer is to be kept too, it stays open: data of a single row then holds
                // header, row and footer together.
                if (!printed && headerKept && !(band->KeepFooter && band->FFooter)) {
                    EndKeep(band);
                    headerKept = false;
                }
                // Pushed for as long as the details of this row are shown, so that CheckDrill can
                // build a name unique to the row. It must be removed again after the nested walk.
                FHBandNamesTree->AddObject(band->Name() + "=" + std::to_string(band->FLineThrough), nullptr);
                ++band->FLineN;
                ++band->FLineThrough;
                CheckBandColumns(band, columnKeepPos, headerKeepPos, saveCurY, headerKeepY);
                AddBandOutline(band);
                ShowBandTree(band);
                if (FHBandNamesTree->Count() > 0) FHBandNamesTree->Delete(FHBandNamesTree->Count() - 1);
                OutlineUp(band);
                FIsFirstBand = false;
                if (band->FooterAfterEach && band->FFooter) {
                    if (band->KeepFooter) StartKeep(band, footerKeepPos);
                    FKeepFooter = true;
                    try {
                        ShowBand(band->FFooter);
                    } catch (...) {
                        FKeepFooter = false;
                        throw;
                    }
                    FKeepFooter = false;
                    if (band->KeepFooter) EndKeep(band);
                }
                printed = true;
            }
            if (!band->FGroup && band->KeepTogether && !headerKept) EndKeep(band);
            ds->Next();
            // FLineN is already one ahead: with a RowCount of 5 the loop ends when it reaches 6.
            // Rows that were filtered out do not count.
            if ((band->RowCount() != 0 && band->FLineN > band->RowCount()) || FReport->Terminated()) break;
        }
        if (band->Columns > 1) {
            // Closes a line of columns that is only partly filled. With 3 columns and 4 rows,
            // FCurY is back at the top of the second line; acting as the last column moves it
            // below the tallest cell.
            band->SetCurColumn(band->Columns);
            CheckBandColumns(band, columnKeepPos, headerKeepPos, saveCurY, headerKeepY);
            if (!band->Visible() && band->FMaxY > FCurY) FCurY = band->FMaxY;
        }
        const int pageCount = FPreviewPages ? FPreviewPages->Count() : 0;
        if (padding) {
            FToNRowsBand = padding;
            FToNRowsPageCount = pageCount;
            // Output into another band is padded at once, before the footers. Otherwise the
            // footers are shown first, so that their height is known, and DoToNRowsBand later cuts
            // them out, adds the rows and pastes them back below. The position and anchor stored
            // here mark where the footers begin.
            if (FOutputTo) {
                DoToNRowsBand(false);
            } else {
                FToNRowsPosition = FPreviewPages ? FPreviewPages->GetCurPosition() : 0;
                FToNRowsAnchor = FPreviewPages ? FPreviewPages->GetAnchorCurPosition() : 0;
                FLockResetAggregates = true;
            }
        }
        if (printed) {
            ShowGroupFooters(band->FGroup, 0, band);
            if (FKeeping) RemoveFromHeaderList(band->FHeader);
            if (!band->FooterAfterEach && band->FFooter) {
                // A header keep that is still open already encloses the footer, so no second one
                // is started.
                const bool keep = band->KeepFooter && !headerKept;
                if (keep) StartKeep(band, footerKeepPos);
                FKeepFooter = true;
                try {
                    ShowBand(band->FFooter);
                } catch (...) {
                    // The flag must not outlive the footer, even when showing it throws.
                    FKeepFooter = false;
                    throw;
                }
                FKeepFooter = false;
                if (keep) EndKeep(band);
            }
            RemoveFromHeaderList(band->FHeader);
            if (band->FGroup && band->KeepTogether) EndKeep(band);
        }
        if (headerKept) EndKeep(band);
        if (padding && !FOutputTo && FToNRowsBand) DoToNRowsBand(true);
        FLockResetAggregates = false;
        if (TdudPostProcessor* pp = PostProcessor()) pp->LeaveData();
        if (FReport->Terminated()) return;
        FIsFirstBand = false;
    }
}

// Shows a band and, by recursion, its child bands; KeepChild puts both into one keep. A child that
// pads rows is not shown here: the band is returned instead and the walk does the padding after
// the data. For data in columns, the child appears only with the first column.
TdudBand* TdudEngine::ShowBand(TdudBand* Band) {
    if (!Band) return nullptr;
    if (Band->KeepChild) StartKeep(Band);
    DoShow(Band);
    TdudBand* result = nullptr;
    if (TdudChild* child = Band->Child()) {
        auto* data = dynamic_cast<TdudDataBand*>(Band);
        if (child->ToNRowsMode == rmTillPageEnds || child->ToNRows > 0) {
            result = Band;
        } else if ((Band->Visible() || Band->PrintChildIfInvisible) && !(data && data->CurColumn() > 1)) {
            FIsFirstBand = false;
            ShowBand(child);
        }
    }
    if (Band->KeepChild) EndKeep(Band);
    if (dynamic_cast<TdudDataBand*>(Band)) FAggregates->AddValue(Band, 0);
    return result;
}

// Adds the padding rows after the data. Flag is true when footers were already output and have to
// move below the padding. FToNRowsBand is cleared first, so the padding cannot run twice for the
// same data.
void TdudEngine::DoToNRowsBand(bool Flag) {
    TdudBand* B = FToNRowsBand;
    FToNRowsBand = nullptr;
    FLockResetAggregates = false;
    if (!B) return;
    TdudChild* C = B->Child();
    const int pages = FPreviewPages ? FPreviewPages->Count() : 0;
    // A changed page count means the stored position belongs to an earlier page, so nothing is cut
    // or added.
    if (C && pages == FToNRowsPageCount) {
        if (Flag && FPreviewPages) FPreviewPages->CutObjects(FToNRowsPosition);
        const double lastY = FPreviewPages ? FPreviewPages->GetLastY(0) : FCurY;
        // While padding runs, this holds the height of the footers taken out plus that of the page
        // footer. If the data ends at 400, the footers reached 430 and FooterHeight is 50, it is
        // 80.
        FPrevFooterHeight = FCurY - lastY + FooterHeight();
        if (Flag) FCurY = lastY;
        FBreakShowBandTree = false;
        // Counts up to ToNRows. After 4 data rows FLineN is 5, so a ToNRows of 10 adds 6 rows, and
        // 12 data rows add none. With rmAddToCount the count starts at 1 and ToNRows rows are
        // added whatever the data gave.
        int n = C->ToNRowsMode == rmAddToCount ? 1 : B->FLineN;
        C->FLineN = 1;
        // An endless page never ends, nor does a child without height ever
        // reach the page end: there the count alone decides.
        const bool tillEnd = C->ToNRowsMode == rmTillPageEnds && !FPage->EndlessHeight && C->Height() > 0;
        while (!FReport->Terminated()) {
            // When filling to the page end the count is ignored and only FBreakShowBandTree or a
            // terminated report ends the loop.
            if (n > C->ToNRows && !(tillEnd && !FBreakShowBandTree)) break;
            if (tillEnd && FBreakShowBandTree) break;
            CurLine = B->FLineN;
            CurLineThrough = B->FLineThrough;
            DoShow(C);
            ++B->FLineN;
            ++B->FLineThrough;
            ++n;
        }
        if (Flag && FPreviewPages) {
            // The footers return below the last padding row, and the anchors made since the stored
            // index move with them.
            FPreviewPages->PasteObjects(FCurX, FCurY);
            FPreviewPages->ShiftAnchors(FToNRowsAnchor, static_cast<int>(std::nearbyint(FCurY)));
            FCurY = FPreviewPages->GetLastY(FCurX);
        }
        FPrevFooterHeight = 0;
    }
    if (B->FFooter) DoProcessState(B->FFooter, paDataFinished);
}

// ---- Groups --------------------------------------------------------------------------------------

void TdudEngine::InitGroups(TdudDataBand* Master, TdudBand* Group, int Index, bool ResetLineN) {
    // Opens the groups from Index inwards. The line numbers are set for the whole range first,
    // because CheckDrill builds its names from them before a header is shown.
    const std::vector<TdudBand*> chain = GroupChain(Group);
    for (size_t i = static_cast<size_t>(Index); i < chain.size(); ++i) {
        TdudBand* level = chain[i];
        if (ResetLineN) {
            level->FLineN = level->FLineThrough = 1;
            ResetSuppressValues(level);
        } else {
            ++level->FLineN;
            // The inner level is set to 0 and raised to 1 by its own pass of this loop: a new
            // outer group numbers its inner groups from 1 again, while FLineThrough runs on.
            if (i + 1 < chain.size()) chain[i + 1]->FLineN = 0;
            ++level->FLineThrough;
        }
    }
    if (Master->Columns > 1) Master->SetCurColumn(1);
    CheckDrill(Master, Group);
    for (size_t i = static_cast<size_t>(Index); i < chain.size(); ++i) {
        auto* level = static_cast<TdudGroupHeader*>(chain[i]);
        CurLine = level->FLineN;
        CurLineThrough = level->FLineThrough;
        // The value CheckGroups compares later rows with, so the data set must stand on the first
        // row of the new group.
        level->FLastValue = FReport->Calc(level->Condition);
        if (level->KeepTogether) StartKeep(level);
        if (TdudPostProcessor* pp = PostProcessor()) pp->EnterGroup();
        ShowBand(level);
        AddBandOutline(level);
        AddToHeaderList(level);
    }
}

void TdudEngine::CheckGroups(TdudDataBand* Master, TdudBand* Group, int ColumnKeepPos, double SaveCurY) {
    const std::vector<TdudBand*> chain = GroupChain(Group);
    if (chain.empty()) return;
    CheckDrill(Master, Group);
    // The outermost changed level decides. Groups inside it are closed and opened again even if
    // their own value stayed the same: a new country with an equal city name still starts a new
    // city group.
    int changed = -1;
    for (size_t i = 0; i < chain.size(); ++i) {
        auto* level = static_cast<TdudGroupHeader*>(chain[i]);
        if (!SameValue(FReport->Calc(level->Condition), level->FLastValue)) {
            changed = static_cast<int>(i);
            break;
        }
    }
    if (changed < 0) return;
    // Completes the current line of columns, so the footers start below its tallest cell.
    if (Master->Columns > 1) Master->SetCurColumn(Master->Columns);
    TdudDataSet* ds = BandDataSet(Master);
    bool steppedBack = false;
    try {
        // The data set already stands on the new group's first row. Stepping back lets the footers
        // read the last row of the group they close; the Next below undoes it before InitGroups
        // evaluates the conditions, and only if the step succeeded.
        ds->Prior();
        steppedBack = true;
    } catch (const std::exception&) {
        // The footers then see the first record of the new group.
    }
    int zero = 0;
    CheckBandColumns(Master, ColumnKeepPos, zero, SaveCurY, 0);
    ShowGroupFooters(Group, changed, Master);
    if (steppedBack) ds->Next();
    InitGroups(Master, Group, changed, false);
    Master->FLineN = 1;
    ResetSuppressValues(Master);
}

void TdudEngine::ShowGroupFooters(TdudBand* Group, int Index, TdudDataBand* Master) {
    const std::vector<TdudBand*> chain = GroupChain(Group);
    // Closes from the innermost group outwards to Index, the reverse of the order in which
    // InitGroups opened them, and ends the keeps started there.
    for (int i = static_cast<int>(chain.size()) - 1; i >= Index; --i) {
        auto* level = static_cast<TdudGroupHeader*>(chain[static_cast<size_t>(i)]);
        if (TdudBand* footer = level->FFooter) {
            auto* gf = dynamic_cast<TdudGroupFooter*>(footer);
            // FLineN is one ahead, so 2 means a single row was shown and 3 means two. The hidden
            // footer still has its deferred values processed.
            if (gf && gf->HideIfSingleDataRecord && Master->FLineN < 3)
                DoProcessState(footer, paGroupFinished);
            else
                ShowBand(footer);
        }
        OutlineUp(level);
        RemoveFromHeaderList(level);
        if (level->KeepTogether) EndKeep(level);
    }
}

void TdudEngine::CheckDrill(TdudDataBand* Master, TdudBand* Group) {
    const std::vector<TdudBand*> chain = GroupChain(Group);
    for (size_t i = 0; i < chain.size(); ++i) {
        auto* g = static_cast<TdudGroupHeader*>(chain[i]);
        if (!g->DrillDown) continue;
        // The name is the path of the enclosing rows plus this group's running number. An entry
        // "Data=3" and a group "Head" on its second line give "Data.3.Head.2", which identifies
        // one group instance in the drill state.
        std::string name;
        for (int k = 0; k < FHBandNamesTree->Count(); ++k) {
            const std::string entry = (*FHBandNamesTree)[k];
            const size_t eq = entry.rfind('=');
            name += entry.substr(0, eq) + "." + entry.substr(eq + 1) + ".";
        }
        name += g->Name() + "." + std::to_string(g->FLineThrough);
        g->DrillName = name;
        // Listed names are the open groups; with ExpandDrillDown the groups start open and listed
        // names are the closed ones.
        bool visible = FReport->DrillState().IndexOf(name) >= 0;
        if (g->ExpandDrillDown) visible = !visible;
        auto* outer = static_cast<TdudGroupHeader*>(chain[0]);
        if (g->Child() && !outer->ShowChildIfDrillDown) g->Child()->SetVisible(visible);
        for (size_t k = i + 1; k < chain.size(); ++k) {
            chain[k]->SetVisible(visible);
            if (chain[k]->FFooter) chain[k]->FFooter->SetVisible(visible);
        }
        Master->SetVisible(visible);
        if (g->FFooter && !g->ShowFooterIfDrillDown) g->FFooter->SetVisible(visible);
        // Below a closed group everything stays hidden; going on would let an inner group's own
        // state show its bands again.
        if (!visible) break;
    }
}

// Moves the position after a cell of a multi-column band. Until the last column it returns to the
// top of the line; after it, it goes below the tallest cell (FMaxY). If that reaches the page's
// usable bottom, the whole line is moved to the next column or page.
void TdudEngine::CheckBandColumns(TdudDataBand* Band, int ColumnKeepPos, int& KeepHeaderPos, double SaveCurY,
                                  double KeepHeaderY) {
    if (Band->Columns <= 1 || !Band->Visible()) return;
    Band->FMaxY = std::max(Band->FMaxY, FCurY);
    if (Band->CurColumn() < Band->Columns) {
        FCurY = SaveCurY;
    } else {
        const bool bottom = GetPageHeight() - FooterHeight() - Band->FMaxY <= 0.0001;
        if (bottom && !FPage->EndlessHeight && !FOutputTo && FPreviewPages) {
            if (FKeeping) {
                // Kept output taller than the space between header and footer would not fit on a
                // new page either, so the keep is given up.
                if (FCurY - FKeepCurY > GetPageHeight() - FooterHeight() - HeaderHeight(false))
                    EndKeep(FKeepBand);
                if (FKeeping) NewColumn();
            } else {
                int cut = ColumnKeepPos;
                // In the first line of columns the header moves too, if both fit on one page.
                // Lowering SaveCurY to the header's top makes the height added below include it.
                if (KeepHeaderPos != 0 && Band->FMaxY - KeepHeaderY < GetPageHeight() - FooterHeight()) {
                    cut = KeepHeaderPos;
                    SaveCurY = KeepHeaderY;
                    if (Band->KeepHeader) {
                        // The header travels with the cut objects; left in the list, it would also
                        // be repeated by the new page and appear twice.
                        RemoveFromHeaderList(Band->FGroup);
                        RemoveFromHeaderList(Band->FHeader);
                    }
                }
                FPreviewPages->CutObjects(cut);
                NewColumn();
                FPreviewPages->PasteObjects(FCurX, FCurY);
                // Adds the height of the moved line: a line from 900 to 960 pasted at 100 leaves
                // the position at 160.
                FCurY += Band->FMaxY - SaveCurY;
            }
        } else {
            FCurY = Band->FMaxY;
        }
        // Once a line is complete the header no longer moves with the lines after it.
        KeepHeaderPos = 0;
    }
    Band->SetCurColumn(Band->CurColumn() + 1);
}

// Called where line numbering restarts, so the first row of new data or of a new group is not
// taken for a repeat of the row before it.
void TdudEngine::ResetSuppressValues(TdudBand* Band) {
    if (TdudPostProcessor* pp = PostProcessor()) pp->ResetDuplicates(Band->Name());
    for (TdudComponent* c : Band->AllObjects())
        if (auto* memo = dynamic_cast<TdudCustomMemoView*>(c)) memo->ClearLastValue();
}

void TdudEngine::NotifyObjects(TdudBand* Band) {
    // Works on a copy, so an OnNotify may change NotifyList without breaking the loop. An object
    // removed during the round is still called and must therefore still exist.
    for (TdudComponent* c : std::vector<TdudComponent*>(NotifyList))
        c->OnNotify(Band);
}
