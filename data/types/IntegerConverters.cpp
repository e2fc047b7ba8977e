// Integer source converters: the eight integer types into every type the
// conversion table pairs them with.
#include "data/types/detail/ConvertCore.h"
#include "framework/NumberFormat.h"

using namespace types_detail;
using namespace storage_detail;

namespace {

// Converts the eight integer types by reading the source into an __int128, which holds the full
// signed and unsigned 64-bit ranges, so a single path serves them all. RegisterIntegerConverters
// enters an IntegerConv instance for each pair, and its Run calls FromInteger with the two types.
// Integer destinations are handed to StoreIntegerTo with the ignore flag, other types are handled
// in the switch, and byte destinations copy the source image instead of the widened value.
__int128 ReadInteger(TDataType S, const void* p) {
    switch (S) {
    case dtInt8:
        return Load<std::int8_t>(p);
    case dtUInt8:
        return Load<std::uint8_t>(p);
    case dtInt16:
        return Load<std::int16_t>(p);
    case dtUInt16:
        return Load<std::uint16_t>(p);
    case dtInt32:
        return Load<std::int32_t>(p);
    case dtUInt32:
        return Load<std::uint32_t>(p);
    case dtInt64:
        return Load<std::int64_t>(p);
    default:
        return Load<std::uint64_t>(p);
    }
}

// The casts select the Variant constructor, so the variant keeps the width and sign of the source
// type. They lose nothing, since v was read from that same type.
Variant IntegerVariant(TDataType S, __int128 v) {
    switch (S) {
    case dtInt8:
        return Variant(static_cast<signed char>(v));
    case dtUInt8:
        return Variant(static_cast<unsigned char>(v));
    case dtInt16:
        return Variant(static_cast<short>(v));
    case dtUInt16:
        return Variant(static_cast<unsigned short>(v));
    case dtInt32:
        return Variant(static_cast<int>(v));
    case dtUInt32:
        return Variant(static_cast<unsigned>(v));
    case dtInt64:
        return Variant(static_cast<long long>(v));
    default:
        return Variant(static_cast<unsigned long long>(v));
    }
}

// A negative value can only come from a signed source and fits int64; any other fits uint64, so
// 18446744073709551615 keeps all its digits.
std::string DecimalText(__int128 v) {
    return v < 0 ? IntToStr(std::int64_t(v)) : UIntToStr(std::uint64_t(v));
}

TConvertStatus FromInteger(TConvertInfo& ci, TDataType S, TDataType D) {
    const __int128 v = ReadInteger(S, ci.Source);
    if (IsIntegerType(D)) return StoreIntegerTo(v, D, ci.Dest, ci.IgnoreConvertErrors);
    switch (D) {
    case dtSingle:
    case dtFloat:
    case dtCurrency:
    case dtExtended:
        // Even the largest unsigned 64-bit value is far below the limit of a single, so no range
        // check is needed.
        StoreFloatTo(static_cast<long double>(v), D, ci.Dest);
        return csSuccess;
    case dtBCD: {
        // v × 10,000 must fit 64 bits.
        constexpr __int128 bound = 922337203685477;
        TConvertStatus status = csSuccess;
        __int128 n = v;
        // The bound times 10,000 is 9223372036854770000, just inside int64; one more would give
        // 9223372036854780000, which is outside. With errors ignored the value is clamped to the
        // bound, keeping its sign.
        if (n < -bound || n > bound) {
            if (!ci.IgnoreConvertErrors) return csValueOutOfRange;
            status = csValueOutOfRange;
            n = n < 0 ? -bound : bound;
        }
        // The BCD writer takes the value scaled by 10,000, so 12 goes in as 120000. The product is
        // formed in 128 bits before the cast.
        return First(status, TDataConverters::WriteInt64AsBCD(std::int64_t(n * 10000), ci.Dest, ci.DestLen,
                                                              ci.DestScale, ci.IgnoreConvertErrors));
    }
    case dtFMTBCD:
        // Going through decimal text avoids the 64-bit scaled form, so the bound above does not
        // apply here.
        return TDataConverters::InternalBCDToFMTBCD(StrToBcd(DecimalText(v)), ci.Dest, ci.DestLen,
                                                    ci.DestScale, ci.IgnoreConvertErrors);
    case dtBoolean:
        Store<std::int16_t>(ci.Dest, v != 0 ? -1 : 0);
        return csSuccess;
    case dtString:
    case dtExtString:
    case dtWideString:
    case dtExtWideString:
    case dtMemo:
    case dtWideMemo:
        return WriteUtf8To(ci, D, DecimalText(v), true);
    case dtBytes:
    case dtVarBytes:
    case dtExtBytes:
    case dtExtVarBytes:
    case dtBlob:
        return WriteRawBytes(ci, D, ci.Source, ImageSize(S));
    case dtVariant:
        VariantAt(ci.Dest).Value = IntegerVariant(S, v);
        return csSuccess;
    default:
        return csInvalidDataMapping;
    }
}

template <TDataType S, TDataType D> struct IntegerConv {
    static TConvertStatus Run(TConvertInfo& ci) { return FromInteger(ci, S, D); }
};

#define MT_INTEGER_DESTS                                                                                     \
    dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtUInt64, dtSingle, dtFloat, dtExtended, \
        dtBCD, dtFMTBCD, dtBoolean, dtString, dtWideString, dtExtString, dtExtWideString, dtMemo,            \
        dtWideMemo, dtBytes, dtVarBytes, dtExtBytes, dtExtVarBytes, dtVariant, dtBlob

} // namespace

// The rows share one destination list, which includes the source type itself. A new integer type
// also needs a case in ReadInteger and IntegerVariant, whose defaults treat it as dtUInt64.
void types_detail::RegisterIntegerConverters(ConverterTable& t) {
    AddRow<IntegerConv, dtInt8, MT_INTEGER_DESTS>(t);
    AddRow<IntegerConv, dtUInt8, MT_INTEGER_DESTS>(t);
    AddRow<IntegerConv, dtInt16, MT_INTEGER_DESTS>(t);
    AddRow<IntegerConv, dtUInt16, MT_INTEGER_DESTS>(t);
    AddRow<IntegerConv, dtInt32, MT_INTEGER_DESTS>(t);
    AddRow<IntegerConv, dtUInt32, MT_INTEGER_DESTS>(t);
    AddRow<IntegerConv, dtInt64, MT_INTEGER_DESTS>(t);
    AddRow<IntegerConv, dtUInt64, MT_INTEGER_DESTS>(t);
}
