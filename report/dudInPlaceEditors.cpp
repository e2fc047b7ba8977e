// In-place editors: the editor base, the per-class managers a host's
// objects talk to, the host's editors list and the process-wide registry.
#include "report/dudInPlaceEditors.h"

#include <cmath>

#include "framework/IniFiles.h"
#include "framework/Text.h"
#include "report/dudTypInfo.h"

namespace {

// Class names are matched without regard to case in both the editors list and the registry, so two
// names that differ only in case count as one class.
bool SameText(const std::string& A, const std::string& B) {
    return UpperCase(A) == UpperCase(B);
}

// An edit is barred either by the component's own restriction or by the event's EditRestricted.
// For an object that is not a TdudComponent, or for nullptr, the cast gives nullptr and
// EditRestricted alone decides.
bool RestrictedHere(TObject* Obj, const TdudInteractiveEventsParams& P) {
    auto* c = dynamic_cast<TdudComponent*>(Obj);
    return (c && dudIn(c->Restrictions(), rfDontEditInPreview)) || P.EditRestricted;
}

// A missing selection list counts as no multiple selection, and so does a list of exactly one
// object.
bool SeveralSelected(const TdudInteractiveEventsParams& P) {
    return P.SelectionList && P.SelectionList->Count() > 1;
}

} // namespace

// ---- TdudInPlaceEditor ----------------------------------------------------------------------

TdudInPlaceEditor::TdudInPlaceEditor(const TdudClassInfo* aClassRef, TWinControl* aOwner)
    : FOwner(aOwner), FClassRef(aClassRef) {}

// The component still attached here must be alive, since SetComponent calls into it. The derived
// part of the editor is already gone at this point, so any virtual function reached from here runs
// in its base version.
TdudInPlaceEditor::~TdudInPlaceEditor() {
    Locked = false;
    SetComponent(nullptr);
}

// Moves the editor to another component: the edit on the old one is finished, the old one is
// detached, then the new one is attached. The lock refuses only a new component; nullptr always
// gets through, so a locked editor can still be detached.
void TdudInPlaceEditor::SetComponent(TdudComponent* Value) {
    if (Value == FComponent) return;
    if (Value && Locked) {
        // A locked editor stays where it is (a popup is open on it).
        Value->SetComponentEditors(nullptr);
        return;
    }
    if (FComponent) {
        // Must run while FComponent is still the old component, because DoFinishInPlace hands
        // FComponent to the finish callback.
        EditInPlaceDone();
        FComponent->SetComponentEditors(nullptr);
    }
    FComponent = Value;
    // The component is given the manager of its class, not this single editor. The lookup yields
    // nullptr when FEditors is not set, the class has no entry or its manager has no editors.
    if (FComponent) FComponent->SetComponentEditors(dudGetInPlaceEditor(FEditors, FComponent));
}

void TdudInPlaceEditor::SetOffset(double aOffsetX, double aOffsetY, double aScale) {
    FOffsetX = aOffsetX;
    FOffsetY = aOffsetY;
    FScale = aScale;
}

// An empty rectangle means the editor has no active area; IsContain skips such editors. Overrides
// return coordinates relative to the component, as the manager adds the component's position.
TdudRect TdudInPlaceEditor::GetActiveRect() {
    return TdudRect{0, 0, 0, 0};
}

void TdudInPlaceEditor::DoFinishInPlace(TObject* Sender, bool Refresh, bool Modified) {
    (void)Sender;
    if (!OnFinishInPlace) return;
    // One call per edit: the callback is gone before it runs.
    TdudOnFinishInPlaceEdit finish = std::move(OnFinishInPlace);
    // A moved-from std::function is left in an unspecified state, so it is emptied explicitly. A
    // nested call made from the callback then stops at the test above, and a new callback set
    // while this one runs is not wiped afterwards.
    OnFinishInPlace = nullptr;
    finish(FComponent, Refresh, Modified);
}

