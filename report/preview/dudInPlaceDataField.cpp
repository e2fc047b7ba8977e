// The data-field drop-down of memos and pictures.
#include "report/preview/dudInPlaceDataField.h"

#include <algorithm>
#include <cmath>

#include "gui/Controls.h"
#include "report/dudBands.h"
#include "report/dudDataSets.h"
#include "report/dudReport.h"
#include "report/dudViews.h"
#include "report/preview/dudPopupForm.h"

namespace {
// Exact halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int Round(double V) {
    return static_cast<int>(std::nearbyint(V));
}
} // namespace

TdudInPlaceDataFiledEditor::TdudInPlaceDataFiledEditor(const TdudClassInfo* aClassRef, TWinControl* aOwner)
    : TdudInPlaceEditor(aClassRef, aOwner) {}

TdudInPlaceDataFiledEditor::~TdudInPlaceDataFiledEditor() {
    if (FPopupForm) {
        // The handler set in ShowPopup would run during the delete and call DoFinishInPlace on an
        // editor that is being destroyed, so it is taken off first.
        FPopupForm->OnDestroy = nullptr;
        delete FPopupForm;
    }
}

const TdudInPlaceEditorClass* TdudInPlaceDataFiledEditor::EditorClass() {
    // Built on the first call and kept until the program ends, so each call returns the same
    // pointer and the caller must not delete it.
    static const TdudInPlaceEditorClass cls{
        "TdudInPlaceDataFiledEditor", [](const TdudClassInfo* ClassRef, TWinControl* Owner) {
            return std::make_unique<TdudInPlaceDataFiledEditor>(ClassRef, Owner);
        }};
    return &cls;
}

// Each edge is rounded from its own page position, so objects that share an edge on the page share
// it on screen too. With left 10, width 15, scale 1.5 and offset 4 the edges come to 19 and 41.5,
// which becomes 42. Without an object the old rectangle stays.
void TdudInPlaceDataFiledEditor::UpdateRect() {
    if (!FComponent) return;
    const double l = FComponent->AbsLeft(), t = FComponent->AbsTop();
    FRect = Rect(Round(l * FScale + FOffsetX), Round(t * FScale + FOffsetY),
                 Round((l + FComponent->Width()) * FScale + FOffsetX),
                 Round((t + FComponent->Height()) * FScale + FOffsetY));
}

// The walk starts at the parent and stops at the first data band, even when that band has no data
// set. A null result therefore means either no band or a band without data.
TdudDataSet* TdudInPlaceDataFiledEditor::GetParentDS() const {
    for (TdudComponent* p = FComponent ? FComponent->Parent() : nullptr; p; p = p->Parent())
        if (auto* band = dynamic_cast<TdudDataBand*>(p)) return band->DataSet();
    return nullptr;
}

// Reads FRect, so UpdateRect must have run for the current zoom. At 144 per inch the side starts
// as 24; an object 21 pixels high brings it down to 21, and the last line makes it 20. An even
// side gives the arrow an exact centre.
int TdudInPlaceDataFiledEditor::GetButtonSize() const {
    int s = Round(FDevicePPI * 16 / 96.0);
    const int height = FRect.Bottom - FRect.Top;
    if (height < s && s > 16) s = height;
    return s - s % 2;
}

void TdudInPlaceDataFiledEditor::InitializeUI(TdudInteractiveEventsParams& EventParams) {
    TdudInPlaceEditor::InitializeUI(EventParams);
    FModified = false;
    FDrawButton = GetParentDS() != nullptr;
    FDRawDragDrop = false;
    UpdateRect();
}

void TdudInPlaceDataFiledEditor::FinalizeUI(TdudInteractiveEventsParams& EventParams) {
    TdudInPlaceEditor::FinalizeUI(EventParams);
    // The button stays while its list is open.
    if (!Locked) FDrawButton = false;
    FDRawDragDrop = false;
}

