// Hit tests, the search for the object under the pointer, selection lists
// and the routing of mouse and drag events to report objects and their
// parents.
#include <algorithm>
#include <cmath>

#include "report/dudBands.h"
#include "report/dudComponents.h"
#include "report/dudInPlaceEditors.h"
#include "report/dudTypInfo.h"

// ---- Hit tests -----------------------------------------------------------------------------------

bool TdudComponent::IsContain(double X, double Y) {
    // The test uses absolute coordinates and counts the edges as inside. The editors are asked
    // only when the object's own box misses.
    const double l = AbsLeft(), t = AbsTop();
    // Lines have no area: they are hit near them.
    const double a = FWidth == 0 ? 4 : 0;
    // The height is widened only when the width is not zero, so an object with neither width nor
    // height gets its tolerance sideways only.
    const double b = FWidth != 0 && FHeight == 0 ? 4 : 0;
    if (X >= l - a && X <= l + FWidth + a && Y >= t - b && Y <= t + FHeight + b) return true;
    // An editor's handle outside the object belongs to the object too.
    return FComponentEditors && FComponentEditors->IsContain(TdudRect{l, t, l + FWidth, t + FHeight}, X, Y);
}

// Touching edges count as overlap. The sides are put in order first because a size may be
// negative: left 100 with width -30 covers 70 to 100, and unswapped sides would miss rectangles
// lying within that span.
bool TdudComponent::IsInRect(const TdudRect& R) {
    double l = AbsLeft(), t = AbsTop(), r = l + FWidth, btm = t + FHeight;
    if (l > r) std::swap(l, r);
    if (t > btm) std::swap(t, btm);
    return l <= R.Right && r >= R.Left && t <= R.Bottom && btm >= R.Top;
}

bool TdudComponent::IsAcceptControl(TdudComponent* aControl) {
    // With no control to place, nothing can be refused. GetContainedComponent relies on this when
    // it searches without a candidate.
    if (!aControl) return true;
    // Both sides must agree: this object takes children, and the control accepts it as a parent.
    // An object cannot hold itself, and a csContained control is refused everywhere.
    return IsAcceptControls() && aControl != this && aControl->IsAcceptAsChild(this) &&
           !dudIn(aControl->frComponentStyle(), csContained);
}

// Finds the deepest object under the point, optionally only one that can take IsCanContain.
// Children are searched even when the point is outside this object, since they may reach beyond
// its box.
TdudComponent* TdudComponent::GetContainedComponent(double X, double Y, TdudComponent* IsCanContain) {
    TdudComponent* found = nullptr;
    const bool inside = IsContain(X, Y);
    if (inside || FObjects.Count() > 0) {
        // Walks backwards, so where children overlap the last one in the list wins; the first hit
        // ends the loop.
        for (int i = FObjects.Count() - 1; i >= 0 && !found; --i) {
            TdudComponent* c = FObjects[i]->GetContainedComponent(X, Y, IsCanContain);
            // A null band does not count as a hit, so the search goes on with the earlier
            // siblings.
            if (c && !dynamic_cast<TdudNullBand*>(c)) found = c;
        }
        if (!found && (FObjects.Count() == 0 || inside)) found = this;
    }
    // Only this object is checked here, because a found child has already passed the same check in
    // its own call. A nullptr lets the parent's loop try earlier siblings and then the parent
    // itself.
    if (found == this && (IsCanContain == this || !IsAcceptControl(IsCanContain))) return nullptr;
    return found;
}

