// Object, persistent and component base classes: run-time class names,
// ownership of components by their owner and free notification.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Exception.h"

// Raised for invalid or duplicate component names.
MT_DECLARE_EXCEPTION(EComponentError, Exception);

// Root of the class tree: a virtual destructor and the class name the system
// shows in logs and messages. A script may hold a handle of any object; the
// destructor retires it, so the script's next use is refused rather than
// reaching freed memory (framework/Reflection.h).
class TObject {
public:
    virtual ~TObject();

    virtual const char* ClassName() const noexcept { return "TObject"; }
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// An object whose state can be copied from another with Assign.
class TPersistent : public TObject {
public:
    const char* ClassName() const noexcept override { return "TPersistent"; }

    // Copies `Source` into this object. The base asks the source to assign
    // itself (AssignTo); when neither side knows the other, EConvertError
    // "Cannot assign a <source class> to a <this class>" is raised.
    virtual void Assign(const TPersistent* Source);

protected:
    virtual void AssignTo(TPersistent* Dest) const;
};

// An ordered list of borrowed pointers. A bad index raises EListError
// "List index out of bounds (%d)".
class TList : public TObject {
public:
    const char* ClassName() const noexcept override { return "TList"; }

    int Count() const { return static_cast<int>(FItems.size()); }
    void* Items(int Index) const;
    void SetItems(int Index, void* Item);
    void* operator[](int Index) const { return Items(Index); }
    int Add(void* Item);
    void Insert(int Index, void* Item);
    void Delete(int Index);
    // Removes the first occurrence; returns the index it had, or -1.
    int Remove(void* Item);
    // Removes the first occurrence and returns it (nullptr when absent).
    void* Extract(void* Item);
    int IndexOf(const void* Item) const;
    void Exchange(int Index1, int Index2);
    void Move(int CurIndex, int NewIndex);
    void* First() const { return Items(0); }
    void* Last() const { return Items(Count() - 1); }
    void Clear() { FItems.clear(); }
    // Removes the nullptr entries.
    void Pack();
    void Sort(const std::function<int(void* Item1, void* Item2)>& Compare);

private:
    void CheckIndex(int Index) const;
    std::vector<void*> FItems;
};

class TCollection;

// An item of a TCollection; the collection owns it.
class TCollectionItem : public TPersistent {
public:
    explicit TCollectionItem(TCollection* Collection);
    ~TCollectionItem() override;
    const char* ClassName() const noexcept override { return "TCollectionItem"; }

    TCollection* Collection() const { return FCollection; }
    // Moves the item to another collection (or out of any, when nullptr: the
    // caller then owns it).
    void SetCollection(TCollection* Value);
    int Index() const;
    void SetIndex(int Value);
    int ID() const { return FID; }

private:
    friend class TCollection;
    TCollection* FCollection = nullptr;
    int FID = 0;
};

// A list of items it owns and frees, made by a factory so each collection
// holds one item class. A bad index raises EListError.
class TCollection : public TPersistent {
public:
    using TItemFactory = std::function<TCollectionItem*(TCollection* Collection)>;
    explicit TCollection(TItemFactory Factory = nullptr);
    ~TCollection() override;
    const char* ClassName() const noexcept override { return "TCollection"; }

