// Filter and constraint expressions over the fields of one record.
#include "MemTestTable.h"

#include <gtest/gtest.h>

#include <cmath>

using memtest::Table;

namespace {

// Rows: ID, NAME, QTY, PRICE, ACTIVE, BORN.
struct People : Table {
    // The tests name rows by ID, so changing a value here can change many expected lists. Row 8 is
    // the one with nulls, and row 7 has an empty name to tell the two apart.
    People()
        : Table({{"ID", dtInt32},
                 {"NAME", dtString, 20},
                 {"QTY", dtInt32},
                 {"PRICE", dtFloat},
                 {"ACTIVE", dtBoolean},
                 {"BORN", dtDateTime},
                 {"Full Name", dtWideString, 20},
                 {"BIG", dtInt64}}) {
        struct Row {
            int id;
            const char* name;
            int qty;
            double price;
            bool active;
            // Days as a number with the time of day as the fraction: 32905.5 is 31 days after
            // 32874, at noon.
            double born;
        } rows[] = {
            {1, "Alice", 0, 10.5, true, 32874},  // 1990-01-01
            {2, "O'Brien", 1, 20, false, 33239}, // 1991-01-01
            {3, "Anna", 5, 30, true, 32905.5},   // 1990-02-01 12:00
            {4, "a_b", 6, 40, false, 36526},     // 2000-01-01
            {5, "axb", 3, 50, true, 36526},      {6, "A*", 2, 60, false, 36526}, {7, "", 4, 70, true, 36526},
        };
        // The setters fill the record being built and Append stores it as a row. BIG passes the
        // 32-bit range from the first row on, since 3000000000 is above 2147483647.
        for (const auto& r : rows)
            Int("ID", r.id)
                .Str("NAME", r.name)
                .Int("QTY", r.qty)
                .Dbl("PRICE", r.price)
                .Bool("ACTIVE", r.active)
                .DateTime("BORN", r.born)
                .Str("Full Name", std::string(r.name) + " X")
                .Int64("BIG", std::int64_t(r.id) * 3000000000LL)
                .Append();
        Int("ID", 8).Append(); // every other field null
    }
    // Returns the IDs that pass the filter, in row order. Syntax errors surface in SetFilterText,
    // while errors in evaluating a row surface in FilterUpdated.
    std::vector<int> Where(const std::string& filter) {
        data.SetFilterText(filter);
        data.FilterUpdated();
        // The IDs are collected before the filter is cleared; clearing it lets the next call start
        // from the full table.
        auto ids = Ints("ID");
        data.SetFilterText("");
        data.FilterUpdated();
        return ids;
    }
};

using Ids = std::vector<int>;

} // namespace

TEST(Filter, SelectsRowsByExpression) {
    People t;
    struct Case {
        const char* filter;
        Ids ids;
    } cases[] = {
        {"ID = 3", {3}},
        {"NAME = 'O''Brien'", {2}},
        {"NAME LIKE 'A%'", {1, 3, 6}},
        {"NAME = 'A*'", {1, 3, 6}},
        {"NAME LIKE 'a\\_b'", {4}},
        {"NAME LIKE 'a_b'", {4, 5}},
        {"NAME NOT LIKE 'A%'", {2, 4, 5, 7, 8}},
        {"QTY BETWEEN 1 AND 5", {2, 3, 5, 6, 7}},
        {"QTY NOT BETWEEN 1 AND 5", {1, 4}},
        {"ID IN (1, 2, 3)", {1, 2, 3}},
        {"ID NOT IN (1, 2, 3)", {4, 5, 6, 7, 8}},
        {"NAME IN ('Anna', 'axb')", {3, 5}},
        {"QTY IN (-1, 5.0)", {3}},
        {"PRICE > NULL", {}},
        {"QTY > 4", {3, 4}},
        {"ID > 2 AND ID < 5 OR ID = 7", {3, 4, 7}},
        {"ID > 2 AND (ID < 5 OR ID = 7)", {3, 4, 7}},
        {"ID = 1 OR ID = 2 AND QTY = 0", {1}},
        {"NOT (ID > 2)", {1, 2}},
        {"NOT ACTIVE = TRUE", {2, 4, 6}},
        {"ACTIVE", {1, 3, 5, 7}},
        {"ACTIVE = 'True'", {1, 3, 5, 7}},
        {"-PRICE < -55", {6, 7}},
        {"PRICE * 2 + 1 = 41", {2}},
        {"PRICE / 4 = 7.5", {3}},
        {"YEAR(BORN) = 1990", {1, 3}},
        {"MONTH(BORN) = 2 AND HOUR(BORN) = 12", {3}},
        {"BORN > '1999-12-31'", {4, 5, 6, 7}},
        {"BORN = '1990-02-01 12:00'", {3}},
        {"DATE(BORN) = '1990-02-01'", {3}},
        {"DATE(BORN) = '02/01/1990'", {3}}, // the locale's date form (month first by default)
        {"UPPER(NAME) = 'ANNA'", {3}},
        {"LOWER(NAME) = 'a*'", {1, 3, 4, 5, 6}}, // a mask while partial matching is on
        {"TRIM(NAME) = 'axb'", {5}},
        {"[Full Name] = 'Anna X'", {3}},
        {"BIG = 9000000000", {3}},
        {"ID = '3'", {3}}, // text against a number compares as a number
        {"PRICE > '25.5'", {3, 4, 5, 6, 7}},
        {"QTY + 0.5 > 4", {3, 4, 7}},
        {"BIG > 12000000000", {5, 6, 7}},
    };
    // AND binds tighter than OR: ID = 1 OR ID = 2 AND QTY = 0 gives row 1 alone, because row 2 has
    // QTY 1. Nulls need care when cases are added: NAME NOT LIKE 'A%' keeps row 8 with its null
    // name, but QTY NOT BETWEEN 1 AND 5 drops it. In C++ source 'a\\_b' is a single backslash,
    // which makes the underscore literal, so axb no longer matches.
    for (const auto& c : cases)
        EXPECT_EQ(t.Where(c.filter), c.ids) << c.filter;
}