void TdudComponent::GetContainedComponents(const TdudRect& R, const TdudClassInfo* InheriteFrom,
                                           std::vector<TdudComponent*>& List, int IsContainer) {
    const bool overlaps = IsInRect(R);
    // An object outside R is still searched if it has children, because they can lie inside R on
    // their own.
    if (!overlaps && FObjects.Count() == 0) return;
    // A negative IsContainer lets the style decide; 0 keeps this object out of the list, and any
    // other value allows it in whatever its style. The choice holds for this level only, as
    // children are called with -1.
    const bool container = IsContainer < 0 ? !dudIn(FComponentStyle, csObjectsContainer) : IsContainer != 0;
    const TdudClassInfo* mine = dudClassInfoOf(this);
    // Without a class filter every kind matches; with one, an object lacking class info does not.
    const bool kind = !InheriteFrom || (mine && mine->InheritsFrom(InheriteFrom));
    if (container && kind && (FObjects.Count() == 0 || overlaps) &&
        std::find(List.begin(), List.end(), this) == List.end())
        List.push_back(this);
    // Children decide by their own kind: a container of objects (a band)
    // is not picked itself, its objects are.
    for (TdudComponent* c : FObjects.List())
        c->GetContainedComponents(R, InheriteFrom, List, -1);
}

// ---- Selection -----------------------------------------------------------------------------------

int TdudSelectedObjectsList::Add(TObject* Item) {
    // Returns the position in the selection, or -1 when nothing was selected, which includes an
    // item that went to the inspector alone.
    if (!Item) return -1;
    if (std::find(FInspSelectedObjects.begin(), FInspSelectedObjects.end(), Item) ==
        FInspSelectedObjects.end())
        FInspSelectedObjects.push_back(Item);
    Updated = true;
    auto* c = dynamic_cast<TdudComponent*>(Item);
    // Only components are selected; anything else is shown to the
    // inspector alone.
    if (!c) return -1;
    if (!c->IsSelected()) c->SetIsSelected(this);
    return TList::Add(Item);
}

void TdudSelectedObjectsList::Removed(TObject* Item) {
    // The mark is cleared only if it points to this list, so an object now selected in another
    // list stays selected there.
    if (auto* c = dynamic_cast<TdudComponent*>(Item); c && c->SelectList() == this) c->SetIsSelected(nullptr);
    // Runs after the item has left the list, so Count is what remains. When the last component
    // goes, the inspector's items go too, including those that are not components.
    if (Count() > 0)
        FInspSelectedObjects.erase(
            std::remove(FInspSelectedObjects.begin(), FInspSelectedObjects.end(), Item),
            FInspSelectedObjects.end());
    else
        FInspSelectedObjects.clear();
    Updated = true;
}

int TdudSelectedObjectsList::Remove(TObject* Item) {
    const int at = TList::Remove(Item);
    // An item that was not in the list changes nothing, neither its mark nor Updated.
    if (at >= 0) Removed(Item);
    return at;
}

void TdudSelectedObjectsList::Delete(int Index) {
    // The item is fetched first because Removed needs it after its slot is gone.
    auto* item = static_cast<TObject*>(Items(Index));
    TList::Delete(Index);
    Removed(item);
}

void TdudSelectedObjectsList::Clear() {
    // Going through Delete takes the selection mark off each component; a plain emptying of the
    // list would leave them marked.
    while (Count() > 0)
        Delete(Count() - 1);
    // Still needed when no component was selected: the loop then never runs, yet the inspector may
    // hold other objects.
    FInspSelectedObjects.clear();
}

// ---- Routing ------------------------------------------------------------------------------------------

