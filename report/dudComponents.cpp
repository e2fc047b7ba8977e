// The component tree: parents and children, unique names, fonts, anchors,
// alignment of children, streaming entry points and attribute diffs.
#include "report/dudComponents.h"
#include "report/dudInPlaceEditors.h"
#include "report/dudPropertyCopy.h"

#include <algorithm>
#include <cmath>

#include "framework/NumberFormat.h"
#include "framework/Reflection.h"
#include "framework/Streams.h"
#include "framework/Text.h"
#include "platform/Dispatcher.h"
#include "platform/ScopeExit.h"
#include "platform/Threads.h"
#include "report/detail/dudClassBuilder.h"
#include "report/dudBands.h"
#include "report/dudDataSets.h"
#include "report/dudReport.h"
#include "report/dudRes.h"
#include "report/dudVariables.h"
#include "report/dudViews.h"
#include "report/dudXML.h"
#include "report/dudXMLSerializer.h"

// Names are matched without regard to case: Memo1 and MEMO1 give the same key. Every lookup in the
// name index must go through this function, or an existing name would be missed.
std::string dudNameKey(const std::string& Name) {
    return AnsiUpperCase(Name);
}

// The process-wide lock template reading takes in thread-safe mode.
TCriticalSection& dudCS() {
    // A function-local static is made on the first call, and C++ guards that step, so two threads
    // arriving together still get one lock.
    static TCriticalSection cs;
    return cs;
}

// ---- TdudObjectsNotifyList ------------------------------------------------------------

int TdudObjectsNotifyList::IndexOf(const TdudComponent* Item) const {
    // Compares addresses, never names, and gives -1 when the item is not in the list.
    auto it = std::find(FItems.begin(), FItems.end(), Item);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

// The item is already in the list when OnNotify runs, so the handler may look it up. The list does
// not check for duplicates; SetParent avoids them by leaving the old parent first.
int TdudObjectsNotifyList::Add(TdudComponent* Item) {
    FItems.push_back(Item);
    if (OnNotify) OnNotify(Item, lnAdded);
    return Count() - 1;
}

// An index out of range is pulled to the nearest end instead of failing: -3 inserts at the front,
// 99 in a list of four appends.
void TdudObjectsNotifyList::Insert(int Index, TdudComponent* Item) {
    Index = std::clamp(Index, 0, Count());
    FItems.insert(FItems.begin() + Index, Item);
    if (OnNotify) OnNotify(Item, lnAdded);
}

// Takes the item out without freeing it and returns the index it had. The handler runs after the
// erase, so it sees the list without the item; an absent item gives -1 and no notification.
int TdudObjectsNotifyList::Remove(TdudComponent* Item) {
    int i = IndexOf(Item);
    if (i < 0) return -1;
    FItems.erase(FItems.begin() + i);
    if (OnNotify) OnNotify(Item, lnExtracted);
    return i;
}

// Changes order only. Membership stays the same, so no notification is sent and the name index
// needs no update. A bad CurIndex is ignored.
void TdudObjectsNotifyList::Move(int CurIndex, int NewIndex) {
    if (CurIndex == NewIndex || CurIndex < 0 || CurIndex >= Count()) return;
    TdudComponent* item = FItems[static_cast<size_t>(CurIndex)];
    FItems.erase(FItems.begin() + CurIndex);
    // Clamped after the erase, when the list is one shorter: in A B C D, moving index 0 to 9
    // clamps to 3 and gives B C D A.
    NewIndex = std::clamp(NewIndex, 0, Count());
    FItems.insert(FItems.begin() + NewIndex, item);
}

void TdudObjectsNotifyList::Exchange(int Index1, int Index2) {
    // at() throws on an index out of range; a negative one becomes a huge size_t and is caught the
    // same way.
    std::swap(FItems.at(static_cast<size_t>(Index1)), FItems.at(static_cast<size_t>(Index2)));
}

// ---- Construction -------------------------------------------------------------------------

namespace {

// The framework's owner is the report above the given component, not the component itself, and
// null if it lies under no report. The place in the component tree is set apart from this, by
// SetParent in the constructor.
TComponent* PlatformOwner(TComponent* AOwner) {
    if (auto* c = dynamic_cast<TdudComponent*>(AOwner)) return c->Report();
    return AOwner;
}

// How a refusal names a component: by its name, or its class when it has none.
std::string NameOrClass(const TComponent& C) {
    return C.Name().empty() ? std::string(C.ClassName()) : C.Name();
}

// Matches the exact class name, so a descendant registered under another name does not count as a
// dialog page.
bool IsDialogPage(const TdudComponent* C) {
    return C && std::string(C->ClassName()) == "TdudDialogPage";
}

} // namespace

TdudComponent::TdudComponent(TComponent* AOwner) : TComponent(PlatformOwner(AOwner)) {
    FFont = std::make_unique<TFont>();
    FFont->SetPixelsPerInch(dud_DefaultPPI);
    FFont->SetName("Arial");
    FFont->SetSize(10);
    FFont->SetColor(clBlack);
    FFont->SetCharset(dudCharset);
    // Hooked up only after the defaults are set. FontChanged clears FParentFont, so a default that
    // fired it would mark the font as the object's own.
    FFont->OnChange = [this](TObject* Sender) { FontChanged(Sender); };
    FObjects.OnNotify = [this](TdudComponent* Item, TdudListNotification Action) {
        ObjectListNotify(Item, Action);
    };
    // Comes last because joining a parent uses what is set up above: SetParentFont may copy the
    // parent's font into FFont.
    if (auto* parent = dynamic_cast<TdudComponent*>(AOwner)) SetParent(parent);
}

TdudComponent::~TdudComponent() {
    if (FComponentEditors) FComponentEditors->Forget(this);
    // A freed object leaves the selection it is in (a preview's page is
    // rebuilt from its store while objects of it are selected).
    if (auto* list = dynamic_cast<TdudSelectedObjectsList*>(FSelectList))
        list->Remove(this);
    else if (FSelectList)
        FSelectList->Remove(this);
    // Silences ObjectListNotify for this object's own list, so the children leaving it below no
    // longer touch a name index.
    FDestroyingTree = true;
    FSortedObjects.reset();
    if (FParent) {
        // Done while the children still exist: the parent's notification walks this whole subtree
        // to take its names out of the root's index. Left for later, the index would keep pointers
        // to freed children.
        FParent->FObjects.Remove(this);
        FParent = nullptr;
    }
    // Children go first, each leaving this list as it is freed.
    while (FObjects.Count() > 0) {
        // The loop ends only because each child's destructor removes it from FObjects. Taking the
        // last one spares the vector from shifting the others, and the count is read afresh each
        // time round.
        TdudComponent* child = FObjects[FObjects.Count() - 1];
        delete child;
    }
    // The handler captures this, so it is cut off before the members start to be destroyed.
    FFont->OnChange = nullptr;
    // A script may still hold this object's handle, or one of its lists': retire them.
    framework::handles::Forget(this);
    for (auto& list : FObjectsLists)
        if (list) framework::handles::Forget(static_cast<TObject*>(list.get()));
}

void TdudComponent::DesignCreate(TComponent* AOwner, int Flags) {
    (void)AOwner;
    (void)Flags;
    FIsDesigning = true;
}

const TdudClassInfo* TdudComponent::StaticClassInfo() {
    // The static initializer runs the lambda once, on the first call, so the class is declared a
    // single time however often this is asked.
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudComponent", nullptr);
        dudDeclareClass(&self);
        return &self;
    }();
    return info;
}

