// Text-to-weight conversions shared by the scale drivers.
#include "terminals/devices/detail/Peso.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "terminals/devices/RUDuBAL.h"

namespace devices_detail {

// Cuts control bytes as well as blanks from both ends, so "\x02 12 \r" gives "12". The unsigned
// comparison keeps bytes above 127, which a signed char would show as negative.
std::string Aparado(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32)
        --e;
    return std::string(s.substr(b, e - b));
}

// Positions count from 1: Copia("12345", 2, 3) is "234". A start below 1 becomes 1 without
// shortening the count, and a count past the end takes what is there.
std::string Copia(std::string_view s, long Ini, long Cont) {
    if (Ini < 1) Ini = 1;
    if (Cont <= 0 || static_cast<size_t>(Ini) > s.size()) return {};
    return std::string(s.substr(static_cast<size_t>(Ini - 1), static_cast<size_t>(Cont)));
}

// Counts from 1 and gives 0 for not found: "," in "1,5" is at 2. The result is a position in the
// whole text, even when From skips part of it.
long Pos(std::string_view Sub, std::string_view s, long From) {
    if (Sub.empty() || From < 1) return 0;
    const auto p = s.find(Sub, static_cast<size_t>(From - 1));
    return p == std::string_view::npos ? 0 : static_cast<long>(p) + 1;
}

long PosUltimo(std::string_view Sub, std::string_view s) {
    if (Sub.empty()) return 0;
    const auto p = s.rfind(Sub);
    return p == std::string_view::npos ? 0 : static_cast<long>(p) + 1;
}

