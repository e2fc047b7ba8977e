// Amount in words.
#include "terminals/server/RUDuExtenso.h"

#include <cfenv>
#include <cmath>

#include "framework/Text.h"
#include "platform/Exception.h"
#include "terminals/components/RUDuUtil.Base.h"
#include "terminals/components/RUDuUtil.Math.h"
#include "terminals/components/RUDuUtil.Strings.h"

namespace {

// Shared by the two limit checks in TraduzValor, which also report NaN with this message.
const char kValorAcima[] = "Valor acima do permitido";
// Twelve whole digits is the most that TraduzInteiros can split into its four groups of three, so
// raising this limit means adding a group and its scale words there.
constexpr double kMaximo = 999999999999.99;

// Fills from index 0 without checking the length, so the list must not hold more than N words.
// With a shorter list the remaining entries keep their old text.
template <size_t N> void Fill(std::string (&table)[N], std::initializer_list<const char*> words) {
    size_t i = 0;
    for (const char* w : words)
        table[i++] = RUDuStr(w);
}

void SetUnits(TRUDuExtensoIdiomaClass& l, const char* inteiro, const char* inteiros, const char* decimal,
              const char* decimais) {
    l.fsInteiro = RUDuStr(inteiro);
    l.fsInteiros = RUDuStr(inteiros);
    l.fsDecimal = RUDuStr(decimal);
    l.fsDecimais = RUDuStr(decimais);
}

// The unit-word operation of a format.
void ApplyFormat(TRUDuExtensoIdiomaClass& l) {
    // Reads fsFormato, so callers must store the new format before calling this.
    switch (l.fsFormato) {
    case extPadrao:
        l.AtribuirReal();
        break;
    case extDolar:
        l.AtribuirDolar();
        break;
    case extQuilo:
        l.AtribuirQuilo();
        break;
    }
}

} // namespace

// ---- Language base -----------------------------------------------------------

void TRUDuExtensoIdiomaClass::Initialize() {
    // Clearing has to come first: it would wipe the tables, and it puts fsFormato back to
    // extPadrao, which the defaults then use to choose the unit words.
    Clear();
    AtribuirValoresDefault();
}

void TRUDuExtensoIdiomaClass::Clear() {
    fsFormato = extPadrao;
    fsZero.clear();
    fsInteiro.clear();
    fsInteiros.clear();
    fsDecimal.clear();
    fsDecimais.clear();
    fsConjuncao.clear();
    fsPreposicao.clear();
    fsZeroAEsquerda = true;
}

void TRUDuExtensoIdiomaClass::SetFormato(TRUDuExtensoFormato Value) {
    // With an unchanged format the unit words are left as they are, including any that were set by
    // hand.
    if (Value == fsFormato) return;
    fsFormato = Value;
    ApplyFormat(*this);
}

std::string TRUDuExtensoIdiomaClass::TraduzValor(double Valor) {
    // NaN needs its own test because every comparison with it is false, so it would slip past the
    // limit and reach the integer cast. Positive infinity is caught by the limit.
    if (Valor > kMaximo || std::isnan(Valor)) throw Exception(RUDuStr(kValorAcima));
    // Negative values have no words: neither part is above 0.
    if (Valor < 0) return fsZeroAEsquerda ? fsZero : std::string();
    const bool quilo = fsFormato == extQuilo;
    // Rounding comes before the split so that a carry reaches the whole part: 1.999 in money
    // becomes 2 and no cents, rather than 1 and 100 cents.
    const double rounded = Arredondado(Valor);
    // 999999999999.996 rounds past the largest amount that has words.
    if (rounded > kMaximo) throw Exception(RUDuStr(kValorAcima));
    const double whole = std::trunc(rounded);
    // The limit checks above keep this value well inside the range of int64_t.
    const auto inteiro = static_cast<int64_t>(whole);
    // The fraction's cents (or grams), an exact half to the even neighbour.
    const int savedMode = std::fegetround();
    // nearbyint follows the thread's current rounding mode, so the mode is fixed for this one step
    // and then restored for the caller.
    std::fesetround(FE_TONEAREST);
    // The subtraction leaves binary noise: 1.15 - 1 is slightly under 0.15, giving 14.99... cents.
    // Rounding makes that 15, where a plain cast would give 14.
    const auto decimal = static_cast<int64_t>(std::nearbyint((rounded - whole) * (quilo ? 1000.0 : 100.0)));
    std::fesetround(savedMode);

    std::string result;
    // Amounts below one have no whole part. In Portuguese 0.50 reads "Zero e Cinquenta Centavos"
    // with fsZeroAEsquerda set and "Cinquenta Centavos" without it; a plain 0 without the flag
    // gives an empty string.
    if (inteiro > 0)
        result = TraduzInteiros(inteiro, decimal > 0);
    else if (fsZeroAEsquerda)
        result = fsZero;
    if (decimal > 0) {
        if (!result.empty()) result += " " + fsConjuncao + " ";
        result += TraduzDecimais(decimal);
    }
    return result;
}

