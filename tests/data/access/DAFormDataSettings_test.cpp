// The settings objects in form data: a query's options, smart fetch,
// encryption, modes and specific options, a connection's options, pooling,
// SSL and mapping rules, a transaction's and an update-SQL component's
// values, each written only when it differs from a new component's and
// read back exactly; bad stored values that change nothing; a query
// stored open and the connection's KeepDesignConnected.
#include "data/access/DADataTypeMap.h"
#include "data/access/DAEncryption.h"
#include "data/access/DAUpdateSQL.h"
#include "data/access/Uni.h"

#include "framework/Filer.h"
#include "framework/Streams.h"
#include "support/DataSetFake.h"
#include "support/FormData.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using testsupport::ErrorOf;
using testsupport::FormOf;
using testsupport::LoadForm;

using dsfake::Column;

// A hand-made form of one component: Body writes its properties.
std::string HandForm(const char* ClassName, const std::function<void(TWriter&)>& Body) {
    // The stream has to outlive the writer. The inner block ends the writer first, so its bytes
    // have arrived by the time DataString is read.
    TStringStream s;
    {
        TWriter w(s); // hands its bytes over when it goes
        // The signature goes straight into the stream while the writer has passed nothing on yet,
        // which puts it in front of the class name.
        s.WriteString("TPF0");
        w.WriteStr(ClassName);
        // The component's name, left empty. The format needs the string even so, or the first
        // property name would be taken for it.
        w.WriteStr("");
        Body(w);
        // The first end mark closes the property list and the second the list of child components.
        // Body must close any list it opens itself, or these marks would end the wrong one.
        w.WriteListEnd();
        w.WriteListEnd();
    }
    return s.DataString();
}

// Gives every test a registered provider and a server without results from the test before. The
// reset is done in SetUp, so it does not depend on how the previous test ended.
struct FormSettings : ::testing::Test {
    void SetUp() override {
        dsfake::UniProvider::Register();
        dsfake::Server::Get().Reset();
    }
    void TearDown() override { dsfake::UniProvider::Unregister(); }
};

// One stored value of a query: set to something other than a new query's
// value, and shown as text to compare.
struct QueryCase {
    // Also the text searched for in the written form, so it has to be spelled as the stored
    // property is. A part is enough: "DetailDelay" is found inside "Options.DetailDelay".
    const char* Name;
    std::function<void(TUniQuery&)> Set;
    std::function<std::string(TUniQuery&)> Show;
};

std::string B(bool v) {
    return v ? "T" : "F";
}

