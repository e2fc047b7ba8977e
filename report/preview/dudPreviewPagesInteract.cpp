// What the preview's mouse does over a prepared page: the object under it
// gets enter, leave, click and wheel events, hyperlinks are followed and
// drill-down headers open and close their groups.
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "framework/Strings.h"
#include "gui/Controls.h"
#include "report/dudClass.h"
#include "report/dudXML.h"
#include "report/preview/dudPreview.h"
#include "report/preview/dudPreviewPages.h"

namespace {

// Turns mouse events over a prepared page into handler calls on the object under the pointer, then
// acts on drill-down headers and hyperlinks. ObjectOver finds the target, remembers it in
// FLastObjectOver between calls so that a change of object shows as a leave and an enter, and
// returns cursor and result through aEventParams. It holds a page lock and a report frame while
// handlers run and gives both up before it refreshes the report or calls ProcessHyperlink, because
// those can replace the pages. FireMouseLeave drops the remembered object and header, and
// ProcessHyperlink calls it before it opens a detail tab.
constexpr int kHandPoint = -21;

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. V
// must fit an int, as the cast checks no range.
int RoundEven(double V) {
    return static_cast<int>(std::nearbyint(V));
}

// Gives null for a null report and also for a preview of another class, so callers test the result
// before use.
TdudPreview* PreviewOf(TdudReport* R) {
    return R ? dynamic_cast<TdudPreview*>(R->Preview) : nullptr;
}

// Works in device pixels and counts the left and top edges as inside, the right and bottom ones as
// outside. With Scale 1.5, AbsLeft 10, Width 20 and OffsetX 5, l is 20 and r is 50, so X 49 hits
// and X 50 misses.
bool MouseInView(TdudComponent* Header, int X, int Y, double Scale, double OffsetX, double OffsetY) {
    const int l = RoundEven(Header->AbsLeft() * Scale) + RoundEven(OffsetX);
    const int t = RoundEven(Header->AbsTop() * Scale) + RoundEven(OffsetY);
    const int r = RoundEven((Header->AbsLeft() + Header->Width()) * Scale) + RoundEven(OffsetX);
    const int b = RoundEven((Header->AbsTop() + Header->Height()) * Scale) + RoundEven(OffsetY);
    return X >= l && X < r && Y >= t && Y < b;
}

// Climbs from C itself through its parents and stops at the nearest header with DrillDown set;
// headers without it are passed over.
TdudGroupHeader* DrillHeader(TdudComponent* C) {
    for (TdudComponent* p = C; p; p = p->Parent())
        if (auto* g = dynamic_cast<TdudGroupHeader*>(p); g && g->DrillDown) return g;
    return nullptr;
}

} // namespace

// Sends the leave with no new object and zero coordinates, as no mouse position belongs to it. The
// two pointers are cleared after the handler and even when there is no report.
void TdudPreviewPages::FireMouseLeave() {
    TdudPreview* preview = PreviewOf(FReport);
    if (FLastObjectOver && FReport) {
        TdudInteractiveEventsParams ep;
        ep.EventSender = esPreview;
        ep.Sender = preview;
        FReport->DoMouseLeave(FLastObjectOver, 0, 0, nullptr, ep);
    }
    FLastObjectOver = nullptr;
    FLastDrill = nullptr;
    if (preview) preview->SetStatusText("", true);
}

