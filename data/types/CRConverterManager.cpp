// Converter registry entries, dictionaries and the manager.
#include "data/types/CRConverterManager.h"

// ------------------------------------------------------------ entries

TFetchConverter::TFetchConverter(std::uint16_t DBType, std::int32_t DBLengthMin, std::int32_t DBLengthMax,
                                 std::int32_t DBScaleMin, std::int32_t DBScaleMax, TDataType DestDataType,
                                 TDataType InternalDataType, TCalcSizeFunc CalcLength,
                                 TCalcSizeFunc CalcScale)
    : FDBType(DBType), FDBLengthMin(DBLengthMin), FDBLengthMax(DBLengthMax), FDBScaleMin(DBScaleMin),
      FDBScaleMax(DBScaleMax), FDestDataType(DestDataType), FInternalDataType(InternalDataType),
      FCalcLength(std::move(CalcLength)), FCalcScale(std::move(CalcScale)) {}

// The two types must match exactly, while length and scale are only tested against ranges. With
// length bounds 1 to 10 a column of length 5 is covered, one of length 11 is not, and one of
// unknown length (-1) is.
bool TFetchConverter::Covers(std::uint16_t DBType, std::int32_t DBLength, std::int32_t DBScale,
                             TDataType DestDataType) const {
    // Here -1 has two meanings: as a value it is unknown and passes, as a bound it leaves that
    // side open. Bounds are inclusive: with min 5 and max -1, 4 fails while 5 and 5000 pass.
    auto within = [](std::int32_t value, std::int32_t min, std::int32_t max) {
        return value == -1 || ((min == -1 || value >= min) && (max == -1 || value <= max));
    };
    return FDBType == DBType && FDestDataType == DestDataType &&
           within(DBLength, FDBLengthMin, FDBLengthMax) && within(DBScale, FDBScaleMin, FDBScaleMax);
}

// Bounds are compared literally, not for overlap, so 1 to 10 and 5 to 20 are different keys and
// can both be registered for one type pair. The internal type and the size functions are not part
// of the key: entries that differ only there are duplicates.
bool TFetchConverter::SameKey(const TFetchConverter& Other) const {
    return FDBType == Other.FDBType && FDestDataType == Other.FDestDataType &&
           FDBLengthMin == Other.FDBLengthMin && FDBLengthMax == Other.FDBLengthMax &&
           FDBScaleMin == Other.FDBScaleMin && FDBScaleMax == Other.FDBScaleMax;
}

TOnDemandConverter::TOnDemandConverter(TDataType SourceDataType, TDataType DestDataType,
                                       TConvertProcedure GetDataConverter, TConvertProcedure PutDataConverter,
                                       TCalcSizeFunc CalcLength, TCalcSizeFunc CalcScale)
    : FSourceDataType(SourceDataType), FDestDataType(DestDataType), FCalcLength(std::move(CalcLength)),
      FCalcScale(std::move(CalcScale)), FGetDataConverter(std::move(GetDataConverter)),
      FPutDataConverter(std::move(PutDataConverter)) {}

std::unique_ptr<TOnDemandConverter> TOnDemandConverter::CloneWithKey(TDataType SourceDataType,
                                                                     TDataType DestDataType) const {
    // The key is changed on the copy alone, so a registered entry never has its key altered under
    // the hash it was stored with. The copy keeps both routines and both size functions and
    // belongs to the caller until it is added.
    auto copy = Clone();
    copy->FSourceDataType = SourceDataType;
    copy->FDestDataType = DestDataType;
    return copy;
}

// ------------------------------------------------------------ dictionaries

TFetchConverter& TFetchConverterDictionary::Add(std::unique_ptr<TFetchConverter> Entry) {
    // The bounds are left out of the hash on purpose: Find knows a column's length but not the
    // bounds of the entry it needs, so all ranges of a type pair must share one hash. It is taken
    // before Entry is moved away.
    const std::int32_t hash = Hash(Entry->DBType(), Entry->DestDataType());
    // The entry object stays where it is while the table is searched.
    const TFetchConverter* key = Entry.get();
    return AddEntry(hash, std::move(Entry), [key](const TFetchConverter& e) { return e.SameKey(*key); });
}

