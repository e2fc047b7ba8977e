// Engine collections, extended-number arrays and the two file helpers.
#include "report/dudStorage.h"

#include <cmath>
#include <cstring>
#include <filesystem>

#include "framework/NumberFormat.h"

// ---- Collections ---------------------------------------------------------------

TdudCollectionItem::TdudCollectionItem(TCollection* ACollection) : TCollectionItem(ACollection) {}

// Takes the highest index in use plus one, or 1 when the lowest is 2 or more. Indexes 1 and 2 give
// 3, 2 and 3 give 1, and 1 and 3 give 4, as gaps in the middle are not filled. Without other items
// the result is 1.
void TdudCollectionItem::InitUniqueIndex() {
    TCollection* c = Collection();
    bool any = false;
    int low = 0, high = 1;
    if (c)
        for (int i = 0; i < c->Count(); ++i) {
            auto* item = dynamic_cast<TdudCollectionItem*>(c->Items(i));
            // This item may already be in the collection, and its own index must not count.
            if (!item || item == this) continue;
            if (!any || item->FUniqueIndex < low) low = item->FUniqueIndex;
            if (item->FUniqueIndex > high) high = item->FUniqueIndex;
            any = true;
        }
    FUniqueIndex = (any && low >= 2) ? 1 : high + (any ? 1 : 0);
}

std::string TdudCollectionItem::GetInheritedName() const {
    return "dudUIN" + IntToStr(FUniqueIndex);
}

// Compares computed names one by one, so a class that overrides GetInheritedName is found by its
// own naming.
TdudCollectionItem* TdudCollection::FindByName(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i) {
        auto* item = dynamic_cast<TdudCollectionItem*>(Items(i));
        if (item && item->GetInheritedName() == Name) return item;
    }
    return nullptr;
}

// ---- Arrays -----------------------------------------------------------------------