// The stem for generated names, which CreateUniqueName follows with a number. An explicit
// FBaseName wins; otherwise the class name loses its Tdud and the first occurrence of the tail.
// With a tail of View, TdudCustomMemoView gives CustomMemo.
std::string TdudComponent::BaseName() const {
    if (!FBaseName.empty()) return FBaseName;
    std::string name = ClassName();
    size_t p = name.find("Tdud");
    if (p != std::string::npos) name.erase(p, 4);
    const std::string tail = FBaseNameTail;
    p = name.find(tail);
    if (p != std::string::npos) name.erase(p, tail.size());
    return name;
}

// ---- Tree -------------------------------------------------------------------------------

const std::vector<TdudComponent*>& TdudComponent::AllObjects() {
    // Lists all descendants, each parent before its own children, without this object itself:
    // children B and D, with C under B, give B, C, D. The result is a buffer held by this object
    // and refilled by the next call, so copy it before doing anything that may call AllObjects on
    // it again or free objects in it.
    FAllObjects.clear();
    std::function<void(TdudComponent*)> walk = [&](TdudComponent* c) {
        for (TdudComponent* child : c->FObjects.List()) {
            FAllObjects.push_back(child);
            walk(child);
        }
    };
    walk(this);
    return FAllObjects;
}

TList& TdudComponent::ObjectsList(bool All) {
    // Slot 0 holds the direct children, slot 1 the whole subtree. Each list is made once and
    // refilled on every call, so a caller that keeps the reference sees a snapshot from the latest
    // call, not a live view.
    std::unique_ptr<TList>& list = FObjectsLists[All ? 1 : 0];
    if (!list) list = std::make_unique<TList>();
    list->Clear();
    // The cast to TObject before void fixes which address is stored; a reader must cast back to
    // TObject first, then to the class it wants.
    for (TdudComponent* c : All ? AllObjects() : FObjects.List())
        list->Add(static_cast<void*>(static_cast<TObject*>(c)));
    return *list;
}

