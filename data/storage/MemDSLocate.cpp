// TMemDataSet search: key values in the store's form, locating a record by
// bisection over a sorted store or by scanning, lookups of result fields and
// stepping to the next record that passes the filter.
#include "data/storage/MemDS.h"

#include "data/storage/detail/MemDSConsts.h"
#include "data/storage/detail/RecordKey.h"
#include "data/storage/detail/SortedKeys.h"
#include "framework/NumberFormat.h"
#include "framework/SQLTimeStamp.h"
#include "framework/Text.h"
#include "platform/Prefetch.h"
#include "platform/ScopeExit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <typeinfo>

using namespace memds;
using storage_detail::TAnyComparer;
using storage_detail::TRecordKey;

namespace {

bool IsTextVariant(const Variant& v) {
    return VarIsStr(v);
}

bool Has(TLocateExOptions options, TLocateExOption o) {
    return (options >> o) & 1u;
}

template <class T> void PutValue(std::vector<std::uint8_t>& buf, const T& v, size_t size = sizeof(T)) {
    buf.assign(std::max(size, sizeof(T)), 0);
    std::memcpy(buf.data(), &v, sizeof(T));
}

} // namespace

TLocateExOptions TMemDataSet::LocateExOptions(TLocateOptions Options) {
    TLocateExOptions result = 0;
    if (Options & LocateBit(loCaseInsensitive)) result |= TLocateExOptions(1u << lxCaseInsensitive);
    if (Options & LocateBit(loPartialKey)) result |= TLocateExOptions(1u << lxPartialKey);
    return result;
}

// ---------------------------------------------------------------------------
// Key values
// ---------------------------------------------------------------------------

