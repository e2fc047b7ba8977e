// Variant values: conversions, operators and comparison.
#include "framework/Variant.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "framework/MathErrors.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "framework/detail/VariantAccess.h"

using framework_detail::IsIntegerKind;
using framework_detail::IsObjectKind;
using framework_detail::IsOrdinalKind;
using framework_detail::IsText;
using framework_detail::kInvalidArg;
using framework_detail::MakeInt;

namespace {

// The texts of variant failures.
constexpr const char* kCouldNotConvert = "Could not convert variant of type (%s) into type (%s)";
constexpr const char* kInvalidVarOp = "Invalid variant operation";
constexpr const char* kRangeCheck = "Range check error converting variant of type (%s) into type (%s)";
constexpr const char* kOverflow = "Variant overflow";
constexpr const char* kBadVarType = "Invalid variant type";

// Marked as not returning so that conversion functions may end on this call without a return
// value, and switch cases after it are not fallen into.
[[noreturn]] void CastError(TVarType from, TVarType to) {
    throw EVariantTypeCastError(Format(kCouldNotConvert, {VarTypeAsText(from), VarTypeAsText(to)}));
}
// For values of a convertible kind that do not fit the target; CastError is for kinds or texts
// that cannot be converted.
[[noreturn]] void RangeError(TVarType from, TVarType to) {
    throw EVariantOverflowError(Format(kRangeCheck, {VarTypeAsText(from), VarTypeAsText(to)}));
}

// Kinds whose results may be narrowed to a 32-bit Integer. LongWord belongs here although it can
// exceed that range, because FitInteger still checks the value: 4000000000 + 1 comes out as Int64.
bool IsSmallIntegerKind(TVarType t) {
    return t == varSmallint || t == varInteger || t == varShortInt || t == varByte || t == varWord ||
           t == varLongWord || t == varBoolean;
}

// Rounds half to even and checks the range of the target.
bool DoubleToInt64(double d, int64_t& out) {
    if (std::isnan(d)) return false;
    double r = std::nearbyint(d); // default rounding mode: half to even
    // The upper limit is exclusive because INT64_MAX has no exact double; the nearest is 2^63,
    // which is already too large to cast. The lower limit, -2^63, is exact and allowed.
    if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return false;
    out = int64_t(r);
    return true;
}

// The widest signed integer for ordinal kinds (UInt64 above INT64_MAX
// excluded by the caller).
int64_t OrdinalValue(const Variant& v) {
    auto& d = VA::Data(v);
    switch (v.VType()) {
    case varBoolean:
        // Int holds 0 or 1 for a Boolean, so reading it directly would turn true into 1 instead of
        // -1.
        return d.Bool ? -1 : 0;
    case varUInt64:
        return int64_t(d.UInt);
    default:
        return d.Int;
    }
}

} // namespace

// ---- Conversions ------------------------------------------------------------

namespace {

// Reads text as a 64-bit integer: integer text, then a number rounded half
// to even, then "True"/"False".
bool TextToInt64(const std::string& utf8, int64_t& out) {
    std::string text = Trim(utf8);
    // Integer text is tried first because a detour through double would lose digits above 2^53, as
    // in "9007199254740993".
    if (TryStrToInt64(text, out)) return true;
    double d;
    // Text that reads as a number is settled here, so "2.5" gives 2 and the words below are not
    // tried.
    if (TryStrToFloat(text, d)) return DoubleToInt64(d, out);
    if (SameText(text, "True")) {
        out = -1;
        return true;
    }
    if (SameText(text, "False")) {
        out = 0;
        return true;
    }
    return false;
}

// Accepts the same words as TextToInt64, with true as -1, so both readers agree on them.
bool TextToDouble(const std::string& utf8, double& out) {
    std::string text = Trim(utf8);
    if (TryStrToFloat(text, out)) return true;
    if (SameText(text, "True")) {
        out = -1;
        return true;
    }
    if (SameText(text, "False")) {
        out = 0;
        return true;
    }
    return false;
}

// UTF-8 text of a text variant.
std::string TextOf(const Variant& v) {
    // The caller must pass a text kind; other kinds hold their value elsewhere and would give
    // whatever FText contains.
    return v.VType() == varString ? Cp1252ToUtf8(v.TextRef()) : v.TextRef();
}

const TBcd& BcdOf(const Variant& v) {
    // Valid just for varFMTBcd, whose constructor copied the record into Raw; the union aligns Raw
    // to 8 bytes for this access. The reference lives no longer than the variant's present value.
    return *reinterpret_cast<const TBcd*>(VA::Data(v).Raw);
}
const TSQLTimeStamp& StampOf(const Variant& v) {
    return *reinterpret_cast<const TSQLTimeStamp*>(VA::Data(v).Raw);
}
const TSQLTimeStampOffset& StampOffsetOf(const Variant& v) {
    return *reinterpret_cast<const TSQLTimeStampOffset*>(VA::Data(v).Raw);
}

// The value as a 64-bit integer for the target kind `to` (for messages).
int64_t ToInt64(const Variant& v, TVarType to) {
    // The tag picks the union member to read. Null, arrays, objects and the timestamp kinds reach
    // the default and raise a cast error.
    auto& d = VA::Data(v);
    TVarType t = v.VType();
    switch (t) {
    case varEmpty:
        return 0;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varError:
        return d.Int;
    case varBoolean:
        return d.Bool ? -1 : 0;
    case varUInt64:
        // An unsigned value above INT64_MAX would turn negative in the cast, so it is refused;
        // callers that need the full range read UInt themselves.
        if (d.UInt > uint64_t(INT64_MAX)) RangeError(t, to);
        return int64_t(d.UInt);
    case varSingle:
    case varDouble:
    case varDate: {
        int64_t r;
        // Single and Double occupy different union members, so the tag must choose which one is
        // read. A date shares the Double member and is rounded to whole days.
        if (!DoubleToInt64(t == varSingle ? double(d.Single) : d.Double, r)) RangeError(t, to);
        return r;
    }
    case varCurrency:
        return Currency::FromRaw(d.Int).Round();
    case varFMTBcd:
        try {
            return BcdToInteger(BcdOf(v), false);
        } catch (const EBcdException&) {
            // Translates the decimal library's exception, so callers of variant conversions meet
            // just variant errors.
            RangeError(t, to);
        }
    case varString:
    case varUString:
    case varOleStr: {
        int64_t r;
        if (!TextToInt64(TextOf(v), r)) CastError(t, to);
        return r;
    }
    default:
        CastError(t, to);
    }
}

// Unlike ToInt64 this accepts the timestamp kinds, as their TDateTime value. The target kind
// serves just for error messages.
double ToDouble(const Variant& v, TVarType to) {
    auto& d = VA::Data(v);
    TVarType t = v.VType();
    switch (t) {
    case varEmpty:
        return 0;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
        // Integers beyond 2^53 may be rounded here, which is why exact kinds are handled
        // separately in the operators and comparisons.
        return double(d.Int);
    case varUInt64:
        return double(d.UInt);
    case varBoolean:
        return d.Bool ? -1 : 0;
    case varSingle:
        return d.Single;
    case varDouble:
    case varDate:
        return d.Double;
    case varCurrency:
        return Currency::FromRaw(d.Int).ToDouble();
    case varFMTBcd:
        return BcdToDouble(BcdOf(v));
    case varSQLTimeStamp:
        return SQLTimeStampToDateTime(StampOf(v));
    case varSQLTimeStampOffset:
        return SQLTimeStampOffsetToDateTime(StampOffsetOf(v));
    case varString:
    case varUString:
    case varOleStr: {
        double r;
        if (!TextToDouble(TextOf(v), r)) CastError(t, to);
        return r;
    }
    default:
        CastError(t, to);
    }
}

int64_t CheckedRange(const Variant& v, TVarType to, int64_t lo, int64_t hi) {
    int64_t r = ToInt64(v, to);
    if (r < lo || r > hi) RangeError(v.VType(), to);
    return r;
}

} // namespace