void TdudComponent::CheckParent(const TdudComponent* Value) const {
    if (Value == FParent) return;
    // Under itself or under one of its own objects the tree would become a
    // ring: TopParent, Page and Report would climb it for ever, and freeing
    // it would free the object from within itself.
    for (const TdudComponent* c = Value; c; c = c->FParent)
        if (c == this)
            throw EInvalidOperation("Cannot make " + NameOrClass(*Value) + " the parent of " +
                                    NameOrClass(*this) +
                                    ": it is the object itself or one of its own objects");
    // A parent frees its objects with itself. A report is held by its host
    // (or a module), a page the prepared pages keep by their cache, and a
    // page of a report by that report: under any other object each would
    // be freed twice, or while its holder still used it.
    if (Value) {
        // Detaching is still allowed: a null Value skips this whole block.
        if (AsReport())
            throw EInvalidOperation("Cannot make " + NameOrClass(*Value) + " the parent of " +
                                    NameOrClass(*this) + ": a report lies under no other object");
        if (const TdudPage* page = AsPage()) {
            if (auto* prepared = dynamic_cast<const TdudReportPage*>(page);
                prepared && prepared->InPreviewCache)
                throw EInvalidOperation("Cannot make " + NameOrClass(*Value) + " the parent of " +
                                        NameOrClass(*this) +
                                        ": a prepared page belongs to its prepared pages");
            if (!Value->AsReport())
                throw EInvalidOperation("Cannot make " + NameOrClass(*Value) + " the parent of " +
                                        NameOrClass(*this) + ": a page lies in a report only");
        }
    }
    // Nor may a subreport come to lie on a page it prints: the engine would
    // print that page inside itself for ever.
    if (const TdudPage* home = Value ? Value->Page() : nullptr) {
        // Walks the moved object and everything under it with an explicit stack, since a subreport
        // deep inside is carried along. The destination page is taken from Value because the
        // object has not moved yet.
        std::vector<const TdudComponent*> moved{this};
        while (!moved.empty()) {
            const TdudComponent* c = moved.back();
            moved.pop_back();
            if (auto* sub = dynamic_cast<const TdudSubreport*>(c); sub && dudPagePrints(sub->Page(), home))
                throw EInvalidOperation("Cannot make " + NameOrClass(*Value) + " the parent of " +
                                        NameOrClass(*this) + ": " + NameOrClass(*sub) +
                                        " would lie on a page it prints");
            for (const TdudComponent* child : c->FObjects.List())
                moved.push_back(child);
        }
    }
}

// CheckParent throws before anything is changed, so a refused move leaves the tree as it was. A
// null Value detaches the object and leaves it the root of its own tree.
void TdudComponent::SetParent(TdudComponent* Value) {
    if (Value == FParent) return;
    CheckParent(Value);
    // Leaving a parent the engine or the preview walks; a new object's
    // first parent takes nothing from anyone.
    if (FParent && dudRefuseWhileHeld(this, "Parent")) return;
    if (FParent) FParent->FObjects.Remove(this);
    FParent = nullptr;
    if (Value) {
        // FParent must be set before SetParentFont, which reads the new parent's font through it.
        // An object that inherits its font so takes on the new parent's; one with its own font
        // keeps it.
        FParent = Value;
        Value->FObjects.Add(this);
        SetParentFont(FParentFont);
    }
}

TdudPage* TdudComponent::Page() const {
    // The climb starts at the object itself, so a page returns itself. An object with no page
    // above it gets null, which callers must expect; Report() works the same way.
    for (const TdudComponent* c = this; c; c = c->FParent)
        if (TdudPage* p = c->AsPage()) return p;
    return nullptr;
}

TdudReport* TdudComponent::Report() const {
    for (const TdudComponent* c = this; c; c = c->FParent)
        if (TdudReport* r = c->AsReport()) return r;
    return nullptr;
}

TdudComponent* TdudComponent::TopParent() {
    TdudComponent* c = this;
    while (c->FParent)
        c = c->FParent;
    return c;
}

TdudReport* TdudComponent::GetGlobalReport() const {
    // The report the object lies in comes first. Only when there is none is the nearest enclosing
    // report page with a PreviewReport asked, which lets objects of a preview page still reach a
    // report.
    if (TdudReport* r = Report()) return r;
    for (const TdudComponent* c = this; c; c = c->FParent)
        if (auto* p = dynamic_cast<const TdudReportPage*>(c))
            if (p->PreviewReport()) return p->PreviewReport();
    return nullptr;
}

// Scans the descendants, not the object itself, ignoring case, and returns the first match in tree
// order. It rebuilds the AllObjects buffer on each call, so it must not be called on an object
// whose buffer is being walked.
TdudComponent* TdudComponent::FindObject(const std::string& AName) {
    for (TdudComponent* c : AllObjects())
        if (SameText(c->Name(), AName)) return c;
    return nullptr;
}

TdudDataSet* TdudComponent::FindDataSet(TdudDataSet* DataSet, const std::string& DSName) {
    TdudReport* report = Report();
    // With the global list switched off only the report's enabled data sets are searched, and the
    // DataSet argument plays no part. Otherwise the search is given the report, or this object's
    // owner when there is no report.
    if (report && !report->EngineOptions().UseGlobalDataSetList) {
        TdudDataSetItem* item = report->EnabledDataSets().Find(DSName);
        return item ? item->DataSet() : nullptr;
    }
    return dudFindDataSet(DataSet, DSName, report ? static_cast<TComponent*>(report) : Owner());
}

// The free notification of a data set the slot no longer names stays: the
// link is one per pair of components, and another reference of this object
// (or, for a report, its data set list or a deferred Free) may still need
// it. A link left over only costs a notification that clears nothing.
void TdudComponent::BindDataSet(TdudDataSet*& Slot, std::string& Name, TdudDataSet* Value) {
    Slot = Value;
    Name = Value ? Value->UserName() : std::string();
    if (Value) FreeNotification(Value);
}

