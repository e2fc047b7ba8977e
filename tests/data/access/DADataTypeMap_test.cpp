// Component mapping rules: field type checks, the rule text, and the
// hand-over to the provider's rules.
#include "data/access/DADataTypeMap.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Database type names the rule texts below use (a provider registers its
// own when it starts).
void RegisterTypes() {
    // RegisterTypes runs in several tests that may share one process, so Add has to take the same
    // number and name again. Numeric is the one type here whose rule texts carry ranges in
    // parentheses.
    DBTypeInfos().Add(9911, "Numeric", true, true);
    DBTypeInfos().Add(9912, "Integer", false, false);
    // A type name of two words: the rule parser must take everything up to the arrow or the
    // parenthesis as the name, not just the first word.
    DBTypeInfos().Add(9913, "Double Precision", false, false);
}

// The smallest concrete provider rule list. It has no converter manager, which is enough here
// because the test just reads back the rules WriteTo put in and converts no data.
class AnyRules : public TCRMapRules {
public:
    TConverterManager* GetConverterManager() const override { return nullptr; }
};

} // namespace

// Each row is tried on a fresh list. A rejected row is then tried again on the same list with
// invalid rules ignored, so the same input covers both the throwing and the silent path.
TEST(DAMapRules, FieldTypeChecksNameTheType) {
    struct Case {
        TFieldType type;
        int length, scale;
        const char* error; // nullptr: accepted
    } cases[] = {
        {ftString, 20, -1, nullptr},
        {ftString, 20, 2, "Scale can't be specified for the \"String\" field type"},
        {ftInteger, 4, -1, "Length can't be specified for the \"Integer\" field type"},
        {ftUnknown, -1, -1, "Field type is not defined"},
        {ftCursor, -1, -1, "Unsupported field type: 22"},
        {ftFMTBcd, 10, 2, nullptr},
    };
    for (const Case& c : cases) {
        TDAMapRules rules;
        if (!c.error) {
            EXPECT_NO_THROW(rules.AddFieldNameRule("f", c.type, c.length, c.scale));
            EXPECT_EQ(rules.Count(), 1);
            continue;
        }
        // A try block instead of EXPECT_THROW, because the message is compared too. ADD_FAILURE is
        // reached only when nothing was thrown.
        try {
            rules.AddFieldNameRule("f", c.type, c.length, c.scale);
            ADD_FAILURE() << c.error;
        } catch (const EInvalidFieldTypeMapping& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        // The check comes before the rule is stored, so a refused rule leaves no entry behind.
        EXPECT_EQ(rules.Count(), 0);
        // Ignored when the list says so.
        rules.SetIgnoreInvalidRules(true);
        // Ignoring means the rule is dropped without an error, not stored as it is: the count
        // stays 0.
        EXPECT_NO_THROW(rules.AddFieldNameRule("f", c.type, c.length, c.scale));
        EXPECT_EQ(rules.Count(), 0);
    }
    // The lookup by name skips surrounding blanks and letter case, so " fmtbcd " finds the type
    // that is shown as ftFMTBcd.
    EXPECT_EQ(FieldTypeInfos().FindTypeInfo(" fmtbcd ")->FFieldType, ftFMTBcd);
}

TEST(DAMapRules, RuleTextGivesTheRulesItNames) {
    RegisterTypes();
    TDAMapRules rules;
    rules.AddRule("[price] -> Currency");
    // A semicolon ends a rule, and commas set off the optional format and IgnoreErrors. In
    // Numeric(1..10, 0..any) the first range is the length and the second the scale; "any", in
    // either case, becomes -1, giving 1, 10, 0, -1.
    rules.AddRules("Numeric(1..10, 0..any) -> FMTBCD(10, 2); Integer -> Largeint;"
                   "[born] -> Date, 'yyyy-mm-dd', IgnoreErrors; Double Precision -> String(30); "
                   "Numeric(ANY..5) -> Float; [at] -> Time, 'hh''h''nn'; [day] -> Date, \"d\"\"m\"");
    // One rule from AddRule plus seven from AddRules, which appends to the list. The check is
    // fatal because the loop below uses the list's count to index expected.
    ASSERT_EQ(rules.Count(), 8);
    // In these rows -1 stands for a value the rule does not give. A rule for a named field has
    // database type 0, and a rule for a database type has an empty field name.
    struct Expect {
        const char* name;
        std::uint16_t type;
        int lmin, lmax, smin, smax;
        TFieldType ft;
        int length, scale;
        bool ignore;
        const char* format;
    } expected[] = {
        {"price", 0, -1, -1, -1, -1, ftCurrency, -1, -1, false, ""},
        {"", 9911, 1, 10, 0, -1, ftFMTBcd, 10, 2, false, ""},
        {"", 9912, -1, -1, -1, -1, ftLargeint, -1, -1, false, ""},
        {"born", 0, -1, -1, -1, -1, ftDate, -1, -1, true, "yyyy-mm-dd"},
        {"", 9913, -1, -1, -1, -1, ftString, 30, -1, false, ""},
        {"", 9911, -1, 5, -1, -1, ftFloat, -1, -1, false, ""},
        // A quote doubled inside the format stands for one.
        {"at", 0, -1, -1, -1, -1, ftTime, -1, -1, false, "hh'h'nn"},
        {"day", 0, -1, -1, -1, -1, ftDate, -1, -1, false, "d\"m"},
    };
    for (int i = 0; i < rules.Count(); ++i) {
        const TDAMapRule& r = rules.Items(i);
        const Expect& e = expected[i];
        EXPECT_EQ(r.FieldName(), e.name) << i;
        EXPECT_EQ(r.DBType(), e.type) << i;
        EXPECT_EQ(r.DBLengthMin(), e.lmin) << i;
        EXPECT_EQ(r.DBLengthMax(), e.lmax) << i;
        EXPECT_EQ(r.DBScaleMin(), e.smin) << i;
        EXPECT_EQ(r.DBScaleMax(), e.smax) << i;
        EXPECT_EQ(r.FieldType(), e.ft) << i;
        EXPECT_EQ(r.FieldLength(), e.length) << i;
        EXPECT_EQ(r.FieldScale(), e.scale) << i;
        EXPECT_EQ(r.IgnoreErrors(), e.ignore) << i;
        EXPECT_EQ(r.Format(), e.format) << i;
    }
}

// Every overload fills what it does not take with -1 and passes the rest on
// in place.
TEST(DAMapRules, EachDatabaseTypeRuleOverloadFillsItsOwnValues) {
    const std::string Format = "f";
    // The lambda lets every row call a different overload. The longest row passes 1, 10, 0, 4, 12
    // and 3, all different, so two arguments passed on in the wrong order would show.
    struct Case {
        std::function<void(TDAMapRules&)> add;
        int lmin, lmax, smin, smax;
        TFieldType ft;
        int length, scale;
    };
    const Case cases[] = {
        {[&](TDAMapRules& r) { r.AddDBTypeRule(9911, ftFloat, true, Format); }, -1, -1, -1, -1, ftFloat, -1,
         -1},
        {[&](TDAMapRules& r) { r.AddDBTypeRule(9911, ftString, 20, true, Format); }, -1, -1, -1, -1, ftString,
         20, -1},
        {[&](TDAMapRules& r) { r.AddDBTypeRule(9911, ftBCD, 10, 2, true, Format); }, -1, -1, -1, -1, ftBCD,
         10, 2},
        {[&](TDAMapRules& r) { r.AddDBTypeRule(9911, 1, 10, ftFloat, true, Format); }, 1, 10, -1, -1, ftFloat,
         -1, -1},
        {[&](TDAMapRules& r) { r.AddDBTypeRule(9911, 1, 10, ftString, 30, true, Format); }, 1, 10, -1, -1,
         ftString, 30, -1},
        {[&](TDAMapRules& r) { r.AddDBTypeRule(9911, 1, 10, 0, 4, ftFloat, true, Format); }, 1, 10, 0, 4,
         ftFloat, -1, -1},
        {[&](TDAMapRules& r) { r.AddDBTypeRule(9911, 1, 10, 0, 4, ftFMTBcd, 12, 3, true, Format); }, 1, 10, 0,
         4, ftFMTBcd, 12, 3},
    };
    // Building the table calls no overload; the lambdas run in the loop, so registering the types
    // here is early enough.
    RegisterTypes();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        TDAMapRules rules;
        c.add(rules);
        ASSERT_EQ(rules.Count(), 1) << i;
        const TDAMapRule& r = rules.Items(0);
        EXPECT_EQ(r.FieldName(), "") << i;
        EXPECT_EQ(r.DBType(), 9911) << i;
        EXPECT_EQ(r.DBLengthMin(), c.lmin) << i;
        EXPECT_EQ(r.DBLengthMax(), c.lmax) << i;
        EXPECT_EQ(r.DBScaleMin(), c.smin) << i;
        EXPECT_EQ(r.DBScaleMax(), c.smax) << i;
        EXPECT_EQ(r.FieldType(), c.ft) << i;
        EXPECT_EQ(r.FieldLength(), c.length) << i;
        EXPECT_EQ(r.FieldScale(), c.scale) << i;
        // All rows pass true and "f" as the last two arguments, so these two checks prove that the
        // tail reaches the rule through every overload.
        EXPECT_TRUE(r.IgnoreErrors()) << i;
        EXPECT_EQ(r.Format(), "f") << i;
    }
}

