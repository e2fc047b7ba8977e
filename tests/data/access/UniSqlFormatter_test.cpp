// Universal escapes rewritten with a PostgreSQL-like provider table.
#include "data/access/UniSqlFormatter.h"

#include "data/access/AccessAssert.h"
#include "framework/KeyValueLists.h"
#include "framework/Strings.h"

#include <gtest/gtest.h>

namespace {

// Checks how TUniSqlFormatter turns universal {…} escapes into provider SQL, using a small
// function and macro table filled in the constructor. The base class reaches that table through
// two pointers into the same object, so the lists live exactly as long as the formatter that reads
// them. The tests pass SQL text to Expand, which rewrites it in place, and compare either the new
// text or the error message. Further tests add user macros on top of the predefined ones, or use a
// formatter without tables.
class PgLikeFormatter : public TUniSqlFormatter {
public:
    PgLikeFormatter() {
        // The numbers pick arguments by position, counted from zero, so the two can swap places:
        // LOCATE('a', name) becomes STRPOS( name, 'a'). The blank after the bracket is the one
        // that stood before name, because argument text is not trimmed.
        Functions.Add("LOCATE", "STRPOS(%1:s, %0:s)");
        Functions.Add("CONCAT", "%s || %s");
        Functions.Add("CURRENT_DATE", "CURRENT_DATE");
        Functions.Add("SUBSTRING", "SUBSTRING(%s, %s, %s)");
        Functions.Add("UPPER", "UPPER(%s)");
        // The three literal escapes find their template under these reserved names, and %s
        // receives the quoted text: {date '2020-01-31'} gives DATE '2020-01-31'.
        Functions.Add("__DATE_TIME_LITERAL", "TIMESTAMP %s");
        Functions.Add("__DATE_LITERAL", "DATE %s");
        Functions.Add("__TIME_LITERAL", "TIME %s");
        Macros.Add("PROVIDER", "PostgreSQL");
        Macros.Add("POSTGRESQL", "");
        Macros.Add("DATETIME", "TIMESTAMP");
        FFunctions = &Functions;
        FPredefinedMacros = &Macros;
    }
    TStrValueStringList Functions;
    TStrValueStringList Macros;
};

// Takes the text by value because the formatter changes its argument in place; the caller's
// literal stays as it was.
std::string Expand(TUniSqlFormatter& f, std::string sql) {
    f.Expand(sql);
    return sql;
}

TEST(UniSqlFormatter, RewritesFunctionsLiteralsAndMacros) {
    PgLikeFormatter f;
    EXPECT_EQ(Expand(f, "select {fn LOCATE('a', name)} , {date '2020-01-31'}, cast(x as {DATETIME}) from t"),
              "select STRPOS( name, 'a') , DATE '2020-01-31', cast(x as TIMESTAMP) from t");
}

TEST(UniSqlFormatter, RewritesEachEscapeForm) {
    struct Case {
        const char* In;
        const char* Out;
    };
    const Case cases[] = {
        {"select 1 from t{", "select 1 from t{"},                    // only brace is the last character
        {"select 1 -- note\nfrom t", "select 1 /* note */\nfrom t"}, // line comment becomes a block comment
        {"select 1 -- a */ b\nfrom t", "select 1 -- a */ b\nfrom t"},
        {"{if POSTGRESQL}a{else}b{endif}", "a"}, // predefined macro with empty value is defined
        {"{if MYSQL}a{else}b{endif}", "b"},
        {"{if MYSQL}{fn NOSUCHFN(1)}{endif}x", "x"}, // inactive escapes are not examined
        {"{if POSTGRESQL}{if MYSQL}a{else}b{endif}{endif}", "b"},
        {"x {PROVIDER suffix} y", "x PostgreSQL suffix y"},
        {"x {UNDEFINED body} y", "x  y"},
        {"{fn CURRENT_DATE}", "CURRENT_DATE"},
        {"{fn UPPER()}", "UPPER()"}, // one empty argument
        {"{fn CONCAT(a, f(b, c))}", "a ||  f(b, c)"},
        {"{time '10:00:00'} {timestamp '2020-01-01 10:00:00'}",
         "TIME '10:00:00' TIMESTAMP '2020-01-01 10:00:00'"},
        {"select '{fn x}' from t", "select '{fn x}' from t"}, // strings are never searched
        {"select \"A b\" from t", "select \"A b\" from t"},
    };
    PgLikeFormatter f;
    for (const Case& c : cases)
        EXPECT_EQ(Expand(f, c.In), c.Out) << c.In;
}

TEST(UniSqlFormatter, ReportsMalformedEscapes) {
    struct Case {
        const char* In;
        const char* Message;
    };
    const Case cases[] = {
        {"{fn(}", "Unexpected character"},
        {"{ 1}", "Empty macro or function name"},
        {"{else}", "Unexpected {else}"},
        {"{if A}{else}{else}{endif}", "Unexpected {else}"},
        {"{endif}", "Unexpected {endif}"},
        {"{if A}x", "{if} statement not completed"},
        {"{fn 1(a)}", "Empty function name"},
        {"{fn UPPER(a}", "Invalid bracket count in function call"},
        {"{fn UPPER(a) b}", "Invalid bracket count in function call"},
        {"{fn NOSUCH(a)}", "Unknown function: NOSUCH"},
        {"{fn SUBSTRING(a, b, c, d)}", "Wrong argument count for function: SUBSTRING"},
        {"{date 2020-01-01}", "Invalid year-month-day string. The format is {date 'yyyy-mm-dd'}"},
        {"{time 10}", "Invalid hour-minute-second string. The format is {time 'hh:mm:ss'}"},
        {"{timestamp x}", "Invalid timestamp string. The format is {timestamp 'yyyy-mm-dd hh:mm:ss'}"},
    };
    // One formatter serves the whole table, so an error in one case must not leave state behind
    // that spoils the next.
    PgLikeFormatter f;
    for (const Case& c : cases) {
        std::string sql = c.In;
        try {
            f.Expand(sql);
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "no error for " << c.In;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.Message) << c.In;
            EXPECT_EQ(sql, c.In) << "text changed on failure";
        }
    }
}