void TMemDataSet::CopyFieldValue(const Variant& Value, std::vector<std::uint8_t>& ValueBuf, bool& IsNull,
                                 TDataType& ValueType, int& ValueLen, TDataType FieldType,
                                 bool UseFieldType) {
    ValueType = FieldType;
    ValueLen = 0;
    IsNull = false;
    ValueBuf.clear();
    if (Value.IsEmpty() || Value.IsNull()) {
        IsNull = true;
        return;
    }
    Variant v = Value;
    if (IsTextVariant(v)) {
        if (!UseFieldType) {
            switch (FieldType) {
            case dtString:
            case dtExtString:
            case dtBoolean:
            case dtBytes:
            case dtVarBytes:
            case dtExtVarBytes:
            case dtBlob:
            case dtMemo:
            case dtGuid:
                break;
            default:
                ValueType = dtWideString;
                break;
            }
        } else if (FieldType >= dtInt8 && FieldType <= dtSQLTimeStamp) {
            const std::string text = Trim(v.AsString());
            switch (FieldType) {
            case dtInt64:
            case dtUInt32:
                v = Variant(static_cast<long long>(StrToInt64(text)));
                break;
            case dtUInt64:
                v = Variant(static_cast<unsigned long long>(StrToUInt64(text)));
                break;
            case dtSingle:
            case dtFloat:
            case dtCurrency:
            case dtBCD:
                v = Variant(StrToFloat(text));
                break;
            case dtFMTBCD:
                v = Variant(StrToBcd(text));
                break;
            case dtDate:
                v = Variant::FromDate(StrToDate(text));
                break;
            case dtTime:
                v = Variant::FromDate(StrToTime(text));
                break;
            case dtDateTime:
                v = Variant::FromDate(StrToDateTime(text));
                break;
            case dtSQLTimeStamp:
                v = Variant(StrToSQLTimeStamp(text));
                break;
            case dtExtended:
                v = Variant(v.AsDouble());
                break;
            default:
                v = Variant(StrToInt(text));
                break;
            }
        }
    }

    auto emptyIsNull = [&](bool empty) {
        if (empty && FData && FData->SetEmptyStrToNull()) {
            IsNull = true;
            ValueBuf.clear();
            return true;
        }
        return false;
    };
    auto putAnsi = [&](TDataType resultType) {
        const std::string s = v.AsAnsiString();
        ValueType = resultType;
        if (emptyIsNull(s.empty())) return;
        ValueBuf.assign(s.begin(), s.end());
        ValueBuf.push_back(0);
        ValueLen = int(s.size());
    };
    auto putWide = [&]() {
        const std::u16string w = v.AsWideString();
        ValueType = dtWideString;
        if (emptyIsNull(w.empty())) return;
        ValueBuf.assign((w.size() + 1) * 2, 0);
        std::memcpy(ValueBuf.data(), w.data(), w.size() * 2);
        ValueLen = int(w.size());
    };

    switch (ValueType) {
    case dtString:
    case dtExtString:
        putAnsi(dtString);
        break;
    case dtWideString:
    case dtExtWideString:
        putWide();
        break;
    case dtInt8:
    case dtInt16:
    case dtInt32:
    case dtUInt8:
    case dtUInt16:
        PutValue(ValueBuf, std::int32_t(v.AsInteger()));
        break;
    case dtInt64:
        PutValue(ValueBuf, std::int64_t(v.AsInt64()));
        break;
    case dtUInt32:
        PutValue(ValueBuf, std::uint32_t(v.AsInt64()));
        break;
    case dtUInt64:
        PutValue(ValueBuf, std::uint64_t(v.AsUInt64()));
        break;
    case dtSingle:
        PutValue(ValueBuf, float(v.AsDouble()));
        break;
    case dtFloat:
    case dtCurrency:
        PutValue(ValueBuf, v.AsDouble());
        break;
    case dtExtended:
        PutValue(ValueBuf, static_cast<long double>(v.AsDouble()), 16);
        break;
    case dtBCD:
        PutValue(ValueBuf, v.AsCurrency().Raw());
        break;
    case dtFMTBCD:
        PutValue(ValueBuf, v.AsBcd());
        break;
    case dtDate:
    case dtTime:
    case dtDateTime:
        PutValue(ValueBuf, double(v.AsDateTime()));
        ValueType = dtFloat;
        break;
    case dtSQLTimeStamp:
        PutValue(ValueBuf, v.AsSQLTimeStamp());
        break;
    case dtBoolean:
        PutValue(ValueBuf, std::uint8_t(v.AsBoolean() ? 1 : 0));
        break;
    case dtBytes:
    case dtVarBytes:
    case dtExtVarBytes: {
        MEMDS_ASSERT(IsTextVariant(v) || (v.IsArray() && (v.VType() & varTypeMask) == varByte),
                     "A bytes key must be text or a byte array");
        const std::vector<std::uint8_t> bytes = IsTextVariant(v) ? [&] {
            const std::string s = v.AsAnsiString();
            return std::vector<std::uint8_t>(s.begin(), s.end());
        }()
                                                                 : v.AsBytes();
        ValueBuf = bytes;
        if (ValueBuf.empty()) ValueBuf.push_back(0);
        ValueLen = int(bytes.size());
        ValueType = dtBytes;
        break;
    }
    case dtBlob:
    case dtMemo:
    case dtVariant:
    case dtGuid:
        putAnsi(dtString);
        break;
    case dtWideMemo:
        putWide();
        break;
    default:
        throw EConvertError(SCannotConvertType);
    }
}

// ---------------------------------------------------------------------------
// Locating
// ---------------------------------------------------------------------------

bool TMemDataSet::LocateRecord(const std::string& KeyFields, const Variant& KeyValues,
                               TLocateExOptions Options, bool SavePos) {
    CheckActive();
    std::vector<TFieldDesc*> descs;
    size_t pos = 0;
    while (pos < KeyFields.size()) {
        const std::string name = SplitFieldName(KeyFields, pos);
        if (name.empty()) continue;
        TFieldDesc* desc = FData->FindField(name);
        if (!desc) DatabaseErrorFmt(SFieldNotFound, {name}, this);
        descs.push_back(desc);
    }
    return LocateRecord(descs, KeyValues, Options, SavePos);
}

bool TMemDataSet::LocateRecord(const std::vector<TField*>& KeyFields, const Variant& KeyValues,
                               TLocateExOptions Options, bool SavePos) {
    CheckActive();
    std::vector<TFieldDesc*> descs;
    for (TField* f : KeyFields) {
        if (!f) continue;
        TFieldDesc* desc = GetFieldDesc(f);
        if (!desc) DatabaseErrorFmt(SFieldNotFound, {f->FieldName()}, this);
        descs.push_back(desc);
    }
    return LocateRecord(descs, KeyValues, Options, SavePos);
}

