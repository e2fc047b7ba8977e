// Key/value lists, the owning object list, the shared exception classes and
// the cancellation token of the data-access side.
#include "data/storage/CRTypes.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "data/storage/CRFunctions.h"
#include "framework/Strings.h"

namespace storage_detail {

// Supplies the containers, exceptions and cancellation token the data layer shares. Both key lists
// search through FindKey with this comparison, which folds ASCII letters only and puts a shorter
// key before a longer one it begins; after Sort they use binary search and Add keeps the order.
// The string list also reports changes, held back between BeginUpdate and EndUpdate. TCRObjectList
// owns its entries. TScCancellationToken moves from inited through notifying to canceled, runs its
// handlers outside its lock and gathers their failures into one AggregateException.
int CompareKeys(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'a' && ca <= 'z') ca -= 32;
        if (cb >= 'a' && cb <= 'z') cb -= 32;
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

[[noreturn]] void RaiseListIndexError(int index) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

[[noreturn]] void RaiseDuplicateKey(std::string_view key) {
    throw Exception("String \"" + std::string(key) + "\" is already in the list");
}

// Binary search of a sorted item vector by key; linear scan otherwise.
template <class Item>
bool FindKey(const std::vector<Item>& items, bool sorted, std::string_view key, int& index) {
    // Without sorting, the first match in list order wins, and a miss gives -1, which is no
    // insertion point.
    if (!sorted) {
        for (size_t i = 0; i < items.size(); ++i)
            if (CompareKeys(items[i].Key, key) == 0) {
                index = static_cast<int>(i);
                return true;
            }
        index = -1;
        return false;
    }
    // An empty list makes hi -1, so the loop is skipped and the insertion point is 0.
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
    // On a miss lo is where the key belongs. Looking for D in A, C, E: C is smaller, so lo becomes
    // 2; E is greater, so hi becomes 1; the loop ends with index 2, between C and E.
    index = lo;
    return false;
}

template <class Item> void SortItems(std::vector<Item>& items) {
    // The sort is stable, so entries whose keys differ only in letter case keep their relative
    // order. Duplicates are not removed.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return CompareKeys(a.Key, b.Key) < 0; });
}

} // namespace storage_detail

// ---- TIntValueStringList ----------------------------------------------------

void TIntValueStringList::CheckIndex(int index, bool allowEnd) const {
    // With allowEnd the position just past the last entry is accepted too, which Insert needs in
    // order to append.
    const int limit = GetCount() + (allowEnd ? 1 : 0);
    if (index < 0 || index >= limit) storage_detail::RaiseListIndexError(index);
}

const std::string& TIntValueStringList::GetKey(int index) const {
    CheckIndex(index);
    // The reference points into the vector and is good only until the list is next changed.
    return FCodeStrings[index].Key;
}

int32_t TIntValueStringList::GetValue(int index) const {
    CheckIndex(index);
    return FCodeStrings[index].Value;
}

void TIntValueStringList::SetValue(int index, int32_t value) {
    CheckIndex(index);
    // Keys and positions stay as they were, so ListChanged is not called here.
    FCodeStrings[index].Value = value;
}

bool TIntValueStringList::Find(std::string_view key, int& index) const {
    return storage_detail::FindKey(FCodeStrings, FSorted, key, index);
}

int TIntValueStringList::IndexOf(std::string_view key) const {
    int index;
    return Find(key, index) ? index : -1;
}

bool TIntValueStringList::TryGetValue(std::string_view key, int32_t& value) const {
    int index;
    if (Find(key, index)) {
        value = FCodeStrings[index].Value;
        return true;
    }
    // A miss overwrites the caller's value with 0; the return value tells it from a stored 0.
    value = 0;
    return false;
}

int TIntValueStringList::Add(std::string_view key, int32_t value) {
    int index = GetCount();
    // Find runs only on a sorted list, where a miss leaves the insertion point in index. On an
    // unsorted list it would replace the append position with -1; such a list takes duplicates
    // without a check.
    if (FSorted) {
        if (Find(key, index)) storage_detail::RaiseDuplicateKey(key);
    }
    Insert(index, key, value);
    return index;
}