void TdudInPlaceDataFiledEditor::DrawCustomEditor(TCanvas& aCanvas, const TRect&) {
    // Zoom and offsets may have changed since the last event, so the place is worked out again
    // before the button is put on it.
    UpdateRect();
    if (!FDrawButton) return;
    const int b = GetButtonSize();
    const TRect button = Rect(FRect.Right - b, FRect.Top + 2, FRect.Right, FRect.Top + 2 + b);
    aCanvas.Brush().SetStyle(bsSolid);
    aCanvas.Brush().SetColor(clBtnFace);
    aCanvas.Pen().SetColor(FDrawDropDown ? clBtnShadow : clBtnHighlight);
    aCanvas.Rectangle(button);
    // A black arrow pointing down, moved by a pixel while the list is open.
    const int shift = FDrawDropDown ? 1 : 0;
    const int cx = (button.Left + button.Right) / 2 + shift, cy = (button.Top + button.Bottom) / 2 + shift;
    // A 16 pixel button gives 4, so the arrow is 8 wide and 4 high. The lower limit keeps it
    // visible on a very small button.
    const int a = std::max(2, b / 4);
    const TPoint arrow[] = {{cx - a, cy - a / 2}, {cx + a, cy - a / 2}, {cx, cy + a / 2}};
    aCanvas.Brush().SetColor(clBlack);
    aCanvas.Pen().SetColor(clBlack);
    aCanvas.Polygon(arrow);
}

bool TdudInPlaceDataFiledEditor::DoMouseDown(int X, int Y, TMouseButton, TShiftState,
                                             TdudInteractiveEventsParams& EventParams) {
    UpdateRect();
    if (!Locked) {
        // Kept before the list opens, because the result is reported from the popup's OnDestroy,
        // long after this event and its parameters are gone.
        OnFinishInPlace = EventParams.OnFinish;
        // The event comes in page pixels; the button lives in the host's.
        ShowPopup(Round(X * FScale + FOffsetX), Round(Y * FScale + FOffsetY));
    }
    // True when this press opened the list and also when it was open already.
    return Locked;
}

bool TdudInPlaceDataFiledEditor::ShowPopup(int X, int Y) {
    const int b = GetButtonSize();
    // Tests against FRect as last computed. DoMouseDown refreshes it just before; another caller
    // has to be sure it is current.
    if (X < FRect.Right - b || X > FRect.Right || Y < FRect.Top || Y > FRect.Top + b) return false;
    TdudDataSet* ds = GetParentDS();
    if (!ds || FPopupForm) return false;
    auto* popup = new TdudPopupForm(FOwner); // owned by the host window; frees itself when closed
    const int width = Round(FDevicePPI * 140 / 96.0);
    const int height = Round(FDevicePPI * 162 / 96.0);
    popup->SetClientSize(width, height);
    // The list lines up with the object's right edge but does not start left of the host: with a
    // right edge at 100 and a width of 140, -40 becomes 0.
    TPoint at{std::max(0, FRect.Right - width), FRect.Top + b + 2};
    if (FOwner) at = FOwner->ClientToScreen(at);
    popup->SetBounds(at.X, at.Y, width, height);
    FListBox = new TListBox(popup);
    FListBox->SetParent(popup);
    FListBox->SetAlign(alClient);
    TStringList fields;
    ds->GetFieldList(fields);
    std::vector<std::string> names;
    for (int i = 0; i < fields.Count(); ++i)
        names.push_back(fields[i]);
    FListBox->SetItems(names);
    // The current field is selected before OnClick is attached, so this selection cannot be taken
    // for the user's choice.
    if (auto* v = dynamic_cast<TdudView*>(FComponent)) {
        auto it = std::find(names.begin(), names.end(), v->DataField());
        if (it != names.end()) FListBox->SetItemIndex(static_cast<int>(it - names.begin()));
    }
    FListBox->OnClick = [this](TObject*) { FieldChosen(); };
    // Runs however the list goes away, with or without a choice. The pointers and the lock are
    // cleared before DoFinishInPlace, so code called from there finds the editor with no list
    // open.
    popup->OnDestroy = [this](TObject*) {
        FPopupForm = nullptr;
        FListBox = nullptr;
        Locked = false;
        FDrawDropDown = false;
        DoFinishInPlace(FComponent, true, FModified);
        OnFinishInPlace = nullptr;
    };
    FPopupForm = popup;
    Locked = true;
    FDrawDropDown = true;
    popup->Show();
    return true;
}