namespace {
struct SearchKey {
    TFieldDesc* Desc = nullptr;
    // The key's value in the store's form: in Buf, or (an integer) in
    // Small, with no allocation; Value points at the one that holds it.
    std::vector<std::uint8_t> Buf;
    alignas(8) std::uint8_t Small[8] = {};
    const std::uint8_t* Value = nullptr;
    bool IsNull = true;
    TDataType Type = dtUnknown;
    int Len = 0;
    // An indexed key's column: its null order, direction and comparison.
    bool InvertNulls = false;
    bool Descending = false;
    TCompareOptions Options;
    // The same key read in place from the rows of a plain list: with the
    // scan's options, and (an indexed key) with the bisection's.
    TRecordKey Row;
    TRecordKey IndexRow;
};

// An integer key for an integer column, as CopyFieldValue would put it,
// without going through its conversions. False for anything else.
bool PutIntegerKey(const Variant& value, TDataType fieldType, SearchKey& key) {
    const TVarType type = value.VType();
    if (type != varInteger && type != varSmallint && !(type == varInt64 && fieldType == dtInt64))
        return false;
    if (fieldType == dtInt32) {
        const std::int32_t v = std::int32_t(value.AsInteger());
        std::memcpy(key.Small, &v, sizeof v);
    } else if (fieldType == dtInt64) {
        const std::int64_t v = value.AsInt64();
        std::memcpy(key.Small, &v, sizeof v);
    } else {
        return false;
    }
    key.Value = key.Small;
    key.IsNull = false;
    key.Type = fieldType;
    key.Len = 0;
    return true;
}

// The direction of a key against a record: positive when the key lies after
// it in the index's order (nulls first unless the column inverts them).
template <class Comparer>
[[gnu::always_inline]] inline int KeyDirection(const Comparer& cmp, std::uint8_t* rec, const SearchKey& key) {
    const bool recNull = cmp.RecordNull(rec);
    int d;
    if (recNull || key.IsNull)
        d = recNull == key.IsNull ? 0 : (recNull != key.InvertNulls ? 1 : -1);
    else
        d = cmp(rec);
    return key.Descending ? -d : d;
}

// How a record's value meets a key in a scan: 1 matches, 0 does not, -1
// does not but ends a nearest search (the key comes before the value). A
// null key matches only a null value.
template <class Comparer>
[[gnu::always_inline]] inline int KeyMatches(const Comparer& cmp, std::uint8_t* rec, const SearchKey& key,
                                             bool nearest) {
    const bool recNull = cmp.RecordNull(rec);
    if (key.IsNull || recNull) return key.IsNull && recNull ? 1 : 0;
    const int d = cmp(rec);
    if (d == 0) return 1;
    return d < 0 && nearest ? -1 : 0;
}

// The bisection of the general path, probe for probe, over the rows of a
// plain list by record number. Returns the record number whose direction
// is 0 (0 when there is none); probed gets the last record number probed
// and first and last the range left. keyOffset is where the first key's
// value lies in a record.
template <class Dir>
int BisectRows(TItemHeader* const* rows, int& first, int& last, const Dir& dirAt, int& probed,
               int keyOffset) {
    probed = 0;
    if (last < first) return 0;
    auto probe = [&](int no) {
        probed = no;
        return dirAt(TBlockManager::GetRecordPtr(rows[no - 1]));
    };
    int d = probe(first);
    if (d <= 0) return d == 0 ? first : 0;
    if ((d = probe(last)) >= 0) return d == 0 ? last : 0;
    while (last - first > 1) {
        const int middle = (first + last) / 2;
        // A probe reads a row's address, then the row: two reads that wait
        // for each other, each a cache miss in a long list. The next probe
        // is the middle of one half and the one after it the middle of a
        // quarter, so the rows of both halves' middles and the addresses of
        // the four quarters' are asked for now, while this probe waits.
        const int low = (first + middle) / 2, high = (middle + last) / 2;
        platform::PrefetchForRead(TBlockManager::GetRecordPtr(rows[low - 1]) + keyOffset);
        platform::PrefetchForRead(TBlockManager::GetRecordPtr(rows[high - 1]) + keyOffset);
        platform::PrefetchForRead(&rows[(first + low) / 2 - 1]);
        platform::PrefetchForRead(&rows[(low + middle) / 2 - 1]);
        platform::PrefetchForRead(&rows[(middle + high) / 2 - 1]);
        platform::PrefetchForRead(&rows[(high + last) / 2 - 1]);
        d = probe(middle);
        if (d == 0) return middle;
        if (d > 0)
            first = middle;
        else
            last = middle;
    }
    return 0;
}

// Whether the rows confirm place, a record number in [first, last + 1], as
// where the key belongs in the sorted range [first, last]: the record
// before it lies before the key, and the record at it does not. Answers 1
// when the record at place holds the key (the first one that does), 0 when
// no record does, and -1 when the rows do not confirm the place.
template <class Comparer>
int ConfirmPlace(const Comparer& cmp, TItemHeader* const* rows, const SearchKey& key, int place, int first,
                 int last) {
    std::uint8_t* const before = place > first ? TBlockManager::GetRecordPtr(rows[place - 2]) : nullptr;
    std::uint8_t* const at = place <= last ? TBlockManager::GetRecordPtr(rows[place - 1]) : nullptr;
    if (before && at) platform::PrefetchForRead(at + key.IndexRow.DataOffset);
    if (before && KeyDirection(cmp, before, key) <= 0) return -1;
    if (!at) return 0;
    const int d = KeyDirection(cmp, at, key);
    if (d > 0) return -1;
    return d == 0 ? 1 : 0;
}

// A scan of a plain list from item on (Up: backwards), skipping hidden rows
// as stepping does. Returns the row that ends the search, or nullptr at the
// end; lastSeen gets the last visible row examined.
template <bool Up, class Match>
TItemHeader* ScanRows(TMemData& md, TItemHeader* item, const Match& match, TItemHeader*& lastSeen) {
    TItemHeader* seen = nullptr;
    for (; item; item = Up ? item->Prev : item->Next) {
        if (md.OmitRecord(item)) continue;
        seen = item;
        if (match(TBlockManager::GetRecordPtr(item))) break;
    }
    lastSeen = seen;
    return item;
}

template <class Match>
TItemHeader* ScanRows(TMemData& md, TItemHeader* item, bool up, const Match& match, TItemHeader*& lastSeen) {
    return up ? ScanRows<true>(md, item, match, lastSeen) : ScanRows<false>(md, item, match, lastSeen);
}

// The scan of one key: a present key without a nearest search asks only
// whether a present value equals it.
template <class Comparer>
TItemHeader* ScanKey(TMemData& md, TItemHeader* item, bool up, const Comparer& cmp, const SearchKey& key,
                     bool nearest, TItemHeader*& lastSeen) {
    if (key.IsNull || nearest)
        return ScanRows(
            md, item, up, [&](std::uint8_t* rec) { return KeyMatches(cmp, rec, key, nearest) != 0; },
            lastSeen);
    return ScanRows(
        md, item, up, [&](std::uint8_t* rec) { return !cmp.RecordNull(rec) && cmp.Equal(rec); }, lastSeen);
}
} // namespace