// This and the mouse handlers below answer false, meaning not handled, which makes the manager
// offer the event to its next editor. An override returns true to keep the event to itself.
bool TdudInPlaceEditor::DoCustomDragOver(TObject*, int, int, TdudDragState, bool&,
                                         TdudInteractiveEventsParams&) {
    return false;
}
bool TdudInPlaceEditor::DoCustomDragDrop(TObject*, int, int, TdudInteractiveEventsParams&) {
    return false;
}
bool TdudInPlaceEditor::DoMouseMove(int, int, TShiftState, TdudInteractiveEventsParams&) {
    return false;
}
bool TdudInPlaceEditor::DoMouseUp(int, int, TMouseButton, TShiftState, TdudInteractiveEventsParams&) {
    return false;
}
bool TdudInPlaceEditor::DoMouseDown(int, int, TMouseButton, TShiftState, TdudInteractiveEventsParams&) {
    return false;
}
bool TdudInPlaceEditor::DoMouseWheel(TShiftState, int, TPoint, TdudInteractiveEventsParams&) {
    return false;
}

// An override that does not call this one leaves FDevicePPI at its earlier value.
void TdudInPlaceEditor::InitializeUI(TdudInteractiveEventsParams& EventParams) {
    FDevicePPI = EventParams.DevicePPI;
}

// Called by the manager in place of CopyContent when more than one object is selected. Unless
// overridden, the editor treats the selection like a single object and finds the other objects
// through EventParams.
void TdudInPlaceEditor::CopyGoupContent(TObject* CopyFrom, TdudInteractiveEventsParams& EventParams,
                                        TStream* Buffer, TdudCopyPasteType CopyAs) {
    CopyContent(CopyFrom, EventParams, Buffer, CopyAs);
}

void TdudInPlaceEditor::PasteGoupContent(TObject* PasteTo, TdudInteractiveEventsParams& EventParams,
                                         TStream* Buffer, TdudCopyPasteType PasteAs) {
    PasteContent(PasteTo, EventParams, Buffer, PasteAs);
}

void TdudInPlaceEditor::CopyContent(TObject*, TdudInteractiveEventsParams&, TStream*, TdudCopyPasteType) {}
void TdudInPlaceEditor::PasteContent(TObject*, TdudInteractiveEventsParams&, TStream*, TdudCopyPasteType) {}
// Paste is offered only for editors that override this, which matches the empty PasteContent
// above.
bool TdudInPlaceEditor::IsPasteAvailable(TObject*, TdudInteractiveEventsParams&, TdudCopyPasteType) {
    return false;
}

// ---- TdudComponentEditorsManager -------------------------------------------------------------

TdudComponentEditorsManager::TdudComponentEditorsManager(const TdudClassInfo* aComponentClass)
    : FComponentClass(aComponentClass) {}

// The manager only points to its editors; the editors list owns them. They must therefore outlive
// the manager, as they are detached from their component here.
TdudComponentEditorsManager::~TdudComponentEditorsManager() {
    for (TdudInPlaceEditor* e : FEditorsGlasses)
        e->SetComponent(nullptr);
}

// The first editor speaks for all of them. SetComponent passes the same component to each, but a
// locked editor may still hold an earlier one.
TdudComponent* TdudComponentEditorsManager::Component() const {
    return FEditorsGlasses.empty() ? nullptr : FEditorsGlasses.front()->Component();
}

// One editor instance can serve the managers of several component classes, so its offset and scale
// may come from another manager's last call. They are set again before each event or drawing call.
void TdudComponentEditorsManager::Push(TdudInPlaceEditor* Editor) {
    Editor->SetOffset(FOffsetX, FOffsetY, FScale);
}

// Only stores the values; the editors receive them with the next Push.
void TdudComponentEditorsManager::SetOffset(double aOffsetX, double aOffsetY, double aScale) {
    FOffsetX = aOffsetX;
    FOffsetY = aOffsetY;
    FScale = aScale;
}

void TdudComponentEditorsManager::SetComponent(TdudComponent* Value) {
    for (TdudInPlaceEditor* e : FEditorsGlasses)
        e->SetComponent(Value);
}

