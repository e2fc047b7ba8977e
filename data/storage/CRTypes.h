// Shared small types of the data-access side: key/value lists, the owning
// object list, the common exception classes and the cancellation token.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Classes.h"
#include "platform/Exception.h"

class TStrings;

// Variant type codes of the data-access side: a variant whose pointer is a
// shared object, and one that refers to an array of variant values.
inline constexpr uint16_t varSharedObject = 0x4000;
inline constexpr uint16_t varValueArrayRef = 0x600C;

namespace storage_detail {
// Ordinal comparison after raising ASCII "a"-"z"; other bytes by code.
int CompareKeys(std::string_view a, std::string_view b);
} // namespace storage_detail

// ---- TIntValueStringList ----------------------------------------------------

struct TIntValueItem {
    std::string Key;
    int32_t Value = 0;
};

// Text keys with 32-bit values (lexeme tables, value lists of filter
// conditions). Keys compare ignoring ASCII case. Once sorted (Sort), Add keeps
// the order and refuses duplicates; Insert puts a pair where it is told.
// One thread at a time; read-only sharing after construction is safe.
// Index errors raise EListError.
class TIntValueStringList {
public:
    TIntValueStringList() = default;
    virtual ~TIntValueStringList() = default;
    TIntValueStringList(const TIntValueStringList&) = delete;
    TIntValueStringList& operator=(const TIntValueStringList&) = delete;

    int GetCount() const { return static_cast<int>(FCodeStrings.size()); }
    int Count() const { return GetCount(); }
    const std::string& GetKey(int index) const;
    const std::string& Keys(int index) const { return GetKey(index); }
    int32_t GetValue(int index) const;
    int32_t Values(int index) const { return GetValue(index); }
    // Does not call ListChanged.
    void SetValue(int index, int32_t value);
    bool Sorted() const { return FSorted; }

    // Sorted: binary search, true with the index or false with the insert
    // position; unsorted: first equal key, or false and -1.
    bool Find(std::string_view key, int& index) const;
    int IndexOf(std::string_view key) const;
    bool TryGetValue(std::string_view key, int32_t& value) const;

    // Raises Exception "String \"key\" is already in the list" for a
    // duplicate key in a sorted list, leaving the list unchanged.
    int Add(std::string_view key, int32_t value);
    void Insert(int index, std::string_view key, int32_t value);
    void Delete(int index);
    void Clear();
    void Sort();
    void Assign(const TIntValueStringList& source);

protected:
    // Called after every change of the item list (not after SetValue).
    virtual void ListChanged() {}
    const std::vector<TIntValueItem>& Items() const { return FCodeStrings; }

private:
    void CheckIndex(int index, bool allowEnd = false) const;
    std::vector<TIntValueItem> FCodeStrings;
    bool FSorted = false;
};

// ---- TStrValueStringList ----------------------------------------------------

struct TStrValueItem {
    std::string Key;
    std::string Value;
};

// Text keys with text values and a change notification (connection-string
// parameters, header collections). Keys compare ignoring ASCII case.
// OnUpdate fires after each change unless inside BeginUpdate/EndUpdate, and
// once at EndUpdate. One thread at a time. Index errors raise EListError.
class TStrValueStringList : public TPersistent {
public:
    TStrValueStringList() = default;
    ~TStrValueStringList() override;
    TStrValueStringList(const TStrValueStringList&) = delete;
    TStrValueStringList& operator=(const TStrValueStringList&) = delete;

    int GetCount() const { return static_cast<int>(FStrValueStrings.size()); }
    int Count() const { return GetCount(); }
    const std::string& GetKey(int index) const;
    const std::string& Keys(int index) const { return GetKey(index); }
    const std::string& GetValue(int index) const;
    const std::string& Values(int index) const { return GetValue(index); }
    void SetValue(int index, std::string_view value);

    // The value by key: empty for an absent key; setting an absent key
    // appends the pair.
    virtual std::string GetName(std::string_view key) const;
    virtual void SetName(std::string_view key, std::string_view value);
    std::string Names(std::string_view key) const { return GetName(key); }

    bool Find(std::string_view key, int& index) const;
    int IndexOf(std::string_view key) const;
    bool TryGetValue(std::string_view key, std::string& value) const;

    int Add(std::string_view key, std::string_view value);
    void Insert(int index, std::string_view key, std::string_view value);
    void Delete(int index);
    void Remove(std::string_view key);
    void Clear();
    void Sort();