namespace {

// Events from the preview leave objects alone that must not be edited
// there.
bool Ignored(TdudComponent* C, const TdudInteractiveEventsParams& P) {
    // Either the object's own restriction or the host's general one is enough. Events from any
    // other sender pass.
    return P.EventSender == esPreview && (dudIn(C->Restrictions(), rfDontEditInPreview) || P.EditRestricted);
}

// Attaches the host's editors of the object's class (found in the host's
// list on first contact) and tells them where the page lies in the host.
TdudComponentEditorsManager* PrepareEditors(TdudComponent* C, TdudInteractiveEventsParams& P) {
    if (!C->ComponentEditors()) {
        auto* list = dynamic_cast<TdudComponentEditorsList*>(P.EditorsList);
        TdudComponentEditorsManager* m = dudGetInPlaceEditor(list, C);
        if (!m) return nullptr;
        // A locked editor refuses the object and leaves it without editors.
        m->SetComponent(C);
    }
    // Read again rather than reusing the manager found above, since the attachment may have been
    // refused.
    TdudComponentEditorsManager* m = C->ComponentEditors();
    // Repeated for every event, as the host may have scrolled or zoomed since the last one.
    if (m) m->SetOffset(P.OffsetX, P.OffsetY, P.Scale);
    return m;
}

// Editors take whole pixels while the objects' own handlers keep the fractions. Halves round away
// from zero: 10.5 gives 11 and -10.5 gives -11.
int Whole(double V) {
    return static_cast<int>(std::lround(V));
}

// Any number other than 1 or 2 counts as the left button.
TMouseButton ButtonOf(int Button) {
    return Button == 1 ? mbRight : Button == 2 ? mbMiddle : mbLeft;
}

template <class F>
bool ToParent(TdudComponent* C, double X, double Y, TdudInteractiveEventsParams& P, F Call) {
    TdudComponent* parent = C->Parent();
    // The parent is called only if FireParentEvent is raised and the point lies in it too.
    if (!P.FireParentEvent || !parent || !parent->IsContain(X, Y)) return false;
    // The flag is still up during the call, so the parent can pass the event on to its own parent
    // in the same way. It is lowered afterwards so that one request climbs the chain once.
    const bool result = Call(parent);
    P.FireParentEvent = false;
    return result;
}

} // namespace

bool TdudComponent::MouseDown(double X, double Y, int Button, int Shift, TdudInteractiveEventsParams& P) {
    if (Ignored(this, P)) return false;
    TdudComponentEditorsManager* m = PrepareEditors(this, P);
    // The object's own handler runs only if no editor handled the event. The parent step below
    // does not depend on that result and can only turn it to true.
    bool result =
        (m && m->DoMouseDown(Whole(X), Whole(Y), ButtonOf(Button), static_cast<TShiftState>(Shift), P)) ||
        DoMouseDown(X, Y, Button, Shift, P);
    if (ToParent(this, X, Y, P, [&](TdudComponent* p) { return p->MouseDown(X, Y, Button, Shift, P); }))
        result = true;
    return result;
}

bool TdudComponent::MouseUp(double X, double Y, int Button, int Shift, TdudInteractiveEventsParams& P) {
    if (Ignored(this, P)) return false;
    TdudComponentEditorsManager* m = PrepareEditors(this, P);
    bool result =
        (m && m->DoMouseUp(Whole(X), Whole(Y), ButtonOf(Button), static_cast<TShiftState>(Shift), P)) ||
        DoMouseUp(X, Y, Button, Shift, P);
    if (ToParent(this, X, Y, P, [&](TdudComponent* p) { return p->MouseUp(X, Y, Button, Shift, P); }))
        result = true;
    return result;
}

bool TdudComponent::MouseMove(double X, double Y, int Shift, TdudInteractiveEventsParams& P) {
    if (Ignored(this, P)) return false;
    TdudComponentEditorsManager* m = PrepareEditors(this, P);
    bool result = (m && m->DoMouseMove(Whole(X), Whole(Y), static_cast<TShiftState>(Shift), P)) ||
                  DoMouseMove(X, Y, Shift, P);
    if (ToParent(this, X, Y, P, [&](TdudComponent* p) { return p->MouseMove(X, Y, Shift, P); }))
        result = true;
    return result;
}

bool TdudComponent::MouseWheel(int Shift, int WheelDelta, double X, double Y,
                               TdudInteractiveEventsParams& P) {
    if (Ignored(this, P)) return false;
    TdudComponentEditorsManager* m = PrepareEditors(this, P);
    bool result =
        (m && m->DoMouseWheel(static_cast<TShiftState>(Shift), WheelDelta, TPoint{Whole(X), Whole(Y)}, P)) ||
        DoMouseWheel(Shift, WheelDelta, X, Y, P);
    if (ToParent(this, X, Y, P, [&](TdudComponent* p) { return p->MouseWheel(Shift, WheelDelta, X, Y, P); }))
        result = true;
    return result;
}

