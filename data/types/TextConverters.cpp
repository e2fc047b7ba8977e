// Text source converters: 8-bit and UTF-16 text, inline or in the string
// heap, parsed into numbers, dates and GUIDs, or copied into other text,
// memos, bytes and variants.
#include "data/storage/AnsiText.h"
#include "data/storage/MemData.h"
#include "data/storage/MemUtils.h"
#include "data/types/detail/ConvertCore.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"

#include <cmath>

using namespace types_detail;
using namespace storage_detail;

namespace {

// Bytes up to and including the space count as blank, so tabs, line ends and control characters go
// too. The casts to unsigned char keep UTF-8 bytes of 128 and above from comparing as negative and
// being cut off. An all-blank text gives an empty string, since b runs up to e and the second loop
// then has nothing to do.
std::string TrimBlanks(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return std::string(s.substr(b, e - b));
}

// Reads the text as a whole number first and as a floating-point number only if that fails, so
// large integers keep all their digits. Text such as "1e3" or "12.7" takes the second path. With
// IgnoreConvertErrors off, a failed parse returns before anything is written to Dest.
TConvertStatus ParseInteger(TConvertInfo& ci, TDataType D, const std::string& t) {
    // 128 bits hold the full range of both Int64 and UInt64, so one variable serves every
    // destination. It stays 0 when the text is no number or is out of range, and that 0 is what
    // gets stored under IgnoreConvertErrors.
    __int128 v = 0;
    TConvertStatus status = csSuccess;
    std::int64_t i;
    std::uint64_t u;
    double x;
    if (D == dtUInt64 ? TryStrToUInt64(t, u) : TryStrToInt64(t, i)) {
        v = D == dtUInt64 ? __int128(u) : __int128(i);
    } else if (TryStrToFloat(t, x)) {
        const long double lo = D == dtUInt64 ? 0.0L : -9223372036854775808.0L;
        // The upper bounds are 2^63 and 2^64, one above the largest value, and are tested with >=.
        // The largest values themselves have no exact double, and a double equal to the bound
        // would not fit the cast below.
        const long double hi = D == dtUInt64 ? 18446744073709551616.0L : 9223372036854775808.0L;
        if (std::isnan(x) || x < lo || x >= hi) {
            status = csValueOutOfRange;
        } else {
            // Truncation is towards zero: "12.7" gives 12 and "-3.9" gives -3, both with
            // csFractionTruncated. The range test above has to come first, because casting a
            // double that does not fit is undefined.
            const double whole = std::trunc(x);
            v = D == dtUInt64 ? __int128(static_cast<unsigned long long>(whole))
                              : __int128(static_cast<long long>(whole));
            if (whole != x) status = csFractionTruncated;
        }
    } else {
        status = csInvalidIntegerValue;
    }
    if (status != csSuccess && !ci.IgnoreConvertErrors) return status;
    // The value is only known to fit 64 bits here. Fitting it to a narrower D, such as 300 into
    // dtInt8, is left to StoreIntegerTo, and the greater of the two status values is returned.
    const TConvertStatus store = StoreIntegerTo(v, D, ci.Dest, ci.IgnoreConvertErrors);
    return std::max(status, store);
}

// A decimal text with an exponent ("12.5e2") rewritten without one.
bool WithoutExponent(const std::string& t, std::string& out) {
    // Works on the characters alone and never goes through a double, so no digit is rounded. For
    // "12.5e2" the digits are "125" and the separator moves from position 2 to 4, which needs one
    // more zero: "1250". It returns false, leaving out unset, if there is no exponent or the text
    // is malformed.
    const size_t e = t.find_first_of("eE");
    if (e == std::string::npos) return false;
    int exponent;
    // The limit of 100 either way also bounds how many zeros the padding below can add.
    if (!TryStrToInt(t.substr(e + 1), exponent) || exponent < -100 || exponent > 100) return false;
    std::string m = t.substr(0, e);
    std::string sign;
    if (!m.empty() && (m[0] == '-' || m[0] == '+')) sign = m[0] == '-' ? "-" : "", m.erase(0, 1);
    const char sep = DecimalSeparator();
    const size_t p = m.find(sep);
    std::string digits = m, frac;
    if (p != std::string::npos) digits = m.substr(0, p), frac = m.substr(p + 1);
    if (digits.empty() && frac.empty()) return false;
    // Only the first separator was split off, so a second one, or a sign inside the number, is
    // still in the digits and is refused here.
    for (char c : digits + frac)
        if (c < '0' || c > '9') return false;
    std::string all = digits + frac;
    int point = int(digits.size()) + exponent;
    // A separator left of the first digit needs leading zeros. "12.5e-3" puts it at 2 - 3 = -1, so
    // "125" becomes "0125", the position becomes 0, and the result is "0", the separator and
    // "0125".
    if (point < 0) all.insert(0, size_t(-point), '0'), point = 0;
    if (point > int(all.size())) all.append(size_t(point) - all.size(), '0');
    out = sign + (point == 0 ? "0" : all.substr(0, size_t(point)));
    if (size_t(point) < all.size()) out += sep + all.substr(size_t(point));
    return true;
}

TConvertStatus ParseDecimal(TConvertInfo& ci, TDataType D, const std::string& t) {
    TBcd bcd;
    TConvertStatus status = csSuccess;
    std::string plain;
    // Blank text, already trimmed by the caller, counts as zero and is no error.
    if (t.empty()) {
        // The text is tried as it stands first, then again with its exponent written out. When
        // both fail, the error is returned at once, or under IgnoreConvertErrors a zero is stored
        // and the error still reported.
        bcd = IntegerToBcd(0);
    } else if (!TryStrToBcd(t, bcd) && !(WithoutExponent(t, plain) && TryStrToBcd(plain, bcd))) {
        if (!ci.IgnoreConvertErrors) return csInvalidNumericValue;
        status = csInvalidNumericValue;
        bcd = IntegerToBcd(0);
    }
    // Both writers get the destination's length and scale and can fail on their own, so their
    // status is merged with that of the parse.
    const TConvertStatus write =
        D == dtBCD ? TDataConverters::InternalFMTBCDToBCDAsInt64(bcd, ci.Dest, ci.DestLen, ci.DestScale,
                                                                 ci.IgnoreConvertErrors)
                   : TDataConverters::InternalBCDToFMTBCD(bcd, ci.Dest, ci.DestLen, ci.DestScale,
                                                          ci.IgnoreConvertErrors);
    return std::max(status, write);
}

} // namespace