bool TMemDataSet::LocateRecord(const std::vector<TFieldDesc*>& KeyFields, const Variant& KeyValues,
                               TLocateExOptions Options, bool SavePos) {
    const int n = int(KeyFields.size());
    if (n == 0) return false;
    CheckBrowseMode();
    UpdateCursorPos();
    if (!FTempBuffer) FTempBuffer = AllocRecordBuffer();
    FreeRefComplexFields(FTempBuffer);
    auto* md = MemData();
    FDisableResync = true;
    TRecBookmark saved;
    if (md) md->GetBookmark(saved);

    TCompareOptions compareOptions;
    if (Has(Options, lxCaseInsensitive)) compareOptions.Include(coCaseInsensitive);
    if (Has(Options, lxPartialKey)) compareOptions.Include(coPartialKey);
    if (Has(Options, lxPartialCompare)) compareOptions.Include(coPartialCompare);
    const bool up = Has(Options, lxUp);
    const bool nearest = Has(Options, lxNearest);

    // ---- keys: index fields that lead the key come first
    // A locate has few keys: they live on the stack unless there are many.
    // Most have one, which is all that is made then.
    constexpr int kFewKeys = 4;
    SearchKey oneKey;
    std::optional<std::array<SearchKey, kFewKeys>> fewKeys;
    std::array<int, kFewKeys> fewOrder;
    std::vector<SearchKey> manyKeys;
    std::vector<int> manyOrder;
    if (n > kFewKeys) {
        manyKeys.resize(size_t(n));
        manyOrder.resize(size_t(n));
    } else if (n > 1) {
        fewKeys.emplace();
    }
    SearchKey* const keys = n > kFewKeys ? manyKeys.data() : n > 1 ? fewKeys->data() : &oneKey;
    int* const order = n > kFewKeys ? manyOrder.data() : fewOrder.data();
    for (int i = 0; i < n; ++i)
        order[size_t(i)] = i;
    int indexed = 0;
    bool hasCalc = false;
    for (TFieldDesc* d : KeyFields)
        hasCalc = hasCalc || d->FieldDescKind() != fdkData;
    if (md && !Has(Options, lxPartialKey) && !nearest && !Has(Options, lxPartialCompare)) {
        for (int c = 0; c < md->IndexFieldCount() && indexed < n; ++c) {
            const TSortColumn& column = md->GetIndexField(c);
            if ((column.SortType == stCaseInsensitive) != Has(Options, lxCaseInsensitive)) break;
            int found = -1;
            for (int j = indexed; j < n; ++j)
                if (KeyFields[size_t(order[size_t(j)])] == column.FieldDesc) found = j;
            if (found < 0) break;
            std::swap(order[size_t(indexed)], order[size_t(found)]);
            ++indexed;
        }
    }
    bool prepared = true;
    try {
        const bool isArray = KeyValues.IsArray() && (KeyValues.VType() & varTypeMask) != varByte;
        const int low = isArray ? VarArrayLowBound(KeyValues, 1) : 0;
        const int high = isArray ? VarArrayHighBound(KeyValues, 1) : 0;
        for (int k = 0; k < n; ++k) {
            const int original = order[size_t(k)];
            // An Empty value counts as null, as Null does.
            Variant element;
            const Variant* value = &element;
            if (!isArray || (n == 1 && high > low)) {
                if (original == 0) value = &KeyValues;
            } else if (low + original <= high) {
                element = KeyValues.GetElement(low + original);
            }
            SearchKey& key = keys[size_t(k)];
            key.Desc = KeyFields[size_t(original)];
            const TDataType fieldType = key.Desc->GetMapDataType();
            if (!PutIntegerKey(*value, fieldType, key)) {
                CopyFieldValue(*value, key.Buf, key.IsNull, key.Type, key.Len, fieldType, k < indexed);
                key.Value = key.Buf.data();
            }
        }
    } catch (const EConvertError&) {
        prepared = false;
    } catch (const EVariantError&) {
        prepared = false;
    }

    bool result = false;
    auto currentRec = [&]() -> void* {
        void* rec;
        if (md) {
            rec = md->ItemRecBuf(md->GetCurrentItem());
        } else {
            FData->GetRecord(FTempBuffer);
            rec = FTempBuffer;
        }
        if (hasCalc) {
            if (rec != FTempBuffer) std::memcpy(FTempBuffer, rec, size_t(FData->RecordSize()));
            DoGetCachedBuffer(FTempBuffer, nullptr);
            rec = FTempBuffer;
        }
        return rec;
    };
    auto stepNext = [&] { FData->GetNextRecord(md ? nullptr : FTempBuffer); };
    auto stepPrior = [&] { FData->GetPriorRecord(md ? nullptr : FTempBuffer); };
    auto atEnd = [&] { return FData->GetEOF() || FData->GetBOF(); };

    auto finish = [&](bool found) {
        if (found && !atEnd()) {
            void* rec = currentRec();
            if (rec != FTempBuffer) std::memcpy(FTempBuffer, rec, size_t(FData->RecordSize()));
        }
        if ((SavePos || !found) && md && !(FData->GetBOF() && FData->GetEOF())) md->SetToBookmark(&saved);
        CursorPosChanged();
        FDisableResync = false;
        if (FDataWasChanged) DoOnDataChanged();
        return found;
    };

    // A key that cannot take the column's type matches no record.
    if (!prepared) return finish(false);

    // Direction of the key against a record over the indexed keys: positive
    // when the key lies after the record.
    for (int k = 0; k < indexed; ++k) {
        const TSortColumn& column = md->GetIndexField(k);
        SearchKey& key = keys[size_t(k)];
        key.InvertNulls = md->GetSortOptions(column).Has(coInvertNullOrder);
        key.Descending = column.DescendingOrder;
        key.Options = compareOptions;
        if (column.SortType == stBinary) key.Options.Include(coOrdinalCompare);
    }
    auto direction = [&](void* rec) {
        for (int k = 0; k < indexed; ++k) {
            const SearchKey& key = keys[size_t(k)];
            const bool invert = key.InvertNulls;
            const bool recNull = FData->GetNull(*key.Desc, rec);
            int d;
            if (recNull && !key.IsNull)
                d = invert ? -1 : 1;
            else if (!recNull && key.IsNull)
                d = invert ? 1 : -1;
            else if (recNull && key.IsNull)
                d = 0;
            else
                d = FData->CompareFieldValue(key.Value, key.Len, key.Type, *key.Desc, rec, key.Options);
            if (key.Descending) d = -d;
            if (d != 0) return d;
        }
        return 0;
    };

    // A plain list (the base TMemData, no calculated keys) is searched in
    // place: its rows are walked without stepping the store and its values
    // compared without a call through the store per row, where the key's
    // form allows (see RecordKey.h). The answers and the position left are
    // those of the steps below.
    const TData& store = *FData;
    const bool plain = md && !hasCalc && typeid(store) == typeid(TMemData);
    if (plain) {
        for (int k = 0; k < n; ++k) {
            SearchKey& key = keys[size_t(k)];
            key.Row = storage_detail::MakeRecordKey(*FData, *key.Desc, key.Value, key.Len, key.Type,
                                                    key.IsNull, compareOptions);
            if (k < indexed)
                key.IndexRow = key.Options == compareOptions
                                   ? key.Row
                                   : storage_detail::MakeRecordKey(*FData, *key.Desc, key.Value, key.Len,
                                                                   key.Type, key.IsNull, key.Options);
        }
    }

    int first = 1, last = FData->GetRecordCount();
    if (Has(Options, lxNext)) {
        if (indexed > 0) {
            stepNext();
            if (FData->GetEOF()) return finish(false);
        }
        first = std::max(1, FData->GetRecordNo());
    }
    if (up) {
        if (indexed > 0) stepPrior();
        const int no = FData->GetRecordNo();
        if (no > 0) last = no;
    }

    bool bisectionRan = false, bisectionFound = false;
    if (indexed > 0 && md) {
        bisectionRan = true;
        int cached = 0;
        md->PrepareRecNoCache(cached);
        last = std::min(last, cached);
        auto dirAt = [&](int recNo) {
            md->SetRecordNo(recNo);
            return direction(currentRec());
        };
        TItemHeader* const* rows = plain ? md->RecNoCacheItems() : nullptr;
        // One integer key on a long list: the place the column's sorted copy
        // gives, when the rows on both sides of it confirm it.
        bool guessed = false;
        if (plain && n == 1 && !up && !keys[0].IsNull &&
            (keys[0].IndexRow.Form == storage_detail::TKeyForm::Int32 ||
             keys[0].IndexRow.Form == storage_detail::TKeyForm::Int64)) {
            if (!FSortedKeys) FSortedKeys = std::make_unique<storage_detail::TSortedKeys>();
            const SearchKey& key = keys[0];
            if (FSortedKeys->Guess(*md, rows, cached, key.IndexRow, key.Descending, key.InvertNulls, first,
                                   last) == storage_detail::TSortedKeys::TGuess::Place) {
                const int place = FSortedKeys->Place();
                auto confirm = [&](const auto& cmp) {
                    return ConfirmPlace(cmp, rows, key, place, first, last);
                };
                const int verdict = key.IndexRow.Form == storage_detail::TKeyForm::Int32
                                        ? confirm(storage_detail::TIntComparer<std::int32_t>(key.IndexRow))
                                        : confirm(storage_detail::TIntComparer<std::int64_t>(key.IndexRow));
                if (verdict < 0) {
                    FSortedKeys->Distrust();
                } else {
                    // Left where a bisection ends: on the record found, or
                    // on a record of the range when there is none.
                    md->TMemData::SetRecordNo(std::clamp(place, first, last));
                    bisectionFound = verdict > 0;
                    guessed = true;
                }
            }
        }
        if (guessed) {
            // The copy's place stands.
        } else if (plain) {
            auto bisect = [&](const auto& dirOf) {
                int probed = 0;
                int no = BisectRows(rows, first, last, dirOf, probed, keys[0].IndexRow.DataOffset);
                if (no > 0) {
                    // Walk to the edge of the run of equal keys; it stays
                    // within the range, so it never steps off the list.
                    while (up ? no < last : no > first) {
                        const int next = up ? no + 1 : no - 1;
                        if (dirOf(TBlockManager::GetRecordPtr(rows[next - 1])) != 0) {
                            if (indexed < n) no = next;
                            break;
                        }
                        no = next;
                    }
                    probed = no;
                }
                if (probed > 0) md->TMemData::SetRecordNo(probed);
                return no > 0;
            };
            if (indexed == 1) {
                const SearchKey& key = keys[0];
                bisectionFound = storage_detail::WithComparer(*FData, key.IndexRow, [&](const auto& cmp) {
                    return bisect([&](std::uint8_t* rec) { return KeyDirection(cmp, rec, key); });
                });
            } else {
                bisectionFound = bisect([&](std::uint8_t* rec) {
                    for (int k = 0; k < indexed; ++k) {
                        const SearchKey& key = keys[size_t(k)];
                        const int d = KeyDirection(TAnyComparer(*FData, key.IndexRow), rec, key);
                        if (d != 0) return d;
                    }
                    return 0;
                });
            }
        } else {
            if (last >= first) {
                int d = dirAt(first);
                if (d <= 0) {
                    bisectionFound = d == 0;
                } else if ((d = dirAt(last)) >= 0) {
                    bisectionFound = d == 0;
                } else {
                    while (last - first > 1) {
                        const int middle = (first + last) / 2;
                        d = dirAt(middle);
                        if (d == 0) {
                            bisectionFound = true;
                            break;
                        }
                        if (d > 0)
                            first = middle;
                        else
                            last = middle;
                    }
                }
            }
            if (bisectionFound) {
                // Walk to the edge of the run of equal keys.
                for (;;) {
                    const int no = FData->GetRecordNo();
                    if (up ? no >= last : no <= first) break;
                    if (up)
                        stepNext();
                    else
                        stepPrior();
                    if (atEnd()) {
                        if (up)
                            stepPrior();
                        else
                            stepNext();
                        break;
                    }
                    if (direction(currentRec()) != 0) {
                        if (indexed >= n) {
                            if (up)
                                stepPrior();
                            else
                                stepNext();
                        }
                        break;
                    }
                }
            }
        }
        if (!bisectionFound) return finish(false);
        if (indexed >= n) return finish(true);
    }

    // ---- sequential scan
    if (!Has(Options, lxNext) && !up && indexed == 0) FData->SetToBegin();
    bool stay = bisectionRan && bisectionFound && indexed < n;
    if (plain && !(stay && atEnd())) {
        // The first row examined is the one stepping would reach.
        TItemHeader* const current = md->GetCurrentItem();
        TItemHeader* start;
        if (stay)
            start = current;
        else if (up)
            start = FData->GetBOF()   ? nullptr
                    : FData->GetEOF() ? md->GetLastItem()
                    : current         ? current->Prev
                                      : md->GetLastItem();
        else
            start = FData->GetEOF()   ? nullptr
                    : FData->GetBOF() ? md->GetFirstItem()
                    : current         ? current->Next
                                      : md->GetFirstItem();
        TItemHeader* lastSeen = nullptr;
        TItemHeader* hit;
        if (n == 1) {
            const SearchKey& key = keys[0];
            hit = storage_detail::WithComparer(*FData, key.Row, [&](const auto& cmp) {
                return ScanKey(*md, start, up, cmp, key, nearest, lastSeen);
            });
        } else {
            hit = ScanRows(
                *md, start, up,
                [&](std::uint8_t* rec) {
                    for (int k = 0; k < n; ++k) {
                        const SearchKey& key = keys[size_t(k)];
                        const int m = KeyMatches(TAnyComparer(*FData, key.Row), rec, key, nearest);
                        if (m != 1) return m != 0;
                    }
                    return true;
                },
                lastSeen);
        }
        if (hit) {
            md->SetToItem(hit);
            return finish(true);
        }
        // Off the end, with the flags a step off the last row leaves; when
        // no row was visible, the step itself.
        if (!lastSeen)
            up ? stepPrior() : stepNext();
        else if (up)
            md->TMemData::SetToBegin();
        else
            md->TMemData::SetToEnd();
        return finish(nearest);
    }
    for (;;) {
        if (!stay) {
            if (up)
                stepPrior();
            else
                stepNext();
        }
        stay = false;
        if (atEnd()) {
            result = nearest;
            break;
        }
        void* rec = currentRec();
        bool matched = true;
        bool nearestHit = false;
        for (int k = 0; k < n && matched; ++k) {
            const SearchKey& key = keys[size_t(k)];
            const bool recNull = FData->GetNull(*key.Desc, rec);
            if (key.IsNull || recNull) {
                matched = key.IsNull && recNull;
                continue;
            }
            const int d =
                FData->CompareFieldValue(key.Value, key.Len, key.Type, *key.Desc, rec, compareOptions);
            if (d != 0) {
                if (d < 0 && nearest) nearestHit = true;
                matched = false;
            }
        }
        if (nearestHit || matched) {
            result = true;
            break;
        }
    }
    return finish(result);
}

