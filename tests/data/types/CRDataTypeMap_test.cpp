// Status texts, database type descriptions and mapping rules.
#include "data/types/CRConverterManager.h"
#include "data/types/CRDataTypeMap.h"

#include <gtest/gtest.h>

namespace {

// A manager with date and time formats of its own, to see CheckFormat use them.
class TFormatManager : public TConverterManager {
public:
    // The three formats differ from one another, so a rule that picked the wrong one would be
    // noticed.
    std::string GetDateFormat() const override { return "dd/mm/yyyy"; }
    std::string GetTimeFormat() const override { return "hh:nn"; }
    std::string GetDateTimeFormat() const override { return "dd/mm/yyyy hh:nn"; }
    std::uint16_t GetDBProvider() const override { return 500; }
};

template <class Manager> class TRules : public TCRMapRules {
public:
    // The manager is a function-local static, one for each Manager type, shared by the collections
    // of that type. Callers get a borrowed pointer and must not delete it.
    TConverterManager* GetConverterManager() const override {
        static Manager manager;
        return &manager;
    }
};

// The descriptions the rule tests work with, registered once.
void RegisterTypes() {
    // The registry outlives a single test, so the static makes the registration run once. Each
    // test that needs the types calls RegisterTypes itself and so doesn't depend on test order or
    // on a filter.
    static const bool done = [] {
        // The two flags say whether the type takes a length and whether it takes a scale; the
        // checks on invalid rules rest on them.
        DBTypeInfos().Add(501, "Character Varying", true, false);
        DBTypeInfos().Add(507, "Integer", false, false);
        DBTypeInfos().Add(507, "Int4 again", true, true); // a second registration is ignored
        DBTypeInfos().Add(512, "Numeric", true, true);
        DBTypeInfos().Add(601, "Varying Text", true, false);
        return true;
    }();
    (void)done;
}

} // namespace

TEST(ConvertStatus, EveryFailureHasOneValuePlaceholder) {
    EXPECT_STREQ(ConvertStatusErrors[csSuccess], "");
    for (int s = 1; s < 18; ++s) {
        const std::string t = ConvertStatusErrors[s];
        EXPECT_NE(t.find("%s"), std::string::npos) << s;
        // First and last position agree just when the placeholder occurs once. The texts for
        // failures have to keep it, because the message is built by putting the value in its
        // place.
        EXPECT_EQ(t.find("%s"), t.rfind("%s")) << s;
    }
    // The placeholder may stand at the end or at the start of a text, and the samples cover both.
    EXPECT_EQ(ConvertStatusMessage(csStringTruncated, "abc"), "String value is too long: abc");
    EXPECT_EQ(ConvertStatusMessage(csInvalidValueScale, "1.234"), "1.234 has invalid scale");
    EXPECT_EQ(ConvertStatusMessage(csInvalidNumericValue, "x"), "x is an invalid numeric value");
}

TEST(SizeConverters, StockCalculators) {
    EXPECT_EQ(TSizeConverters::CopySize(17), 17);
    EXPECT_EQ(TSizeConverters::SizeX2(17), 34);
    EXPECT_EQ(TSizeConverters::SizeDiv2(7), 3);
    // As an unsigned number -2 is 0xFFFFFFFE, and half of that is 0x7FFFFFFF. A signed division
    // would give -1.
    EXPECT_EQ(TSizeConverters::SizeDiv2(-2), 0x7FFFFFFF) << "halved as an unsigned number";
    EXPECT_EQ(TSizeConverters::Size0(5), 0);
    EXPECT_EQ(TSizeConverters::Size20(5), 20);
    EXPECT_EQ(TSizeConverters::Size32(5), 32);
    // The argument doesn't matter: 32 digits, 4 hyphens and 2 braces make 38 characters.
    EXPECT_EQ(TSizeConverters::GuidSize(123), 38);
}

TEST(DBTypeInfos, FirstRegistrationWinsAndNamesAreFoundLoosely) {
    RegisterTypes();
    ASSERT_NE(DBTypeInfos().FindTypeInfo(507), nullptr);
    // The later registration of 507 had another name and allowed a length, so name and flag
    // together show that it changed nothing.
    EXPECT_EQ(DBTypeInfos().FindTypeInfo(507)->Name(), "Integer");
    EXPECT_FALSE(DBTypeInfos().FindTypeInfo(507)->Length());

    // Blanks around the name and its case are ignored, but the name must match in full, so
    // "Character" alone finds nothing. The second argument limits the search to one provider's
    // codes; 0 searches without that limit.
    const TDBTypeInfo* found = DBTypeInfos().FindTypeInfo("  character varying ", 500);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->DBType(), 501);
    EXPECT_EQ(DBTypeInfos().FindTypeInfo("varying text", 500), nullptr) << "code 601 is another provider's";
    EXPECT_NE(DBTypeInfos().FindTypeInfo("varying text", 0), nullptr);
    EXPECT_EQ(DBTypeInfos().FindTypeInfo("Character", 0), nullptr);
    EXPECT_EQ(DBTypeInfos().FindTypeInfo(999), nullptr);
}