// Three places for kilos, so that grams survive, and two for the other formats. The Portuguese
// TraduzValor calls this too, so both judge the same written amount.
double TRUDuExtensoIdiomaClass::Arredondado(double Valor) const {
    return RoundABNT(Valor, fsFormato == extQuilo ? 3 : 2, 0.00001);
}

// Pads the number to 12 digits and reads it as billions, millions, thousands and units. Valor must
// be above 0, which TraduzValor ensures: a zero would skip every group and still pick up the
// preposition and unit word.
std::string TRUDuExtensoIdiomaClass::TraduzInteiros(int64_t Valor, bool TemDecimais) const {
    const std::string s = IntToStrZero(Valor, 12);
    std::string result;
    for (int g = 0; g < 4; ++g) {
        const std::string group = s.substr(static_cast<size_t>(g) * 3, 3);
        const int value = std::stoi(group);
        // A zero group adds neither words nor separator, so 1000005 goes straight from the
        // millions to the units.
        if (value == 0) continue;
        // The conjunction goes before the units group only if no decimals follow, since
        // TraduzValor then uses it before the cents. In Portuguese 1234 gives "Um Mil e
        // Duzentos...", while 1234.50 gives "Um Mil, Duzentos..." at this stage.
        if (!result.empty()) result += (g == 3 && !TemDecimais) ? " " + fsConjuncao + " " : ", ";
        result += StringTresDigitos(group);
        if (g < 3) result += " " + (value == 1 ? fsMilharSin[g] : fsMilharPlu[g]);
    }
    // The preposition applies when thousands and units are both zero: 2000000 gives "Dois Milhões
    // de Reais", but 2001000 has no "de".
    if (s.substr(6) == "000000" && !fsPreposicao.empty()) result += " " + fsPreposicao;
    if (!result.empty()) result += " " + (Valor == 1 ? fsInteiro : fsInteiros);
    return result;
}

std::string TRUDuExtensoIdiomaClass::TraduzDecimais(int64_t Valor) const {
    // StringTresDigitos reads hundreds, tens and units by position, so 5 cents must arrive as
    // "005". Grams can use all three digits.
    return StringTresDigitos(IntToStrZero(Valor, 3)) + " " + (Valor == 1 ? fsDecimal : fsDecimais);
}

// Joins the words for hundreds, tens and units with the conjunction: "342" gives "Trezentos e
// Quarenta e Dois". A missing or non-numeric character counts as 0, and "000" gives an empty
// string.
std::string TRUDuExtensoIdiomaClass::StringTresDigitos(const std::string& Digitos) const {
    auto digit = [&](size_t i) { return i < Digitos.size() && CharIsNum(Digitos[i]) ? Digitos[i] - '0' : 0; };
    const int c = digit(0), d = digit(1);
    int u = digit(2);
    std::string result;
    // Entry 0 is the exact hundred and entry 1 the form used before other digits: 100 is "Cem",
    // 101 is "Cento e Um". From 200 on the digit is the index.
    if (c > 0) result = (c == 1 && d == 0 && u == 0) ? fsCentenas[0] : fsCentenas[c];
    if (d > 0) {
        if (!result.empty()) result += " " + fsConjuncao + " ";
        if (d == 1) {
            result += fsDez[u];
            // Ten to nineteen are single words that already include the last digit, so it is
            // cleared to keep 15 from becoming "Quinze e Cinco".
            u = 0;
        } else {
            // The tens table starts at twenty, hence the offset of 2.
            result += fsDezenas[d - 2];
        }
    }
    if (u > 0) {
        if (!result.empty()) result += " " + fsConjuncao + " ";
        result += fsUnidade[u - 1];
    }
    return result;
}

