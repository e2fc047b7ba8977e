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

// One locate over a dataset: the keys in the store's form, the range the
// options leave, then the way that answers: the sorted copy's place, a
// bisection over the index fields that lead the key, and a walk over the
// rest. Every way leaves the same answer and the same position.
class TMemDataSet::TLocateRun {
public:
    TLocateRun(TMemDataSet& DataSet, const std::vector<TFieldDesc*>& KeyFields, TLocateExOptions Options,
               bool SavePos);
    TLocateRun(const TLocateRun&) = delete;
    TLocateRun& operator=(const TLocateRun&) = delete;

    bool Run(const Variant& KeyValues);

private:
    // ---- the steps, in the order they run
    void OrderKeys();
    bool PutKeyValues(const Variant& KeyValues);
    void PrepareComparisons();
    bool SetRange();
    bool Bisect(bool& Found);
    bool GuessFromSortedCopy(TItemHeader* const* Rows, int Cached, bool& Found);
    bool BisectPlain(TItemHeader* const* Rows);
    bool BisectStepping();
    void WalkToRunEdge();
    bool ScanPlain(bool Stay);
    bool ScanStepping(bool Stay);
    bool Finish(bool Found);

    // ---- moving over the store as the dataset's steps do
    void* CurrentRec();
    void StepNext() { fDs.FData->GetNextRecord(fMd ? nullptr : fDs.FTempBuffer); }
    void StepPrior() { fDs.FData->GetPriorRecord(fMd ? nullptr : fDs.FTempBuffer); }
    void Step(bool Back) { Back ? StepPrior() : StepNext(); }
    bool AtEnd() const { return fDs.FData->GetEOF() || fDs.FData->GetBOF(); }
    // The key against a record over the indexed keys: positive when the key
    // lies after the record.
    int Direction(void* Rec) const;

    TMemDataSet& fDs;
    TMemData* const fMd;
    const std::vector<TFieldDesc*>& fKeyFields;
    const int fN;
    const bool fUp, fNearest, fNext, fSavePos;
    const bool fPartial;
    TCompareOptions fCompareOptions;
    TRecBookmark fSaved;
    bool fHasCalc = false;
    // A plain list (the base TMemData, no calculated keys) is searched in
    // place: its rows are walked without stepping the store and its values
    // compared without a call through the store per row, where the key's
    // form allows (see RecordKey.h).
    bool fPlain = false;
    // Keys [0, fIndexed) are the index fields that lead the key, in the
    // index's order.
    int fIndexed = 0;
    int fFirst = 1, fLast = 0;

    // A locate has few keys: they live in the run unless there are many.
    // Most have one, which is all that is made then.
    static constexpr int kFewKeys = 4;
    SearchKey fOneKey;
    std::optional<std::array<SearchKey, kFewKeys>> fFewKeys;
    std::array<int, kFewKeys> fFewOrder;
    std::vector<SearchKey> fManyKeys;
    std::vector<int> fManyOrder;
    SearchKey* fKeys = nullptr;
    int* fOrder = nullptr;
};

TMemDataSet::TLocateRun::TLocateRun(TMemDataSet& DataSet, const std::vector<TFieldDesc*>& KeyFields,
                                    TLocateExOptions Options, bool SavePos)
    : fDs(DataSet), fMd(DataSet.MemData()), fKeyFields(KeyFields), fN(int(KeyFields.size())),
      fUp(Has(Options, lxUp)), fNearest(Has(Options, lxNearest)), fNext(Has(Options, lxNext)),
      fSavePos(SavePos),
      fPartial(Has(Options, lxPartialKey) || Has(Options, lxNearest) || Has(Options, lxPartialCompare)) {
    if (Has(Options, lxCaseInsensitive)) fCompareOptions.Include(coCaseInsensitive);
    if (Has(Options, lxPartialKey)) fCompareOptions.Include(coPartialKey);
    if (Has(Options, lxPartialCompare)) fCompareOptions.Include(coPartialCompare);
    if (fN > kFewKeys) {
        fManyKeys.resize(size_t(fN));
        fManyOrder.resize(size_t(fN));
    } else if (fN > 1) {
        fFewKeys.emplace();
    }
    fKeys = fN > kFewKeys ? fManyKeys.data() : fN > 1 ? fFewKeys->data() : &fOneKey;
    fOrder = fN > kFewKeys ? fManyOrder.data() : fFewOrder.data();
    for (TFieldDesc* d : KeyFields)
        fHasCalc = fHasCalc || d->FieldDescKind() != fdkData;
}

