// Small building blocks of the report engine: named collections with the
// unique index that inherited reports rely on, flat arrays of extended
// numbers (alone or paired with objects) and two file helpers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/Classes.h"
#include "framework/SharedExceptions.h" // EAssertionFailed, for broken invariants
#include "platform/Exception.h"

class TdudCollection;
class TdudXMLSerializer;
class TdudXMLItem;

// An item of an engine collection. Items whose class stores unique names
// get a unique index (1, 2, ... reusing 1 once the low numbers are gone),
// assigned by the class's constructor through InitUniqueIndex.
class TdudCollectionItem : public TCollectionItem {
public:
    explicit TdudCollectionItem(TCollection* ACollection);
    const char* ClassName() const noexcept override { return "TdudCollectionItem"; }

    // "dudUIN" followed by the unique index.
    virtual std::string GetInheritedName() const;
    virtual void SetInheritedName(const std::string& Value) { (void)Value; }
    virtual bool IsUniqueNameStored() const { return false; }
    int UniqueIndex() const { return FUniqueIndex; }
    void SetUniqueIndex(int Value) { FUniqueIndex = Value; }

protected:
    void InitUniqueIndex();

private:
    int FUniqueIndex = 0;
};

// An ordered collection of engine items.
class TdudCollection : public TCollection {
public:
    explicit TdudCollection(TItemFactory Factory = nullptr) : TCollection(std::move(Factory)) {}
    const char* ClassName() const noexcept override { return "TdudCollection"; }

    // Hooks for derived collections that write or read extra values.
    virtual void SerializeProperties(TdudXMLItem* Writer, TdudCollection* Ancestor, TComponent* Owner) {
        (void)Writer, (void)Ancestor, (void)Owner;
    }
    virtual void DeserializeProperties(const std::string& PropName, TdudXMLItem* Reader,
                                       TdudCollection* Ancestor) {
        (void)PropName, (void)Reader, (void)Ancestor;
    }
    // The first item whose inherited name equals Name (case-sensitive).
    virtual TdudCollectionItem* FindByName(const std::string& Name) const;
};

namespace dudStorage {

// A flat array of fixed-size items addressed through their bytes.
class TdudArray : public TObject {
public:
    const char* ClassName() const noexcept override { return "TdudArray"; }

    virtual bool GetZero() const = 0;
    virtual void SetZero(bool Value) = 0;
    virtual int GetItemSize() const = 0;
    virtual int GetCount() const = 0;
    virtual void SetCount(int Value) = 0;
    virtual void* GetItemData(int Index) = 0;
    virtual void Clear() = 0;
    virtual void Exchange(int Index1, int Index2);
    virtual void Delete(int Index) = 0;
    // Quicksort (Hoare partition) of the items Min..Max; not stable.
    virtual void Sort(const std::function<int(const void*, const void*)>& Compare, int Min, int Max);

    int Count() const { return GetCount(); }
    bool Zero() const { return GetZero(); }

protected:
    void CheckIndex(int Index) const;
};

// Count and capacity, with the growth rule of the engine's arrays.
class TdudBaseArray : public TdudArray {
public:
    int GetCount() const override { return FCount; }
    void SetCount(int Value) override;
    void Clear() override;
    int Capacity() const { return FCapacity; }

    // +4 up to 8, +16 up to 64, then a quarter more.
    virtual void Grow();
    virtual void SetNewCapacity(int Value) = 0;

protected:
    int FCount = 0;
    int FCapacity = 0;
};

// Items of one extended-precision number (10 bytes each).
class TdudExtArrayBase : public TdudBaseArray {
public:
    int GetItemSize() const override { return 10; }
    virtual long double GetItem(int Index);
    virtual void SetItem(int Index, long double Value);
    void Append(long double Value);
    // Refuses Index == Count (use Append).
    void Insert(int Index, long double Value);
    long double Items(int Index) { return GetItem(Index); }
};

// An array of extended numbers; slots made by growing hold zeros when Zero
// is set, else all-ones bytes (a slot without a value).
class TdudExtArray : public TdudExtArrayBase {
public:
    bool GetZero() const override { return FZero; }
    void SetZero(bool Value) override { FZero = Value; }
    void* GetItemData(int Index) override;
    void Delete(int Index) override;
    void SetNewCapacity(int Value) override;

protected:
    std::vector<unsigned char> FArray;
    bool FZero = false;
};

// Numbers each paired with an object; when FreeObjects is set the list owns
// the objects: it frees them on Clear and when their item is deleted.
class TdudExtendedObjectList : public TdudExtArray {
public:
    explicit TdudExtendedObjectList(bool AFreeObjects = false) : FFreeObjects(AFreeObjects) {}
    ~TdudExtendedObjectList() override;

    void Clear() override;
    void Delete(int Index) override;
    void Exchange(int Index1, int Index2) override;
    void SetNewCapacity(int Value) override;
    void AppendObject(long double Value, TObject* AObject);
    void InsertObject(int Index, long double Value, TObject* AObject);
    TObject* GetObject(int Index) const;
    void SetObject(int Index, TObject* AObject);
    // By number, compared at two decimals.
    void SortList();
    bool FreeObjects() const { return FFreeObjects; }

private:
    std::vector<TObject*> FObjectList;
    bool FFreeObjects;
};

} // namespace dudStorage

// Folds "." and ".." out of an absolute drive path ("C:\a\..\b" gives
// "C:\b"); other paths are returned unchanged.
std::string dudExpandRelativePath(const std::string& Path);
// Deletes a folder with everything in it; what cannot be deleted stays.
void DeleteFolder(const std::string& Folder);