// Number words shared by the Brazilian and custom languages. The unit words are left alone,
// because the two get them in different ways.
void TRUDuExtensoIdiomaClass::SetPortugueseTables() {
    fsZero = RUDuStr("Zero");
    fsConjuncao = RUDuStr("e");
    fsPreposicao = RUDuStr("de");
    Fill(fsUnidade, {"Um", "Dois", "Três", "Quatro", "Cinco", "Seis", "Sete", "Oito", "Nove"});
    Fill(fsDez, {"Dez", "Onze", "Doze", "Treze", "Quatorze", "Quinze", "Dezesseis", "Dezessete", "Dezoito",
                 "Dezenove"});
    Fill(fsDezenas,
         {"Vinte", "Trinta", "Quarenta", "Cinquenta", "Sessenta", "Setenta", "Oitenta", "Noventa"});
    Fill(fsCentenas, {"Cem", "Cento", "Duzentos", "Trezentos", "Quatrocentos", "Quinhentos", "Seiscentos",
                      "Setecentos", "Oitocentos", "Novecentos"});
    // Scale words run from largest to smallest, matching the group index in TraduzInteiros; the
    // units group has none.
    Fill(fsMilharSin, {"Bilhão", "Milhão", "Mil"});
    Fill(fsMilharPlu, {"Bilhões", "Milhões", "Mil"});
}

// ---- Portuguese --------------------------------------------------------------

void TRUDuExtensoIdiomaPTBr::AtribuirValoresDefault() {
    SetPortugueseTables();
    ApplyFormat(*this);
}

void TRUDuExtensoIdiomaPTBr::AtribuirReal() {
    SetUnits(*this, "Real", "Reais", "Centavo", "Centavos");
}
void TRUDuExtensoIdiomaPTBr::AtribuirDolar() {
    SetUnits(*this, "Dólar", "Dolares", "Centavo de Dólar", "Centavos de Dólar");
}
void TRUDuExtensoIdiomaPTBr::AtribuirQuilo() {
    SetUnits(*this, "Quilo", "Quilos", "Grama", "Gramas");
}

std::string TRUDuExtensoIdiomaPTBr::TraduzValor(double Valor) {
    // The base call throws for NaN and amounts over the limit, so the rounding below sees only
    // amounts that were written.
    std::string result = TRUDuExtensoIdiomaClass::TraduzValor(Valor);
    // "Hum Mil", not "Um Mil", for money from 1000 to 1999, judged by the
    // amount that is written: 1999.996 is "Dois Mil", 999.996 "Hum Mil".
    const double escrito = Valor >= 0 ? Arredondado(Valor) : Valor;
    // Dollars and kilos keep "Um Mil", as only extPadrao passes this test.
    if (fsFormato == extPadrao && escrito >= 1000 && escrito < 2000 && Utf8Length(result) >= 2)
        result = "Hum" + Utf8Copy(result, 2, std::string::npos);
    return result;
}

// ---- Spanish -----------------------------------------------------------------