void TIntValueStringList::Insert(int index, std::string_view key, int32_t value) {
    // The position is used as given. On a sorted list it must be the one Find returned, or later
    // binary searches can miss keys.
    CheckIndex(index, true);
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
    storage_detail::SortItems(FCodeStrings);
    // From here on Add inserts in key order and refuses duplicates. Clear does not reset the flag.
    FSorted = true;
    ListChanged();
}

void TIntValueStringList::Assign(const TIntValueStringList& source) {
    // Clear would empty the source as well if both were the same list.
    if (&source == this) return;
    Clear();
    // Going through Add keeps this list's own sorting, not the source's. A sorted target raises on
    // keys that differ only in case and then keeps the entries added so far.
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
    if (index < 0 || index >= limit) storage_detail::RaiseListIndexError(index);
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

std::string TStrValueStringList::GetName(std::string_view key) const {
    int index;
    // A missing key and a key with an empty value both give an empty string; TryGetValue tells
    // them apart.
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
    return storage_detail::FindKey(FStrValueStrings, FSorted, key, index);
}

int TStrValueStringList::IndexOf(std::string_view key) const {
    int index;
    return Find(key, index) ? index : -1;
}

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
    if (FSorted && Find(key, index)) storage_detail::RaiseDuplicateKey(key);
    Insert(index, key, value);
    return index;
}

