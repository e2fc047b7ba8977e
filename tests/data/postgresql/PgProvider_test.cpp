// The provider classes without a server: registration and options, the SQL
// formatter, connection strings, server-setting parsing, the type catalogue,
// the command's parameter scan and statement kinds, batch sizes,
// transactions' BEGIN texts, and values in record buffers.
#include "data/postgresql/PgServerEnumerator.h"
#include "data/postgresql/PostgreSQLUniProvider.h"
#include "framework/Strings.h"
#include "platform/Socket.h"

#include "data/access/CRConnectionString.h"
#include "data/access/DBAccessUtils.h"
#include "data/access/Uni.h"
#include "data/postgresql/PgDataTypeMapUni.h"
#include "data/postgresql/PgServicesUni.h"
#include "data/postgresql/PgTypes.h"
#include "framework/Strings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>

namespace {

// Registers the provider on each call, so a test needs no set-up of its own and may run alone or
// in any order. Repeated calls must keep the same provider object and option lists, because tests
// compare its address and count its options. A missing registration throws here instead of giving
// the caller a null reference.
TUniProvider& Provider() {
    InitPostgreSQLUniProvider();
    TUniProvider* p = UniProviders().GetProvider("PostgreSQL");
    if (!p) throw std::runtime_error("provider not registered");
    return *p;
}

// Records what SetProp received.
struct PropSink {
    // Keyed by property code, so a property delivered twice keeps its last value.
    std::map<int, Variant> Props;
    // The returned function captures this object by address, so the sink must outlive each use of
    // it. It accepts every property by returning true.
    std::function<bool(int, const Variant&)> Func() {
        return [this](int p, const Variant& v) {
            Props[p] = v;
            return true;
        };
    }
};

} // namespace

// ---- registration and options ---------------------------------------------------------------

TEST(PgProvider, IsFoundByNameIgnoringCase) {
    // Must come before the lookups below, since it does the registration. Comparing addresses then
    // shows that each spelling finds the one registered object, not a second provider of the same
    // name.
    TUniProvider& p = Provider();
    EXPECT_EQ(UniProviders().GetProvider("postgresql"), &p);
    EXPECT_EQ(UniProviders().GetProvider("POSTGRESQL"), &p);
    EXPECT_EQ(p.ProviderName(), "PostgreSQL");
    EXPECT_TRUE(p.IsDatabaseSupported());
    EXPECT_TRUE(p.IsPortSupported());
}

