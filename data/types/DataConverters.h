// Value converters between the internal data types: the shared steps every
// converter family uses (bounded text and byte writes, heap buffers, blob
// and memo bridges, narrowing, decimal fitting, date and GUID parsing,
// time-stamp checks) and the lookup of the converter of a pair of types.
#pragma once

#include "data/storage/MemDataTypes.h"
#include "data/types/CRDataTypeMap.h"
#include "framework/Bcd.h"
#include "framework/FormatSettings.h"
#include "framework/SQLTimeStamp.h"
#include "framework/Variant.h"

#include <cstdint>
#include <string>
#include <string_view>

class TStringHeap;
struct TTimeStamp;

// A converter as a plain routine; the registry binds it into a
// TConvertProcedure.
using TConvertFunc = TConvertStatus (*)(TConvertInfo& ConvertInfo);

// The converters and the steps they share. Never instantiated; every
// member is a class function that keeps no state of its own, so any thread
// may call it on buffers it owns. A converter never raises for bad data: it
// returns a status, and without IgnoreConvertErrors it leaves its
// destination as it was. A blob cell without a blob, or a memo blob of the
// wrong width, breaks the caller's contract and raises EAssertionFailed.
class TDataConverters {
public:
    TDataConverters() = delete;

    // --- the converters
    // The converter named after the words of Source and Dest (dtCurrency
    // uses the Float converters); nullptr when the family has none.
    static TConvertFunc Converter(TDataType Source, TDataType Dest);
    // A converter by its name ("Int8ToBool", "CopyPtr", "CurrencyToBCD");
    // nullptr for an unknown name.
    static TConvertFunc Find(std::string_view Name);
    // The word of a data type in converter names ("AStr", "Float"); empty
    // for the types that have none.
    static std::string_view Word(TDataType DataType);

    // Cell copies: 1, 2, 4 and 8 bytes, and a reference cell (the blob
    // object is shared, not its content).
    static TConvertStatus CopyByte(TConvertInfo& ConvertInfo);
    static TConvertStatus CopyInt16(TConvertInfo& ConvertInfo);
    static TConvertStatus CopyInt32(TConvertInfo& ConvertInfo);
    static TConvertStatus CopyInt64(TConvertInfo& ConvertInfo);
    static TConvertStatus CopyPtr(TConvertInfo& ConvertInfo);
    // A currency value (held as a double) into the dtBCD form; noise below
    // 0.09 of the fourth decimal is not reported.
    static TConvertStatus CurrencyToBCD(TConvertInfo& ConvertInfo);

    // --- text to date and time (false for text they cannot read)
    static bool ConvertStrToDate(const std::string& Str, const std::string& Format, double& dt);
    static bool ConvertStrToTime(const std::string& Str, const std::string& Format, double& dt);
    static bool ConvertStrToDateTime(const std::string& Str, const std::string& Format, double& dt);
    static bool ConvertStrToSQLTimeStamp(const std::string& Str, const std::string& Format,
                                         TSQLTimeStamp& SQLTimeStamp);
    static TConvertStatus InternalStrToDate(const std::string& Str, const std::string& Format, void* Dest,
                                            bool IgnoreConvertErrors);
    static TConvertStatus InternalStrToTime(const std::string& Str, const std::string& Format, void* Dest,
                                            bool IgnoreConvertErrors);

    // --- GUIDs (8-bit text, braced 38-character form)
    static TConvertStatus InternalStrToGuid(const std::string& Str, std::int32_t& SourceLen, void* Dest,
                                            std::int32_t& DestLen, bool IgnoreConvertErrors);
    static TConvertStatus InternalGuidToBytes(const void* Source, std::int32_t SourceLen, void* Dest,
                                              std::int32_t DestLen, bool IgnoreConvertErrors);