int32_t Variant::AsInteger() const {
    if (FType == varNull) CastError(FType, varInteger);
    return int32_t(CheckedRange(*this, varInteger, INT32_MIN, INT32_MAX));
}

int64_t Variant::AsInt64() const {
    if (FType == varNull) CastError(FType, varInt64);
    return ToInt64(*this, varInt64);
}

uint64_t Variant::AsUInt64() const {
    if (FType == varNull) CastError(FType, varUInt64);
    if (FType == varUInt64) return FData.UInt;
    if (IsText(FType)) {
        uint64_t r;
        // Unsigned parsing comes first so that text such as "18446744073709551615" is accepted;
        // the signed path below cannot hold it. Fractions and the words True and False still go
        // through ToInt64.
        if (TryStrToUInt64(Trim(TextOf(*this)), r)) return r;
    }
    int64_t r = ToInt64(*this, varUInt64);
    // Negative numbers are refused rather than wrapped, and so is a Boolean true, which reads as
    // -1.
    if (r < 0) RangeError(FType, varUInt64);
    return uint64_t(r);
}

double Variant::AsDouble() const {
    if (FType == varNull) CastError(FType, varDouble);
    return ToDouble(*this, varDouble);
}

bool Variant::AsBoolean() const {
    switch (FType) {
    case varBoolean:
        return FData.Bool;
    case varEmpty:
        return false;
    case varString:
    case varUString:
    case varOleStr: {
        std::string text = Trim(TextOf(*this));
        if (SameText(text, "True")) return true;
        if (SameText(text, "False")) return false;
        double d;
        // The words are tried first, then a number, where a nonzero value is true: "0.5" gives
        // true and "0" gives false.
        if (TryStrToFloat(text, d)) return d != 0;
        CastError(FType, varBoolean);
    }
    case varNull:
        CastError(FType, varBoolean);
    case varFMTBcd:
        return !IsBcdZero(BcdOf(*this));
    case varCurrency:
        // Tests the raw amount, so even one ten-thousandth counts as true without going through a
        // double.
        return FData.Int != 0;
    default:
        return ToDouble(*this, varBoolean) != 0;
    }
}

// Keeps to exact paths where it can: packed decimals, currency text and integers avoid double
// arithmetic. What is left is converted from a double at the end.
Currency Variant::AsCurrency() const {
    switch (FType) {
    case varCurrency:
        return Currency::FromRaw(FData.Int);
    case varNull:
        CastError(FType, varCurrency);
    case varFMTBcd: {
        Currency c;
        if (!BCDToCurr(BcdOf(*this), c)) RangeError(FType, varCurrency);
        return c;
    }
    case varString:
    case varUString:
    case varOleStr: {
        Currency c;
        if (TryStrToCurr(Trim(TextOf(*this)), c)) return c;
        break;
    }
    default:
        if (IsIntegerKind(FType) || FType == varBoolean) {
            int64_t i = ToInt64(*this, varCurrency);
            // The range is tested on whole units before scaling, because the multiplication could
            // overflow 64 bits. In range, 5 becomes the raw value 50000.
            if (i > MaxCurrency.Trunc() || i < MinCurrency.Trunc()) RangeError(FType, varCurrency);
            return Currency::FromRaw(i * Currency::Scale);
        }
    }
    double d = ToDouble(*this, varCurrency);
    try {
        return Currency::FromDouble(d);
    } catch (const EOverflow&) {
        // Turns the currency type's overflow into the variant error that names both kinds.
        RangeError(FType, varCurrency);
    }
}