std::vector<QueryCase> QueryCases() {
    using Q = TUniQuery;
    // Builds a case from a getter and setter pair. Set flips the present value, so the row needs
    // no knowledge of the default, but running it twice on one query brings the default back. The
    // member pointers are captured by value because the lambdas outlive this call.
    const auto option = [](const char* name, bool (TDADataSetOptions::*get)() const,
                           void (TDADataSetOptions::*set)(bool)) {
        return QueryCase{name, [get, set](Q& q) { (q.Options().*set)(!(q.Options().*get)()); },
                         [get](Q& q) { return B((q.Options().*get)()); }};
    };
    using O = TDADataSetOptions;
    // Both round-trip tests below run over this list, so they cover a stored setting only if it
    // has a row here. The value a row sets must differ from that of a new query.
    return {
        option("SetFieldsReadOnly", &O::SetFieldsReadOnly, &O::SetSetFieldsReadOnly),
        option("RequiredFields", &O::RequiredFields, &O::SetRequiredFields),
        option("StrictUpdate", &O::StrictUpdate, &O::SetStrictUpdate),
        option("NumberRange", &O::NumberRange, &O::SetNumberRange),
        option("QueryRecCount", &O::QueryRecCount, &O::SetQueryRecCount),
        option("AutoPrepare", &O::AutoPrepare, &O::SetAutoPrepare),
        option("ReturnParams", &O::ReturnParams, &O::SetReturnParams),
        option("TrimFixedChar", &O::TrimFixedChar, &O::SetTrimFixedChar),
        option("TrimVarChar", &O::TrimVarChar, &O::SetTrimVarChar),
        option("SetEmptyStrToNull", &O::SetEmptyStrToNull, &O::SetSetEmptyStrToNull),
        option("LongStrings", &O::LongStrings, &O::SetLongStrings),
        option("RemoveOnRefresh", &O::RemoveOnRefresh, &O::SetRemoveOnRefresh),
        option("FlatBuffers", &O::FlatBuffers, &O::SetFlatBuffers),
        option("QuoteNames", &O::QuoteNames, &O::SetQuoteNames),
        option("FullRefresh", &O::FullRefresh, &O::SetFullRefresh),
        option("LocalMasterDetail", &O::LocalMasterDetail, &O::SetLocalMasterDetail),
        option("CacheCalcFields", &O::CacheCalcFields, &O::SetCacheCalcFields),
        option("DefaultValues", &O::DefaultValues, &O::SetDefaultValues),
        option("ExtendedFieldsInfo", &O::ExtendedFieldsInfo, &O::SetExtendedFieldsInfo),
        option("UpdateAllFields", &O::UpdateAllFields, &O::SetUpdateAllFields),
        option("PrepareUpdateSQL", &O::PrepareUpdateSQL, &O::SetPrepareUpdateSQL),
        option("EnableBCD", &O::EnableBCD, &O::SetEnableBCD),
        option("EnableFMTBCD", &O::EnableFMTBCD, &O::SetEnableFMTBCD),
        option("MasterFieldsNullable", &O::MasterFieldsNullable, &O::SetMasterFieldsNullable),
        option("InsertAllSetFields", &O::InsertAllSetFields, &O::SetInsertAllSetFields),
        {"DetailDelay", [](Q& q) { q.Options().SetDetailDelay(250); },
         [](Q& q) { return std::to_string(q.Options().DetailDelay()); }},
        {"CompressBlobMode", [](Q& q) { q.Options().SetCompressBlobMode(cbClientServer); },
         [](Q& q) { return std::to_string(q.Options().CompressBlobMode()); }},
        {"FieldOrigins", [](Q& q) { q.Options().SetFieldOrigins(foTableAliasAndField); },
         [](Q& q) { return std::to_string(q.Options().FieldOrigins()); }},
        {"UpdateBatchSize", [](Q& q) { q.Options().SetUpdateBatchSize(50); },
         [](Q& q) { return std::to_string(q.Options().UpdateBatchSize()); }},
        {"SmartFetch.Enabled", [](Q& q) { q.SmartFetch().SetEnabled(true); },
         [](Q& q) { return B(q.SmartFetch().Enabled()); }},
        {"SmartFetch.LiveBlock", [](Q& q) { q.SmartFetch().SetLiveBlock(false); },
         [](Q& q) { return B(q.SmartFetch().LiveBlock()); }},
        {"SmartFetch.PrefetchedFields", [](Q& q) { q.SmartFetch().SetPrefetchedFields("nome;preco"); },
         [](Q& q) { return q.SmartFetch().PrefetchedFields(); }},
        {"SmartFetch.SQLGetKeyValues",
         [](Q& q) { q.SmartFetch().SQLGetKeyValues().SetText("select id\nfrom t"); },
         [](Q& q) { return q.SmartFetch().SQLGetKeyValues().Text(); }},
        {"Encryption.Fields", [](Q& q) { q.Encryption().SetFields("senha;cartao"); },
         [](Q& q) { return q.Encryption().Fields(); }},
        {"LockMode", [](Q& q) { q.SetLockMode(lmOptimistic); },
         [](Q& q) { return std::to_string(q.LockMode()); }},
        {"RefreshOptions",
         [](Q& q) { q.SetRefreshOptions(RefreshBit(roAfterInsert) | RefreshBit(roBeforeEdit)); },
         [](Q& q) { return std::to_string(q.RefreshOptions()); }},
        {"CheckMode", [](Q& q) { q.SetCheckMode(cmRefresh); },
         [](Q& q) { return std::to_string(q.CheckMode()); }},
        {"LocalUpdate", [](Q& q) { q.SetLocalUpdate(true); }, [](Q& q) { return B(q.LocalUpdate()); }},
        {"AutoCalcFields", [](Q& q) { q.SetAutoCalcFields(false); },
         [](Q& q) { return B(q.AutoCalcFields()); }},
        {"ObjectView", [](Q& q) { q.SetObjectView(true); }, [](Q& q) { return B(q.ObjectView()); }},
        {"FilterOptions", [](Q& q) { q.SetFilterOptions(FilterBit(foNoPartialCompare)); },
         [](Q& q) { return std::to_string(q.FilterOptions()); }},
        {"Constraints",
         [](Q& q) {
             // The two constraints fill different fields and have opposite flags, so a field that
             // is lost or mixed up in storage changes the shown text. The message also carries a
             // letter outside ASCII.
             q.Constraints().push_back({"preco > 0", "O preço deve ser positivo", "", false});
             q.Constraints().push_back({"", "", "qtd <> 0", true});
         },
         [](Q& q) {
             // All four fields are joined, with a bar between them and a semicolon after each
             // constraint. The case above gives "preco > 0|O preço deve ser positivo||F;||qtd <>
             // 0|T;".
             std::string text;
             for (const TCheckConstraint& c : q.Constraints())
                 text += c.CustomConstraint + "|" + c.ErrorMessage + "|" + c.ImportedConstraint + "|" +
                         B(c.FromDictionary) + ";";
             return text;
         }},
        {"SpecificOptions", [](Q& q) { q.SpecificOptions().Add("TestDB.FetchAll=True"); },
         [](Q& q) { return q.SpecificOptions().Text(); }},
    };
}

