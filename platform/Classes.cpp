// Object, persistent and component base classes.
#include "platform/Classes.h"

#include <algorithm>

#include "platform/Text.h"

namespace {

// Implements assignment between persistent objects and a tree of named components that own their
// children. Insertion and removal keep the owner's list and the child's FOwner in step, and
// Notification carries each change down the tree. Components outside that relation can link
// through FreeNotification, which records the link on both sides so that whichever dies first
// tells the other. Destruction settles those links first, then deletes the children, then leaves
// the owner.
bool IsIdentifier(const std::string& s) {
    if (s.empty()) return false;
    auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!alpha(s[0])) return false;
    return std::all_of(s.begin(), s.end(), [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

void Erase(std::vector<TComponent*>& v, TComponent* c) {
    v.erase(std::remove(v.begin(), v.end(), c), v.end());
}

} // namespace

// ---- TPersistent -------------------------------------------------------------

void TPersistent::Assign(const TPersistent* Source) {
    // The source does the copying through AssignTo; the base AssignTo throws, so a pair that
    // neither class handles ends in an error.
    if (Source) {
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
    // Derived constructors have not run yet, so handlers of this insertion see just the base part
    // of the new component.
    if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    FComponentState |= csDestroying;
    // Tell everyone linked to us; each drops its link back in Notification.
    while (!FFreeNotifies.empty()) {
        // Both directions of the link are gone before the handler runs, so it cannot meet a
        // half-removed link, and each pass shortens the list even if the handler changes it.
        TComponent* other = FFreeNotifies.back();
        FFreeNotifies.pop_back();
        Erase(other->FFreeNotifies, this);
        other->Notification(this, opRemove);
    }
    DestroyComponents();
    // Derived destructors have already finished, so handlers may use this pointer for comparison
    // but not as the derived type.
    if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::SetName(const std::string& NewName) {
    if (NewName == FName) return;
    if (!NewName.empty() && !IsIdentifier(NewName))
        throw EComponentError("'" + NewName + "' is not a valid component name");
    if (!NewName.empty() && FOwner) {
        TComponent* other = FOwner->FindComponent(NewName);
        // The search may return this component under its present name, which is no clash.
        if (other && other != this)
            throw EComponentError("A component named " + NewName + " already exists");
    }
    FName = NewName;
}

TComponent* TComponent::Components(int Index) const {
    if (Index < 0 || Index >= ComponentCount())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return FComponents[static_cast<size_t>(Index)];
}

int TComponent::ComponentIndex() const {
    if (!FOwner) return -1;
    const auto& list = FOwner->FComponents;
    const auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

TComponent* TComponent::FindComponent(const std::string& AName) const {
    // Unnamed components can be numerous under one owner, so an empty name matches none of them.
    if (AName.empty()) return nullptr;
    for (TComponent* c : FComponents)
        if (SameText(c->FName, AName)) return c;
    return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
    if (!AComponent || AComponent->FOwner == this) return;
    // Checked before anything changes, so a name clash leaves the component with its old owner.
    if (!AComponent->FName.empty()) {
        TComponent* other = FindComponent(AComponent->FName);
        if (other)
            throw EComponentError("A component named " + AComponent->FName + " already exists");
    }
    if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
    InsertOwned(AComponent);
    // Sent after linking, so the new child is among those notified.
    Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
    if (!AComponent || AComponent->FOwner != this) return;
    // Sent while the component is still in the list and FOwner is still set, so handlers see the
    // tree as it was.
    Notification(AComponent, opRemove);
    RemoveOwned(AComponent);
}

void TComponent::DestroyComponents() {
    while (!FComponents.empty()) {
        TComponent* last = FComponents.back();
        // Unlinking first clears FOwner, so the child's destructor does not call back into
        // RemoveComponent. Reading back() afresh each time deletes the newest first and tolerates
        // changes to the list.
        RemoveOwned(last);
        delete last;
    }
}

void TComponent::InsertOwned(TComponent* AComponent) {
    FComponents.push_back(AComponent);
    AComponent->FOwner = this;
}

void TComponent::RemoveOwned(TComponent* AComponent) {
    Erase(FComponents, AComponent);
    AComponent->FOwner = nullptr;
}

void TComponent::FreeNotification(TComponent* AComponent) {
    if (!AComponent || AComponent == this) return;
    LinkFreeNotification(AComponent);
    AComponent->LinkFreeNotification(this);
    FComponentState |= csFreeNotification;
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
    if (!AComponent) return;
    UnlinkFreeNotification(AComponent);
    AComponent->UnlinkFreeNotification(this);
}

// A repeated request adds no second entry, so one removal is enough to undo it.
void TComponent::LinkFreeNotification(TComponent* AComponent) {
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end())
        FFreeNotifies.push_back(AComponent);
}

void TComponent::UnlinkFreeNotification(TComponent* AComponent) {
    Erase(FFreeNotifies, AComponent);
    if (FFreeNotifies.empty()) FComponentState &= ~csFreeNotification;
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
    if (Operation == opRemove && AComponent) RemoveFreeNotification(AComponent);
    // A copy: a child's handler may free other children.
    const std::vector<TComponent*> children = FComponents;
    // Newest first; the search skips a child that an earlier handler removed, whose pointer may be
    // dangling.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (std::find(FComponents.begin(), FComponents.end(), *it) != FComponents.end())
            (*it)->Notification(AComponent, Operation);
}

void TComponent::SetDesigning(bool Value) {
    if (Value) FComponentState |= csDesigning;
    else FComponentState &= ~csDesigning;
}

void TComponent::BeginLoading() { FComponentState |= csLoading; }

void TComponent::EndLoading() {
    // Cleared first, so Loaded runs with the component no longer marked as loading.
    FComponentState &= ~csLoading;
    Loaded();
}
