// The provider registry and the provider base: lookups by name, the
// registry's messages, option kinds and applying option lines to provider
// objects.
#include "data/access/AccessAssert.h"
#include "data/access/UniProvider.h"
#include "framework/Strings.h"
#include "support/FakeProvider.h"

#include <gtest/gtest.h>

namespace {

// Property number given to the SequenceMode option, whose class list is empty.
constexpr int prFakeFlag = 1001;

// Adds nothing to its base but has a typeid of its own, which is all the option tests need: class
// lists are matched by exact type, so options listed for fake::Connection pass this one by.
class SubConnection : public fake::Connection {};

// Stands in for a real provider under the name PostgreSQL, so registering it fills the registry's
// existing row of that name. Each option list is built on the first call of its Create method and
// kept from then on.
class FakeUniProvider : public TUniProvider {
public:
    // Each object takes the next number of the shared counter, so two objects can be told apart
    // even if the second lands at the address of the first.
    explicit FakeUniProvider(TComponent* Owner) : TUniProvider(Owner), Serial(++Created) {}
    // Runs on through all tests of the process, so a test may compare serials only with each
    // other, not with fixed numbers.
    static inline int Created = 0;
    int Serial;
    static std::string GetProviderName() { return "PostgreSQL"; }
    static TConnectionStringBuilderClass GetConnectionStringClass() { return {}; }
    std::string ProviderName() const override { return GetProviderName(); }
    TCRConnectionClass GetConnectionClass() override { return ClassRefOf<fake::Connection, TCRConnection>(); }

    void CreateConnectionOptions() override {
        // A repeated call keeps the list already built, and with it the options in it.
        if (FConnectionOptions) return;
        FConnectionOptions = NewOptionsList();
        const TOptionClasses conn{&typeid(fake::Connection)};
        FConnectionOptions->Add(
            std::make_unique<TIntegerOption>("ConnectionTimeout", prConnectionTimeout, conn, 15));
        FConnectionOptions->Add(
            std::make_unique<TBooleanOption>("UuidWithBraces", prUuidWithBraces, conn, true));
        // The setter records its target and value instead of changing the target, which lets a
        // test see which object an option was applied to. It captures this, so the option must not
        // be used after the provider is gone.
        FConnectionOptions->Add(std::make_unique<TStringOption>("ApplicationName", 9999, conn, Variant("app"),
                                                                [this](void* target, const Variant& v) {
                                                                    AssignedTo = target;
                                                                    AssignedValue = v.AsString();
                                                                }));
    }
    void CreateSQLOptions() override {
        if (FSQLOptions) return;
        FSQLOptions = NewOptionsList();
    }
    void CreateDataSetOptions() override {
        if (FDataSetOptions) return;
        FDataSetOptions = NewOptionsList();
        FDataSetOptions->Add(std::make_unique<TBooleanOption>(
            "FetchAll", prFetchAll, TOptionClasses{&typeid(fake::RecordSet)}, false));
        // The default is an ordinal: 1 is the second name, _smPost.
        FDataSetOptions->Add(std::make_unique<TEnumeratorOption>(
            "SequenceMode", prFakeFlag, TOptionClasses{}, Variant(static_cast<unsigned char>(1)),
            TEnumTypeInfo{"_TSequenceMode", {"_smInsert", "_smPost"}, 0}));
    }

    // Not owned, and may outlive the object it points to: compare it, don't dereference it.
    void* AssignedTo = nullptr;
    std::string AssignedValue;
};

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { UniProviders().RegisterProvider(UniProviderClassOf<FakeUniProvider>()); }
    // Also runs after a test that has unregistered the provider itself, so unregistering twice has
    // to be harmless.
    void TearDown() override { UniProviders().UnRegisterProvider(UniProviderClassOf<FakeUniProvider>()); }
};

// Puts class and text of the exception into one string, so a single comparison checks both. A call
// that throws nothing yields "no exception", which then fails the comparison visibly; exceptions
// not derived from Exception pass through to the test framework.
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return std::string(e.ClassName()) + ": " + e.Message();
    }
    return "no exception";
}

TEST_F(RegistryTest, FindsProvidersIgnoringCaseButNotBlanks) {
    TUniProvider* p = UniProviders().GetProvider("PostgreSQL");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(UniProviders().GetProvider("postgresql"), p);
    EXPECT_EQ(UniProviders().GetProvider("POSTGRESQL"), p);
    EXPECT_EQ(UniProviders().GetProvider(" PostgreSQL"), nullptr);
    // MySQL has a row but no provider object, the next name has no row at all; both lookups give
    // null. CheckProviderName is what tells the two apart.
    EXPECT_EQ(UniProviders().GetProvider("MySQL"), nullptr);
    EXPECT_EQ(UniProviders().GetProvider("NoSuchDb"), nullptr);
    // The table's own rows; a row added by another test of this process
    // stays (rows are never removed, only their provider objects).
    const int added = UniProviders().FindProviderDesc("TestDB") ? 1 : 0;
    EXPECT_EQ(UniProviders().Count(), 29 + added);
}

