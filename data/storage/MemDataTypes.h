// Type vocabulary of the record store: internal data-type codes, the small
// enumerations other subsystems share, and the field descriptor with its list.
#pragma once

#include "framework/SharedExceptions.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Variant type codes of the data-access side: a variant whose pointer is a
// shared object, and one that refers to an array of variant values.
inline constexpr uint16_t varSharedObject = 0x4000;
inline constexpr uint16_t varValueArrayRef = 0x600C;

// Broken internal invariants of the record store (EAssertionFailed). The
// message names the unit and the line, so a report from the field points at
// the check that fired.

namespace storage_detail {
[[noreturn]] void MemDataAssertFailed(const std::string& text, int line);
} // namespace storage_detail

namespace storage_detail {
// Record cells sit at any offset: read and write them byte-wise.
inline std::uint16_t LoadLen(const void* p) {
    std::uint16_t v = 0;
    if (p) __builtin_memcpy(&v, p, 2);
    return v;
}
inline void StoreLen(void* p, std::uint16_t v) {
    if (p) __builtin_memcpy(p, &v, 2);
}
inline void* LoadSlot(const void* p) {
    void* v;
    __builtin_memcpy(&v, p, sizeof(v));
    return v;
}
inline void StoreSlot(void* p, void* v) {
    __builtin_memcpy(p, &v, sizeof(v));
}
} // namespace storage_detail

#define MEMDATA_ASSERT(cond, text)                                                                           \
    do {                                                                                                     \
        if (!(cond)) ::storage_detail::MemDataAssertFailed((text), __LINE__);                                \
    } while (0)

// ---------------------------------------------------------------------------
// Internal data-type codes (stored as 16-bit unsigned values).
// ---------------------------------------------------------------------------
using TDataType = std::uint16_t;

constexpr TDataType dtUnknown = 0;
constexpr TDataType dtString = 1;
constexpr TDataType dtExtString = 2;
constexpr TDataType dtWideString = 3;
constexpr TDataType dtExtWideString = 4;
constexpr TDataType dtFixedChar = 5;
constexpr TDataType dtFixedWideChar = 6;
constexpr TDataType dtInt8 = 7;
constexpr TDataType dtInt16 = 8;
constexpr TDataType dtSmallint = dtInt16;
constexpr TDataType dtInt32 = 9;
constexpr TDataType dtInteger = dtInt32;
constexpr TDataType dtInt64 = 10;
constexpr TDataType dtLargeint = dtInt64;
constexpr TDataType dtUInt8 = 11;
constexpr TDataType dtByte = dtUInt8;
constexpr TDataType dtUInt16 = 12;
constexpr TDataType dtWord = dtUInt16;
constexpr TDataType dtUInt32 = 13;
constexpr TDataType dtLongWord = dtUInt32;
constexpr TDataType dtUInt64 = 14;
constexpr TDataType dtSingle = 15;
constexpr TDataType dtFloat = 16;
constexpr TDataType dtExtended = 17;
constexpr TDataType dtCurrency = 18;
constexpr TDataType dtBCD = 19;
constexpr TDataType dtFMTBCD = 20;
constexpr TDataType dtDate = 21;
constexpr TDataType dtTime = 22;
constexpr TDataType dtDateTime = 23;
constexpr TDataType dtSQLTimeStamp = 24;
constexpr TDataType dtSQLTimeStampOffset = 25;
constexpr TDataType dtBoolean = 26;
constexpr TDataType dtBytes = 27;
constexpr TDataType dtVarBytes = 28;
constexpr TDataType dtExtBytes = 29;
constexpr TDataType dtExtVarBytes = 30;
constexpr TDataType dtBlob = 31;
constexpr TDataType dtMemo = 32;
constexpr TDataType dtWideMemo = 33;
constexpr TDataType dtVariant = 34;
constexpr TDataType dtObject = 35;
constexpr TDataType dtReference = 36;
constexpr TDataType dtArray = 37;
constexpr TDataType dtTable = 38;
constexpr TDataType dtGuid = 39;
constexpr TDataType dtCursor = 40;
constexpr TDataType dtXML = 41;

// Numeric representation kinds a provider may choose for decimals.
constexpr int ntFloat = 0;
constexpr int ntBCD = 1;
constexpr int ntFmtBCD = 2;