void TRUDuExtensoIdiomaES::AtribuirValoresDefault() {
    fsZero = RUDuStr("Cero");
    fsConjuncao = RUDuStr("y");
    fsPreposicao = RUDuStr("de");
    Fill(fsUnidade, {"Uno", "Dos", "Tres", "Cuatro", "Cinco", "Seis", "Siete", "Ocho", "Nueve"});
    Fill(fsDez, {"Diez", "Once", "Doce", "Trece", "Catorce", "Quince", "Dieciséis", "Diecisiete", "Dieciocho",
                 "Diecinueve"});
    Fill(fsDezenas,
         {"Veinte", "Treinta", "Cuarenta", "Cincuenta", "Sesenta", "Setenta", "Ochenta", "Noventa"});
    Fill(fsCentenas, {"Cien", "Ciento", "Doscientos", "Trescientos", "Cuatrocientos", "Quinientos",
                      "Seiscientos", "Setecientos", "Ochocientos", "Novecientos"});
    Fill(fsMilharSin, {"Mil Millones", "Millones", "Miles"});
    Fill(fsMilharPlu, {"Mil Millones", "Millones", "Miles"});
    ApplyFormat(*this);
}

void TRUDuExtensoIdiomaES::AtribuirReal() {
    SetUnits(*this, "Real", "Reales", "Centavo", "Centavos");
}
void TRUDuExtensoIdiomaES::AtribuirDolar() {
    SetUnits(*this, "Dólar", "Dolares", "Centavo", "Centavos");
}
void TRUDuExtensoIdiomaES::AtribuirQuilo() {
    SetUnits(*this, "Kilo", "Kilos", "Gramo", "Gramos");
}

// ---- English -----------------------------------------------------------------

void TRUDuExtensoIdiomaEN::AtribuirValoresDefault() {
    fsZero = RUDuStr("Zero");
    fsConjuncao = RUDuStr("and");
    // An empty preposition makes TraduzInteiros skip that step, so 2000000 gives "Two Millions
    // Dollars".
    fsPreposicao.clear();
    Fill(fsUnidade, {"One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine"});
    Fill(fsDez, {"Ten", "Eleven", "Twelve", "Thirteen", "Fourteen", "Fifteen", "Sixteen", "Seventeen",
                 "Eighteen", "Nineteen"});
    Fill(fsDezenas, {"Twenty", "Thirty", "Forty", "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"});
    // The first two entries are equal because English has no separate form for an exact hundred.
    Fill(fsCentenas, {"One hundred", "One hundred", "Two hundred", "Three hundred", "Four hundred",
                      "Five hundred", "Six hundred", "Seven hundred", "Eight hundred", "Nine hundred"});
    Fill(fsMilharSin, {"Billion", "Million", "Thousand"});
    Fill(fsMilharPlu, {"Billions", "Millions", "Thousands"});
    ApplyFormat(*this);
}

void TRUDuExtensoIdiomaEN::AtribuirReal() {
    SetUnits(*this, "Real", "Reais", "Cent", "Cents");
}
void TRUDuExtensoIdiomaEN::AtribuirDolar() {
    SetUnits(*this, "Dollar", "Dollars", "Cent", "Cents");
}
void TRUDuExtensoIdiomaEN::AtribuirQuilo() {
    SetUnits(*this, "Kilo", "Kilos", "Gram", "Grams");
}

// ---- Custom ------------------------------------------------------------------

void TRUDuExtensoIdiomaCustom::AtribuirValoresDefault() {
    // No format is applied here: the unit words of a custom language come from the component
    // through SetUnitWord.
    SetPortugueseTables();
}

// ---- Component ---------------------------------------------------------------

namespace {

std::unique_ptr<TRUDuExtensoIdiomaClass> NewLanguage(TRUDuExtensoIdioma idioma) {
    switch (idioma) {
    case idiPortuguesBr:
        return std::make_unique<TRUDuExtensoIdiomaPTBr>();
    case idiEspanhol:
        return std::make_unique<TRUDuExtensoIdiomaES>();
    case idiIngles:
        return std::make_unique<TRUDuExtensoIdiomaEN>();
    case idiCustom:
        break;
    }
    // Reached for idiCustom and for any value outside the enumeration, so the result is never
    // null.
    return std::make_unique<TRUDuExtensoIdiomaCustom>();
}

} // namespace

TRUDuExtenso::TRUDuExtenso(TComponent* AOwner)
    : TRUDuComponent(AOwner), fsIdiomaObj(NewLanguage(idiCustom)) {}

TRUDuExtenso::~TRUDuExtenso() = default;

