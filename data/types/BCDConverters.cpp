// BCD and FMTBCD source converters: the two decimal forms into the other
// types.
#include "data/types/detail/ConvertCore.h"
#include "framework/Bcd.h"
#include "framework/NumberFormat.h"

#include <algorithm>

using namespace types_detail;
using namespace storage_detail;

namespace {

// The text of a dtBCD value: no separator for a whole value, otherwise the
// fraction digits without trailing zeros.
std::string BCDText(std::int64_t raw) {
    // Remainder and quotient both take the sign of raw: -12345 gives r = -2345 and whole = -1.
    const std::int64_t r = raw % 10000;
    const std::int64_t whole = raw / 10000;
    if (r == 0) return IntToStr(whole);
    std::string frac = std::to_string(r < 0 ? -r : r);
    // The remainder loses its leading zeros as text, so they are put back: raw 10050 gives "50",
    // then "0050", then "005" after trimming, and the result reads 1.005.
    frac.insert(frac.begin(), 4 - frac.size(), '0');
    // Ends before the string is empty, since r is not zero here and so has a nonzero digit.
    while (frac.back() == '0')
        frac.pop_back();
    // The sign comes from raw, not from whole, which is 0 for values between -1 and 0: raw -5000
    // must read -0.5.
    std::string text = raw < 0 ? "-" : "";
    text += std::to_string(whole < 0 ? -whole : whole);
    text += DecimalSeparator();
    return text + frac;
}

// The integer part of a dtBCD value (or none), with the fraction status.
TConvertStatus BCDToInteger(std::int64_t raw, TDataType D, void* dest, bool ignore) {
    TConvertStatus status = raw % 10000 != 0 ? csFractionTruncated : csSuccess;
    __int128 n = raw / 10000;
    // Every negative value is out of range for dtUInt64, even one whose integer part is 0, such as
    // -0.5 (raw -5000). This status replaces that of the fraction, and 0 is what gets stored when
    // errors are ignored.
    if (D == dtUInt64 && raw < 0) status = csValueOutOfRange, n = 0;
    if (status != csSuccess && !ignore) return status;
    return First(status, StoreIntegerTo(n, D, dest, ignore));
}

// The integer part of a packed decimal through its text.
TConvertStatus FMTBCDToInteger(const TBcd& b, TDataType D, void* dest, bool ignore) {
    // Decided on the original value, because the fraction is gone once the number is brought to
    // zero places.
    TConvertStatus status = IsBcdInt(b) ? csSuccess : csFractionTruncated;
    TBcd whole;
    // The low six bits hold the number of decimal places; the upper two are flags and must be
    // masked off.
    const int places = b.SignSpecialPlaces & 0x3F;
    // The precision asked for is the count of digits before the point, but at least one: 0.25 held
    // as 2 digits with 2 places would otherwise ask for none.
    NormalizeBcd(b, whole, std::max(b.Precision - places, 1), 0);
    TFormatSettings dot = FormatSettings();
    dot.DecimalSeparator = '.';
    const std::string text = BcdToStr(whole, dot);
    // An integer part beyond 64 bits is out of range (clamped under
    // ignore), not an exception out of the converter.
    __int128 n = 0;
    std::int64_t i;
    std::uint64_t u;
    const bool negative = !text.empty() && text[0] == '-';
    // A small negative value can lose its sign's meaning along with its fraction, so "-0" is taken
    // as plain zero before the parsers see it.
    if (text == "-0" || text == "0") {
        n = 0;
    } else if (TryStrToInt64(text, i)) {
        // The signed parse goes first and covers all negative values; the unsigned one then adds
        // the range from 2^63 to 2^64 - 1.
        n = i;
    } else if (!negative && TryStrToUInt64(text, u)) {
        n = u;
    } else {
        if (status == csSuccess) status = csValueOutOfRange;
        // One step beyond the 64-bit range on the side of the sign, so that StoreIntegerTo gets a
        // number that no 64-bit destination can hold, and knows which end was passed.
        n = negative ? __int128(INT64_MIN) - 1 : __int128(UINT64_MAX) + 1;
    }
    if (status != csSuccess && !ignore) return status;
    // Booleans are stored as a 16-bit -1 or 0, judged by the integer part: 0.5 under ignore stores
    // 0 and still returns csFractionTruncated.
    if (D == dtBoolean) {
        Store<std::int16_t>(dest, n != 0 ? -1 : 0);
        return status;
    }
    return First(status, StoreIntegerTo(n, D, dest, ignore));
}

// The source is a 64-bit integer holding the value times 10000, so 1.5 is 15000. Integer
// destinations leave before the switch.
TConvertStatus FromBCD(TConvertInfo& ci, TDataType D) {
    const std::int64_t raw = Load<std::int64_t>(ci.Source);
    if (IsIntegerType(D)) return BCDToInteger(raw, D, ci.Dest, ci.IgnoreConvertErrors);
    switch (D) {
    case dtSingle:
    case dtFloat:
    case dtCurrency:
    case dtExtended:
        StoreFloatTo(static_cast<long double>(raw) / 10000.0L, D, ci.Dest);
        return csSuccess;
    case dtBCD:
        return TDataConverters::WriteInt64AsBCD(raw, ci.Dest, ci.DestLen, ci.DestScale,
                                                ci.IgnoreConvertErrors);
    case dtFMTBCD: {
        // Four places always, so the fitting sees the scale of the value.
        std::string text = raw < 0 ? "-" : "";
        // Negated as unsigned, because the smallest 64-bit integer has no positive signed
        // counterpart.
        const unsigned long long a = raw < 0 ? 0ULL - static_cast<unsigned long long>(raw) : raw;
        std::string frac = std::to_string(a % 10000);
        frac.insert(frac.begin(), 4 - frac.size(), '0');
        // Raw -5000 becomes "-0.5000". The literal point must match the separator set in dot,
        // whatever the current format settings are.
        text += std::to_string(a / 10000) + "." + frac;
        TFormatSettings dot = FormatSettings();
        dot.DecimalSeparator = '.';
        return TDataConverters::InternalBCDToFMTBCD(StrToBcd(text, dot), ci.Dest, ci.DestLen, ci.DestScale,
                                                    ci.IgnoreConvertErrors);
    }
    case dtBoolean: {
        const TConvertStatus status = raw % 10000 != 0 ? csFractionTruncated : csSuccess;
        if (status != csSuccess && !ci.IgnoreConvertErrors) return status;
        // Only the integer part counts, as in FMTBCDToInteger: 0.5 is false when errors are
        // ignored.
        Store<std::int16_t>(ci.Dest, raw / 10000 != 0 ? -1 : 0);
        return status;
    }
    case dtString:
    case dtExtString:
    case dtWideString:
    case dtExtWideString:
    case dtMemo:
    case dtWideMemo:
        return WriteNumericText(ci, D, BCDText(raw));
    case dtBytes:
    case dtVarBytes:
    case dtExtBytes:
    case dtExtVarBytes:
    case dtBlob:
        // Byte destinations get the eight bytes of the scaled integer itself, not its text.
        return WriteRawBytes(ci, D, ci.Source, 8);
    case dtVariant:
        // Goes through double, so values with more digits than a double holds lose their last
        // places.
        VariantAt(ci.Dest).Value = Variant(double(raw) / 10000.0);
        return csSuccess;
    default:
        return csInvalidDataMapping;
    }
}

TConvertStatus FromFMTBCD(TConvertInfo& ci, TDataType D) {
    TBcd b = Load<TBcd>(ci.Source);
    // Byte destinations take the image as it lies, so it need not be well formed for them.
    const bool raw = D == dtBytes || D == dtVarBytes || D == dtExtBytes || D == dtExtVarBytes || D == dtBlob;
    if (!raw && !WellFormedBcd(b)) {
        // A malformed packed decimal is no number; ignoring errors reads it
        // as zero.
        if (!ci.IgnoreConvertErrors) return csInvalidNumericValue;
        // The nested call reads its value through ci.Source, so that is pointed at the local zero.
        // It has to be put back before returning, as b ends with this call.
        b = Bcd_0();
        void* source = ci.Source;
        ci.Source = &b;
        const TConvertStatus status = FromFMTBCD(ci, D);
        ci.Source = source;
        return First(csInvalidNumericValue, status);
    }
    if (IsIntegerType(D) || D == dtBoolean) return FMTBCDToInteger(b, D, ci.Dest, ci.IgnoreConvertErrors);
    switch (D) {
    case dtSingle:
    case dtFloat:
    case dtCurrency:
    case dtExtended:
        StoreFloatTo(BcdToDouble(b), D, ci.Dest);
        return csSuccess;
    case dtBCD:
        return TDataConverters::InternalFMTBCDToBCDAsInt64(b, ci.Dest, ci.DestLen, ci.DestScale,
                                                           ci.IgnoreConvertErrors);
    case dtFMTBCD:
        return TDataConverters::InternalBCDToFMTBCD(b, ci.Dest, ci.DestLen, ci.DestScale,
                                                    ci.IgnoreConvertErrors);
    case dtString:
    case dtExtString:
    case dtWideString:
    case dtExtWideString:
    case dtMemo:
    case dtWideMemo:
        return WriteNumericText(ci, D, BcdToStr(b));
    case dtBytes:
    case dtVarBytes:
    case dtExtBytes:
    case dtExtVarBytes:
    case dtBlob:
        // Copies from ci.Source, the full 34 bytes of the packed decimal, untouched by any check.
        return WriteRawBytes(ci, D, ci.Source, 34);
    case dtVariant:
        VariantAt(ci.Dest).Value = Variant(BcdToDouble(b));
        return csSuccess;
    default:
        return csInvalidDataMapping;
    }
}

// Carries the two types, known at compile time, into the run-time argument of the shared
// functions, so that each pair has a plain function address for the table.
template <TDataType S, TDataType D> struct BCDConv {
    static TConvertStatus Run(TConvertInfo& ci) { return S == dtBCD ? FromBCD(ci, D) : FromFMTBCD(ci, D); }
};

// The decimal sources convert to themselves too (fitting to a precision
// and scale), so the list names both.
template <TDataType S, TDataType... Ds> void AddDecimalRow(ConverterTable& t) {
    (t.Set(S, Ds, &BCDConv<S, Ds>::Run), ...);
}

// Used inside a template argument list, hence no comma at the end. A type added here needs a
// branch in both FromBCD and FromFMTBCD, or its table entry only returns csInvalidDataMapping.
#define MT_DECIMAL_DESTS                                                                                     \
    dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtUInt64, dtSingle, dtFloat, dtExtended, \
        dtBCD, dtFMTBCD, dtBoolean, dtString, dtWideString, dtExtString, dtExtWideString, dtMemo,            \
        dtWideMemo, dtBytes, dtVarBytes, dtExtBytes, dtExtVarBytes, dtVariant, dtBlob

} // namespace

// Both decimal sources take the same destinations, so one list fills both rows.
void types_detail::RegisterBCDConverters(ConverterTable& t) {
    AddDecimalRow<dtBCD, MT_DECIMAL_DESTS>(t);
    AddDecimalRow<dtFMTBCD, MT_DECIMAL_DESTS>(t);
}
