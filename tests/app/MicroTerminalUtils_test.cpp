// Typed-text splitting, truncation, surcharge and screen number formats of
// the order-taking dialogs, under the Brazilian regional settings the
// program sets at start.
#include <gtest/gtest.h>

#include "app/MicroTerminal.Produto.h"
#include "app/MicroTerminal.Utils.h"
#include "framework/FormatSettings.h"

namespace {

// Number parsing and formatting follow the default settings, which are shared by the whole
// process, so each test puts back what it found.
class BrazilianSettings : public ::testing::Test {
protected:
    void SetUp() override {
        saved = FormatSettings();
        SetDefaultFormatSettings(TFormatSettings::Brazil());
    }
    void TearDown() override { SetDefaultFormatSettings(saved); }
    TFormatSettings saved;
};

} // namespace

// The match is exact: another letter case, a leading blank or a missing prefix gives mtrNenhum,
// the same result as the empty text.
TEST(ModeloTerminal, KnowsTheStoredNamesExactly) {
    struct Case {
        const char* text;
        TRUDuMTerModelo modelo;
    } cases[] = {
        {"", mtrNenhum},         {"mtrNenhum", mtrNenhum}, {"mtrVT100", mtrVT100}, {"mtrStxEtx", mtrStxEtx},
        {"mtrPMTG", mtrPMTG},    {"mtrSB100", mtrSB100},   {"MTRPMTG", mtrNenhum}, {"mtrpmtg", mtrNenhum},
        {" mtrPMTG", mtrNenhum}, {"PMTG", mtrNenhum},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModeloTerminal(c.text), c.modelo) << "'" << c.text << "'";
}

TEST(BackSpace, RemovesOneWholeCharacter) {
    EXPECT_EQ(BackSpace(""), "");
    EXPECT_EQ(BackSpace("1"), "");
    EXPECT_EQ(BackSpace("123"), "12");
    // Removing a single byte would leave half a UTF-8 sequence at the end of the typed text.
    EXPECT_EQ(BackSpace("a\xC3\xA7"), "a"); // "aç": both bytes of ç go
}

// Without a separator the result is "0" and the whole text goes to `after`; a separator in first
// place gives "" instead, so "123" and "-3" can be told apart. An empty separator counts as not
// found.
TEST(SeparaAte, SplitsAtTheFirstSeparator) {
    struct Case {
        const char* sep;
        const char* text;
        const char* before;
        const char* after;
    } cases[] = {
        {"*", "3*123", "3", "123"}, {"*", "3*12*3", "3", "12*3"}, {"*", "123", "0", "123"},
        {"-", "12-", "12", ""},     {"-", "12-3", "12", "3"},     {"-", "-3", "", "3"},
        {" x ", "2X5", "2", "5"}, // trimmed, letter case ignored
        {"", "abc", "0", "abc"},    {"/", "", "0", ""},
    };
    for (const auto& c : cases) {
        // Filled beforehand to show that `after` is overwritten even when the rest is empty, as
        // for "12-".
        std::string after = "junk";
        EXPECT_EQ(SeparaAte(c.sep, c.text, after), c.before) << c.sep << " in " << c.text;
        EXPECT_EQ(after, c.after) << c.sep << " in " << c.text;
    }
}

// When no usable quantity stands before an operator, the result falls back to 1, "*" and the whole
// text as code: "0*123" is looked up as typed, not as product 123.
TEST_F(BrazilianSettings, PegaQuantidadeSplitsQuantityOperatorAndCode) {
    struct Case {
        const char* text;
        double quantity;
        const char* op;
        const char* code;
    } cases[] = {
        {"123", 1, "*", "123"},
        {"3*123", 3, "*", "123"},
        {"1.5*123", 1.5, "*", "123"}, // a point before "*" is a decimal point
        {"1,5*123", 1.5, "*", "123"},
        {"-2*123", 2, "*", "123"}, // signs and blanks are dropped
        {" 2 *123", 2, "*", "123"},
        {"10/123", 10, "/", "123"},
        {"2,5/123", 2.5, "/", "123"},
        {"1.5/123", 1, "*", "1.5/123"}, // no amount: "." is not decimal here
        {"0*123", 1, "*", "0*123"},
        {"abc*123", 1, "*", "abc*123"},
        {"2*7891234567895", 2, "*", "7891234567895"},
        {"", 1, "*", ""},
    };
    for (const auto& c : cases) {
        std::string op = "?", code = "?";
        EXPECT_DOUBLE_EQ(pegaquantidade(c.text, op, code), c.quantity) << c.text;
        EXPECT_EQ(op, c.op) << c.text;
        EXPECT_EQ(code, c.code) << c.text;
    }
}

