// Small routines of the order-taking dialogs (see MicroTerminal.Utils.h).
#include "app/MicroTerminal.Utils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/FormatSettings.h"
#include "framework/NumberFormat.h"

TRUDuMTerModelo ModeloTerminal(const std::string& aModelo) {
    if (aModelo.empty() || aModelo == "mtrNenhum") return mtrNenhum;
    if (aModelo == "mtrVT100") return mtrVT100;
    if (aModelo == "mtrStxEtx") return mtrStxEtx;
    if (aModelo == "mtrPMTG") return mtrPMTG;
    // The component speaks SB100 too; the configuration window offers it.
    if (aModelo == "mtrSB100") return mtrSB100;
    return mtrNenhum;
}

std::string BackSpace(const std::string& aTexto) {
    if (aTexto.empty()) return aTexto;
    size_t end = aTexto.size() - 1;
    // Step back over UTF-8 continuation bytes to the start of the character.
    while (end > 0 && (static_cast<unsigned char>(aTexto[end]) & 0xC0) == 0x80)
        --end;
    return aTexto.substr(0, end);
}

namespace {

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

// Upper case of ASCII letters only: byte positions stay those of the input,
// and the separators searched for are ASCII.
std::string UpperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

double NumeroOuZero(const std::string& aTexto) {
    double v = 0;
    if (!TryStrToFloat(aTexto, v, FormatSettings()) || !std::isfinite(v)) return 0;
    return v;
}

} // namespace

std::string SeparaAte(const std::string& aSeparador, const std::string& aTexto, std::string& aDepois) {
    const std::string sep = UpperAscii(Trim(aSeparador));
    const size_t p = sep.empty() ? std::string::npos : UpperAscii(aTexto).find(sep);
    if (p == std::string::npos) {
        aDepois = aTexto;
        return "0";
    }
    // Only the separator's first character is skipped, as the dialogs
    // expect of their one-character separators.
    aDepois = aTexto.substr(p + 1);
    return aTexto.substr(0, p);
}

double pegaquantidade(const std::string& aTexto, std::string& aOperador, std::string& aCodigo) {
    std::string depois;
    std::string antes = SeparaAte("*", aTexto, depois);
    std::string limpo;
    for (char c : antes) {
        if (c == '/' || c == '*' || c == '-' || c == '+' || c == ' ') continue;
        limpo += c == '.' ? ',' : c;
    }
    double quantidade = NumeroOuZero(limpo);
    aCodigo = depois;
    aOperador = "*";
    if (quantidade > 0) return quantidade;

    antes = SeparaAte("/", aTexto, depois);
    quantidade = NumeroOuZero(antes);
    aCodigo = depois;
    aOperador = "/";
    if (quantidade > 0) return quantidade;

    aCodigo = aTexto;
    aOperador = "*";
    return 1;
}

double Truncar(double aValor, int aCasas) {
    if (!std::isfinite(aValor)) return aValor;
    // The shortest text that reads back as the value; cutting it avoids the
    // binary noise that floor(x * 1000) would cut into (0.29 * 1000).
    const std::string texto = FloatToStr(aValor, TFormatSettings::Invariant());
    if (texto.find_first_of("Ee") != std::string::npos) {
        // Exponent form: tiny values have no digit within the decimals kept;
        // huge ones have no decimals at all.
        return std::fabs(aValor) < 1 ? 0.0 : aValor;
    }
    const size_t ponto = texto.find('.');
    if (ponto == std::string::npos) return aValor;
    const std::string cortado = texto.substr(0, ponto + 1 + static_cast<size_t>(std::max(aCasas, 0)));
    double v = 0;
    return TryStrToFloat(cortado, v, TFormatSettings::Invariant()) ? v : aValor;
}

double CalculaAcrescimo(double aValorTotal, bool aCalculaComissao, double aComissaoPedido) {
    if (aCalculaComissao && aComissaoPedido > 0) return aValorTotal / aComissaoPedido;
    return 0;
}

namespace app_detail {

std::string QuantidadeTela(double aValor) {
    return FloatToStr(aValor, FormatSettings());
}

std::string ValorTela(double aValor) {
    return FloatToStrF(aValor, ffNumber, 10, 2, FormatSettings());
}

int InteiroOuZero(const std::string& aTextoDigitado) {
    // Decimal digits with an optional sign only (blanks around them are
    // ignored): the general integer reader would also take "$1F" or "0x10"
    // as hexadecimal numbers.
    const std::string aTexto = Trim(aTextoDigitado);
    size_t i = 0;
    if (i < aTexto.size() && (aTexto[i] == '-' || aTexto[i] == '+')) ++i;
    if (i == aTexto.size()) return 0;
    for (size_t k = i; k < aTexto.size(); ++k)
        if (aTexto[k] < '0' || aTexto[k] > '9') return 0;
    int64_t v = 0;
    if (!TryStrToInt64(aTexto, v) || v < INT32_MIN || v > INT32_MAX) return 0;
    return static_cast<int>(v);
}

} // namespace app_detail