// ---------------------------------------------------------------------------
// Shared enumerations.
// ---------------------------------------------------------------------------
enum TFieldDescKind : std::uint8_t { fdkData = 0, fdkCached = 1, fdkCalculated = 2, fdkInternalCalc = 3 };

enum TConvertStatus : std::uint8_t {
    csSuccess = 0,
    csBinaryTruncated = 1,
    csStringTruncated = 2,
    csDataTruncated = 3,
    csFractionTruncated = 4,
    csInvalidBinaryValue = 5,
    csInvalidBlobValue = 6,
    csInvalidDataMapping = 7,
    csInvalidValueScale = 8,
    csValueOverflow = 9,
    csValueOutOfRange = 10,
    csInvalidBooleanValue = 11,
    csInvalidGUIDValue = 12,
    csInvalidIntervalValue = 13,
    csInvalidDateTimeValue = 14,
    csInvalidSQLTimeStampValue = 15,
    csInvalidIntegerValue = 16,
    csInvalidNumericValue = 17
};

enum TLocateExOption : std::uint8_t {
    lxCaseInsensitive = 0,
    lxPartialKey = 1,
    lxNearest = 2,
    lxNext = 3,
    lxUp = 4,
    lxPartialCompare = 5
};
using TLocateExOptions = std::uint8_t; // bit set of TLocateExOption

enum TCompressBlobMode : std::uint8_t { cbNone = 0, cbClient = 1, cbServer = 2, cbClientServer = 3 };

enum TConnLostCause : std::uint8_t {
    clUnknown = 0,
    clExecute = 1,
    clOpen = 2,
    clRefresh = 3,
    clApply = 4,
    clServiceQuery = 5,
    clTransStart = 6,
    clConnectionApply = 7,
    clConnect = 8
};

// Value comparison options (a bit set).
enum TCompareOption : std::uint8_t {
    coCaseInsensitive = 0,
    coPartialKey = 1,
    coPartialCompare = 2,
    coOrdinalCompare = 3,
    coInvertNullOrder = 4
};

class TCompareOptions {
public:
    constexpr TCompareOptions() = default;
    constexpr TCompareOptions(std::initializer_list<TCompareOption> opts) {
        for (auto o : opts)
            FBits |= std::uint8_t(1u << o);
    }
    constexpr bool Has(TCompareOption o) const { return (FBits >> o) & 1u; }
    constexpr TCompareOptions& Include(TCompareOption o) {
        FBits |= std::uint8_t(1u << o);
        return *this;
    }
    constexpr TCompareOptions& Exclude(TCompareOption o) {
        FBits &= std::uint8_t(~(1u << o));
        return *this;
    }
    constexpr bool operator==(const TCompareOptions&) const = default;

private:
    std::uint8_t FBits = 0;
};

// Cached-update vocabulary.
enum TItemStatus : std::uint8_t { isUnmodified = 0, isUpdated = 1, isAppended = 2, isDeleted = 3 };
using TItemTypes = std::uint8_t; // bit set of TItemStatus
constexpr TItemTypes ItemTypeBit(TItemStatus s) {
    return TItemTypes(1u << s);
}

enum TUpdateRecKind : std::uint8_t { ukUpdate = 0, ukInsert = 1, ukDelete = 2 };
using TUpdateRecKinds = std::uint8_t; // bit set of TUpdateRecKind
constexpr TUpdateRecKinds UpdateKindBit(TUpdateRecKind k) {
    return TUpdateRecKinds(1u << k);
}
constexpr TUpdateRecKinds AllUpdateKinds = 0x7;

enum TUpdateRecAction : std::uint8_t {
    urFail = 0,
    urAbort = 1,
    urSkip = 2,
    urRetry = 3,
    urApplied = 4,
    urNone = 5,
    urSuspended = 6
};

enum TItemFilterState : std::uint8_t { fsNotChecked = 0, fsNotOmitted = 1, fsOmitted = 2 };
enum TReorderOption : std::uint8_t { roInsert = 0, roDelete = 1, roFull = 2 };
enum TSortType : std::uint8_t { stCaseSensitive = 0, stCaseInsensitive = 1, stBinary = 2 };

// Representation of a date or time outside the record buffer.
enum TDateFormat : std::uint8_t { dfMSecs = 0, dfDateTime = 1, dfTime = 2, dfDate = 3 };