void TdudComponent::MouseClick(bool DblClick, TdudInteractiveEventsParams& P) {
    if (Ignored(this, P)) return;
    // Clicks go to the object alone, neither to editors nor to the parent, and the handler's
    // answer is dropped.
    DoMouseClick(DblClick, P);
}

void TdudComponent::MouseEnter(TdudComponent* PrevObject, TdudInteractiveEventsParams& P) {
    if (Ignored(this, P)) return;
    // Parents not yet entered come first, so handlers run from the outermost object inwards. A
    // parent already in view is not entered again when the pointer moves between its children.
    if (FParent && !FParent->FMouseInView) FParent->MouseEnter(PrevObject, P);
    FMouseInView = true;
    // Editors are attached before the object's handler runs, but set up their interface after it.
    TdudComponentEditorsManager* m = PrepareEditors(this, P);
    DoMouseEnter(PrevObject, P);
    if (m) m->InitializeUI(P);
}

void TdudComponent::MouseLeave(double X, double Y, TdudComponent* NextObject,
                               TdudInteractiveEventsParams& P) {
    if (Ignored(this, P)) return;
    FMouseInView = false;
    // The parent is left only when the pointer is outside it as well; moving to a sibling within
    // the same parent keeps it entered.
    if (FParent && FParent->FMouseInView && !FParent->IsContain(X, Y))
        FParent->MouseLeave(X, Y, NextObject, P);
    DoMouseLeave(X, Y, NextObject, P);
    // Uses only editors already attached, since leaving is no reason to attach new ones. The field
    // is read after the handler, which may have changed it.
    if (FComponentEditors) FComponentEditors->FinalizeUI(P);
}

bool TdudComponent::DragOver(TObject* Source, double X, double Y, bool& Accept,
                             TdudInteractiveEventsParams& P) {
    TdudComponentEditorsManager* m = PrepareEditors(this, P);
    // An editor that handles the drag also settles Accept; otherwise the object's handler gets the
    // same reference.
    if (m && m->DoCustomDragOver(Source, Whole(X), Whole(Y), dsDragMove, Accept, P)) return true;
    return DoDragOver(Source, X, Y, Accept, P);
}

bool TdudComponent::DragDrop(TObject* Source, double X, double Y, TdudInteractiveEventsParams& P) {
    TdudComponentEditorsManager* m = PrepareEditors(this, P);
    if (m && m->DoCustomDragDrop(Source, Whole(X), Whole(Y), P)) return true;
    return DoDragDrop(Source, X, Y, P);
}

// The defaults from here on handle nothing, so an object without overrides reports an event as
// handled only through its editors or, for mouse events, its parent.
bool TdudComponent::DoMouseMove(double, double, int, TdudInteractiveEventsParams&) {
    return false;
}
bool TdudComponent::DoMouseUp(double, double, int, int, TdudInteractiveEventsParams&) {
    return false;
}
bool TdudComponent::DoMouseDown(double, double, int, int, TdudInteractiveEventsParams&) {
    return false;
}
void TdudComponent::DoMouseEnter(TdudComponent*, TdudInteractiveEventsParams&) {}
void TdudComponent::DoMouseLeave(double, double, TdudComponent*, TdudInteractiveEventsParams&) {}
bool TdudComponent::DoMouseClick(bool, TdudInteractiveEventsParams&) {
    return false;
}
bool TdudComponent::DoMouseWheel(int, int, double, double, TdudInteractiveEventsParams&) {
    return false;
}
// Accept is left as the caller set it.
bool TdudComponent::DoDragOver(TObject*, double, double, bool&, TdudInteractiveEventsParams&) {
    return false;
}
bool TdudComponent::DoDragDrop(TObject*, double, double, TdudInteractiveEventsParams&) {
    return false;
}
