// Text keys with 32-bit or text values (see KeyValueLists.h).
#include "framework/KeyValueLists.h"

#include <algorithm>

#include "framework/Strings.h"
#include "framework/detail/Lists.h"
#include "platform/ScopeExit.h"

namespace framework_detail {

// Both Add methods call this for sorted lists before inserting, so a refused key leaves the list
// as it was.
[[noreturn]] void RaiseDuplicateKey(std::string_view key) {
    throw Exception("String \"" + std::string(key) + "\" is already in the list");
}

// Binary search of a sorted item vector by key; linear scan otherwise.
template <class Item>
bool FindKey(const std::vector<Item>& items, bool sorted, std::string_view key, int& index) {
    // An unsorted list may hold equal keys; the first one is found. A miss sets index to -1, which
    // is no insertion point.
    if (!sorted) {
        for (size_t i = 0; i < items.size(); ++i)
            if (CompareKeys(items[i].Key, key) == 0) {
                index = static_cast<int>(i);
                return true;
            }
        index = -1;
        return false;
    }
    // Relies on the items being ordered by CompareKeys, the comparison SortItems uses. An empty
    // list gives hi = -1, skips the loop and ends with index 0.
    int lo = 0, hi = static_cast<int>(items.size()) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = CompareKeys(items[mid].Key, key);
        if (c < 0)
            lo = mid + 1;
        else if (c > 0)
            hi = mid - 1;
        else {
            index = mid;
            return true;
        }
    }
    // On a miss, lo is the position that keeps the order. With keys a, c, e and a search for d,
    // mid goes 1, then 2, and lo ends at 2, between c and e.
    index = lo;
    return false;
}

// The stable sort keeps items with equal keys in the order they had before.
template <class Item> void SortItems(std::vector<Item>& items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return CompareKeys(a.Key, b.Key) < 0; });
}

} // namespace framework_detail

// ---- TIntValueStringList ----------------------------------------------------

void TIntValueStringList::CheckIndex(int index, bool allowEnd) const {
    // allowEnd also admits the position just past the last item, which Insert needs for appending.
    // With 3 items, index 3 is valid for Insert but not for GetKey.
    const int limit = GetCount() + (allowEnd ? 1 : 0);
    if (index < 0 || index >= limit) framework_detail::RaiseListIndexError(index);
}

const std::string& TIntValueStringList::GetKey(int index) const {
    CheckIndex(index);
    return FCodeStrings[index].Key;
}

int32_t TIntValueStringList::GetValue(int index) const {
    CheckIndex(index);
    return FCodeStrings[index].Value;
}

void TIntValueStringList::SetValue(int index, int32_t value) {
    CheckIndex(index);
    FCodeStrings[index].Value = value;
}

bool TIntValueStringList::Find(std::string_view key, int& index) const {
    return framework_detail::FindKey(FCodeStrings, FSorted, key, index);
}

int TIntValueStringList::IndexOf(std::string_view key) const {
    int index;
    return Find(key, index) ? index : -1;
}

// A missing key sets value to 0, which is also a valid stored value, so the return value has to be
// checked.
bool TIntValueStringList::TryGetValue(std::string_view key, int32_t& value) const {
    int index;
    if (Find(key, index)) {
        value = FCodeStrings[index].Value;
        return true;
    }
    value = 0;
    return false;
}

// Appends to an unsorted list, where equal keys are allowed. In a sorted list the failed Find
// replaces index with the insertion point, and an existing key raises. Returns where the item
// ended up.
int TIntValueStringList::Add(std::string_view key, int32_t value) {
    int index = GetCount();
    if (FSorted) {
        if (Find(key, index)) framework_detail::RaiseDuplicateKey(key);
    }
    Insert(index, key, value);
    return index;
}

void TIntValueStringList::Insert(int index, std::string_view key, int32_t value) {
    CheckIndex(index, true);
    // The key is copied, so the caller's text need not outlive the call.
    FCodeStrings.insert(FCodeStrings.begin() + index, TIntValueItem{std::string(key), value});
    ListChanged();
}

void TIntValueStringList::Delete(int index) {
    CheckIndex(index);
    FCodeStrings.erase(FCodeStrings.begin() + index);
    ListChanged();
}

void TIntValueStringList::Clear() {
    FCodeStrings.clear();
    ListChanged();
}

void TIntValueStringList::Sort() {
    framework_detail::SortItems(FCodeStrings);
    // Set after the items are in order, because from here on Find uses the binary search and Add
    // refuses duplicates.
    FSorted = true;
    ListChanged();
}

void TIntValueStringList::Assign(const TIntValueStringList& source) {
    // Without this test, Clear would empty the source before it is copied.
    if (&source == this) return;
    Clear();
    // Going through Add applies this list's own sorted state, not the source's: a sorted target
    // puts the items in order and raises on a duplicate key.
    for (const auto& item : source.FCodeStrings)
        Add(item.Key, item.Value);
}

// ---- TStrValueStringList ----------------------------------------------------

TStrValueStringList::~TStrValueStringList() {
    FUpdateCount = 1; // no notifications while going away
    FStrValueStrings.clear();
}

void TStrValueStringList::CheckIndex(int index, bool allowEnd) const {
    const int limit = GetCount() + (allowEnd ? 1 : 0);
    if (index < 0 || index >= limit) framework_detail::RaiseListIndexError(index);
}

