// Numbers to text and back: integers, floating point with the framework's
// general, fixed, number, exponent and currency forms, picture formats, and
// Format with its %d %s %f style specifiers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "framework/Currency.h"

class TFormatSettings;
class Variant;

// Integers. Bad text raises EConvertError "'%s' is not a valid integer value".
// Hex text is accepted with a "$", "0x" or "x" prefix (either case), as the
// framework does; the script languages' conversions take "$" only, where "x1"
// is no number.
enum class THexPrefixes { DollarOrX, DollarOnly };
std::string IntToStr(int64_t value);
std::string UIntToStr(uint64_t value);
// At least `digits` upper-case hex digits; negative values are written in
// two's complement of their own width (8 digits for 32-bit, 16 for 64-bit).
std::string IntToHex(int32_t value, int digits);
std::string IntToHex(uint32_t value, int digits);
std::string IntToHex(int64_t value, int digits);
std::string IntToHex(uint64_t value, int digits);
inline std::string IntToHex(long long value, int digits) {
    return IntToHex(int64_t(value), digits);
}
inline std::string IntToHex(unsigned long long value, int digits) {
    return IntToHex(uint64_t(value), digits);
}
int StrToInt(std::string_view text);
int StrToInt(std::string_view text, THexPrefixes prefixes);
int StrToIntDef(std::string_view text, int def);
bool TryStrToInt(std::string_view text, int& value);
bool TryStrToInt(std::string_view text, int& value, THexPrefixes prefixes);
int64_t StrToInt64(std::string_view text);
int64_t StrToInt64(std::string_view text, THexPrefixes prefixes);
int64_t StrToInt64Def(std::string_view text, int64_t def);
bool TryStrToInt64(std::string_view text, int64_t& value);
bool TryStrToInt64(std::string_view text, int64_t& value, THexPrefixes prefixes);
uint64_t StrToUInt64(std::string_view text);
bool TryStrToUInt64(std::string_view text, uint64_t& value);

// Floating point.
enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// The shortest text with up to 15 significant digits; plain from 0.00001 up
// to 15 integer digits, exponent form ("1.5E20", "1E-6") outside.
std::string FloatToStr(double value);
std::string FloatToStr(double value, const TFormatSettings& settings);
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits);
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings);
// Picture formats: "0" digit, "#" optional digit, "." decimal point, ","
// thousands, "E+"/"E-"/"e+"/"e-" exponent, quoted text, up to three
// sections split by ";" (positive; negative; zero).
std::string FormatFloat(std::string_view format, double value);
std::string FormatFloat(std::string_view format, double value, const TFormatSettings& settings);
// Text with the settings' decimal separator (and an optional exponent);
// bad text raises EConvertError "'%s' is not a valid floating point value".
double StrToFloat(std::string_view text);
double StrToFloat(std::string_view text, const TFormatSettings& settings);
bool TryStrToFloat(std::string_view text, double& value);
bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& settings);
double StrToFloatDef(std::string_view text, double def);
double StrToFloatDef(std::string_view text, double def, const TFormatSettings& settings);

// Money.
std::string CurrToStr(Currency value);
std::string CurrToStr(Currency value, const TFormatSettings& settings);
std::string CurrToStrF(Currency value, TFloatFormat format, int digits);
std::string CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& settings);
std::string FormatCurr(std::string_view format, Currency value);
std::string FormatCurr(std::string_view format, Currency value, const TFormatSettings& settings);
Currency StrToCurr(std::string_view text);
Currency StrToCurr(std::string_view text, const TFormatSettings& settings);
bool TryStrToCurr(std::string_view text, Currency& value);
bool TryStrToCurr(std::string_view text, Currency& value, const TFormatSettings& settings);
Currency StrToCurrDef(std::string_view text, Currency def);

// Rounding as the framework does it: half to even (banker's).
int64_t Round(double value);
int64_t Trunc(double value);

// One argument of Format: an integer, a floating or currency value, text, a
// pointer, or a variant (which formats as what it holds).
class TVarRec {
public:
    enum Kind { vtInteger, vtInt64, vtExtended, vtCurrency, vtString, vtPointer, vtBoolean, vtVariant };
    TVarRec(int value) : FKind(vtInteger), FInt(value) {}
    TVarRec(long value) : FKind(vtInt64), FInt(value) {}
    TVarRec(long long value) : FKind(vtInt64), FInt(value) {}
    TVarRec(unsigned value) : FKind(vtInt64), FInt(value) {}
    TVarRec(unsigned long value) : FKind(vtInt64), FInt(int64_t(value)) {}
    TVarRec(unsigned long long value) : FKind(vtInt64), FInt(int64_t(value)) {}
    TVarRec(double value) : FKind(vtExtended), FDouble(value) {}
    TVarRec(Currency value) : FKind(vtCurrency), FCurr(value) {}
    TVarRec(bool value) : FKind(vtBoolean), FInt(value ? 1 : 0) {}
    TVarRec(const char* value) : FKind(vtString), FText(value) {}
    TVarRec(std::string_view value) : FKind(vtString), FText(value) {}
    TVarRec(const std::string& value) : FKind(vtString), FText(value) {}
    TVarRec(const void* value) : FKind(vtPointer), FPtr(value) {}
    TVarRec(const Variant& value) : FKind(vtVariant), FVariant(&value) {}

    Kind VType() const { return FKind; }
    int64_t AsInt() const { return FInt; }
    double AsDouble() const { return FDouble; }
    Currency AsCurrency() const { return FCurr; }
    std::string_view AsText() const { return FText; }
    const void* AsPointer() const { return FPtr; }
    const Variant& AsVariant() const { return *FVariant; }

private:
    Kind FKind;
    int64_t FInt = 0;
    double FDouble = 0;
    Currency FCurr;
    std::string_view FText;
    const void* FPtr = nullptr;
    const Variant* FVariant = nullptr;
};

// %[index:][-][width][.precision]type with type d u e f g n m p s x and "*"
// for width or precision from the arguments; "%%" is a percent sign. A
// specifier that does not match its argument, or runs out of arguments,
// raises EConvertError "Format '%s' invalid or incompatible with argument".
std::string Format(std::string_view format, std::initializer_list<TVarRec> args);
std::string Format(std::string_view format, std::span<const TVarRec> args);
std::string Format(std::string_view format, std::span<const TVarRec> args, const TFormatSettings& settings);