TDateTime Variant::AsDateTime() const {
    switch (FType) {
    case varDate:
        return FData.Double;
    case varNull:
        CastError(FType, varDate);
    case varString:
    case varUString:
    case varOleStr: {
        TDateTime d;
        std::string text = Trim(TextOf(*this));
        if (TryStrToDateTime(text, d)) return d;
        // Text that is not a date may still be a number, which is then taken as a day count.
        if (TryStrToFloat(text, d)) return d;
        CastError(FType, varDate);
    }
    default:
        return ToDouble(*this, varDate);
    }
}

TBcd Variant::AsBcd() const {
    switch (FType) {
    case varFMTBcd:
        return BcdOf(*this);
    case varNull:
        CastError(FType, varFMTBcd);
    case varEmpty:
        return IntegerToBcd(0);
    case varCurrency:
        return CurrToBCD(Currency::FromRaw(FData.Int));
    case varUInt64: {
        TBcd b;
        // Goes through decimal digits because the signed integer route would turn values above
        // INT64_MAX negative.
        if (!TryStrToBcd(UIntToStr(FData.UInt), b)) CastError(FType, varFMTBcd);
        return b;
    }
    case varString:
    case varUString:
    case varOleStr: {
        TBcd b;
        if (TryStrToBcd(Trim(TextOf(*this)), b)) return b;
        CastError(FType, varFMTBcd);
    }
    default:
        // Integers and Booleans convert exactly, true as -1. The remaining kinds go through a
        // double, so they carry its precision.
        if (IsOrdinalKind(FType)) return IntegerToBcd(OrdinalValue(*this));
        return DoubleToBcd(ToDouble(*this, varFMTBcd));
    }
}

TSQLTimeStamp Variant::AsSQLTimeStamp() const {
    if (FType == varSQLTimeStamp) return StampOf(*this);
    if (FType == varSQLTimeStampOffset) return SQLTimeStampOffsetToSQLTimeStamp(StampOffsetOf(*this));
    if (FType == varNull) CastError(FType, varSQLTimeStamp);
    if (IsText(FType)) {
        TSQLTimeStamp ts;
        if (TryStrToSQLTimeStamp(Trim(TextOf(*this)), ts)) return ts;
        // Text that fails to parse as a timestamp is refused here and is not retried through
        // AsDateTime, which would also accept a plain number.
        CastError(FType, varSQLTimeStamp);
    }
    // Numbers and dates take the day-count route, so their resolution is that of a TDateTime.
    return DateTimeToSQLTimeStamp(AsDateTime());
}

TSQLTimeStampOffset Variant::AsSQLTimeStampOffset() const {
    if (FType == varSQLTimeStampOffset) return StampOffsetOf(*this);
    if (FType == varNull) CastError(FType, varSQLTimeStampOffset);
    // Built on the plain timestamp conversion, so text, numbers and dates follow the same rules
    // there and gain their offset in the last step.
    return SQLTimeStampToSQLTimeStampOffset(AsSQLTimeStamp());
}

// Returns UTF-8 whatever the held encoding. Null raises an error, so callers who want "" for it
// use VarToStr; arrays and objects have no text form.
std::string Variant::AsString() const {
    switch (FType) {
    case varEmpty:
        return {};
    case varNull:
        CastError(FType, varUString);
    case varString:
        return Cp1252ToUtf8(FText);
    case varUString:
    case varOleStr:
        return FText;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varError:
        return IntToStr(FData.Int);
    case varUInt64:
        return UIntToStr(FData.UInt);
    case varBoolean:
        return FData.Bool ? "True" : "False";
    case varSingle:
        return FloatToStr(FData.Single);
    case varDouble:
        return FloatToStr(FData.Double);
    case varCurrency:
        return CurrToStr(Currency::FromRaw(FData.Int));
    case varDate:
        return DateTimeToStr(FData.Double);
    case varFMTBcd:
        return BcdToStr(BcdOf(*this));
    case varSQLTimeStamp:
        return SQLTimeStampToStr("", StampOf(*this));
    case varSQLTimeStampOffset:
        return SQLTimeStampToStr("", SQLTimeStampOffsetToSQLTimeStamp(StampOffsetOf(*this)));
    default:
        CastError(FType, varUString);
    }
}

std::string Variant::AsAnsiString() const {
    // Held 8-bit text is returned untouched, which avoids a round trip through UTF-8.
    if (FType == varString) return FText;
    return Utf8ToCp1252(AsString());
}

std::u16string Variant::AsWideString() const {
    return Utf8ToUtf16(AsString());
}

// Gives the bytes as held, without changing the encoding: a single "é" is one byte from varString
// but two from varUString. Null, numbers and objects raise a cast error.
std::vector<uint8_t> Variant::AsBytes() const {
    if (FArray && FArray->IsBytes()) return FArray->Bytes;
    if (FType == varEmpty) return {};
    if (IsText(FType)) return std::vector<uint8_t>(FText.begin(), FText.end());
    if (FArray) {
        std::vector<uint8_t> out;
        out.reserve(FArray->Items.size());
        // Items are taken in storage order, first dimension fastest, and each must convert to
        // 0..255 or the whole call fails.
        for (auto& item : FArray->Items)
            out.push_back(uint8_t(CheckedRange(item, varByte, 0, 255)));
        return out;
    }
    CastError(FType, varArray | varByte);
}

framework::RefCounted* Variant::AsObject() const {
    if (IsObjectKind(FType)) return FData.Object;
    if (FType == varEmpty || FType == varNull) return nullptr;
    CastError(FType, varUnknown);
}

// The span points into the array's own storage, so it must not be used after the variant is
// cleared, reassigned, redimensioned or destroyed.
std::span<uint8_t> Variant::ByteData() {
    if (!FArray || !FArray->IsBytes()) throw EVariantInvalidArgError(kInvalidArg);
    return FArray->Bytes;
}