// ---------------------------------------------------------------------------
// Classification of data types. Each record-store class has one of these; a
// provider's record set answers with its own so that its codes are classified
// its way. Field descriptors keep a pointer to the classifier of the store
// that created them.
// ---------------------------------------------------------------------------
class TDataTypeClass {
public:
    virtual ~TDataTypeClass() = default;
    virtual bool IsBlobDataType(TDataType t) const { return t >= dtBlob && t <= dtWideMemo; }
    virtual bool IsObjectDataType(TDataType) const { return false; }
    bool IsSharedObjectDataType(TDataType t) const { return IsBlobDataType(t) || IsObjectDataType(t); }
    virtual bool IsComplexDataType(TDataType t) const {
        return t == dtExtString || t == dtExtWideString || t == dtExtVarBytes || t == dtVariant ||
               IsSharedObjectDataType(t);
    }
    virtual bool HasValueLen(TDataType t) const {
        return (t >= dtString && t <= dtFixedWideChar) || t == dtBytes || t == dtVarBytes ||
               t == dtExtVarBytes || t == dtGuid;
    }
    // Bytes a field of that type and length takes in a record buffer.
    virtual int GetBufferSize(TDataType t, int length) const;

    // The classifier of the base record store.
    static const TDataTypeClass& Base();
};

class TObjectType;

// ---------------------------------------------------------------------------
// TFieldDesc: one field of a record store.
// ---------------------------------------------------------------------------
class TFieldConstraint;
class TCRFieldDesc; // the data-access layer's descriptor

class TFieldDesc {
public:
    explicit TFieldDesc(const TDataTypeClass* recordSetClass = nullptr);
    virtual ~TFieldDesc();
    TFieldDesc(const TFieldDesc&) = delete;
    TFieldDesc& operator=(const TFieldDesc&) = delete;

    // The data-access descriptor this is, if it is one: the field loops of
    // every open ask, and a cast costs far more than this call.
    virtual TCRFieldDesc* AsCRFieldDesc() { return nullptr; }
    virtual const TCRFieldDesc* AsCRFieldDesc() const { return nullptr; }

    // Type mapping hooks of provider descriptors; the base maps nothing.
    virtual int GetMapLength() const { return FLength; }
    virtual TDataType GetMapDataType() const { return FDataType; }
    virtual void SetDataType(TDataType value);
    virtual void SetSubDataType(TDataType value) { FSubDataType = value; }
    // Copies name, type, sizes and classification; nothing else.
    virtual void Assign(const TFieldDesc& source);

    const TDataTypeClass& RecordSetClass() const { return *FRecordSetClass; }

    const std::string& Name() const { return FName; }
    void SetName(std::string v) { FName = std::move(v); }
    const std::string& ActualName() const { return FActualName; }
    void SetActualName(std::string v) { FActualName = std::move(v); }
    TDataType DataType() const { return FDataType; }
    TDataType SubDataType() const { return FSubDataType; }
    TDataType MapDataType() const { return GetMapDataType(); }
    int MapLength() const { return GetMapLength(); }
    TObjectType* ObjectType() const { return FObjectType; }
    void SetObjectType(TObjectType* value);
    TFieldDesc* ParentField() const { return FParentField; }
    void SetParentField(TFieldDesc* value) {
        FParentField = value;
        FHasParent = value != nullptr;
    }
    bool Updateable() const { return FUpdateable; }
    void SetUpdateable(bool v) { FUpdateable = v; }
    TFieldConstraint* CustomConstraint() const { return FCustomConstraint; }
    void SetCustomConstraint(TFieldConstraint* v) { FCustomConstraint = v; }
    std::uint16_t Length() const { return FLength; }
    void SetLength(std::uint16_t v) { FLength = v; }
    std::uint16_t Scale() const { return FScale; }
    void SetScale(std::uint16_t v) { FScale = v; }
    std::uint16_t FieldNo() const { return FFieldNo; }
    void SetFieldNo(std::uint16_t v) { FFieldNo = v; }
    int ActualFieldNo() const { return FActualFieldNo; }
    void SetActualFieldNo(int v) { FActualFieldNo = v; }
    int Size() const { return FSize; }
    void SetSize(int v) { FSize = v; }
    int Offset() const { return FOffset; }
    void SetOffset(int v) { FOffset = v; }
    int DataOffset() const { return FDataOffset; }
    void SetDataOffset(int v) { FDataOffset = v; }
    bool Required() const { return FRequired; }
    void SetRequired(bool v) { FRequired = v; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v) { FReadOnly = v; }
    bool IsKey() const { return FIsKey; }
    void SetIsKey(bool v) { FIsKey = v; }
    bool Fixed() const { return FFixed; }
    void SetFixed(bool v) { FFixed = v; }
    bool Hidden() const { return FHidden; }
    void SetHidden(bool v) { FHidden = v; }
    bool HiddenObject() const { return FHiddenObject; }
    void SetHiddenObject(bool v) { FHiddenObject = v; }
    void* Handle() const { return FHandle; }
    void SetHandle(void* v) { FHandle = v; }
    TFieldDescKind FieldDescKind() const { return FFieldDescKind; }
    void SetFieldDescKind(TFieldDescKind v) { FFieldDescKind = v; }
    bool IsAutoIncrement() const { return FIsAutoIncrement; }
    void SetIsAutoIncrement(bool v) { FIsAutoIncrement = v; }
    bool IsBlob() const { return FIsBlob; }
    bool IsObject() const { return FIsObject; }
    bool IsSharedObject() const { return FIsSharedObject; }
    bool IsComplex() const { return FIsComplex; }
    bool HasValueLen() const { return FHasValueLen; }
    bool HasParent() const { return FHasParent; }