void TdudInPlaceDataFiledEditor::FieldChosen() {
    if (!FListBox || FListBox->ItemIndex() < 0) return;
    const std::string field = FListBox->Items()[FListBox->ItemIndex()];
    TdudDataSet* ds = GetParentDS();
    // Each object gets the data set of the edited object's band, even if it sits in another band
    // itself. Objects that are not views are passed over.
    auto bind = [&](TObject* o) {
        if (auto* v = dynamic_cast<TdudView*>(o)) {
            v->SetDataSet(ds);
            v->SetDataField(field);
        }
    };
    bind(FComponent);
    // The other selected objects of the same kind take the field too.
    const TdudClassInfo* mine = dudClassInfoOf(FComponent);
    if (FComponents)
        for (int i = 0; i < FComponents->Count(); ++i) {
            auto* o = static_cast<TObject*>(FComponents->Items(i));
            const TdudClassInfo* ci = dudClassInfoOf(o);
            // An object of a derived class is bound as well, one of a base class is not. The
            // edited object was bound above and is skipped here.
            if (o != FComponent && ci && mine && ci->InheritsFrom(mine)) bind(o);
        }
    // Must be set before Close: the OnDestroy handler passes it on to say whether anything
    // changed.
    FModified = true;
    FPopupForm->Close();
}

// ---- Fields dragged from a data tree ----------------------------------------------------------

namespace {

// The report's name for a data set ("" when it has none).
std::string AliasOf(TdudComponent* C, TdudDataSet* DataSet) {
    // A missing component, report or data set all end as an empty alias, which the drop code
    // treats as a node that cannot be bound.
    TdudReport* report = C ? C->Report() : nullptr;
    return report && DataSet ? report->GetAlias(DataSet) : std::string();
}

} // namespace

bool TdudInPlaceDataFiledEditor::DoCustomDragOver(TObject* Source, int, int, TdudDragState, bool& Accept,
                                                  TdudInteractiveEventsParams& EventParams) {
    if (!dynamic_cast<TdudView*>(FComponent) || !dynamic_cast<TdudDataTreeSource*>(Source)) return false;
    Accept = true;
    FDRawDragDrop = true;
    EventParams.Refresh = true;
    return true;
}

bool TdudInPlaceDataFiledEditor::DoCustomDragDrop(TObject* Source, int, int,
                                                  TdudInteractiveEventsParams& EventParams) {
    auto* view = dynamic_cast<TdudView*>(FComponent);
    if (!view) return false;
    // The nodes, last selected first; or the one node a band passes on.
    const TdudDataTreeSource* tree = dynamic_cast<TdudDataTreeSource*>(Source);
    std::vector<int> nodes;
    if (tree) {
        for (int i = tree->SelectedCount() - 1; i >= 0; --i)
            nodes.push_back(i);
    } else if (auto* e = dynamic_cast<TdudEventObject*>(Source)) {
        tree = dynamic_cast<TdudDataTreeSource*>(e->Sender);
        // An index outside the current selection leaves the list of nodes empty, and the drop then
        // returns false.
        if (tree && e->Index >= 0 && e->Index < tree->SelectedCount())
            nodes.push_back(static_cast<int>(e->Index));
    }
    if (!tree) return false;
    auto* memo = dynamic_cast<TdudCustomMemoView*>(view);
    bool assigned = false, cleared = false;
    for (int n : nodes) {
        EventParams.Refresh = true;
        EventParams.Modified = true;
        TdudDataSet* ds = tree->NodeDataSet(n);
        const std::string alias = AliasOf(view, ds);
        const std::string text = tree->NodeText(n);
        // A memo is bound only when a single node is dropped; with several it goes on to the text
        // below. Another view takes the first node that has an alias, which is the one selected
        // last, and ignores the rest.
        if (!alias.empty() && (nodes.size() == 1 || !memo)) {
            view->SetDataSet(ds);
            view->SetDataField(text);
            return true;
        }
        if (!memo) continue;
        // Done once, at the first node that becomes text; clearing on each pass would leave only
        // the last field. The binding goes too, since the text now names the fields.
        if (!cleared) {
            memo->SetText("");
            view->SetDataSet(nullptr);
            view->SetDataField("");
            cleared = true;
        }
        // Name and then City selected from a data set with alias Cust give
        // [Cust."City"][Cust."Name"]. A node Total without an alias gives [Total].
        const std::string field = alias.empty() ? "[" + text + "]" : "[" + alias + ".\"" + text + "\"]";
        memo->SetText(memo->Text() + field);
        assigned = true;
    }
    return assigned;
}