// One setting is changed at a time, so a failure points at that setting alone. Here fresh supplies
// the default to compare with, and back receives the form.
TEST_F(FormSettings, EveryStoredQuerySettingComesBackAlone) {
    for (const QueryCase& c : QueryCases()) {
        SCOPED_TRACE(c.Name);
        TUniQuery q(nullptr), fresh(nullptr), back(nullptr);
        c.Set(q);
        // Guards the case itself. Default values are not written, so a row that sets the default
        // would fail further down for a reason that has nothing to do with storage.
        ASSERT_NE(c.Show(q), c.Show(fresh)) << "the case sets a value a new query does not have";
        const std::string form = FormOf(q);
        EXPECT_NE(form.find(c.Name), std::string::npos);
        LoadForm(form, back);
        EXPECT_EQ(c.Show(back), c.Show(q));
        // The form of the query read back is the same form.
        EXPECT_EQ(FormOf(back), form);
    }
}

// Sets everything on one query, to catch settings that disturb one another when they are stored or
// read in sequence. Each Set runs exactly once, which the flipping cases rely on.
TEST_F(FormSettings, AllQuerySettingsTogetherComeBack) {
    const auto cases = QueryCases();
    TUniQuery q(nullptr), back(nullptr);
    for (const QueryCase& c : cases)
        c.Set(q);
    LoadForm(FormOf(q), back);
    for (const QueryCase& c : cases)
        EXPECT_EQ(c.Show(back), c.Show(q)) << c.Name;
}

TEST_F(FormSettings, DefaultValuesAreNotWritten) {
    // A new query, connection, transaction and update-SQL component write
    // nothing but their class.
    TUniQuery q(nullptr);
    // Signature 4 bytes, length byte 9 and "TUniQuery" 10, empty name 1, end of properties 1, end
    // of children 1: 17 in all. The length is passed explicitly because the constructor would
    // otherwise stop at the first zero byte.
    EXPECT_EQ(FormOf(q), std::string("TPF0\x09TUniQuery\x00\x00\x00", 17));
    TUniUpdateSQL u(nullptr);
    EXPECT_EQ(FormOf(u), std::string("TPF0\x0dTUniUpdateSQL\x00\x00\x00", 21));
    TUniTransaction t(nullptr);
    EXPECT_EQ(FormOf(t), std::string("TPF0\x0fTUniTransaction\x00\x00\x00", 23));
    TUniConnection conn(nullptr);
    // The connection's form is searched for names and not compared byte by byte. "Options" would
    // also match inside the longer names that end in it, so that one search covers several groups.
    const std::string form = FormOf(conn);
    for (const char* name :
         {"Options", "PoolingOptions", "SSLOptions", "SpecificOptions", "DataTypeMap", "Macros"})
        EXPECT_EQ(form.find(name), std::string::npos) << name;

    // One option off its default: its dotted name and value, nothing else.
    q.Options().SetLongStrings(false);
    // To the 15 bytes of signature, class and empty name come the length byte 0x13 with the 19
    // characters of the property name, 0x08 for false and the two end marks: 15 + 20 + 1 + 2 = 38.
    EXPECT_EQ(FormOf(q), std::string("TPF0\x09TUniQuery\x00"
                                     "\x13Options.LongStrings\x08"
                                     "\x00\x00",
                                     38));
}

// The old property was a switch and the present one is an enumeration: true is read as
// foTableAndField and false as foNone.
TEST_F(FormSettings, OldFormsFieldsOriginIsReadIntoFieldOrigins) {
    for (bool stored : {true, false}) {
        TUniQuery q(nullptr);
        // Starts from a value that neither stored switch leads to, so a property that was silently
        // skipped would show.
        q.Options().SetFieldOrigins(foField);
        LoadForm(HandForm("TUniQuery",
                          [&](TWriter& w) {
                              w.WriteStr("Options.FieldsOrigin");
                              w.WriteBoolean(stored);
                          }),
                 q);
        EXPECT_EQ(q.Options().FieldOrigins(), stored ? foTableAndField : foNone);
        // The old name is accepted for reading but not written again, so a form moves to the new
        // name the next time it is saved.
        EXPECT_EQ(FormOf(q).find("FieldsOrigin"), std::string::npos);
    }
}