std::span<const uint8_t> Variant::ByteData() const {
    if (!FArray || !FArray->IsBytes()) throw EVariantInvalidArgError(kInvalidArg);
    return FArray->Bytes;
}

std::string VarToStr(const Variant& v) {
    // Null has to be caught before AsString, which raises an error for it. Empty passes through
    // and gives "" as well.
    return v.IsNull() ? std::string() : v.AsString();
}

std::string VarToStrDef(const Variant& v, std::string_view def) {
    // The default replaces Null alone; an Empty variant still gives "".
    return v.IsNull() ? std::string(def) : v.AsString();
}

std::u16string VarToWideStr(const Variant& v) {
    return v.IsNull() ? std::u16string() : v.AsWideString();
}

TDateTime VarToDateTime(const Variant& v) {
    return v.AsDateTime();
}
Variant VarFromDateTime(TDateTime value) {
    return Variant::FromDate(value);
}

// Dispatches on the target kind and leaves the source rules to the As... methods and CheckedRange.
// A value already of the asked kind is copied without conversion, which is how Null can be asked
// for as Null.
Variant VarAsType(const Variant& v, TVarType type) {
    TVarType from = v.VType();
    if (from == type) return v;
    if ((type & varArray) || (from & varArray)) {
        // An array asked for as an array of Variant comes back as it is and keeps its own element
        // type. Other changes between array kinds, or between an array and a scalar, are refused.
        if ((type & varArray) && (from & varArray) && (type & varTypeMask) == varVariant) return v;
        CastError(from, type);
    }
    switch (type) {
    case varEmpty:
        // Asking for Empty or Null discards the value, whatever it was.
        return Variant();
    case varNull:
        return Null();
    case varVariant:
        return v;
    case varSmallint:
        // The comma with 0 gives the non-returning branch a number type, which the conditional
        // expression needs to compile.
        return MakeInt(type, from == varNull ? (CastError(from, type), 0)
                                             : CheckedRange(v, type, INT16_MIN, INT16_MAX));
    case varShortInt:
        return MakeInt(type, from == varNull ? (CastError(from, type), 0)
                                             : CheckedRange(v, type, INT8_MIN, INT8_MAX));
    case varByte:
        return MakeInt(type,
                       from == varNull ? (CastError(from, type), 0) : CheckedRange(v, type, 0, UINT8_MAX));
    case varWord:
        return MakeInt(type,
                       from == varNull ? (CastError(from, type), 0) : CheckedRange(v, type, 0, UINT16_MAX));
    case varLongWord:
        return MakeInt(type,
                       from == varNull ? (CastError(from, type), 0) : CheckedRange(v, type, 0, UINT32_MAX));
    case varInteger:
        return MakeInt(type, v.AsInteger());
    case varInt64:
        return MakeInt(type, v.AsInt64());
    case varUInt64:
        return Variant(static_cast<unsigned long long>(v.AsUInt64()));
    case varSingle: {
        double d = v.AsDouble();
        // Casting a finite double beyond the float range is undefined, so 1e39 raises a range
        // error. Infinities and NaN have float forms and pass.
        if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max()))
            RangeError(from, type);
        return Variant(float(d));
    }
    case varDouble:
        return Variant(v.AsDouble());
    case varCurrency:
        return Variant(v.AsCurrency());
    case varDate:
        return Variant::FromDate(v.AsDateTime());
    case varBoolean:
        return Variant(v.AsBoolean());
    case varString:
        return Variant::FromAnsi(v.AsAnsiString());
    case varUString:
        return Variant(v.AsString());
    case varOleStr:
        return Variant::FromOleStr(v.AsString());
    case varFMTBcd:
        return Variant(v.AsBcd());
    case varSQLTimeStamp:
        return Variant(v.AsSQLTimeStamp());
    case varSQLTimeStampOffset:
        return Variant(v.AsSQLTimeStampOffset());
    case varUnknown:
    case varDispatch:
        if (IsObjectKind(from)) {
            Variant r = v;
            // The copy has taken its own count on the object, so just the tag changes and the
            // pointer stays the same.
            VA::SetType(r, type);
            return r;
        }
        CastError(from, type);
    default:
        throw EVariantBadVarTypeError(kBadVarType);
    }
}

// ---- Operators --------------------------------------------------------------