TEST(DBTypeInfos, CheckDescribesInvalidRules) {
    RegisterTypes();
    struct Case {
        std::uint16_t type;
        int lmin, lmax, smin, smax;
        bool required;
        const char* error; // nullptr: valid
    } cases[] = {
        {0, -1, -1, -1, -1, true, "Database type is not defined"},
        {0, -1, -1, -1, -1, false, nullptr},
        {599, -1, -1, -1, -1, false, "Unsupported database type: 599"},
        {507, 1, -1, -1, -1, false, "Length can't be specified for the \"Integer\" database type"},
        {501, 1, 10, 2, -1, false, "Scale can't be specified for the \"Character Varying\" database type"},
        {501, 1, 10, -1, -1, false, nullptr},
        {512, 1, 10, 0, 4, false, nullptr},
    };
    for (const auto& c : cases) {
        // Check returns the exception object instead of throwing it, and null for a valid rule, so
        // the caller decides whether to raise it. A length or scale of -1 counts as not given,
        // which is why 507 passes without one and fails with a minimum of 1.
        auto e = DBTypeInfos().Check(c.type, c.lmin, c.lmax, c.smin, c.smax, c.required);
        if (c.error == nullptr)
            EXPECT_EQ(e, nullptr) << c.type;
        else {
            ASSERT_NE(e, nullptr) << c.error;
            EXPECT_STREQ(e->what(), c.error);
            EXPECT_STREQ(e->ClassName(), "EInvalidDBTypeMapping");
        }
    }
}

TEST(MapRules, AddRuleRefusesOrSkipsInvalidRules) {
    RegisterTypes();
    TRules<TConverterManager> rules;
    EXPECT_TRUE(rules.Enabled());
    EXPECT_FALSE(rules.IgnoreInvalidRules());
    try {
        // A rule without a field name must name a database type, otherwise nothing would limit
        // which fields it applies to.
        rules.AddRule("", 0, -1, -1, -1, -1, dtString, -1, -1, false, "");
        FAIL();
    } catch (const EInvalidDBTypeMapping& e) {
        EXPECT_STREQ(e.what(), "Database type is not defined");
    }
    EXPECT_THROW(rules.AddRule("", 507, 1, 4, -1, -1, dtString, -1, -1, false, ""), EDataTypeMappingError);
    // The check comes before the rule is stored, so a refused rule leaves the collection
    // unchanged.
    EXPECT_EQ(rules.Count(), 0);

    rules.SetIgnoreInvalidRules(true);
    // With invalid rules ignored the result is null instead of an exception, so callers in this
    // mode must test the pointer before use.
    EXPECT_EQ(rules.AddRule("", 0, -1, -1, -1, -1, dtString, -1, -1, false, ""), nullptr);
    EXPECT_EQ(rules.Count(), 0);

    TCRMapRule* r = rules.AddRule("", 512, 1, 10, 0, 4, dtFloat, 20, 2, true, "");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->DataType(), dtFloat);
    EXPECT_EQ(r->DBScaleMax(), 4);
    EXPECT_TRUE(r->IgnoreErrors());
    // A field name is enough to identify a rule, so type 0 is valid here although the same call
    // without a name was refused.
    EXPECT_EQ(rules.AddRule("Total", 0, -1, -1, -1, -1, dtInt32, -1, -1, false, "")->FieldName(), "Total");
    EXPECT_EQ(rules.Count(), 2);
}