bool TMemDataSet::TLocateRun::Run(const Variant& KeyValues) {
    fDs.CheckBrowseMode();
    fDs.UpdateCursorPos();
    if (!fDs.FTempBuffer) fDs.FTempBuffer = fDs.AllocRecordBuffer();
    fDs.FreeRefComplexFields(fDs.FTempBuffer);
    fDs.FDisableResync = true;
    if (fMd) fMd->GetBookmark(fSaved);

    OrderKeys();
    // A key that cannot take the column's type matches no record.
    if (!PutKeyValues(KeyValues)) return Finish(false);
    PrepareComparisons();
    if (!SetRange()) return Finish(false);
    const bool bisected = fIndexed > 0 && fMd;
    bool found = false;
    if (bisected) {
        if (!Bisect(found)) return Finish(false);
        if (fIndexed >= fN) return Finish(true);
    }
    if (!fNext && !fUp && fIndexed == 0) fDs.FData->SetToBegin();
    // After a bisection the walk over the other keys starts on its record.
    const bool stay = bisected && found;
    if (fPlain && !(stay && AtEnd())) return ScanPlain(stay);
    return ScanStepping(stay);
}

// The index fields that lead the key come first, in the index's order: a
// bisection can search them. Only an exact, whole-value search can.
void TMemDataSet::TLocateRun::OrderKeys() {
    for (int i = 0; i < fN; ++i)
        fOrder[size_t(i)] = i;
    if (!fMd || fPartial) return;
    const bool caseInsensitive = fCompareOptions.Has(coCaseInsensitive);
    for (int c = 0; c < fMd->IndexFieldCount() && fIndexed < fN; ++c) {
        const TSortColumn& column = fMd->GetIndexField(c);
        if ((column.SortType == stCaseInsensitive) != caseInsensitive) break;
        int found = -1;
        for (int j = fIndexed; j < fN; ++j)
            if (fKeyFields[size_t(fOrder[size_t(j)])] == column.FieldDesc) found = j;
        if (found < 0) break;
        std::swap(fOrder[size_t(fIndexed)], fOrder[size_t(found)]);
        ++fIndexed;
    }
}

// Each key's value in its column's form. False when one cannot take it.
bool TMemDataSet::TLocateRun::PutKeyValues(const Variant& KeyValues) {
    try {
        const bool isArray = KeyValues.IsArray() && (KeyValues.VType() & varTypeMask) != varByte;
        const int low = isArray ? VarArrayLowBound(KeyValues, 1) : 0;
        const int high = isArray ? VarArrayHighBound(KeyValues, 1) : 0;
        for (int k = 0; k < fN; ++k) {
            const int original = fOrder[size_t(k)];
            // An Empty value counts as null, as Null does.
            Variant element;
            const Variant* value = &element;
            if (!isArray || (fN == 1 && high > low)) {
                if (original == 0) value = &KeyValues;
            } else if (low + original <= high) {
                element = KeyValues.GetElement(low + original);
            }
            SearchKey& key = fKeys[size_t(k)];
            key.Desc = fKeyFields[size_t(original)];
            const TDataType fieldType = key.Desc->GetMapDataType();
            if (!PutIntegerKey(*value, fieldType, key)) {
                fDs.CopyFieldValue(*value, key.Buf, key.IsNull, key.Type, key.Len, fieldType, k < fIndexed);
                key.Value = key.Buf.data();
            }
        }
    } catch (const EConvertError&) {
        return false;
    } catch (const EVariantError&) {
        return false;
    }
    return true;
}

