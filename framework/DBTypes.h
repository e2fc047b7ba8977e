// The vocabulary of the dataset framework: field types, dataset states, data
// events, record-buffer protocol codes, option sets and the database error.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/Exception.h"

class TComponent;

// A failure of a dataset, field or parameter; the message carries the text
// and, when the component has a name, that name in front ("Query1: ...").
MT_DECLARE_EXCEPTION(EDatabaseError, Exception);

// Raises EDatabaseError with the message, prefixed with "<name>: " when a
// named component is given.
[[noreturn]] void DatabaseError(const std::string& message, const TComponent* component = nullptr);
// The message with its %s placeholders filled in order.
[[noreturn]] void DatabaseErrorFmt(const std::string& message, std::initializer_list<std::string> args,
                                   const TComponent* component = nullptr);

// Field types, numbered as stored in form data and used by the data layer's
// type maps (52 codes; the data layer adds private codes above them).
enum TFieldType : std::uint8_t {
    ftUnknown = 0,
    ftString = 1,
    ftSmallint = 2,
    ftInteger = 3,
    ftWord = 4,
    ftBoolean = 5,
    ftFloat = 6,
    ftCurrency = 7,
    ftBCD = 8,
    ftDate = 9,
    ftTime = 10,
    ftDateTime = 11,
    ftBytes = 12,
    ftVarBytes = 13,
    ftAutoInc = 14,
    ftBlob = 15,
    ftMemo = 16,
    ftGraphic = 17,
    ftFmtMemo = 18,
    ftParadoxOle = 19,
    ftDBaseOle = 20,
    ftTypedBinary = 21,
    ftCursor = 22,
    ftFixedChar = 23,
    ftWideString = 24,
    ftLargeint = 25,
    ftADT = 26,
    ftArray = 27,
    ftReference = 28,
    ftDataSet = 29,
    ftOraBlob = 30,
    ftOraClob = 31,
    ftVariant = 32,
    ftInterface = 33,
    ftIDispatch = 34,
    ftGuid = 35,
    ftTimeStamp = 36,
    ftFMTBcd = 37,
    ftFixedWideChar = 38,
    ftWideMemo = 39,
    ftOraTimeStamp = 40,
    ftOraInterval = 41,
    ftLongWord = 42,
    ftShortint = 43,
    ftByte = 44,
    ftExtended = 45,
    ftConnection = 46,
    ftParams = 47,
    ftStream = 48,
    ftTimeStampOffset = 49,
    ftObject = 50,
    ftSingle = 51
};
inline constexpr int FieldTypeCount = 52;

// The type's name without the "ft" prefix ("Integer", "WideString", ...).
const char* FieldTypeName(TFieldType type);

enum TDataSetState : std::uint8_t {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsBlockRead,
    dsInternalCalc,
    dsOpening
};

enum TDataEvent : std::uint8_t {
    deFieldChange,
    deRecordChange,
    deDataSetChange,
    deDataSetScroll,
    deLayoutChange,
    deUpdateRecord,
    deUpdateState,
    deCheckBrowseMode,
    dePropertyChange,
    deFieldListChange,
    deFocusControl,
    deParentScroll,
    deConnectChange,
    deReconcileError,
    deDisabledStateChange
};

// Record-buffer protocol between the framework and a dataset class.
enum TGetMode : std::uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : std::uint8_t { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag : std::uint8_t { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };
using TResyncMode = std::uint8_t; // bit set
inline constexpr TResyncMode rmExact = 1;
inline constexpr TResyncMode rmCenter = 2;

enum TUpdateStatus : std::uint8_t { usUnmodified = 0, usModified = 1, usInserted = 2, usDeleted = 3 };
// Actions of cached-update events (the data layer adds uaDefault).
enum TUpdateAction : std::uint8_t { uaFail = 0, uaAbort = 1, uaSkip = 2, uaRetry = 3, uaApplied = 4 };
enum TDataAction : std::uint8_t { daFail, daAbort, daRetry };

enum TUpdateRecordType : std::uint8_t { rtModified, rtInserted, rtDeleted, rtUnmodified };
using TUpdateRecordTypes = std::uint8_t; // bit set of TUpdateRecordType
constexpr TUpdateRecordTypes RecordTypeBit(TUpdateRecordType t) {
    return TUpdateRecordTypes(1u << t);
}

enum TLocateOption : std::uint8_t { loCaseInsensitive, loPartialKey };
using TLocateOptions = std::uint8_t; // bit set of TLocateOption
// What a resolver of a client's changes does with a field: write it, compare
// it in the WHERE clause, use it as a key.
enum TProviderFlag : std::uint8_t {
    pfInUpdate,
    pfInWhere,
    pfInKey,
    pfHidden,
    pfRefreshOnInsert,
    pfRefreshOnUpdate
};
using TProviderFlags = std::uint8_t; // bit set of TProviderFlag
constexpr TLocateOptions LocateBit(TLocateOption o) {
    return TLocateOptions(1u << o);
}

enum TFilterOption : std::uint8_t { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = std::uint8_t; // bit set of TFilterOption
constexpr TFilterOptions FilterBit(TFilterOption o) {
    return TFilterOptions(1u << o);
}

enum TFieldKind : std::uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

enum TBlobStreamMode : std::uint8_t { bmRead = 0, bmWrite = 1, bmReadWrite = 2 };

enum TParamType : std::uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

// Field definition attributes.
using TFieldAttributes = std::uint8_t;
inline constexpr TFieldAttributes faHiddenCol = 1;
inline constexpr TFieldAttributes faReadonly = 2;
inline constexpr TFieldAttributes faRequired = 4;
inline constexpr TFieldAttributes faLink = 8;
inline constexpr TFieldAttributes faUnNamed = 16;
inline constexpr TFieldAttributes faFixed = 32;