// Releases just the editors that sit on this component; those on another one keep their component
// and their lock.
void TdudComponentEditorsManager::Forget(TdudComponent* Value) {
    for (TdudInPlaceEditor* e : FEditorsGlasses)
        if (e->FComponent == Value) {
            // SetComponent does not test the lock for nullptr, but a lock left on would make the
            // editor refuse the next component it is given.
            e->Locked = false;
            e->SetComponent(nullptr);
        }
}

void TdudComponentEditorsManager::SetClipboardObject(TPersistent* aObject) {
    for (TdudInPlaceEditor* e : FEditorsGlasses)
        e->ClipboardObject = aObject;
}

void TdudComponentEditorsManager::InitializeUI(TdudInteractiveEventsParams& EventParams) {
    for (TdudInPlaceEditor* e : FEditorsGlasses) {
        Push(e);
        e->InitializeUI(EventParams);
        // Set after the editor's own InitializeUI, which therefore has to take the current
        // selection from EventParams and not from FComponents.
        e->FComponents = EventParams.SelectionList;
    }
}

void TdudComponentEditorsManager::FinalizeUI(TdudInteractiveEventsParams& EventParams) {
    for (TdudInPlaceEditor* e : FEditorsGlasses) {
        Push(e);
        e->FinalizeUI(EventParams);
    }
}

// Editors are asked in list order and the first one to return true ends the search, so the order
// of registration decides who wins. The other mouse and drag methods below work the same way.
bool TdudComponentEditorsManager::DoMouseDown(int X, int Y, TMouseButton Button, TShiftState Shift,
                                              TdudInteractiveEventsParams& EventParams) {
    for (TdudInPlaceEditor* e : FEditorsGlasses) {
        Push(e);
        if (e->DoMouseDown(X, Y, Button, Shift, EventParams)) return true;
    }
    return false;
}

bool TdudComponentEditorsManager::DoMouseMove(int X, int Y, TShiftState Shift,
                                              TdudInteractiveEventsParams& EventParams) {
    for (TdudInPlaceEditor* e : FEditorsGlasses) {
        Push(e);
        if (e->DoMouseMove(X, Y, Shift, EventParams)) return true;
    }
    return false;
}

bool TdudComponentEditorsManager::DoMouseUp(int X, int Y, TMouseButton Button, TShiftState Shift,
                                            TdudInteractiveEventsParams& EventParams) {
    for (TdudInPlaceEditor* e : FEditorsGlasses) {
        Push(e);
        if (e->DoMouseUp(X, Y, Button, Shift, EventParams)) return true;
    }
    return false;
}

bool TdudComponentEditorsManager::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos,
                                               TdudInteractiveEventsParams& EventParams) {
    for (TdudInPlaceEditor* e : FEditorsGlasses) {
        Push(e);
        if (e->DoMouseWheel(Shift, WheelDelta, MousePos, EventParams)) return true;
    }
    return false;
}

// Accept is shared by all the editors asked: a value set by one that returns false is still seen
// by the next one and by the caller.
bool TdudComponentEditorsManager::DoCustomDragOver(TObject* Source, int X, int Y, TdudDragState State,
                                                   bool& Accept, TdudInteractiveEventsParams& EventParams) {
    for (TdudInPlaceEditor* e : FEditorsGlasses) {
        Push(e);
        if (e->DoCustomDragOver(Source, X, Y, State, Accept, EventParams)) return true;
    }
    return false;
}

bool TdudComponentEditorsManager::DoCustomDragDrop(TObject* Source, int X, int Y,
                                                   TdudInteractiveEventsParams& EventParams) {
    for (TdudInPlaceEditor* e : FEditorsGlasses) {
        Push(e);
        if (e->DoCustomDragDrop(Source, X, Y, EventParams)) return true;
    }
    return false;
}

// Unlike the events, drawing goes to every editor, and a later one paints over an earlier one
// where they overlap.
void TdudComponentEditorsManager::DrawCustomEditor(TCanvas& aCanvas, const TRect& aRect) {
    for (TdudInPlaceEditor* e : FEditorsGlasses) {
        Push(e);
        e->DrawCustomEditor(aCanvas, aRect);
    }
}