TEST(DAMapRules, BadRuleTextSaysWhatWasExpected) {
    RegisterTypes();
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"[price] Currency", "Expected \"-\" instead of \"Currency\" in data type map rule expression"},
        {"[price] ->", "Unexpected end of data type map rule expression"},
        {"Numeric(1..x) -> Float",
         "Expected \"Integer value\" instead of \"x\" in data type map rule expression"},
        {"Numeric(1..2 -> Float", "Expected \")\" instead of \"-\" in data type map rule expression"},
        {"[a] -> Float, 'f', Loudly",
         "Expected \"IgnoreErrors\" instead of \"Loudly\" in data type map rule expression"},
        {"[a] -> Float(3", "Unexpected end of data type map rule expression"},
        {"Whatever -> Float", "Unsupported database type: Whatever"},
        {"[a] -> Quaternion", "Unsupported field type: Quaternion"},
    };
    // The rows fail for different reasons, some on syntax and some on an unknown type name, so the
    // catch names the base class they share.
    for (const Case& c : cases) {
        TDAMapRules rules;
        try {
            rules.AddRule(c.text);
            ADD_FAILURE() << c.text;
        } catch (const EDataTypeMappingError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.text;
        }
        // "[a] -> Float, 'f', Loudly" goes wrong at its last word, after field, type and format
        // were read. The rule may therefore be added only once its whole text has been accepted.
        EXPECT_EQ(rules.Count(), 0) << c.text;
    }
    // Rules before the bad one stay.
    TDAMapRules rules;
    // AddRules is not all or nothing: "[a] -> Float" is already in the list when the second rule
    // fails, hence the count of 1.
    EXPECT_THROW(rules.AddRules("[a] -> Float; [b] Float"), EInvalidMapRuleExpression);
    EXPECT_EQ(rules.Count(), 1);
}