TEST(Filter, NullTestsSeeOnlyNulls) {
    People t;
    // An empty text is not NULL (row 7 holds an empty name).
    EXPECT_EQ(t.Where("NAME IS NULL"), (Ids{8}));
    EXPECT_EQ(t.Where("NAME IS NOT NULL"), (Ids{1, 2, 3, 4, 5, 6, 7}));
    // Equality with NULL acts as IS NULL, while an ordering such as PRICE > NULL selects nothing.
    EXPECT_EQ(t.Where("NAME = NULL"), (Ids{8}));
    EXPECT_EQ(t.Where("NAME = ''"), (Ids{7}));
    EXPECT_EQ(t.Where("PRICE IS NULL"), (Ids{8}));
    EXPECT_EQ(t.Where("ACTIVE IS NULL"), (Ids{8}));
}

TEST(Filter, TextThatIsNoNumberIsAConversionError) {
    People t;
    t.data.SetFilterText("NAME > 5");
    // The text parses, since the type clash shows only when a name such as Alice has to be turned
    // into a number for a row.
    EXPECT_THROW(t.data.FilterUpdated(), EConvertError);
}

TEST(Filter, OptionsForCaseAndPartialMatches) {
    People t;
    t.data.SetFilterCaseInsensitive(true);
    EXPECT_EQ(t.Where("NAME = 'anna'"), (Ids{3}));
    EXPECT_EQ(t.Where("NAME LIKE 'a%'"), (Ids{1, 3, 4, 5, 6}));
    // Switched off again so that the next checks show the effect of the other option alone.
    t.data.SetFilterCaseInsensitive(false);
    t.data.SetFilterNoPartialCompare(true);
    // With partial matching off, the star in an = comparison is an ordinary character, so row 6 is
    // left of the rows 1, 3 and 6 found by default. LIKE keeps its wildcards.
    EXPECT_EQ(t.Where("NAME = 'A*'"), (Ids{6}));
    EXPECT_EQ(t.Where("NAME LIKE 'A*'"), (Ids{1, 3, 6}));
}