void TMemDataSet::DoOnDataChanged() {
    FDataWasChanged = false;
    UpdateCursorPos();
    Resync(0);
}

bool TMemDataSet::Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
    CheckBrowseMode();
    DoBeforeScroll();
    const bool found = LocateRecord(KeyFields, KeyValues, LocateExOptions(Options), false);
    if (found) {
        Resync(rmExact | rmCenter);
        DoAfterScroll();
    }
    return found;
}

bool TMemDataSet::Locate(const std::vector<TField*>& KeyFields, const Variant& KeyValues,
                         TLocateOptions Options) {
    CheckBrowseMode();
    DoBeforeScroll();
    const bool found = LocateRecord(KeyFields, KeyValues, LocateExOptions(Options), false);
    if (found) {
        Resync(rmExact | rmCenter);
        DoAfterScroll();
    }
    return found;
}

bool TMemDataSet::LocateEx(const std::string& KeyFields, const Variant& KeyValues, TLocateExOptions Options) {
    CheckBrowseMode();
    DoBeforeScroll();
    const bool found = LocateRecord(KeyFields, KeyValues, Options, false);
    if (found) {
        Resync(LocateExOldBehavior || FData->GetEOF() || FData->GetBOF() ? TResyncMode(0)
                                                                         : TResyncMode(rmExact | rmCenter));
        DoAfterScroll();
    }
    return found;
}

