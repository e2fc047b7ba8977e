// Vertical bands: cells (the objects where a horizontal band crosses a
// vertical one) are attached to the vertical bands before a run, produced
// column by column into the horizontal band while the vertical bands walk
// their data, spread over as many pages as the columns need, and put back
// into their horizontal bands after the run.
#include <algorithm>
#include <cmath>

#include "platform/ScopeExit.h"
#include "report/dudDataSets.h"
#include "report/dudEngine.h"
#include "report/dudPropertyCopy.h"
#include "report/dudTypInfo.h"

namespace {

constexpr double kTolerance = 0.0001;

TdudDataSet* VBandDataSet(TdudBand* Band) {
    auto* data = dynamic_cast<TdudDataBand*>(Band);
    if (!data) return nullptr;
    if (data->DataSet()) return data->DataSet();
    return data->RowCount() > 0 ? data->VirtualDataSet() : nullptr;
}

bool IsFooterBand(TdudBand* Band) {
    return dynamic_cast<TdudFooter*>(Band) || dynamic_cast<TdudGroupFooter*>(Band);
}

} // namespace

// ---- Attaching and restoring cells ------------------------------------------------------------

void TdudEngine::AttachVBandCells() {
    std::vector<TdudBand*> vertical, horizontal;
    for (int i = 0; i < FPage->Objects().Count(); ++i)
        if (auto* band = dynamic_cast<TdudBand*>(FPage->Objects()[i]))
            (band->Vertical ? vertical : horizontal).push_back(band);
    if (vertical.empty()) return;
    for (TdudBand* h : horizontal) {
        // A page header never produces cells (its columns are not walked):
        // attaching its objects would only make them vanish from the page.
        if (dynamic_cast<TdudOverlay*>(h) || dynamic_cast<TdudPageHeader*>(h)) continue;
        for (TdudBand* v : vertical) {
            // Over a copy: each object attached leaves the band's list.
            for (TdudComponent* o : std::vector<TdudComponent*>(h->Objects().List())) {
                if (o->Left() < v->Left() - kTolerance ||
                    o->Left() + o->Width() > v->Left() + v->Width() + kTolerance)
                    continue;
                o->SetParent(v);
                o->SetOriginalBand(h);
                o->SetLeft(o->Left() - v->Left());
                h->FHasVBands = true;
            }
        }
    }
}

void TdudEngine::RestoreVBandsObjects() {
    // Every vertical band gives its cells back (not only the top-level
    // data bands): the next run attaches them again from their horizontal
    // bands, and a cell left behind would print in every column.
    for (int i = 0; i < FReport->PagesCount(); ++i) {
        auto* page = dynamic_cast<TdudReportPage*>(FReport->Pages(i));
        if (!page) continue;
        for (int j = 0; j < page->Objects().Count(); ++j) {
            auto* v = dynamic_cast<TdudBand*>(page->Objects()[j]);
            if (!v || !v->Vertical) continue;
            for (TdudComponent* o : std::vector<TdudComponent*>(v->Objects().List())) {
                TdudComponent* home = o->OriginalBand();
                if (!home) continue;
                o->SetParent(home);
                o->SetOriginalBand(nullptr);
                o->SetLeft(o->Left() + v->Left());
            }
        }
    }
}

// ---- Producing the cells of a horizontal band ------------------------------------------------

void TdudEngine::ShowVBands(TdudBand* HBand) {
    FVMasterBand = HBand;
    HBand->SetOriginalObjectsCount(HBand->Objects().Count());
    HBand->AllowSplit = false;
    const int savedPage = FPreviewPages ? FPreviewPages->CurPage() : 0;
    FVHeaderList.clear();
    FVCellTemplates.clear();
    FVBandKinds.clear();
    FVCells.clear();
    FVPageList.assign(1, 0);
    FCurVColumn = 0;
    VShowBandTree(FPage->FVSubBands);
    FVPageList.push_back(HBand->Objects().Count());
    if (FPreviewPages) FPreviewPages->SetCurPage(savedPage);
}

