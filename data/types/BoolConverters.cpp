// Boolean source converters: a Boolean as 1 or 0, as the words True and
// False, or as its two bytes.
#include "data/types/detail/ConvertCore.h"

using namespace types_detail;
using namespace storage_detail;

namespace {

// Runs the whole Boolean row through one body: BoolConv fixes D at compile time,
// RegisterBoolConverters lists the targets, and the switch on D picks the writer. The source is
// read as 16 bits and reduced to b first, so a stored -1 and a stored 1 both come out as 1 or
// True.
TConvertStatus FromBool(TConvertInfo& ci, TDataType D) {
    const bool b = Load<std::int16_t>(ci.Source) != 0;
    if (IsIntegerType(D)) return StoreIntegerTo(b ? 1 : 0, D, ci.Dest, ci.IgnoreConvertErrors);
    switch (D) {
    case dtSingle:
    case dtFloat:
    case dtCurrency:
    case dtExtended:
        StoreFloatTo(b ? 1.0L : 0.0L, D, ci.Dest);
        return csSuccess;
    case dtBCD:
        return TDataConverters::WriteInt64AsBCD(b ? 10000 : 0, ci.Dest, ci.DestLen, ci.DestScale,
                                                ci.IgnoreConvertErrors);
    case dtFMTBCD:
        return TDataConverters::InternalBCDToFMTBCD(StrToBcd(b ? "1" : "0"), ci.Dest, ci.DestLen,
                                                    ci.DestScale, ci.IgnoreConvertErrors);
    case dtString:
    case dtExtString:
    case dtWideString:
    case dtExtWideString:
    case dtMemo:
    case dtWideMemo:
        return WriteUtf8To(ci, D, b ? "True" : "False", true);
    case dtBytes:
    case dtVarBytes:
    case dtExtBytes:
    case dtExtVarBytes:
    case dtBlob: {
        // The image is rebuilt from b instead of copying the source, so a stored -1 gives the
        // bytes of 1. The length 2 below is the size of this variable and must change with its
        // type.
        const std::int16_t image = b ? 1 : 0;
        return WriteRawBytes(ci, D, &image, 2);
    }
    case dtVariant:
        VariantAt(ci.Dest).Value = Variant(b);
        return csSuccess;
    // A target without a branch is reported as a status, not raised.
    default:
        return csInvalidDataMapping;
    }
}

template <TDataType S, TDataType D> struct BoolConv {
    static TConvertStatus Run(TConvertInfo& ci) { return FromBool(ci, D); }
};

} // namespace

void types_detail::RegisterBoolConverters(ConverterTable& t) {
    // The source type comes first, then the targets. A type added here also needs a branch in
    // FromBool, or its conversion returns csInvalidDataMapping.
    AddRow<BoolConv, dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtUInt64,
           dtSingle, dtFloat, dtExtended, dtBCD, dtFMTBCD, dtString, dtWideString, dtExtString,
           dtExtWideString, dtMemo, dtWideMemo, dtBytes, dtVarBytes, dtExtBytes, dtExtVarBytes, dtVariant,
           dtBlob>(t);
}