namespace {

// The order matters: Binary sends every operator from IntDiv onwards to IntegerOnlyOp by comparing
// enum values. A new real-number operator must therefore stand before IntDiv.
enum class Op { Add, Sub, Mul, Div, IntDiv, Mod, And, Or, Xor, Shl, Shr };

// The arithmetic class of an operand.
enum class Cls { Empty, Ordinal, Bool, Currency, Float, Date, Bcd, Text, Other };

// Groups kinds that share arithmetic rules. Null, objects and arrays fall into Other, so callers
// must deal with Null before treating Other as an error.
Cls ClassOf(const Variant& v) {
    TVarType t = v.VType();
    if (t == varEmpty) return Cls::Empty;
    if (t == varBoolean) return Cls::Bool;
    if (IsIntegerKind(t)) return Cls::Ordinal;
    if (t == varCurrency) return Cls::Currency;
    if (t == varSingle || t == varDouble) return Cls::Float;
    if (t == varDate || t == varSQLTimeStamp || t == varSQLTimeStampOffset) return Cls::Date;
    if (t == varFMTBcd) return Cls::Bcd;
    if (IsText(t)) return Cls::Text;
    return Cls::Other;
}

// Fits an exact integer result into the narrowest kind the operands allow,
// widening to Int64, then UInt64, then Double rather than overflowing.
Variant FitInteger(__int128 r, bool small, bool anyUnsigned) {
    // Takes the exact 128-bit result, so the choice rests on the value itself: Integer 2147483647
    // + 1 gives Int64 2147483648. Without two small operands the result starts at Int64, so UInt64
    // 10 + Integer 5 gives Int64 15.
    if (small && r >= INT32_MIN && r <= INT32_MAX) return Variant(int(r));
    if (r >= INT64_MIN && r <= INT64_MAX) return Variant(static_cast<long long>(r));
    if (anyUnsigned && r >= 0 && r <= __int128(UINT64_MAX))
        return Variant(static_cast<unsigned long long>(r));
    return Variant(double(r));
}

// Reads UInt64 directly because ToInt64 would refuse its upper half. In 128 bits both signed and
// unsigned 64-bit values keep their sign and size.
__int128 Wide(const Variant& v) {
    if (v.VType() == varUInt64) return __int128(VA::Data(v).UInt);
    return ToInt64(v, varInt64);
}

Variant OrdinalOp(Op op, const Variant& a, const Variant& b) {
    bool small = IsSmallIntegerKind(a.VType()) && IsSmallIntegerKind(b.VType());
    bool anyUnsigned = a.VType() == varUInt64 || b.VType() == varUInt64;
    // Sums and differences of two 64-bit values cannot overflow 128 bits, so just the product
    // needs a check.
    __int128 x = Wide(a), y = Wide(b), r;
    switch (op) {
    case Op::Add:
        return FitInteger(x + y, small, anyUnsigned);
    case Op::Sub:
        return FitInteger(x - y, small, anyUnsigned);
    case Op::Mul:
        // Two values near UINT64_MAX give a product close to 2^128, beyond the signed 128-bit
        // range; the result is then computed as a Double.
        if (__builtin_mul_overflow(x, y, &r)) return Variant(double(x) * double(y));
        return FitInteger(r, small, anyUnsigned);
    default:
        // Division is not handled here, since Binary sends the division of ordinals to
        // FloatResult.
        break;
    }
    throw EVariantInvalidOpError(kInvalidVarOp);
}

// Computes in double and tags the result at the end: a date, a Single narrowed from the double
// result, or otherwise a Double.
Variant FloatResult(Op op, double x, double y, TVarType kind) {
    double r;
    switch (op) {
    case Op::Add:
        r = x + y;
        break;
    case Op::Sub:
        r = x - y;
        break;
    case Op::Mul:
        r = x * y;
        break;
    case Op::Div:
        // Floating division by zero would quietly give infinity or NaN, so it is turned into
        // exceptions here. Zero or NaN over zero is an invalid operation; other numerators are a
        // zero divide.
        if (y == 0) {
            if (x == 0 || std::isnan(x)) throw EInvalidOp(framework::kInvalidOpText);
            throw EZeroDivide(framework::kZeroDivideText);
        }
        r = x / y;
        break;
    default:
        throw EVariantInvalidOpError(kInvalidVarOp);
    }
    if (kind == varDate) return Variant::FromDate(r);
    if (kind == varSingle) return Variant(float(r));
    return Variant(r);
}

// Both operands are already currency and so is the result, which keeps the calculation out of
// binary fractions.
Variant CurrencyOp(Op op, Currency x, Currency y) {
    try {
        switch (op) {
        case Op::Add:
            return Variant(x + y);
        case Op::Sub:
            return Variant(x - y);
        case Op::Mul:
            return Variant(x * y);
        case Op::Div:
            // Zero divisors are sorted out before dividing, with the same split as in FloatResult:
            // 0 / 0 is invalid, x / 0 a zero divide.
            if (y == Currency()) {
                if (x == Currency()) throw EInvalidOp(framework::kInvalidOpText);
                throw EZeroDivide(framework::kZeroDivideText);
            }
            return Variant(x / y);
        default:
            break;
        }
    } catch (const EOverflow&) {
        // Operator callers see a variant overflow without the names of the kinds, since two
        // operands are involved rather than a conversion.
        throw EVariantOverflowError(kOverflow);
    }
    throw EVariantInvalidOpError(kInvalidVarOp);
}

Variant BcdOp(Op op, const TBcd& x, const TBcd& y) {
    TBcd r;
    switch (op) {
    case Op::Add:
        BcdAdd(x, y, r);
        break;
    case Op::Sub:
        BcdSubtract(x, y, r);
        break;
    case Op::Mul:
        BcdMultiply(x, y, r);
        break;
    case Op::Div:
        // The divisor is tested first so that packed decimals raise the same two exceptions as the
        // other division paths.
        if (IsBcdZero(y)) {
            if (IsBcdZero(x)) throw EInvalidOp(framework::kInvalidOpText);
            throw EZeroDivide(framework::kZeroDivideText);
        }
        BcdDivide(x, y, r);
        break;
    default:
        throw EVariantInvalidOpError(kInvalidVarOp);
    }
    return Variant(r);
}

Variant IntegerOnlyOp(Op op, const Variant& a, const Variant& b) {
    bool small = IsSmallIntegerKind(a.VType()) && IsSmallIntegerKind(b.VType());
    bool bools = a.VType() == varBoolean && b.VType() == varBoolean;
    // Two Booleans give a Boolean. With one Boolean and one integer the bitwise path applies,
    // where true is -1 with all bits set, so True and 6 gives 6.
    if (bools && (op == Op::And || op == Op::Or || op == Op::Xor)) {
        bool x = VA::Data(a).Bool, y = VA::Data(b).Bool;
        return Variant(op == Op::And ? (x && y) : op == Op::Or ? (x || y) : (x != y));
    }
    // Operands that are not integers are rounded first: 7.5 div 2 works on 8 and 2 and gives 4.
    // Text is read as a number by the same call.
    int64_t x = ToInt64(a, varInt64), y = ToInt64(b, varInt64), r = 0;
    switch (op) {
    case Op::IntDiv:
    case Op::Mod:
        if (y == 0) throw EDivByZero(framework::kDivByZeroText);
        // This quotient is 2^63, which does not fit in int64_t, and the machine division may trap.
        // The quotient is returned as a Double and the remainder as 0.
        if (x == INT64_MIN && y == -1)
            return op == Op::Mod ? FitInteger(0, small, false) : Variant(-double(x));
        // Division truncates toward zero and the remainder takes the sign of the dividend: -7 div
        // 2 is -3 and -7 mod 2 is -1.
        r = op == Op::IntDiv ? x / y : x % y;
        break;
    case Op::And:
        r = x & y;
        break;
    case Op::Or:
        r = x | y;
        break;
    case Op::Xor:
        r = x ^ y;
        break;
    case Op::Shl:
        // C++ leaves shifts by a negative count or by 64 and more undefined, so those counts give
        // 0. Shifting the unsigned form avoids signed overflow.
        r = (y < 0 || y > 63) ? 0 : int64_t(uint64_t(x) << y);
        break;
    case Op::Shr:
        // The unsigned cast makes this a logical shift that fills with zeros, so Int64 -1 shr 1
        // gives INT64_MAX.
        r = (y < 0 || y > 63) ? 0 : int64_t(uint64_t(x) >> y);
        break;
    default:
        throw EVariantInvalidOpError(kInvalidVarOp);
    }
    // Replaces the 64-bit result when both operands are small kinds. Integer 1 shl 31 then gives
    // -2147483648, Integer -1 shr 1 gives 2147483647, and counts outside 0..31 give 0.
    if (small && (op == Op::Shl || op == Op::Shr)) {
        // 32-bit operands shift within 32 bits.
        uint32_t ux = uint32_t(x);
        r = (y < 0 || y > 31) ? 0 : int32_t(op == Op::Shl ? ux << y : ux >> y);
    }
    return FitInteger(r, small, false);
}

// Picks the calculation from the classes of both operands. The steps are ordered: Null answers
// first, then unsupported kinds are refused, integer operators leave, text pairs are settled, and
// what remains follows the higher-ranked operand.
Variant Binary(Op op, const Variant& a, const Variant& b) {
    // Tested before the array check, so Null combined with an array gives Null instead of an
    // error.
    if (a.IsNull() || b.IsNull()) return Null();
    if (a.IsArray() || b.IsArray()) throw EVariantInvalidOpError(kInvalidVarOp);
    Cls ca = ClassOf(a), cb = ClassOf(b);
    if (ca == Cls::Other || cb == Cls::Other) throw EVariantInvalidOpError(kInvalidVarOp);

    if (op >= Op::IntDiv) {
        // Two Empty operands become Integer zeros, so the result is of a 32-bit kind; div and mod
        // then raise the divide-by-zero error.
        if (ca == Cls::Empty && cb == Cls::Empty) return IntegerOnlyOp(op, Variant(0), Variant(0));
        return IntegerOnlyOp(op, a, b);
    }

    // Text with text (or with nothing): "+" concatenates; other operators
    // read both as numbers.
    bool ta = ca == Cls::Text || ca == Cls::Empty, tb = cb == Cls::Text || cb == Cls::Empty;
    // Empty pairs with text, but at least one side must be real text; two Empty values are handled
    // below.
    if (ta && tb && (ca == Cls::Text || cb == Cls::Text)) {
        if (op == Op::Add) {
            // The result stays 8-bit just when neither side brings in UTF-8 text; Empty adds
            // nothing and does not force the change. A mixed pair is converted to UTF-8 before
            // joining.
            TVarType kind = (a.VType() == varString || a.IsEmpty()) && (b.VType() == varString || b.IsEmpty())
                                ? varString
                                : varUString;
            if (kind == varString) return Variant::FromAnsi(a.TextRef() + b.TextRef());
            return Variant(a.AsString() + b.AsString());
        }
        // Other operators read the text as numbers, so "6" - "2" gives the Double 4.
        return FloatResult(op, ToDouble(a, varDouble), ToDouble(b, varDouble), varDouble);
    }
    if (ca == Cls::Empty && cb == Cls::Empty)
        return OrdinalOp(op == Op::Div ? Op::Add : op, Variant(0), Variant(0));

    // Empty takes part as 0 of the other's kind; Booleans as -1/0.
    auto rank = [](Cls c) {
        // The higher rank sets the kind of calculation. Integer 2 with Currency 1.50 is computed
        // as currency, and a packed decimal with a Double as packed decimal.
        switch (c) {
        case Cls::Empty:
            return 0;
        case Cls::Bool:
            return 1;
        case Cls::Ordinal:
            return 2;
        case Cls::Text:
            return 3;
        case Cls::Currency:
            return 4;
        case Cls::Float:
            return 5;
        case Cls::Bcd:
            return 6;
        case Cls::Date:
            return 7;
        default:
            return 8;
        }
    };
    Cls top = rank(ca) >= rank(cb) ? ca : cb;
    switch (top) {
    case Cls::Bool:
    case Cls::Ordinal:
        // Division of integers is real division: 7 / 2 gives the Double 3.5.
        if (op == Op::Div) return FloatResult(op, ToDouble(a, varDouble), ToDouble(b, varDouble), varDouble);
        // Empty is replaced by Integer 0 because varEmpty is not a small kind; left as it is,
        // Empty + Integer 5 would widen to Int64. Booleans enter as -1 or 0, so True + 1 gives 0.
        return OrdinalOp(op,
                         a.IsEmpty()               ? Variant(0)
                         : a.VType() == varBoolean ? Variant(int(OrdinalValue(a)))
                                                   : a,
                         b.IsEmpty()               ? Variant(0)
                         : b.VType() == varBoolean ? Variant(int(OrdinalValue(b)))
                                                   : b);
    case Cls::Text:
        // Text with a number reads the text as a number.
        return FloatResult(op, ToDouble(a, varDouble), ToDouble(b, varDouble), varDouble);
    case Cls::Currency:
        // Currency with text leaves the exact path and is computed as Double below, since the text
        // may be a number of another form.
        if (ca == Cls::Text || cb == Cls::Text) break;
        return CurrencyOp(op, a.AsCurrency(), b.AsCurrency());
    case Cls::Bcd:
        if (ca == Cls::Date || cb == Cls::Date) break;
        return BcdOp(op, a.AsBcd(), b.AsBcd());
    case Cls::Date:
        // Date minus date is a span of days; date plus a number a date.
        if (op == Op::Sub && ca == Cls::Date && cb == Cls::Date)
            return Variant(a.AsDateTime() - b.AsDateTime());
        // A date plus or minus a number stays a date, with the number taken as days. Multiplying
        // or dividing a date drops to the plain floating path.
        if (op == Op::Add || op == Op::Sub)
            return FloatResult(op, ToDouble(a, varDate), ToDouble(b, varDate), varDate);
        break;
    default:
        break;
    }
    // The result is Single when one operand is Single and the other is not Double: Single 1.5 +
    // Integer 2 gives Single 3.5, while Single with Double gives Double.
    TVarType kind = (a.VType() == varSingle || ca != Cls::Float) &&
                            (b.VType() == varSingle || cb != Cls::Float) &&
                            (a.VType() == varSingle || b.VType() == varSingle)
                        ? varSingle
                        : varDouble;
    return FloatResult(op, ToDouble(a, varDouble), ToDouble(b, varDouble), kind);
}

} // namespace