// The indexed keys' null order, direction and comparison, and on a plain
// list each key read in place from the rows.
void TMemDataSet::TLocateRun::PrepareComparisons() {
    for (int k = 0; k < fIndexed; ++k) {
        const TSortColumn& column = fMd->GetIndexField(k);
        SearchKey& key = fKeys[size_t(k)];
        key.InvertNulls = fMd->GetSortOptions(column).Has(coInvertNullOrder);
        key.Descending = column.DescendingOrder;
        key.Options = fCompareOptions;
        if (column.SortType == stBinary) key.Options.Include(coOrdinalCompare);
    }
    const TData& store = *fDs.FData;
    fPlain = fMd && !fHasCalc && typeid(store) == typeid(TMemData);
    if (!fPlain) return;
    for (int k = 0; k < fN; ++k) {
        SearchKey& key = fKeys[size_t(k)];
        key.Row = storage_detail::MakeRecordKey(*fDs.FData, *key.Desc, key.Value, key.Len, key.Type,
                                                key.IsNull, fCompareOptions);
        if (k < fIndexed)
            key.IndexRow = key.Options == fCompareOptions
                               ? key.Row
                               : storage_detail::MakeRecordKey(*fDs.FData, *key.Desc, key.Value, key.Len,
                                                               key.Type, key.IsNull, key.Options);
    }
}

// The records the search may answer with: from the next one (lxNext), up to
// the prior one (lxUp). False when lxNext leaves none.
bool TMemDataSet::TLocateRun::SetRange() {
    TData& data = *fDs.FData;
    fFirst = 1;
    fLast = data.GetRecordCount();
    if (fNext) {
        if (fIndexed > 0) {
            StepNext();
            if (data.GetEOF()) return false;
        }
        fFirst = std::max(1, data.GetRecordNo());
    }
    if (fUp) {
        if (fIndexed > 0) StepPrior();
        const int no = data.GetRecordNo();
        if (no > 0) fLast = no;
    }
    return true;
}

// The search over the indexed keys, which leaves the store on the edge of
// the run of records that hold them (the first one, lxUp: the last). False
// when no record does.
bool TMemDataSet::TLocateRun::Bisect(bool& Found) {
    int cached = 0;
    fMd->PrepareRecNoCache(cached);
    fLast = std::min(fLast, cached);
    if (!fPlain) {
        Found = BisectStepping();
        return Found;
    }
    TItemHeader* const* rows = fMd->RecNoCacheItems();
    if (!GuessFromSortedCopy(rows, cached, Found)) Found = BisectPlain(rows);
    return Found;
}

// One integer key on a long list: the place the column's sorted copy gives,
// when the rows on both sides of it confirm it. False when the copy gives
// no place the rows confirm; the bisection answers then.
bool TMemDataSet::TLocateRun::GuessFromSortedCopy(TItemHeader* const* Rows, int Cached, bool& Found) {
    const SearchKey& key = fKeys[0];
    if (fN != 1 || fUp || key.IsNull ||
        (key.IndexRow.Form != storage_detail::TKeyForm::Int32 &&
         key.IndexRow.Form != storage_detail::TKeyForm::Int64))
        return false;
    auto& sorted = fDs.FSortedKeys;
    if (!sorted) sorted = std::make_unique<storage_detail::TSortedKeys>();
    if (sorted->Guess(*fMd, Rows, Cached, key.IndexRow, key.Descending, key.InvertNulls, fFirst, fLast) !=
        storage_detail::TSortedKeys::TGuess::Place)
        return false;
    const int place = sorted->Place();
    auto confirm = [&](const auto& cmp) { return ConfirmPlace(cmp, Rows, key, place, fFirst, fLast); };
    const int verdict = key.IndexRow.Form == storage_detail::TKeyForm::Int32
                            ? confirm(storage_detail::TIntComparer<std::int32_t>(key.IndexRow))
                            : confirm(storage_detail::TIntComparer<std::int64_t>(key.IndexRow));
    if (verdict < 0) {
        sorted->Distrust();
        return false;
    }
    // Left where a bisection ends: on the record found, or on a record of
    // the range when there is none.
    fMd->TMemData::SetRecordNo(std::clamp(place, fFirst, fLast));
    Found = verdict > 0;
    return true;
}