// Loading has to be all or nothing: the error must come before any value of the form reaches the
// component, whatever kind of value is the bad one.
TEST_F(FormSettings, ABadStoredValueFailsAndChangesNothing) {
    struct Case {
        const char* What;
        std::function<void(TWriter&)> Write;
        std::string Message;
    };
    const Case cases[] = {
        {"unknown enumeration value",
         [](TWriter& w) {
             w.WriteStr("Options.CompressBlobMode");
             w.WriteIdent("cbSometimes");
         },
         "Invalid property value: cbSometimes"},
        {"unknown set element",
         [](TWriter& w) {
             w.WriteStr("RefreshOptions");
             // The first element is a known one. The check for RefreshOptions being 0 below shows
             // that it is not applied on its own before the second is refused.
             w.WriteSet({"roAfterInsert", "roNever"});
         },
         "Invalid property value: roNever"},
        {"number for a switch",
         [](TWriter& w) {
             w.WriteStr("Options.StrictUpdate");
             // A number is not converted to a switch. Such a mismatch of kinds is reported with
             // the full path of the property, unlike an unknown identifier.
             w.WriteInteger(1);
         },
         "Error reading TUniQuery.Options.StrictUpdate: Invalid property value"},
        {"unknown option",
         [](TWriter& w) {
             w.WriteStr("SmartFetch.NoSuchSetting");
             w.WriteBoolean(true);
         },
         "Error reading TUniQuery.SmartFetch.NoSuchSetting: Property SmartFetch.NoSuchSetting does not "
         "exist"},
        {"specific option the provider does not have",
         [](TWriter& w) {
             w.WriteStr("SpecificOptions.Strings");
             w.WriteListBegin();
             // A good line ahead of the bad one, and different from the value the target holds. If
             // lines were applied one at a time, FetchAll would end up False.
             w.WriteString("TestDB.FetchAll=False");
             w.WriteString("TestDB.NoSuchOption=1");
             w.WriteListEnd();
         },
         "\"NoSuchOption\" is not a valid option name for TestDB UniProvider"},
        {"specific option value refused",
         [](TWriter& w) {
             w.WriteStr("SpecificOptions.Strings");
             w.WriteListBegin();
             w.WriteString("TestDB.FetchAll=maybe");
             w.WriteListEnd();
         },
         "Invalid value: maybe for option FetchAll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // Good values first, then the bad one: none of them may land.
        const std::string form = HandForm("TUniQuery", [&](TWriter& w) {
            // These three settings are valid and all differ from what the target has, so each of
            // them would give away a partial load.
            w.WriteStr("SQL.Strings");
            w.WriteListBegin();
            w.WriteString("select 2");
            w.WriteListEnd();
            w.WriteStr("Options.LongStrings");
            w.WriteBoolean(false);
            w.WriteStr("LockMode");
            w.WriteIdent("lmPessimistic");
            c.Write(w);
        });
        TUniQuery target(nullptr);
        target.SetSQLText("select 1");
        // A value set beforehand, to tell a list left alone from one that was emptied before
        // reading began.
        target.SpecificOptions().Add("TestDB.FetchAll=True");
        try {
            LoadForm(form, target);
            ADD_FAILURE() << "no error";
        } catch (const EReadError& e) {
            // The message is compared in full. An error of another class is not caught here and
            // fails the test as well.
            EXPECT_EQ(e.Message(), c.Message);
        }
        // The text has the line break that the string list puts after every line, hence "select
        // 1\r\n" although the text was set without one.
        EXPECT_EQ(target.SQL().Text(), "select 1\r\n");
        EXPECT_TRUE(target.Options().LongStrings());
        EXPECT_EQ(target.LockMode(), lmNone);
        EXPECT_EQ(target.Options().CompressBlobMode(), cbNone);
        EXPECT_EQ(target.RefreshOptions(), 0);
        EXPECT_EQ(target.SpecificOptions().Text(), "TestDB.FetchAll=True\r\n");
    }
}

// The same rule one level down, by calling ReadData directly without a form: all lines are checked
// before the old ones are given up.
TEST_F(FormSettings, StoredOptionLinesReplaceTheListOnlyWhenEveryOneIsTaken) {
    TUniQuery q(nullptr);
    q.SpecificOptions().Add("TestDB.FetchAll=True");
    EXPECT_EQ(ErrorOf([&] {
                  q.SpecificOptions().ReadData({"TestDB.FetchAll=False", "TestDB.Nope=1"});
              }),
              "\"Nope\" is not a valid option name for TestDB UniProvider");
    EXPECT_EQ(q.SpecificOptions().Text(), "TestDB.FetchAll=True\r\n");
    // With valid lines the list is replaced and not added to, so one FetchAll line remains.
    q.SpecificOptions().ReadData({"TestDB.FetchAll=False"});
    EXPECT_EQ(q.SpecificOptions().Text(), "TestDB.FetchAll=False\r\n");
}

// A connection class that has SSL options, as a provider's may.
class SSLConnection : public TUniConnection {
public:
    // The base constructor runs first, and then the base's own member receives the SSL object. The
    // connection owns it through the unique_ptr, and the object gets a pointer back to its
    // connection.
    SSLConnection() : TUniConnection(nullptr) {
        FSSLOptions = std::make_unique<TDAConnectionSSLOptions>(this);
    }
    // Without this override the connection would report the inherited name, while the hand-made
    // form further down is written for "SSLConnection".
    const char* ClassName() const noexcept override { return "SSLConnection"; }
};

TEST_F(FormSettings, AConnectionsSettingsObjectsComeBack) {
    SSLConnection c;
    // Set ahead of the specific options, because a line added without a prefix is stored under the
    // current provider's name.
    c.SetProviderName("TestDB");
    c.SetLoginPrompt(false);
    TUniConnectionOptions& o = c.Options();
    o.SetAllowImplicitConnect(false);
    o.SetDisconnectedMode(true);
    o.SetKeepDesignConnected(false);
    o.SetLocalFailover(true);
    o.SetDefaultSortType(stBinary);
    o.SetEnableBCD(true);
    o.SetEnableFMTBCD(true);
    o.SetConvertEOL(true);
    // Pool id, minimum and maximum are 3, 2 and 7: three different numbers, so values stored under
    // each other's names would be noticed.
    c.PoolingOptions().PoolId = 3;
    c.PoolingOptions().MinPoolSize = 2;
    c.PoolingOptions().MaxPoolSize = 7;
    c.PoolingOptions().ConnectionLifetime = 60000;
    c.PoolingOptions().Validate = true;
    c.SSLOptions()->SetCipherList("HIGH:!aNULL");
    c.SSLOptions()->SetCACert("/etc/ssl/ca.pem");
    c.SSLOptions()->SetKey("client.key");
    c.SSLOptions()->SetCert("client.pem");
    c.DataTypeMap().AddFieldNameRule("preco", ftCurrency);
    // Added without a prefix and read back below as "TestDB.UseUnicode=True".
    c.SpecificOptions().Add("UseUnicode=True");
    c.Macros().Add("tabela", "produto");
    // The same macro name a second time, told apart by its condition. Both entries have to
    // survive, and so does the next macro, whose value is empty.
    c.Macros().Add("tabela", "produto_teste", "TESTE");
    c.Macros().Add("vazio", "");

    const std::string form = FormOf(c);
    EXPECT_EQ(form.find("ChipherList"), std::string::npos);
    SSLConnection back;
    // Provider and login prompt are set by hand on the new connection too, so this test says
    // nothing about whether those two come back from the form.
    back.SetProviderName("TestDB");
    back.SetLoginPrompt(false);
    LoadForm(form, back);
    TUniConnectionOptions& b = back.Options();
    EXPECT_FALSE(b.AllowImplicitConnect());
    EXPECT_TRUE(b.DisconnectedMode());
    EXPECT_FALSE(b.KeepDesignConnected());
    EXPECT_TRUE(b.LocalFailover());
    EXPECT_EQ(b.DefaultSortType(), stBinary);
    EXPECT_TRUE(b.EnableBCD());
    EXPECT_TRUE(b.EnableFMTBCD());
    EXPECT_TRUE(b.ConvertEOL());
    EXPECT_TRUE(b.UuidWithBraces()); // not a stored option
    EXPECT_EQ(back.PoolingOptions().PoolId, 3);
    EXPECT_EQ(back.PoolingOptions().MinPoolSize, 2);
    EXPECT_EQ(back.PoolingOptions().MaxPoolSize, 7);
    EXPECT_EQ(back.PoolingOptions().ConnectionLifetime, 60000);
    EXPECT_TRUE(back.PoolingOptions().Validate);
    EXPECT_EQ(back.SSLOptions()->CipherList(), "HIGH:!aNULL");
    EXPECT_EQ(back.SSLOptions()->CACert(), "/etc/ssl/ca.pem");
    EXPECT_EQ(back.SSLOptions()->Key(), "client.key");
    EXPECT_EQ(back.SSLOptions()->Cert(), "client.pem");
    ASSERT_EQ(back.DataTypeMap().Count(), 1);
    EXPECT_EQ(back.DataTypeMap().Items(0).FieldName(), "preco");
    EXPECT_EQ(back.DataTypeMap().Items(0).FieldType(), ftCurrency);
    EXPECT_EQ(back.SpecificOptions().Text(), "TestDB.UseUnicode=True\r\n");
    // Fatal, because the loop then reads items 0 to 2. It compares them in pairs by position,
    // which checks the order of the macros as well.
    ASSERT_EQ(back.Macros().Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back.Macros().Items(i)->Name(), c.Macros().Items(i)->Name());
        EXPECT_EQ(back.Macros().Items(i)->Value(), c.Macros().Items(i)->Value());
        EXPECT_EQ(back.Macros().Items(i)->Condition(), c.Macros().Items(i)->Condition());
    }
    // Writing the loaded connection again must give the same bytes, which also covers stored
    // values that have no check of their own above.
    EXPECT_EQ(FormOf(back), form);

    // The options reach the provider connection like options set in code.
    back.Connect();
    // The provider connection is looked at after Connect. The cast to the fake class gives access
    // to the field in which the fake keeps the option it received.
    auto* ic = dynamic_cast<dsfake::Connection*>(back.IConnection());
    ASSERT_NE(ic, nullptr);
    EXPECT_TRUE(ic->UseUnicode);
    back.Disconnect();
}