    // --- text into fixed and heap strings. DestLen is the capacity in
    // characters (terminator not counted) and comes back as the length
    // held; a negative SourceLen measures a zero-terminated text.
    static TConvertStatus InternalWritePAChar(const char* AStr, std::int32_t SourceOffset,
                                              std::int32_t& SourceLen, void* Dest, std::int32_t DestOffset,
                                              std::int32_t& DestLen, bool IgnoreConvertErrors);
    static TConvertStatus InternalWriteExtPAChar(TStringHeap* StringHeap, const char* AStr,
                                                 std::int32_t SourceOffset, std::int32_t& SourceLen,
                                                 void* Dest, std::int32_t DestOffset, std::int32_t& DestLen,
                                                 bool IgnoreConvertErrors);
    static TConvertStatus InternalWritePWChar(const char16_t* WStr, std::int32_t SourceOffset,
                                              std::int32_t& SourceLen, void* Dest, std::int32_t DestOffset,
                                              std::int32_t& DestLen, bool IgnoreConvertErrors);
    static TConvertStatus InternalWriteExtPWChar(TStringHeap* StringHeap, const char16_t* WStr,
                                                 std::int32_t SourceOffset, std::int32_t& SourceLen,
                                                 void* Dest, std::int32_t DestOffset, std::int32_t& DestLen,
                                                 bool IgnoreConvertErrors);

    // --- text and bytes out of a record buffer
    static std::string InternalReadAStr(const void* Source, std::int32_t SourceLen);
    static std::string InternalReadExtAStr(const void* Source, std::int32_t SourceLen);
    static std::u16string InternalReadWStr(const void* Source, std::int32_t SourceLen);
    static std::u16string InternalReadExtWStr(const void* Source, std::int32_t SourceLen);
    static void InternalBytesToAStr(const void* Source, std::int32_t& SourceLen, std::string& AStr);
    static void InternalVarBytesToAStr(const void* Source, std::string& AStr, std::int32_t& SourceLen);

    // --- bytes
    static TConvertStatus InternalCopyToBytes(const void* Source, std::int32_t SourceOffset,
                                              std::int32_t& SourceLen, void* Dest, std::int32_t DestOffset,
                                              std::int32_t& DestLen, bool IgnoreConvertErrors);
    static TConvertStatus InternalCopyToVarBytes(const void* Source, std::int32_t SourceOffset,
                                                 std::int32_t& SourceLen, void* Dest, std::int32_t DestOffset,
                                                 std::int32_t& DestLen, bool IgnoreConvertErrors);
    static TConvertStatus InternalCopyToExtBytes(TStringHeap* StringHeap, const void* Source,
                                                 std::int32_t SourceOffset, std::int32_t& SourceLen,
                                                 void* Dest, std::int32_t DestOffset, std::int32_t& DestLen,
                                                 bool IgnoreConvertErrors);
    static TConvertStatus InternalCopyToExtVarBytes(TStringHeap* StringHeap, const void* Source,
                                                    std::int32_t SourceOffset, std::int32_t& SourceLen,
                                                    void* Dest, std::int32_t DestOffset,
                                                    std::int32_t& DestLen, bool IgnoreConvertErrors);

    // --- blobs and memos (DestLen of 0 or less: no limit on writes; -1:
    // no limit on reads)
    static TConvertStatus InternalCopyToBlob(const void* Source, std::int32_t SourceOffset,
                                             std::int32_t& SourceLen, void* Dest, std::int32_t DestOffset,
                                             std::int32_t& DestLen, bool IgnoreConvertErrors);
    static TConvertStatus InternalAStrToMemo(const std::string& AStr, std::int32_t SourceOffset,
                                             std::int32_t& SourceLen, void* Dest, std::int32_t DestOffset,
                                             std::int32_t& DestLen, bool IgnoreConvertErrors);
    static TConvertStatus InternalWStrToWideMemo(const std::u16string& WStr, std::int32_t SourceOffset,
                                                 std::int32_t& SourceLen, void* Dest, std::int32_t DestOffset,
                                                 std::int32_t& DestLen, bool IgnoreConvertErrors,
                                                 bool IsMemo);
    static TConvertStatus InternalMemoToAStr(const void* Source, std::int32_t& SourceOffset,
                                             std::int32_t& SourceLen, std::int32_t DestOffset,
                                             std::int32_t DestLen, std::string& AStr);
    static TConvertStatus InternalMemoToWStr(const void* Source, std::int32_t& SourceOffset,
                                             std::int32_t& SourceLen, std::int32_t DestOffset,
                                             std::int32_t DestLen, std::u16string& WStr, bool IsMemo);
    static TConvertStatus InternalWideMemoToAStr(const void* Source, std::int32_t& SourceOffset,
                                                 std::int32_t& SourceLen, std::int32_t DestOffset,
                                                 std::int32_t DestLen, std::string& AStr, bool IsMemo);
    static TConvertStatus InternalWideMemoToWStr(const void* Source, std::int32_t& SourceOffset,
                                                 std::int32_t& SourceLen, std::int32_t DestOffset,
                                                 std::int32_t DestLen, std::u16string& WStr, bool IsMemo);