std::string Maiusculas(std::string s) {
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Minusculas(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trocar(std::string s, std::string_view De, std::string_view Para) {
    // An empty De would match at every position and the loop would not end.
    if (De.empty()) return s;
    size_t p = 0;
    while ((p = s.find(De, p)) != std::string::npos) {
        s.replace(p, De.size(), Para);
        // Goes on after the inserted text, so a Para that contains De is not replaced again.
        p += Para.size();
    }
    return s;
}

namespace {
// Whether the digits of a number's whole part, leading zeros aside, fit a
// scale's display.
bool CabeNoMostrador(std::string_view Digitos) {
    size_t i = 0;
    while (i < Digitos.size() && Digitos[i] == '0')
        ++i;
    return Digitos.size() - i <= kMaxDigitosPeso;
}
} // namespace

// Accepts blanks around the number, one sign and at most one Sep; " 1,50 " with ',' gives 1.5.
// Value is written only on success.
bool LerDecimal(std::string_view Text, char Sep, double& Value) {
    size_t i = 0, n = Text.size();
    while (i < n && Text[i] == ' ')
        ++i;
    while (n > i && Text[n - 1] == ' ')
        --n;
    std::string t;
    if (i < n && (Text[i] == '+' || Text[i] == '-')) t += Text[i++];
    // Marks where the digits begin, so that the sign is not counted against the display's width.
    const size_t inteiros = t.size();
    size_t fimInteiros = std::string::npos;
    bool digits = false;
    for (; i < n; ++i) {
        const char c = Text[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            t += c;
            digits = true;
        } else if (c == Sep && fimInteiros == std::string::npos) {
            fimInteiros = t.size();
            t += '.';
        } else {
            break;
        }
    }
    // An exponent is no part of a weight: "1.0E999" is no number, not
    // infinity, and a scale's "E" is a status letter.
    if (!digits || i != n) return false;
    if (fimInteiros == std::string::npos) fimInteiros = t.size();
    if (!CabeNoMostrador(std::string_view(t).substr(inteiros, fimInteiros - inteiros))) return false;
    Value = std::strtod(t.c_str(), nullptr);
    return true;
}

// Stricter than LerDecimal: blanks are skipped only in front, and after the sign everything must
// be a digit. Value stays untouched on failure.
bool LerInteiro(std::string_view Text, int64_t& Value) {
    size_t i = 0;
    while (i < Text.size() && Text[i] == ' ')
        ++i;
    bool neg = false;
    if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) neg = Text[i++] == '-';
    if (i >= Text.size()) return false;
    for (size_t j = i; j < Text.size(); ++j)
        if (!std::isdigit(static_cast<unsigned char>(Text[j]))) return false;
    // Checked before the digits are added up, since this limit is what bounds the size of v.
    if (!CabeNoMostrador(Text.substr(i))) return false;
    int64_t v = 0;
    for (; i < Text.size(); ++i)
        v = v * 10 + (Text[i] - '0');
    Value = neg ? -v : v;
    return true;
}

// Folds every negative reading into one code; a real weight of -1 would otherwise look like the
// code that CodigoLetra gives for 'I'.
double Leitura(double Value) {
    return Value < 0 ? peso::kNegativo : Value;
}

double PesoValido(double Value) {
    // isfinite comes first because NaN compares false with everything and would slip past the
    // limit.
    if (!std::isfinite(Value) || Value >= kPesoMaximo) return peso::kSemResposta;
    if (Value >= 0) return Value;
    // Negative values pass only if they equal one of the status codes exactly; any other counts as
    // a negative weight.
    for (double codigo : {peso::kInstavel, peso::kNegativo, peso::kSemResposta, peso::kSobrecarga,
                          peso::kCodigoC, peso::kCodigoE})
        if (Value == codigo) return Value;
    return peso::kNegativo;
}

// Comma and point are the same mark here, so "1.234,5" has two and is refused. The sign is kept,
// unlike in LerDecimalPontoOuVirgula.
bool LerDecimalComMarca(std::string_view Text, double& Value) {
    std::string t(Text);
    for (char& c : t)
        if (c == ',') c = '.';
    return LerDecimal(t, '.', Value);
}

bool LerDecimalPontoOuVirgula(std::string_view Text, double& Value) {
    if (!LerDecimalComMarca(Text, Value)) return false;
    Value = Leitura(Value);
    return true;
}

// A written mark wins over Divisor: with 1000, "01234" gives 1.234 and "1,234" gives 1.234 too,
// undivided.
bool ConverterPadrao(std::string_view Text, double Divisor, double& Value) {
    if (Text.find_first_of(".,") != std::string_view::npos) return LerDecimalPontoOuVirgula(Text, Value);
    int64_t n = 0;
    if (!LerInteiro(Text, n)) return false;
    Value = Leitura(static_cast<double>(n) / Divisor);
    return true;
}

double CodigoLetra(std::string_view Text, double Fallback, bool ComCE) {
    const std::string t = Aparado(Text);
    // Only the first character after trimming decides, and only in upper case; an empty field
    // takes the blank and so reaches Fallback.
    switch (t.empty() ? ' ' : t[0]) {
    case 'I':
        return -1;
    case 'N':
        return -2;
    case 'S':
        return -10;
    case 'C':
        return ComCE ? -11 : Fallback;
    case 'E':
        return ComCE ? -12 : Fallback;
    default:
        return Fallback;
    }
}

// The number is tried first and the status letter only after that fails: with a Divisor of 1000,
// "01500" gives 1.5 and "IIIII" gives -1.
double PesoPadrao(std::string_view Text, double Divisor, double Fallback) {
    double v = 0;
    if (ConverterPadrao(Text, Divisor, v)) return v;
    return CodigoLetra(Text, Fallback);
}

double PesoDecimal(std::string_view Text, double Fallback) {
    double v = 0;
    if (LerDecimalPontoOuVirgula(Text, v)) return v;
    return CodigoLetra(Text, Fallback);
}

// Checks the shape alone, without converting or limiting the size: at least one digit, at most one
// mark, and no blank between the digits.
bool Numero(std::string_view Campo, bool ComSinal) {
    const std::string t = Aparado(Campo);
    size_t i = 0;
    if (ComSinal && i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    bool digito = false, marca = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digito = true;
        } else if ((c == '.' || c == ',') && !marca) {
            marca = true;
        } else {
            return false;
        }
    }
    return digito;
}

// Accepts letters of Letras mixed with blanks, signs and marks, but at least one letter must be
// there. The length is measured after trimming.
bool Status(std::string_view Campo, std::string_view Letras) {
    const std::string t = Aparado(Campo);
    if (t.size() < kCampoMinimo) return false;
    bool letra = false;
    for (const char c : t) {
        if (Letras.find(c) != std::string_view::npos)
            letra = true;
        else if (c != ' ' && c != '+' && c != '-' && c != '.' && c != ',')
            return false;
    }
    return letra;
}

bool SoControlesApos(std::string_view s, long Fim) {
    // Fim is the number of bytes to skip, so a position counted from 1 starts the check just after
    // that byte. Nothing left counts as true.
    const size_t de = Fim < 0 ? 0 : static_cast<size_t>(Fim);
    if (de >= s.size()) return true;
    return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(de), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

bool SoDigitos(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace devices_detail