TEST_F(FormSettings, TheOldMisspeltCipherListIsRead) {
    SSLConnection c;
    // A form with the old spelling fills the property of today. The form written afterwards has
    // the right spelling, so saving once converts it.
    LoadForm(HandForm("SSLConnection",
                      [](TWriter& w) {
                          w.WriteStr("SSLOptions.ChipherList");
                          w.WriteString("RC4:!MD5");
                      }),
             c);
    EXPECT_EQ(c.SSLOptions()->CipherList(), "RC4:!MD5");
    const std::string form = FormOf(c);
    EXPECT_NE(form.find("SSLOptions.CipherList"), std::string::npos);
    EXPECT_EQ(form.find("ChipherList"), std::string::npos);
}

TEST_F(FormSettings, AConnectionsBadMappingRuleFailsAndChangesNothing) {
    // A String rule with a scale is refused while the form is only checked.
    const std::string form = HandForm("TUniConnection", [](TWriter& w) {
        w.WriteStr("Options.KeepDesignConnected");
        w.WriteBoolean(false);
        w.WriteStr("DataTypeMap");
        // A collection is a marker, then a list of properties for each item, then an end mark for
        // the collection. There is one item here, so the two end marks below close first the rule
        // and then the collection.
        w.WriteValue(vaCollection);
        w.WriteListBegin();
        w.WriteStr("FieldName");
        w.WriteString("nome");
        w.WriteStr("FieldType");
        w.WriteIdent("ftString");
        w.WriteStr("FieldScale");
        // An acceptable number on its own; it is refused because the type is ftString. The rule
        // can therefore be judged only after all its properties have been read.
        w.WriteInteger(2);
        w.WriteListEnd();
        w.WriteListEnd();
    });
    TUniConnection c(nullptr);
    // An existing rule. It must still be there after the failure, so the list may not be cleared
    // before the stored rules have been checked.
    c.DataTypeMap().AddFieldNameRule("keep", ftInteger);
    // The text after the prefix is the message the rule list itself gives for a String rule with a
    // scale: the form reader uses the same check and does not repeat it.
    EXPECT_EQ(ErrorOf([&] { LoadForm(form, c); }),
              "Invalid property value: Scale can't be specified for the \"String\" field type");
    EXPECT_TRUE(c.Options().KeepDesignConnected());
    ASSERT_EQ(c.DataTypeMap().Count(), 1);
    EXPECT_EQ(c.DataTypeMap().Items(0).FieldName(), "keep");
}

