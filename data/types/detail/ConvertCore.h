// What the converter families share beyond the primitives: reading and
// writing value cells, the output steps several families reuse, and the
// table through which each family offers its converters.
#pragma once

#include "data/storage/MemBlob.h"
#include "data/storage/MemDataTypes.h"
#include "data/types/DataConverters.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace types_detail {

// ---- cells -------------------------------------------------------------------------

template <class T> T Load(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T> void Store(void* p, const T& v) {
    std::memcpy(p, &v, sizeof v);
}
inline void* LoadCell(const void* cell) {
    return Load<void*>(cell);
}
inline void StoreCell(void* cell, void* p) {
    Store<void*>(cell, p);
}
// The 10-byte extended value of dtExtended.
long double LoadExtended(const void* p);
void StoreExtended(void* p, long double v);

// The blob of a dtBlob/dtMemo/dtWideMemo cell; raises EAssertionFailed
// when the cell holds none.
TBlob& BlobAt(const void* cell);
TVariantObject& VariantAt(const void* cell);

// ---- type groups -----------------------------------------------------------------------

bool IsIntegerType(TDataType t);
bool IsFloatType(TDataType t); // single, float, currency, extended
bool IsTextType(TDataType t);  // the four text types
bool IsWideType(TDataType t);  // UTF-16 text, inline or heap, and wide memos
bool IsBytesType(TDataType t);
// The size of a fixed-size value's raw image; 0 for other types.
int ImageSize(TDataType t);

// ---- output steps ------------------------------------------------------------------------

// Writes 8-bit text (ANSI) into a text or memo destination D: the string
// types take it from its first character, memos from SourceOffset. For the
// four string types a cut reports csValueOverflow when OverflowStatus is
// set (typed values rendered as text), else csStringTruncated.
TConvertStatus WriteAnsiTo(TConvertInfo& ci, TDataType D, const std::string& ansi, bool overflowStatus);
TConvertStatus WriteWideTo(TConvertInfo& ci, TDataType D, const std::u16string& wide, bool overflowStatus);
// UTF-8 text (what the platform formatters give) into D, converted to
// the destination's width.
TConvertStatus WriteUtf8To(TConvertInfo& ci, TDataType D, const std::string& utf8, bool overflowStatus);
// The numeric text output step: a text of a number that does not fit
// reports csFractionTruncated when its integer part fits, else
// csValueOverflow.
TConvertStatus WriteNumericText(TConvertInfo& ci, TDataType D, const std::string& text);
// The raw-bytes output step: n bytes at p into a bytes or blob destination;
// only dtExtBytes reports the written length back.
TConvertStatus WriteRawBytes(TConvertInfo& ci, TDataType D, const void* p, int n);
// A floating value into a dtBCD destination (rule of the float family);
// Currency softens the fraction test.
TConvertStatus FloatToBCDValue(long double v, void* dest, std::int32_t destLen, std::int32_t destScale,
                               bool ignore, bool currency);
// A floating value into a dtFMTBCD destination through its text.
TConvertStatus FloatToFMTBCDValue(long double v, void* dest, std::int32_t destLen, std::int32_t destScale,
                                  bool ignore);
// Stores an integer into an integer destination, clamping under ignore.
TConvertStatus StoreIntegerTo(__int128 v, TDataType D, void* dest, bool ignore);
// Stores a floating value into a floating destination of the given type.
void StoreFloatTo(long double v, TDataType D, void* dest);
// The first status that is not csSuccess.
inline TConvertStatus First(TConvertStatus a, TConvertStatus b) {
    return a != csSuccess ? a : b;
}

// A date-time format cut to fit a text destination of destLen characters:
// a trailing day-half designator goes first, else the milliseconds; a memo
// without a positive length keeps it whole.
std::string FitDateTimeFormat(const std::string& format, std::int32_t destLen, bool memo);

// Whether a packed decimal keeps its own rules: at most 64 digits, no more
// places than digits, every digit a decimal one.
bool WellFormedBcd(const TBcd& b);

// The process decimal separator.
char DecimalSeparator();
// The general text of a floating value (15 significant digits).
std::string FloatText(long double v);

// ---- the converter table --------------------------------------------------------------

class ConverterTable {
public:
    void Set(TDataType S, TDataType D, TConvertFunc f) { FItems[S][D] = f; }
    TConvertFunc Get(TDataType S, TDataType D) const {
        return S < kTypes && D < kTypes ? FItems[S][D] : nullptr;
    }

private:
    static constexpr int kTypes = 42;
    TConvertFunc FItems[kTypes][kTypes] = {};
};

// Each family fills its part of the table.
void RegisterIntegerConverters(ConverterTable& t);
void RegisterFloatConverters(ConverterTable& t);
void RegisterBCDConverters(ConverterTable& t);
void RegisterBoolConverters(ConverterTable& t);
void RegisterDateTimeConverters(ConverterTable& t);
void RegisterSQLTimeStampConverters(ConverterTable& t);
void RegisterTextConverters(ConverterTable& t);
void RegisterBlobConverters(ConverterTable& t);
void RegisterBinaryConverters(ConverterTable& t);
void RegisterVariantConverters(ConverterTable& t);

// Instantiates Conv<S, D> for every D of the list but S itself.
template <template <TDataType, TDataType> class Conv, TDataType S, TDataType... Ds>
void AddRow(ConverterTable& t) {
    (
        [&] {
            if constexpr (S != Ds) t.Set(S, Ds, &Conv<S, Ds>::Run);
        }(),
        ...);
}

// Text shared by the text, memo and blob families: the parse of a decoded
// text into a typed destination (numbers, dates, GUIDs).
TConvertStatus ParseTextTo(TConvertInfo& ci, TDataType D, const std::u16string& text);

// The raw image of a fixed-size value (numbers, Boolean, dates, time
// stamps) from n bytes; a count other than the image size gives sizeError.
TConvertStatus ImageTo(TConvertInfo& ci, TDataType D, const std::uint8_t* p, int n, TConvertStatus sizeError);
// The braced upper-case text of 16 GUID bytes in storage order.
std::string GuidText(const std::uint8_t* bytes);

} // namespace types_detail