TEST(DAMapRules, WriteToGivesTheProviderRulesInInternalTypes) {
    RegisterTypes();
    TDAMapRules rules;
    rules.SetIgnoreInvalidRules(true);
    rules.AddRules("[qty] -> String(10); Integer -> Largeint; [when] -> TimeStamp, 'yyyy-mm-dd hh:nn'");
    AnyRules target;
    // A rule left from earlier use. The count of 3 after WriteTo, not 4, shows that the target is
    // emptied before the rules are copied.
    target.AddRule("old", 0, -1, -1, -1, -1, dtInt32, -1, -1, false, "");
    rules.WriteTo(target);
    ASSERT_EQ(target.Count(), 3);
    EXPECT_TRUE(target.IgnoreInvalidRules());
    EXPECT_EQ(target.Items(0).FieldName(), "qty");
    // The field type is translated on the way: ftString becomes dtString, ftLargeint dtInt64 and
    // ftTimeStamp dtSQLTimeStamp, while names, lengths and formats go over unchanged.
    EXPECT_EQ(target.Items(0).DataType(), dtString);
    EXPECT_EQ(target.Items(0).FieldLength(), 10);
    EXPECT_EQ(target.Items(1).DBType(), 9912);
    EXPECT_EQ(target.Items(1).DataType(), dtInt64);
    EXPECT_EQ(target.Items(2).DataType(), dtSQLTimeStamp);
    EXPECT_EQ(target.Items(2).Format(), "yyyy-mm-dd hh:nn");
}
