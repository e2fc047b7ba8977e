// Text-to-weight conversions shared by the scale drivers.
#pragma once

#include <cstddef>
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

// No scale shows more than six digits before its decimal mark: a number
// with more (leading zeros aside) is no reading, and no reading reaches
// kPesoMaximo whatever its divisor.
inline constexpr size_t kMaxDigitosPeso = 6;
inline constexpr double kPesoMaximo = 1000000;

// A decimal number: optional blanks around it, an optional sign, digits
// with at most one decimal mark Sep, at most kMaxDigitosPeso of them before
// the mark. No exponent: "1.0E999" is no number.
bool LerDecimal(std::string_view Text, char Sep, double& Value);
// A whole number: optional leading blanks, an optional sign, at most
// kMaxDigitosPeso digits (leading zeros aside).
bool LerInteiro(std::string_view Text, int64_t& Value);

// A reading as a weight: every negative number is the negative-weight code
// (-2), so that "-01.000" cannot pass for the unstable code -1, "-09.000"
// for no reply or "-10.000" for an overload.
double Leitura(double Value);
// The last word on a driver's result: a weight from 0 up to below
// kPesoMaximo or one of the failure codes; a value that is not finite or too
// large gives -9 (no usable reply), any other negative value -2.
double PesoValido(double Value);

// "." and "," both mark the decimals, whatever the regional settings: a
// scale writes its frame the same wherever the server runs.
bool LerDecimalComMarca(std::string_view Text, double& Value);
// The same as a reading: a negative number gives -2 (Leitura).
bool LerDecimalPontoOuVirgula(std::string_view Text, double& Value);

// The standard conversion: with a decimal mark ("." or ",") the text is a
// decimal number, otherwise a whole number divided by Divisor; a negative
// number gives -2 (Leitura). False when it is neither.
bool ConverterPadrao(std::string_view Text, double Divisor, double& Value);

// The letter rule: the first character of the trimmed text (a blank when
// nothing is left) picks I -1, N -2, S -10 (and C -11, E -12 when
// ComCE); any other gives Fallback.
double CodigoLetra(std::string_view Text, double Fallback, bool ComCE = false);

// Standard conversion, else the letter rule.
double PesoPadrao(std::string_view Text, double Divisor, double Fallback = 0);
// Decimal conversion ("." or ","), else the letter rule.
double PesoDecimal(std::string_view Text, double Fallback = 0);

// What tells a frame's weight field from a key text, blanks and control
// bytes around the field aside: a number as a scale writes it (digits with
// at most one decimal mark, "." or ",", a sign in front only where the
// model sends one), or a status of at least kCampoMinimo of the model's
// status letters with the same marks ("IIIII", "+III,III"), never both.
inline constexpr size_t kCampoMinimo = 5;
bool Numero(std::string_view Campo, bool ComSinal = false);
bool Status(std::string_view Campo, std::string_view Letras = "INS");
// Whether nothing but blanks and control bytes follows the 1-based position
// Fim: the frame ends there.
bool SoControlesApos(std::string_view s, long Fim);
// Whether s is digits only (and not empty).
bool SoDigitos(std::string_view s);

} // namespace devices_detail