void TdudEngine::VShowBandTree(const std::vector<TdudBand*>& Bands) {
    for (TdudBand* b : Bands) {
        if (FReport->Terminated()) return;
        auto* band = dynamic_cast<TdudDataBand*>(b);
        TdudDataSet* ds = VBandDataSet(b);
        if (!band || !ds) continue;
        ds->First();
        // No SetCurColumn here: it places a band at its page column, and a
        // vertical band's left is where its cells come from.
        band->FLineN = band->FLineThrough = 1;
        CurLine = band->FLineN;
        CurLineThrough = band->FLineThrough;
        ResetSuppressValues(band);
        bool printed = false;
        while (!ds->Eof()) {
            if (!printed) {
                if (band->FHeader) {
                    ShowBand(band->FHeader);
                    if (auto* h = dynamic_cast<TdudHeader*>(band->FHeader); h && h->ReprintOnNewPage)
                        FVHeaderList.push_back(band->FHeader);
                }
                InitGroups(band, band->FGroup, 0, true);
            } else {
                CheckGroups(band, band->FGroup, 0, 0);
            }
            CurLine = band->FLineN;
            CurLineThrough = band->FLineThrough;
            ShowBand(band);
            NotifyObjects(band);
            ++band->FLineN;
            ++band->FLineThrough;
            printed = true;
            VShowBandTree(band->FSubBands);
            if (band->FooterAfterEach && band->FFooter) ShowBand(band->FFooter);
            ds->Next();
            if ((band->RowCount() != 0 && band->FLineN > band->RowCount()) || FReport->Terminated()) break;
        }
        ShowGroupFooters(band->FGroup, 0, band);
        if (printed) {
            FVHeaderList.erase(std::remove(FVHeaderList.begin(), FVHeaderList.end(), band->FHeader),
                               FVHeaderList.end());
            if (!band->FooterAfterEach && band->FFooter) ShowBand(band->FFooter);
        }
    }
}

const TdudEngine::TVCellTemplate& TdudEngine::VCellTemplate(TdudComponent* Cell) {
    for (const TVCellTemplate& t : FVCellTemplates)
        if (t.Cell == Cell) return t;
    TVCellTemplate t;
    t.Cell = Cell;
    t.Component = dynamic_cast<TdudReportComponent*>(Cell);
    t.View = dynamic_cast<TdudView*>(Cell);
    t.Class = dudGetRegisteredClass(Cell->ClassName());
    FVCellTemplates.push_back(t);
    return FVCellTemplates.back();
}

TdudComponent* TdudEngine::MakeVCell(const TVCellTemplate& Template, const TVCellKind*& Kind) {
    TObject* made = Template.Class && Template.Class->CanCreate() ? Template.Class->Create(nullptr) : nullptr;
    TVCopyType* learnt = nullptr;
    for (TVCopyType& c : FVCopyTypes)
        if (c.Class == Template.Class) learnt = &c;
    Kind = nullptr;
    if (made && learnt && &typeid(*made) == learnt->Type) {
        // Of the type the class's first copy was: a component, as that one.
        Kind = &learnt->Kind;
        return static_cast<TdudComponent*>(made);
    }
    auto* copy = dynamic_cast<TdudComponent*>(made);
    if (!copy) {
        delete made;
        throw Exception("Cannot find class " + std::string(Template.Cell->ClassName()));
    }
    if (!learnt) {
        TVCopyType c;
        c.Class = Template.Class;
        c.Type = &typeid(*made);
        c.Kind.Component = dynamic_cast<TdudReportComponent*>(copy) != nullptr;
        c.Kind.View = dynamic_cast<TdudView*>(copy) != nullptr;
        c.Kind.Stretcheable = dynamic_cast<TdudStretcheable*>(copy) != nullptr;
        c.Kind.Subreport = dynamic_cast<TdudSubreport*>(copy) != nullptr;
        FVCopyTypes.push_back(c);
        Kind = &FVCopyTypes.back().Kind;
    }
    return copy;
}

const TdudEngine::TVCellKind* TdudEngine::ProducedVCell(const TdudComponent* Container, int Index,
                                                        const TdudComponent* Obj) const {
    if (Container != FVMasterBand || Index < 0 || static_cast<size_t>(Index) >= FVCells.size())
        return nullptr;
    const TVCell& cell = FVCells[static_cast<size_t>(Index)];
    return cell.Cell == Obj ? &cell.Kind : nullptr;
}

const TdudEngine::TVBandKind& TdudEngine::VBandKind(TdudBand* Band) {
    for (const TVBandKind& k : FVBandKinds)
        if (k.Band == Band) return k;
    FVBandKinds.push_back(TVBandKind{Band, dynamic_cast<TdudDataBand*>(Band), IsFooterBand(Band)});
    return FVBandKinds.back();
}