Variant VarAdd(const Variant& a, const Variant& b) {
    return Binary(Op::Add, a, b);
}
Variant VarSub(const Variant& a, const Variant& b) {
    return Binary(Op::Sub, a, b);
}
Variant VarMul(const Variant& a, const Variant& b) {
    return Binary(Op::Mul, a, b);
}
Variant VarDiv(const Variant& a, const Variant& b) {
    return Binary(Op::Div, a, b);
}
Variant VarIntDiv(const Variant& a, const Variant& b) {
    return Binary(Op::IntDiv, a, b);
}
Variant VarMod(const Variant& a, const Variant& b) {
    return Binary(Op::Mod, a, b);
}
Variant VarAnd(const Variant& a, const Variant& b) {
    return Binary(Op::And, a, b);
}
Variant VarOr(const Variant& a, const Variant& b) {
    return Binary(Op::Or, a, b);
}
Variant VarXor(const Variant& a, const Variant& b) {
    return Binary(Op::Xor, a, b);
}
Variant VarShl(const Variant& a, const Variant& b) {
    return Binary(Op::Shl, a, b);
}
Variant VarShr(const Variant& a, const Variant& b) {
    return Binary(Op::Shr, a, b);
}

Variant operator+(const Variant& a, const Variant& b) {
    return VarAdd(a, b);
}
Variant operator-(const Variant& a, const Variant& b) {
    return VarSub(a, b);
}
Variant operator*(const Variant& a, const Variant& b) {
    return VarMul(a, b);
}
Variant operator/(const Variant& a, const Variant& b) {
    return VarDiv(a, b);
}