// Runs in a fixed order: find the target, send leave and enter, deliver the event, write changes
// back, release the page, then toggle a drill-down header or follow a link. After handlers have
// run, the target or the lock is checked again, and lost() ends the call without drill-down or
// link.
void TdudPreviewPages::ObjectOver(int Index, int X, int Y, int Button, unsigned Shift, double Scale,
                                  double OffsetX, double OffsetY, TdudPreviewIntEventParams& aEventParams) {
    if (Index < 0 || Index >= GetCount() || !FReport) return;
    // Not while a run makes the pages, nor while the report's script runs
    // before it (a click would start another run inside this one).
    if ((FReport->Engine() && FReport->Engine()->Running) || FReport->Preparing()) return;
    TdudReportPage* page = GetPage(Index);
    if (!page) return;
    // From here on each way out has to release the lock: early returns do it through lost(), the
    // normal path before the drill-down step.
    LockPage();
    // The handlers below may not free what this call keeps (the page, the
    // object under the mouse): the report refuses it while the frame holds.
    std::optional<TdudReportFrame> frame(std::in_place, *FReport);
    // Whatever a handler did, the object is looked for again among the
    // pages kept (the last object entered may lie on another) before it is
    // used, and the page this call works on must still be the locked one.
    auto stillThere = [&](const TdudView* v) {
        if (FLockedPage != page) return false;
        std::vector<TdudComponent*> open;
        for (int i = 0; i < FPageCache->Count(); ++i)
            open.push_back(static_cast<TdudReportPage*>(FPageCache->Objects(i)));
        // Walks the cached pages with a stack of its own and only compares addresses, so v is
        // never dereferenced and may name an object that is already gone.
        while (!open.empty()) {
            TdudComponent* c = open.back();
            open.pop_back();
            if (c == v) return true;
            open.insert(open.end(), c->Objects().List().begin(), c->Objects().List().end());
        }
        return false;
    };
    // Forgets both pointers, since either may name a removed object, then ends the frame before
    // the lock, the same order as on the normal path.
    auto lost = [&] {
        FLastObjectOver = nullptr;
        FLastDrill = nullptr;
        frame.reset();
        UnlockPage();
    };
    TdudPreview* preview = PreviewOf(FReport);
    // Index counts from 0, so with mirrored margins Index 1, the second page, starts at its right
    // margin.
    const bool mirrored = page->MirrorMargins && Index % 2 == 1;
    OffsetX += (mirrored ? page->RightMargin : page->LeftMargin) * fr01cm * Scale;
    OffsetY += page->TopMargin * fr01cm * Scale;
    // Takes offset and zoom out again to get page units from the corner inside the margins: X 250
    // with OffsetX 50 and Scale 2 gives px 100.
    const double px = (X - OffsetX) / Scale, py = (Y - OffsetY) / Scale;

    TdudInteractiveEventsParams ep;
    // The preview's editors, selection and finish callback reach the object.
    if (preview) preview->SetDefaultEventParams(ep);
    // These fields are set after the defaults so that the values of this call win.
    ep.EventSender = esPreview;
    ep.Sender = preview;
    ep.OffsetX = OffsetX;
    ep.OffsetY = OffsetY;
    ep.Scale = Scale;
    ep.EditMode = aEventParams.EditMode ? dtEditor : dtHand;
    ep.EditRestricted = !FReport->PreviewOptions().AllowPreviewEdit;

    const TdudMouseEventType type = aEventParams.MouseEventType;
    TdudView* target = nullptr;
    // Events other than a move go to the object already entered, so a click reaches what the last
    // move found. The page is searched for a move, or when nothing is remembered.
    if (type != meMouseMove && FLastObjectOver) {
        target = FLastObjectOver;
    } else if (TdudComponent* c = page->GetContainedComponent(px, py)) {
        if (auto* g = dynamic_cast<TdudGroupHeader*>(c);
            g && g->DrillDown && MouseInView(g, X, Y, Scale, OffsetX, OffsetY)) {
            FLastDrill = g;
            Watch(g);
        }
        if (auto* v = dynamic_cast<TdudView*>(c); v && v->IsContain(px, py)) target = v;
    }
    TdudComponent* drill = FLastDrill;
    bool modified = false;
    // Handlers get pixels from the corner inside the margins, not divided by the zoom; ep carries
    // Scale for that.
    const int lx = X - RoundEven(OffsetX), ly = Y - RoundEven(OffsetY);

    // With selection allowed, a press starts a new selection unless Shift
    // holds it to add to or take from it.
    const bool selecting =
        preview && type == meMouseDown && dudIn(FReport->PreviewOptions().Buttons, pbSelection);
    const bool shift = (Shift & ssShift) != 0;
    bool selectionChanged = false;
    // A press on an empty spot clears the selection even with Shift held, as there is no object to
    // add. An empty list is left alone, which saves a repaint.
    if (selecting && (!target || !shift) && preview->SelectionList().Count() > 0) {
        preview->SelectionList().Clear();
        selectionChanged = true;
    }

    if (target) {
        // The old object gets its leave while FLastObjectOver still names it, and the target is
        // checked before it is entered, because the leave handler may have changed the pages.
        if (FLastObjectOver && FLastObjectOver != target) {
            FReport->DoMouseLeave(FLastObjectOver, lx, ly, target, ep);
            if (!stillThere(target)) return lost();
        }
        if (FLastObjectOver != target) {
            TdudView* prev = FLastObjectOver;
            FLastObjectOver = target;
            Watch(target);
            FReport->DoMouseEnter(target, prev, ep);
            if (!stillThere(target)) return lost();
        }
        // A drill-down header that is the target or encloses it takes precedence over the
        // remembered one.
        if (TdudGroupHeader* g = DrillHeader(target)) drill = g;
        // A cursor set on the object itself wins over the hand for links; a drill-down header
        // later overrides both.
        if (target->Cursor() != 0) aEventParams.Cursor = target->Cursor();
        const std::string link = target->Hyperlink().Value;
        if (!link.empty() && target->Hyperlink().Kind != hkNone) {
            if (preview) preview->SetStatusText(link, false);
            if (target->Cursor() == 0) aEventParams.Cursor = kHandPoint;
        }
        if (!target->Hint().empty() && target->ShowHint() && preview && preview->UseReportHints) {
            const std::string& h = target->Hint();
            // Splits a hint at its first bar: "Sum|Sum of orders" puts "Sum" in the workspace hint
            // and "Sum of orders" in the status text. Without a bar both get the whole hint, as
            // substr with npos runs to the end.
            const size_t bar = h.find('|');
            preview->SetStatusText(bar == std::string::npos ? h : h.substr(bar + 1), true);
            preview->Workspace()->SetHint(h.substr(0, bar));
        }
        switch (type) {
        case meClick:
        case meDbClick:
            FReport->DoPreviewClick(target, Button, static_cast<int>(Shift), type == meDbClick, modified);
            break;
        case meMouseMove:
            target->MouseMove(lx, ly, static_cast<int>(Shift), ep);
            break;
        case meMouseUp:
            FReport->DoMouseUp(target, lx, ly, Button, static_cast<int>(Shift), ep);
            break;
        case meMouseDown:
            aEventParams.RetResult = target->MouseDown(lx, ly, Button, static_cast<int>(Shift), ep);
            if (selecting && shift) {
                TdudSelectedObjectsList& selection = preview->SelectionList();
                if (selection.IndexOf(target) >= 0)
                    selection.Remove(target);
                else
                    selection.Add(target);
                selectionChanged = true;
            }
            break;
        case meMouseWheel:
            aEventParams.RetResult = target->MouseWheel(static_cast<int>(Shift), aEventParams.WheelDelta,
                                                        aEventParams.MousePos.X, aEventParams.MousePos.Y, ep);
            break;
        default:
            break;
        }
        if (!stillThere(target)) return lost();
        // A click gets to OnMouseOverObject only when a drill-down header is involved; other
        // events do so regardless.
        if ((type != meClick && type != meDbClick) || drill)
            if (FReport->OnMouseOverObject)
                FReport->CallAuthor([&] { FReport->OnMouseOverObject(target); },
                                    TdudReport::TdudAuthorCall::Outside);
        if (!stillThere(target)) return lost();
        // A change can be reported in two ways, through the flag given to DoPreviewClick or
        // through ep.Modified.
        modified = modified || ep.Modified;
        if (modified) {
            // What the click changed may have switched the memo's highlight
            // on: it is part of what goes back into the page.
            if (auto* memo = dynamic_cast<TdudCustomMemoView*>(FLastObjectOver))
                memo->ApplyPreviewHighlight();
            // Writes the object into its stored item; without this the change would be lost when
            // the page is next rebuilt from its items.
            ModifyObject(target);
            // The object's handler may change further objects; those it
            // names go back into the page too.
            const std::vector<TdudView*> also = FReport->DoContentChanged(target, &selectionChanged);
            if (!stillThere(target)) return lost();
            for (TdudView* v : also)
                if (stillThere(v)) ModifyObject(v);
            aEventParams.RetResult = true;
            FLastDrill = nullptr;
        }
    } else if (FLastObjectOver) {
        // Only a move gets here, onto a spot without an object, since other events use the
        // remembered object as target. With no target to look for, checking the lock is enough.
        FReport->DoMouseLeave(FLastObjectOver, lx, ly, nullptr, ep);
        FLastObjectOver = nullptr;
        FLastDrill = nullptr;
        if (FLockedPage != page) return lost();
        if (preview) {
            preview->Workspace()->SetHint("");
            preview->SetStatusText("", false);
            preview->SetStatusText("", true);
        }
    }
    const TdudHyperlink* follow =
        target && (type == meClick || type == meDbClick) && !drill ? &target->Hyperlink() : nullptr;
    // The link is copied while the page is still locked, because target may not outlive the
    // unlock.
    TdudHyperlink link;
    if (follow) link.Assign(follow);
    // Read before reset destroys the frame, and reported only once the page is unlocked.
    const bool refused = frame->Refused();
    frame.reset();
    UnlockPage();
    if (refused) FReport->ReportErrors();
    if ((modified || selectionChanged) && preview) preview->Workspace()->Invalidate();

    if (drill) {
        aEventParams.Cursor = kHandPoint;
        if (type == meClick && Button == mbLeft) {
            const std::string name = static_cast<TdudGroupHeader*>(drill)->DrillName;
            TStringList& state = FReport->DrillState();
            // The list works as a toggle: the first click adds DrillName, the next one removes it.
            const int at = state.IndexOf(name);
            if (at >= 0)
                state.Delete(at);
            else
                state.Add(name);
            // Both pointers lead into pages that the refresh discards, so they are cleared first.
            FLastObjectOver = nullptr;
            FLastDrill = nullptr;
            // Runs the report again: this store's pages are rebuilt.
            if (preview) preview->RefreshReport();
        }
        return;
    }
    if (follow) ProcessHyperlink(link);
}

