// Object, persistent and component base classes.
#include "framework/Classes.h"

#include <algorithm>
#include <iterator>

#include "framework/Reflection.h"
#include "framework/Text.h"

namespace {

// Accepts ASCII letters, digits and underscores, with no digit in front: "Item_1" passes, "1Item"
// and the empty string do not. SetName lets the empty name through before asking here.
bool IsIdentifier(const std::string& s) {
    if (s.empty()) return false;
    auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!alpha(s[0])) return false;
    return std::all_of(s.begin(), s.end(), [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

// Removes every occurrence of c, and does nothing when there is none.
void Erase(std::vector<TComponent*>& v, TComponent* c) {
    v.erase(std::remove(v.begin(), v.end(), c), v.end());
}

// Removes c from v; false when it was not there.
bool Take(std::vector<TComponent*>& v, TComponent* c) {
    const auto at = std::find(v.begin(), v.end(), c);
    if (at == v.end()) return false;
    v.erase(at);
    return true;
}

// An owner holds each of its components once; the latest ones are looked
// for first, as they are the ones mostly removed again.
void EraseOwned(std::vector<TComponent*>& v, TComponent* c) {
    const auto at = std::find(v.rbegin(), v.rend(), c);
    // The base of a reverse iterator lies one past its element, so it takes one more step to reach
    // the element itself. With five entries and c at index 3, at.base() is index 4 and
    // next(at).base() is index 3.
    if (at != v.rend()) v.erase(std::next(at).base());
}

} // namespace

// ---- TObject -----------------------------------------------------------------

// Every object a script can name ends here, whichever class freed it and
// however (its owner's destructor, a list that owns it, a report loaded
// anew): the handle table is told once, in one place, so no path can leave
// a script's handle naming freed memory or an object later made at the
// same address.
TObject::~TObject() {
    framework::handles::Forget(this);
}

[[noreturn]] static void ListIndexError(int Index) {
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

// ---- TList -------------------------------------------------------------------

void TList::CheckIndex(int Index) const {
    if (Index < 0 || Index >= Count()) ListIndexError(Index);
}

void* TList::Items(int Index) const {
    CheckIndex(Index);
    return FItems[static_cast<size_t>(Index)];
}

void TList::SetItems(int Index, void* Item) {
    CheckIndex(Index);
    FItems[static_cast<size_t>(Index)] = Item;
}

int TList::Add(void* Item) {
    FItems.push_back(Item);
    return Count() - 1;
}

// Index may equal Count, which appends.
void TList::Insert(int Index, void* Item) {
    if (Index < 0 || Index > Count()) ListIndexError(Index);
    FItems.insert(FItems.begin() + Index, Item);
}

void TList::Delete(int Index) {
    CheckIndex(Index);
    FItems.erase(FItems.begin() + Index);
}

// Removes the first match only and returns the index it had, or -1. The object pointed to is not
// freed.
int TList::Remove(void* Item) {
    const int index = IndexOf(Item);
    if (index >= 0) Delete(index);
    return index;
}

void* TList::Extract(void* Item) {
    return Remove(Item) >= 0 ? Item : nullptr;
}

int TList::IndexOf(const void* Item) const {
    const auto it = std::find(FItems.begin(), FItems.end(), Item);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

void TList::Exchange(int Index1, int Index2) {
    CheckIndex(Index1);
    CheckIndex(Index2);
    std::swap(FItems[static_cast<size_t>(Index1)], FItems[static_cast<size_t>(Index2)]);
}

// NewIndex is the place the item has afterwards, since it is inserted once the list has closed up.
// Moving 0 to 2 in A B C D gives B C D and then B C A D. Equal indexes return before the range
// check.
void TList::Move(int CurIndex, int NewIndex) {
    if (CurIndex == NewIndex) return;
    CheckIndex(CurIndex);
    CheckIndex(NewIndex);
    void* item = FItems[static_cast<size_t>(CurIndex)];
    FItems.erase(FItems.begin() + CurIndex);
    FItems.insert(FItems.begin() + NewIndex, item);
}

void TList::Pack() {
    FItems.erase(std::remove(FItems.begin(), FItems.end(), nullptr), FItems.end());
}

// Items that compare equal keep their order. Compare must order the items consistently, as
// std::stable_sort requires.
void TList::Sort(const std::function<int(void*, void*)>& Compare) {
    std::stable_sort(FItems.begin(), FItems.end(), [&](void* a, void* b) { return Compare(a, b) < 0; });
}

// ---- TCollection -------------------------------------------------------------

TCollectionItem::TCollectionItem(TCollection* Collection) {
    SetCollection(Collection);
}

// The item takes itself out of its collection, which is why Delete and Clear only need to delete
// it.
TCollectionItem::~TCollectionItem() {
    if (FCollection) FCollection->RemoveItem(this);
}

// Null just detaches the item. Moving to another collection gives it a new ID there, and both
// collections report a change.
void TCollectionItem::SetCollection(TCollection* Value) {
    if (Value == FCollection) return;
    if (FCollection) FCollection->RemoveItem(this);
    if (Value) Value->InsertItem(this);
}

int TCollectionItem::Index() const {
    if (!FCollection) return -1;
    const auto& items = FCollection->FItems;
    const auto it = std::find(items.begin(), items.end(), this);
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

// Value is the final position, as in TList::Move. An item without a collection has index -1 and is
// left alone.
void TCollectionItem::SetIndex(int Value) {
    const int current = Index();
    if (current < 0 || current == Value) return;
    auto& items = FCollection->FItems;
    if (Value < 0 || Value >= static_cast<int>(items.size())) ListIndexError(Value);
    items.erase(items.begin() + current);
    items.insert(items.begin() + Value, this);
    FCollection->Changed();
}

TCollection::TCollection(TItemFactory Factory) : FFactory(std::move(Factory)) {
    // The default relies on the item's constructor to enter it into the collection.
    if (!FFactory) FFactory = [](TCollection* c) { return new TCollectionItem(c); };
}

TCollection::~TCollection() {
    FUpdateCount = 1; // no change events while going away
    OnChange = nullptr;
    Clear();
}

TCollectionItem* TCollection::Items(int Index) const {
    if (Index < 0 || Index >= Count()) ListIndexError(Index);
    return FItems[static_cast<size_t>(Index)];
}

// Nothing is added to FItems here: the factory must return an item that has registered itself
// through SetCollection, as TCollectionItem's constructor does.
TCollectionItem* TCollection::Add() {
    return FFactory(this);
}

// The index is checked first so that a bad one creates no item. The new item is appended and then
// moved, so outside an update block OnChange fires twice unless Index is the end.
TCollectionItem* TCollection::Insert(int Index) {
    if (Index < 0 || Index > Count()) ListIndexError(Index);
    TCollectionItem* item = Add();
    item->SetIndex(Index);
    return item;
}

void TCollection::Delete(int Index) {
    delete Items(Index);
}

void TCollection::Clear() {
    if (FItems.empty()) return;
    BeginUpdate();
    // Each delete shrinks FItems through the item's destructor and RemoveItem, and that is what
    // ends the loop.
    while (!FItems.empty())
        delete FItems.back();
    EndUpdate();
}

TCollectionItem* TCollection::FindItemID(int ID) const {
    for (TCollectionItem* item : FItems)
        if (item->FID == ID) return item;
    return nullptr;
}

// Only the outermost call reports: from 2 to 1 nothing happens, from 1 to 0 Changed runs. A
// surplus call at 0 is ignored.
void TCollection::EndUpdate() {
    if (FUpdateCount > 0 && --FUpdateCount == 0) Changed();
}

void TCollection::Changed() {
    if (FUpdateCount == 0 && OnChange) OnChange(this);
}

// The link and ID are set before Changed, so an OnChange handler sees a complete item.
void TCollection::InsertItem(TCollectionItem* Item) {
    FItems.push_back(Item);
    Item->FCollection = this;
    Item->FID = FNextID++;
    Changed();
}

// Only unlinks the item; deleting it is up to the caller.
void TCollection::RemoveItem(TCollectionItem* Item) {
    FItems.erase(std::remove(FItems.begin(), FItems.end(), Item), FItems.end());
    Item->FCollection = nullptr;
    Changed();
}

// ---- TPersistent -------------------------------------------------------------

void TPersistent::Assign(const TPersistent* Source) {
    if (Source) {
        // The source does the copying, so a class supports a new destination by overriding
        // AssignTo. The base AssignTo raises, which makes an unsupported pair an error that names
        // both classes.
        Source->AssignTo(this);
        return;
    }
    throw EConvertError(std::string("Cannot assign a nil to a ") + ClassName());
}

void TPersistent::AssignTo(TPersistent* Dest) const {
    throw EConvertError(std::string("Cannot assign a ") + ClassName() + " to a " + Dest->ClassName());
}

// ---- TComponent --------------------------------------------------------------

TComponent::TComponent(TComponent* AOwner) {
    // The owner's Notification runs here while only the TComponent part of this object exists; the
    // derived constructors have not run yet.
    if (AOwner) AOwner->InsertComponent(this);
}

// The order matters: linked components hear of the removal first, then the owned ones are
// destroyed, and the owner is told last. By now the derived parts are gone, so virtual calls on
// this object end in TComponent's versions.
TComponent::~TComponent() {
    FComponentState |= csDestroying;
    FFreeNotifyAsked.clear();
    // Tell everyone linked to us; each drops its link back in Notification.
    while (!FFreeNotifies.empty()) {
        // Both sides of the link are cut before the call, so the other component cannot come back
        // to it. The list is read afresh on each turn because Notification may change it.
        TComponent* other = FFreeNotifies.back();
        FFreeNotifies.pop_back();
        Erase(other->FFreeNotifies, this);
        Erase(other->FFreeNotifyAsked, this);
        other->Notification(this, opRemove);
    }
    DestroyComponents();
    if (FOwner) FOwner->RemoveComponent(this);
}

// An empty name is allowed and is not checked for duplicates. On any error the old name stays.
void TComponent::SetName(const std::string& NewName) {
    if (NewName == FName) return;
    if (!NewName.empty() && !IsIdentifier(NewName))
        throw EComponentError("'" + NewName + "' is not a valid component name");
    if (!NewName.empty() && FOwner) {
        TComponent* other = FOwner->FindComponent(NewName);
        // Excluding this component allows a new name that SameText treats as equal to the current
        // one.
        if (other && other != this) throw EComponentError("A component named " + NewName + " already exists");
    }
    FName = NewName;
}

TComponent* TComponent::Components(int Index) const {
    if (Index < 0 || Index >= ComponentCount())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return FComponents[static_cast<size_t>(Index)];
}

// Returns -1 without an owner. The search is linear, so calling this for each child of a large
// owner is quadratic.
int TComponent::ComponentIndex() const {
    if (!FOwner) return -1;
    const auto& list = FOwner->FComponents;
    const auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void TComponent::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
    (void)Root;
    // Walks a copy, so a child that changes the list while it is written
    // does not upset the walk.
    const std::vector<TComponent*> owned = FComponents;
    // Children without a name are skipped.
    for (TComponent* c : owned)
        if (!c->Name().empty()) Proc(c);
}

// Looks at direct children only. An empty name finds nothing, so any number of unnamed components
// can share an owner.
TComponent* TComponent::FindComponent(const std::string& AName) const {
    if (AName.empty()) return nullptr;
    for (TComponent* c : FComponents)
        if (SameText(c->FName, AName)) return c;
    return nullptr;
}

// The name clash is checked before the old owner lets go, so a failure leaves the component where
// it was. The old owner announces opRemove, and this one announces opInsert once the component is
// in its list.
void TComponent::InsertComponent(TComponent* AComponent) {
    if (!AComponent || AComponent->FOwner == this) return;
    if (!AComponent->FName.empty()) {
        TComponent* other = FindComponent(AComponent->FName);
        if (other) throw EComponentError("A component named " + AComponent->FName + " already exists");
    }
    if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
    InsertOwned(AComponent);
    Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
    if (!AComponent || AComponent->FOwner != this) return;
    // Sent while the component is still listed and owned, so it receives the notification too,
    // along with its siblings.
    Notification(AComponent, opRemove);
    RemoveOwned(AComponent);
}

// Destroys the latest component first. Each is detached before the delete, so its destructor finds
// no owner and skips RemoveComponent; siblings then hear of it only through FreeNotification
// links. The list is read again each time, as a destructor may remove other entries.
void TComponent::DestroyComponents() {
    while (!FComponents.empty()) {
        TComponent* last = FComponents.back();
        RemoveOwned(last);
        delete last;
    }
}

void TComponent::InsertOwned(TComponent* AComponent) {
    FComponents.push_back(AComponent);
    // Each change to the list must move the version on, because Notification relies on it to know
    // that its copy is still current.
    ++FComponentsVersion;
    AComponent->FOwner = this;
}

void TComponent::RemoveOwned(TComponent* AComponent) {
    EraseOwned(FComponents, AComponent);
    ++FComponentsVersion;
    AComponent->FOwner = nullptr;
}

// The link is kept on both sides, so whichever component is destroyed first tells the other.
// FFreeNotifyAsked records only who asked, which RemoveFreeNotification needs to tell a one-sided
// request from a mutual one.
void TComponent::FreeNotification(TComponent* AComponent) {
    if (!AComponent || AComponent == this) return;
    LinkFreeNotification(AComponent);
    AComponent->LinkFreeNotification(this);
    if (std::find(FFreeNotifyAsked.begin(), FFreeNotifyAsked.end(), AComponent) == FFreeNotifyAsked.end())
        FFreeNotifyAsked.push_back(AComponent);
    FComponentState |= csFreeNotification;
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
    if (!AComponent) return;
    // Every removal asks each sibling: most have nothing linked either way.
    if (FFreeNotifies.empty() && AComponent->FFreeNotifies.empty()) return;
    // This side's request goes, or else the other side's; a link the other
    // side asked for too stays.
    std::vector<TComponent*>& theirs = AComponent->FFreeNotifyAsked;
    // If A and B both asked, A's first call drops A's request and keeps the link for B. A second
    // call by A finds no request of its own, drops B's and unlinks both sides.
    if (Take(FFreeNotifyAsked, AComponent)) {
        if (std::find(theirs.begin(), theirs.end(), this) != theirs.end()) return;
    } else {
        Take(theirs, this);
    }
    UnlinkFreeNotification(AComponent);
    AComponent->UnlinkFreeNotification(this);
}

void TComponent::LinkFreeNotification(TComponent* AComponent) {
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end())
        FFreeNotifies.push_back(AComponent);
}

void TComponent::UnlinkFreeNotification(TComponent* AComponent) {
    Erase(FFreeNotifies, AComponent);
    // The flag stays while any other link is left.
    if (FFreeNotifies.empty()) FComponentState &= ~csFreeNotification;
}

// Passes the event down the whole tree of owned components, since each child does the same for its
// own. An override that does not call this version cuts off its subtree.
void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
    if (Operation == opRemove && AComponent) RemoveFreeNotification(AComponent);
    if (FComponents.empty()) return;
    // A copy: a child's handler may free other children. While the list has
    // not changed, every child of the copy is still owned: no search needed.
    // Owners of a few dozen children copy onto the stack.
    constexpr size_t kOnStack = 64;
    TComponent* onStack[kOnStack];
    std::vector<TComponent*> onHeap;
    const size_t count = FComponents.size();
    TComponent** children = onStack;
    // 64 children still fit on the stack; from 65 on the vector is used.
    if (count > kOnStack) {
        onHeap = FComponents;
        children = onHeap.data();
    } else {
        std::copy(FComponents.begin(), FComponents.end(), onStack);
    }
    const std::uint64_t version = FComponentsVersion;
    // Goes from the last child to the first. Once the version differs, each remaining child is
    // looked up by address before it is touched, so one freed meanwhile is skipped without being
    // dereferenced.
    for (size_t i = count; i-- > 0;)
        if (FComponentsVersion == version ||
            std::find(FComponents.begin(), FComponents.end(), children[i]) != FComponents.end())
            children[i]->Notification(AComponent, Operation);
}

// Sets the flag on this component only; owned components are not changed.
void TComponent::SetDesigning(bool Value) {
    if (Value)
        FComponentState |= csDesigning;
    else
        FComponentState &= ~csDesigning;
}

void TComponent::BeginLoading() {
    FComponentState |= csLoading;
}

void TComponent::EndLoading() {
    // Cleared before the call, so Loaded runs with the component no longer marked as loading.
    FComponentState &= ~csLoading;
    Loaded();
}