    int Count() const { return static_cast<int>(FItems.size()); }
    TCollectionItem* Items(int Index) const;
    // A new item of the collection's class at the end (or at Index).
    TCollectionItem* Add();
    TCollectionItem* Insert(int Index);
    void Delete(int Index);
    void Clear();
    TCollectionItem* FindItemID(int ID) const;
    // Change notification, once per BeginUpdate ... EndUpdate bracket.
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    TNotifyEvent OnChange;

protected:
    virtual void Changed();

private:
    friend class TCollectionItem;
    void InsertItem(TCollectionItem* Item);
    void RemoveItem(TCollectionItem* Item);
    TItemFactory FFactory;
    std::vector<TCollectionItem*> FItems; // owned
    int FNextID = 0;
    int FUpdateCount = 0;
};

enum TOperation { opInsert, opRemove };

// Component state flags, combined with |.
using TComponentState = unsigned;
constexpr TComponentState csLoading = 1u << 0;
constexpr TComponentState csReading = 1u << 1;
constexpr TComponentState csWriting = 1u << 2;
constexpr TComponentState csDestroying = 1u << 3;
constexpr TComponentState csDesigning = 1u << 4;
constexpr TComponentState csAncestor = 1u << 5;
constexpr TComponentState csFreeNotification = 1u << 6;

// A named object that may own other components and be told when components it
// refers to go away.
//
// Life cycle: a component created with an owner (`new TFoo(owner)`) belongs
// to that owner, which frees it in its own destructor (last created first).
// Deleting an owned component earlier is allowed: it leaves its owner's list
// first. A component without an owner belongs to whoever created it (hold it
// in a unique_ptr). A unique_ptr may hold an owned component only when it is
// sure to release it before the owner is destroyed.
//
// Destruction: the component sets csDestroying, tells every component linked
// by FreeNotification (Notification(this, opRemove)), frees the components it
// owns and leaves its owner. Overrides of Notification in a derived class no
// longer run once that class's destructor has finished; a derived class that
// wants its own Notification called while its children go should call
// DestroyComponents() in its destructor.
//
// Not thread-safe: a component tree is used by one thread at a time.
class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* AOwner);
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;
    ~TComponent() override;

    const char* ClassName() const noexcept override { return "TComponent"; }

    // ---- Identity
    const std::string& Name() const { return FName; }
    // A name must be empty or an identifier (letter or '_', then letters,
    // digits, '_'), unique among the owner's components ignoring case;
    // otherwise EComponentError is raised and the old name kept.
    virtual void SetName(const std::string& NewName);
    long long Tag() const { return FTag; }
    void SetTag(long long Value) { FTag = Value; }

    // ---- Ownership
    TComponent* Owner() const { return FOwner; }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    // Raises EListError "List index out of bounds (%d)" for a bad index.
    TComponent* Components(int Index) const;
    int ComponentIndex() const;
    // The owned component of that name (ignoring case), or nullptr.
    TComponent* FindComponent(const std::string& AName) const;
    // Moves a component under this owner (taking it from its previous one).
    void InsertComponent(TComponent* AComponent);
    // Releases a component from this owner without freeing it; the caller
    // then owns it.
    void RemoveComponent(TComponent* AComponent);
    // Frees every owned component, last first.
    void DestroyComponents();

    // ---- Free notification
    // Links this component and AComponent so that each one's Notification
    // hears (opRemove) when the other is destroyed. A link both asked for
    // (each calling FreeNotification on the other) stays until both have
    // removed it.
    void FreeNotification(TComponent* AComponent);
    void RemoveFreeNotification(TComponent* AComponent);

    // ---- Form data
    // The components stored under this one, in order: by default the named
    // components it owns (unnamed ones are its own helpers, which it makes
    // again itself). A component that keeps a tree of children apart from
    // what it owns names that tree here.
    virtual void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root);
    // The component a child stored under this one under that name is read
    // into; null when the child is to be made from its stored class (owned
    // by this one). By default the owned component of that name.
    virtual TComponent* FindChild(const std::string& AName) const { return FindComponent(AName); }

    // ---- State
    TComponentState ComponentState() const { return FComponentState; }
    void SetDesigning(bool Value);
    // Marks the component as loading stored properties; EndLoading clears
    // the flag and calls Loaded.
    void BeginLoading();
    void EndLoading();

protected:
    // Told when AComponent is inserted into or removed from this owner, or
    // (opRemove) when a component linked by FreeNotification is destroyed.
    // The base drops the free-notification link and passes the news on to
    // the owned components.
    virtual void Notification(TComponent* AComponent, TOperation Operation);
    // Called after stored properties have been loaded.
    virtual void Loaded() {}

private:
    void LinkFreeNotification(TComponent* AComponent);
    void UnlinkFreeNotification(TComponent* AComponent);
    void InsertOwned(TComponent* AComponent);
    void RemoveOwned(TComponent* AComponent);

    std::string FName;
    long long FTag = 0;
    TComponent* FOwner = nullptr;
    std::vector<TComponent*> FComponents;   // owned
    std::uint64_t FComponentsVersion = 0;   // counts changes of FComponents
    std::vector<TComponent*> FFreeNotifies; // borrowed, linked both ways
    TComponentState FComponentState = 0;
    // Those that this one's own FreeNotification linked.
    std::vector<TComponent*> FFreeNotifyAsked;
};