void TStrValueStringList::Insert(int index, std::string_view key, std::string_view value) {
    CheckIndex(index, true);
    // Checked before the vector is touched, so an exception from here leaves the list as it was.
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

void TStrValueStringList::Remove(std::string_view key) {
    int index;
    // A missing key is ignored and causes no notification. With duplicates, one entry is removed
    // per call.
    if (Find(key, index)) Delete(index);
}

void TStrValueStringList::Clear() {
    FStrValueStrings.clear();
    Changed();
}

void TStrValueStringList::Sort() {
    // Reordering does not call Changed, so OnUpdate does not fire.
    storage_detail::SortItems(FStrValueStrings);
    FSorted = true;
}

void TStrValueStringList::AddStrings(const TStrings& lines) {
    // The whole batch leads to one notification. If Add raises, the lines already added stay, and
    // EndUpdate still runs so that the update count is balanced.
    BeginUpdate();
    try {
        for (int i = 0; i < lines.Count(); ++i) {
            const std::string line = lines.Get(i);
            // Only the first "=" splits the line: a=b=c gives the key a and the value b=c.
            const size_t p = line.find('=');
            // A line without "=" keeps its text as the key rather than
            // being dropped into an empty pair.
            if (p == std::string::npos)
                Add(line, "");
            else
                Add(std::string_view(line).substr(0, p), std::string_view(line).substr(p + 1));
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStrValueStringList::AddStrings(const TStrValueStringList& source) {
    // Adding a list to itself would grow the vector while the loop walks it, which invalidates the
    // iterators.
    if (&source == this) return;
    BeginUpdate();
    try {
        for (const auto& item : source.FStrValueStrings)
            Add(item.Key, item.Value);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStrValueStringList::EndUpdate() {
    // The guard keeps an unmatched call from driving the count below zero, where Changed would
    // stay silent. In nested updates only the outermost call notifies, and it does so even if
    // nothing was changed.
    if (FUpdateCount > 0) --FUpdateCount;
    Changed();
}

void TStrValueStringList::Changed() {
    if (FUpdateCount == 0) Update();
}

void TStrValueStringList::CheckNewValue(std::string_view, std::string_view) {}

void TStrValueStringList::Update() {
    if (FOnUpdate) FOnUpdate(this);
}

void TStrValueStringList::AssignTo(TPersistent* dest) const {
    // Copies from this list into dest. A destination of another class is left to the base class.
    auto* target = dynamic_cast<TStrValueStringList*>(dest);
    if (!target) {
        TPersistent::AssignTo(dest);
        return;
    }
    // Clearing the target would destroy the items about to be copied.
    if (target == this) return;
    target->BeginUpdate();
    try {
        target->Clear();
        for (const auto& item : FStrValueStrings)
            target->Add(item.Key, item.Value);
    } catch (...) {
        target->EndUpdate();
        throw;
    }
    target->EndUpdate();
}

// ---- TCRObjectList ----------------------------------------------------------

void TCRObjectList::CheckIndex(int index, bool allowEnd) const {
    const int limit = Count() + (allowEnd ? 1 : 0);
    if (index < 0 || index >= limit) storage_detail::RaiseListIndexError(index);
}

int TCRObjectList::Add(std::unique_ptr<TObject> item) {
    // The list takes ownership; the result is the index of the new last entry.
    FItems.push_back(std::move(item));
    return Count() - 1;
}

void TCRObjectList::Insert(int index, std::unique_ptr<TObject> item) {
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
    // The pointer is borrowed: the list still owns the object, and Delete or SetItems at this
    // index ends its life.
    return FItems[index].get();
}

void TCRObjectList::SetItems(int index, std::unique_ptr<TObject> item) {
    CheckIndex(index);
    // The object held before is destroyed by this assignment, once the slot already holds the new
    // one.
    FItems[index] = std::move(item);
}

int TCRObjectList::IndexOf(const TObject* item) const {
    // Entries are matched by address, not by content.
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == item) return static_cast<int>(i);
    return -1;
}

std::unique_ptr<TObject> TCRObjectList::Extract(int index) {
    CheckIndex(index);
    // Ownership passes to the caller, so unlike Delete this does not destroy the object.
    std::unique_ptr<TObject> item = std::move(FItems[index]);
    FItems.erase(FItems.begin() + index);
    return item;
}

// ---- Exceptions -------------------------------------------------------------

namespace {
std::string JoinMessages(const std::vector<std::unique_ptr<Exception>>& exceptions) {
    std::string text;
    for (size_t i = 0; i < exceptions.size(); ++i) {
        // The separator depends on position alone, so an empty entry still takes up a line: a,
        // null, b gives a, a blank line, then b.
        if (i > 0) text += "\r\n";
        if (exceptions[i]) text += exceptions[i]->Message();
    }
    return text;
}
} // namespace

AggregateException::AggregateException(std::vector<std::unique_ptr<Exception>> exceptions)
    : Exception(JoinMessages(exceptions)) {
    // The base class has already read the messages by now, so the pointers can be moved out.
    // Shared pointers keep this exception copyable, and copies refer to the same inner exceptions.
    for (auto& e : exceptions)
        FExceptions.push_back(std::shared_ptr<Exception>(std::move(e)));
}

std::unique_ptr<Exception> CloneException(const Exception* e) {
    if (!e) return nullptr;
    // The name selects the class to rebuild, and only the message is carried over. A class not
    // listed becomes a plain Exception with the same text; null gives null.
    const std::string_view name = e->ClassName();
    const std::string& msg = e->Message();
    if (name == "ArgumentException") return std::make_unique<ArgumentException>(msg);
    if (name == "InvalidDataException") return std::make_unique<InvalidDataException>(msg);
    if (name == "InvalidOperationException") return std::make_unique<InvalidOperationException>(msg);
    if (name == "JSONException") return std::make_unique<JSONException>(msg);
    if (name == "OperationCanceledException") return std::make_unique<OperationCanceledException>(msg);
    return std::make_unique<Exception>(msg);
}

// ---- TScCancellationToken ---------------------------------------------------

namespace {
const char* const SOperationCanceled = "Operation canceled";
}

// The lock guards the handler list and the changes of state after construction. The state is
// atomic so that IsCancellationRequested can read it without the lock.
struct TScCancellationToken::State {
    std::atomic<int> FState{ctsInited};
    std::unique_ptr<TCREvent> FWaiter = CreateEvent(false);
    std::mutex FLock;
    std::vector<TScCancelEvent> FOnCancelEventList;
};

TScCancellationToken::TScCancellationToken() : FState(std::make_unique<State>()) {}

TScCancellationToken::~TScCancellationToken() {
    // Releases a thread still waiting in Delay before the event goes away.
    FState->FWaiter->SetEvent();
}

void TScCancellationToken::ReInit() {
    {
        std::lock_guard<std::mutex> lock(FState->FLock);
        FState->FState = ctsInited;
        // Handlers do not survive a reset and have to be registered again.
        FState->FOnCancelEventList.clear();
    }
    // The signal a former Cancel left behind would otherwise end the next Delay early.
    FState->FWaiter->ResetEvent();
}

void TScCancellationToken::Cancel() {
    NotifyOnCancelEvents();
}

bool TScCancellationToken::IsCancellationRequested() const {
    // True already while the handlers are being notified, so a handler that asks sees the
    // cancellation.
    return FState->FState != ctsInited;
}

void TScCancellationToken::ThrowIfCancellationRequested() const {
    if (IsCancellationRequested()) throw OperationCanceledException(SOperationCanceled);
}

void TScCancellationToken::Delay(uint32_t timeoutMs) {
    ThrowIfCancellationRequested();
    // A wait that runs its full time is the normal end and returns without an exception; a
    // cancellation that arrives meanwhile wakes it and raises on the next line.
    if (!FState->FWaiter->WaitFor(timeoutMs)) return;
    ThrowIfCancellationRequested();
    // Reached when the event was signaled with no cancellation in force. Clearing it lets the next
    // Delay wait its time.
    FState->FWaiter->ResetEvent();
}

void TScCancellationToken::Register(const TScCancelEvent& handler) {
    if (!handler.Assigned()) return;
    {
        std::lock_guard<std::mutex> lock(FState->FLock);
        if (FState->FState == ctsInited) {
            auto& list = FState->FOnCancelEventList;
            // Registering an equal handler twice has no effect, so it runs once on Cancel and one
            // Unregister removes it.
            if (std::find(list.begin(), list.end(), handler) == list.end()) list.push_back(handler);
            return;
        }
    }
    // The token is already notifying or canceled, so the handler runs at once on the calling
    // thread and its exceptions go to the caller. The lock is released first, because the handler
    // may call back into the token.
    handler();
}

void TScCancellationToken::Unregister(const TScCancelEvent& handler) {
    if (!handler.Assigned()) return;
    std::lock_guard<std::mutex> lock(FState->FLock);
    // Cancel empties this list before it runs the handlers, so a handler removed during a
    // notification may still be called after this returns.
    auto& list = FState->FOnCancelEventList;
    auto it = std::find(list.begin(), list.end(), handler);
    if (it != list.end()) list.erase(it);
}

void TScCancellationToken::NotifyOnCancelEvents() {
    std::vector<TScCancelEvent> handlers;
    {
        std::lock_guard<std::mutex> lock(FState->FLock);
        // Only the first Cancel notifies. A second one returns at once, even while the first is
        // still running handlers on another thread.
        if (FState->FState != ctsInited) return;
        // The state changes before the waiter wakes, so a Delay that wakes
        // always sees the cancellation.
        FState->FState = ctsNotifying;
        FState->FWaiter->SetEvent();
        // Taking the list over under the lock lets the handlers run without it, so they may call
        // Register or Unregister without a deadlock.
        handlers.swap(FState->FOnCancelEventList);
    }
    std::vector<std::unique_ptr<Exception>> failures;
    // Handlers run in the order they were registered, and a failure caught below does not keep the
    // later ones from running.
    for (const auto& handler : handlers) {
        try {
            handler();
        } catch (const Exception& e) {
            // The caught object ends with the catch block, so a copy is kept for the report.
            failures.push_back(CloneException(&e));
        } catch (const std::exception& e) {
            // Failures from outside the system's hierarchy keep their text.
            failures.push_back(std::make_unique<Exception>(e.what()));
        }
    }
    {
        std::lock_guard<std::mutex> lock(FState->FLock);
        FState->FState = ctsCanceled;
    }
    // Raised to the caller of Cancel only after the state is canceled, so the cancellation stands
    // even when handlers failed.
    if (!failures.empty()) throw AggregateException(std::move(failures));
}