TEST(PgProvider, EveryFactoryGetterAnswersAClass) {
    // A pointer, so that the lambdas below can capture it by reference. They run inside this
    // function, while the variable still exists.
    TUniProvider* provider = &Provider();
    // Get turns the class reference into a bool, which is true only when the getter returned a
    // usable class. Name serves only the failure message, so a wrong name there would not fail the
    // test.
    struct Case {
        std::function<bool()> Get;
        const char* Name;
    } cases[] = {
        {[&] { return bool(provider->GetConnectionParametersClass()); }, "TPgConnectionParameters"},
        {[&] { return bool(provider->GetConnectionPoolingManagerClass()); }, "TPgConnectionPoolManager"},
        {[&] { return bool(provider->GetScriptProcessorClass()); }, "TPgScriptProcessor"},
        {[&] { return bool(provider->GetServerEnumeratorClass()); }, "TPgServerEnumerator"},
        {[&] { return bool(provider->GetAlerterClass()); }, "TPgSQLAlerter"},
        {[&] { return bool(provider->GetDumpProcessorClass()); }, "TCustomPgDumpProcessor"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.Get()) << c.Name;
}

// Checks the mapping both ways. A large object column must become ftOraBlob, and ftOraBlob must
// lead back to dtPgLargeObject and not to the plain dtBlob, or a value read as a large object
// would be written back as another type.
TEST(PgProvider, FieldTypeMapGivesLargeObjectsATypeOfTheirOwn) {
    const TDAFieldTypeMapClass cls = Provider().GetFieldTypeMapClass();
    ASSERT_TRUE(cls);
    const std::unique_ptr<TDAFieldTypeMap> map = cls.Create();
    EXPECT_EQ(map->GetFieldType(dtPgLargeObject), ftOraBlob);
    EXPECT_EQ(map->GetDataType(ftOraBlob, dtUnknown), dtPgLargeObject);
    // Everything else as the dataset layer has it.
    for (const TDataType t : {dtBlob, dtInt32, dtString, dtMemo})
        EXPECT_EQ(map->GetFieldType(t), TFieldTypeMap::Instance().GetFieldType(t)) << t;
    // The reverse direction needs its own check, since a provider map that changed ftBlob along
    // with ftOraBlob would still pass the loop above.
    for (const TFieldType t : {ftBlob, ftInteger, ftString})
        EXPECT_EQ(map->GetDataType(t, dtUnknown), TFieldTypeMap::Instance().GetDataType(t, dtUnknown)) << t;
}

// A connection, and the commands on it, answer with the field type map of
// their provider; a command without one with the dataset layer's.
TEST(PgProvider, ConnectionsAndCommandsTypeByTheProvidersFieldTypeMap) {
    // Called only for the registration; without it the provider name set below could not be
    // resolved.
    Provider();
    TUniSQL sql(nullptr);
    EXPECT_EQ(&sql.GetFieldTypeMapClass(), &TFieldTypeMap::Instance());
    TUniConnection conn(nullptr);
    // The command is attached while the connection has no provider name yet. The later check on
    // the command therefore shows that it answers with the provider chosen afterwards, not with a
    // map fixed at the moment of attaching.
    sql.SetConnection(&conn);
    conn.SetProviderName("PostgreSQL");
    const TFieldTypeMap& map = TDBAccessUtils::GetFieldTypeMapClass(conn);
    EXPECT_NE(dynamic_cast<const TCustomPgFieldTypeMap*>(&map), nullptr);
    EXPECT_EQ(map.GetFieldType(dtPgLargeObject), ftOraBlob);
    EXPECT_EQ(map.GetDataType(ftOraBlob, dtUnknown), dtPgLargeObject);
    EXPECT_NE(dynamic_cast<const TCustomPgFieldTypeMap*>(&sql.GetFieldTypeMapClass()), nullptr);
    // The same map on every call, made once per provider.
    EXPECT_EQ(&TDBAccessUtils::GetFieldTypeMapClass(conn), &map);
}

TEST(PgProvider, ItsServerEnumeratorListsThroughTheNetManager) {
    auto enumerator = Provider().GetServerEnumeratorClass().Create();
    ASSERT_NE(dynamic_cast<TPgServerEnumerator*>(enumerator.get()), nullptr);
    TStringList servers;
    // A leftover entry, to show that GetServerList replaces the contents of the list. If it only
    // appended, "stale" would still be at index 0 and fail the comparison with the local host
    // name. An empty result passes, as the loop then has nothing to check.
    servers.Add("stale");
    enumerator->GetServerList(servers);
    // Only this machine can be listed, and only when a cluster runs here.
    for (int i = 0; i < servers.Count(); ++i)
        EXPECT_EQ(servers.Strings(i), platform::LocalHostName());
}

TEST(PgProvider, OptionListsAreBuiltOnceWithTheirDefaults) {
    TUniProvider& p = Provider();
    const int count = p.GetConnectionOptions()->Count();
    // A second build on a list that already exists. It must add nothing, or the options would
    // appear twice; the count taken before the call is what the next line compares with.
    p.CreateConnectionOptions();
    EXPECT_EQ(p.GetConnectionOptions()->Count(), count);
    EXPECT_EQ(count, 25); // 21 of the base list and 4 of the registered provider
    EXPECT_EQ(p.GetSQLOptions()->Count(), 3);
    EXPECT_EQ(p.GetDataSetOptions()->Count(), 14);
    EXPECT_EQ(p.GetScriptOptions()->Count(), 0);
    EXPECT_EQ(p.GetLoaderOptions()->Count(), 3);
    EXPECT_EQ(p.GetDumpOptions()->Count(), 17);
    EXPECT_EQ(p.GetAlerterOptions()->Count(), 0);

    // Each row ties an option's public name to the property code it sets and to its default. The
    // code matters as much as the default, because it decides which property of the target object
    // receives the value.
    struct Case {
        TOptionsList* List;
        const char* Name;
        int Prop;
        Variant Default;
    } cases[] = {
        {p.GetConnectionOptions(), "ConnectionTimeout", prConnectionTimeout, 15},
        {p.GetConnectionOptions(), "CommandTimeout", prCommandTimeout, 0},
        {p.GetConnectionOptions(), "MultipleConnections", prMultipleConnections, true},
        {p.GetConnectionOptions(), "ProtocolVersion", prProtocolVersion, static_cast<int>(pvAuto)},
        {p.GetConnectionOptions(), "Charset", prCharset, std::string()},
        {p.GetSQLOptions(), "UnpreparedExecute", prSimpleQueryExecute, false},
        {p.GetDataSetOptions(), "FetchAll", prFetchAll, true},
        {p.GetDataSetOptions(), "ExtendedFieldsInfo", prExtendedFieldsInfo, true},
        {p.GetDataSetOptions(), "SequenceMode", prSequenceMode, static_cast<int>(_smPost)},
        {p.GetLoaderOptions(), "BufferSize", prBufferSize, 8192},
        {p.GetDumpOptions(), "BackupDatabase", prDumpDatabase, false},
    };
    for (const Case& c : cases) {
        // The lookup gives null for an unknown name, so the assertion below must stop the test
        // before the option is used.
        TOption* option = c.List->OptionByName(c.Name);
        ASSERT_NE(option, nullptr) << c.Name;
        EXPECT_EQ(option->InternalIndex(), c.Prop) << c.Name;
        // Both sides are turned into text first, so the variants need not hold the same type. An
        // integer default of 15 is compared as "15".
        EXPECT_EQ(VarToStr(option->GetDefaultValue()), VarToStr(c.Default)) << c.Name;
    }
}

TEST(PgProvider, EnumerationOptionsReachObjectsAsOrdinals) {
    TUniProvider& p = Provider();
    TStringList lines;
    // The lines carry the names of enumeration members, while the objects expect numbers.
    // smVerifyFull has to arrive as 5 and pv30 as 1.
    lines.Add("SSLMode=smVerifyFull");
    lines.Add("ProtocolVersion=pv30");
    TPgSQLConnection connection;
    PropSink sink;
    // ImportOptions hands its values to the sink's function, which records them by property code.
    // Reading them with at() makes a property that never arrived throw, where operator[] would
    // quietly add an empty one.
    p.GetConnectionOptions()->ImportOptions(lines, &connection, typeid(TPgSQLConnection), sink.Func());
    EXPECT_EQ(sink.Props.at(prSSLMode).AsInteger(), 5);
    EXPECT_EQ(sink.Props.at(prProtocolVersion).AsInteger(), 1);
    EXPECT_EQ(sink.Props.at(prConnectionTimeout).AsInteger(), 15); // not given: its default

    TStringList dataset;
    // GetValueByName translates names for a single option too, without a target object: smInsert
    // gives 0 and, further down, dmSchema gives 2.
    dataset.Add("SequenceMode=smInsert");
    EXPECT_EQ(p.GetDataSetOptions()->GetValueByName(dataset, "SequenceMode").AsInteger(), 0);
    TStringList dump;
    dump.Add("Mode=dmSchema");
    EXPECT_EQ(p.GetDumpOptions()->GetValueByName(dump, "Mode").AsInteger(), 2);
}

TEST(PgProvider, ConnectionsOfTheUniversalLayerTakeItsTypeSwitches) {
    TUniProvider& p = Provider();
    // The same connection class behaves differently depending on how it is made. An object from
    // the provider's class has domains and intervals as text switched on from the start, while one
    // constructed directly has both off until SetObjectProps is applied to it.
    std::unique_ptr<TCRConnection> made = p.GetConnectionClass().Create();
    auto* viaProvider = dynamic_cast<TPgSQLConnection*>(made.get());
    ASSERT_NE(viaProvider, nullptr);
    EXPECT_TRUE(viaProvider->EnableDomains());
    EXPECT_TRUE(viaProvider->IntervalAsString());
    EXPECT_FALSE(viaProvider->EnablePgTimeStamps());

    TPgSQLConnection direct; // keeps its own creation defaults
    EXPECT_FALSE(direct.EnableDomains());
    EXPECT_FALSE(direct.IntervalAsString());

    // An empty option list, so the two switches that change below come from SetObjectProps itself
    // and not from an option the caller gave.
    TStringList none;
    p.SetObjectProps(&direct, typeid(TPgSQLConnection), none);
    EXPECT_TRUE(direct.EnableDomains());
    EXPECT_TRUE(direct.IntervalAsString());
}

TEST(PgProvider, FormatterWritesPostgreSQLFunctions) {
    auto formatter = Provider().GetSqlFormatterClass().Create();
    // Arguments are moved with the blanks around them, which explains the odd spacing in the
    // expected texts. LOCATE('b', name) swaps its arguments and " name" keeps its leading blank,
    // giving STRPOS( name, 'b'). In DATEADD the second argument " 2" follows another blank, hence
    // the two blanks inside the INTERVAL text.
    struct Case {
        const char* In;
        const char* Out;
    } cases[] = {
        {"select {fn LOCATE('b', name)} from t", "select STRPOS( name, 'b') from t"},
        {"select {fn CONCAT(a, b)} from t", "select a ||  b from t"},
        {"select {fn DATEADD(day, 2, d)} from t", "select ( d + INTERVAL'  2 day') from t"},
        {"select cast(x as {DOUBLE}) from t", "select cast(x as DOUBLE PRECISION) from t"},
        {"select {if POSTGRESQL}1{else}2{endif}", "select 1"},
        {"select {date '2024-01-31'}", "select DATE '2024-01-31'"},
    };
    for (const Case& c : cases) {
        // Expand rewrites the string in place, so it gets a copy and the original text stays
        // available for the failure message.
        std::string sql = c.In;
        formatter->Expand(sql);
        EXPECT_EQ(sql, c.Out) << c.In;
    }
    // TRIM with four arguments has no translation. The formatter must raise an error rather than
    // pass on a text it could not expand.
    std::string tooMany = "select {fn TRIM(a, b, c, d)}";
    EXPECT_THROW(formatter->Expand(tooMany), Exception);
}

TEST(PgProvider, ConnectionStringKeysReachTheConnection) {
    // Stands in for the connection: the builder writes properties through the first lambda and
    // reads them back through the second. A code that was never written reads as an empty variant.
    std::map<int, Variant> props;
    auto builder = TPostgreSQLUniProvider::GetConnectionStringClass().Create(
        [&](int code, const Variant& v) { props[code] = v; },
        [&](int code) { return props.count(code) ? props[code] : Variant(); });
    // Keys are mapped to property codes and enumeration names to ordinals, so pv20 arrives as 0.
    // Setting a string also writes properties it does not mention, as the check on prUseUnicode
    // shows; values from an earlier string therefore do not linger.
    builder->SetConnectionString(
        "Host=db.local;Port=0;Initial Schema=sales;SSL Chipher List=HIGH;Protocol=pv20");
    EXPECT_EQ(props[prServer].AsString(), "db.local");
    EXPECT_EQ(props[prSchema].AsString(), "sales");
    EXPECT_EQ(props[prSSLCipher].AsString(), "HIGH");
    EXPECT_EQ(props[prProtocolVersion].AsInteger(), 0);
    EXPECT_EQ(props[prUseUnicode].AsBoolean(), false); // reset to its default
    // Written straight into the map, so that the builder reads a port of 0 when it composes the
    // string and has to leave the key out.
    props[prPort] = 0;
    EXPECT_EQ(builder->GetConnectionString().find("Port="), std::string::npos); // 0 counts as not set
}

// ---- server settings -----------------------------------------------------------------------------

TEST(PgConnection, ParsesTheServersDateStyle) {
    // ISO gives doYMD whatever order follows it, since ISO dates have one fixed order. For SQL the
    // second word decides, and for REDWOOD that word may be SHOW_TIME. A text that names only an
    // order leaves the style at dsUnknown.
    struct Case {
        const char* Text;
        TDateStyle Style;
        TDateOrder Order;
    } cases[] = {
        {"ISO, DMY", dsISO, doYMD},
        {"ISO, MDY", dsISO, doYMD},
        {"SQL, DMY", dsSQL, doDMY},
        {"SQL, MDY", dsSQL, doMDY},
        {"POSTGRES", dsPostgres, doMDY},
        {"GERMAN", dsGerman, doDMY},
        {"REDWOOD, SHOW_TIME", dsRedwood, doShowTime},
        {"REDWOOD", dsRedwood, doDMY},
        {"YMD", dsUnknown, doYMD},
    };
    for (const Case& c : cases) {
        // The starting values matter when reading the results. GERMAN and plain REDWOOD expect
        // doDMY, so the parser must overwrite the doMDY set here. The POSTGRES row expects doMDY,
        // which equals the start, so it does not tell whether the parser wrote the order or left
        // it.
        TDateStyle style = dsUnknown;
        TDateOrder order = doMDY;
        ParseDateStyle(c.Text, style, order);
        EXPECT_EQ(style, c.Style) << c.Text;
        EXPECT_EQ(order, c.Order) << c.Text;
    }
}

TEST(PgConnection, ChoosesTheClientCharacterSet) {
    // The rows show the precedence. A character set asked for wins over the server's (WIN1252 over
    // UTF8); without one, the server's is taken; with neither, UseUnicode gives UTF8, and
    // otherwise the fallback passed in the call, here WIN1252. New decides the spelling of the
    // Unicode set: UTF8 when true, UNICODE when false.
    struct Case {
        const char* Charset;
        const char* Server;
        bool UseUnicode;
        bool New;
        const char* Result;
    } cases[] = {
        {"", "LATIN1", false, true, "LATIN1"},
        {"WIN1252", "UTF8", false, true, "WIN1252"},
        {"", "", true, true, "UTF8"},
        {"", "", false, true, "WIN1252"},
        {"UTF8", "UTF8", false, false, "UNICODE"},
        {"unicode", "", false, true, "UTF8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(postgresql_detail::ChooseClientCharset(c.Charset, c.Server, c.UseUnicode, "WIN1252", c.New),
                  c.Result)
            << c.Charset << "/" << c.Server;
    // The greatest number of bytes one character can take in a code page: 1 for the single-byte
    // 1252, 2 for Shift-JIS, 3 for EUC-JP and 4 for UTF-8.
    EXPECT_EQ(postgresql_detail::CharLengthOfCodePage(1252), 1);
    EXPECT_EQ(postgresql_detail::CharLengthOfCodePage(932), 2);
    EXPECT_EQ(postgresql_detail::CharLengthOfCodePage(51932), 3);
    EXPECT_EQ(postgresql_detail::CharLengthOfCodePage(65001), 4);
}

// The server's answer for one money unit, as numeric text or as its
// currency text, tells how many decimals money values carry.
TEST(PgConnection, ReadsTheMoneyDecimalsFromOneUnit) {
    // The digits after the separator are counted, and point and comma both serve as separator:
    // "1,000 BD" has three, so it is one unit with three decimals and not a thousand. Signs before
    // or after the number are ignored, and an empty text gives 2. One literal is split in two
    // because a hex escape takes in every hex digit that follows, so the "1" would otherwise
    // become part of it.
    struct Case {
        const char* Text;
        int Decimals;
    } cases[] = {
        {"1.00", 2},
        {"1", 0},
        {"1.000", 3},
        {"$1.00", 2},
        {"1,000 BD", 3},
        {"\xEF\xBF\xA5"
         "1",
         0},
        {"R$ 1,00", 2},
        {"", 2},
        {"10.00", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(postgresql_detail::MoneyDecimalsOfUnitText(c.Text), c.Decimals) << c.Text;
}

TEST(PgConnection, SchemaOperationsNeedAnOpenConnection) {
    TPgSQLConnection c;
    // The two schema methods need the server and throw on a closed connection, while the property
    // access below works without one. Code that prepares a connection before opening it has to go
    // through the property.
    EXPECT_THROW(c.SetCurrentSchema("x"), Exception);
    EXPECT_THROW(c.GetCurrentSchema(), Exception);
    c.SetProp(prSchema, "sales"); // a closed connection only keeps it
    Variant v;
    c.GetProp(prSchema, v);
    EXPECT_EQ(v.AsString(), "sales");
    TDBObject* row = c.CreateObject(dtObject, nullptr); // an untyped row, without the server
    EXPECT_STREQ(row->ClassName(), "TPgRow");
    // The caller owns the reference that CreateObject returned and has to give it back.
    row->Free();
    EXPECT_THROW(c.CreateObject(dtArray, nullptr), Exception);
    EXPECT_EQ(c.GetClientVersion(), "8.0 Direct");
}

TEST(PgConnection, ParsesTheBcdLimitsAndSslModes) {
    TPgSQLConnection c;
    // Precision and scale come in one text separated by a comma, and blanks around the numbers are
    // skipped.
    c.SetProp(prBCDPrecision, " 12 , 3 ");
    EXPECT_EQ(c.BCDPrecisionValue(), 12);
    EXPECT_EQ(c.BCDScaleValue(), 3);
    // An empty text clears the limit: the precision goes back to 0 and does not keep the earlier
    // 12.
    c.SetProp(prBCDPrecision, "");
    EXPECT_EQ(c.BCDPrecisionValue(), 0);
    // The server name is set before the SSL mode, and smVerifyFull is then expected to use it as
    // the identity name. Only this order is covered here.
    c.SetServer("db.example");
    c.SetProp(prSSLMode, static_cast<int>(smVerifyFull));
    EXPECT_TRUE(c.SSLOptions().ForceUseTrustServerCertificate());
    EXPECT_EQ(c.SSLOptions().IdentityDNSName(), "db.example");
    // Going back to a weaker mode has to clear the flag that smVerifyFull set, so each change of
    // mode must write the flag and not merely switch it on.
    c.SetProp(prSSLMode, static_cast<int>(smRequire));
    EXPECT_FALSE(c.SSLOptions().ForceUseTrustServerCertificate());
}

// ---- type catalogue ------------------------------------------------------------------------------

TEST(PgTypes, DecodesTypeModifiers) {
    // The server packs numeric(12,3) as ((12 << 16) | 3) + 4: take off 4, then the high half is
    // the precision and the low half the scale. varchar carries the same extra 4, so 24 means 20
    // characters, while bit has none. For timestamps the scale is the precision minus 6, so 3
    // gives -3, and 0 stays free to mean that no precision was given. A modifier of -1 means none
    // at all.
    struct Case {
        std::uint32_t OID;
        std::int32_t Modifier;
        int Length, Scale;
    } cases[] = {
        {SQL_PG_NUMERIC, ((12 << 16) | 3) + 4, 12, 3},
        {SQL_PG_NUMERIC, -1, 0, 0},
        {SQL_PG_TIMESTAMP, 3, 0, -3},
        {SQL_PG_TIMESTAMP, -1, 0, 0},
        {SQL_PG_BIT, 8, 8, 0},
        {SQL_PG_VARCHAR, 24, 20, 0},
        {SQL_PG_VARCHAR, -1, 0, 0},
        {SQL_PG_INT, 7, 0, 0},
    };
    for (const Case& c : cases) {
        // Values that no row expects, so an output the decoder forgets to write shows up even
        // where the right answer is 0.
        int length = -9, scale = -9;
        TPgSQLTypes::DecodeTypeLength(c.OID, c.Modifier, length, scale);
        EXPECT_EQ(length, c.Length) << c.OID;
        EXPECT_EQ(scale, c.Scale) << c.OID;
    }
}

TEST(PgTypes, SendsParametersUnderTheirServerTypes) {
    // PostgreSQL has no one-byte and no unsigned integers, so dtInt8 goes out as int2 (21) and
    // dtUInt32 as int8 (20), which holds its whole range. The subtype picks among server types
    // that share one data type: dtDateTime is 1114 without time zone and 1184 with
    // dtPgTimeStampTZ. An unknown type is sent as 705, which leaves the choice to the server.
    struct Case {
        TDataType Type, Sub;
        std::uint32_t OID;
    } cases[] = {
        {dtUnknown, 0, 705},        {dtInt8, 0, 21},         {dtInt32, 0, 23},
        {dtInt32, dtOID, 26},       {dtUInt32, 0, 20},       {dtFloat, 0, 701},
        {dtFMTBCD, 0, 1700},        {dtDateTime, 0, 1114},   {dtDateTime, dtPgTimeStampTZ, 1184},
        {dtTime, dtPgTimeTZ, 1266}, {dtBoolean, 0, 16},      {dtBlob, 0, 17},
        {dtWideMemo, 0, 25},        {dtGuid, 0, 2950},       {dtString, 0, 1043},
        {dtPgJsonb, 0, 1043},       {dtPgInterval, 0, 1186}, {dtPgPoint, 0, 600},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPgSQLTypes::DataTypeToOID(c.Type, c.Sub), c.OID) << c.Type;
}

TEST(PgTypes, DetectsTheRecordStoreTypeOfColumns) {
    TPgSQLConnection c; // all switches off: no catalogue query is ever made
    // The flags change the result only where a length calls for it. varchar(300) is a memo without
    // LongStrings, an inline string with both LongStrings and FlatBuffers, and a dtExtString
    // without FlatBuffers; varchar(20) stays an inline string even then. A text without a length
    // becomes a memo of length 0, unless UnknownAsString makes json a string of 8191. A uuid takes
    // 38 characters: 36 for its text and 2 for the braces.
    struct Case {
        const char* Name;
        std::uint32_t OID;
        std::int32_t Modifier;
        bool LongStrings, FlatBuffers, EnableFMTBCD, UnknownAsString, OIDAsInt;
        TDataType Type, Sub;
        int Length;
    } cases[] = {
        {"json, unknown length", 114, -1, true, true, false, false, false, dtMemo, dtUnknown, 0},
        {"json as string", 114, -1, true, true, false, true, false, dtString, dtUnknown, 8191},
        {"varchar without length", 1043, -1, true, true, false, false, false, dtMemo, dtString, 0},
        {"varchar(300) short strings", 1043, 304, false, true, false, false, false, dtMemo, dtString, 300},
        {"varchar(300) long strings", 1043, 304, true, true, false, false, false, dtString, dtString, 300},
        {"varchar(300) heap strings", 1043, 304, true, false, false, false, false, dtExtString, dtString,
         300},
        {"varchar(20)", 1043, 24, true, false, false, false, false, dtString, dtString, 20},
        {"numeric(10,2)", 1700, ((10 << 16) | 2) + 4, true, true, false, false, false, dtFloat, dtPgNumeric,
         10},
        {"numeric(10,2) fmtbcd", 1700, ((10 << 16) | 2) + 4, true, true, true, false, false, dtFMTBCD,
         dtPgNumeric, 10},
        {"timestamptz", 1184, -1, true, true, false, false, false, dtDateTime, dtPgTimeStampTZ, 0},
        {"name", 19, -1, true, true, false, false, false, dtString, dtPgName, 63},
        {"oid", 26, -1, true, true, false, false, false, dtPgLargeObject, dtOID, 0},
        {"oid as int", 26, -1, true, true, false, false, true, dtInt32, dtOID, 0},
        {"char(5)", 1042, 9, true, true, false, false, false, dtString, dtFixedChar, 5},
        {"uuid", 2950, -1, true, true, false, false, false, dtGuid, dtGuid, 38},
    };
    for (const Case& k : cases) {
        int length = 0, scale = 0, size = 0;
        // Detection works on decoded values, not on the raw modifier, so this has to come first.
        // For numeric(10,2) the modifier 655366 becomes length 10 and scale 2.
        TPgSQLTypes::DecodeTypeLength(k.OID, k.Modifier, length, scale);
        TDataType type = 0, sub = 0;
        bool fixed = false;
        TObjectType* object = nullptr;
        c.GetTypes()->DetectDataType(k.OID, nullptr, type, sub, length, length, scale, size, fixed, object,
                                     {.LongStrings = k.LongStrings,
                                      .FlatBuffers = k.FlatBuffers,
                                      .OIDAsInt = k.OIDAsInt,
                                      .EnableFMTBCD = k.EnableFMTBCD,
                                      .UnknownAsString = k.UnknownAsString});
        EXPECT_EQ(type, k.Type) << k.Name;
        EXPECT_EQ(sub, k.Sub) << k.Name;
        EXPECT_EQ(length, k.Length) << k.Name;
        // Compares the size with the type and length just detected, not with the row's
        // expectations, so the record buffer's layout must agree with whatever type was chosen.
        EXPECT_EQ(size, TPgDataTypeClass::Instance().GetBufferSize(type, length)) << k.Name;
    }
    // Set only after the loop, because the switch belongs to the shared connection and the numeric
    // rows above expect dtFloat and dtFMTBCD with it off. A numeric without precision then keeps
    // its own type and is marked dtPgNumericFloating.
    c.SetProp(prEnableNumerics, true);
    int length = 0, scale = 0, size = 0;
    TDataType type = 0, sub = 0;
    bool fixed = false;
    TObjectType* object = nullptr;
    c.GetTypes()->DetectDataType(1700, nullptr, type, sub, 0, length, scale, size, fixed, object,
                                 {.LongStrings = true, .FlatBuffers = true});
    EXPECT_EQ(type, dtPgNumeric);
    EXPECT_EQ(sub, dtPgNumericFloating);
}

// ---- SQL info ------------------------------------------------------------------------------------

TEST(PgSQLInfo, QuotesSchemaListsWhereNeeded) {
    // Receives the bare names, without quotes or blanks, while the return value is the text for
    // the server. "sales" needs no quotes, "Archive" keeps the ones it had, and Mixed gets them
    // because the server would fold an unquoted name to lower case.
    std::vector<std::string> names;
    EXPECT_EQ(PgSQLInfo().QuoteSchemasIfNeed("sales, \"Archive\" ,Mixed", names),
              "sales,\"Archive\",\"Mixed\"");
    EXPECT_EQ(names, (std::vector<std::string>{"sales", "Archive", "Mixed"}));
    // The opposite treatment of capitals: an unquoted name is folded to lower case here, as the
    // server does, and is not kept by quoting.
    EXPECT_EQ(PgSQLInfo().NormalizeName("Mesa"), "mesa");
}

TEST(PgSQLInfo, SkipsCastsInSelectLists) {
    // Only the command's own parser is needed, so no connection is attached.
    TPgSQLCommand command;
    auto info = command.CreateSQLInfo();
    TCRColumnsInfo columns;
    // The type after "::" must become neither the name nor the alias: the first column stays "a"
    // with alias "x". The third cast has parentheses, which must not upset the count of three.
    info->ParseColumnsInfo("select a::int as x, b, c::varchar(10) from t", columns);
    ASSERT_EQ(columns.Count(), 3);
    EXPECT_EQ(columns[0]->Name, "a");
    EXPECT_EQ(columns[0]->Alias, "x");
    EXPECT_EQ(columns[1]->Name, "b");
}

// ---- command text --------------------------------------------------------------------------------

TEST(PgCommand, RewritesNamedParametersToPositionalOnes) {
    // The rows hold the places where a colon does not start a parameter: the cast "::", a quoted
    // text, a comment, and a colon followed by a blank. Names are matched without regard to case
    // and keep their first spelling, so :id and :ID share $1 under the name "id". A quoted name
    // loses its quotes, and digits or keywords are accepted as names.
    struct Case {
        const char* In;
        const char* Out;
        std::vector<std::string> Names;
    } cases[] = {
        {"SELECT a::int FROM t WHERE b = :b", "SELECT a::int FROM t WHERE b = $1", {"b"}},
        {"update t set x = :id where y = :ID", "update t set x = $1 where y = $1", {"id"}},
        {"select ':x', a : b from t where c=:\"my name\"",
         "select ':x', a : b from t where c=$1",
         {"my name"}},
        {"select :1, :select from t -- :c\n", "select $1, $2 from t -- :c\n", {"1", "select"}},
        {"update pedido set ver = true where codpedido =:codpedido ",
         "update pedido set ver = true where codpedido =$1 ",
         {"codpedido"}},
    };
    for (const Case& c : cases) {
        // A new command for each row, so no parameters are carried over from the previous text.
        TPgSQLCommand command;
        command.SetSQL(c.In);
        EXPECT_EQ(command.SQL(), c.Out) << c.In;
        std::vector<std::string> names;
        for (int i = 0; i < command.Params().Count(); ++i)
            names.push_back(command.Params()[i]->GetName());
        EXPECT_EQ(names, c.Names) << c.In;
    }
}

TEST(PgCommand, WithoutDistinctParamsEveryOccurrenceIsOneParameter) {
    TPgSQLCommand command;
    command.SetSQL("update t set x = :id where y = :ID");
    // ParamsInfo has one entry for each occurrence in the text, even though both share a single
    // parameter while distinct parameters are on.
    ASSERT_EQ(command.ParamsInfo().Count(), 2);
    EXPECT_EQ(command.ParamsInfo()[0]->StartPosition, 18); // the "$" of "$1", counted from 1
    // The end is exclusive: "$1" takes up positions 18 and 19.
    EXPECT_EQ(command.ParamsInfo()[0]->EndPosition, 20);
    // Changing the property scans the text again without another SetSQL. The second occurrence
    // then gets its own number and keeps its own spelling, "ID".
    command.SetProp(prDistinctParams, false);
    EXPECT_EQ(command.SQL(), "update t set x = $1 where y = $2");
    ASSERT_EQ(command.Params().Count(), 2);
    EXPECT_EQ(command.Params()[1]->GetName(), "ID");
}

TEST(PgCommand, ClassifiesStatements) {
    // The first word is not enough. ON CONFLICT and RETURNING each change the kind of an insert,
    // alone or together. After WITH, the parser has to skip every parenthesised query, including
    // nested parentheses, to reach the statement that counts. A select that only calls a function
    // is a kind of its own.
    struct Case {
        const char* SQL;
        TParsedSQLType Kind;
    } cases[] = {
        {"select * from t", qtSelect},
        {"INSERT INTO t (a) VALUES (:a) ON CONFLICT (a) DO NOTHING", qtInsertOnConflict},
        {"INSERT INTO t (a) VALUES (:a) ON CONFLICT (a) DO NOTHING RETURNING a", qtInsertOnConflictReturning},
        {"insert into t values (1) returning id", qtInsertReturning},
        {"delete from t returning id", qtDeleteReturning},
        {"WITH x AS (SELECT 1) INSERT INTO t SELECT * FROM x", qtInsert},
        {"WITH x AS (SELECT 1), y AS (select (2)) SELECT * FROM x, y", qtSelect},
        {"EXECUTE p(1)", qtExecuteBlock},
        {"update t set a = 1", qtUpdate},
        {"select now()", qtSelectProc},
    };
    for (const Case& c : cases) {
        TPgSQLCommand command;
        command.SetSQL(c.SQL);
        EXPECT_EQ(command.ParsedSQLType(), c.Kind) << c.SQL;
    }
}

TEST(PgCommand, FindsTheValuesGroupBeforeConflict) {
    TPgSQLCommand command;
    command.SetSQL("INSERT INTO t (a) VALUES (:a) ON CONFLICT (a) DO NOTHING");
    const std::string sql = command.SQL();
    // Positions count from 1 and 0 means none was found, so this check also protects the
    // subtraction and the unsigned cast below.
    ASSERT_GT(command.LeftmostBracket(), 0);
    // The text has three groups in parentheses, and the one after VALUES is wanted. In the
    // rewritten statement it runs from 26 to 29, so substr(25, 4) gives "($1)". The positions
    // refer to the text with $1, not to the one passed to SetSQL.
    EXPECT_EQ(sql.substr(static_cast<size_t>(command.LeftmostBracket() - 1),
                         static_cast<size_t>(command.RightmostBracket() - command.LeftmostBracket() + 1)),
              "($1)");
}

TEST(PgCommand, SizesBatchStatementsToDivideTheRows) {
    TPgSQLCommand command;
    command.SetSQL("insert into t (a, b, c) values (:a, :b, :c)");
    // The protocol counts parameters in 16 bits, so a statement can bind at most 65535 values.
    // With three in each row, 100000 rows are halved to 50000, 25000 and then 12500, which needs
    // 37500 values, while 25000 would need 75000. Halving keeps the batches equal: 8 times 12500
    // is the whole.
    EXPECT_EQ(command.GetBatchIters(100000), 12500);
    // 30000 rows would need 90000 values, so one halving is enough.
    EXPECT_EQ(command.GetBatchIters(30000), 15000);
    EXPECT_EQ(command.GetBatchIters(100), 100);
    command.SetSQL("insert into t (a, b, c) values (1, 2, 3)");
    EXPECT_EQ(command.GetBatchIters(70000), 35000); // no occurrences: 65535 rows at most
}

TEST(PgCommand, RepeatsTextsWithoutParametersWithOneSemicolon) {
    TPgSQLCommand command;
    command.SetSQL("update t set a = a + 1;");
    // The text already ends with a semicolon, and that one has to serve as the separator. Adding
    // another for each repetition would leave empty statements between the updates.
    EXPECT_EQ(command.GetBatchSQL(true, 3, 0),
              "update t set a = a + 1;update t set a = a + 1;update t set a = a + 1;");
}

TEST(PgCommand, SplitsTexts) {
    // An empty text gives no parts at all, not one empty part, while an empty part between two
    // separators is kept.
    EXPECT_EQ(Split("", ','), std::vector<std::string>{});
    EXPECT_EQ(Split("a", ','), std::vector<std::string>{"a"});
    EXPECT_EQ(Split("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
}

TEST(PgCommand, ParametersLoseTheirValueWhenTheirNullFlagIsSet) {
    TPgSQLParamDesc param;
    param.SetValue(5);
    // Setting the flag drops a plain value, even when the flag says "not null". The parameter then
    // reports not null and yet holds an empty value, so a value assigned before this call is lost.
    param.SetNull(false);
    EXPECT_TRUE(VarIsEmpty(param.GetValue()));
    EXPECT_FALSE(param.GetNull());
}

TEST(PgCommand, ParametersKeepTheirObjectWhenTheirNullFlagIsSet) {
    TPgSQLParamDesc param;
    param.SetDataType(dtMemo);
    TCompressedBlob* blob = new TCompressedBlob(false); // one reference, dropped below
    blob->SetAsString("text");
    param.SetObject(blob);
    // The same call as in the test above, but a value held as an object survives it. Code that
    // fills in the object first and sets the flag afterwards depends on this.
    param.SetNull(false);
    EXPECT_EQ(param.GetObject(), blob);
    EXPECT_FALSE(param.GetItemNull(0));
    blob->Free();
}

TEST(PgCommand, CursorsFreeOnlyTheirOwnStatements) {
    // Lives on the stack, so a cursor that freed it would corrupt memory instead of merely
    // releasing it too early.
    TPgSQLStatement given;
    TPgCursor* cursor = new TPgCursor(); // counted reference, dropped below
    cursor->SetStmtHandle(&given);
    // A handle passed in from outside is marked as not the cursor's own, and this is what keeps
    // Free from destroying it.
    EXPECT_FALSE(cursor->NativeStatement());
    // The state alone decides here: a finished cursor refuses further fetches, and one in
    // csFetching allows them.
    cursor->SetState(csFetched);
    EXPECT_FALSE(cursor->CanFetch());
    cursor->SetState(csFetching);
    EXPECT_TRUE(cursor->CanFetch());
    cursor->Free(); // must not free "given"
    // Uses the statement after the cursor has gone, to show that it is still alive and working.
    given.SetFetchMode(false, 7, 0);
    EXPECT_EQ(given.FetchSize(), 7);
}

// ---- transactions ------------------------------------------------------------------------------------

TEST(PgTransaction, BeginsWithTheIsolationLevelAndAccessMode) {
    // ilSnapshot and ilIsolated both run as SERIALIZABLE; only ilIsolated adds DEFERRABLE, which
    // the server honours only for serializable read-only transactions. Each text holds two
    // statements, so it has to go through the simple protocol, as the extended one takes a single
    // statement at a time.
    struct Case {
        TCRIsolationLevel Level;
        bool ReadOnly;
        const char* Text;
    } cases[] = {
        {ilReadCommitted, false, "BEGIN; SET TRANSACTION ISOLATION LEVEL READ COMMITTED"},
        {ilReadUnCommitted, false, "BEGIN; SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED"},
        {ilRepeatableRead, true, "BEGIN; SET TRANSACTION ISOLATION LEVEL REPEATABLE READ READ ONLY"},
        {ilSnapshot, true, "BEGIN; SET TRANSACTION ISOLATION LEVEL SERIALIZABLE READ ONLY"},
        {ilIsolated, true, "BEGIN; SET TRANSACTION ISOLATION LEVEL SERIALIZABLE READ ONLY DEFERRABLE"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPgSQLTransaction::BeginText(c.Level, c.ReadOnly), c.Text);
    // No SQL text corresponds to ilCustom, so it is refused and does not fall back to a default
    // level.
    EXPECT_THROW(TPgSQLTransaction::BeginText(ilCustom, false), Exception);
}

TEST(PgTransaction, RefusesWhatCannotRun) {
    // The checks go through the states in order: no connection, a closed connection, and a
    // transaction that was never started.
    TPgSQLTransaction t;
    EXPECT_THROW(t.StartTransaction(), Exception); // no connection
    TPgSQLConnection c;
    t.AddConnection(&c);
    EXPECT_THROW(t.StartTransaction(), Exception); // connection not open
    EXPECT_THROW(t.Commit(), Exception);           // not active
    // The failed attempts must not leave the connection marked as being in a transaction.
    EXPECT_FALSE(c.GetInTransaction());
}

// ---- values in record buffers ----------------------------------------------------------------------

TEST(PgRecordSetValues, RoundsStoredTimesToTheColumnsPrecision) {
    TPgSQLRecordSet rs;
    rs.SetAutoInitFields(false); // fields of the test's own, no statement to describe
    // The references returned by AddField are used after more fields have been added, so the
    // record set must not move its field descriptions.
    auto& f1 = rs.AddField("t1", dtDateTime);
    f1.SetSubDataType(dtPgTimeStamp);
    // The scale is the precision minus 6, as the type decoder gives it: 1 - 6 = -5. The field
    // keeps it in an unsigned 16-bit value, so the cast wraps it to 65531 and the reader has to
    // take it back as a signed number.
    f1.SetScale(static_cast<std::uint16_t>(-5)); // timestamp(1)
    auto& f0 = rs.AddField("t0", dtTime);
    f0.SetSubDataType(dtPgTime);
    f0.SetScale(static_cast<std::uint16_t>(-6)); // time(0)
    auto& plain = rs.AddField("p", dtDateTime);  // no server precision: kept as given
    // Fixes the offsets and the record size, so it must follow the last AddField and come before
    // the buffer is allocated.
    rs.InitFields();
    std::vector<std::uint8_t> buf(static_cast<size_t>(rs.RecordSize()) + 16);
    // A day number plus 12:34:56.789 as a fraction of a day. The milliseconds differ at each
    // precision: 56.8 with one decimal, 57 with none.
    const double value = 45000 + (12 * 3600 + 34 * 60 + 56.789) / 86400.0;
    const double msecs = TimeStampToMSecs(DateTimeToTimeStamp(value)); // the native form
    // A time goes in as a 32-bit count of milliseconds since midnight, while a timestamp goes in
    // as a double of milliseconds. PutField converts either form.
    const std::int32_t timeMs = DateTimeToTimeStamp(value).Time;
    rs.PutField(f1, buf.data(), &msecs, sizeof msecs);
    rs.PutField(f0, buf.data(), &timeMs, sizeof timeMs);
    rs.PutField(plain, buf.data(), &msecs, sizeof msecs);
    // The record holds days as a double, not the milliseconds passed in. Dropping the whole days
    // and multiplying by 86400 gives seconds since midnight for timestamps and times alike.
    auto seconds = [&](const TFieldDesc& f) {
        double stored = 0;
        std::memcpy(&stored, buf.data() + f.DataOffset(), sizeof stored);
        return std::fmod(stored, 1.0) * 86400.0;
    };
    // Near day 45000 neighbouring doubles lie about 0.6 microseconds apart, so a much tighter
    // tolerance would fail on representation alone.
    EXPECT_NEAR(seconds(f1), 12 * 3600 + 34 * 60 + 56.8, 1e-6);
    EXPECT_NEAR(seconds(f0), 12 * 3600 + 34 * 60 + 57, 1e-6);
    EXPECT_NEAR(seconds(plain), 12 * 3600 + 34 * 60 + 56.789, 1e-6);
}

TEST(PgRecordSetValues, NamesPortableTypesAndInvertsNullOrder) {
    TPgSQLRecordSet rs;
    auto& date = rs.AddField("d", dtPgDate);
    auto& point = rs.AddField("p", dtPgPoint);
    auto& number = rs.AddField("i", dtInt32);
    // Filled in by IsSpecificType when it returns true. A date is described as VARCHAR of 255 and
    // a point as MEMO, while a plain integer returns false, and its outputs are not looked at.
    TDataType type = 0;
    std::string name;
    int len = 0, scale = 0;
    EXPECT_TRUE(rs.IsSpecificType(date, type, name, len, scale));
    EXPECT_EQ(name, "VARCHAR");
    EXPECT_EQ(len, 255);
    EXPECT_TRUE(rs.IsSpecificType(point, type, name, len, scale));
    EXPECT_EQ(name, "MEMO");
    EXPECT_FALSE(rs.IsSpecificType(number, type, name, len, scale));
    TSortColumn column;
    column.FieldDesc = &number;
    // PostgreSQL by default puts nulls last in ascending order. The option is set even for a plain
    // integer column, so it does not depend on a type of the server's own.
    EXPECT_TRUE(rs.GetSortOptions(column).Has(coInvertNullOrder));
}

TEST(PgRecordSetValues, ValueObjectsLiveWithTheirRecord) {
    TPgSQLRecordSet rs;
    rs.SetAutoInitFields(false);
    auto& stamp = rs.AddField("ts", dtPgTimeStamp);
    // Set before the value objects are created, as this subtype decides whether the timestamp
    // object carries a time zone.
    stamp.SetSubDataType(dtPgTimeStampTZ);
    auto& interval = rs.AddField("iv", dtPgInterval);
    rs.InitFields();
    void* a = rs.AllocRecBuf();
    void* b = rs.AllocRecBuf();
    // The order matters: the record has to be initialised before value objects are created in it,
    // and each record gets objects of its own.
    rs.InitRecord(a);
    rs.InitRecord(b);
    rs.CreateComplexFields(a, true);
    rs.CreateComplexFields(b, true);
    auto* ts = dynamic_cast<TPgTimeStamp*>(TPgSQLRecordSet::FieldObject(a, stamp));
    ASSERT_NE(ts, nullptr);
    EXPECT_TRUE(ts->HasTimeZone());
    // A newly created object counts as null until it is given a value; the check on the interval
    // further down shows the other state.
    EXPECT_TRUE(rs.GetNull(stamp, a));
    auto* ia = dynamic_cast<TPgInterval*>(TPgSQLRecordSet::FieldObject(a, interval));
    ia->SetAsString("1 day");
    // Taken from the object and not written as a literal, so the test does not depend on how
    // intervals are formatted.
    const std::string before = ia->AsString();
    // Copies the values, not the pointers. The two records must keep separate objects, or changing
    // b would change a, and freeing both records would release the same object twice.
    rs.CopyComplexFields(a, b, true);
    auto* ib = dynamic_cast<TPgInterval*>(TPgSQLRecordSet::FieldObject(b, interval));
    ASSERT_NE(ib, ia);
    EXPECT_EQ(ib->AsString(), before);
    ib->SetAsString("2 days");
    EXPECT_EQ(ia->AsString(), before);
    EXPECT_FALSE(rs.GetNull(interval, a));
    // The value objects go before the buffers, since the buffers hold the only pointers to them.
    // The field must read as null afterwards, so no dangling pointer stays in the record.
    rs.FreeComplexFields(a, true);
    rs.FreeComplexFields(b, true);
    EXPECT_EQ(TPgSQLRecordSet::FieldObject(a, interval), nullptr);
    TData::FreeRecBuf(a);
    TData::FreeRecBuf(b);
}

TEST(PgRecordSetValues, NumericsCompareByValueNotByText) {
    // As text, "10" would sort before "9", and "0" would differ from "0.000". By value both come
    // out right, and the special values have fixed places: NaN is above Infinity and equal to
    // itself, as in the server's own ordering.
    TPgSQLRecordSet rs;
    // In ascending order; equal neighbours share a rank.
    const std::pair<const char*, int> ordered[] = {{"-Infinity", 0}, {"-10", 1}, {"-9.5", 2},     {"0", 3},
                                                   {"0.000", 3},     {"9", 4},   {"9.5", 5},      {"10", 6},
                                                   {"10.00", 6},     {"100", 7}, {"Infinity", 8}, {"NaN", 9}};
    std::vector<TPgNumeric*> values;
    for (const auto& v : ordered)
        values.push_back(new TPgNumeric(std::string(v.first)));
    // Only the sign of a comparison has a meaning, not its size, so both sides are reduced to -1,
    // 0 or 1.
    auto sign = [](int x) { return (x > 0) - (x < 0); };
    for (size_t i = 0; i < values.size(); ++i)
        for (size_t j = 0; j < values.size(); ++j) {
            // The cast to the base class comes before the pointer loses its type, because the
            // reader takes it back as a TSharedObject. The comparison gets the address of this
            // pointer, just as a record field would hold it.
            void* key = static_cast<TSharedObject*>(values[i]);
            void* stored = static_cast<TSharedObject*>(values[j]);
            const int result = rs.InternalCompareFieldValue(&key, 0, dtPgNumeric, &stored, 0, dtPgNumeric,
                                                            false, false, TCompareOptions());
            EXPECT_EQ(sign(result), sign(ordered[i].second - ordered[j].second))
                << ordered[i].first << " vs " << ordered[j].first;
        }
    // A key given as text compares by value too.
    void* nine = static_cast<TSharedObject*>(values[5]);
    EXPECT_GT(rs.InternalCompareFieldValue("10", 2, dtString, &nine, 0, dtPgNumeric, false, false,
                                           TCompareOptions()),
              0);
    for (TPgNumeric* v : values)
        v->Free();
}

// ---- protocol and wire formats ----------------------------------------------------------------------

TEST(PgCommand, ChoosesTheSimpleOrTheExtendedProtocol) {
    // With pvAuto, an insert goes by the simple protocol unless a parameter's type, such as a
    // double or a memo, calls for the extended one. A select uses the extended protocol unless
    // simple execution is asked for. Version 2.0 has no extended protocol, so pv20 forces the
    // simple one, while an explicit pv30 sends even the plain insert by the extended one.
    struct Case {
        const char* Name;
        const char* SQL;
        TDataType ParamType;
        TProtocolVersion Version;
        bool SimpleQueryExecute;
        bool Simple;
    } cases[] = {
        {"insert with integers and texts", "insert into t values (:a)", dtInteger, pvAuto, false, true},
        {"insert with a double", "insert into t values (:a)", dtFloat, pvAuto, false, false},
        {"insert with a memo", "insert into t values (:a)", dtMemo, pvAuto, false, false},
        {"select", "select * from t where a = :a", dtInteger, pvAuto, false, false},
        {"select, simple execution asked for", "select * from t where a = :a", dtInteger, pvAuto, true, true},
        {"select on a 2.0 connection", "select * from t", dtInteger, pv20, false, true},
        {"insert on a 3.0 connection", "insert into t values (:a)", dtInteger, pv30, false, false},
        {"execute block", "EXECUTE p(:a)", dtInteger, pvAuto, false, true},
    };
    for (const Case& k : cases) {
        TPgSQLConnection c;
        c.SetProp(prProtocolVersion, static_cast<int>(k.Version));
        TPgSQLCommand cmd;
        cmd.SetConnection(&c);
        cmd.SetProp(prSimpleQueryExecute, k.SimpleQueryExecute);
        // The parameters exist only after this scan of the text, so their types are set
        // afterwards.
        cmd.SetSQL(k.SQL);
        for (int i = 0; i < cmd.Params().Count(); ++i)
            cmd.Params()[i]->SetDataType(k.ParamType);
        EXPECT_EQ(cmd.UseSimpleProtocol(), k.Simple) << k.Name;
    }
}

TEST(PgCommand, ChoosesTheWireFormatOfValues) {
    TPgSQLConnection c;
    TPgSQLCommand cmd;
    cmd.SetConnection(&c);
    // 1 is the binary format and 0 is text. The direction matters: a dtPgSingle is sent in binary
    // as a parameter but read as text in a column.
    struct Case {
        TDataType Type;
        bool IsField;
        int Format;
    } cases[] = {
        {dtInt32, true, 1},    {dtString, true, 0},    {dtGuid, false, 0},       {dtPgNumeric, true, 1},
        {dtPgSingle, true, 0}, {dtPgSingle, false, 1}, {dtPgInterval, false, 1}, {dtPgPoint, true, 0},
        {dtObject, true, 0},   {dtPgGis, true, 0},     {dtMemo, true, 1},
    };
    for (const Case& k : cases)
        EXPECT_EQ(cmd.GetFormatCode(k.Type, -1, 0, k.IsField), k.Format) << k.Type;
    // Changed on the connection after the command was attached, so the command must consult its
    // connection on each call. The interval parameter goes from binary to text, and the point and
    // single columns from text to binary.
    c.SetProp(prIntervalAsString, true);
    c.SetProp(prEnableGeometrics, true);
    c.SetProp(prProtocolVersion, static_cast<int>(pv30));
    EXPECT_EQ(cmd.GetFormatCode(dtPgInterval, -1, 0, false), 0);
    EXPECT_EQ(cmd.GetFormatCode(dtPgPoint, -1, 0, true), 1);
    EXPECT_EQ(cmd.GetFormatCode(dtPgSingle, -1, 0, true), 1);
    // Overrides the format chosen by type for columns only, which is why the same integer type
    // gives 0 as a column and 1 as a parameter.
    cmd.SetFieldsAsText(true);
    EXPECT_EQ(cmd.GetFormatCode(dtInt32, -1, 0, true), 0);
    EXPECT_EQ(cmd.GetFormatCode(dtInt32, -1, 0, false), 1); // parameters are not columns
}
