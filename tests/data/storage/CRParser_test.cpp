// The lexer: token codes and texts, positions, the keyword tables and
// reading a stream in blocks.
#include "data/storage/CRParser.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "data/storage/CLRClasses.h"
#include "framework/Streams.h"

namespace {

using Tokens = std::vector<std::pair<int, std::string>>;

// Feeds SQL texts and in-memory streams to the lexer and compares the token codes and texts that
// come back. The helpers collect tokens up to and including the end token, which is why expected
// lists close with it. Switches are set through a callback before the first token is read. Further
// down, single parsers are followed through several calls whose order matters, since positions,
// Back and ToLexem all depend on the tokens already read, and the stream tests place characters
// and words across block boundaries.
Tokens Lex(TParser& parser) {
    Tokens out;
    std::string lexem;
    // The limit keeps a lexer that never reports the end from hanging the test run.
    for (int guard = 0; guard < 10000; ++guard) {
        const int code = parser.GetNext(lexem);
        out.emplace_back(code, lexem);
        if (code == lcEnd) break;
    }
    return out;
}

Tokens LexSql(const std::string& text, const std::function<void(TParser&)>& setup = nullptr) {
    TSQLParser parser(text);
    // An empty callback tests as false, so plain cases run with the parser's default switches.
    if (setup) setup(parser);
    return Lex(parser);
}

} // namespace