// The bisection over the rows of a plain list, read in place.
bool TMemDataSet::TLocateRun::BisectPlain(TItemHeader* const* Rows) {
    auto bisect = [&](const auto& dirOf) {
        int probed = 0;
        int no = BisectRows(Rows, fFirst, fLast, dirOf, probed, fKeys[0].IndexRow.DataOffset);
        if (no > 0) {
            // Walk to the edge of the run of equal keys; it stays within the
            // range, so it never steps off the list.
            while (fUp ? no < fLast : no > fFirst) {
                const int next = fUp ? no + 1 : no - 1;
                if (dirOf(TBlockManager::GetRecordPtr(Rows[next - 1])) != 0) {
                    if (fIndexed < fN) no = next;
                    break;
                }
                no = next;
            }
            probed = no;
        }
        if (probed > 0) fMd->TMemData::SetRecordNo(probed);
        return no > 0;
    };
    if (fIndexed == 1) {
        const SearchKey& key = fKeys[0];
        return storage_detail::WithComparer(*fDs.FData, key.IndexRow, [&](const auto& cmp) {
            return bisect([&](std::uint8_t* rec) { return KeyDirection(cmp, rec, key); });
        });
    }
    return bisect([&](std::uint8_t* rec) {
        for (int k = 0; k < fIndexed; ++k) {
            const SearchKey& key = fKeys[size_t(k)];
            const int d = KeyDirection(TAnyComparer(*fDs.FData, key.IndexRow), rec, key);
            if (d != 0) return d;
        }
        return 0;
    });
}

// The bisection through the store's own steps (a descendant store, or
// calculated keys).
bool TMemDataSet::TLocateRun::BisectStepping() {
    auto dirAt = [&](int recNo) {
        fMd->SetRecordNo(recNo);
        return Direction(CurrentRec());
    };
    bool found = false;
    if (fLast >= fFirst) {
        int d = dirAt(fFirst);
        if (d <= 0) {
            found = d == 0;
        } else if ((d = dirAt(fLast)) >= 0) {
            found = d == 0;
        } else {
            while (fLast - fFirst > 1) {
                const int middle = (fFirst + fLast) / 2;
                d = dirAt(middle);
                if (d == 0) {
                    found = true;
                    break;
                }
                if (d > 0)
                    fFirst = middle;
                else
                    fLast = middle;
            }
        }
    }
    if (found) WalkToRunEdge();
    return found;
}

// From a record the stepping bisection found, to the edge of the run of
// equal keys: past it when the walk over the other keys follows.
void TMemDataSet::TLocateRun::WalkToRunEdge() {
    for (;;) {
        const int no = fDs.FData->GetRecordNo();
        if (fUp ? no >= fLast : no <= fFirst) break;
        Step(!fUp);
        if (AtEnd()) {
            Step(fUp);
            break;
        }
        if (Direction(CurrentRec()) != 0) {
            if (fIndexed >= fN) Step(fUp);
            break;
        }
    }
}

// The walk over the rows of a plain list, without stepping the store; the
// answer and the position left are those of ScanStepping.
bool TMemDataSet::TLocateRun::ScanPlain(bool Stay) {
    TData& data = *fDs.FData;
    // The first row examined is the one stepping would reach.
    TItemHeader* const current = fMd->GetCurrentItem();
    TItemHeader* start;
    if (Stay)
        start = current;
    else if (fUp)
        start = data.GetBOF()   ? nullptr
                : data.GetEOF() ? fMd->GetLastItem()
                : current       ? current->Prev
                                : fMd->GetLastItem();
    else
        start = data.GetEOF()   ? nullptr
                : data.GetBOF() ? fMd->GetFirstItem()
                : current       ? current->Next
                                : fMd->GetFirstItem();
    TItemHeader* lastSeen = nullptr;
    TItemHeader* hit;
    if (fN == 1) {
        const SearchKey& key = fKeys[0];
        hit = storage_detail::WithComparer(data, key.Row, [&](const auto& cmp) {
            return ScanKey(*fMd, start, fUp, cmp, key, fNearest, lastSeen);
        });
    } else {
        hit = ScanRows(
            *fMd, start, fUp,
            [&](std::uint8_t* rec) {
                for (int k = 0; k < fN; ++k) {
                    const SearchKey& key = fKeys[size_t(k)];
                    const int m = KeyMatches(TAnyComparer(data, key.Row), rec, key, fNearest);
                    if (m != 1) return m != 0;
                }
                return true;
            },
            lastSeen);
    }
    if (hit) {
        fMd->SetToItem(hit);
        return Finish(true);
    }
    // Off the end, with the flags a step off the last row leaves; when no
    // row was visible, the step itself.
    if (!lastSeen)
        Step(fUp);
    else if (fUp)
        fMd->TMemData::SetToBegin();
    else
        fMd->TMemData::SetToEnd();
    return Finish(fNearest);
}