TEST_F(FormSettings, ATransactionsValuesComeBack) {
    TUniTransaction t(nullptr);
    t.SetTransactionType(ttMTS);
    t.SetIsolationLevel(ilRepeatableRead);
    t.SetReadOnly(true);
    t.SetDefaultCloseAction(taCommit);
    const std::string form = FormOf(t);
    TUniTransaction back(nullptr);
    LoadForm(form, back);
    EXPECT_EQ(back.TransactionType(), ttMTS);
    EXPECT_EQ(back.IsolationLevel(), ilRepeatableRead);
    EXPECT_TRUE(back.ReadOnly());
    EXPECT_EQ(back.DefaultCloseAction(), taCommit);
    EXPECT_EQ(FormOf(back), form);

    // The valid ReadOnly comes first and the unknown isolation level after it. ReadOnly has to be
    // false at the end, or half of the form was applied.
    TUniTransaction target(nullptr);
    EXPECT_EQ(ErrorOf([&] {
                  LoadForm(HandForm("TUniTransaction",
                                    [](TWriter& w) {
                                        w.WriteStr("ReadOnly");
                                        w.WriteBoolean(true);
                                        w.WriteStr("IsolationLevel");
                                        w.WriteIdent("ilSerializable");
                                    }),
                           target);
              }),
              "Invalid property value: ilSerializable");
    EXPECT_FALSE(target.ReadOnly());
}