// Gives one rectangle per editor in list order, empty ones included, so the indexes match the
// editors. Without a component the rectangles stay relative.
std::vector<TRect> TdudComponentEditorsManager::EditorsActiveRects(TdudComponent* aComponent) {
    std::vector<TRect> result;
    const double l = aComponent ? aComponent->AbsLeft() : 0, t = aComponent ? aComponent->AbsTop() : 0;
    for (TdudInPlaceEditor* e : FEditorsGlasses) {
        const TdudRect r = e->GetActiveRect();
        // Each edge is rounded after the shift, with halves going to the even number in the
        // default rounding mode: a component at 10.5 with an active area from 0 to 5 gives edges
        // 10.5 and 15.5, hence 10 and 16.
        result.push_back(Rect(
            static_cast<int>(std::nearbyint(r.Left + l)), static_cast<int>(std::nearbyint(r.Top + t)),
            static_cast<int>(std::nearbyint(r.Right + l)), static_cast<int>(std::nearbyint(r.Bottom + t))));
    }
    return result;
}

// Tells whether a point lies in the active area of at least one editor. Of ObjectRect only the
// left and top are used, as the origin of the areas.
bool TdudComponentEditorsManager::IsContain(const TdudRect& ObjectRect, double X, double Y) {
    for (TdudInPlaceEditor* e : FEditorsGlasses) {
        TdudRect r = e->GetActiveRect();
        // The bounds below are inclusive, so without this test an empty area at 0,0 would match a
        // point exactly on the object's top left corner.
        if (r.Right - r.Left == 0 || r.Bottom - r.Top == 0) continue;
        r.Left += ObjectRect.Left;
        // The right edge moves by the object's left, which keeps the width: an area from 0 to 20
        // in an object at 100 covers 100 to 120, and X = 120 still counts as inside.
        r.Right += ObjectRect.Left;
        r.Top += ObjectRect.Top;
        r.Bottom += ObjectRect.Top;
        if (X >= r.Left && X <= r.Right && Y >= r.Top && Y <= r.Bottom) return true;
    }
    return false;
}

// A restricted target is turned down before any editor is asked; otherwise one willing editor is
// enough.
bool TdudComponentEditorsManager::IsPasteAvailable(TObject* PasteTo, TdudInteractiveEventsParams& EventParams,
                                                   TdudCopyPasteType PasteAs) {
    if (PasteTo && RestrictedHere(PasteTo, EventParams)) return false;
    for (TdudInPlaceEditor* e : FEditorsGlasses)
        if (e->IsPasteAvailable(PasteTo, EventParams, PasteAs)) return true;
    return false;
}

// Every editor gets its turn on the same Buffer. With several objects selected, the group form is
// used and the restriction test below is not reached.
void TdudComponentEditorsManager::CopyContent(TObject* CopyFrom, TdudInteractiveEventsParams& EventParams,
                                              TStream* Buffer, TdudCopyPasteType CopyAs) {
    for (TdudInPlaceEditor* e : FEditorsGlasses) {
        if (SeveralSelected(EventParams)) {
            e->CopyGoupContent(CopyFrom, EventParams, Buffer, CopyAs);
            continue;
        }
        // Without a source object only the event's own restriction can apply. The answer does not
        // depend on the editor, so the whole copy ends here.
        if ((CopyFrom && RestrictedHere(CopyFrom, EventParams)) || (!CopyFrom && EventParams.EditRestricted))
            return;
        // The first editor's own form stays the choice for the rest.
        if (CopyAs == cptDefault) CopyAs = e->DefaultContentType();
        e->CopyContent(CopyFrom, EventParams, Buffer, CopyAs);
    }
}