TEST(Filter, ParseErrorsCarryTheirTexts) {
    People t;
    struct Case {
        const char* filter;
        const char* message;
    } cases[] = {
        {"ID = ", "Illegal filter expression"},
        {"ID = 1 2", "Illegal filter expression"},
        {"(ID = 1", "Illegal filter expression"},
        {"--PRICE > 1", "Illegal filter expression"},
        {"QTY BETWEEN 1 AND QTY", "Illegal filter expression"},
        {"ID IN ()", "Illegal filter expression"},
        {"ID IN 1", "Illegal filter expression"},
        {"NAME IS 'x'", "Illegal filter expression"},
        {"UPPER(LOWER(NAME)) = 'A'", "Illegal filter expression"},
        {"NAME = 'open", "Illegal filter expression"},
        {"ID NOT = 1", "Illegal filter expression"},
        {"MISSING = 1", "Field MISSING not found"},
        {"[No Such] = 1", "Field No Such not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        try {
            // Parsing and the lookup of field names happen here, before any row is evaluated, so
            // FilterUpdated is not needed to get the error.
            t.data.SetFilterText(c.filter);
            // Unlike FAIL, this does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        // A rejected text must not leave a half-built expression behind.
        EXPECT_EQ(t.data.GetFilterExpression(), nullptr);
    }
}

TEST(Filter, ArithmeticResults) {
    Table t({{"ID", dtInt32}});
    t.Int("ID", 1).Append();
    // The expressions below read ID from a row, so the table has to stand on one; there ID is 1.
    ASSERT_TRUE(t.Seek("ID", 1));
    auto eval = [&](const char* text) {
        // The filter and its expression end with the lambda, while the value is returned by copy
        // and used afterwards.
        TFilter f(&t.data, text);
        f.CreateExpression();
        t.data.SetExpressionRecBuf(nullptr);
        return t.data.Eval(f.Expression());
    };
    EXPECT_TRUE(std::isinf(eval("1 / 0").d) && eval("1 / 0").d > 0);
    EXPECT_TRUE(std::isinf(eval("-1 / 0").d) && eval("-1 / 0").d < 0);
    // NaN is not equal to itself, so a comparison with EXPECT_EQ could not test this.
    EXPECT_TRUE(std::isnan(eval("0 / 0").d));
    EXPECT_EQ(eval("-ID").i, -1);
    EXPECT_EQ(eval("3000000000 + ID").i, 3000000001LL);
    EXPECT_EQ(eval("'a' + 'b'").s, u"ab");
    // Whole numbers past 64 bits go on in floating point instead of wrapping.
    struct Overflow {
        const char* text;
        double value;
    } overflows[] = {
        {"9223372036854775807 + ID", 9223372036854775808.0},
        {"-9223372036854775807 - ID - ID", -9223372036854775809.0},
        {"4611686018427387904 * 2 * ID", 9223372036854775808.0},
        {"-(9223372036854775807 + 1)", -9223372036854775808.0},
    };
    for (const auto& o : overflows) {
        const auto v = eval(o.text);
        // The kind is checked because the value alone proves little: as a double,
        // -9223372036854775809 rounds to -9223372036854775808, the smallest 64-bit integer. In
        // that case the first subtraction still fits and the second one leaves the range.
        EXPECT_EQ(v.kind, storage_detail::ExprValue::Double) << o.text;
        EXPECT_DOUBLE_EQ(v.d, o.value) << o.text;
    }
    // The sum lands exactly on the largest 64-bit integer and must stay whole.
    EXPECT_EQ(eval("9223372036854775806 + ID").i, INT64_MAX);
}

TEST(Filter, NestingIsBoundedAndLongChainsStillWork) {
    People t;
    auto repeat = [](const std::string& s, int n) {
        std::string r;
        for (int i = 0; i < n; ++i)
            r += s;
        return r;
    };
    // Nesting that would exhaust the stack is a syntax error, never a crash.
    for (const std::string& deep :
         {repeat("(", 5000) + "ID = 1" + repeat(")", 5000), repeat("NOT ", 5000) + "ID = 1",
          repeat("-(", 5000) + "ID" + repeat(")", 5000) + " = -1", "ID = 1" + repeat(" + 1", 5000)}) {
        // The texts run to thousands of characters, so the trace shows just the start.
        SCOPED_TRACE(deep.substr(0, 20));
        try {
            t.data.SetFilterText(deep);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Illegal filter expression");
        }
    }
    // Nesting a person writes, and long chains of AND and OR, are fine.
    EXPECT_EQ(t.Where(repeat("(", 100) + "ID = 2" + repeat(")", 100)), Ids{2});
    EXPECT_EQ(t.Where("QTY = 0" + repeat(" + 0", 200) + " OR ID = 3"), (Ids{1, 3}));
    std::string ors = "ID = 4";
    // IDs from 100 up match no row, so rows 4 and 6 come from the first and last terms, which
    // proves that the chain is evaluated to its end.
    for (int i = 100; i < 20000; ++i)
        ors += " OR ID = " + std::to_string(i);
    EXPECT_EQ(t.Where(ors + " OR ID = 6"), (Ids{4, 6}));
    // The repeated condition holds for each of the eight rows; the last term alone cuts the result
    // to 1 and 2.
    EXPECT_EQ(t.Where("ID > 0" + repeat(" AND ID > 0", 20000) + " AND ID < 3"), (Ids{1, 2}));
}

TEST(Filter, MasksMatchTheWholeText) {
    struct Case {
        const char16_t* text;
        // Both * and % stand for any run of characters, even an empty one, and _ for exactly one.
        // A backslash makes a wildcard or another backslash literal, but before an ordinary letter
        // it stands for itself, so the masks a\b and a\\b both match the text a\b.
        const char16_t* mask;
        bool match;
    } cases[] = {
        {u"", u"", true},
        {u"", u"%", true},
        {u"abc", u"a*", true},
        {u"abc", u"*c", true},
        {u"abc", u"a_c", true},
        {u"abc", u"a_", false},
        {u"a*", u"a\\*", true},
        {u"ab", u"a\\*", false},
        {u"a%b", u"a\\%b", true},
        {u"a\\b", u"a\\\\b", true},
        {u"abcabc", u"*b*c", true},
        {u"ab", u"abc*", false},
        {u"a\\b", u"a\\b", true},
        {u"abcbd", u"a%b_", true},
        {u"abcbdx", u"a%b_", false},
        {u"xaybzc", u"%a%b%c", true},
        {u"aab", u"%ab", true},
        {u"abab", u"%ab%ab", true},
        {u"aba", u"%ab%ab", false},
        {u"a_b", u"a\\_b", true},
        {u"axb", u"a\\_b", false},
    };
    // The cases with several wildcards need a second try. For abcbd against a%b_, taking the first
    // b leaves bd unmatched; % has to grow to bc so that b_ can cover bd.
    for (const auto& c : cases) {
        // The texts are narrowed one character at a time for the message, which works because the
        // table holds ASCII only.
        EXPECT_EQ(MatchesMask(c.text, c.mask), c.match)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) << " / "
            << std::string(c.mask, c.mask + std::char_traits<char16_t>::length(c.mask));
    }
}