    // Each line "key=value" (split at the first "="; a line without "="
    // is a key with an empty value) is added through Add inside one update
    // bracket.
    void AddStrings(const TStrings& lines);
    void AddStrings(const TStrValueStringList& source);

    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    void Changed();

    const TNotifyEvent& OnUpdate() const { return FOnUpdate; }
    void SetOnUpdate(TNotifyEvent event) { FOnUpdate = std::move(event); }

protected:
    // Called with key and value before every insertion; may raise.
    virtual void CheckNewValue(std::string_view key, std::string_view value);
    virtual void Update();
    void AssignTo(TPersistent* dest) const override;

private:
    void CheckIndex(int index, bool allowEnd = false) const;
    std::vector<TStrValueItem> FStrValueStrings;
    bool FSorted = false;
    int FUpdateCount = 0;
    TNotifyEvent FOnUpdate;
};

// ---- TCRObjectList ----------------------------------------------------------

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

// ---- Exceptions -------------------------------------------------------------

MT_DECLARE_EXCEPTION(ArgumentException, Exception);
MT_DECLARE_EXCEPTION(InvalidDataException, Exception);
MT_DECLARE_EXCEPTION(InvalidOperationException, Exception);
MT_DECLARE_EXCEPTION(JSONException, Exception);
MT_DECLARE_EXCEPTION(OperationCanceledException, Exception);

// The failures of several operations together (the cancel handlers of one
// token); owns them. The message joins theirs with CR LF.
class AggregateException : public Exception {
public:
    explicit AggregateException(std::string message) : Exception(std::move(message)) {}
    explicit AggregateException(std::vector<std::unique_ptr<Exception>> exceptions);
    const char* ClassName() const noexcept override { return "AggregateException"; }
    const std::vector<std::shared_ptr<Exception>>& InnerExceptions() const { return FExceptions; }

private:
    // Shared so that the exception object itself stays copyable when thrown.
    std::vector<std::shared_ptr<Exception>> FExceptions;
};

// A new exception of the same kind with the same message, chosen by class
// name; any other class becomes a plain Exception; nullptr gives nullptr.
std::unique_ptr<Exception> CloneException(const Exception* e);

// ---- TScCancellationToken ---------------------------------------------------

// One registered cancel handler: a receiver object and its method, compared
// as the pair, called without arguments.
class TScCancelEvent {
public:
    TScCancelEvent() = default;
    template <class T>
    TScCancelEvent(T* object, void (T::*method)())
        : FObject(object), FCall([object, method] { (object->*method)(); }) {
        static_assert(sizeof(method) <= sizeof(FMethod));
        std::memcpy(FMethod, &method, sizeof(method));
    }
    bool Assigned() const { return static_cast<bool>(FCall); }
    void operator()() const { FCall(); }
    bool operator==(const TScCancelEvent& other) const {
        return FObject == other.FObject && std::memcmp(FMethod, other.FMethod, sizeof(FMethod)) == 0;
    }

private:
    const void* FObject = nullptr;
    unsigned char FMethod[2 * sizeof(void*)] = {};
    std::function<void()> FCall;
};

enum TScCancellationTokenState { ctsInited = 0, ctsNotifying = 1, ctsCanceled = 2 };

// Lets one thread ask operations on other threads to stop. Handlers
// registered before Cancel run once, on the cancelling thread, outside the
// lock (so a handler may Register or Unregister); handlers registered after
// it run at once. Their failures come back together as AggregateException.
// Every method may be called from any thread. The destructor wakes waiters.
class TScCancellationToken {
public:
    TScCancellationToken();
    ~TScCancellationToken();
    TScCancellationToken(const TScCancellationToken&) = delete;
    TScCancellationToken& operator=(const TScCancellationToken&) = delete;

    void ReInit();
    bool CanBeCanceled() const { return true; }
    void Cancel();
    bool IsCancellationRequested() const;
    // Raises OperationCanceledException "Operation canceled".
    void ThrowIfCancellationRequested() const;
    // Waits up to timeoutMs; raises "Operation canceled" when cancelled
    // before or during the wait.
    void Delay(uint32_t timeoutMs);
    void Register(const TScCancelEvent& handler);
    void Unregister(const TScCancelEvent& handler);

private:
    void NotifyOnCancelEvents();
    struct State;
    std::unique_ptr<State> FState;
};