// Digits are cut toward zero, so -1.2349 gives -1.234. 0.29 has no exact binary form, yet must not
// drop to 0.289.
TEST(Truncar, CutsWithoutRounding) {
    struct Case {
        double value;
        int decimals;
        double expected;
    } cases[] = {
        {10.0 / 3.0, 3, 3.333}, {2.0 / 3.0, 3, 0.666}, {0.29, 3, 0.29}, {1.2345, 3, 1.234}, {5, 3, 5},
        {-1.2349, 3, -1.234},   {1e-7, 3, 0},          {1.9999, 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Truncar(c.value, c.decimals), c.expected) << c.value;
}

// The setting is a divisor, not a percentage: 25 with 5 gives 25 / 5 = 5, where five percent would
// be 1.25. Zero or a negative setting gives no surcharge, which also avoids dividing by zero.
TEST(CalculaAcrescimo, DividesByTheSettingOnlyWhenSwitchedOn) {
    EXPECT_DOUBLE_EQ(CalculaAcrescimo(25.0, true, 10), 2.5);
    EXPECT_DOUBLE_EQ(CalculaAcrescimo(25.0, true, 5), 5.0);
    EXPECT_DOUBLE_EQ(CalculaAcrescimo(25.0, true, 0), 0);
    EXPECT_DOUBLE_EQ(CalculaAcrescimo(25.0, true, -4), 0);
    EXPECT_DOUBLE_EQ(CalculaAcrescimo(25.0, false, 10), 0);
}

// Quantities show only the decimals they need, so 3 has no comma, while money keeps two even for
// zero.
TEST_F(BrazilianSettings, ScreenNumbersUseCommaDecimalsAndPointThousands) {
    EXPECT_EQ(app_detail::QuantidadeTela(2.5), "2,5");
    EXPECT_EQ(app_detail::QuantidadeTela(3), "3");
    EXPECT_EQ(app_detail::QuantidadeTela(1.234), "1,234");
    EXPECT_EQ(app_detail::ValorTela(1234.5), "1.234,50");
    EXPECT_EQ(app_detail::ValorTela(8.5), "8,50");
    EXPECT_EQ(app_detail::ValorTela(0), "0,00");
}

// A minus sign and a leading blank are accepted. Hexadecimal forms, trailing letters and numbers
// too large for an int give 0, which a caller can't tell from a typed zero.
TEST(InteiroOuZero, TakesOnlyDecimalDigits) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"15", 15}, {"0015", 15},       {"", 0},    {"abc", 0}, {"1a", 0}, {"0x10", 0},
        {"$1F", 0}, {"99999999999", 0}, {"-3", -3}, {" 7", 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app_detail::InteiroOuZero(c.text), c.value) << c.text;
}

// In "2001234012345" the code is 1234 and the digits 01234 after it are grams, giving 1.234; the
// final 5 belongs to neither.
TEST(LeEtiquetaBalanca, ReadsCodeAndGramsWhateverTheRegionalSettings) {
    const TFormatSettings saved = FormatSettings();
    for (const TFormatSettings& settings : {TFormatSettings::Invariant(), TFormatSettings::Brazil()}) {
        // One setting has a decimal point and the other a comma; the weight must come out the same
        // under both.
        SetDefaultFormatSettings(settings);
        int codigo = 0;
        double peso = 0;
        ASSERT_TRUE(app_detail::LeEtiquetaBalanca("2001234012345", codigo, peso));
        EXPECT_EQ(codigo, 1234);
        EXPECT_DOUBLE_EQ(peso, 1.234);
    }
    SetDefaultFormatSettings(saved);
    struct Case {
        const char* text;
        bool label;
    } cases[] = {
        {"2001234012345", true},   {"7891234567895", false}, {"200123401234", false},
        {"20012340123456", false}, {"2001234O12345", false},
    };
    // Only the verdict counts here: a label needs a leading 2 and exactly 13 digits, so 12 or 14
    // characters, or a letter O among the digits, are turned down.
    for (const auto& c : cases) {
        int codigo = 0;
        double peso = 0;
        EXPECT_EQ(app_detail::LeEtiquetaBalanca(c.text, codigo, peso), c.label) << c.text;
    }
}