// Keywords come back in upper case while identifiers keep their spelling. A point belongs to a
// number only between digits, so "1." and ".5" split in two, and an exponent is not recognised:
// "1e5" gives 1 and e5.
TEST(TSQLParser, TokenSequences) {
    struct Case {
        std::string text;
        Tokens expected;
    } cases[] = {
        {"SELECT a.b FROM t",
         {{lxSELECT, "SELECT"},
          {lcIdent, "a"},
          {lxPoint, "."},
          {lcIdent, "b"},
          {lxFROM, "FROM"},
          {lcIdent, "t"},
          {lcEnd, ""}}},
        {"select x from T where",
         {{lxSELECT, "SELECT"},
          {lcIdent, "x"},
          {lxFROM, "FROM"},
          {lcIdent, "T"},
          {lxWHERE, "WHERE"},
          {lcEnd, ""}}},
        {"1.5", {{lcNumber, "1.5"}, {lcEnd, ""}}},
        {"1.", {{lcNumber, "1"}, {lxPoint, "."}, {lcEnd, ""}}},
        {".5", {{lxPoint, "."}, {lcNumber, "5"}, {lcEnd, ""}}},
        {"1e5", {{lcNumber, "1"}, {lcIdent, "e5"}, {lcEnd, ""}}},
        {"\"Order\" 'it''s'", {{lcIdent, "\"Order\""}, {lcString, "it"}, {lcString, "s"}, {lcEnd, ""}}},
        {"'' 'ab", {{lcString, ""}, {lcString, "ab"}, {lcEnd, ""}}},
        {"#tmp $1x _a", {{lcIdent, "#tmp"}, {lcIdent, "$1x"}, {lcIdent, "_a"}, {lcEnd, ""}}},
        {"a~b", {{lcIdent, "a"}, {lcSymbol, "~"}, {lcIdent, "b"}, {lcEnd, ""}}},
        {":p1 ?", {{lxColon, ":"}, {lcIdent, "p1"}, {lxQuestion, "?"}, {lcEnd, ""}}},
        {"a<=b", {{lcIdent, "a"}, {lcSymbol, "<"}, {lxEqual, "="}, {lcIdent, "b"}, {lcEnd, ""}}},
        {"a--c\nb", {{lcIdent, "a"}, {lcComment, "--c"}, {lcIdent, "b"}, {lcEnd, ""}}},
        {"a/*/b", {{lcIdent, "a"}, {lcComment, "/*/"}, {lcIdent, "b"}, {lcEnd, ""}}},
        {"a/* x\n y */b", {{lcIdent, "a"}, {lcComment, "/* x\n y */"}, {lcIdent, "b"}, {lcEnd, ""}}},
        {"a /* open", {{lcIdent, "a"}, {lcComment, "/* open"}, {lcEnd, ""}}},
        {"x - -1", {{lcIdent, "x"}, {lcSymbol, "-"}, {lcSymbol, "-"}, {lcNumber, "1"}, {lcEnd, ""}}},
        {"caf\xC3\xA9 n\xC3\xA3o", {{lcIdent, "caf\xC3\xA9"}, {lcIdent, "n\xC3\xA3o"}, {lcEnd, ""}}},
        {"a  ", {{lcIdent, "a"}, {lcEnd, "  "}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LexSql(c.text), c.expected) << c.text;
}

TEST(TSQLParser, SwitchesChangeWhatComesBack) {
    // With blanks kept, a whole run including line breaks is one token, and trailing blanks become
    // a token of their own instead of the end token's text.
    auto keepBlanks = [](TParser& p) { p.SetOmitBlank(false); };
    EXPECT_EQ(LexSql("a  b", keepBlanks),
              (Tokens{{lcIdent, "a"}, {lcBlank, "  "}, {lcIdent, "b"}, {lcEnd, ""}}));
    EXPECT_EQ(LexSql("a \r\n", keepBlanks), (Tokens{{lcIdent, "a"}, {lcBlank, " \r\n"}, {lcEnd, ""}}));
    auto omitComments = [](TParser& p) { p.SetOmitComment(true); };
    EXPECT_EQ(LexSql("a -- x\n/* y */ b", omitComments),
              (Tokens{{lcIdent, "a"}, {lcIdent, "b"}, {lcEnd, ""}}));
    // Each half of a doubled-quote string gets its own pair of quotes back.
    auto quoted = [](TParser& p) { p.SetQuotedString(true); };
    EXPECT_EQ(LexSql("'it''s'", quoted), (Tokens{{lcString, "'it'"}, {lcString, "'s'"}, {lcEnd, ""}}));
    // Without keywords the word is an ordinary identifier in its own spelling. The next switch
    // differs: it keeps the keyword code and only leaves the letters as written.
    auto noKeywords = [](TParser& p) { p.SetOmitKeywords(true); };
    EXPECT_EQ(LexSql("select", noKeywords), (Tokens{{lcIdent, "select"}, {lcEnd, ""}}));
    auto lower = [](TParser& p) { p.SetUppered(false); };
    EXPECT_EQ(LexSql("select", lower), (Tokens{{lxSELECT, "select"}, {lcEnd, ""}}));
    // With line comments off, two dashes are two separate symbols and the text behind them is
    // lexed as usual.
    auto noInline = [](TParser& p) { p.SetOmitInlineComment(true); };
    EXPECT_EQ(LexSql("a--b", noInline),
              (Tokens{{lcIdent, "a"}, {lcSymbol, "-"}, {lcSymbol, "-"}, {lcIdent, "b"}, {lcEnd, ""}}));
}

TEST(TParser, BaseLexerDiffersFromSql) {
    // The base class takes // as a comment, double quotes as a string and $ as a symbol of its
    // own, where the SQL class reads "Order" in double quotes and $1x as identifiers.
    TParser parser("a // c\n\"s\" and $");
    EXPECT_EQ(Lex(parser), (Tokens{{lcIdent, "a"},
                                   {lcComment, "// c"},
                                   {lcString, "s"},
                                   {29, "AND"},
                                   {lxDollar, "$"},
                                   {lcEnd, ""}}));
}

TEST(TParser, UnknownCharacterRaisesAndStaysThere) {
    TSQLParser parser(std::string("a \x01"));
    std::string lexem;
    parser.GetNext(lexem);
    try {
        parser.GetNext(lexem);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), std::string("Parser: The unknown symbol $0001  '\x01'"));
    }
    // The error does not move past the bad character, so calling again raises again. A caller
    // cannot skip it by retrying.
    EXPECT_THROW(parser.GetNext(lexem), Exception);
}

TEST(TParser, PositionsLinesAndColumns) {
    TSQLParser parser("SELECT a,\r\n  b");
    std::string lexem;
    parser.GetNext(lexem);
    // CurrPos is the offset just behind the token read last, and PrevPos is what it was one token
    // earlier. After "a", which ends at 8, the older values are 6 and 0.
    EXPECT_EQ(parser.CurrPos(), 6);
    EXPECT_EQ(parser.PrevPos(), 0);
    parser.GetNext(lexem); // a
    EXPECT_EQ(parser.CurrPos(), 8);
    EXPECT_EQ(parser.PrevPos(), 6);
    EXPECT_EQ(parser.PrevPrevPos(), 0);
    parser.GetNext(lexem); // ,
    parser.GetNext(lexem); // b
    EXPECT_EQ(lexem, "b");
    // Lines count from 0. The column counts characters up to the end of the token: two blanks and
    // the b make 3.
    EXPECT_EQ(parser.CurrLine(), 1);
    EXPECT_EQ(parser.CurrCol(), 3);
    EXPECT_EQ(parser.PrevLine(), 0);
    // Stepping back returns to the offset behind the comma, 9, which lies before the line break,
    // so the line falls back to 0 and the next call reads b again.
    parser.Back();
    EXPECT_EQ(parser.CurrPos(), 9);
    EXPECT_EQ(parser.CurrLine(), 0);
    EXPECT_EQ(parser.GetNext(lexem), lcIdent);
    EXPECT_EQ(lexem, "b");

    // A multi-line string moves the line count; columns count characters.
    TSQLParser text("'x\ny' \xC3\xA9t");
    text.GetNext(lexem);
    EXPECT_EQ(text.CurrLine(), 1);
    text.GetNext(lexem);
    // On the second line come y, the closing quote, a blank and two letters, which makes 5
    // characters although the accented letter takes two bytes.
    EXPECT_EQ(text.CurrCol(), 5);
}