// ---- Band drop -----------------------------------------------------------------------------------

const TdudInPlaceEditorClass* TdudInPlaceBandEditor::EditorClass() {
    static const TdudInPlaceEditorClass cls{
        "TdudInPlaceBandEditor", [](const TdudClassInfo* ClassRef, TWinControl* Owner) {
            return std::make_unique<TdudInPlaceBandEditor>(ClassRef, Owner);
        }};
    return &cls;
}

bool TdudInPlaceBandEditor::DoCustomDragOver(TObject* Source, int X, int Y, TdudDragState, bool& Accept,
                                             TdudInteractiveEventsParams& EventParams) {
    auto* band = dynamic_cast<TdudBand*>(FComponent);
    if (!band || !dynamic_cast<TdudDataTreeSource*>(Source)) return false;
    // The event comes in page pixels; the strip is measured at the host's zoom.
    const int x = Round(X * FScale), y = Round(Y * FScale);
    const double l = band->AbsLeft(), t = band->AbsTop();
    // The strip lies just above the band and its borders do not count. With top 100, a header of
    // 20 and scale 1.5 it spans 120 to 150: a pointer at 90 lands on 135 and is over it, one at 80
    // lands on 120 and is not.
    const bool over = x > Round(l * FScale) && x < Round((l + band->Width()) * FScale) &&
                      y > Round((t - band->FBandDesignHeader) * FScale) && y < Round(t * FScale);
    FDrawDragDrop = over;
    Accept = over;
    EventParams.Refresh = true;
    return over;
}

bool TdudInPlaceBandEditor::DoCustomDragDrop(TObject* Source, int, int, TdudInteractiveEventsParams&) {
    auto* band = dynamic_cast<TdudBand*>(FComponent);
    auto* tree = dynamic_cast<TdudDataTreeSource*>(Source);
    // Only a drop the strip accepted.
    if (!band || !tree || !FDrawDragDrop) return false;
    bool result = false;
    int i = 0;
    // The counter moves on for skipped nodes too, so each node keeps its tag. Of three selected
    // nodes, index 2 goes to tag 1, index 1 to tag 2 and index 0 to tag 3.
    for (int n = tree->SelectedCount() - 1; n >= 0; --n, ++i) {
        if (AliasOf(band, tree->NodeDataSet(n)).empty()) continue;
        result = true;
        for (TdudComponent* child : band->Objects().List()) {
            if (child->IndexTag() != i + 1) continue;
            // Wraps the tree with one index, so that the child's DoCustomDragDrop takes this node
            // alone instead of the whole selection.
            TdudEventObject node;
            node.Sender = tree;
            node.Index = n;
            TdudInteractiveEventsParams fresh;
            fresh.EditorsList = FEditors;
            child->DragDrop(&node, child->AbsLeft(), child->AbsTop(), fresh);
            break;
        }
    }
    return result;
}

void TdudInPlaceBandEditor::DrawCustomEditor(TCanvas& aCanvas, const TRect&) {
    auto* band = dynamic_cast<TdudBand*>(FComponent);
    if (!band || !FDrawDragDrop) return;
    // The same rectangle that DoCustomDragOver tests; a change to one has to be made in the other.
    const double l = band->AbsLeft(), t = band->AbsTop();
    aCanvas.Brush().SetStyle(bsSolid);
    aCanvas.Brush().SetColor(static_cast<TColor>(8421504));
    aCanvas.FillRect(Rect(Round(l * FScale), Round((t - band->FBandDesignHeader) * FScale),
                          Round((l + band->Width()) * FScale), Round(t * FScale)));
}

void TdudInPlaceBandEditor::FinalizeUI(TdudInteractiveEventsParams& EventParams) {
    TdudInPlaceEditor::FinalizeUI(EventParams);
    // Read before the flag is cleared, so that the host repaints and the strip disappears.
    EventParams.Refresh = FDrawDragDrop;
    FDrawDragDrop = false;
}