bool TMemDataSet::LocateEx(const std::vector<TField*>& KeyFields, const Variant& KeyValues,
                           TLocateExOptions Options) {
    CheckBrowseMode();
    DoBeforeScroll();
    const bool found = LocateRecord(KeyFields, KeyValues, Options, false);
    if (found) {
        Resync(LocateExOldBehavior || FData->GetEOF() || FData->GetBOF() ? TResyncMode(0)
                                                                         : TResyncMode(rmExact | rmCenter));
        DoAfterScroll();
    }
    return found;
}

Variant TMemDataSet::Lookup(const std::string& KeyFields, const Variant& KeyValues,
                            const std::string& ResultFields) {
    Variant result = Null();
    if (!Active()) return result;
    if (Filtered()) {
        const TBookmark bookmark = GetBookmark();
        CheckBrowseMode();
        FData->FilterUpdated();
        Resync(0);
        try {
            if (!bookmark.empty() && BookmarkValid(bookmark))
                GotoBookmark(bookmark);
            else
                First();
        } catch (const EDatabaseError&) {
            First();
        }
    }
    if (!LocateRecord(KeyFields, KeyValues, 0, true)) return result;
    const TDataSetState saved = SetTempState(dsCalcFields);
    TRecordBuffer savedCalc = CalcBuffer();
    SetCalcBuffer(FTempBuffer);
    {
        platform::ScopeExit cleanup([&] {
            SetCalcBuffer(savedCalc);
            RestoreState(saved);
        });
        CalculateFields(FTempBuffer);
        const std::vector<TField*> fields = GetFieldList(ResultFields);
        if (fields.size() == 1) {
            result = fields[0]->AsVariant();
        } else {
            std::vector<Variant> values;
            for (TField* f : fields)
                values.push_back(f->AsVariant());
            result = VarArrayOf(std::span<const Variant>(values));
        }
    }
    return result;
}

bool TMemDataSet::FindRecord(bool Restart, bool GoForward) {
    CheckBrowseMode();
    DoBeforeScroll();
    bool found = false;
    UpdateCursorPos();
    const bool activate = !Filtered();
    if (activate) ActivateFilters();
    FData->StartSearch();
    {
        platform::ScopeFail undo([&] {
            FData->EndSearch();
            if (activate) DeactivateFilters();
            CursorPosChanged();
        });
        if (GoForward) {
            if (Restart) FData->SetToBegin();
            FData->GetNextRecord(MemData() ? nullptr : ActiveBuffer());
        } else {
            if (Restart) FData->SetToEnd();
            FData->GetPriorRecord(MemData() ? nullptr : ActiveBuffer());
        }
    }
    FData->EndSearch();
    if (activate) DeactivateFilters();
    if (!FData->GetBOF() && !FData->GetEOF()) {
        Resync(rmExact | rmCenter);
        found = true;
    } else {
        CursorPosChanged();
    }
    FFound = found;
    if (found) DoAfterScroll();
    return found;
}