// Returns true for each kind, even when the link leads nowhere. The detail kinds first look for a
// tab named by Value, so a second click shows the open tab instead of preparing it again.
bool TdudPreviewPages::ProcessHyperlink(const TdudHyperlink& Hyperlink) {
    TdudPreview* preview = PreviewOf(FReport);
    const std::string& value = Hyperlink.Value;
    switch (Hyperlink.Kind) {
    case hkURL:
        if (!value.empty() && preview && preview->OnOpenURL) preview->OnOpenURL(value);
        break;
    case hkAnchor:
        if (!value.empty() && preview)
            if (TdudXMLItem* a = FindAnchor(value))
                preview->SetPosition(std::atoi(a->Prop("page").c_str()) + 1,
                                     std::atoi(a->Prop("top").c_str()));
        break;
    case hkPageNumber:
        if (!value.empty() && preview) preview->SetPageNo(std::atoi(value.c_str()));
        break;
    case hkDetailReport: {
        if (!preview) break;
        if (preview->HasTab(value)) {
            preview->SwitchToTab(value);
            break;
        }
        FireMouseLeave();
        // The pointer owns the new report until it goes to a tab, so a failed load frees it on the
        // way out.
        auto detail = std::make_unique<TdudReport>(nullptr);
        detail->SetPreviewOptions(FReport->PreviewOptions());
        detail->EngineOptions().Assign(&FReport->EngineOptions());
        // A template from a file runs under the limit this report's host set.
        detail->EngineOptions().ScriptTimeLimit = FReport->EngineOptions().ScriptTimeLimit;
        detail->EngineOptions().ScriptMemoryLimit = FReport->EngineOptions().ScriptMemoryLimit;
        detail->OnLoadTemplate = FReport->OnLoadTemplate;
        bool loaded = false;
        if (FReport->OnLoadDetailTemplate) {
            FReport->OnLoadDetailTemplate(detail.get(), Hyperlink.DetailReport);
            // The handler returns no result, so the presence of objects tells whether it loaded a
            // template.
            loaded = !detail->AllObjects().empty();
        } else {
            loaded = detail->LoadFromFile(Hyperlink.DetailReport);
        }
        if (!loaded) break;
        // Has to come after loading and before PrepareReport, so that the run sees the values the
        // link passes.
        Hyperlink.AssignVariables(detail.get());
        detail->PrepareReport(true);
        preview->AddPreviewTab(detail.release(), value, Hyperlink.TabCaption, true);
        break;
    }
    case hkDetailPage: {
        if (!preview) break;
        if (preview->HasTab(value)) {
            preview->SwitchToTab(value);
            break;
        }
        // The object's OnMouseLeave runs first: whatever it freed is gone
        // before the page is looked for.
        FireMouseLeave();
        auto* page = dynamic_cast<TdudPage*>(FReport->FindObject(Hyperlink.DetailPage));
        if (!page) break;
        Hyperlink.AssignVariables(FReport);
        FReport->SetTerminated(false);
        TdudReport* report = FReport;
        // Makes a new store current and binds the engine to it, so the detail page does not go
        // into the store already shown.
        static_cast<TdudPreviewPagesList*>(report->PreviewPagesList())->AddAsCurrent();
        // Unlock is called only if this call obtained the lock.
        const bool locked = preview->Lock();
        report->PreparePage(page);
        preview->AddPreviewTab(report, value, Hyperlink.TabCaption, false, Hyperlink.DetailPage);
        if (locked) preview->Unlock(true);
        break;
    }
    default:
        break;
    }
    return true;
}