// Follows CopyContent, except that PasteAs is passed on as it came: an editor may receive
// cptDefault and has to settle the form itself. Buffer is not rewound between editors.
void TdudComponentEditorsManager::PasteContent(TObject* PasteTo, TdudInteractiveEventsParams& EventParams,
                                               TStream* Buffer, TdudCopyPasteType PasteAs) {
    for (TdudInPlaceEditor* e : FEditorsGlasses) {
        if (SeveralSelected(EventParams)) {
            e->PasteGoupContent(PasteTo, EventParams, Buffer, PasteAs);
            continue;
        }
        if ((PasteTo && RestrictedHere(PasteTo, EventParams)) || (!PasteTo && EventParams.EditRestricted))
            return;
        e->PasteContent(PasteTo, EventParams, Buffer, PasteAs);
    }
}

// ---- TdudComponentEditorsList ----------------------------------------------------------------

TdudComponentEditorsList::~TdudComponentEditorsList() {
    // The managers go first, because their destructors detach editors that the second container
    // owns. In the reverse order they would use freed editors.
    FEntries.clear();
    FEditorsInstances.clear();
}

int TdudComponentEditorsList::IndexOf(const std::string& ClassName) const {
    for (size_t i = 0; i < FEntries.size(); ++i)
        if (SameText(FEntries[i].first, ClassName)) return static_cast<int>(i);
    return -1;
}

// Builds the manager for one registered class from the editors that are visible in the given
// place. The list keeps nothing of aItem itself, so later changes to the registry do not reach it.
void TdudComponentEditorsList::CreateInstanceFromItem(const TdudComponentEditorsRegItem* aItem,
                                                      TWinControl* aOwner,
                                                      TdudComponentEditorVisibilityState aVisibility) {
    if (!aItem) return;
    auto manager = std::make_unique<TdudComponentEditorsManager>(aItem->ComponentClass());
    // Turns the place into its bit in the visibility mask. Place 1 gives 2: an editor with mask 1
    // is skipped (1 & 2 = 0), one with mask 3 is taken.
    const auto bit = static_cast<TdudComponentEditorVisibility>(1u << aVisibility);
    for (int i = 0; i < aItem->Count(); ++i) {
        if (!(aItem->EditorVisibility(i) & bit)) continue;
        const TdudInPlaceEditorClass* cls = aItem->EditorClass(i);
        TdudInPlaceEditor* editor = nullptr;
        // A list holds one instance per editor class. An instance reused for a further component
        // class keeps the class and owner it was first created with.
        for (const auto& e : FEditorsInstances)
            if (e->FEditorClass == cls) editor = e.get();
        if (!editor) {
            std::unique_ptr<TdudInPlaceEditor> made = cls->Create(aItem->ComponentClass(), aOwner);
            made->FEditorClass = cls;
            // Set only after creation, so an editor's constructor cannot look up managers;
            // attaching a component has to wait until the list is known.
            made->FEditors = this;
            editor = made.get();
            FEditorsInstances.push_back(std::move(made));
        }
        manager->FEditorsGlasses.push_back(editor);
    }
    // The entry is added even if no editor was visible; dudGetInPlaceEditor then answers nullptr
    // for that class.
    FEntries.emplace_back(aItem->GetComponentClassName(), std::move(manager));
}

// ---- Registry --------------------------------------------------------------------------------

std::string TdudComponentEditorsRegItem::GetComponentClassName() const {
    return FComponentClass ? FComponentClass->Name() : std::string();
}

int TdudComponentEditorsClasses::IndexOf(const std::string& ClassName) const {
    for (size_t i = 0; i < FList.size(); ++i)
        if (SameText(FList[i]->GetComponentClassName(), ClassName)) return static_cast<int>(i);
    return -1;
}

// Registering a class again appends to its existing item, so editors added later come later when
// events are handed round.
void TdudComponentEditorsClasses::Register(
    const TdudClassInfo* ComponentClass, const std::vector<const TdudInPlaceEditorClass*>& ComponentEditors,
    const std::vector<TdudComponentEditorVisibility>& EditorsVisibility) {
    if (ComponentEditors.empty() || !ComponentClass) return;
    int index = IndexOf(ComponentClass->Name());
    if (index < 0) {
        FList.push_back(std::make_unique<TdudComponentEditorsRegItem>(ComponentClass));
        index = Count() - 1;
    }
    TdudComponentEditorsRegItem& item = *FList[static_cast<size_t>(index)];
    for (size_t i = 0; i < ComponentEditors.size(); ++i) {
        item.FEditorsClasses.push_back(ComponentEditors[i]);
        // Both vectors grow together and share their indexes. Visibilities may be fewer than
        // editors: with three editors and one visibility, the second and third are shown
        // everywhere.
        item.FEditorsVisibility.push_back(i < EditorsVisibility.size() ? EditorsVisibility[i]
                                                                       : dudEditorEverywhere);
    }
}

