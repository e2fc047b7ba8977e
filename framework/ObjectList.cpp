// A list that owns its objects (see ObjectList.h).
#include "framework/ObjectList.h"

#include "framework/detail/Lists.h"

// Every index a caller passes goes through CheckIndex before the vector of owning pointers is
// touched. With 3 entries, 0 to 2 pass, and 3 passes only with allowEnd.
void TCRObjectList::CheckIndex(int index, bool allowEnd) const {
    const int limit = Count() + (allowEnd ? 1 : 0);
    if (index < 0 || index >= limit) framework_detail::RaiseListIndexError(index);
}

int TCRObjectList::Add(std::unique_ptr<TObject> item) {
    FItems.push_back(std::move(item));
    return Count() - 1;
}

void TCRObjectList::Insert(int index, std::unique_ptr<TObject> item) {
    // An index equal to Count() is accepted here and appends.
    CheckIndex(index, true);
    FItems.insert(FItems.begin() + index, std::move(item));
}

void TCRObjectList::Delete(int index) {
    CheckIndex(index);
    // Take the entry out first so the object's destructor sees a consistent list.
    std::unique_ptr<TObject> item = std::move(FItems[index]);
    FItems.erase(FItems.begin() + index);
}

TObject* TCRObjectList::Items(int index) const {
    CheckIndex(index);
    return FItems[index].get();
}

void TCRObjectList::SetItems(int index, std::unique_ptr<TObject> item) {
    CheckIndex(index);
    // The new pointer is stored before the old object is destroyed.
    FItems[index] = std::move(item);
}

// Compares addresses, so nullptr finds the first empty entry.
int TCRObjectList::IndexOf(const TObject* item) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == item) return static_cast<int>(i);
    return -1;
}

std::unique_ptr<TObject> TCRObjectList::Extract(int index) {
    CheckIndex(index);
    std::unique_ptr<TObject> item = std::move(FItems[index]);
    // The moved-from entry is null by now, so erasing it destroys no object; later entries shift
    // down by one.
    FItems.erase(FItems.begin() + index);
    return item;
}
