// The PostgreSQL lexer: dollar quotes, escape strings, keywords, "#"
// identifiers and clause order when a WHERE condition is added.
#include "data/postgresql/PgParser.h"

#include "data/storage/CRClauseEdit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Token {
    int Code;
    std::string Lexem;
    bool operator==(const Token&) const = default;
};

// Drains the lexer until it answers lcEnd, so the list holds neither the end marker nor any
// comment, which the parser is told to drop.
std::vector<Token> Tokens(const std::string& sql) {
    TPgParser parser(sql);
    parser.SetOmitComment(true);
    std::vector<Token> out;
    std::string lexem;
    for (int code = parser.GetNext(lexem); code != lcEnd; code = parser.GetNext(lexem))
        out.push_back({code, lexem});
    return out;
}

void PrintTo(const Token& t, std::ostream* os) {
    *os << "{" << t.Code << ", \"" << t.Lexem << "\"}";
}

} // namespace

// A dollar-quoted text ends only at its own tag, so the $$ inside $tag$ ... $tag$ is content,
// while $1 opens no text and splits into a symbol and a number. A backslash escapes a quote only
// after E: E'it\'s' is one string, but 'a\' ends at its second quote. The strings come back raw,
// with their backslashes still in them.
TEST(PgParser, SplitsPostgresSpecificText) {
    struct Case {
        const char* Sql;
        std::vector<Token> Expected;
    } cases[] = {
        {"SELECT $$a;b$$", {{lxSELECT, "SELECT"}, {lcString, "a;b"}}},
        {"SELECT $tag$it's; $$ $tag$ x", {{lxSELECT, "SELECT"}, {lcString, "it's; $$ "}, {lcIdent, "x"}}},
        {"WHERE a = $1",
         {{lxWHERE, "WHERE"}, {lcIdent, "a"}, {lxEqual, "="}, {lcSymbol, "$"}, {lcNumber, "1"}}},
        {"E'it\\'s' x", {{lcIdent, "E"}, {lcString, "it\\'s"}, {lcIdent, "x"}}},
        {"E'a\\\\' x", {{lcIdent, "E"}, {lcString, "a\\\\"}, {lcIdent, "x"}}},
        {"'a\\' x", {{lcString, "a\\"}, {lcIdent, "x"}}},
        {"#tmp1 /* note */ ILIKE", {{lcIdent, "#tmp1"}, {lxILIKE, "ILIKE"}}},
        {"a LIKE b EXCEPT MINUS",
         {{lcIdent, "a"}, {lxLIKE, "LIKE"}, {lcIdent, "b"}, {lxEXCEPT, "EXCEPT"}, {lxMINUS, "MINUS"}}},
        {"ALTER CREATE BETWEEN ONLY",
         {{lxALTER, "ALTER"}, {lxPgCREATE, "CREATE"}, {lxBETWEEN, "BETWEEN"}, {lxONLY, "ONLY"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tokens(c.Sql), c.Expected) << c.Sql;
}

// CompareClauseLexems gives 1 when its first clause stands later in a statement than its second
// and -1 when it stands earlier, so LIMIT against ORDER is 1. The parser needs no text for this.
TEST(PgParser, ClauseOrderPutsExceptForMinusAndLimitAfterOrder) {
    TPgParser parser("");
    EXPECT_TRUE(parser.IsClauseLexem(lxEXCEPT));
    EXPECT_FALSE(parser.IsClauseLexem(lxMINUS));
    EXPECT_EQ(parser.CompareClauseLexems(lxLIMIT, lxORDER), 1);
    EXPECT_EQ(parser.CompareClauseLexems(lxWHERE, lxLIMIT), -1);
    EXPECT_EQ(parser.CompareClauseLexems(lxFOR, lxOFFSET), 1);
}

TEST(PgParser, AddedWhereConditionGoesBeforeLimit) {
    // The function passed last creates the parser, so the place of the new condition follows the
    // PostgreSQL clause order, in which LIMIT comes after WHERE.
    const std::string sql = _AddWhere("SELECT * FROM mesa LIMIT 10", "id = 1", &NewSQLParser<TPgParser>);
    const auto where = sql.find("WHERE");
    const auto limit = sql.find("LIMIT");
    ASSERT_NE(where, std::string::npos) << sql;
    EXPECT_LT(where, limit) << sql;
    EXPECT_NE(sql.find("id = 1"), std::string::npos) << sql;
}
