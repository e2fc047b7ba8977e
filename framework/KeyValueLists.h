// Text keys with 32-bit or text values: lexeme tables, value lists,
// connection-string parameters and header collections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Classes.h"

class TStrings;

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