TEST(TParser, ToLexemSkipsBracketsAndFindsText) {
    TSQLParser parser("WITH c AS (SELECT 1) SELECT * FROM (SELECT 2) x UNION SELECT 3");
    // The search stops at whichever listed code comes first and returns that code.
    EXPECT_EQ(parser.ToLexem(std::vector<int>{lxWITH, lxSELECT}), lxWITH);
    // With the flag set, bracketed parts are passed over, so the SELECT inside the WITH query is
    // not mistaken for the main one.
    EXPECT_EQ(parser.ToLexem(lxSELECT, true), lxSELECT);
    EXPECT_EQ(parser.ToLexem(std::vector<int>{lxUNION}), lxUNION);
    EXPECT_EQ(parser.ToLexem(lxSELECT), lxSELECT);
    std::string lexem;
    // A found token counts as read, so the next call gives the one behind it.
    parser.GetNext(lexem);
    EXPECT_EQ(lexem, "3");
    EXPECT_EQ(parser.ToLexem(lxSELECT), lcEnd);

    TSQLParser nested("a) b");
    // A closing bracket without an opening one ends the search, which keeps a search begun inside
    // a subquery from running out of it.
    EXPECT_EQ(nested.ToLexem(std::vector<int>{lxSELECT}, true), lxRightBracket);

    TSQLParser text("select x from 'where' where y");
    // The text search ignores case and does not match the quoted 'where', so it stops at the real
    // keyword in front of y.
    EXPECT_TRUE(text.ToLexem("WHERE"));
    text.GetNext(lexem);
    EXPECT_EQ(lexem, "y");
    EXPECT_FALSE(text.ToLexem("nothing"));
}

TEST(TSQLParser, ClauseTablesAndHooks) {
    TSQLParser parser("");
    EXPECT_TRUE(parser.IsClauseLexem(lxWHERE));
    EXPECT_FALSE(parser.IsClauseLexem(lxFROM));
    // The result tells the order of two clauses in a statement: 1 for later, -1 for earlier, 0 for
    // the same one and -2 when a code, here FROM, is not a clause of the table.
    EXPECT_EQ(parser.CompareClauseLexems(lxORDER, lxWHERE), 1);
    EXPECT_EQ(parser.CompareClauseLexems(lxGROUP, lxHAVING), -1);
    EXPECT_EQ(parser.CompareClauseLexems(lxORDER, lxORDER), 0);
    EXPECT_EQ(parser.CompareClauseLexems(lxFROM, lxORDER), -2);
    EXPECT_EQ(parser.GetSymbolByCode(lxComma), ",");
    EXPECT_TRUE(parser.IsSelectModifier(lxDISTINCT));
    EXPECT_TRUE(parser.IsFunctionOrConst("NULL"));
    EXPECT_FALSE(parser.IsMacroAllowed(lcString));
}

TEST(TLexemList, DialectTableExtendsTheSqlKeywords) {
    TLexemList dialect;
    dialect.Assign(SQLKeywordLexems());
    dialect.Add("ILIKE", 1000);
    // Sorting follows the additions and comes before the lookups below, which must find both the
    // new word and the copied ones.
    dialect.Sort();
    EXPECT_GE(dialect.FindLexemIndex("ilike", 5), 0);
    EXPECT_EQ(dialect.GetValue(dialect.FindLexemIndex("select", 6)), lxSELECT);
    // The whole word has to match; the beginning of a keyword is not enough.
    EXPECT_EQ(dialect.FindLexemIndex("selec", 5), -1);
    EXPECT_EQ(dialect.MaxLength(), 11); // TRANSACTION
    // No word is longer than 11 letters, so there is no index for length 12 and the result is
    // null.
    EXPECT_EQ(dialect.GetIndex(12), nullptr);
    // Duplicates are found without regard to case, and a different code does not make the word
    // acceptable.
    EXPECT_THROW(dialect.Add("ilike", 1001), Exception);
    EXPECT_EQ(SQLKeywordLexems().IndexOf("CREATE"), -1);
    EXPECT_EQ(SQLKeywordLexems().IndexOf("INTERSECT"), -1);
}