    // Working mark while unique names are built.
    bool FReserved = false;

protected:
    const TDataTypeClass* FRecordSetClass;
    TDataType FDataType = dtUnknown;
    TDataType FSubDataType = dtUnknown;
    TObjectType* FObjectType = nullptr; // counted reference
    TFieldDesc* FParentField = nullptr;
    bool FUpdateable = true;
    TFieldConstraint* FCustomConstraint = nullptr;
    std::string FName;
    std::string FActualName;
    std::uint16_t FLength = 0;
    std::uint16_t FScale = 0;
    std::uint16_t FFieldNo = 0;
    int FActualFieldNo = -1;
    int FSize = 0;
    int FOffset = 0;
    int FDataOffset = 0;
    bool FRequired = false, FReadOnly = false, FIsKey = false, FFixed = false, FHidden = false,
         FHiddenObject = false;
    void* FHandle = nullptr;
    TFieldDescKind FFieldDescKind = fdkData;
    bool FIsAutoIncrement = false;
    bool FIsBlob = false, FIsObject = false, FIsSharedObject = false, FIsComplex = false,
         FHasValueLen = false;
    bool FHasParent = false;
};

// The owning list of field descriptors.
class TFieldDescs {
public:
    int Count() const { return int(FItems.size()); }
    // Bounds-checked access ("List index out of bounds (%d)").
    TFieldDesc* GetItems(int index) const {
        if (index < 0 || index >= Count()) IndexOutOfBounds(index);
        return FItems[size_t(index)].get();
    }
    TFieldDesc* operator[](int index) const { return GetItems(index); }
    void Add(std::unique_ptr<TFieldDesc> field) { FItems.push_back(std::move(field)); }
    void Clear() { FItems.clear(); }
    int IndexOf(const TFieldDesc* field) const;

    // Top-level fields by name first, then child fields and actual names.
    TFieldDesc* FindField(const std::string& name) const;
    TFieldDesc& FieldByName(const std::string& name) const;
    TFieldDesc* FieldByActualFieldNo(int actualFieldNo) const;

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    [[noreturn]] static void IndexOutOfBounds(int index);
    std::vector<std::unique_ptr<TFieldDesc>> FItems;
};

// Unit-level hooks for a user-interface layer; nothing installs them here.
extern void (*StartWaitProc)();
extern void (*StopWaitProc)();
extern std::string (*ApplicationTitleProc)();
void StartWait();
void StopWait();
std::string ApplicationTitle();
[[noreturn]] void DataError(const std::string& message);

// Record-store tolerances and field-list settings.
extern double SingleValueDelta;
extern double DoubleValueDelta;
extern double DateTimeValueDelta;
extern int MaxArrayItem;
extern std::string UniqueFieldIndexSeparator;

// Case-insensitive text equality of the record store (names of fields).
bool SameFieldName(const std::string& a, const std::string& b);