// Joins the text forms even of numbers, so 1 and 2 give "12" where VarAdd gives 3. Two varString
// values are joined bytewise and stay varString; other pairs give varUString.
Variant VarConcat(const Variant& a, const Variant& b) {
    if (a.IsNull() || b.IsNull()) return Null();
    if (a.VType() == varString && b.VType() == varString) return Variant::FromAnsi(a.TextRef() + b.TextRef());
    return Variant(a.AsString() + b.AsString());
}

Variant VarNot(const Variant& a) {
    switch (ClassOf(a)) {
    case Cls::Empty:
        // Empty counts as 0, and inverting all bits of 0 gives -1.
        return Variant(-1);
    case Cls::Bool:
        return Variant(!VA::Data(a).Bool);
    case Cls::Other:
        // ClassOf puts Null into Other, so it has to be told apart here before the error is
        // raised.
        if (a.IsNull()) return Null();
        throw EVariantInvalidOpError(kInvalidVarOp);
    case Cls::Text: {
        std::string text = Trim(TextOf(a));
        // The words are checked before the number path, which would read "True" as -1 and return
        // the number 0 instead of a Boolean.
        if (SameText(text, "True")) return Variant(false);
        if (SameText(text, "False")) return Variant(true);
        return FitInteger(~ToInt64(a, varInt64), false, false);
    }
    default:
        // Inverts the rounded 64-bit value, so 2.5 becomes 2 and gives -3. Small kinds return to
        // Integer when the result fits.
        return FitInteger(~ToInt64(a, varInt64), IsSmallIntegerKind(a.VType()), false);
    }
}

Variant VarNeg(const Variant& a) {
    switch (ClassOf(a)) {
    case Cls::Empty:
        return Variant(0);
    case Cls::Bool:
    case Cls::Ordinal:
        // Negating in 128 bits cannot overflow. Integer -2147483648 gives Int64 2147483648, and
        // the lowest Int64 becomes a Double; a Boolean true gives 1.
        return FitInteger(-Wide(a), IsSmallIntegerKind(a.VType()), false);
    case Cls::Currency: {
        int64_t raw = VA::Data(a).Int;
        // The lowest raw amount has no positive counterpart in 64 bits, so negating it would
        // overflow.
        if (raw == INT64_MIN) throw EVariantOverflowError(kOverflow);
        return Variant(Currency::FromRaw(-raw));
    }
    case Cls::Float:
        return a.VType() == varSingle ? Variant(-VA::Data(a).Single) : Variant(-VA::Data(a).Double);
    case Cls::Date:
        // Timestamp kinds share this class, so their negation comes back as varDate.
        return Variant::FromDate(-a.AsDateTime());
    case Cls::Bcd:
        // Negates by subtracting from zero, which keeps the value in packed decimal.
        return BcdOp(Op::Sub, IntegerToBcd(0), BcdOf(a));
    case Cls::Text:
        return Variant(-ToDouble(a, varDouble));
    default:
        if (a.IsNull()) return Null();
        throw EVariantInvalidOpError(kInvalidVarOp);
    }
}