namespace {

// Reads a stream through the lexer and gives the identifiers.
std::vector<std::string> StreamWords(const std::string& bytes, Encoding* encoding) {
    TMemoryStream stream;
    stream.WriteString(bytes);
    // Writing leaves the stream at its end, so it is rewound before the parser is given it.
    stream.SetPosition(0);
    TSQLParser parser(&stream, -1, encoding);
    std::vector<std::string> words;
    std::string lexem;
    int code;
    while ((code = parser.GetNext(lexem)) != lcEnd) {
        // A character damaged in decoding could come back as a symbol, so any code other than an
        // identifier fails the test.
        EXPECT_EQ(code, lcIdent);
        words.push_back(lexem);
    }
    return words;
}

} // namespace

TEST(TParserStream, CharacterSplitAtTheBlockBoundaryArrivesWhole) {
    // 65535 bytes of padding put the two bytes of "é" across the 64 KB boundary.
    std::string padding(65534, 'a');
    // The word takes offsets 0 to 65533 and the blank 65534, so C3 is the last byte of the first
    // block and A9 the first of the second.
    const std::string text = padding + " \xC3\xA9z fin";
    const auto words = StreamWords(text, Encoding::UTF8());
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0].size(), 65534u);
    EXPECT_EQ(words[1], "\xC3\xA9z");
    EXPECT_EQ(words[2], "fin");

    // In UTF-16 the two halves of a surrogate pair straddle the boundary.
    const std::u16string wide = std::u16string(32766, u'a') + u" \U0001F600z";
    // The 32767 units before the pair take 65534 bytes, so the first half ends the block at 65535
    // and the second half starts the next one.
    const TBytes bytes = Encoding::Unicode()->GetBytes(wide);
    const auto wideWords = StreamWords(std::string(bytes.begin(), bytes.end()), Encoding::Unicode());
    ASSERT_EQ(wideWords.size(), 2u);
    EXPECT_EQ(wideWords[1], "\xF0\x9F\x98\x80z");
}

TEST(TParserStream, TokensSpanningBlocksAndOtherEncodings) {
    // An identifier that runs across two blocks, and many blocks in a row.
    std::string text;
    for (int i = 0; i < 30000; ++i)
        text += "word" + std::to_string(i % 10) + " ";
    // This word is longer than a 64 KB block, so it crosses a boundary wherever it starts and has
    // to be put together from several reads.
    text += std::string(70000, 'x');
    const auto words = StreamWords(text, Encoding::UTF8());
    ASSERT_EQ(words.size(), 30001u);
    EXPECT_EQ(words[29999], "word9");
    EXPECT_EQ(words.back().size(), 70000u);

    // UTF-16 and code page 1252 sources decode to UTF-8 tokens.
    const TBytes wide = Encoding::Unicode()->GetBytes(u"abc \u00E9t\u00E9 x");
    EXPECT_EQ(StreamWords(std::string(wide.begin(), wide.end()), Encoding::Unicode()),
              (std::vector<std::string>{"abc", "\xC3\xA9t\xC3\xA9", "x"}));
    // The blank is the last byte of the first block and the accented letter starts the second.
    // Each such letter grows from one byte to two in the token.
    const std::string ansi = std::string(65535, 'q') + " \xE9t\xE9 last";
    const auto ansiWords = StreamWords(ansi, Encoding::Default());
    ASSERT_EQ(ansiWords.size(), 3u);
    EXPECT_EQ(ansiWords[1], "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(ansiWords[2], "last");
}

TEST(TParserStream, PositionsAreAbsoluteAcrossDroppedBlocks) {
    std::string text = std::string(100000, ' ') + "SELECT";
    TMemoryStream stream;
    stream.WriteString(text);
    stream.SetPosition(0);
    TSQLParser parser(&stream, -1, Encoding::UTF8());
    std::string lexem;
    EXPECT_EQ(parser.GetNext(lexem), lxSELECT);
    // The position is 100000 blanks plus six letters. Blocks already dropped must stay in the
    // count, or the offset would start over within the current block.
    EXPECT_EQ(parser.CurrPos(), 100006);
    EXPECT_EQ(parser.GetNext(lexem), lcEnd);
}