// Common end point for text of either width. A failed parse returns its error status in both
// modes; IgnoreConvertErrors decides only whether a substitute value is written to Dest first.
// Numbers and Booleans are trimmed here, while dates, times and GUIDs are passed on with their
// blanks.
TConvertStatus types_detail::ParseTextTo(TConvertInfo& ci, TDataType D, const std::u16string& text) {
    const std::string utf8 = Utf16ToUtf8(text);
    const bool ignore = ci.IgnoreConvertErrors;
    if (IsIntegerType(D)) return ParseInteger(ci, D, TrimBlanks(utf8));
    switch (D) {
    case dtSingle:
    case dtFloat:
    case dtCurrency:
    case dtExtended: {
        double x;
        if (!TryStrToFloat(TrimBlanks(utf8), x)) {
            if (!ignore) return csInvalidNumericValue;
            StoreFloatTo(0, D, ci.Dest);
            return csInvalidNumericValue;
        }
        // A double can be valid and still exceed a single. "1e39" gives csValueOutOfRange, and
        // under IgnoreConvertErrors the nearest limit, MaxSingle, is stored.
        if (D == dtSingle && (std::isnan(x) || x < -MaxSingle || x > MaxSingle)) {
            if (!ignore) return csValueOutOfRange;
            Store<float>(ci.Dest, float(x > 0 ? MaxSingle : -MaxSingle));
            return csValueOutOfRange;
        }
        StoreFloatTo(x, D, ci.Dest);
        return csSuccess;
    }
    case dtBCD:
    case dtFMTBCD:
        return ParseDecimal(ci, D, TrimBlanks(utf8));
    case dtBoolean: {
        const std::string t = TrimBlanks(utf8);
        double x;
        bool b;
        // Numbers are tried before words: "0" is false and any other number, such as "-2", is
        // true. The words are compared without regard to case.
        if (TryStrToFloat(t, x))
            b = x != 0;
        else if (AnsiSameText(t, "True"))
            b = true;
        else if (AnsiSameText(t, "False"))
            b = false;
        else {
            if (!ignore) return csInvalidBooleanValue;
            Store<std::int16_t>(ci.Dest, 0);
            return csInvalidBooleanValue;
        }
        // True is stored as -1, all 16 bits set, and false as 0.
        Store<std::int16_t>(ci.Dest, b ? -1 : 0);
        return csSuccess;
    }
    case dtDate:
        return TDataConverters::InternalStrToDate(utf8, ci.Format, ci.Dest, ignore);
    case dtTime:
        return TDataConverters::InternalStrToTime(utf8, ci.Format, ci.Dest, ignore);
    case dtDateTime: {
        double dt = 0;
        TConvertStatus status = csSuccess;
        if (!TDataConverters::ConvertStrToDateTime(utf8, ci.Format, dt)) {
            if (!ignore) return csInvalidDateTimeValue;
            status = csInvalidDateTimeValue;
            dt = 0;
        }
        // The destination holds a count of milliseconds in a double, not the day number that dt
        // holds. A failed parse under IgnoreConvertErrors stores day 0, 30 December 1899, in that
        // same form.
        Store<double>(ci.Dest, TimeStampToMSecs(DateTimeToTimeStamp(dt)));
        return status;
    }
    case dtSQLTimeStamp:
    case dtSQLTimeStampOffset: {
        TSQLTimeStampOffset o;
        TSQLTimeStamp t;
        TConvertStatus status = csSuccess;
        if (!TDataConverters::ConvertStrToSQLTimeStamp(utf8, ci.Format, t)) {
            if (!ignore) return csInvalidDateTimeValue;
            status = csInvalidDateTimeValue;
            t = DateTimeToSQLTimeStamp(0);
        }
        // Both record kinds begin with the same 16-byte timestamp, so one buffer serves both, and
        // only the number of bytes copied to Dest differs: 16 or 20.
        std::memcpy(static_cast<void*>(&o), &t, 16);
        std::memcpy(ci.Dest, &o, D == dtSQLTimeStamp ? 16 : 20);
        return status;
    }
    case dtGuid: {
        // The GUID parser takes narrow text, so the length is counted again on the converted
        // string; the earlier one counted units of the source.
        const std::string ansi = WideToAnsi(text);
        ci.SourceLen = std::int32_t(ansi.size());
        return TDataConverters::InternalStrToGuid(ansi, ci.SourceLen, ci.Dest, ci.DestLen, ignore);
    }
    default:
        return csInvalidDataMapping;
    }
}