const std::string& TStrValueStringList::GetKey(int index) const {
    CheckIndex(index);
    return FStrValueStrings[index].Key;
}

const std::string& TStrValueStringList::GetValue(int index) const {
    CheckIndex(index);
    return FStrValueStrings[index].Value;
}

void TStrValueStringList::SetValue(int index, std::string_view value) {
    CheckIndex(index);
    FStrValueStrings[index].Value = std::string(value);
    Changed();
}

// Looks up a value by its key. A missing key and a key with an empty value both give an empty
// string; TryGetValue tells them apart.
std::string TStrValueStringList::GetName(std::string_view key) const {
    int index;
    return Find(key, index) ? FStrValueStrings[index].Value : std::string();
}

void TStrValueStringList::SetName(std::string_view key, std::string_view value) {
    int index;
    if (Find(key, index))
        SetValue(index, value);
    else
        Insert(GetCount(), key, value);
}

bool TStrValueStringList::Find(std::string_view key, int& index) const {
    return framework_detail::FindKey(FStrValueStrings, FSorted, key, index);
}

int TStrValueStringList::IndexOf(std::string_view key) const {
    int index;
    return Find(key, index) ? index : -1;
}

// value is cleared on a miss, so the caller's earlier text never passes for a result.
bool TStrValueStringList::TryGetValue(std::string_view key, std::string& value) const {
    int index;
    if (Find(key, index)) {
        value = FStrValueStrings[index].Value;
        return true;
    }
    value.clear();
    return false;
}

int TStrValueStringList::Add(std::string_view key, std::string_view value) {
    int index = GetCount();
    // Find runs for sorted lists alone, so in an unsorted list index stays at the end and equal
    // keys are accepted.
    if (FSorted && Find(key, index)) framework_detail::RaiseDuplicateKey(key);
    Insert(index, key, value);
    return index;
}

void TStrValueStringList::Insert(int index, std::string_view key, std::string_view value) {
    CheckIndex(index, true);
    // Runs before the vector is changed, so an exception from the check leaves the list as it was
    // and sends no notification.
    CheckNewValue(key, value);
    FStrValueStrings.insert(FStrValueStrings.begin() + index,
                            TStrValueItem{std::string(key), std::string(value)});
    Changed();
}

void TStrValueStringList::Delete(int index) {
    CheckIndex(index);
    FStrValueStrings.erase(FStrValueStrings.begin() + index);
    Changed();
}

// Deletes the first match in an unsorted list; later items with the same key stay. A missing key
// is ignored, without a notification.
void TStrValueStringList::Remove(std::string_view key) {
    int index;
    if (Find(key, index)) Delete(index);
}

void TStrValueStringList::Clear() {
    FStrValueStrings.clear();
    Changed();
}

void TStrValueStringList::Sort() {
    framework_detail::SortItems(FStrValueStrings);
    FSorted = true;
}

void TStrValueStringList::AddStrings(const TStrings& lines) {
    // Holds back the notification from each Insert, so the whole batch leads to one. The scope
    // guard runs EndUpdate even when Add raises on a duplicate; otherwise the count would stay up
    // and mute the list. Items added before the exception remain.
    BeginUpdate();
    platform::ScopeExit cleanup([&] { EndUpdate(); });
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string line = lines.Get(i);
        // The first "=" splits the line, so "a=b=c" gives the key "a" and the value "b=c". Blanks
        // are kept on both sides.
        const size_t p = line.find('=');
        // A line without "=" keeps its text as the key rather than
        // being dropped into an empty pair.
        if (p == std::string::npos)
            Add(line, "");
        else
            Add(std::string_view(line).substr(0, p), std::string_view(line).substr(p + 1));
    }
}

void TStrValueStringList::AddStrings(const TStrValueStringList& source) {
    // Adding a list to itself would insert into the vector while the loop below iterates over it.
    if (&source == this) return;
    BeginUpdate();
    platform::ScopeExit cleanup([&] { EndUpdate(); });
    for (const auto& item : source.FStrValueStrings)
        Add(item.Key, item.Value);
}

// Nested updates count down, and the notification comes when the outermost one ends: from 2 to 1
// nothing is sent, from 1 to 0 Update runs. It runs even if nothing changed in between.
void TStrValueStringList::EndUpdate() {
    if (FUpdateCount > 0) --FUpdateCount;
    Changed();
}

void TStrValueStringList::Changed() {
    if (FUpdateCount == 0) Update();
}

// Accepts every pair; Insert calls it before a new one is stored.
void TStrValueStringList::CheckNewValue(std::string_view, std::string_view) {}

void TStrValueStringList::Update() {
    if (FOnUpdate) FOnUpdate(this);
}

void TStrValueStringList::AssignTo(TPersistent* dest) const {
    auto* target = dynamic_cast<TStrValueStringList*>(dest);
    // A destination of another type is left to the base class.
    if (!target) {
        TPersistent::AssignTo(dest);
        return;
    }
    // Clearing the target would otherwise empty this list before it is copied.
    if (target == this) return;
    target->BeginUpdate();
    platform::ScopeExit cleanup([&] { target->EndUpdate(); });
    target->Clear();
    // Add follows the target's own sorted state, so a sorted target orders the items itself and
    // raises if this list holds equal keys.
    for (const auto& item : FStrValueStrings)
        target->Add(item.Key, item.Value);
}
