// The configurable lexer: tokens of each kind under the settings of the
// two languages, comments and positions.
#include <gtest/gtest.h>

#include "script/sx_iparser.h"

namespace {

// Feeds short texts to the lexer and checks the token each reader returns and where it leaves the
// position. A reader that finds no token of its kind returns empty text, which lets a grammar try
// one kind after another. The defaults serve Pascal; the C++ setup replaces comment marks, quotes,
// hexadecimal prefix and case rule before the text is set. Positions start at 1.
TsxParser Pascal(const std::string& text) {
    TsxParser p;
    p.SetText(text);
    return p;
}

TsxParser Cpp(const std::string& text) {
    TsxParser p;
    // The opening and closing marks are given as one text split by a comma. Both block settings
    // receive the same pair, so neither Pascal form is still recognised; line comments need no
    // setting.
    p.SetCommentBlock1("/*,*/");
    p.SetCommentBlock2("/*,*/");
    p.SetStringQuotes("\"");
    p.SetHexSequence("0x");
    p.SetSpecStrChar(true);
    p.SetCaseSensitive(true);
    p.AddKeyword("if");
    p.SetText(text);
    return p;
}

// Tokens come back in one form for both languages, enclosed in single quotes. Pascal character
// codes are merged into the neighbouring text, so #$41'b' becomes 'Ab', and a C++ \x41 likewise
// becomes A.
TEST(SxParser, StringsInBothLanguages) {
    const struct {
        bool Cpp;
        const char* Text;
        const char* Token;
    } cases[] = {
        {false, "'it''s'", "'it's'"},  {false, "'a'#13#10", "'a\r\n'"},      {false, "#$41'b'", "'Ab'"},
        {false, "'open\r\n'", ""}, // a string cannot span lines
        {true, "\"a\\nb\"", "'a\nb'"}, {true, "\"q\\\"x\\x41\"", "'q\"xA'"}, {true, "\"t\\t\"", "'tt'"},
    };
    for (const auto& c : cases) {
        TsxParser p = c.Cpp ? Cpp(c.Text) : Pascal(c.Text);
        EXPECT_EQ(p.GetString(), c.Token) << c.Text;
    }
}

// A number takes only characters that complete it: "1e" stops before the e, and "1..5" leaves both
// dots for the range operator. The C++ prefix is rewritten to the Pascal one, so 0x1F returns $1F.
// With case-sensitive settings 0X is no prefix, and just the 0 is read.
TEST(SxParser, NumbersStopWhereTheGrammarNeedsThem) {
    const struct {
        bool Cpp;
        const char* Text;
        const char* Token;
        int NextPos;
    } cases[] = {
        {false, "1.5e3+", "1.5e3", 6}, {false, "1e", "1", 2},     {false, "1..5", "1", 2},
        {false, "$1F", "$1F", 4},      {true, "0x1F;", "$1F", 5}, {true, "0X1F", "0", 2},
        {false, "12.", "12", 3},       {false, "abc", "", 1},
    };
    for (const auto& c : cases) {
        TsxParser p = c.Cpp ? Cpp(c.Text) : Pascal(c.Text);
        EXPECT_EQ(p.GetNumber(), c.Token) << c.Text;
        EXPECT_EQ(p.Position(), c.NextPos) << c.Text;
    }
}

TEST(SxParser, KeywordsAreWordsButNotIdentifiers) {
    TsxParser p = Pascal("begin x");
    p.AddKeyword("begin");
    // The refused keyword is not consumed, so GetWord can still read it on the next line.
    EXPECT_EQ(p.GetIdent(), "");
    EXPECT_EQ(p.GetWord(), "begin");
    EXPECT_EQ(p.GetIdent(), "x");
    TsxParser c = Cpp("If if");
    EXPECT_EQ(c.GetIdent(), "If"); // case-sensitive: a capital letter makes it a name
    EXPECT_EQ(c.GetIdent(), "");
}

TEST(SxParser, IdentifiersAcceptCharactersAbove127) {
    // The accented letters take several bytes each in UTF-8, and the name must not be cut at them.
    // Leading blanks are skipped.
    TsxParser p = Pascal("  ação1 rest");
    EXPECT_EQ(p.GetIdent(), "ação1");
    EXPECT_EQ(p.GetIdent(), "rest");
}

TEST(SxParser, CommentsAreSkippedLikeBlanks) {
    TsxParser p = Pascal("{ a } (* b *) // c\n  x");
    EXPECT_EQ(p.GetIdent(), "x");
    TsxParser c = Cpp("/* a */ // b\n y");
    EXPECT_EQ(c.GetIdent(), "y");
}

TEST(SxParser, PunctuationIsReadWithoutSkippingBlanks) {
    TsxParser p = Pascal(" :=");
    // At a blank GetChar returns nothing and stays put, so the caller must skip spaces itself.
    // This lets a grammar insist that the two characters of := stand together.
    EXPECT_EQ(p.GetChar(), "");
    p.SkipSpaces();
    EXPECT_EQ(p.GetChar(), ":");
    EXPECT_EQ(p.GetChar(), "=");
    EXPECT_EQ(p.GetChar(), ""); // the end of the text
}

TEST(SxParser, PositionsCountLinesAndCharacters) {
    // Counted in characters, ç is 4, d is 5, the carriage return and line feed are 6 and 7, and x
    // is 8.
    TsxParser p = Pascal("ab\nçd\r\nx");
    EXPECT_EQ(p.PositionText(1), "1:1");
    EXPECT_EQ(p.PositionText(3), "1:3"); // the line feed belongs to the line it ends
    EXPECT_EQ(p.PositionText(4), "2:1");
    EXPECT_EQ(p.PositionText(5), "2:2"); // a character, not a byte
    EXPECT_EQ(p.PositionText(8), "3:1");
    EXPECT_EQ(p.GetPlainPosition({2, 2}), 5);
    // A pair that names no character of the text gives -1 and is not moved to the nearest one.
    EXPECT_EQ(p.GetPlainPosition({1, 4}), -1);
    // The end position is exclusive: characters 4 and 5 are copied.
    EXPECT_EQ(p.Copy(4, 6), "çd");
}

TEST(SxParser, EmbeddedReportExpressionEndsAtItsMatchingBracket) {
    // The text begins inside the outer bracket. A > within either kind of quotes does not count,
    // and <x> is matched as a nested pair, so the next > is the closing one. It is left unread for
    // the caller.
    TsxParser p = Pascal("[a] + '>' + \">\" <x>>rest");
    EXPECT_EQ(p.GetFRString(), "[a] + '>' + \">\" <x>");
    EXPECT_EQ(p.GetChar(), ">");
}

TEST(SxParser, LineEndsAreTokensOnlyWhenSignificant) {
    TsxParser p = Pascal("a\r\nb");
    p.SetSkipEOL(false);
    EXPECT_EQ(p.GetIdent(), "a");
    // The carriage return and line feed count as one line end, and GetEOL moves past both. At the
    // end of the text, below, it answers false.
    EXPECT_TRUE(p.GetEOL());
    EXPECT_EQ(p.GetIdent(), "b");
    EXPECT_FALSE(p.GetEOL());
}

} // namespace
