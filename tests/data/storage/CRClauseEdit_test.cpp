// Clause reading and rewriting: the exact SQL text the server receives.
#include "data/storage/CRClauseEdit.h"

#include <gtest/gtest.h>

namespace {
// Runs statements through functions that read, add, replace or remove WHERE and ORDER BY, and
// compares whole strings, so blanks and line breaks count as much as words. A record holds the
// statement, the condition or sort list to put in, and the wanted result. The tables share one
// rule: the edit applies to the main SELECT, or to the first one of a UNION, and clauses in
// subqueries, strings and comments are not taken for its own. Statements without a SELECT come
// back unchanged.
struct Edit {
    std::string sql, argument, expected;
};
} // namespace

// The old condition is put in brackets before AND is added. Without them an OR inside it would
// bind more weakly: in a = 1 OR c = 3 AND b = 2 the new test would restrict only c = 3. With no
// old condition, a new WHERE goes on its own line ahead of GROUP BY, ORDER BY or the semicolon,
// and a blank argument changes nothing.
TEST(ClauseEdit, AddWhere) {
    // When the old condition ends in a line comment, the closing bracket must go on a new line, or
    // the comment would swallow it together with the new condition.
    const Edit cases[] = {
        {"SELECT * FROM t WHERE a = 1 ORDER BY x", "b = 2",
         "SELECT * FROM t WHERE (a = 1) AND b = 2  ORDER BY x"},
        {"SELECT * FROM t ORDER BY x", "b = 2", "SELECT * FROM t\r\nWHERE b = 2  ORDER BY x"},
        {"SELECT * FROM t", "b = 2", "SELECT * FROM t\r\nWHERE b = 2 "},
        {"SELECT * FROM t;", "b = 2", "SELECT * FROM t\r\nWHERE b = 2 ;"},
        {"SELECT * FROM t WHERE", "b = 2", "SELECT * FROM t WHERE b = 2"},
        {"SELECT * FROM t WHERE a = 1 -- note\nORDER BY x", "b = 2",
         "SELECT * FROM t WHERE (a = 1 -- note\r\n) AND b = 2 \nORDER BY x"},
        {"SELECT * FROM t WHERE a = 1", "   ", "SELECT * FROM t WHERE a = 1"},
        {"SELECT * FROM t WHERE a = 1", "", "SELECT * FROM t WHERE a = 1"},
        {"UPDATE t SET a = 1", "b = 2", "UPDATE t SET a = 1"},
        // WHERE inside brackets, inside a string, or after the macro marker is not the statement's.
        {"SELECT * FROM (SELECT * FROM u WHERE c = 1) s", "b = 2",
         "SELECT * FROM (SELECT * FROM u WHERE c = 1) s\r\nWHERE b = 2 "},
        {"SELECT 'WHERE' FROM t", "b = 2", "SELECT 'WHERE' FROM t\r\nWHERE b = 2 "},
        {"SELECT * FROM t &WHERE", "b = 2", "SELECT * FROM t &WHERE\r\nWHERE b = 2 "},
        {"SELECT a FROM t GROUP BY a UNION SELECT a FROM u WHERE z = 1", "b = 2",
         "SELECT a FROM t\r\nWHERE b = 2  GROUP BY a UNION SELECT a FROM u WHERE z = 1"},
        {"WITH c AS (SELECT 1 AS n FROM x WHERE y = 1) SELECT * FROM c WHERE n > 0", "b = 2",
         "WITH c AS (SELECT 1 AS n FROM x WHERE y = 1) SELECT * FROM c WHERE (n > 0) AND b = 2 "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_AddWhere(c.sql, c.argument), c.expected) << c.sql;
}

TEST(ClauseEdit, FindWherePositionWithoutSelect) {
    std::string condition = "x = 1";
    // Both positions start at 0, so the -1 values below can only come from the call, which reports
    // in this way that it found no place for a condition.
    int start = 0, end = 0;
    // The lexer is handed in as a function that creates it, which keeps the search independent of
    // one parser class.
    _FindWherePosition("DELETE FROM t", condition, &NewSQLParser<TSQLParser>, false, "&", start, end);
    EXPECT_EQ(start, -1);
    EXPECT_EQ(end, -1);
    EXPECT_EQ(condition, "x = 1");
}

// Setting replaces the whole condition, subqueries included, and an empty argument removes the
// keyword too. The new clause follows the statement's layout: one blank before it in a single-line
// statement, its own line with an indent of two in a statement with line breaks. Blanks after a
// removed condition at the end are kept.
TEST(ClauseEdit, SetWhere) {
    const Edit cases[] = {
        {"SELECT * FROM t WHERE a = 1 ORDER BY x", "", "SELECT * FROM t ORDER BY x"},
        {"SELECT * FROM t WHERE a = 1 ORDER BY x", "b = 2", "SELECT * FROM t WHERE b = 2 ORDER BY x"},
        {"SELECT * FROM t ORDER BY x", "b = 2", "SELECT * FROM t WHERE b = 2 ORDER BY x"},
        {"SELECT * FROM t", "b = 2", "SELECT * FROM t WHERE b = 2"},
        {"SELECT *\r\nFROM t\r\nORDER BY x", "b = 2", "SELECT *\r\nFROM t\r\n  WHERE b = 2\r\nORDER BY x"},
        {"SELECT * FROM t WHERE a = 1", "", "SELECT * FROM t"},
        {"SELECT * FROM t WHERE a = 1  ", "", "SELECT * FROM t  "},
        // A clause right after the condition stays, and stays apart from the FROM list.
        {"SELECT * FROM t WHERE (a = 1)ORDER BY x", "", "SELECT * FROM t ORDER BY x"},
        {"SELECT * FROM t WHERE(a = 1) GROUP BY a", "c = 3", "SELECT * FROM t WHERE c = 3 GROUP BY a"},
        {"SELECT * FROM t;", "b = 2", "SELECT * FROM t WHERE b = 2;"},
        {"SELECT * FROM t WHERE a = 1;", "b = 2", "SELECT * FROM t WHERE b = 2;"},
        {"SELECT * FROM t WHERE a IN (SELECT b FROM u WHERE c = 1) ORDER BY x", "",
         "SELECT * FROM t ORDER BY x"},
        {"INSERT INTO t VALUES (1)", "b = 2", "INSERT INTO t VALUES (1)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_SetWhere(c.sql, c.argument), c.expected) << c.sql;
}

// Semicolons between sort fields become commas, so "b;c" gives "b,c". The old list runs up to the
// next clause such as LIMIT, and CASE, END, DESC and brackets count as part of it. A new clause
// goes in front of a trailing line comment, because behind it the server would ignore the text.
TEST(ClauseEdit, SetOrderBy) {
    const Edit cases[] = {
        {"SELECT * FROM t", "b;c", "SELECT * FROM t ORDER BY b,c"},
        {"SELECT *\r\nFROM t", "b", "SELECT *\r\nFROM t\r\n  ORDER BY b"},
        {"SELECT * FROM t ORDER BY x", "y DESC", "SELECT * FROM t ORDER BY y DESC"},
        {"SELECT * FROM t ORDER BY x", "", "SELECT * FROM t"},
        {"SELECT * FROM t ORDER BY x;", "y", "SELECT * FROM t ORDER BY y;"},
        {"SELECT * FROM t;", "y", "SELECT * FROM t ORDER BY y;"},
        {"SELECT * FROM t ORDER BY CASE WHEN a = 1 THEN 0 ELSE 1 END DESC, (b + c) LIMIT 10", "",
         "SELECT * FROM t LIMIT 10"},
        {"SELECT * FROM t ORDER BY x DESC  LIMIT 10", "z", "SELECT * FROM t ORDER BY z LIMIT 10"},
        {"SELECT * FROM t WHERE a IN (SELECT b FROM u ORDER BY b) ORDER BY x", "y",
         "SELECT * FROM t WHERE a IN (SELECT b FROM u ORDER BY b) ORDER BY y"},
        {"SELECT * FROM t -- ORDER BY x", "y", "SELECT * FROM t ORDER BY y -- ORDER BY x"},
        {"UPDATE t SET a = 1", "y", "UPDATE t SET a = 1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_SetOrderBy(c.sql, c.argument), c.expected) << c.sql;
}

TEST(ClauseEdit, ReadsClauses) {
    const std::string sql = "SELECT * FROM t WHERE a = 1 GROUP BY a";
    EXPECT_EQ(_GetWhere(sql), "a = 1");
    EXPECT_EQ(_GetFrom(sql), "t");
    EXPECT_EQ(_GetFrom("SELECT a FROM t, u"), "t, u");
    EXPECT_EQ(_GetWhere("SELECT a FROM t"), "");
    EXPECT_EQ(_GetWhere("SELECT a FROM t &WHERE x"), "");
    EXPECT_EQ(_GetWhere("WITH c AS (SELECT 1 FROM x WHERE q = 1) SELECT * FROM c WHERE n > 0"), "n > 0");
    // Blanks around the list are trimmed while those inside it stay.
    EXPECT_EQ(_GetOrderBy("SELECT * FROM t ORDER BY  a, b DESC  "), "a, b DESC");
    EXPECT_EQ(_GetOrderBy("SELECT * FROM t ORDER BY a OFFSET 5"), "a");
    EXPECT_EQ(_GetOrderBy("SELECT * FROM t ORDER BY a UNION SELECT * FROM u"), "a");
    EXPECT_EQ(_GetOrderBy("SELECT * FROM (SELECT * FROM u ORDER BY z) s"), "");
    // ORDER without BY does not open a sort clause, so the result is empty and not "x".
    EXPECT_EQ(_GetOrderBy("SELECT * FROM t ORDER x"), "");
    // The lexer raises on the control character before it gets to WHERE, and the reading function
    // lets that error through to its caller.
    EXPECT_THROW(_GetWhere("SELECT \x01 FROM t WHERE a"), Exception);
}
