// Dialect answers: identifier quoting and casing, qualified names, string
// constants, and the tables and columns read from query texts.
#include "data/access/AccessAssert.h"
#include "data/access/CRSQLInfo.h"
#include "framework/Strings.h"

#include <gtest/gtest.h>

namespace {

// A dialect that folds unquoted names to lower case. NormalizeName and NamesToList see the folding
// through the overridden IdentCase, and quoted names keep their case.
class LowerCaseInfo : public TSQLInfo {
public:
    LowerCaseInfo() : TSQLInfo(NewSQLParser<TSQLParser>) {}
    TIdentCase IdentCase() const override { return icLower; }
};

TEST(SQLInfo, NormalizesNamesByQuotingRulesAndIdentifierCase) {
    TSQLInfo mixed(NewSQLParser<TSQLParser>);
    LowerCaseInfo lower;
    struct Case {
        const TSQLInfo* Info;
        std::string In;
        // Quote puts quotes around the name whether it needs them or not, UnQuote takes them off,
        // and Quote wins when both are set. With neither set, quotes appear only where the
        // characters call for them, so My Table becomes "my table" in the lower-case dialect.
        bool Quote, UnQuote;
        std::string Out;
    } cases[] = {
        {&mixed, "\"My Table\"", false, true, "My Table"},
        {&mixed, "my_table", true, false, "\"my_table\""},
        {&lower, "MyTable", false, false, "mytable"},
        {&lower, "My Table", false, false, "\"my table\""},
        {&lower, "\"MyTable\"", false, false, "\"MyTable\""},
        {&lower, "Sch.\"T 1\"", false, false, "sch.\"T 1\""},
        {&mixed, "\"a.b\".c", false, true, "a.b.c"},
        {&mixed, "", true, true, ""},
        // A quote inside a quoted name is written doubled and stands for one.
        {&mixed, "\"Q\"\"s\"", false, true, "Q\"s"},
        {&mixed, "\"Q\"\"s\"", true, true, "\"Q\"\"s\""},
        {&mixed, "\"a\"\"\"\"b\"", false, true, "a\"\"b"},
        {&lower, "\"Q\"\"s\".T", false, true, "Q\"s.t"},
    };
    // Each part between the dots is treated on its own: Sch."T 1" folds Sch to sch and leaves the
    // quoted part alone. A dot inside quotes does not divide a name, but after unquoting nothing
    // tells it from a dividing one: "a.b".c gives a.b.c.
    for (const auto& c : cases)
        EXPECT_EQ(c.Info->NormalizeName(c.In, c.Quote, c.UnQuote), c.Out) << c.In;
}

TEST(SQLInfo, QuotesOnlyWhenTheCharactersNeedIt) {
    // Quoting and unquoting work on characters alone, so no parser is needed and the factory can
    // be null.
    TSQLInfo info(nullptr);
    EXPECT_FALSE(info.QuotesNeeded(""));
    EXPECT_FALSE(info.QuotesNeeded("Abc_1$"));
    // An underscore is allowed inside a name, as in Abc_1$, but a name that begins with one has to
    // be quoted.
    EXPECT_TRUE(info.QuotesNeeded("_abc"));
    EXPECT_TRUE(info.QuotesNeeded("1abc"));
    EXPECT_TRUE(info.QuotesNeeded("a b"));
    EXPECT_EQ(info.QuoteIfNeed("a b"), "\"a b\"");
    // Text already in quotes is taken as a quoted name and is not quoted a second time.
    EXPECT_EQ(info.Quote("\"x\""), "\"x\"");
    EXPECT_EQ(info.Quote("a\"b"), "\"a\"\"b\"") << "an embedded quote is doubled";
    // The inner quote is doubled, so everything after it stays inside the one identifier instead
    // of ending it and running on as SQL.
    EXPECT_EQ(info.Quote("x\";drop table t;--"), "\"x\"\";drop table t;--\"");
    EXPECT_EQ(info.UnQuote("\"x\""), "x");
    // A single quote character has no partner to be removed with, so it comes back unchanged.
    EXPECT_EQ(info.UnQuote("\""), "\"");
    EXPECT_EQ(info.ToStringConst("O'Neil"), "'O''Neil'");
}

TEST(SQLInfo, SplitsQualifiedNamesOutsideQuotes) {
    TSQLInfo info(nullptr);
    TSQLObjectInfo o;
    // The parts are read as catalog, schema and name, and the quoted part keeps its quotes because
    // splitting does not unquote.
    info.SplitObjectName("cat.sch.\"a.b\"", o);
    EXPECT_EQ(o.Name, "\"a.b\"");
    EXPECT_EQ(o.Schema, "sch");
    EXPECT_EQ(o.Catalog, "cat");
    // The same object is used again on purpose: the schema "sch" of the call before must be
    // emptied, not left behind.
    info.SplitObjectName("t", o);
    EXPECT_EQ(o.Name, "t");
    EXPECT_EQ(o.Schema, "");
}

TEST(SQLInfo, NameListsSplitAtCommasAndSemicolons) {
    LowerCaseInfo info;
    TStringList list;
    // Blanks around the names are trimmed and the empty item between the two commas is dropped,
    // which leaves three names. Id is folded to lower case, while Code loses its quotes and keeps
    // its case.
    info.NamesToList(" Id ; \"Code\", ,x ", list);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0], "id");
    EXPECT_EQ(list[1], "Code");
    // With false the names are joined just as the list holds them, so Code gets no quotes back.
    EXPECT_EQ(info.NamesFromList(list, false, ","), "id,Code,x");
}