namespace dudStorage {

void TdudArray::CheckIndex(int Index) const {
    if (Index < 0 || Index >= GetCount()) throw EAssertionFailed("Index out of bounds (dudStorage)");
}

// Swaps raw bytes through a buffer, without checking the indexes. Classes that keep data beside
// the bytes must override it, since Sort moves items through this method.
void TdudArray::Exchange(int Index1, int Index2) {
    int size = GetItemSize();
    std::vector<unsigned char> tmp(static_cast<size_t>(size));
    std::memcpy(tmp.data(), GetItemData(Index1), static_cast<size_t>(size));
    std::memcpy(GetItemData(Index1), GetItemData(Index2), static_cast<size_t>(size));
    std::memcpy(GetItemData(Index2), tmp.data(), static_cast<size_t>(size));
}

void TdudArray::Sort(const std::function<int(const void*, const void*)>& Compare, int Min, int Max) {
    // Also ends the recursion and covers an empty array, for which SortList passes a Max of -1.
    if (Min >= Max) return;
    int size = GetItemSize();
    std::vector<unsigned char> pivot(static_cast<size_t>(size));
    // The pivot is copied out because the exchanges below can move the item it came from.
    std::memcpy(pivot.data(), GetItemData((Min + Max) / 2), static_cast<size_t>(size));
    int i = Min, j = Max;
    do {
        while (Compare(GetItemData(i), pivot.data()) < 0)
            ++i;
        while (Compare(pivot.data(), GetItemData(j)) < 0)
            --j;
        if (i <= j) {
            // An item is not exchanged with itself, because memcpy needs blocks that do not
            // overlap.
            if (i != j) Exchange(i, j);
            ++i;
            --j;
        }
    } while (i <= j);
    // The indexes have crossed, so Min..j holds nothing above the pivot and i..Max nothing below
    // it.
    Sort(Compare, Min, j);
    Sort(Compare, i, Max);
}

void TdudBaseArray::SetCount(int Value) {
    // Capacity grows before FCount changes, because SetNewCapacity fills the slots from the old
    // count on. A smaller count keeps the capacity.
    if (Value != FCount && Value > FCapacity) SetNewCapacity(Value);
    FCount = Value;
}

void TdudBaseArray::Clear() {
    FCount = 0;
    SetNewCapacity(0);
}

void TdudBaseArray::Grow() {
    // Starting from 0 the capacities run 4, 8, 12, 28, 44, 60, 76, 95.
    int delta = FCapacity <= 8 ? 4 : FCapacity <= 64 ? 16 : FCapacity / 4;
    SetNewCapacity(FCapacity + delta);
}

// Relies on a long double that keeps its value in the first ten bytes, as the x87 format does.
// Starting from 0 leaves any padding bytes defined.
long double TdudExtArrayBase::GetItem(int Index) {
    CheckIndex(Index);
    long double v = 0;
    std::memcpy(&v, GetItemData(Index), 10);
    return v;
}

void TdudExtArrayBase::SetItem(int Index, long double Value) {
    CheckIndex(Index);
    std::memcpy(GetItemData(Index), &Value, 10);
}

void TdudExtArrayBase::Append(long double Value) {
    if (FCount >= FCapacity) Grow();
    // The count goes up first, since SetItem rejects an index equal to it.
    ++FCount;
    SetItem(FCount - 1, Value);
}

void TdudExtArrayBase::Insert(int Index, long double Value) {
    // Checked before anything changes, so a bad index leaves the array as it was.
    CheckIndex(Index);
    if (FCount >= FCapacity) Grow();
    ++FCount;
    // Fetched after Grow, which can move the storage.
    auto* base = static_cast<unsigned char*>(GetItemData(0));
    // FCount is already raised: inserting at 2 into four items moves 5 - 1 - 2 = 2 items, 20
    // bytes. The ranges overlap, hence memmove.
    std::memmove(base + (Index + 1) * 10, base + Index * 10, static_cast<size_t>(FCount - 1 - Index) * 10);
    SetItem(Index, Value);
}

// Does no range check, and the pointer holds only until the capacity changes.
void* TdudExtArray::GetItemData(int Index) {
    return FArray.data() + static_cast<size_t>(Index) * 10;
}

void TdudExtArray::Delete(int Index) {
    CheckIndex(Index);
    std::memmove(FArray.data() + Index * 10, FArray.data() + (Index + 1) * 10,
                 static_cast<size_t>(FCount - 1 - Index) * 10);
    --FCount;
}

void TdudExtArray::SetNewCapacity(int Value) {
    FArray.resize(static_cast<size_t>(Value) * 10);
    // Refills all slots behind the count, including old ones, so values of deleted items do not
    // come back. FCount is left to the caller.
    for (int i = FCount; i < Value; ++i)
        std::memset(FArray.data() + static_cast<size_t>(i) * 10, FZero ? 0 : 0xFF, 10);
    FCapacity = Value;
}

// Runs over unused slots as well; they hold null, and deleting null does nothing.
TdudExtendedObjectList::~TdudExtendedObjectList() {
    if (FFreeObjects)
        for (TObject* o : FObjectList)
            delete o;
}

void TdudExtendedObjectList::Clear() {
    if (FFreeObjects)
        for (TObject*& o : FObjectList) {
            delete o;
            // The base Clear ends in this class's SetNewCapacity(0), which deletes what is still
            // listed. Without the null each object would be deleted twice.
            o = nullptr;
        }
    TdudExtArray::Clear();
}

void TdudExtendedObjectList::Delete(int Index) {
    CheckIndex(Index);
    // An owning list frees the object of the deleted item and leaves no
    // stale pointer in the slot freed at the end.
    if (FFreeObjects) delete FObjectList[static_cast<size_t>(Index)];
    FObjectList.erase(FObjectList.begin() + Index);
    // Keeps one object slot for each unit of capacity, the rule the other methods index by.
    FObjectList.push_back(nullptr);
    TdudExtArray::Delete(Index);
}

// Swapping both halves keeps number and object together, also during SortList.
void TdudExtendedObjectList::Exchange(int Index1, int Index2) {
    TdudExtArray::Exchange(Index1, Index2);
    std::swap(FObjectList[static_cast<size_t>(Index1)], FObjectList[static_cast<size_t>(Index2)]);
}

void TdudExtendedObjectList::SetNewCapacity(int Value) {
    // When shrinking, an owning list frees the objects whose slots are about to disappear.
    if (FFreeObjects)
        for (size_t i = static_cast<size_t>(std::max(Value, 0)); i < FObjectList.size(); ++i) {
            delete FObjectList[i];
            FObjectList[i] = nullptr;
        }
    TdudExtArray::SetNewCapacity(Value);
    FObjectList.resize(static_cast<size_t>(Value), nullptr);
}

void TdudExtendedObjectList::AppendObject(long double Value, TObject* AObject) {
    Append(Value);
    // Append has grown both arrays if needed, so this slot exists. An owning list takes over
    // AObject here.
    FObjectList[static_cast<size_t>(FCount - 1)] = AObject;
}

void TdudExtendedObjectList::InsertObject(int Index, long double Value, TObject* AObject) {
    // Insert refuses an index equal to the count, so an empty list appends, whatever Index says.
    if (FCount == 0) {
        AppendObject(Value, AObject);
        return;
    }
    Insert(Index, Value);
    FObjectList.insert(FObjectList.begin() + Index, AObject);
    // Insert made room for one more item, so the slot dropped here is an unused one at the end.
    FObjectList.pop_back();
}

TObject* TdudExtendedObjectList::GetObject(int Index) const {
    CheckIndex(Index);
    return FObjectList[static_cast<size_t>(Index)];
}

// The object replaced is not freed, even by an owning list, so the caller has to deal with it.
void TdudExtendedObjectList::SetObject(int Index, TObject* AObject) {
    CheckIndex(Index);
    FObjectList[static_cast<size_t>(Index)] = AObject;
}

void TdudExtendedObjectList::SortList() {
    Sort(
        [](const void* a, const void* b) {
            long double x = 0, y = 0;
            std::memcpy(&x, a, 10);
            std::memcpy(&y, b, 10);
            // Scaling by 100 makes 1.001 and 1.004 both 100, so they count as equal and may end up
            // in either order.
            int64_t ix = Round(static_cast<double>(x * 100)), iy = Round(static_cast<double>(y * 100));
            return ix > iy ? 1 : ix < iy ? -1 : 0;
        },
        0, FCount - 1);
}

} // namespace dudStorage