void TdudComponent::BindDataSetByName(TdudDataSet*& Slot, std::string& Name, const std::string& Value) {
    // The name is kept even if no data set answers to it, so Slot may be null beside a filled
    // Name. BindDataSet differs: there the name is derived from the data set and is emptied with
    // it.
    Name = Value;
    TdudDataSet* ds = FindDataSet(Slot, Value);
    Slot = ds;
    if (ds) FreeNotification(ds);
}

void TdudComponent::Clear() {
    if (dudRefuseWhileHeld(this, "Clear")) return;
    // Dropping the index first means a root being cleared does not update it child by child;
    // GetSortedObjects builds it again when next asked.
    FSortedObjects.reset();
    int i = 0;
    while (i < FObjects.Count()) {
        TdudComponent* child = FObjects[i];
        // Inherited children are kept and only emptied. The index moves on just for them: a
        // deleted child leaves the list by itself, and the next one slides into its position.
        if (child->IsAncestor()) {
            child->Clear();
            ++i;
        } else {
            delete child;
        }
    }
}

// ---- Geometry ----------------------------------------------------------------------------

void TdudComponent::SetLeft(double Value) {
    // In design mode a locked position ignores the new value silently. SetBounds goes through
    // these setters one by one, so an object that may not move can still be resized by it.
    if (FIsDesigning && dudIn(Restrictions(), rfDontMove)) return;
    FLeft = Value;
}

void TdudComponent::SetTop(double Value) {
    if (FIsDesigning && dudIn(Restrictions(), rfDontMove)) return;
    FTop = Value;
}

void TdudComponent::SetWidth(double Value) {
    if (FIsDesigning && dudIn(Restrictions(), rfDontSize)) return;
    // Anchored children are adjusted before FWidth changes, because the difference needs the old
    // width: from 200 to 250 passes 50. A change of 0.01 or less is stored but leaves the children
    // where they are.
    if (FObjects.Count() > 0 && std::fabs(Value - FWidth) > 0.01) UpdateAnchors(Value - FWidth, 0);
    FWidth = Value;
}

void TdudComponent::SetHeight(double Value) {
    if (FIsDesigning && dudIn(Restrictions(), rfDontSize)) return;
    if (FObjects.Count() > 0 && std::fabs(Value - FHeight) > 0.01) UpdateAnchors(0, Value - FHeight);
    FHeight = Value;
}

void TdudComponent::SetBounds(double ALeft, double ATop, double AWidth, double AHeight) {
    SetLeft(ALeft);
    SetTop(ATop);
    SetWidth(AWidth);
    SetHeight(AHeight);
}

// Adds up the offsets of all parents: Left 10 in a band at 5 on a page at 0 gives 15. The sum
// stops below a dialog page, whose own position is not part of its controls' coordinates.
double TdudComponent::AbsLeft() const {
    if (FParent && !IsDialogPage(FParent)) return FLeft + FParent->AbsLeft();
    return FLeft;
}

double TdudComponent::AbsTop() const {
    if (FParent && !IsDialogPage(FParent)) return FTop + FParent->AbsTop();
    return FTop;
}

TdudRect TdudComponent::GetClientArea() const {
    // Starts at zero because a child's Left and Top are relative to its parent. AlignChildren lays
    // the children out within this rectangle.
    return dudRect(0, 0, FWidth, FHeight);
}

// ---- Font ---------------------------------------------------------------------------------

void TdudComponent::SetFont(const TFont& Value) {
    FFont->Assign(&Value);
    FParentFont = false;
}

void TdudComponent::SetParentFont(bool Value) {
    // The flag is written after Assign on purpose: a change to the font runs FontChanged, which
    // clears the flag. In the other order the object would lose its inherited state at once.
    if (Value && FParent) FFont->Assign(&FParent->Font());
    FParentFont = Value;
}

void TdudComponent::FontChanged(TObject* Sender) {
    (void)Sender;
    FParentFont = false;
    // Passes the change down one level; each child that inherits copies the font, and its own
    // FontChanged carries it on to the next level. Children with a font of their own stop the
    // spread.
    for (TdudComponent* child : FObjects.List())
        if (child->FParentFont) child->SetParentFont(true);
}

void TdudComponent::SetVisible(bool Value) {
    FVisible = Value;
}

// ---- Names --------------------------------------------------------------------------------

std::map<std::string, TdudComponent*>& TdudComponent::GetSortedObjects() {
    // One index serves the whole tree and lives at its root, built on first use. Unnamed objects
    // are left out, and emplace keeps the first holder of a name if two share one.
    TdudComponent* top = TopParent();
    if (!top->FSortedObjects) {
        top->FSortedObjects = std::make_unique<std::map<std::string, TdudComponent*>>();
        for (TdudComponent* c : top->AllObjects())
            if (!c->Name().empty()) top->FSortedObjects->emplace(dudNameKey(c->Name()), c);
    }
    return *top->FSortedObjects;
}