void TdudEngine::AddVBand(TdudBand* VBand) {
    // Asked of each band once per run of the columns.
    const TVBandKind kind = VBandKind(VBand);
    TdudDataBand* data = kind.Data;
    if (data) ++FCurVColumn;
    const bool footer = kind.Footer;
    FCurBand = footer ? VBand : FVMasterBand;
    VBand->BeforePrint();
    FReport->DoBeforePrint(VBand);
    if (VBand->Visible() && FVMasterBand) {
        const bool forced = VBand->StartNewPage && VBand->FLineThrough > 1;
        if (FCurX + VBand->Width() > FPageWidth + kTolerance || forced) {
            if (!FPage->EndlessWidth || forced) {
                if (FPage->EndlessWidth && FPreviewPages) {
                    FPreviewPages->UpdatePageDimension(
                        FPreviewPages->Count() - 1,
                        FPageWidth / fr01cm + FPage->LeftMargin + FPage->RightMargin,
                        GetPageHeight() / fr01cm + FPage->TopMargin + FPage->BottomMargin,
                        FPage->Orientation());
                    FPageWidth = FPage->PaperWidth() * fr01cm;
                }
                // The next page of the store, made when there is none yet:
                // the columns from here on belong to it.
                if (FPreviewPages) {
                    FPreviewPages->SetAddPageAction(apWriteOver);
                    FPreviewPages->AddPage(FPage);
                }
                FCurX = 0;
                FVPageList.push_back(FVMasterBand->Objects().Count());
                for (TdudBand* header : std::vector<TdudBand*>(FVHeaderList))
                    ShowBand(header);
            } else {
                FPageWidth += VBand->Width();
            }
        }
        for (TdudComponent* o : VBand->Objects().List()) {
            if (o->OriginalBand() != FVMasterBand) continue;
            // What each template cell is, looked up once per run of the
            // columns rather than once per cell.
            const TVCellTemplate t = VCellTemplate(o);
            TdudReportComponent* rc = t.Component;
            FReport->CurObject = o->Name();
            if (rc) {
                rc->BeforePrint();
                FReport->DoBeforePrint(rc);
            }
            if (TdudView* view = t.View) {
                view->GetData();
                FReport->DoNotifyEvent(view, view->OnAfterData);
            }
            const TVCellKind* kind = nullptr;
            TdudComponent* copy = MakeVCell(t, kind);
            copy->SetParent(FVMasterBand); // owned by the master band from here on
            // In the band's order: one entry a cell, known or not.
            FVCells.push_back(kind ? TVCell{copy, *kind} : TVCell{});
            if (o->Objects().Count() > 0)
                copy->AssignAllWithOriginals(o);
            else if (!dudCopyStoredProperties(copy, o))
                copy->Assign(o);
            copy->SetAliasName(o->AliasName());
            copy->SetOriginalComponent(o->OriginalComponent());
            copy->SetLeft(copy->Left() + FCurX);
            if (rc) rc->AfterPrint();
        }
        FCurX += VBand->Width();
    }
    FReport->DoAfterPrint(VBand);
    VBand->AfterPrint();
    if (data && FVMasterBand) FAggregates->AddValue(FVMasterBand, FCurVColumn);
    if (footer) DoProcessState(VBand, paDefault);
}

// ---- Putting the produced cells on their pages -------------------------------------------------

void TdudEngine::RenderVBand(TdudBand* Band, const std::vector<int>& PageList, double SavedX) {
    if (!FPreviewPages) return;
    Band->SetLeft(0);
    const std::vector<TdudComponent*> all = Band->Objects().List();
    const int savedPage = FPreviewPages->CurPage();
    const double savedY = FCurY;
    FPreviewPages->SetAddPageAction(apWriteOver);
    const size_t pages = PageList.size() < 2 ? 0 : PageList.size() - 1;
    auto restoreObjects = [&] {
        while (Band->Objects().Count() > 0)
            Band->Objects().Remove(Band->Objects()[Band->Objects().Count() - 1]);
        for (TdudComponent* o : all)
            Band->Objects().Add(o);
    };
    platform::ScopeExit cleanup([&] {
        restoreObjects();
        FPreviewPages->SetCurPage(savedPage);
        FCurY = savedY;
        FCurX = SavedX;
        FPreviewPages->SetAddPageAction(apAdd);
    });
    for (size_t k = 0; k < pages; ++k) {
        while (Band->Objects().Count() > 0)
            Band->Objects().Remove(Band->Objects()[Band->Objects().Count() - 1]);
        // The band's own objects (those outside every vertical band)
        // print on the first page only.
        if (k == 0)
            for (int i = 0; i < Band->OriginalObjectsCount() && i < static_cast<int>(all.size()); ++i)
                Band->Objects().Add(all[static_cast<size_t>(i)]);
        const int from = std::max(PageList[k], Band->OriginalObjectsCount());
        for (int i = from; i < PageList[k + 1] && i < static_cast<int>(all.size()); ++i)
            Band->Objects().Add(all[static_cast<size_t>(i)]);
        if (!(FCallFromAddPage && FPreviewPages->BandExists(Band))) FPreviewPages->AddObject(Band);
        // A band spread over several pages ends each of them; a band on
        // one page leaves its page to the normal flow.
        if (pages > 1) {
            if (k + 1 == pages) {
                EndPage();
            } else {
                FDontShowHeaders = true;
                platform::ScopeExit cleanup([&] { FDontShowHeaders = false; });
                NewPage();
            }
        }
    }
}
