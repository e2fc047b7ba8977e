// Amounts in words: the wording rules of each language and format, and when
// the component recomputes its text.
#include "terminals/server/RUDuExtenso.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct Case {
    double value;
    const char* words;
};

// The settings go in before the value because the words are made when SetValor runs; a later
// change of format would leave the text as it was. Each call builds its own component, so no case
// can pass on words left by the one before.
std::string Words(TRUDuExtensoIdioma idioma, TRUDuExtensoFormato formato, double value, bool zero = true) {
    TRUDuExtenso e(nullptr);
    e.SetIdioma(idioma);
    e.SetFormato(formato);
    e.SetZeroAEsquerda(zero);
    e.SetValor(value);
    return e.Texto();
}

} // namespace

// The zero flag stays on here, so 0.01 reads "Zero e Um Centavo". Without cents the thousands join
// with "e" (1234); with cents a comma takes that place and "e" moves before the cents (1234.56).
// Round millions and billions take "de", but 2500000 does not, as thousands follow the millions.
// Half cents go to the even cent: 2.345 gives 34 and 2.355 gives 36. A negative amount reads as
// zero.
TEST(RUDuExtenso, PortugueseMoney) {
    const Case cases[] = {
        {0, "Zero"},
        {1, "Um Real"},
        {2, "Dois Reais"},
        {0.01, "Zero e Um Centavo"},
        {100, "Cem Reais"},
        {101, "Cento e Um Reais"},
        {115, "Cento e Quinze Reais"},
        {1000, "Hum Mil Reais"},
        {1234, "Hum Mil e Duzentos e Trinta e Quatro Reais"},
        {1234.56, "Hum Mil, Duzentos e Trinta e Quatro Reais e Cinquenta e Seis Centavos"},
        {1999.99, "Hum Mil, Novecentos e Noventa e Nove Reais e Noventa e Nove Centavos"},
        {2000, "Dois Mil Reais"},
        // The words follow the rounded amount, "Hum" included.
        {1999.996, "Dois Mil Reais"},
        {999.996, "Hum Mil Reais"},
        {999.994, "Novecentos e Noventa e Nove Reais e Noventa e Nove Centavos"},
        {1000000, "Um Milhão de Reais"},
        {2500000, "Dois Milhões, Quinhentos Mil Reais"},
        {1000000000, "Um Bilhão de Reais"},
        {2.345, "Dois Reais e Trinta e Quatro Centavos"},
        {2.355, "Dois Reais e Trinta e Seis Centavos"},
        {999999999999.99, "Novecentos e Noventa e Nove Bilhões, Novecentos e Noventa e Nove Milhões, "
                          "Novecentos e Noventa e Nove Mil, Novecentos e Noventa e Nove Reais e "
                          "Noventa e Nove Centavos"},
        {-5, "Zero"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Words(idiPortuguesBr, extPadrao, c.value), c.words) << c.value;
}

// With the flag off, the leading "Zero e" disappears and 0 gives an empty text instead of "Zero".
TEST(RUDuExtenso, ZeroFlagOtherFormatsAndLanguages) {
    EXPECT_EQ(Words(idiPortuguesBr, extPadrao, 0.01, false), "Um Centavo");
    EXPECT_EQ(Words(idiPortuguesBr, extPadrao, 0, false), "");
    // Kilos read the fraction in thousandths: 1.25 is 1 kilo and 250 grams, not 25 of anything.
    EXPECT_EQ(Words(idiPortuguesBr, extQuilo, 1.25), "Um Quilo e Duzentos e Cinquenta Gramas");
    EXPECT_EQ(Words(idiPortuguesBr, extQuilo, 1000), "Um Mil Quilos"); // "Hum" is for money only
    EXPECT_EQ(Words(idiPortuguesBr, extDolar, 1.01), "Um Dólar e Um Centavo de Dólar");
    EXPECT_EQ(Words(idiEspanhol, extPadrao, 101), "Ciento y Uno Reales");
    EXPECT_EQ(Words(idiEspanhol, extQuilo, 16), "Dieciséis Kilos");
    EXPECT_EQ(Words(idiIngles, extDolar, 21), "Twenty and One Dollars");
    EXPECT_EQ(Words(idiIngles, extPadrao, 1000000), "One Million Reais"); // no preposition in English
    EXPECT_EQ(Words(idiCustom, extPadrao, 12), "Doze ");                  // empty unit word leaves a blank
    // The custom language keeps the plain "Um" even in the default money format, unlike
    // Portuguese.
    EXPECT_EQ(Words(idiCustom, extPadrao, 1000), "Um Mil ");
}

// The limit applies to the amount after rounding to cents: 999999999999.99 still fits, while
// 999999999999.996 becomes 1e12 and raises.
TEST(RUDuExtenso, TooLargeValuesRaiseAndKeepTheOldWords) {
    TRUDuExtenso e(nullptr);
    e.SetIdioma(idiPortuguesBr);
    e.SetValor(2);
    for (double bad :
         {1e12, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        try {
            e.SetValor(bad);
            // ADD_FAILURE does not leave the test as FAIL would, so the remaining bad values are
            // still tried.
            ADD_FAILURE() << bad;
        } catch (const Exception& ex) {
            EXPECT_EQ(ex.Message(), "Valor acima do permitido");
        }
        // These are the words of the SetValor(2) above: a failed assignment must not blank or half
        // replace them.
        EXPECT_EQ(e.Texto(), "Dois Reais");
    }
    EXPECT_THROW(e.SetValor(2e12), Exception);
    EXPECT_EQ(e.Valor(), 2e12); // the new value is kept, the words are not
    EXPECT_NO_THROW(e.SetValor(999999999999.99));
    EXPECT_THROW(e.SetValor(999999999999.996), Exception); // rounds past the largest amount
}

TEST(RUDuExtenso, RecomputesAfterSettingsChange) {
    TRUDuExtenso e(nullptr);
    e.SetValor(0); // a new component computes even for 0
    EXPECT_EQ(e.Texto(), "Zero");
    e.SetIdioma(idiPortuguesBr);
    e.SetValor(5);
    EXPECT_EQ(e.Texto(), "Cinco Reais");
    e.SetFormato(extQuilo);
    // Changing the format sets the value back to 0 but leaves the text alone, so Valor and Texto
    // disagree until SetValor runs again.
    EXPECT_EQ(e.Valor(), 0);
    EXPECT_EQ(e.Texto(), "Cinco Reais"); // kept until the next assignment
    e.SetValor(5);                       // same value, computed again
    EXPECT_EQ(e.Texto(), "Cinco Quilos");
    // The format passed in counts here, not the kilos set on the component.
    EXPECT_EQ(e.ValorToTexto(2, extPadrao), "Dois Reais");
}

TEST(RUDuExtenso, UnitWordsSwitchToACustomLanguage) {
    TRUDuExtenso e(nullptr);
    e.SetIdioma(idiPortuguesBr);
    EXPECT_EQ(e.StrMoedas(), "Reais");
    e.SetStrMoeda("Real"); // same as the language's: nothing changes
    EXPECT_EQ(e.Idioma(), idiPortuguesBr);
    // A word that differs from the language's own moves the component to idiCustom and keeps just
    // that word.
    e.SetStrMoedas("Pesos");
    EXPECT_EQ(e.Idioma(), idiCustom);
    EXPECT_EQ(e.StrMoedas(), "Pesos");
    EXPECT_EQ(e.StrMoeda(), ""); // the fresh custom language has no other unit words
    e.SetStrMoeda("Peso");
    e.SetStrCentavos("Centavos");
    // 2.5 needs the plural of both units, 2 "Pesos" and 50 "Centavos", so the singular of the
    // cents can stay unset.
    e.SetValor(2.5);
    EXPECT_EQ(e.Texto(), "Dois Pesos e Cinquenta Centavos");
}

TEST(RUDuExtenso, OwnedByItsOwner) {
    TComponent owner(nullptr);
    // Left to the owner to free, so the test has no delete of its own.
    auto* e = new TRUDuExtenso(&owner);
    EXPECT_EQ(owner.ComponentCount(), 1);
    EXPECT_EQ(owner.Components(0), e);
}