void TdudComponent::AddToIndex(TdudComponent* C, std::map<std::string, TdudComponent*>& Index) {
    if (!C->Name().empty()) Index.emplace(dudNameKey(C->Name()), C);
    for (TdudComponent* child : C->FObjects.List())
        AddToIndex(child, Index);
}

void TdudComponent::RemoveFromIndex(TdudComponent* C, std::map<std::string, TdudComponent*>& Index) {
    if (!C->Name().empty()) {
        auto it = Index.find(dudNameKey(C->Name()));
        // The entry is erased only if it points to this very object. Of two objects with the same
        // name just one is indexed, and removing the other must not drop it.
        if (it != Index.end() && it->second == C) Index.erase(it);
    }
    for (TdudComponent* child : C->FObjects.List())
        RemoveFromIndex(child, Index);
}

void TdudComponent::ObjectListNotify(TdudComponent* Ptr, TdudListNotification Action) {
    if (FDestroyingTree) return;
    TdudComponent* top = TopParent();
    if (!top->FSortedObjects) return; // built from the tree when first needed
    if (Action == lnAdded) {
        AddToIndex(Ptr, *top->FSortedObjects);
        if (Ptr != top) Ptr->FSortedObjects.reset();
    } else {
        RemoveFromIndex(Ptr, *top->FSortedObjects);
    }
}

void TdudComponent::SetName(const std::string& NewName) {
    // A change of case alone is ignored, so memo1 stays memo1 when asked to become Memo1.
    if (SameText(NewName, Name()) && !Name().empty()) return;
    std::map<std::string, TdudComponent*>* index = nullptr;
    if (Report() && !NewName.empty()) {
        // Both refusals, a name taken by another object and the renaming of an inherited one, are
        // thrown before the name changes. They apply only to a non-empty name under a report.
        index = &GetSortedObjects();
        auto it = index->find(dudNameKey(NewName));
        if (it != index->end() && it->second != this) throw EDuplicateName(dudResources().Get("prDupl"));
        if (IsAncestor() && !Name().empty())
            throw Exception(Format(dudResources().Get("clCantRen"), {Name()}));
    }
    // Read before the base class overwrites it: the old key is needed to take the former entry out
    // of the index.
    std::string oldName = Name();
    TComponent::SetName(NewName);
    if (index) {
        auto it = index->find(dudNameKey(oldName));
        if (it != index->end() && it->second == this) index->erase(it);
        (*index)[dudNameKey(NewName)] = this;
    }
}

// Finds the lowest number that is free, or a good one quickly, then names the object through
// SetName. With DefaultReport the name must be free there as well as in this object's own tree.
void TdudComponent::CreateUniqueName(TdudReport* DefaultReport) {
    std::map<std::string, TdudComponent*>& own = GetSortedObjects();
    std::map<std::string, TdudComponent*>* L = &own;
    std::vector<std::string> added;
    if (DefaultReport) {
        L = &DefaultReport->GetSortedObjects();
        if (L != &own)
            for (const auto& [key, c] : own)
                if (L->emplace(key, c).second) added.push_back(key);
    }
    const std::string base = BaseName();
    auto has = [&](int n) { return L->count(dudNameKey(base + IntToStr(n))) > 0; };
    int i = 1;
    if (L->size() > 3) {
        // Guesses a start by counting the keys sorted between base0 and baseA, instead of trying
        // from 1. With Memo1 to Memo5 present there are five, so i starts at 4 and climbs to 6.
        // With Memo7 to Memo9 there are three: i starts at 2, which is free, and steps down to 1.
        std::string p0 = dudNameKey(base + "0"), pA = dudNameKey(base + "A");
        bool add0 = L->emplace(p0, nullptr).second;
        bool addA = L->emplace(pA, nullptr).second;
        auto a = L->find(p0), b = L->find(pA);
        int between = static_cast<int>(std::distance(a, b)) - 1;
        // Markers are taken out again only if they were added here; a real object named base0
        // keeps its entry. Left behind, a null entry would make its name look taken.
        if (add0) L->erase(p0);
        if (addA) L->erase(pA);
        i = std::max(1, between - 1);
        while (i > 1 && !has(i))
            --i;
    }
    while (has(i))
        ++i;
    // The borrowed names go back out, or the other report's index would hold pointers to objects
    // that are not in it.
    for (const std::string& key : added)
        L->erase(key);
    SetName(base + IntToStr(i));
}

// ---- Layout ---------------------------------------------------------------------------------