// The walk through the store's own steps, comparing every key.
bool TMemDataSet::TLocateRun::ScanStepping(bool Stay) {
    TData& data = *fDs.FData;
    for (;; Stay = false) {
        if (!Stay) Step(fUp);
        if (AtEnd()) return Finish(fNearest);
        void* rec = CurrentRec();
        bool matched = true;
        bool nearestHit = false;
        for (int k = 0; k < fN && matched; ++k) {
            const SearchKey& key = fKeys[size_t(k)];
            const bool recNull = data.GetNull(*key.Desc, rec);
            if (key.IsNull || recNull) {
                matched = key.IsNull && recNull;
                continue;
            }
            const int d =
                data.CompareFieldValue(key.Value, key.Len, key.Type, *key.Desc, rec, fCompareOptions);
            if (d != 0) {
                if (d < 0 && fNearest) nearestHit = true;
                matched = false;
            }
        }
        if (nearestHit || matched) return Finish(true);
    }
}

// The answer: the record found goes to the dataset's scratch buffer, and the
// position comes back unless the search should leave it on that record.
bool TMemDataSet::TLocateRun::Finish(bool Found) {
    TData& data = *fDs.FData;
    if (Found && !AtEnd()) {
        void* rec = CurrentRec();
        if (rec != fDs.FTempBuffer) std::memcpy(fDs.FTempBuffer, rec, size_t(data.RecordSize()));
    }
    if ((fSavePos || !Found) && fMd && !(data.GetBOF() && data.GetEOF())) fMd->SetToBookmark(&fSaved);
    fDs.CursorPosChanged();
    fDs.FDisableResync = false;
    if (fDs.FDataWasChanged) fDs.DoOnDataChanged();
    return Found;
}

void* TMemDataSet::TLocateRun::CurrentRec() {
    void* rec;
    if (fMd) {
        rec = fMd->ItemRecBuf(fMd->GetCurrentItem());
    } else {
        fDs.FData->GetRecord(fDs.FTempBuffer);
        rec = fDs.FTempBuffer;
    }
    if (fHasCalc) {
        if (rec != fDs.FTempBuffer) std::memcpy(fDs.FTempBuffer, rec, size_t(fDs.FData->RecordSize()));
        fDs.DoGetCachedBuffer(fDs.FTempBuffer, nullptr);
        rec = fDs.FTempBuffer;
    }
    return rec;
}

int TMemDataSet::TLocateRun::Direction(void* Rec) const {
    for (int k = 0; k < fIndexed; ++k) {
        const SearchKey& key = fKeys[size_t(k)];
        const bool recNull = fDs.FData->GetNull(*key.Desc, Rec);
        int d;
        if (recNull && !key.IsNull)
            d = key.InvertNulls ? -1 : 1;
        else if (!recNull && key.IsNull)
            d = key.InvertNulls ? 1 : -1;
        else if (recNull && key.IsNull)
            d = 0;
        else
            d = fDs.FData->CompareFieldValue(key.Value, key.Len, key.Type, *key.Desc, Rec, key.Options);
        if (key.Descending) d = -d;
        if (d != 0) return d;
    }
    return 0;
}

bool TMemDataSet::LocateRecord(const std::vector<TFieldDesc*>& KeyFields, const Variant& KeyValues,
                               TLocateExOptions Options, bool SavePos) {
    if (KeyFields.empty()) return false;
    TLocateRun run(*this, KeyFields, Options, SavePos);
    return run.Run(KeyValues);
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