Variant Variant::operator-() const {
    return VarNeg(*this);
}

// ---- Comparison -------------------------------------------------------------

namespace {

// Needs just operator< from the type, which lets it serve integers, doubles, Currency and
// three-way results compared with 0.
template <class T> int Sign(T x, T y) {
    return x < y ? -1 : (y < x ? 1 : 0);
}

// -1/0/1 for two values that are neither Null nor arrays.
int CompareValues(const Variant& a, const Variant& b) {
    Cls ca = ClassOf(a), cb = ClassOf(b);
    if (ca == Cls::Other || cb == Cls::Other) {
        // Objects compare by address, so equal means the same object, and a null reference sorts
        // first. An object against another class raises an error.
        if (IsObjectKind(a.VType()) && IsObjectKind(b.VType()))
            return Sign(reinterpret_cast<uintptr_t>(VA::Data(a).Object),
                        reinterpret_cast<uintptr_t>(VA::Data(b).Object));
        throw EVariantInvalidOpError(kInvalidVarOp);
    }
    bool ta = ca == Cls::Text || ca == Cls::Empty, tb = cb == Cls::Text || cb == Cls::Empty;
    // Empty counts as "" here, so Empty equals empty text and another Empty.
    if (ta && tb) {
        if (a.VType() == varString && b.VType() == varString)
            return Sign(CompareStr(a.TextRef(), b.TextRef()), 0);
        return Sign(CompareStr(a.AsString(), b.AsString()), 0);
    }
    // Compares the flags as 0 and 1, so false sorts below true. As numbers true is -1 and would
    // sort the other way round.
    if (ca == Cls::Bool && cb == Cls::Bool) return Sign(int(VA::Data(a).Bool), int(VA::Data(b).Bool));
    if ((ca == Cls::Bcd || cb == Cls::Bcd) && ca != Cls::Float && cb != Cls::Float && ca != Cls::Date &&
        cb != Cls::Date)
        return Sign(BcdCompare(a.AsBcd(), b.AsBcd()), 0);
    // The 128-bit form orders signed and unsigned values correctly: Int64 -1 is below the largest
    // UInt64, which a 64-bit comparison could get wrong.
    if ((ca == Cls::Ordinal || ca == Cls::Bool || ca == Cls::Empty) &&
        (cb == Cls::Ordinal || cb == Cls::Bool || cb == Cls::Empty))
        return Sign(a.IsEmpty() ? __int128(0) : Wide(a), b.IsEmpty() ? __int128(0) : Wide(b));
    if ((ca == Cls::Currency || cb == Cls::Currency) && ca != Cls::Float && cb != Cls::Float &&
        ca != Cls::Text && cb != Cls::Text && ca != Cls::Date && cb != Cls::Date)
        return Sign(a.AsCurrency(), b.AsCurrency());
    // Handles floats, dates and text against most numbers: "10" is above 9 because both are read
    // as numbers. Text that is no number raises a cast error.
    return Sign(ToDouble(a, varDouble), ToDouble(b, varDouble));
}

} // namespace

TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
    // Null has no order here: against another value the answer is vrNotEqual, not less or greater.
    // Sorting code should use VarCompare.
    if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull() ? vrEqual : vrNotEqual;
    if (a.IsArray() || b.IsArray()) throw EVariantInvalidOpError(kInvalidVarOp);
    int c = CompareValues(a, b);
    return c < 0 ? vrLessThan : c > 0 ? vrGreaterThan : vrEqual;
}

int VarCompare(const Variant& a, const Variant& b) {
    // Both Null gives 0; otherwise the Null side is the lower one. This gives sorting a definite
    // place for Null, where VarCompareValue reports just inequality.
    if (a.IsNull() || b.IsNull()) return int(b.IsNull()) - int(a.IsNull()) == 0 ? 0 : (a.IsNull() ? -1 : 1);
    if (a.IsArray() || b.IsArray()) throw EVariantInvalidOpError(kInvalidVarOp);
    return CompareValues(a, b);
}

bool VarSameValue(const Variant& a, const Variant& b) {
    // Stricter than ==: Integer 1 and Int64 1 are equal by value but not the same here, as their
    // type codes differ.
    if (a.VType() != b.VType()) return false;
    // These kinds carry no value, so equal type codes already settle the answer.
    if (a.IsEmpty() || a.IsNull()) return true;
    return VarCompareValue(a, b) == vrEqual;
}

bool operator==(const Variant& a, const Variant& b) {
    return VarCompareValue(a, b) == vrEqual;
}
bool operator!=(const Variant& a, const Variant& b) {
    return VarCompareValue(a, b) != vrEqual;
}
bool operator<(const Variant& a, const Variant& b) {
    // The ordering operators use VarCompare, so Null < 5 is true, while == and != go through
    // VarCompareValue.
    return VarCompare(a, b) < 0;
}
bool operator<=(const Variant& a, const Variant& b) {
    return VarCompare(a, b) <= 0;
}
bool operator>(const Variant& a, const Variant& b) {
    return VarCompare(a, b) > 0;
}
bool operator>=(const Variant& a, const Variant& b) {
    return VarCompare(a, b) >= 0;
}