TEST(UniSqlFormatter, UserMacrosWinOverPredefinedAndExpandRecursively) {
    PgLikeFormatter f;
    // The two lists are paired by position: the first name belongs to the first value.
    TStringList names, values;
    names.Add("PROVIDER");
    values.Add("mine {DATETIME}");
    names.Add("SELF");
    values.Add("{SELF}");
    f.SetUserMacros(&names, &values);
    // The name is found in spite of its case, the user's value hides the predefined PostgreSQL,
    // and {DATETIME} inside that value is then expanded from the predefined table.
    EXPECT_EQ(Expand(f, "{provider}"), "mine TIMESTAMP");
    EXPECT_TRUE(f.CheckIfCondition(" self "));
    EXPECT_TRUE(f.CheckIfCondition(""));
    EXPECT_FALSE(f.CheckIfCondition("other"));
    // A macro that names itself ends with an error instead of running away.
    std::string sql = "{SELF}";
    EXPECT_THROW(f.Expand(sql), Exception);
}

TEST(UniSqlFormatter, MissingLiteralTemplateIsAnInternalError) {
    // No tables are assigned here, so a well-formed date literal has no template to go into.
    TUniSqlFormatter bare;
    std::string sql = "{date '2020-01-01'}";
    try {
        bare.Expand(sql);
        ADD_FAILURE();
    } catch (const ::EAccessAssertion& e) {
        EXPECT_EQ(e.Unit(), "UniProvider");
    }
    std::string fn = "{fn anything(1)}";
    EXPECT_THROW(bare.Expand(fn), Exception);
}

} // namespace