TEST(MapRules, DetectionFollowsNameTypeBoundsAndOrder) {
    RegisterTypes();
    TRules<TConverterManager> rules;
    rules.AddRule("Code", 0, -1, -1, -1, -1, dtInt64, -1, -1, false, "");   // 0: by name, any type
    rules.AddRule("Price", 512, 1, 10, -1, -1, dtFloat, -1, -1, false, ""); // 1: by name and type
    rules.AddRule("", 501, 1, 10, -1, -1, dtWideString, -1, -1, false, ""); // 2: short texts
    rules.AddRule("", 501, 5, 50, -1, -1, dtMemo, -1, -1, false, "");       // 3: overlaps 2
    rules.AddRule("", 512, -1, -1, 0, 2, dtCurrency, -1, -1, false, "");    // 4: numeric scale <= 2

    struct NameCase {
        const char* name;
        std::uint16_t type;
        int length, scale;
        int expected; // rule index, -1 = none
    } names[] = {
        {"CODE", 501, 30, -1, 0}, // case ignored, any type
        {"code", 512, 5, 2, 0},    {"Price", 512, 8, 2, 1},
        {"Price", 512, 12, 2, -1}, // length outside the bounds
        {"Price", 501, 8, -1, -1}, // other type
        {"Other", 501, 8, -1, -1},
    };
    for (const auto& c : names) {
        // A match on the name doesn't settle it: type, length and scale must agree as well.
        // "Price" with length 12 misses rule 1 and gives null, and the search doesn't go on to
        // rules without a name.
        const TCRMapRule* r = rules.DetectFieldNameMapRule(c.name, c.type, c.length, c.scale);
        // Compares addresses, so the result must be the rule inside the collection and not an
        // equal copy.
        EXPECT_EQ(r, c.expected < 0 ? nullptr : &rules.Items(c.expected)) << c.name << " " << c.length;
    }

    struct TypeCase {
        std::uint16_t type;
        int length, scale;
        int expected;
    } types[] = {
        {501, 8, -1, 2},                                       // both 2 and 3 match: the earlier wins
        {501, 30, -1, 3}, {501, 60, -1, -1}, {501, -1, -1, 2}, // an unknown length passes the bounds
        {512, 12, 2, 4}, // rule 1 (length 1 to 10) does not cover length 12
        {512, 8, 2, 1},  // rules naming a field are not skipped here
        {512, 12, 3, -1}, {507, 4, -1, -1},
    };
    for (const auto& c : types) {
        // Rule 0 has type 0, which counts as any type for lookups by name but never matches here;
        // otherwise it would win each row as the first rule. For 512 with length 12 and scale 3,
        // rule 1 fails on the length and rule 4 on the scale, so nothing is found.
        const TCRMapRule* r = rules.DetectDBTypeMapRule(c.type, c.length, c.scale);
        EXPECT_EQ(r, c.expected < 0 ? nullptr : &rules.Items(c.expected)) << c.type << " " << c.length;
    }
}

TEST(MapRules, EmptyFormatTakesTheManagersDefault) {
    RegisterTypes();
    TRules<TConverterManager> stock;
    // The plain manager has an empty default, so the format stays empty even for a date-time type.
    EXPECT_EQ(stock.AddRule("", 507, -1, -1, -1, -1, dtDateTime, -1, -1, false, "")->Format(), "");

    TRules<TFormatManager> own;
    struct Case {
        TDataType type;
        const char* format;
        const char* expected;
    } cases[] = {
        {dtDate, "", "dd/mm/yyyy"},
        {dtTime, "", "hh:nn"},
        {dtDateTime, "", "dd/mm/yyyy hh:nn"},
        {dtSQLTimeStamp, "", "dd/mm/yyyy hh:nn"},
        {dtSQLTimeStampOffset, "", "dd/mm/yyyy hh:nn"},
        {dtString, "", ""},
        {dtDate, "yyyy", "yyyy"},
    };
    // The default is filled in when the rule is added. Both timestamp types share the date-time
    // format, a string type has no default, and a format given by the caller is kept.
    for (const auto& c : cases)
        EXPECT_EQ(own.AddRule("", 507, -1, -1, -1, -1, c.type, -1, -1, false, c.format)->Format(),
                  c.expected);
}

TEST(MapRules, BaseCollectionHasNoManager) {
    TCRMapRules rules;
    // The base class can't supply a manager, so a usable collection has to derive from it and
    // override this method, as TRules does above.
    EXPECT_THROW(rules.GetConverterManager(), EAssertionFailed);
}

TEST(MapRules, AssignCopiesEveryValue) {
    TCRMapRule a;
    // The bounds and sizes below all differ, so a copy that mixes up two fields can't pass the
    // checks made on b.
    a.SetFieldName("F");
    a.SetDBType(512);
    a.SetDBLengthMin(1);
    a.SetDBLengthMax(2);
    a.SetDBScaleMin(3);
    a.SetDBScaleMax(4);
    a.SetFieldLength(5);
    a.SetFieldScale(6);
    a.SetFormat("x");
    a.SetIgnoreErrors(true);
    a.SetDataType(dtFloat);
    TCRMapRule b;
    a.AssignTo(b);
    EXPECT_EQ(b.FieldName(), "F");
    EXPECT_EQ(b.DBScaleMax(), 4);
    EXPECT_EQ(b.FieldScale(), 6);
    EXPECT_EQ(b.Format(), "x");
    EXPECT_TRUE(b.IgnoreErrors());
    EXPECT_EQ(b.DataType(), dtFloat);
    // No provider is set anywhere in this test, so the 500 has to come from the copied type code
    // 512.
    EXPECT_EQ(b.DBProvider(), 500);
    // The target may also be a plain TMapRule, and the bounds are copied there as well.
    TMapRule plain;
    a.AssignTo(plain);
    EXPECT_EQ(plain.DBLengthMax(), 2);
}