// Drops the class with all its editors and frees the item, so pointers to it become invalid. Lists
// already created keep their managers and editors.
void TdudComponentEditorsClasses::UnRegister(const TdudClassInfo* ComponentClass) {
    if (!ComponentClass) return;
    const int index = IndexOf(ComponentClass->Name());
    if (index >= 0) FList.erase(FList.begin() + index);
}

void TdudComponentEditorsClasses::UnRegisterEditor(const TdudInPlaceEditorClass* EditorClass) {
    for (auto& item : FList) {
        // Runs from the back so that an erase moves only entries already checked: removing index 2
        // of 4 shifts index 3 down, which was visited before. The item stays registered even when
        // its last editor is removed.
        for (size_t i = item->FEditorsClasses.size(); i-- > 0;) {
            if (item->FEditorsClasses[i] != EditorClass) continue;
            item->FEditorsClasses.erase(item->FEditorsClasses.begin() + static_cast<std::ptrdiff_t>(i));
            item->FEditorsVisibility.erase(item->FEditorsVisibility.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

// The list is a snapshot of the registry in registration order; editors registered or hidden
// afterwards show up only in lists created later.
std::unique_ptr<TdudComponentEditorsList>
TdudComponentEditorsClasses::CreateEditorsInstances(TdudComponentEditorVisibilityState aVisibility,
                                                    TWinControl* aOwner) const {
    auto list = std::make_unique<TdudComponentEditorsList>();
    for (const auto& item : FList)
        list->CreateInstanceFromItem(item.get(), aOwner, aVisibility);
    return list;
}

// The section is the component class, the key the editor's name and the value its visibility mask.
void TdudComponentEditorsClasses::SaveToIni(TCustomIniFile& IniFile) const {
    for (const auto& item : FList)
        for (int i = 0; i < item->Count(); ++i)
            IniFile.WriteInteger(item->GetComponentClassName(), item->EditorClass(i)->Name,
                                 item->EditorVisibility(i));
}

// Only classes and editors registered by now are looked up, so registration has to come before
// loading. Other entries in the file are ignored.
void TdudComponentEditorsClasses::LoadFromIni(TCustomIniFile& IniFile) {
    for (const auto& item : FList)
        for (int i = 0; i < item->Count(); ++i) {
            // The current visibility is the default, so a missing key changes nothing, and a value
            // out of range is dropped below. Zero is accepted and hides the editor in both places.
            const int v = IniFile.ReadInteger(item->GetComponentClassName(), item->EditorClass(i)->Name,
                                              item->EditorVisibility(i));
            // Only a set of the two places is a visibility.
            if (v >= 0 && v <= dudEditorEverywhere)
                item->SetEditorVisibility(i, static_cast<TdudComponentEditorVisibility>(v));
        }
}

// Built on the first call, so it can be used during static initialization of other source files
// whatever their order.
TdudComponentEditorsClasses& dudRegEditorsClasses() {
    static TdudComponentEditorsClasses registry;
    return registry;
}

TdudComponentEditorsManager* dudGetInPlaceEditor(const TdudComponentEditorsList* List,
                                                 const TdudComponent* Component) {
    if (!List || !Component) return nullptr;
    // The exact class only: a subclass registers editors of its own.
    const int index = List->IndexOf(Component->ClassName());
    if (index < 0) return nullptr;
    TdudComponentEditorsManager* m = List->Editors(index);
    // A manager without editors counts as none, so a component whose editors are all hidden in
    // this place behaves like one of an unregistered class.
    return m->EditorsGlasses().empty() ? nullptr : m;
}