const TFetchConverter* TFetchConverterDictionary::Find(std::uint16_t DBType, std::int32_t DBLength,
                                                       std::int32_t DBScale, TDataType DestDataType) const {
    // When several ranges cover the column, the first one probed wins. Growing the table
    // re-inserts entries in slot order, which can swap two entries whose chain wrapped past the
    // last slot, so overlapping ranges should not rely on the order of registration.
    const int i = FindBucket(Hash(DBType, DestDataType), [&](const TFetchConverter& e) {
        return e.Covers(DBType, DBLength, DBScale, DestDataType);
    });
    // A miss is negative in both forms, the complement of an empty slot (slot 0 gives -1) and
    // INT_MIN for a table without slots, so one test covers them. The pointer stays valid when the
    // table grows, since only the owning pointers move, but not after Clear.
    return i >= 0 ? Items()[static_cast<std::size_t>(i)].Value.get() : nullptr;
}

TOnDemandConverter& TOnDemandConverterDictionary::Add(std::unique_ptr<TOnDemandConverter> Entry) {
    // Both key parts are copied out first because Entry is moved into AddEntry in the same call
    // that uses them.
    const TDataType s = Entry->SourceDataType();
    const TDataType d = Entry->DestDataType();
    return AddEntry(Hash(s, d), std::move(Entry), [s, d](const TOnDemandConverter& e) {
        return e.SourceDataType() == s && e.DestDataType() == d;
    });
}

const TOnDemandConverter* TOnDemandConverterDictionary::Find(TDataType SourceDataType,
                                                             TDataType DestDataType) const {
    // Equal hashes do not prove equal keys, so the pair itself is compared. Add refuses a second
    // entry for a pair, so at most one can match.
    const int i = FindBucket(Hash(SourceDataType, DestDataType), [&](const TOnDemandConverter& e) {
        return e.SourceDataType() == SourceDataType && e.DestDataType() == DestDataType;
    });
    return i >= 0 ? Items()[static_cast<std::size_t>(i)].Value.get() : nullptr;
}

// ------------------------------------------------------------ manager

TConverterManager::TConverterManager() : FFetchConverters(256), FOnDemandConverters(1024) {
    // The tables are already built when this runs. SetCapacity raises 1024 to 2048 slots because
    // 1024 is above three quarters of itself (768), which puts the growth threshold at 1024 and
    // lets the 752 stock pairs in without a rehash. A subclass constructor runs later, so adding a
    // stock pair again there raises as a duplicate.
    types_detail::RegisterStockOnDemandConverters(*this);
}

TConverterManager::~TConverterManager() {
    // Releases the fetch entries first; member destruction alone would start with the on-demand
    // table.
    FFetchConverters.Clear();
    FOnDemandConverters.Clear();
}

// The other overloads end here. The entry must not be null, as Add reads its key at once, and a
// duplicate key raises.
void TConverterManager::AddFetchConverter(std::unique_ptr<TFetchConverter> FetchConverter) {
    FFetchConverters.Add(std::move(FetchConverter));
}

// Four open bounds make the entry cover any length and scale, and the requested type is also the
// one fetched into.
void TConverterManager::AddFetchConverter(std::uint16_t DBType, TDataType RequiredDataType) {
    AddFetchConverter(
        std::make_unique<TFetchConverter>(DBType, -1, -1, -1, -1, RequiredDataType, RequiredDataType));
}

// Mind the names: RequiredDataType becomes the entry's DestDataType, the key that lookups use,
// while DestDataType here becomes its InternalDataType, the type fetched into. Swapping them
// registers the entry under the wrong key.
void TConverterManager::AddFetchConverter(std::uint16_t DBType, TDataType RequiredDataType,
                                          TDataType DestDataType, TCalcSizeFunc CalcLength,
                                          TCalcSizeFunc CalcScale) {
    AddFetchConverter(std::make_unique<TFetchConverter>(
        DBType, -1, -1, -1, -1, RequiredDataType, DestDataType, std::move(CalcLength), std::move(CalcScale)));
}

// Limits the entry to a range; a bound of -1 leaves that side open. One type again serves as key
// and as internal type.
void TConverterManager::AddFetchConverter(std::uint16_t DBType, std::int32_t DBLengthMin,
                                          std::int32_t DBLengthMax, std::int32_t DBScaleMin,
                                          std::int32_t DBScaleMax, TDataType RequiredDataType) {
    AddFetchConverter(std::make_unique<TFetchConverter>(DBType, DBLengthMin, DBLengthMax, DBScaleMin,
                                                        DBScaleMax, RequiredDataType, RequiredDataType));
}

