// The converter registry: fetch entries (which internal type a provider
// fetches a database column into when a rule asks for a type) and
// on-demand entries (the routines that convert a stored field value to the
// type a rule presents and back), kept in open-addressing hash tables.
#pragma once

#include "data/types/CRDataTypeMap.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

// One fetch entry; a plain value. Bounds of -1 are open.
class TFetchConverter {
public:
    TFetchConverter(std::uint16_t DBType, std::int32_t DBLengthMin, std::int32_t DBLengthMax,
                    std::int32_t DBScaleMin, std::int32_t DBScaleMax, TDataType DestDataType,
                    TDataType InternalDataType, TCalcSizeFunc CalcLength = nullptr,
                    TCalcSizeFunc CalcScale = nullptr);

    std::uint16_t DBType() const { return FDBType; }
    std::int32_t DBLengthMin() const { return FDBLengthMin; }
    std::int32_t DBLengthMax() const { return FDBLengthMax; }
    std::int32_t DBScaleMin() const { return FDBScaleMin; }
    std::int32_t DBScaleMax() const { return FDBScaleMax; }
    // The data type a rule asks for (part of the key).
    TDataType DestDataType() const { return FDestDataType; }
    // The data type the provider fetches the column into.
    TDataType InternalDataType() const { return FInternalDataType; }
    const TCalcSizeFunc& CalcLength() const { return FCalcLength; }
    const TCalcSizeFunc& CalcScale() const { return FCalcScale; }

    // Whether the entry covers a column of that type, length and scale
    // (-1: the column's length or scale is unknown and passes).
    bool Covers(std::uint16_t DBType, std::int32_t DBLength, std::int32_t DBScale,
                TDataType DestDataType) const;
    bool SameKey(const TFetchConverter& Other) const;

private:
    std::uint16_t FDBType;
    std::int32_t FDBLengthMin;
    std::int32_t FDBLengthMax;
    std::int32_t FDBScaleMin;
    std::int32_t FDBScaleMax;
    TDataType FDestDataType;
    TDataType FInternalDataType;
    TCalcSizeFunc FCalcLength;
    TCalcSizeFunc FCalcScale;
};

// One on-demand entry; a plain value.
class TOnDemandConverter {
public:
    TOnDemandConverter(TDataType SourceDataType, TDataType DestDataType, TConvertProcedure GetDataConverter,
                       TConvertProcedure PutDataConverter, TCalcSizeFunc CalcLength = nullptr,
                       TCalcSizeFunc CalcScale = nullptr);

    TDataType SourceDataType() const { return FSourceDataType; }
    TDataType DestDataType() const { return FDestDataType; }
    const TCalcSizeFunc& CalcLength() const { return FCalcLength; }
    const TCalcSizeFunc& CalcScale() const { return FCalcScale; }
    // Stored value (source type) to the presented type: used on reads.
    const TConvertProcedure& GetDataConverter() const { return FGetDataConverter; }
    // Presented value back to the stored type: used on writes.
    const TConvertProcedure& PutDataConverter() const { return FPutDataConverter; }

    std::unique_ptr<TOnDemandConverter> Clone() const { return std::make_unique<TOnDemandConverter>(*this); }
    std::unique_ptr<TOnDemandConverter> CloneWithKey(TDataType SourceDataType, TDataType DestDataType) const;

private:
    TDataType FSourceDataType;
    TDataType FDestDataType;
    TCalcSizeFunc FCalcLength;
    TCalcSizeFunc FCalcScale;
    TConvertProcedure FGetDataConverter;
    TConvertProcedure FPutDataConverter;
};