namespace {

bool IsWideText(TDataType t) {
    return t == dtWideString || t == dtExtWideString;
}
bool IsHeapText(TDataType t) {
    return t == dtExtString || t == dtExtWideString;
}

// The address of the characters of a text source (the heap buffer for the
// heap kinds), with a negative SourceLen measured.
const void* TextAddress(TConvertInfo& ci, TDataType S) {
    // A heap kind has a pointer in its cell instead of characters, so it takes one more load.
    const void* p = IsHeapText(S) ? LoadCell(ci.Source) : ci.Source;
    static const char16_t empty[1] = {0};
    // A null pointer reads as empty text. The single char16_t zero ends a string of either width.
    if (!p) p = empty;
    if (ci.SourceLen < 0) {
        std::int32_t n = 0;
        if (IsWideText(S))
            while (static_cast<const char16_t*>(p)[n] != 0)
                ++n;
        else
            while (static_cast<const char*>(p)[n] != 0)
                ++n;
        // The measured length is written back in characters, not bytes. Callers must therefore
        // read SourceLen only after this call.
        ci.SourceLen = n;
    }
    return p;
}

// Handles every text source for every destination: text is copied or changed in width here, and
// whatever is not listed in the switch goes to ParseTextTo.
TConvertStatus FromText(TConvertInfo& ci, TDataType S, TDataType D) {
    const bool wide = IsWideText(S);
    // Variants are dealt with before the cross-width rule below, so a negative length is always
    // measured for them.
    if (D == dtVariant) {
        const void* p = TextAddress(ci, S);
        Variant v =
            wide ? Variant(std::u16string_view(static_cast<const char16_t*>(p), size_t(ci.SourceLen)))
                 : Variant::FromAnsi(std::string_view(static_cast<const char*>(p), size_t(ci.SourceLen)));
        VariantAt(ci.Dest).Value = std::move(v);
        return csSuccess;
    }
    // A cross-width copy of a zero-terminated text converts an empty one.
    const bool crossWidth = (IsTextType(D) || D == dtMemo || D == dtWideMemo) && wide != IsWideType(D);
    if (ci.SourceLen < 0 && crossWidth) ci.SourceLen = 0;
    const void* p = TextAddress(ci, S);
    const auto* a = static_cast<const char*>(p);
    const auto* w = static_cast<const char16_t*>(p);
    // The length in units of the source. It is kept apart because ci.SourceLen is replaced after a
    // change of width.
    const std::int32_t n = ci.SourceLen;
    switch (D) {
    case dtString:
    case dtExtString:
    case dtWideString:
    case dtExtWideString: {
        const bool toWide = IsWideText(D);
        // Both buffers are declared outside the branches because a or w may point into them until
        // the writer has returned.
        std::string ansi;
        std::u16string utf16;
        if (toWide && !wide) {
            utf16 = AnsiToWide(std::string_view(a, size_t(n)));
            w = utf16.c_str();
            // The count can change with the width, since one character may take several bytes in a
            // multi-byte code page.
            ci.SourceLen = std::int32_t(utf16.size());
        } else if (!toWide && wide) {
            ansi = WideToAnsi(std::u16string_view(w, size_t(n)));
            a = ansi.c_str();
            ci.SourceLen = std::int32_t(ansi.size());
        }
        switch (D) {
        case dtString:
            return TDataConverters::InternalWritePAChar(a, ci.SourceOffset, ci.SourceLen, ci.Dest,
                                                        ci.DestOffset, ci.DestLen, ci.IgnoreConvertErrors);
        case dtExtString:
            return TDataConverters::InternalWriteExtPAChar(ci.StringHeap, a, ci.SourceOffset, ci.SourceLen,
                                                           ci.Dest, ci.DestOffset, ci.DestLen,
                                                           ci.IgnoreConvertErrors);
        case dtWideString:
            return TDataConverters::InternalWritePWChar(w, ci.SourceOffset, ci.SourceLen, ci.Dest,
                                                        ci.DestOffset, ci.DestLen, ci.IgnoreConvertErrors);
        default:
            return TDataConverters::InternalWriteExtPWChar(ci.StringHeap, w, ci.SourceOffset, ci.SourceLen,
                                                           ci.Dest, ci.DestOffset, ci.DestLen,
                                                           ci.IgnoreConvertErrors);
        }
    }
    case dtMemo: {
        // Built from the length and not up to a terminator, so zeros inside the text are kept.
        const std::string ansi =
            wide ? WideToAnsi(std::u16string_view(w, size_t(n))) : std::string(a, size_t(n));
        return TDataConverters::InternalAStrToMemo(ansi, ci.SourceOffset, ci.SourceLen, ci.Dest,
                                                   ci.DestOffset, ci.DestLen, ci.IgnoreConvertErrors);
    }
    case dtWideMemo:
    case dtBlob: {
        // The blob shares this path and differs only in the last argument, which is true for a
        // wide memo alone.
        const std::u16string utf16 =
            wide ? std::u16string(w, size_t(n)) : AnsiToWide(std::string_view(a, size_t(n)));
        return TDataConverters::InternalWStrToWideMemo(utf16, ci.SourceOffset, ci.SourceLen, ci.Dest,
                                                       ci.DestOffset, ci.DestLen, ci.IgnoreConvertErrors,
                                                       D == dtWideMemo);
    }
    case dtBytes:
    case dtVarBytes:
    case dtExtBytes:
    case dtExtVarBytes: {
        // Byte destinations take the characters unconverted, in the width they have, and count in
        // bytes: 5 UTF-16 units become a length of 10.
        if (wide) ci.SourceLen = n * 2;
        switch (D) {
        case dtBytes:
            return TDataConverters::InternalCopyToBytes(p, ci.SourceOffset, ci.SourceLen, ci.Dest,
                                                        ci.DestOffset, ci.DestLen, ci.IgnoreConvertErrors);
        case dtVarBytes:
            return TDataConverters::InternalCopyToVarBytes(p, ci.SourceOffset, ci.SourceLen, ci.Dest,
                                                           ci.DestOffset, ci.DestLen, ci.IgnoreConvertErrors);
        case dtExtBytes:
            return TDataConverters::InternalCopyToExtBytes(ci.StringHeap, p, ci.SourceOffset, ci.SourceLen,
                                                           ci.Dest, ci.DestOffset, ci.DestLen,
                                                           ci.IgnoreConvertErrors);
        default:
            return TDataConverters::InternalCopyToExtVarBytes(ci.StringHeap, p, ci.SourceOffset, ci.SourceLen,
                                                              ci.Dest, ci.DestOffset, ci.DestLen,
                                                              ci.IgnoreConvertErrors);
        }
    }
    default: {
        // ParseTextTo takes UTF-16 only, so narrow text is widened first and both widths are
        // parsed by the same rules.
        const std::u16string utf16 =
            wide ? std::u16string(w, size_t(n)) : AnsiToWide(std::string_view(a, size_t(n)));
        return ParseTextTo(ci, D, utf16);
    }
    }
}

// Fixes the two types at compile time, so that each pair has a plain function whose address the
// table can hold.
template <TDataType S, TDataType D> struct TextConv {
    static TConvertStatus Run(TConvertInfo& ci) { return FromText(ci, S, D); }
};

// Every text kind converts to itself too (a bounded copy).
template <TDataType S, TDataType... Ds> void AddTextRow(ConverterTable& t) {
    (t.Set(S, Ds, &TextConv<S, Ds>::Run), ...);
}

// A macro because a list of template arguments cannot be kept in a variable. It must not end in a
// comma: it is followed by either a closing bracket or a further destination.
#define MT_TEXT_DESTS                                                                                        \
    dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtUInt64, dtSingle, dtFloat, dtExtended, \
        dtBCD, dtFMTBCD, dtBoolean, dtDate, dtTime, dtDateTime, dtSQLTimeStamp, dtSQLTimeStampOffset,        \
        dtGuid, dtString, dtExtString, dtWideString, dtExtWideString, dtMemo, dtWideMemo, dtBytes,           \
        dtVarBytes, dtExtBytes, dtExtVarBytes, dtVariant

} // namespace

// The four kinds share one list of destinations, and the two wide kinds add dtBlob.
void types_detail::RegisterTextConverters(ConverterTable& t) {
    AddTextRow<dtString, MT_TEXT_DESTS>(t);
    AddTextRow<dtExtString, MT_TEXT_DESTS>(t);
    AddTextRow<dtWideString, MT_TEXT_DESTS, dtBlob>(t);
    AddTextRow<dtExtWideString, MT_TEXT_DESTS, dtBlob>(t);
}