void TdudComponent::UpdateAnchors(double ddx, double ddy) {
    // Setting a child's size can lead back here; a nested call for the same object returns at
    // once. The guard is released on an exception too, and the child list is copied because the
    // setters run during the walk.
    if (FAnchorsUpdating) return;
    FAnchorsUpdating = true;
    platform::ScopeExit cleanup([&] { FAnchorsUpdating = false; });
    for (TdudComponent* c : std::vector<TdudComponent*>(FObjects.List())) {
        bool left = dudIn(c->FAnchors, fraLeft), right = dudIn(c->FAnchors, fraRight);
        bool top = dudIn(c->FAnchors, fraTop), bottom = dudIn(c->FAnchors, fraBottom);
        if (ddx != 0) {
            // Anchored on both sides a child stretches, on the right only it moves along, on the
            // left only it stays put, and on neither it moves by part of the change. For ddx of
            // 118 that is 118 wider, 118 to the right, nothing, or 100 to the right. Height works
            // the same way.
            if (right && left)
                c->SetWidth(c->Width() + ddx);
            else if (right)
                c->SetLeft(c->Left() + ddx);
            else if (!left)
                c->SetLeft(c->Left() + static_cast<double>(Round(ddx / 1.18)));
        }
        if (ddy != 0) {
            if (bottom && top)
                c->SetHeight(c->Height() + ddy);
            else if (bottom)
                c->SetTop(c->Top() + ddy);
            else if (!top)
                c->SetTop(c->Top() + static_cast<double>(Round(ddy / 1.18)));
        }
    }
}

void TdudComponent::DoMirror(TdudMirrorControlModes Modes) {
    // With mcmOnlyAllowed, an object neither selected nor marked to allow mirroring is left alone,
    // its content included.
    if (dudIn(Modes, mcmOnlyAllowed) && !IsSelected() && !FAllowMirrorMode) return;
    MirrorContent(Modes);
    if (!FParent) return;
    bool isBand = dynamic_cast<TdudBand*>(this) != nullptr;
    bool leaf = FObjects.Count() == 0;
    // Reflects the object within its parent: Left 50 and width 200 in a parent 700 wide give 700 -
    // 50 - 200 = 450, and a second pass gives 50 again. Only bands and objects without children
    // are moved.
    if ((dudIn(Modes, mcmRTLObjects) && leaf) || (dudIn(Modes, mcmRTLBands) && isBand))
        SetLeft(FParent->Width() - Left() - Width());
    if ((dudIn(Modes, mcmBTTObjects) && leaf) || (dudIn(Modes, mcmBTTBands) && isBand))
        SetTop(FParent->Height() - Top() - Height());
}

void TdudComponent::AlignChild(int Pos, int Direction, const std::vector<TdudComponent*>& Sorted,
                               const TdudRect& Client) {
    // The cast relies on AlignChildren putting nothing but views into Sorted.
    auto* o = static_cast<TdudView*>(Sorted[static_cast<size_t>(Pos)]);
    const TdudAlign align = o->Align();
    TdudComponent* neighbour = nullptr;
    // Looks for the nearest object on the side being docked to: backwards through the sorted list
    // for Direction 1, forwards for -1. Unaligned views count as obstacles too.
    for (int p = Pos - Direction; p >= 0 && p < static_cast<int>(Sorted.size()); p -= Direction) {
        TdudComponent* e = Sorted[static_cast<size_t>(p)];
        if (e == o) continue;
        // Objects that share no vertical range do not block each other. The small tolerance lets
        // rows that just touch, such as 0 to 20 and 20 to 40, count as apart despite rounding.
        bool apart = e->AbsTop() >= o->AbsTop() + o->Height() - 0.0001 ||
                     o->AbsTop() >= e->AbsTop() + e->Height() - 0.0001;
        if (apart) continue;
        if (align != baWidth || (Direction == 1 && e->Left() <= o->Left()) ||
            (Direction == -1 && o->Left() + o->Width() <= e->Left() + e->Width())) {
            neighbour = e;
            break;
        }
    }
    if (Direction == 1 && (align == baLeft || align == baWidth))
        o->SetLeft(neighbour ? neighbour->Left() + neighbour->Width() : Client.Left);
    else if (align == baRight)
        o->SetLeft((neighbour ? neighbour->Left() : Client.Right) - o->Width());
    else if (Direction == -1 && align == baWidth)
        o->SetWidth((neighbour ? neighbour->Left() : Client.Right) - o->Left());
}