// An open-addressing table that owns its entries. The slot count is 0 or a
// power of two of at least 4; the table grows (doubling) when an add finds
// it half full, so probe chains stay short. A HashCode of 0 marks an empty
// slot. Duplicate keys and bad capacities raise EDataTypeMappingError.
template <class TEntry> class TConverterDictionary {
public:
    struct TConverterDictionaryItem {
        std::int32_t HashCode = 0;
        std::unique_ptr<TEntry> Value;
    };

    TConverterDictionary() = default;
    explicit TConverterDictionary(int Capacity);
    virtual ~TConverterDictionary() = default;
    TConverterDictionary(const TConverterDictionary&) = delete;
    TConverterDictionary& operator=(const TConverterDictionary&) = delete;

    int Count() const { return FCount; }
    int SlotCount() const { return static_cast<int>(FItems.size()); }
    int GrowThreshold() const { return FGrowThreshold; }
    void SetCapacity(int Value);
    void Clear();
    // The slots in index order (for walking every entry).
    const std::vector<TConverterDictionaryItem>& Items() const { return FItems; }

    // The hash of a key pair; never 0.
    static std::int32_t Hash(std::uint16_t S, std::uint16_t D);
    // The home slot of a hash code in the current table.
    int HomeSlot(std::int32_t HashCode) const { return HashCode & (SlotCount() - 1); }

protected:
    virtual void Rehash(int NewSize);
    // The index of the first slot from the key's home slot whose entry
    // matches; the complement of the empty slot that ends the search when
    // none does; INT_MIN for a table without slots.
    template <class Match> int FindBucket(std::int32_t HashCode, Match IsMatch) const;
    // Adds an entry (growing first when half full); raises for a duplicate.
    template <class Match>
    TEntry& AddEntry(std::int32_t HashCode, std::unique_ptr<TEntry> Entry, Match IsDuplicate);

private:
    std::vector<TConverterDictionaryItem> FItems;
    int FCount = 0;
    int FGrowThreshold = 0;
};

class TFetchConverterDictionary : public TConverterDictionary<TFetchConverter> {
public:
    using TConverterDictionary::TConverterDictionary;
    TFetchConverter& Add(std::unique_ptr<TFetchConverter> Entry);
    // The first entry, in probe order, that covers the column.
    const TFetchConverter* Find(std::uint16_t DBType, std::int32_t DBLength, std::int32_t DBScale,
                                TDataType DestDataType) const;
};

class TOnDemandConverterDictionary : public TConverterDictionary<TOnDemandConverter> {
public:
    using TConverterDictionary::TConverterDictionary;
    TOnDemandConverter& Add(std::unique_ptr<TOnDemandConverter> Entry);
    const TOnDemandConverter* Find(TDataType SourceDataType, TDataType DestDataType) const;
};

// A provider's converter registry. Built completely by its constructor (and
// its subclass's), then only read, from any thread; no locks. The base
// registers the stock on-demand table and no fetch entries.
class TConverterManager {
public:
    TConverterManager();
    virtual ~TConverterManager();
    TConverterManager(const TConverterManager&) = delete;
    TConverterManager& operator=(const TConverterManager&) = delete;

    // --- fetch entries
    void AddFetchConverter(std::unique_ptr<TFetchConverter> FetchConverter);
    void AddFetchConverter(std::uint16_t DBType, TDataType RequiredDataType);
    void AddFetchConverter(std::uint16_t DBType, TDataType RequiredDataType, TDataType DestDataType,
                           TCalcSizeFunc CalcLength = nullptr, TCalcSizeFunc CalcScale = nullptr);
    void AddFetchConverter(std::uint16_t DBType, std::int32_t DBLengthMin, std::int32_t DBLengthMax,
                           std::int32_t DBScaleMin, std::int32_t DBScaleMax, TDataType RequiredDataType);
    void AddFetchConverter(std::uint16_t DBType, std::int32_t DBLengthMin, std::int32_t DBLengthMax,
                           std::int32_t DBScaleMin, std::int32_t DBScaleMax, TDataType RequiredDataType,
                           TDataType DestDataType, TCalcSizeFunc CalcLength = nullptr,
                           TCalcSizeFunc CalcScale = nullptr);
    void ClearFetchMappers() { FFetchConverters.Clear(); }

    // --- on-demand entries
    void AddOnDemandConverter(std::unique_ptr<TOnDemandConverter> OnDemandConverter);
    void AddOnDemandConverter(TDataType SourceType, TDataType DestType, TConvertProcedure GetDataConverter,
                              TConvertProcedure PutDataConverter, TCalcSizeFunc CalcLength = nullptr,
                              TCalcSizeFunc CalcScale = nullptr);
    void ClearOnDemandConverters() { FOnDemandConverters.Clear(); }
    void CloneOnDemandSourceConverter(TDataType SourceDataType, TDataType DestDataType,
                                      TDataType NewDataType);
    void CloneOnDemandDestConverter(TDataType SourceDataType, TDataType DestDataType, TDataType NewDataType);
    // Copies every entry with DataType on either side, that side (the source
    // when both) replaced by NewDataType.
    void CloneOnDemandConverters(TDataType DataType, TDataType NewDataType);