// Zeroing the value is not enough, since a following SetValor(0) would look unchanged; the flag
// forces that translation. fsTexto keeps its old words until then.
void TRUDuExtenso::MarkForRecomputation() {
    fsValor = 0;
    FRecompute = true;
}

void TRUDuExtenso::SetValor(double Value) {
    if (Value == fsValor && !FRecompute) return;
    fsValor = Value;
    fsTexto = fsIdiomaObj->TraduzValor(Value);
    FRecompute = false;
}

// SetFormato always marks the text as stale, so this translates again even for a repeated amount.
// The format stays in force for later SetValor calls.
std::string TRUDuExtenso::ValorToTexto(double Value, TRUDuExtensoFormato Formato) {
    SetFormato(Formato);
    SetValor(Value);
    return fsTexto;
}

void TRUDuExtenso::SetIdioma(TRUDuExtensoIdioma Value) {
    if (Value == fsIdioma) return;
    // The old object is destroyed and its format and fsZeroAEsquerda are not copied, so set the
    // language before those two.
    fsIdiomaObj = NewLanguage(Value);
    fsIdioma = Value;
    MarkForRecomputation();
}

void TRUDuExtenso::SetFormato(TRUDuExtensoFormato Value) {
    fsIdiomaObj->SetFormato(Value);
    MarkForRecomputation();
}

void TRUDuExtenso::SetZeroAEsquerda(bool Value) {
    fsIdiomaObj->fsZeroAEsquerda = Value;
    MarkForRecomputation();
}

std::string TRUDuExtenso::StrMoeda() const {
    // In custom mode the component's own copy is returned; otherwise the word comes from the
    // language object and follows its format.
    return fsIdioma == idiCustom ? fsInteiro : fsIdiomaObj->fsInteiro;
}
std::string TRUDuExtenso::StrMoedas() const {
    return fsIdioma == idiCustom ? fsInteiros : fsIdiomaObj->fsInteiros;
}
std::string TRUDuExtenso::StrCentavo() const {
    return fsIdioma == idiCustom ? fsDecimal : fsIdiomaObj->fsDecimal;
}
std::string TRUDuExtenso::StrCentavos() const {
    return fsIdioma == idiCustom ? fsDecimais : fsIdiomaObj->fsDecimais;
}

// Field names the word in the language object and Own is the component's copy of it; both are
// written so that the getters and the translation agree.
void TRUDuExtenso::SetUnitWord(std::string TRUDuExtensoIdiomaClass::*Field, std::string& Own,
                               const std::string& Value, bool AlwaysChangedWhenCustom) {
    const bool custom = fsIdioma == idiCustom;
    // Setting a word the fixed language already uses keeps that language. Setting "Euro" over
    // "Real" goes on and turns the component custom.
    if (Value == (*fsIdiomaObj).*Field && !(AlwaysChangedWhenCustom && custom)) return;
    if (!custom) {
        // The custom object brings the Portuguese number words, even after English or Spanish, and
        // does not take over the other unit words of the object it replaces.
        fsIdiomaObj = NewLanguage(idiCustom);
        fsIdioma = idiCustom;
    }
    Own = Value;
    (*fsIdiomaObj).*Field = Value;
    MarkForRecomputation();
}

void TRUDuExtenso::SetStrMoeda(const std::string& Value) {
    SetUnitWord(&TRUDuExtensoIdiomaClass::fsInteiro, fsInteiro, Value, false);
}
void TRUDuExtenso::SetStrMoedas(const std::string& Value) {
    SetUnitWord(&TRUDuExtensoIdiomaClass::fsInteiros, fsInteiros, Value, false);
}
void TRUDuExtenso::SetStrCentavo(const std::string& Value) {
    SetUnitWord(&TRUDuExtensoIdiomaClass::fsDecimal, fsDecimal, Value, false);
}
void TRUDuExtenso::SetStrCentavos(const std::string& Value) {
    // Passing true means that in custom mode even an identical word marks the text for
    // recomputation, unlike the other three setters.
    SetUnitWord(&TRUDuExtensoIdiomaClass::fsDecimais, fsDecimais, Value, true);
}
