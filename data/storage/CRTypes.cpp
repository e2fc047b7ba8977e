// Key/value lists, the owning object list, the shared exception classes and
// the cancellation token of the data-access side.
#include "data/storage/CRTypes.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "data/storage/CRFunctions.h"

namespace detail {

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
    if (!sorted) {
        for (size_t i = 0; i < items.size(); ++i)
            if (CompareKeys(items[i].Key, key) == 0) {
                index = static_cast<int>(i);
                return true;
            }
        index = -1;
        return false;
    }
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
    index = lo;
    return false;
}

template <class Item>
void SortItems(std::vector<Item>& items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return CompareKeys(a.Key, b.Key) < 0; });
}

} // namespace detail

// ---- TIntValueStringList ----------------------------------------------------

void TIntValueStringList::CheckIndex(int index, bool allowEnd) const {
    const int limit = GetCount() + (allowEnd ? 1 : 0);
    if (index < 0 || index >= limit) detail::RaiseListIndexError(index);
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
    return detail::FindKey(FCodeStrings, FSorted, key, index);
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
    value = 0;
    return false;
}

int TIntValueStringList::Add(std::string_view key, int32_t value) {
    int index = GetCount();
    if (FSorted) {
        if (Find(key, index)) detail::RaiseDuplicateKey(key);
    }
    Insert(index, key, value);
    return index;
}

void TIntValueStringList::Insert(int index, std::string_view key, int32_t value) {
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
    detail::SortItems(FCodeStrings);
    FSorted = true;
    ListChanged();
}

void TIntValueStringList::Assign(const TIntValueStringList& source) {
    if (&source == this) return;
    Clear();
    for (const auto& item : source.FCodeStrings) Add(item.Key, item.Value);
}

// ---- Exceptions -------------------------------------------------------------

namespace {
std::string JoinMessages(const std::vector<std::unique_ptr<Exception>>& exceptions) {
    std::string text;
    for (size_t i = 0; i < exceptions.size(); ++i) {
        if (i > 0) text += "\r\n";
        if (exceptions[i]) text += exceptions[i]->Message();
    }
    return text;
}
} // namespace

AggregateException::AggregateException(std::vector<std::unique_ptr<Exception>> exceptions)
    : Exception(JoinMessages(exceptions)) {
    for (auto& e : exceptions) FExceptions.push_back(std::shared_ptr<Exception>(std::move(e)));
}

std::unique_ptr<Exception> CloneException(const Exception* e) {
    if (!e) return nullptr;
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
        FState->FOnCancelEventList.clear();
    }
    FState->FWaiter->ResetEvent();
}

void TScCancellationToken::Cancel() { NotifyOnCancelEvents(); }

bool TScCancellationToken::IsCancellationRequested() const { return FState->FState != ctsInited; }

void TScCancellationToken::ThrowIfCancellationRequested() const {
    if (IsCancellationRequested()) throw OperationCanceledException(SOperationCanceled);
}

void TScCancellationToken::Delay(uint32_t timeoutMs) {
    ThrowIfCancellationRequested();
    if (!FState->FWaiter->WaitFor(timeoutMs)) return;
    ThrowIfCancellationRequested();
    FState->FWaiter->ResetEvent();
}

void TScCancellationToken::Register(const TScCancelEvent& handler) {
    if (!handler.Assigned()) return;
    {
        std::lock_guard<std::mutex> lock(FState->FLock);
        if (FState->FState == ctsInited) {
            auto& list = FState->FOnCancelEventList;
            if (std::find(list.begin(), list.end(), handler) == list.end()) list.push_back(handler);
            return;
        }
    }
    handler();
}

void TScCancellationToken::Unregister(const TScCancelEvent& handler) {
    if (!handler.Assigned()) return;
    std::lock_guard<std::mutex> lock(FState->FLock);
    auto& list = FState->FOnCancelEventList;
    auto it = std::find(list.begin(), list.end(), handler);
    if (it != list.end()) list.erase(it);
}

void TScCancellationToken::NotifyOnCancelEvents() {
    std::vector<TScCancelEvent> handlers;
    {
        std::lock_guard<std::mutex> lock(FState->FLock);
        if (FState->FState != ctsInited) return;
        FState->FWaiter->SetEvent();
        FState->FState = ctsNotifying;
        handlers.swap(FState->FOnCancelEventList);
    }
    std::vector<std::unique_ptr<Exception>> failures;
    for (const auto& handler : handlers) {
        try {
            handler();
        } catch (const Exception& e) {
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
    if (!failures.empty()) throw AggregateException(std::move(failures));
}