TEST_F(RegistryTest, CheckProviderNameExplainsWhatIsMissing) {
    EXPECT_EQ(
        MessageOf([] { CheckProviderName("MySQL"); }),
        "Exception: MySQL provider is not registered. You should add the MySQLUniProvider unit to the uses "
        "clause of any unit in your project or place the TMySQLUniProvider component on the form.");
    // The message takes its spelling from the row, not from the argument, and drops the blank for
    // unit and component: "sql server" gives SQL Server, then SQLServerUniProvider.
    EXPECT_EQ(
        MessageOf([] { CheckProviderName("sql server"); }),
        "Exception: SQL Server provider is not registered. You should add the SQLServerUniProvider unit to "
        "the uses clause of any unit in your project or place the TSQLServerUniProvider component on the "
        "form.");
    EXPECT_EQ(MessageOf([] { CheckProviderName("Foo"); }), "Exception: Foo is not a valid provider name");
    // An empty name is an error of its own, with another exception class than an unknown name.
    EXPECT_EQ(MessageOf([] { CheckProviderName(""); }), "EDatabaseError: Provider is not defined");
    EXPECT_EQ(MessageOf([] { UniProviders().GetProviderDesc("Foo"); }),
              "Exception: Foo is not a valid provider name");
}

TEST_F(RegistryTest, ProviderNamesListOnlyRegisteredRows) {
    TStringList names;
    // Must be gone afterwards: the call replaces the list's contents rather than adding to them.
    names.Add("stale");
    UniProviders().GetProviderNames(names);
    ASSERT_EQ(names.Count(), 1);
    EXPECT_EQ(names[0], "PostgreSQL");
}

TEST_F(RegistryTest, RegisteringAgainReplacesTheProviderObject) {
    TUniProviderDesc* row = UniProviders().GetProviderDesc("PostgreSQL");
    EXPECT_EQ(row->GetProviderComponentName(), "TPostgreSQLUniProvider");
    // Read the number before registering again, as the row's provider object is replaced then. The
    // row itself stays, so its pointer remains usable to the end of the test.
    const int first = static_cast<FakeUniProvider*>(row->Provider())->Serial;
    UniProviders().RegisterProvider(UniProviderClassOf<FakeUniProvider>());
    ASSERT_NE(row->Provider(), nullptr);
    EXPECT_EQ(static_cast<FakeUniProvider*>(row->Provider())->Serial, first + 1);
    UniProviders().UnRegisterProvider(UniProviderClassOf<FakeUniProvider>());
    EXPECT_EQ(row->Provider(), nullptr);
    EXPECT_NE(UniProviders().FindProviderDesc("PostgreSQL"), nullptr);
}

// ---- options ----------------------------------------------------------------------

TEST(ProviderOptions, BooleanAndIntegerTexts) {
    TBooleanOption b("UseUnicode", 90, {}, false);
    EXPECT_TRUE(b.CheckValue(" true "));
    EXPECT_TRUE(b.GetAsNative(" true ").AsBoolean());
    EXPECT_EQ(b.GetAsString(true), "True");
    EXPECT_EQ(MessageOf([&] { b.Validate("yes"); }), "Exception: Invalid value: yes for option UseUnicode");
    TIntegerOption i("PrefetchRows", 48, {}, 0);
    // Fits a 32-bit integer, so this refusal is not one of overflow, unlike 99999999999 below.
    EXPECT_FALSE(i.CheckValue("-2147483647"));
    EXPECT_FALSE(i.CheckValue("12x"));
    EXPECT_FALSE(i.CheckValue("99999999999"));
    EXPECT_TRUE(i.CheckValue(" 42 "));
    EXPECT_EQ(i.GetAsNative(" 42 ").AsInteger(), 42);
}

TEST(ProviderOptions, EnumerationsOfInternalTypesHideTheirFirstCharacter) {
    // The leading underscore is dropped in both directions: _smPost is read and written as smPost,
    // and the full name is refused. Case and surrounding blanks don't matter when reading.
    TEnumeratorOption e("SequenceMode", 102, {}, Variant(static_cast<unsigned char>(0)),
                        TEnumTypeInfo{"_TSequenceMode", {"_smInsert", "_smPost"}, 0});
    EXPECT_TRUE(e.CheckValue("smpost"));
    EXPECT_FALSE(e.CheckValue("_smPost"));
    EXPECT_EQ(e.GetAsNative(" smPost").AsInteger(), 1);
    EXPECT_EQ(e.GetAsString(Variant(static_cast<unsigned char>(0))), "smInsert");
    TStringList values;
    e.GetValuesList(values);
    EXPECT_EQ(values.Text(), "smInsert\r\nsmPost\r\n");
}