TEST(Filter, MaskMatchingTakesTimeInProportionToTextAndMask) {
    // Many wildcards before a character the text lacks once took minutes.
    const std::u16string text(2000, u'a');
    // Trying each way to split 2000 letters among 40 wildcards would practically never end. No
    // clock is read here, so a slow matcher shows as a test that hangs.
    const std::u16string mask = std::u16string(40, u'%') + u"x";
    EXPECT_FALSE(MatchesMask(text, mask));
    EXPECT_TRUE(MatchesMask(text + u"x", mask));
    // Two groups of wildcards with a fixed piece between them; the match fails because the text
    // has no b.
    EXPECT_FALSE(MatchesMask(text, std::u16string(200, u'%') + u"a_" + std::u16string(200, u'%') + u"ab"));
}

TEST(Constraints, FieldAndRecordChecks) {
    Table t({{"QTY", dtInt32}, {"MAXQ", dtInt32}});
    TFieldConstraint positive(&t.data, "VALUE > 0", "Quantity must be positive", &t.F("QTY"), true);
    EXPECT_FALSE(positive.ComplexConstraint()); // VALUE names the field itself
    // From here on a write to QTY is checked as it happens.
    t.F("QTY").SetCustomConstraint(&positive);
    t.Int("QTY", 3);
    try {
        t.Int("QTY", -1);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Quantity must be positive");
    }
    EXPECT_EQ(t.GetInt("QTY"), 3); // the rejected value was not stored
    // The constraint is declared after the table and so is destroyed before it; detaching it keeps
    // the field from pointing at an object that is gone.
    t.F("QTY").SetCustomConstraint(nullptr);

    TFieldConstraint complex(&t.data, "QTY <= MAXQ", "too many", &t.F("QTY"), true);
    // MAXQ is another field, so the check depends on more than the value being written.
    EXPECT_TRUE(complex.ComplexConstraint());

    std::vector<std::unique_ptr<TConstraint>> checks;
    checks.push_back(std::make_unique<TConstraint>(&t.data, "QTY <= MAXQ", "Over the maximum", true));
    t.Int("MAXQ", 5).Int("QTY", 4);
    // 4 <= 5 holds, so the call simply returns; a failed check is reported by an exception.
    t.data.CheckConstraints(t.buf, checks);
    // Storing 6 succeeds, as no constraint is attached to the field now. The record check on the
    // buffer is what rejects it.
    t.Int("QTY", 6);
    try {
        t.data.CheckConstraints(t.buf, checks);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Over the maximum");
    }
    // A constraint parses its expression on construction, so a broken one fails before any record
    // is checked.
    EXPECT_THROW(TConstraint(&t.data, "QTY <=", "x", true), Exception);
}
