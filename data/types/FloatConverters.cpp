// Floating-point and currency source converters: single, float (also
// currency, held as a double) and extended into the other types.
#include "data/types/detail/ConvertCore.h"

#include <cmath>

using namespace types_detail;
using namespace storage_detail;

namespace {

// Converts single, float and extended values by widening the source to long double and branching
// on the destination type. RegisterFloatConverters enters one FloatConv instance per pair, and
// each Run calls FromFloat with its two types. Integer destinations go on to FloatToInteger, while
// byte destinations copy the source image and not the widened value. Currency has no row here: it
// is read as a double, and only CurrencyToBCD treats it apart.
long double ReadFloat(TDataType S, const void* p) {
    switch (S) {
    case dtSingle:
        return Load<float>(p);
    case dtExtended:
        return LoadExtended(p);
    default:
        return Load<double>(p);
    }
}

// Checks the value against the 64-bit range first, then leaves the narrower range of D to
// StoreIntegerTo. With errors ignored, a value outside 64 bits or a NaN is passed on as 0 with
// csValueOutOfRange.
TConvertStatus FloatToInteger(long double v, TDataType D, void* dest, bool ignore) {
    constexpr long double two63 = 9223372036854775808.0L;
    long double lo = -two63, hi = two63; // hi is exclusive
    if (D == dtUInt64) lo = 0, hi = 2 * two63;
    TConvertStatus status = csSuccess;
    __int128 n = 0;
    // NaN needs its own test because it compares false with both bounds, and casting it to an
    // integer is undefined. For dtUInt64 the lower bound is 0, so -0.5 is out of range and not a
    // truncated 0.
    if (std::isnan(v) || v < lo || v >= hi) {
        status = csValueOutOfRange;
    } else {
        const long double whole = std::trunc(v);
        // Values from 2^63 up fit only the unsigned cast.
        n = D == dtUInt64 ? __int128(static_cast<unsigned long long>(whole))
                          : __int128(static_cast<long long>(whole));
        // 2.5 gives 2 and csFractionTruncated; without ignore nothing is stored.
        if (whole != v) status = csFractionTruncated;
    }
    if (status != csSuccess && !ignore) return status;
    return First(status, StoreIntegerTo(n, D, dest, ignore));
}

TConvertStatus FromFloat(TConvertInfo& ci, TDataType S, TDataType D) {
    const long double v = ReadFloat(S, ci.Source);
    if (IsIntegerType(D)) return FloatToInteger(v, D, ci.Dest, ci.IgnoreConvertErrors);
    switch (D) {
    case dtSingle: {
        if (std::isnan(v) || v < -MaxSingle || v > MaxSingle) {
            if (!ci.IgnoreConvertErrors) return csValueOutOfRange;
            // NaN is not above 0, so it takes the negative limit, as does a negative overflow.
            Store<float>(ci.Dest, float(v > 0 ? MaxSingle : -MaxSingle));
            return csValueOutOfRange;
        }
        Store<float>(ci.Dest, float(v));
        return csSuccess;
    }
    case dtFloat:
    case dtCurrency:
    case dtExtended:
        StoreFloatTo(v, D, ci.Dest);
        return csSuccess;
    case dtBoolean:
        // The conditional covers the whole "or" expression: any nonzero value or NaN stores -1,
        // the 16-bit true.
        Store<std::int16_t>(ci.Dest, v != 0 || std::isnan(v) ? -1 : 0);
        return csSuccess;
    case dtBCD:
        return FloatToBCDValue(v, ci.Dest, ci.DestLen, ci.DestScale, ci.IgnoreConvertErrors, false);
    case dtFMTBCD:
        return FloatToFMTBCDValue(v, ci.Dest, ci.DestLen, ci.DestScale, ci.IgnoreConvertErrors);
    case dtString:
    case dtExtString:
    case dtWideString:
    case dtExtWideString:
    case dtMemo:
    case dtWideMemo:
        return WriteNumericText(ci, D, FloatText(v));
    case dtBytes:
    case dtVarBytes:
    case dtExtBytes:
    case dtExtVarBytes:
    case dtBlob:
        return WriteRawBytes(ci, D, ci.Source, ImageSize(S));
    case dtVariant:
        VariantAt(ci.Dest).Value = Variant(double(v));
        return csSuccess;
    default:
        return csInvalidDataMapping;
    }
}

template <TDataType S, TDataType D> struct FloatConv {
    static TConvertStatus Run(TConvertInfo& ci) { return FromFloat(ci, S, D); }
};

#define MT_FLOAT_DESTS                                                                                       \
    dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtUInt64, dtSingle, dtFloat, dtExtended, \
        dtBCD, dtFMTBCD, dtBoolean, dtString, dtWideString, dtExtString, dtExtWideString, dtMemo,            \
        dtWideMemo, dtBytes, dtVarBytes, dtExtBytes, dtExtVarBytes, dtVariant, dtBlob

} // namespace

// Differs from the dtFloat to dtBCD entry in the last argument, so currency needs a function of
// its own.
TConvertStatus TDataConverters::CurrencyToBCD(TConvertInfo& ci) {
    return FloatToBCDValue(Load<double>(ci.Source), ci.Dest, ci.DestLen, ci.DestScale, ci.IgnoreConvertErrors,
                           true);
}

void types_detail::RegisterFloatConverters(ConverterTable& t) {
    AddRow<FloatConv, dtSingle, MT_FLOAT_DESTS>(t);
    AddRow<FloatConv, dtFloat, MT_FLOAT_DESTS>(t);
    AddRow<FloatConv, dtExtended, MT_FLOAT_DESTS>(t);
}