TEST_F(FormSettings, UpdateSQLTextsComeBackExactly) {
    TUniUpdateSQL u(nullptr);
    // The texts differ in their line breaks on purpose: a bare line feed, a carriage return with
    // line feed plus a break at the end, no break at all, and two empty lines at the start.
    // Storing them as a list of lines must not make them alike.
    u.SetInsertSQL("insert into t (a)\nvalues (:a)");
    u.SetModifySQL("update t set a = :a\r\nwhere id = :old_id\n");
    u.SetDeleteSQL("delete from t where id = :old_id");
    u.SetLockSQL("select * from t where id = :old_id for update nowait");
    u.SetRefreshSQL("\n\nselect a from t where id = :id");
    const std::string form = FormOf(u);
    TUniUpdateSQL back(nullptr);
    // An old text that the load has to replace and not extend.
    back.SetLockSQL("an old text");
    LoadForm(form, back);
    for (TStatementType k : {stInsert, stUpdate, stDelete, stLock, stRefresh})
        EXPECT_EQ(back.GetSQLIndex(k), u.GetSQLIndex(k)) << int(k);
    EXPECT_EQ(FormOf(back), form);

    // An empty text is not written; one line is stored as one string.
    TUniUpdateSQL one(nullptr);
    one.SetDeleteSQL("delete from t");
    // 19 bytes up to the empty name, 0x11 with the 17 characters of the property name, 0x01 to
    // open the list, 0x06 and 0x0d before the 13 characters of text, then three end marks: 19 + 18
    // + 1 + 15 + 3 = 56. The literal is split after 0x11 and 0x0d because the D or d that follows
    // would be read as part of the hex number.
    EXPECT_EQ(FormOf(one), std::string("TPF0\x0dTUniUpdateSQL\x00"
                                       "\x11"
                                       "DeleteSQL.Strings\x01\x06\x0d"
                                       "delete from t\x00\x00\x00",
                                       56));
}

// A data module with a connection and a query on it, made (and so stored
// and loaded) in either order.
struct Module {
    // Owns the query and the connection, which are created with it as their owner. The two
    // pointers are therefore never deleted here.
    TComponent Root{nullptr};
    TUniQuery* Query;
    TUniConnection* Conn;
    explicit Module(bool QueryFirst = false) {
        // The order of creation is the order under Root, and so the order in the form. Both
        // members are set by the end of the constructor, whichever branch made the query.
        if (QueryFirst) Query = new TUniQuery(&Root);
        Conn = new TUniConnection(&Root);
        if (!QueryFirst) Query = new TUniQuery(&Root);
        Root.SetName("Module");
        // A saved and a loaded module get the same names, by which the stored components are
        // matched with the ones already there.
        Conn->SetName("Conn");
        Conn->SetProviderName("TestDB");
        Conn->SetLoginPrompt(false);
        Query->SetName("Produtos");
        Query->SetConnection(Conn);
    }
};