// ---- File helpers -------------------------------------------------------------------

std::string dudExpandRelativePath(const std::string& Path) {
    if (Path.size() < 3 || (Path[1] != ':' && Path[2] != '\\')) return Path;
    std::string out = Path.substr(0, 2);
    // Positions of the backslashes in the output, the root's first; they tell where each component
    // begins.
    std::vector<size_t> slashes;
    for (size_t i = 2; i < Path.size(); ++i) {
        char c = Path[i];
        // A dot counts as a component only right after a backslash, so a name ending in a dot is
        // kept.
        bool afterSlash = !out.empty() && out.back() == '\\';
        if (afterSlash && c == '.' && i + 1 < Path.size() && Path[i + 1] == '\\') {
            ++i; // ".\" is dropped with its slash
            continue;
        }
        if (afterSlash && c == '.' && i + 2 < Path.size() && Path[i + 1] == '.' && Path[i + 2] == '\\') {
            // "..\" drops the last component; at the drive root there is
            // none to drop and the root stays.
            if (slashes.size() >= 2) {
                // For "C:\a\..\b" the output is "C:\a\" with slashes at 2 and 4. Dropping the 4
                // and cutting to length 3 leaves "C:\", and "b" follows.
                slashes.pop_back();
                out.resize(slashes.back() + 1);
            }
            i += 2;
            continue;
        }
        out += c;
        if (c == '\\') slashes.push_back(out.size() - 1);
    }
    return out;
}

void DeleteFolder(const std::string& Folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A missing path or a plain file is left alone without an error.
    if (!fs::is_directory(Folder, ec)) return;
    for (const auto& entry : fs::directory_iterator(Folder, ec)) {
        std::error_code ignored;
        // A link to a folder is removed as a link; following it would delete files outside this
        // folder.
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
            DeleteFolder(entry.path().string());
        else
            fs::remove(entry.path(), ignored);
    }
    // Works only once the folder is empty, so anything left inside keeps it in place.
    fs::remove(Folder, ec);
}
