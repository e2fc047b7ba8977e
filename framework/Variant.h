// The run-time's tagged value: empty, null, numbers of every width, money,
// packed decimals, dates, text, arrays and shared objects, with the
// framework's conversion, arithmetic and comparison rules.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Bcd.h"
#include "framework/Currency.h"
#include "framework/DateTime.h"
#include "framework/RefCounted.h"
#include "framework/SQLTimeStamp.h"
#include "platform/Exception.h"

using TVarType = uint16_t;

// Type codes, as stored in type fields and returned by VarType.
inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varDispatch = 0x0009;
inline constexpr TVarType varError = 0x000A;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;
inline constexpr TVarType varUnknown = 0x000D;
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varUInt64 = 0x0015;
inline constexpr TVarType varString = 0x0100; // 8-bit text, code page 1252
inline constexpr TVarType varAny = 0x0101;
inline constexpr TVarType varUString = 0x0102;
// Our custom kinds (registered types in the framework, so their codes are
// only stable within one run; never store them).
inline constexpr TVarType varSQLTimeStamp = 0x010F;
inline constexpr TVarType varFMTBcd = 0x0110;
inline constexpr TVarType varSQLTimeStampOffset = 0x0111;
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;
inline constexpr TVarType varByRef = 0x4000;

// Conversion and operation failures.
MT_DECLARE_EXCEPTION(EVariantError, Exception);
MT_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError);
MT_DECLARE_EXCEPTION(EVariantInvalidOpError, EVariantError);
MT_DECLARE_EXCEPTION(EVariantOverflowError, EVariantError);
MT_DECLARE_EXCEPTION(EVariantInvalidArgError, EVariantError);
MT_DECLARE_EXCEPTION(EVariantBadVarTypeError, EVariantError);
MT_DECLARE_EXCEPTION(EVariantBadIndexError, EVariantError);
MT_DECLARE_EXCEPTION(EVariantArrayCreateError, EVariantError);
MT_DECLARE_EXCEPTION(EVariantNotAnArrayError, EVariantError);

namespace framework_detail {
struct VarArrayData;
// Frees an array's data where its type is complete, so that the variant's
// inline members can drop it.
struct VarArrayDeleter {
    void operator()(VarArrayData* data) const noexcept;
};
using VarArrayPtr = std::unique_ptr<VarArrayData, VarArrayDeleter>;
} // namespace framework_detail

// A value of one of the kinds above. Copies are deep, except for shared
// objects (varUnknown, varDispatch), which are counted. Text is held as
// UTF-8 for varOleStr and varUString and as raw code-page-1252 bytes for
// varString. Conversions follow the framework: Null converts to nothing but
// text through VarToStr (EVariantTypeCastError), Empty converts to 0 and "",
// true is -1 as a number, text is read with the process-wide settings.
// Not thread-safe; one thread uses a value at a time.
class Variant {
public:
    Variant() noexcept { FData.Int = 0; }
    Variant(const Variant& other);
    Variant(Variant&& other) noexcept
        : FType(other.FType), FData(other.FData), FText(std::move(other.FText)),
          FArray(std::move(other.FArray)) {
        other.FType = varEmpty;
        other.FData.Int = 0;
    }
    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept {
        if (this != &other) {
            Clear();
            FType = other.FType;
            FData = other.FData;
            FText = std::move(other.FText);
            FArray = std::move(other.FArray);
            other.FType = varEmpty;
            other.FData.Int = 0;
        }
        return *this;
    }
    // Variants are made and dropped by the million: the common kinds (no
    // shared object) are settled here without a call.
    ~Variant() {
        if (HoldsObject()) ReleaseObject();
    }

    Variant(bool value);
    Variant(signed char value);    // varShortInt
    Variant(unsigned char value);  // varByte
    Variant(short value);          // varSmallint
    Variant(unsigned short value); // varWord
    Variant(int value);            // varInteger
    Variant(unsigned value);       // varLongWord
    Variant(long value);           // varInt64
    Variant(long long value);      // varInt64
    Variant(unsigned long value);  // varUInt64
    Variant(unsigned long long value);
    Variant(float value);
    Variant(double value);
    Variant(Currency value);
    Variant(const TBcd& value);
    Variant(const TSQLTimeStamp& value);
    Variant(const TSQLTimeStampOffset& value);
    // UTF-8 text as varUString.
    Variant(const char* text);
    Variant(std::string_view text);
    Variant(const std::string& text);
    Variant(std::u16string_view text);
    Variant(const char16_t* text);
    // Any other pointer would silently become a Boolean, and a char would
    // become a number: say which is meant.
    Variant(char) = delete;
    template <class T> Variant(T*) = delete;