TEST_F(FormSettings, AQueryStoredOpenOpensOnlyWhenItsConnectionKeepsDesignConnections) {
    // The fake server answers this exact text, so the queries below have to use it unchanged. The
    // two rows account for the record counts of 2.
    dsfake::Result& r = dsfake::Server::Get().On("SELECT codproduto FROM produto");
    r.Columns = {Column("codproduto").InTable("produto").Key()};
    r.Rows = {{1}, {2}};

    // The query is loaded before or after its connection: the one that
    // comes first opens in its Loaded while the connection is still loading.
    for (const auto& [keep, queryFirst] :
         {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
        // Shows the pair as two digits: "10" is a connection that keeps its design connection and
        // was created before the query.
        SCOPED_TRACE(std::to_string(keep) + std::to_string(queryFirst));
        Module saved(queryFirst);
        saved.Conn->Options().SetKeepDesignConnected(keep);
        saved.Query->SetSQLText("SELECT codproduto FROM produto");
        // Opened so that Active is stored; a closed query would leave it out and the load would
        // have nothing to decide.
        saved.Query->Open();
        const std::string form = FormOf(saved.Root);
        EXPECT_NE(form.find("Active"), std::string::npos);

        // The references are bound in code here; the stored options and
        // Active come from the form.
        Module loaded(queryFirst);
        // A new connection has KeepDesignConnected on, so in the rows with false the stored value
        // has to be read before the query may decide. With the query first, that decision must
        // wait until the connection has been loaded.
        LoadForm(form, loaded.Root);
        EXPECT_EQ(loaded.Conn->Options().KeepDesignConnected(), keep);
        EXPECT_EQ(loaded.Query->Active(), keep);
        // When the query stays closed, the connection must not have been opened on its behalf
        // either.
        EXPECT_EQ(loaded.Conn->GetConnected(), keep);
        if (keep) {
            EXPECT_EQ(loaded.Query->RecordCount(), 2);
        }
        // Opening by hand works either way.
        loaded.Query->Open();
        EXPECT_EQ(loaded.Query->RecordCount(), 2);
    }
}

TEST_F(FormSettings, TheEncryptorIsKeptByItsName) {
    // Builds the same pair of names under either root. The root owns both components, so the
    // returned pointers stay valid for as long as it lives.
    const auto make = [](TComponent& root) {
        root.SetName("Module");
        auto* enc = new TUniEncryptor(&root);
        enc->SetName("Cifra");
        auto* q = new TUniQuery(&root);
        q->SetName("Clientes");
        return std::pair{enc, q};
    };
    TComponent saved(nullptr), loaded(nullptr);
    auto [enc, q] = make(saved);
    q->Encryption().SetEncryptor(enc);
    q->Encryption().SetFields("cartao");
    auto [encBack, qBack] = make(loaded);
    LoadForm(FormOf(saved), loaded);
    // The encryptor found is the one in the loaded tree, not the one the saved query used: the
    // form keeps the name "Cifra", which is looked up again on loading.
    EXPECT_EQ(qBack->Encryption().Encryptor(), encBack);
    EXPECT_EQ(qBack->Encryption().Fields(), "cartao");
}

TEST_F(FormSettings, EncryptionAssignedThroughTheBaseIsCopied) {
    TComponent root(nullptr);
    auto* enc = new TUniEncryptor(&root);
    auto* q = new TUniQuery(&root);
    auto* copy = new TUniQuery(&root);
    q->Encryption().SetEncryptor(enc);
    q->Encryption().SetFields("cartao");
    // Calling through the base makes sure that the virtual Assign does the copying, and not an
    // overload that is visible only on the derived class.
    TPersistent& base = copy->Encryption();
    base.Assign(&q->Encryption());
    // The encryptor is shared, not duplicated: both queries point to the same component, which
    // stays the property of root.
    EXPECT_EQ(copy->Encryption().Encryptor(), enc);
    EXPECT_EQ(copy->Encryption().Fields(), "cartao");
}

TEST_F(FormSettings, AQueryStoredOpenWithoutAConnectionFailsItsLoad) {
    const std::string form = HandForm("TUniQuery", [](TWriter& w) {
        w.WriteStr("SQL.Strings");
        w.WriteListBegin();
        w.WriteString("SELECT codproduto FROM produto");
        w.WriteListEnd();
        w.WriteStr("Active");
        w.WriteBoolean(true);
    });
    TUniQuery q(nullptr);
    // Unlike a bad value, this error comes after the values were applied: opening is tried at the
    // end of the load. That is why the text is kept while the query stays closed.
    EXPECT_EQ(ErrorOf([&] { LoadForm(form, q); }), "Connection is not defined");
    EXPECT_FALSE(q.Active());
    // It was read: the text is there, and the query opens once it has one.
    EXPECT_EQ(q.SQL().Text(), "SELECT codproduto FROM produto\r\n");
}

TEST_F(FormSettings, SpecificOptionsOfAQueryTakeEffect) {
    dsfake::Result& r = dsfake::Server::Get().On("SELECT codproduto FROM produto");
    r.Columns = {Column("codproduto").InTable("produto").Key()};
    r.Rows = {{1}, {2}};
    Module saved;
    saved.Query->SetSQLText("SELECT codproduto FROM produto");
    // Takes its prefix from the provider of the query's connection, which Module has set by now.
    // The loaded query shows it as "TestDB.FetchAll=True".
    saved.Query->SpecificOptions().Add("FetchAll=True");
    Module loaded;
    LoadForm(FormOf(saved.Root), loaded.Root);
    EXPECT_EQ(loaded.Query->SpecificOptions().Text(), "TestDB.FetchAll=True\r\n");
    loaded.Query->Open();
    // Checked after Open on the query itself, to show that the option read from the form is in
    // force and not merely kept as text.
    EXPECT_TRUE(loaded.Query->FetchAll());
}

} // namespace