    // --- lookups: nullptr when nothing is registered
    const TFetchConverter* DetectFetchConverter(std::uint16_t DBType, std::int32_t DBLength,
                                                std::int32_t DBScale, TDataType DestDataType) const;
    const TOnDemandConverter* DetectOnDemandConverter(TDataType SourceDataType, TDataType DestDataType) const;

    // Default formats for rules that give none, and the provider code of
    // the manager's database types.
    virtual std::string GetDateFormat() const { return std::string(); }
    virtual std::string GetTimeFormat() const { return std::string(); }
    virtual std::string GetDateTimeFormat() const { return std::string(); }
    virtual std::uint16_t GetDBProvider() const { return 0; }

    const TFetchConverterDictionary& FetchConverters() const { return FFetchConverters; }
    const TOnDemandConverterDictionary& OnDemandConverters() const { return FOnDemandConverters; }

private:
    TFetchConverterDictionary FFetchConverters;
    TOnDemandConverterDictionary FOnDemandConverters;
};

namespace types_detail {

// Registers the stock on-demand table (752 pairs) into a new manager.
void RegisterStockOnDemandConverters(TConverterManager& Manager);
} // namespace types_detail

// ------------------------------------------------------------ template bodies

template <class TEntry> TConverterDictionary<TEntry>::TConverterDictionary(int Capacity) {
    if (Capacity < 0) throw EDataTypeMappingError("List capacity out of bounds");
    FGrowThreshold = 0;
    SetCapacity(Capacity);
}

template <class TEntry> std::int32_t TConverterDictionary<TEntry>::Hash(std::uint16_t S, std::uint16_t D) {
    std::uint32_t c;
    if (S == 0 && D == 0) {
        c = 42;
    } else {
        const std::uint32_t s = S, d = D;
        c = (s ^ d) ^ (d << 3) ^ (s << 6) ^ (d << 9) ^ (s << 12);
    }
    return static_cast<std::int32_t>(((c & 0x7FFFFFFFu) + 1u) & 0x7FFFFFFFu);
}

template <class TEntry> void TConverterDictionary<TEntry>::SetCapacity(int Value) {
    if (Value == SlotCount()) return;
    if (Value < FCount) throw EDataTypeMappingError("List capacity out of bounds");
    if (Value == 0) {
        Rehash(0);
        return;
    }
    int n = 4;
    while (n < Value)
        n *= 2;
    if (Value > n / 2 + n / 4) n *= 2;
    Rehash(n);
}

template <class TEntry> void TConverterDictionary<TEntry>::Rehash(int NewSize) {
    std::vector<TConverterDictionaryItem> old = std::move(FItems);
    FItems = std::vector<TConverterDictionaryItem>(static_cast<std::size_t>(NewSize));
    FGrowThreshold = NewSize / 2;
    for (auto& item : old) {
        if (item.HashCode == 0) continue;
        int i = item.HashCode & (NewSize - 1);
        while (FItems[static_cast<std::size_t>(i)].HashCode != 0)
            i = (i + 1) & (NewSize - 1);
        FItems[static_cast<std::size_t>(i)] = std::move(item);
    }
}

template <class TEntry> void TConverterDictionary<TEntry>::Clear() {
    FItems.clear();
    FItems.shrink_to_fit();
    FCount = 0;
    FGrowThreshold = 0;
}

template <class TEntry>
template <class Match>
int TConverterDictionary<TEntry>::FindBucket(std::int32_t HashCode, Match IsMatch) const {
    const int n = SlotCount();
    if (n == 0) return INT_MIN;
    int i = HashCode & (n - 1);
    for (;;) {
        const auto& item = FItems[static_cast<std::size_t>(i)];
        if (item.HashCode == 0) return ~i;
        if (item.HashCode == HashCode && IsMatch(*item.Value)) return i;
        i = (i + 1) & (n - 1);
    }
}

template <class TEntry>
template <class Match>
TEntry& TConverterDictionary<TEntry>::AddEntry(std::int32_t HashCode, std::unique_ptr<TEntry> Entry,
                                               Match IsDuplicate) {
    if (FCount >= FGrowThreshold) Rehash(SlotCount() == 0 ? 4 : SlotCount() * 2);
    const int index = FindBucket(HashCode, IsDuplicate);
    if (index >= 0) throw EDataTypeMappingError("List does not allow duplicates");
    auto& slot = FItems[static_cast<std::size_t>(~index)];
    slot.HashCode = HashCode;
    slot.Value = std::move(Entry);
    ++FCount;
    return *slot.Value;
}