    static Variant FromDate(TDateTime value);
    // Raw 8-bit text (code page 1252) as varString.
    static Variant FromAnsi(std::string_view bytes);
    // The same, taking the bytes over without a copy.
    static Variant FromAnsiString(std::string bytes);
    // UTF-8 text as varOleStr.
    static Variant FromOleStr(std::string_view text);
    // A byte array (varArray | varByte) with low bound 0.
    static Variant FromBytes(std::span<const uint8_t> bytes);
    // A shared object as varUnknown; the variant counts itself in.
    static Variant FromObject(framework::RefCounted* object);
    static Variant FromError(int32_t code);

    TVarType VType() const { return FType; }
    bool IsNull() const { return FType == varNull; }
    bool IsEmpty() const { return FType == varEmpty; }
    bool IsArray() const { return (FType & varArray) != 0; }
    void Clear() {
        if (HoldsObject()) ReleaseObject();
        FType = varEmpty;
        FData.Int = 0;
        FText.clear();
        FArray.reset();
    }

    // Conversions (the rules above). Out-of-range numbers raise
    // EVariantOverflowError; impossible ones EVariantTypeCastError.
    int32_t AsInteger() const;
    int64_t AsInt64() const;
    uint64_t AsUInt64() const;
    double AsDouble() const;
    bool AsBoolean() const;
    Currency AsCurrency() const;
    TDateTime AsDateTime() const;
    TBcd AsBcd() const;
    TSQLTimeStamp AsSQLTimeStamp() const;
    TSQLTimeStampOffset AsSQLTimeStampOffset() const;
    // UTF-8 text; AsAnsiString gives code-page-1252 bytes.
    std::string AsString() const;
    std::string AsAnsiString() const;
    std::u16string AsWideString() const;
    // The bytes of a byte array, or of text (UTF-8 or 8-bit as held).
    std::vector<uint8_t> AsBytes() const;
    // The shared object of varUnknown/varDispatch (borrowed), else nullptr
    // for empty and null; other kinds raise EVariantTypeCastError.
    framework::RefCounted* AsObject() const;

    // Direct access to a held text or to a byte array's storage.
    const std::string& TextRef() const { return FText; }
    // The value of a scalar kind in its native little-endian layout (1 byte
    // for Boolean, ShortInt and Byte, 2 for Smallint and Word, 4 for Integer,
    // LongWord and Single, 8 for the 64-bit, Double, Currency and Date kinds;
    // Currency as its ten-thousandths, Boolean as 0 or 1).
    const void* DataPtr() const { return &FData; }
    std::span<uint8_t> ByteData();
    std::span<const uint8_t> ByteData() const;

    // Element access of a one-dimensional array (a shortcut for
    // VarArrayGet/VarArrayPut with one index).
    Variant GetElement(int index) const;
    void PutElement(int index, const Variant& value);

    // Arithmetic, concatenation and comparison (see the free functions).
    Variant operator-() const;
    friend Variant operator+(const Variant& a, const Variant& b);
    friend Variant operator-(const Variant& a, const Variant& b);
    friend Variant operator*(const Variant& a, const Variant& b);
    friend Variant operator/(const Variant& a, const Variant& b);
    Variant& operator+=(const Variant& b) { return *this = *this + b; }
    Variant& operator-=(const Variant& b) { return *this = *this - b; }

private:
    friend struct framework_detail::VarArrayData;
    friend class VariantAccess;
    void SetType(TVarType type) { FType = type; }
    bool HoldsObject() const { return (FType == varUnknown || FType == varDispatch) && FData.Object; }
    void ReleaseObject();

    TVarType FType = varEmpty;
    union Data {
        int64_t Int;
        uint64_t UInt;
        float Single;
        double Double;
        bool Bool;
        framework::RefCounted* Object;
        alignas(8) unsigned char Raw[sizeof(TSQLTimeStampOffset) > sizeof(TBcd) ? sizeof(TSQLTimeStampOffset)
                                                                                : sizeof(TBcd)];
    } FData;
    std::string FText;
    framework_detail::VarArrayPtr FArray;
};

Variant Null();
Variant Unassigned();