TEST(SQLInfo, ReadsTablesOfTheFromClause) {
    TSQLInfo info(NewSQLParser<TSQLParser>);
    struct Case {
        std::string SQL;
        // Expected table name and alias pairs in the order of the text; an empty second string
        // means the table has no alias.
        std::vector<std::pair<std::string, std::string>> Tables;
    } cases[] = {
        {"SELECT a.x, b.y AS z FROM t1 a JOIN t2 b ON a.id = b.id WHERE a.x > 1", {{"t1", "a"}, {"t2", "b"}}},
        {"SELECT * FROM (SELECT 1) q, t", {{"t", ""}}},
        {"SELECT * FROM (t1 JOIN t2 ON t1.a = t2.a) ORDER BY 1", {{"t1", ""}, {"t2", ""}}},
        {"SELECT * FROM s.t AS x LEFT OUTER JOIN u ON x.a = u.a", {{"s.t", "x"}, {"u", ""}}},
        {"WITH q AS (SELECT 1 FROM inner_t) SELECT * FROM q", {{"q", ""}}},
        {"SELECT * FROM generate_series(1, 3) g, t", {{"t", ""}}},
        {"UPDATE t SET a = 1", {}},
    };
    // Subqueries and function calls in the FROM clause are passed over, and so is what stands
    // inside a WITH query: q is listed and inner_t is not. A parenthesized join does give its
    // tables. An UPDATE has no FROM clause here and gives an empty list.
    for (const auto& c : cases) {
        TCRTablesInfo tables({});
        info.ParseTablesInfo(c.SQL, tables);
        // A wrong count ends the test here, before the loop below could index past the end of the
        // list.
        ASSERT_EQ(tables.Count(), static_cast<int>(c.Tables.size())) << c.SQL;
        for (size_t i = 0; i < c.Tables.size(); ++i) {
            EXPECT_EQ(tables[int(i)]->TableName(), c.Tables[i].first) << c.SQL;
            EXPECT_EQ(tables[int(i)]->TableAlias(), c.Tables[i].second) << c.SQL;
            EXPECT_EQ(tables[int(i)]->Index(), int(i));
        }
    }
}

TEST(SQLInfo, ReadsColumnsAndExpressionsOfTheSelectList) {
    TSQLInfo info(NewSQLParser<TSQLParser>);
    TCRColumnsInfo cols;
    // The list covers a qualified column, one with an alias, a call, an expression with an alias
    // but no AS, a constant and the star. DISTINCT must not be counted as a column, so six remain.
    info.ParseColumnsInfo("SELECT DISTINCT a.x, b.y AS z, count(*) AS n, p + q total, NULL, * FROM t", cols);
    ASSERT_EQ(cols.Count(), 6);
    EXPECT_EQ(cols[0]->Name, "x");
    EXPECT_EQ(cols[0]->Table, "a");
    EXPECT_EQ(cols[1]->Name, "y");
    EXPECT_EQ(cols[1]->Alias, "z");
    EXPECT_EQ(cols[2]->Expr, "count)");
    EXPECT_EQ(cols[2]->Alias, "n");
    // The expression is put together from its tokens without the blanks between them, so p + q
    // reads back as p+q.
    EXPECT_EQ(cols[3]->Expr, "p+q");
    EXPECT_EQ(cols[3]->Alias, "total");
    // NULL is reported as an expression, whereas the star below is reported as a column name.
    EXPECT_EQ(cols[4]->Expr, "NULL");
    EXPECT_EQ(cols[5]->Name, "*");
}

TEST(SQLInfo, ParsingWithoutALexerIsAnAssertion) {
    TCRTablesInfo tables({});
    // Reading a query needs the parser that quoting does without, so the call raises instead of
    // leaving the list empty.
    EXPECT_THROW(DefaultSQLInfo().ParseTablesInfo("SELECT 1 FROM t", tables), ::EAccessAssertion);
}

TEST(TablesInfo, LooksUpByNameAndAliasAndChecksIndexes) {
    TCRTablesInfo tables({});
    TCRTableInfo* a = tables.Add();
    a->SetTableName("Orders");
    a->SetTableAlias("o");
    TCRTableInfo* b = tables.Add();
    b->SetTableName("lines");
    EXPECT_EQ(tables.IndexByName("ORDERS"), 0);
    EXPECT_EQ(tables.IndexByAlias("O"), 0);
    // The second table has no alias. By default a match on the name is enough, but with true as
    // the last argument the alias must match too and nothing is found.
    EXPECT_EQ(tables.FindByNameAndAlias("lines", "x"), b);
    EXPECT_EQ(tables.FindByNameAndAlias("lines", "x", true), nullptr);
    // The switch also affects tables added before it was set: ORDERS no longer finds Orders.
    tables.SetCaseSensitive(true);
    EXPECT_EQ(tables.IndexByName("ORDERS"), -1);
    try {
        // Two tables have the indexes 0 and 1, so 2 is the first one out of range.
        tables.GetItem(2);
        FAIL();
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (2)");
    }
}

} // namespace
