// A list that owns its objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Classes.h"

// A list that owns its objects: deleting an entry, replacing it, clearing
// the list or destroying it frees the objects. Index errors raise EListError.
class TCRObjectList {
public:
    TCRObjectList() = default;
    virtual ~TCRObjectList() = default;
    TCRObjectList(const TCRObjectList&) = delete;
    TCRObjectList& operator=(const TCRObjectList&) = delete;

    int Add(std::unique_ptr<TObject> item);
    void Insert(int index, std::unique_ptr<TObject> item);
    void Delete(int index);
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    int GetCount() const { return Count(); }
    TObject* Items(int index) const;
    // Frees the object held at index and keeps the new one.
    void SetItems(int index, std::unique_ptr<TObject> item);
    int IndexOf(const TObject* item) const;
    // Hands the object at index to the caller and removes the entry.
    std::unique_ptr<TObject> Extract(int index);

private:
    void CheckIndex(int index, bool allowEnd = false) const;
    std::vector<std::unique_ptr<TObject>> FItems;
};