TEST(ProviderOptions, ExtractOptionSplitsPrefixNameAndValue) {
    struct Case {
        std::string Line, Prefix, Name, Value;
    } cases[] = {
        {"PostgreSQL.Schema=a.b", "PostgreSQL", "Schema", "a.b"},
        {"Schema=a.b", "", "Schema", "a.b"},
        {"NoValue", "", "", ""},
        {"x.y", "", "", ""},
    };
    // Only a dot before the equals sign ends a prefix, so "Schema=a.b" has none and keeps a.b as
    // its value. Without an equals sign all three parts stay empty, even for "x.y".
    for (const auto& c : cases) {
        std::string p, n, v;
        ExtractOption(c.Line, p, n, v);
        EXPECT_EQ(p, c.Prefix) << c.Line;
        EXPECT_EQ(n, c.Name) << c.Line;
        EXPECT_EQ(v, c.Value) << c.Line;
    }
}

TEST_F(RegistryTest, OptionLinesReachExactlyTheNamedClasses) {
    auto* provider = static_cast<FakeUniProvider*>(UniProviders().GetProvider("PostgreSQL"));
    fake::Connection conn;
    // Differs from the default 15, so that applying the default shows.
    conn.ConnectionTimeout = 99;
    TStringList lines;
    provider->SetObjectProps(&conn, lines);
    EXPECT_EQ(conn.ConnectionTimeout, 15); // the default, as no line names it
    EXPECT_EQ(provider->AssignedTo, &conn);
    EXPECT_EQ(provider->AssignedValue, "app");

    lines.Add("MySQL.ConnectionTimeout=1");
    lines.Add("postgresql.connectiontimeout=7");
    lines.Add("ConnectionTimeout=8");
    lines.Add("UuidWithBraces=False");
    provider->SetObjectProps(&conn, lines);
    // The MySQL line is passed over, though it comes first. The 7 is from the line that is both
    // prefixed and earlier than the 8, so this doesn't tell which of the two decides.
    EXPECT_EQ(conn.ConnectionTimeout, 7);
    EXPECT_FALSE(conn.UuidWithBraces());

    SubConnection sub;
    sub.ConnectionTimeout = 99;
    provider->SetObjectProps(&sub, lines);
    // The same lines gave fake::Connection 7; the derived class is not in the option's list and
    // keeps its 99.
    EXPECT_EQ(sub.ConnectionTimeout, 99);

    TStringList bad;
    bad.Add("ConnectionTimeout=soon");
    EXPECT_EQ(MessageOf([&] { provider->SetObjectProps(&conn, bad); }),
              "Exception: Invalid value: soon for option ConnectionTimeout");
}

TEST_F(RegistryTest, RecordSetOptionsAlsoReachItsCommand) {
    auto* provider = UniProviders().GetProvider("PostgreSQL");
    fake::RecordSet rs;
    TStringList lines;
    // The opposite of the option's default, so applying the default alone would fail the check
    // below.
    lines.Add("FetchAll=True");
    provider->SetObjectProps(&rs, lines);
    Variant v;
    rs.GetProp(prFetchAll, v);
    EXPECT_TRUE(v.AsBoolean());
}

TEST_F(RegistryTest, TablesExportDefaultsAndReadValuesByName) {
    TUniProvider* provider = UniProviders().GetProvider("PostgreSQL");
    TStringList out;
    provider->GetConnectionOptions()->ExportDefOptions(out);
    // Sorted by name, not in the order CreateConnectionOptions adds them, and each line carries
    // the provider's prefix.
    EXPECT_EQ(out.Text(), "PostgreSQL.ApplicationName=app\r\nPostgreSQL.ConnectionTimeout=15\r\nPostgreSQL."
                          "UuidWithBraces=True\r\n");
    TStringList lines;
    lines.Add("ConnectionTimeout=3");
    EXPECT_EQ(provider->GetConnectionOptions()->GetValueByName(lines, "connectiontimeout").AsInteger(), 3);
    // No line names this option, so its default answers; an unknown name gives an empty Variant
    // instead of an exception.
    EXPECT_TRUE(provider->GetConnectionOptions()->GetValueByName(lines, "UuidWithBraces").AsBoolean());
    EXPECT_TRUE(provider->GetConnectionOptions()->GetValueByName(lines, "Nope").IsEmpty());
    EXPECT_EQ(provider->GetScriptOptions()->Count(), 0);
    EXPECT_EQ(provider->GetTransactionOptions()->Prefix(), "PostgreSQL");
}

TEST_F(RegistryTest, BaseAnswersOfTheProvider) {
    TUniProvider* provider = UniProviders().GetProvider("PostgreSQL");
    EXPECT_TRUE(provider->IsServerSupported());
    EXPECT_FALSE(provider->IsDatabaseSupported());
    // The fake provider doesn't override this one, so the base's abstract answer is reached.
    EXPECT_THROW(provider->GetParserClass(), EAbstractError);
    EXPECT_EQ(provider->CheckParamName("x"), "x");
    TConnectDialogService service;
    Variant v;
    EXPECT_EQ(service.GetConnectMode(), 1);
    // Caught by hand because the test looks into the exception: its message is the property number
    // passed in, 5. FAIL covers a call that returns normally.
    try {
        service.SetProp(5, true);
        FAIL();
    } catch (const ::EAccessAssertion& e) {
        EXPECT_EQ(e.Message(), "5");
        EXPECT_EQ(e.Unit(), "UniProvider");
    }
}

} // namespace