// The full form, with the same naming as the open-range overload: RequiredDataType is the key and
// DestDataType the internal type.
void TConverterManager::AddFetchConverter(std::uint16_t DBType, std::int32_t DBLengthMin,
                                          std::int32_t DBLengthMax, std::int32_t DBScaleMin,
                                          std::int32_t DBScaleMax, TDataType RequiredDataType,
                                          TDataType DestDataType, TCalcSizeFunc CalcLength,
                                          TCalcSizeFunc CalcScale) {
    AddFetchConverter(std::make_unique<TFetchConverter>(DBType, DBLengthMin, DBLengthMax, DBScaleMin,
                                                        DBScaleMax, RequiredDataType, DestDataType,
                                                        std::move(CalcLength), std::move(CalcScale)));
}

void TConverterManager::AddOnDemandConverter(std::unique_ptr<TOnDemandConverter> OnDemandConverter) {
    FOnDemandConverters.Add(std::move(OnDemandConverter));
}

// One entry serves both directions of a pair: the get routine reads source to destination, the put
// routine writes back. A lookup with the two types exchanged does not find it.
void TConverterManager::AddOnDemandConverter(TDataType SourceType, TDataType DestType,
                                             TConvertProcedure GetDataConverter,
                                             TConvertProcedure PutDataConverter, TCalcSizeFunc CalcLength,
                                             TCalcSizeFunc CalcScale) {
    AddOnDemandConverter(std::make_unique<TOnDemandConverter>(
        SourceType, DestType, std::move(GetDataConverter), std::move(PutDataConverter), std::move(CalcLength),
        std::move(CalcScale)));
}

void TConverterManager::CloneOnDemandSourceConverter(TDataType SourceDataType, TDataType DestDataType,
                                                     TDataType NewDataType) {
    // An unregistered pair is skipped silently, but a clone whose new pair already exists raises
    // from Add.
    if (const TOnDemandConverter* e = FOnDemandConverters.Find(SourceDataType, DestDataType))
        FOnDemandConverters.Add(e->CloneWithKey(NewDataType, DestDataType));
}

void TConverterManager::CloneOnDemandDestConverter(TDataType SourceDataType, TDataType DestDataType,
                                                   TDataType NewDataType) {
    // Mirrors the source version: the source type stays and the destination is replaced, with the
    // same outcome for a missing or an existing pair.
    if (const TOnDemandConverter* e = FOnDemandConverters.Find(SourceDataType, DestDataType))
        FOnDemandConverters.Add(e->CloneWithKey(SourceDataType, NewDataType));
}

void TConverterManager::CloneOnDemandConverters(TDataType DataType, TDataType NewDataType) {
    // Collect first: adding may grow and reorder the table.
    std::vector<std::unique_ptr<TOnDemandConverter>> clones;
    for (const auto& item : FOnDemandConverters.Items()) {
        // An empty slot has no entry behind it, so it must be skipped before Value is
        // dereferenced.
        if (item.HashCode == 0) continue;
        const TOnDemandConverter& e = *item.Value;
        if (e.SourceDataType() == DataType)
            clones.push_back(e.CloneWithKey(NewDataType, e.DestDataType()));
        else if (e.DestDataType() == DataType)
            clones.push_back(e.CloneWithKey(e.SourceDataType(), NewDataType));
    }
    // A clone whose pair is already registered raises here, and the clones added before it stay in
    // the table.
    for (auto& clone : clones)
        FOnDemandConverters.Add(std::move(clone));
}

const TFetchConverter* TConverterManager::DetectFetchConverter(std::uint16_t DBType, std::int32_t DBLength,
                                                               std::int32_t DBScale,
                                                               TDataType DestDataType) const {
    // With an unknown length or scale (-1) every range passes that test, so the first entry probed
    // for the type pair is returned.
    return FFetchConverters.Find(DBType, DBLength, DBScale, DestDataType);
}

const TOnDemandConverter* TConverterManager::DetectOnDemandConverter(TDataType SourceDataType,
                                                                     TDataType DestDataType) const {
    // Only the exact pair is looked up; no route through a third type is tried.
    return FOnDemandConverters.Find(SourceDataType, DestDataType);
}
