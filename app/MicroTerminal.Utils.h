// Small routines of the order-taking dialogs: terminal model names, typed-text
// splitting (quantity, operator and code), truncation and the line surcharge.
#pragma once

#include <string>

#include "terminals/server/RUDuMTer.h"

// The terminal protocol of a model name as "MicroTerminal.ini" stores it.
// Exact, case-sensitive; an empty or unknown name gives mtrNenhum, which the
// terminal component refuses to activate.
TRUDuMTerModelo ModeloTerminal(const std::string& aModelo);

// The text without its last character (a whole UTF-8 character, never half
// of one); an empty text stays empty.
std::string BackSpace(const std::string& aTexto);

// Splits aTexto at the first occurrence of aSeparador (trimmed, compared
// without regard to letter case). Returns the part before it and puts the
// part after it in aDepois; when the separator is absent (or blank) the part
// before is "0" and aDepois is the whole text.
std::string SeparaAte(const std::string& aSeparador, const std::string& aTexto, std::string& aDepois);

// Splits a typed item text into quantity, operator and code text: "3*123"
// is 3 of code 123 (operator "*"), "10/123" is 10 worth of money of code 123
// (operator "/"), "123" is 1 of code 123. Numbers are read with the
// process's regional settings ("," as decimal separator in Brazil; a "."
// before "*" is taken as a decimal point as well).
double pegaquantidade(const std::string& aTexto, std::string& aOperador, std::string& aCodigo);

// The value cut (not rounded) after aCasas decimals of its shortest decimal
// text, so 3.3333333 gives 3.333 and 0.29 stays 0.29.
double Truncar(double aValor, int aCasas);

// The surcharge of a line total: the total divided by `comissaopedido` when
// `calculacomissao` is set and the divisor is above 0; otherwise 0.
double CalculaAcrescimo(double aValorTotal, bool aCalculaComissao, double aComissaoPedido);
// The same with the settings of the open settings table.
double CalculaAcrescimo(double aValorTotal);

// Screen helpers shared by the dialogs.
namespace app_detail {

// A quantity as screens show it: up to 15 significant digits, no trailing
// zeros, regional decimal separator ("2,5").
std::string QuantidadeTela(double aValor);
// Money as screens show it: thousands separators and two decimals
// ("1.234,50").
std::string ValorTela(double aValor);
// The typed text as a 32-bit integer; 0 when it is not one.
int InteiroOuZero(const std::string& aTexto);

} // namespace app_detail
