// Text-to-weight conversions shared by the scale drivers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace devices_detail {

// Without leading and trailing blanks and control characters.
std::string Aparado(std::string_view s);
// Count characters from the 1-based position Ini (below 1: the first);
// what runs past the end is absent.
std::string Copia(std::string_view s, long Ini, long Cont);
// 1-based position of Sub in s from position From (1-based), 0 when absent.
long Pos(std::string_view Sub, std::string_view s, long From = 1);
// 1-based position of the last occurrence of Sub, 0 when absent.
long PosUltimo(std::string_view Sub, std::string_view s);
std::string Maiusculas(std::string s);
std::string Minusculas(std::string s);
std::string Trocar(std::string s, std::string_view De, std::string_view Para);

// A decimal number: optional blanks around it, an optional sign, digits
// with at most one decimal mark Sep, an optional exponent.
bool LerDecimal(std::string_view Text, char Sep, double& Value);
// A whole number: optional leading blanks, an optional sign, digits.
bool LerInteiro(std::string_view Text, int64_t& Value);

// "." and "," both mark the decimals, whatever the regional settings.
bool LerDecimalPontoOuVirgula(std::string_view Text, double& Value);

// The standard conversion: with a decimal mark ("." or ",") the text is a
// decimal number, otherwise a whole number divided by Divisor. False when
// it is neither.
bool ConverterPadrao(std::string_view Text, double Divisor, double& Value);

// The letter rule: the first character of the trimmed text (a blank when
// nothing is left) picks I -1, N -2, S -10 (and C -11, E -12 when
// ComCE); any other gives Fallback.
double CodigoLetra(std::string_view Text, double Fallback, bool ComCE = false);

// Standard conversion, else the letter rule.
double PesoPadrao(std::string_view Text, double Divisor, double Fallback = 0);
// Decimal conversion ("." or ","), else the letter rule.
double PesoDecimal(std::string_view Text, double Fallback = 0);

// The process's regional decimal separator.
char SeparadorDecimal();

} // namespace devices_detail