void TdudComponent::AlignChildren(bool IgnoreInvisible, TdudMirrorControlModes MirrorModes) {
    if (FObjects.Count() == 0) return;
    std::vector<std::pair<std::string, TdudComponent*>> keyed;
    for (TdudComponent* c : FObjects.List()) {
        auto* v = dynamic_cast<TdudView*>(c);
        if (!v || v->Align() == baHidden) continue;
        if (IgnoreInvisible && !v->Visible()) continue;
        // Mirroring comes before Left is read, since it may move the object, and the sort below
        // must follow the new positions.
        v->DoMirror(MirrorModes);
        double left = v->Left();
        // Left is compared as padded text: a space sorts before a digit, so 50.00 comes before
        // 100.00 as it does in number. Equal positions keep the order of the child list, thanks to
        // the stable sort.
        std::string key = left >= 0 ? "1" + Format("%9.2f", {left}) : "0" + Format("%9.2f", {-left});
        keyed.emplace_back(key, v);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TdudComponent*> sorted;
    for (auto& k : keyed)
        sorted.push_back(k.second);
    const TdudRect client = GetClientArea();
    // First pass, left to right, so the neighbour on the left is already in place. In a client 700
    // wide, a baLeft object 100 wide goes to 0 and a baWidth object after it gets Left 100.
    for (int p = 0; p < static_cast<int>(sorted.size()); ++p) {
        TdudAlign a = static_cast<TdudView*>(sorted[static_cast<size_t>(p)])->Align();
        if (a == baLeft || a == baWidth) AlignChild(p, 1, sorted, client);
    }
    // Second pass, right to left: a baRight object 150 wide goes to 550, and the baWidth object
    // from the first pass then gets width 550 - 100 = 450. It needs both passes, as its left edge
    // must be fixed before its width is worked out.
    for (int p = static_cast<int>(sorted.size()) - 1; p >= 0; --p) {
        TdudAlign a = static_cast<TdudView*>(sorted[static_cast<size_t>(p)])->Align();
        if (a == baRight || a == baWidth) AlignChild(p, -1, sorted, client);
    }
    for (TdudComponent* c : sorted) {
        auto* v = static_cast<TdudView*>(c);
        switch (v->Align()) {
        case baCenter:
            v->SetLeft((client.Right - v->Width()) / 2);
            break;
        case baBottom:
            v->SetTop(client.Bottom - v->Height());
            break;
        case baClient:
            v->SetLeft(client.Left);
            v->SetTop(client.Top);
            v->SetWidth(client.Right);
            v->SetHeight(client.Bottom);
            break;
        default:
            break;
        }
        // Runs after this child's own place and size are settled, because its children are aligned
        // within its final client area.
        v->AlignChildren(IgnoreInvisible, MirrorModes);
    }
}

// ---- Streaming ------------------------------------------------------------------------------

void TdudComponent::LoadFromStream(TStream& Stream) {
    if (dudRefuseWhileHeld(this, "LoadFromStream")) return;
    // Existing children are replaced by what the stream holds, except when only the differences
    // from an ancestor are streamed; then the inherited objects must stay to be changed.
    if (!FAncestorOnlyStream) Clear();
    TdudReport* report = Report();
    TdudXMLSerializer serializer(&Stream);
    serializer.HandleNestedProperties = true;
    serializer.Owner = report;
    if (report) serializer.OnGetCustomDataEvent = report->OnGetCustomData;
    const bool threadSafe = report && report->EngineOptions().EnableThreadSafe;
    if (threadSafe) dudCS().Enter();
    // Runs even if reading throws: the shared lock is always released, and the errors gathered so
    // far still reach the report. It is declared after the serializer, so it runs while the
    // serializer's error list still exists.
    platform::ScopeExit cleanup([&] {
        if (threadSafe) dudCS().Leave();
        if (report)
            for (int i = 0; i < serializer.Errors.Count(); ++i)
                report->Errors().Add(serializer.Errors[i]);
    });
    serializer.ReadRootComponent(this);
}

void TdudComponent::SaveToStream(TStream& Stream, bool SaveChildren, bool SaveDefaultValues, bool Streaming) {
    TdudReport* report = Report();
    TdudXMLSerializer serializer(&Stream);
    serializer.HandleNestedProperties = true;
    serializer.SaveAncestorOnly = FAncestorOnlyStream;
    serializer.Owner = report;
    serializer.SerializeDefaultValues = SaveDefaultValues;
    serializer.IgnoreName = FOriginalComponent && dudIn(FComponentStyle, csObjectsContainer);
    // Custom data and ancestor lookup concern the report as a whole, so they are hooked up only
    // when the report itself or an ancestor-only part is saved. With Streaming set, no ancestor is
    // looked up.
    if (report && (report == this || FAncestorOnlyStream)) {
        if (!FAncestorOnlyStream) serializer.OnSaveCustomDataEvent = report->OnSaveCustomData;
        if (!Streaming)
            serializer.OnGetAncestor = [report](const std::string& Name) {
                return report->DoGetAncestor(Name);
            };
    }
    serializer.WriteRootComponent(this, SaveChildren, nullptr, Streaming);
}

void TdudComponent::Assign(const TPersistent* Source) {
    auto* source = dynamic_cast<const TdudComponent*>(Source);
    if (!source) {
        TComponent::Assign(Source);
        return;
    }
    // Straight from property to property where nothing but properties
    // travel; through template text otherwise.
    if (dudCopyStoredProperties(this, source)) return;
    // Read back from text, the object's children are freed and made anew.
    if (dudRefuseWhileHeld(this, "Assign")) return;
    TMemoryStream stream;
    // Children are left out, but default values are written: a property at its default in the
    // source must still overwrite a different value here.
    const_cast<TdudComponent*>(source)->SaveToStream(stream, false, true);
    // Writing leaves the position at the end; without the rewind there would be nothing to read.
    stream.SetPosition(0);
    LoadFromStream(stream);
}

void TdudComponent::AssignAll(TdudComponent* Source, bool Streaming) {
    TMemoryStream stream;
    Source->SaveToStream(stream, true, true, Streaming);
    stream.SetPosition(0);
    LoadFromStream(stream);
}

void TdudComponent::AssignAllWithOriginals(TdudComponent* Source, bool Streaming) {
    AssignAll(Source, Streaming);
    // Sets the alias and the original component on each copy after the load, pairing the two trees
    // by child position. The smaller count is used, so a tree that came out shorter is not read
    // past its end.
    std::function<void(TdudComponent*, TdudComponent*)> copy = [&](TdudComponent* to, TdudComponent* from) {
        to->FAliasName = from->FAliasName;
        to->FOriginalComponent = from->FOriginalComponent;
        int n = std::min(to->FObjects.Count(), from->FObjects.Count());
        for (int i = 0; i < n; ++i)
            copy(to->FObjects[i], from->FObjects[i]);
    };
    copy(this, Source);
}

// ---- Diffs ------------------------------------------------------------------------------------

namespace {
std::string DiffAttr(const std::string& Name, const std::string& Value) {
    return " " + Name + "=\"" + Value + "\"";
}
} // namespace

// Writes this object's values that differ from AComponent's as attributes, each with a leading
// blank: Left 10 against 12, all else equal, gives l="10" for an object that is no band. A null
// AComponent gives an empty text.
std::string TdudComponent::InternalDiff(TdudComponent* AComponent) {
    std::string s;
    if (!AComponent) return s;
    if (dudFloatDiff(FLeft, AComponent->FLeft)) s += DiffAttr("l", FloatToStr(FLeft));
    // A band's top is written even when it is unchanged.
    if (dynamic_cast<TdudBand*>(this) || dudFloatDiff(FTop, AComponent->FTop))
        s += DiffAttr("t", FloatToStr(FTop));
    auto* memo = dynamic_cast<TdudCustomMemoView*>(this);
    // A memo that sizes itself has its width left out.
    if (dudFloatDiff(FWidth, AComponent->FWidth) && !(memo && memo->AutoWidth))
        s += DiffAttr("w", FloatToStr(FWidth));
    if (dudFloatDiff(FHeight, AComponent->FHeight)) s += DiffAttr("h", FloatToStr(FHeight));
    if (FVisible != AComponent->FVisible) s += DiffAttr("Visible", FVisible ? "1" : "0");
    // An inherited font is not spelled out; the ParentFont attribute below tells of a change in
    // that state. Only the font name is free text, so only it is escaped for XML.
    if (!FParentFont) {
        const TFont& f = *FFont;
        const TFont& a = *AComponent->FFont;
        if (f.Name() != a.Name()) s += DiffAttr("Font.Name", dudStrToXML(f.Name()));
        if (f.Size() != a.Size()) s += DiffAttr("Font.Size", IntToStr(f.Size()));
        if (f.Color() != a.Color()) s += DiffAttr("Font.Color", IntToStr(f.Color()));
        if (f.Style() != a.Style()) s += DiffAttr("Font.Style", IntToStr(f.Style()));
        if (f.Charset() != a.Charset()) s += DiffAttr("Font.Charset", IntToStr(f.Charset()));
    }
    if (FParentFont != AComponent->FParentFont) s += DiffAttr("ParentFont", FParentFont ? "1" : "0");
    if (Tag() != AComponent->Tag()) s += DiffAttr("Tag", IntToStr(Tag()));
    if (FAllowMirrorMode != AComponent->FAllowMirrorMode)
        s += DiffAttr("AllowMirrorMode", FAllowMirrorMode ? "1" : "0");
    return s;
}

std::string TdudComponent::Diff(TdudComponent* AComponent) {
    return InternalDiff(AComponent);
}

std::string TdudComponent::AllDiff(TdudComponent* AComponent) {
    TdudXMLSerializer serializer(nullptr);
    serializer.Owner = Report();
    std::string text = serializer.WriteComponentStr(this);
    // Drops everything up to the first blank and keeps the attributes with that blank, so the text
    // can be appended like the other diffs. No blank means no attributes.
    size_t blank = text.find(' ');
    std::string s = blank == std::string::npos ? std::string() : text.substr(blank);
    if (AComponent) s += " " + InternalDiff(AComponent);
    if (dynamic_cast<TdudNullBand*>(this))
        s += DiffAttr("l", FloatToStr(FLeft)) + DiffAttr("t", FloatToStr(FTop));
    return s;
}

// ---- Hit tests --------------------------------------------------------------------------------

void TdudComponent::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation != opRemove || !AComponent) return;
    if (AComponent == FOriginalComponent) FOriginalComponent = nullptr;
    // Every reference the class publishes (a data set, FlowTo, Child, a
    // subreport's page) that names the component going is cleared through
    // its setter: one rule for every such property, a class's own or one
    // added later. Compared by address: the component is no longer of its
    // own class by now.
    if (const TdudClassInfo* info = dudClassInfoOf(this))
        for (const TdudPropInfo* p : info->References())
            if (p->GetObject(this) == static_cast<TObject*>(AComponent)) p->SetObject(this, nullptr);
}

void TdudComponent::ThreadSynchronize(const std::function<void()>& Method) {
    if (!Method) return;
    TdudReport* report = GetGlobalReport();
    // Without a report the call goes through the dispatcher, the careful choice when the setting
    // is unknown. With EnableThreadSafe off, Method runs directly on the calling thread.
    if (!report || report->EngineOptions().EnableThreadSafe)
        platform::Dispatcher::Instance().Synchronize(Method);
    else
        Method();
}