// Inspection.
TVarType VarType(const Variant& v);
bool VarIsNull(const Variant& v);
bool VarIsEmpty(const Variant& v);
// Empty, or an object reference to nothing.
bool VarIsClear(const Variant& v);
// Ordinal kinds (including Boolean), floating kinds, currency and packed decimals.
bool VarIsOrdinal(const Variant& v);
bool VarIsFloat(const Variant& v);
bool VarIsNumeric(const Variant& v);
// The value kinds that hold a number: every integer width signed and
// unsigned (UInt64 included), Single, Double, Currency and FMTBcd. Boolean is
// not one: the record store keeps it apart from numbers when it converts and
// compares. VarIsNumeric adds Boolean, because Boolean counts as an ordinal
// for variants, as callers of the variant functions expect.
bool VarTypeIsNumeric(TVarType type);
bool VarIsStr(const Variant& v);
bool VarIsArray(const Variant& v);
bool VarIsType(const Variant& v, TVarType type);
// "Integer", "UnicodeString", "Array Variant", ...
std::string VarTypeAsText(TVarType type);

// Text: Null gives "" (VarToStrDef: the default).
std::string VarToStr(const Variant& v);
std::string VarToStrDef(const Variant& v, std::string_view def);
std::u16string VarToWideStr(const Variant& v);
TDateTime VarToDateTime(const Variant& v);
Variant VarFromDateTime(TDateTime value);
// The value converted to the given kind (array kinds only to themselves).
Variant VarAsType(const Variant& v, TVarType type);

// Arrays. Bounds come in pairs (low, high) per dimension. Element types are
// those of the scalar kinds and varVariant; a byte array keeps its bytes
// packed. Out-of-range indices raise EVariantBadIndexError; a non-array
// EVariantNotAnArrayError (or EVariantInvalidArgError for routines that
// need an array argument).
Variant VarArrayCreate(std::span<const int> bounds, TVarType elementType);
Variant VarArrayCreate(std::initializer_list<int> bounds, TVarType elementType);
Variant VarArrayOf(std::initializer_list<Variant> values);
Variant VarArrayOf(std::span<const Variant> values);
int VarArrayDimCount(const Variant& v);
int VarArrayLowBound(const Variant& v, int dim);
int VarArrayHighBound(const Variant& v, int dim);
// The element count of the first dimension.
int VarArrayLength(const Variant& v);
Variant VarArrayGet(const Variant& v, std::span<const int> indices);
Variant VarArrayGet(const Variant& v, std::initializer_list<int> indices);
void VarArrayPut(Variant& v, const Variant& value, std::span<const int> indices);
void VarArrayPut(Variant& v, const Variant& value, std::initializer_list<int> indices);
// New high bound of the last dimension; elements kept, new ones empty/zero.
void VarArrayRedim(Variant& v, int highBound);

// Operators. Null in any operand gives Null; Empty counts as 0 or "". Text
// + text concatenates; text with a number is read as a number. Sums and
// products of 32-bit kinds widen to Int64 and then to Double instead of
// overflowing. "/" divides as reals (EZeroDivide for x / 0, EInvalidOp for
// 0 / 0), keeping currency and packed decimals exact; div and mod work on
// 64-bit integers (EDivByZero). and, or, xor are logical for two Booleans
// and bitwise otherwise. Operands that cannot take part raise
// EVariantInvalidOpError or EVariantTypeCastError.
Variant VarAdd(const Variant& a, const Variant& b);
Variant VarSub(const Variant& a, const Variant& b);
Variant VarMul(const Variant& a, const Variant& b);
Variant VarDiv(const Variant& a, const Variant& b);
Variant VarIntDiv(const Variant& a, const Variant& b);
Variant VarMod(const Variant& a, const Variant& b);
Variant VarAnd(const Variant& a, const Variant& b);
Variant VarOr(const Variant& a, const Variant& b);
Variant VarXor(const Variant& a, const Variant& b);
Variant VarShl(const Variant& a, const Variant& b);
Variant VarShr(const Variant& a, const Variant& b);
Variant VarNot(const Variant& a);
Variant VarNeg(const Variant& a);
// Text concatenation regardless of the kinds (Null still gives Null).
Variant VarConcat(const Variant& a, const Variant& b);

// Comparison. Null equals only Null and sorts below every other value;
// text against a number compares as numbers; text against text compares
// the characters, case-sensitively.
enum TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
// -1, 0 or 1 with Null lowest (for sorting).
int VarCompare(const Variant& a, const Variant& b);
bool VarSameValue(const Variant& a, const Variant& b);
bool operator==(const Variant& a, const Variant& b);
bool operator!=(const Variant& a, const Variant& b);
bool operator<(const Variant& a, const Variant& b);
bool operator<=(const Variant& a, const Variant& b);
bool operator>(const Variant& a, const Variant& b);
bool operator>=(const Variant& a, const Variant& b);