    // --- integers and decimals
    static TConvertStatus InternalInt64ToInt8(std::int64_t Value, void* Dest, bool IgnoreConvertErrors);
    static TConvertStatus InternalInt64ToUInt8(std::int64_t Value, void* Dest, bool IgnoreConvertErrors);
    static TConvertStatus InternalInt64ToInt16(std::int64_t Value, void* Dest, bool IgnoreConvertErrors);
    static TConvertStatus InternalInt64ToUInt16(std::int64_t Value, void* Dest, bool IgnoreConvertErrors);
    static TConvertStatus InternalInt64ToInt32(std::int64_t Value, void* Dest, bool IgnoreConvertErrors);
    static TConvertStatus InternalInt64ToUInt32(std::int64_t Value, void* Dest, bool IgnoreConvertErrors);
    // Value is already scaled by 10,000.
    static TConvertStatus WriteInt64AsBCD(std::int64_t Value, void* Dest, std::int32_t DestLen,
                                          std::int32_t DestScale, bool IgnoreConvertErrors);
    static TConvertStatus InternalFMTBCDToBCDAsInt64(const TBcd& Bcd, void* Dest, std::int32_t DestLen,
                                                     std::int32_t DestScale, bool IgnoreConvertErrors);
    static TConvertStatus InternalBCDToFMTBCD(const TBcd& Bcd, void* Dest, std::int32_t DestLen,
                                              std::int32_t DestScale, bool IgnoreConvertErrors);

    // --- variants: the address and size of a variant's data, not copied
    // (text with its terminator; wide text as UTF-16, which the variant does
    // not hold: that stays valid until the thread's next call)
    static TConvertStatus InternalVariantToBytes(const Variant& v, const void*& Buf, std::int32_t& Size);

    // --- time stamps
    static void InternalSQLTimeStampToSQLTimeStampOffset(const void* Source, void* Dest);
    static TConvertStatus InternalReadTimeStamp(const void* Source, TTimeStamp& ts);
    static TConvertStatus InternalReadSQLTimeStamp(const void* Source, TSQLTimeStamp& SQLTimeStamp);
    static TConvertStatus InternalReadSQLTimeStampOffset(const void* Source,
                                                         TSQLTimeStampOffset& SQLTimeStampOffset);

    // --- other
    static void ChangeDecimalSeparator(std::string& Num, char NewDecimalSeparator);
    static void ChangeDecimalSeparator(std::string& Num);
};

// The divisors that drop the digits beyond a scale of 0 to 3 from a dtBCD
// value.
inline constexpr std::int32_t DecValue[4] = {10000, 1000, 100, 10};
inline constexpr double MaxSingle = 3.4E38;
inline constexpr double MaxDouble = 1.7E308;
// Zero with precision 8 and 2 places.
const TBcd& Bcd_0();
// The settings the date and time text parsers start from: a copy of the
// process's date, time and decimal settings taken when first used.
const TFormatSettings& InternalFormatSettings();
// The variant object a variant cell of a converter buffer points at; a cell
// without one is a broken contract.
class TVariantObject;
TVariantObject& VariantCellObject(const void* cell);
