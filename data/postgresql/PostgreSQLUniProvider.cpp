// The PostgreSQL provider: its registration under "PostgreSQL", the class
// factory, the option lists (names, kinds, defaults, property ids), the
// {fn} templates and macros of its SQL formatter, the connection-string keys
// and the small services.
#include "data/postgresql/PostgreSQLUniProvider.h"
#include "data/postgresql/PgScriptProcessor.h"
#include "data/postgresql/PgServerEnumerator.h"

#include "data/access/AccessAssert.h"
#include "data/access/DAConsts.h"
#include "data/postgresql/PgConnectionPool.h"
#include "data/postgresql/PgDataTypeMapUni.h"
#include "data/postgresql/PgDump.h"
#include "data/postgresql/PgLargeObject.h"
#include "data/postgresql/PgParser.h"
#include "data/postgresql/PgSQLAlerter.h"
#include "data/postgresql/PgServicesUni.h"
#include "data/postgresql/detail/PgProviderTexts.h"
#include "framework/Cleanup.h"
#include "framework/KeyValueLists.h"
#include "framework/NumberFormat.h"
#include "net/CRVioSocket.h"

#include <mutex>

namespace txt = postgresql_detail::pgprov;

namespace {

// Shared by the connection option list and the connection-string builder, so both know the same
// value names. A name changed here changes in both places; the same holds for the SSL mode and
// protocol version below.
TEnumTypeInfo IPVersionInfo() {
    return {"TIPVersion", {"ivIPv4", "ivIPv6", "ivIPBoth"}, 0};
}
TEnumTypeInfo SSLModeInfo() {
    return {"TSSLMode", {"smDisable", "smRequire", "smPrefer", "smAllow", "smVerifyCA", "smVerifyFull"}, 0};
}
TEnumTypeInfo ProtocolVersionInfo() {
    return {"TProtocolVersion", {"pv20", "pv30", "pvAuto"}, 0};
}
// The names stand in the order of the enum in the header, _smInsert = 0 and _smPost = 1. Keep the
// two in step, because the option's default is passed as a number.
TEnumTypeInfo SequenceModeInfo() {
    return {"_TSequenceMode", {"_smInsert", "_smPost"}, 0};
}
// Same order as _TPgDumpMode: _dmAll = 0, _dmData = 1, _dmSchema = 2.
TEnumTypeInfo DumpModeInfo() {
    return {"_TPgDumpMode", {"_dmAll", "_dmData", "_dmSchema"}, 0};
}

// Names the class an option applies to. The list is a function-local static, built on the first
// call and kept until program end, so the returned reference stays valid for the options that are
// given it.
const TOptionClasses& ConnectionClasses() {
    static const TOptionClasses classes{&typeid(TPgSQLConnection)};
    return classes;
}
const TOptionClasses& CommandClasses() {
    static const TOptionClasses classes{&typeid(TPgSQLCommand)};
    return classes;
}
const TOptionClasses& RecordSetClasses() {
    static const TOptionClasses classes{&typeid(TPgSQLRecordSet)};
    return classes;
}
// Dataset options are divided between two classes: those listed with this one concern the dataset
// service, those listed with RecordSetClasses the record set.
const TOptionClasses& ServiceClasses() {
    static const TOptionClasses classes{&typeid(TCustomPgDataSetService)};
    return classes;
}
// The provider's loader and dump processor are used directly, with their
// own properties: no universal loader or dump component takes these lists,
// so their options are listed but reach no object through them.
const TOptionClasses& NoClasses() {
    static const TOptionClasses classes;
    return classes;
}

// The four Add helpers wrap the default in a Variant and hand the new option over to the list by
// unique_ptr. Without a Default argument the option's default is an empty string.
void AddString(TOptionsList& List, const char* Name, int Prop, const TOptionClasses& Classes,
               const std::string& Default = std::string()) {
    List.Add(std::make_unique<TStringOption>(Name, Prop, Classes, Variant(Default)));
}
void AddInteger(TOptionsList& List, const char* Name, int Prop, const TOptionClasses& Classes, int Default) {
    List.Add(std::make_unique<TIntegerOption>(Name, Prop, Classes, Variant(Default)));
}
void AddBoolean(TOptionsList& List, const char* Name, int Prop, const TOptionClasses& Classes, bool Default) {
    List.Add(std::make_unique<TBooleanOption>(Name, Prop, Classes, Variant(Default)));
}
// The enum default arrives as a plain int, so the compiler does not check that it belongs to the
// enum described by Info; the caller has to pass a matching pair.
void AddEnum(TOptionsList& List, const char* Name, int Prop, const TOptionClasses& Classes, int Default,
             TEnumTypeInfo Info) {
    List.Add(std::make_unique<TEnumeratorOption>(Name, Prop, Classes, Variant(Default), std::move(Info)));
}

} // namespace

// ---- option lists -------------------------------------------------------------------------

void TCustomPostgreSQLUniProvider::CreateConnectionOptions() {
    // An existing list is left as it is, so calling this again adds no option twice. The other
    // Create methods keep the same rule.
    if (FConnectionOptions) return;
    FConnectionOptions = NewOptionsList();
    TOptionsList& l = *FConnectionOptions;
    const TOptionClasses& c = ConnectionClasses();
    AddString(l, "ApplicationName", prApplicationName, c);
    // The connection-string builder states its defaults separately, for instance 15 again for
    // Connection Timeout. Change a default in both places, or an option and its connection-string
    // key will start from different values.
    AddInteger(l, "ConnectionTimeout", prConnectionTimeout, c, 15);
    AddInteger(l, "CommandTimeout", prCommandTimeout, c, 0);
    AddEnum(l, "IPVersion", prIPVersion, c, ivIPv4, IPVersionInfo());
    AddString(l, "MessagesCharset", prMessagesCharset, c);
    AddBoolean(l, "MultipleConnections", prMultipleConnections, c, true);
    AddBoolean(l, "UuidWithBraces", prUuidWithBraces, c, true);
    AddEnum(l, "SSLMode", prSSLMode, c, smDisable, SSLModeInfo());
    AddString(l, "SSLCACert", prSSLCA, c);
    AddString(l, "SSLCert", prSSLCert, c);
    AddString(l, "SSLKey", prSSLKey, c);
    AddString(l, "SSLCipherList", prSSLCipher, c);
    AddBoolean(l, "UseHttp", prUseHttp, c, false);
    AddString(l, "HttpUrl", prHttpUrl, c);
    AddString(l, "HttpUsername", prHttpUsername, c);
    AddString(l, "HttpPassword", prHttpPassword, c);
    AddString(l, "ProxyHostname", prProxyHostname, c);
    AddInteger(l, "ProxyPort", prProxyPort, c, 0);
    AddString(l, "ProxyUsername", prProxyUsername, c);
    AddString(l, "ProxyPassword", prProxyPassword, c);
    AddBoolean(l, "HttpTrustServerCertificate", prHttpTrustServerCertificate, c, false);
}

void TPostgreSQLUniProvider::CreateConnectionOptions() {
    // This check has to come before the inherited call. The inherited method returns quietly when
    // the list exists, so without a check here a second call would add the four options below once
    // more. On the first call the inherited method makes the list with 21 options, and this one
    // brings it to 25.
    if (FConnectionOptions) return;
    TCustomPostgreSQLUniProvider::CreateConnectionOptions();
    // Relies on the inherited call having created the list; it is dereferenced without a further
    // test.
    TOptionsList& l = *FConnectionOptions;
    const TOptionClasses& c = ConnectionClasses();
    AddString(l, "Charset", prCharset, c);
    AddEnum(l, "ProtocolVersion", prProtocolVersion, c, pvAuto, ProtocolVersionInfo());
    AddString(l, "Schema", prSchema, c);
    AddBoolean(l, "UseUnicode", prUseUnicode, c, false);
}

void TCustomPostgreSQLUniProvider::CreateSQLOptions() {
    if (FSQLOptions) return;
    FSQLOptions = NewOptionsList();
    TOptionsList& l = *FSQLOptions;
    const TOptionClasses& c = CommandClasses();
    // The same property id appears in the connection, command and record set lists, each time with
    // a different class, so the class is what tells the three timeouts apart.
    AddInteger(l, "CommandTimeout", prCommandTimeout, c, 0);
    // The option name and the property id differ here: what users set as UnpreparedExecute reaches
    // the object as prSimpleQueryExecute. The dataset list does the same.
    AddBoolean(l, "UnpreparedExecute", prSimpleQueryExecute, c, false);
    AddBoolean(l, "UseParamTypes", prUseParamTypes, c, false);
}

void TCustomPostgreSQLUniProvider::CreateDataSetOptions() {
    if (FDataSetOptions) return;
    FDataSetOptions = NewOptionsList();
    TOptionsList& l = *FDataSetOptions;
    const TOptionClasses& r = RecordSetClasses();
    const TOptionClasses& s = ServiceClasses();
    // The last but one argument decides the receiver: s sends the option to the dataset service, r
    // to the record set. With the wrong one the property id would be directed at a class it was
    // not meant for.
    AddBoolean(l, "AutoDeleteBlob", prAutoDeleteBlob, s, true);
    AddBoolean(l, "CacheBlobs", prCacheBlobs, r, true);
    AddInteger(l, "CommandTimeout", prCommandTimeout, r, 0);
    AddBoolean(l, "CursorWithHold", prCursorWithHold, r, false);
    AddBoolean(l, "DeferredBlobRead", prDeferredBlobRead, r, true);
    AddBoolean(l, "ExtendedFieldsInfo", prExtendedFieldsInfo, r, true);
    AddBoolean(l, "FetchAll", prFetchAll, r, true);
    AddString(l, "KeySequence", prKeySequence, s);
    AddBoolean(l, "OIDAsInt", prOIDAsInt, r, false);
    AddInteger(l, "PrefetchRows", prPrefetchRows, r, 0);
    // The default _smPost is 1, the second name in SequenceModeInfo.
    AddEnum(l, "SequenceMode", prSequenceMode, s, _smPost, SequenceModeInfo());
    AddBoolean(l, "UnknownAsString", prUnknownAsString, r, false);
    AddBoolean(l, "UnpreparedExecute", prSimpleQueryExecute, r, false);
    AddBoolean(l, "UseParamTypes", prUseParamTypes, r, false);
}

void TCustomPostgreSQLUniProvider::CreateScriptOptions() {
    // There are no script options, but the list is still created, so the member is an empty list
    // and not null after this call.
    if (!FScriptOptions) FScriptOptions = NewOptionsList();
}

void TCustomPostgreSQLUniProvider::CreateLoaderOptions() {
    if (FLoaderOptions) return;
    FLoaderOptions = NewOptionsList();
    TOptionsList& l = *FLoaderOptions;
    const TOptionClasses& c = NoClasses();
    // NoClasses gives an empty class list, so these entries supply names, kinds and defaults
    // without naming a class to receive them. The dump options below are built the same way.
    AddBoolean(l, "TextMode", prTextMode, c, false);
    AddInteger(l, "BufferSize", prBufferSize, c, 8192);
    AddBoolean(l, "QuoteNames", prQuoteNames, c, false);
}

void TCustomPostgreSQLUniProvider::CreateDumpOptions() {
    if (FDumpOptions) return;
    FDumpOptions = NewOptionsList();
    TOptionsList& l = *FDumpOptions;
    const TOptionClasses& c = NoClasses();
    AddBoolean(l, "CreateConstraints", prCreateConstraints, c, true);
    AddBoolean(l, "UseIdentity", prUseIdentity, c, false);
    AddBoolean(l, "AddDelete", prAddDelete, c, true);
    // _dmAll is 0, the first name in DumpModeInfo.
    AddEnum(l, "Mode", prDumpMode, c, _dmAll, DumpModeInfo());
    AddBoolean(l, "BackupDatabase", prDumpDatabase, c, false);
    AddBoolean(l, "BackupSchemas", prDumpSchemas, c, true);
    AddBoolean(l, "BackupLanguages", prDumpLanguages, c, true);
    AddBoolean(l, "BackupDomains", prDumpDomains, c, true);
    AddBoolean(l, "BackupTypes", prDumpTypes, c, true);
    AddBoolean(l, "BackupTables", prDumpTables, c, true);
    AddBoolean(l, "BackupViews", prDumpViews, c, true);
    AddBoolean(l, "BackupSequences", prDumpSequences, c, true);
    AddBoolean(l, "BackupStoredProcs", prDumpProcs, c, true);
    AddBoolean(l, "BackupTriggers", prDumpTriggers, c, true);
    AddBoolean(l, "BackupIndexes", prDumpIndexes, c, true);
    AddString(l, "SchemaNames", prSchemaNames, c);
    AddString(l, "ObjectNames", prObjectNames, c);
}

// ---- class factory ---------------------------------------------------------------------------

void TCustomPostgreSQLUniProvider::SetConnectionDefaults(TCRConnection& Connection) {
    // Run from two places: the creator in GetConnectionClass, for new connections, and
    // SetObjectProps, each time options are applied to a connection. A switch changed by hand on a
    // connection is therefore set back by the next SetObjectProps.
    Connection.SetProp(prEnablePgTimeStamps, false);
    Connection.SetProp(prEnableGeometrics, false);
    Connection.SetProp(prEnableComposites, false);
    Connection.SetProp(prEnableDomains, true);
    Connection.SetProp(prIntervalAsString, true);
}

TCRConnectionClass TCustomPostgreSQLUniProvider::GetConnectionClass() {
    // Built by hand instead of with ClassRefOf because the creator has more to do than construct:
    // it sets the defaults before it returns the connection, so no caller receives one without
    // them. The lambda needs no capture, since SetConnectionDefaults is static. The type_info
    // beside it identifies the concrete class.
    return TCRConnectionClass(
        []() -> std::unique_ptr<TCRConnection> {
            auto connection = std::make_unique<TPgSQLConnection>();
            SetConnectionDefaults(*connection);
            return connection;
        },
        &typeid(TPgSQLConnection));
}

TSQLParserClass TCustomPostgreSQLUniProvider::GetParserClass() {
    // TPgSqlFormatter uses the same parser, so SQL is split by the same lexical rules in both
    // places.
    return NewSQLParser<TPgParser>;
}

TConnectDialogServiceClass TCustomPostgreSQLUniProvider::GetConnectDialogServiceClass() {
    // ClassRefOf takes the concrete class first and the base class second. The getters that follow
    // this pattern let the data-access layer create PostgreSQL objects while it knows just the
    // base type.
    return ClassRefOf<TPgConnectDialogService, TConnectDialogService>();
}

TUniSqlFormatterClass TCustomPostgreSQLUniProvider::GetSqlFormatterClass() {
    return ClassRefOf<TPgSqlFormatter, TUniSqlFormatter>();
}

TDADataSetServiceClass TCustomPostgreSQLUniProvider::GetDataSetServiceClass() {
    return PgDataSetServiceClass();
}

TConverterManagerClass TCustomPostgreSQLUniProvider::GetConverterManagerClass() {
    return ClassRefOf<TPgConverterManager, TConverterManager>();
}

TCRConnectionParametersClass TCustomPostgreSQLUniProvider::GetConnectionParametersClass() {
    return ClassRefOf<TPgConnectionParameters, TCRConnectionParameters>();
}
TCRConnectionPoolManagerClass TCustomPostgreSQLUniProvider::GetConnectionPoolingManagerClass() {
    return ClassRefOf<TPgConnectionPoolManager, TCRConnectionPoolManager>();
}
TCRServerEnumeratorClass TCustomPostgreSQLUniProvider::GetServerEnumeratorClass() {
    return ClassRefOf<TPgServerEnumerator, TCRServerEnumerator>();
}
TDAScriptProcessorClass TCustomPostgreSQLUniProvider::GetScriptProcessorClass() {
    return ClassRefOf<TPgScriptProcessor, TDAScriptProcessor>();
}
TCRAlerterClass TCustomPostgreSQLUniProvider::GetAlerterClass() {
    return ClassRefOf<TPgSQLAlerter, TCRAlerter>();
}
TDADumpProcessorClass TCustomPostgreSQLUniProvider::GetDumpProcessorClass() {
    return ClassRefOf<TCustomPgDumpProcessor, TDADumpProcessor>();
}
TDAFieldTypeMapClass TCustomPostgreSQLUniProvider::GetFieldTypeMapClass() {
    return ClassRefOf<TCustomPgFieldTypeMap, TDAFieldTypeMap>();
}

bool TCustomPostgreSQLUniProvider::IsParamObjectType(const TParam& Param) {
    // Adds cursors to the types the base class already treats as objects. Keep this in step with
    // CreateParamObject, which has to be able to make an object for each type accepted here.
    return Param.DataType() == ftCursor || TUniProvider::IsParamObjectType(Param);
}

TSharedObject* TCustomPostgreSQLUniProvider::CreateParamObject(const TParam& Param, bool IsUnicode) {
    // The types with a PostgreSQL object of their own are tested first, and the rest go to the
    // base class. Each call makes a new object, so two cursor parameters do not share one.
    if (Param.DataType() == ftCursor) return new TPgRefCursor();
    if (Param.DataType() == ftOraBlob) return new TPgSQLLargeObject(nullptr);
    return TUniProvider::CreateParamObject(Param, IsUnicode);
}

void TCustomPostgreSQLUniProvider::SetObjectProps(void* Obj, const std::type_info& ObjClass,
                                                  TStrings& Options) {
    // Compares the exact type, so a class derived from TPgSQLConnection would take the general
    // path at the end. The caller must pass the type_info that belongs to Obj: the cast from void*
    // is unchecked, and a wrong pair would be undefined behaviour.
    if (ObjClass == typeid(TPgSQLConnection)) {
        auto* connection = static_cast<TPgSQLConnection*>(Obj);
        // The defaults go in before the options, so a value that the options set for the same
        // property is the one that remains.
        SetConnectionDefaults(*connection);
        // The cast to TCRConnection* selects the base overload that takes a connection and
        // options. It also converts the pointer properly to the base type, which a plain void*
        // cannot do.
        TUniProvider::SetObjectProps(static_cast<TCRConnection*>(connection), Options);
        return;
    }
    TUniProvider::SetObjectProps(Obj, ObjClass, Options);
}

int TCustomPostgreSQLUniProvider::GetSocket(TCustomDAConnection& Connection) {
    // The cast gives null both for a null pointer and for a connection of another provider, and
    // the assertion below catches either case.
    auto* connection = dynamic_cast<TPgSQLConnection*>(Connection.IConnection());
    // The conditions are evaluated from left to right and stop at the first failure, so each
    // pointer is tested before the next call goes through it. Keep this order when adding a step.
    ACCESS_ASSERT(connection && connection->GetConnected() && connection->GetProtocol() &&
                      connection->GetProtocol()->Net() && connection->GetProtocol()->Net()->Vio(),
                  txt::AssertionFailure, txt::UnitProvider);
    // A descriptor can be had just from a TCRVioSocket. A connection that runs over another kind
    // of Vio gives null here and fails the second assertion, even though it is open.
    auto* socket = dynamic_cast<TCRVioSocket*>(connection->GetProtocol()->Net()->Vio());
    ACCESS_ASSERT(socket != nullptr, txt::AssertionFailure, txt::UnitProvider);
    return socket->GetSocket();
}

TConnectionStringBuilderClass TPostgreSQLUniProvider::GetConnectionStringClass() {
    return ClassRefOf<TPgConnectionStringBuilder, TConnectionStringBuilder, TConnectionStringSetProp,
                      TConnectionStringGetProp>();
}

// ---- formatter -----------------------------------------------------------------------------------

const TStrValueStringList& PgFunctions() {
    // The table and its flag are both static. call_once makes one thread fill the table while
    // others wait, so a returned reference refers to a filled table.
    static TStrValueStringList functions;
    static std::once_flag filled;
    std::call_once(filled, [] {
        TStrValueStringList* list = &functions;
        // A plain %s takes the next argument, while %1:s takes an argument by its position,
        // counted from 0. LOCATE('b', 'abc') becomes STRPOS('abc', 'b'), because STRPOS wants the
        // searched text first. DATEADD(day, 3, d) becomes (d + INTERVAL' 3 day'), with amount and
        // unit inside the quoted literal. DATEDIFF(day, a, b) becomes EXTRACT(day FROM (b - a)),
        // so the result is positive when b is the later one.
        const char* const entries[][2] = {
            {"USER", "USER()"},
            {"CHAR_LENGTH", "CHAR_LENGTH(%s)"},
            {"LOCATE", "STRPOS(%1:s, %0:s)"},
            {"SUBSTRING", "SUBSTRING(%s, %s, %s)"},
            {"CONCAT", "%s || %s"},
            {"CHAR", "CHR(%s)"},
            {"TRIM", "TRIM(%s)"},
            {"TRUNCATE", "TRUNC(%s, %s)"},
            {"CEILING", "CEILING(%s)"},
            {"UPPER", "UPPER(%s)"},
            {"LOWER", "LOWER(%s)"},
            {"CURRENT_DATE", "CURRENT_DATE"},
            {"YEAR", "EXTRACT(YEAR FROM %s)"},
            {"MONTH", "EXTRACT(MONTH FROM %s)"},
            {"DAY", "EXTRACT(DAY FROM %s)"},
            {"DATEADD", "(%2:s + INTERVAL' %1:s %0:s')"},
            {"DATEDIFF", "EXTRACT(%s FROM (%2:s - %1:s))"},
            {"__DATE_TIME_LITERAL", "TIMESTAMP %s"},
            {"__DATE_LITERAL", "DATE %s"},
            {"__TIME_LITERAL", "TIME %s"},
            {"TODATE", "CAST(%s AS TIMESTAMP)"},
            {"TONUMBER", "CAST(%s AS NUMERIC)"},
            {"TOCHAR", "CAST(%s AS VARCHAR)"},
        };
        for (const auto& e : entries)
            list->Add(e[0], e[1]);
    });
    // TPgSqlFormatter keeps the address of this table, which is possible because the static lives
    // until program end.
    return functions;
}

const TStrValueStringList& PgMacros() {
    static TStrValueStringList macros;
    static std::once_flag filled;
    std::call_once(filled, [] {
        macros.Add("PROVIDER", "PostgreSQL");
        macros.Add("POSTGRESQL", "");
        // PostgreSQL has no type called DATETIME or plain DOUBLE, so these macros turn the
        // portable names into the server's own.
        macros.Add("DATETIME", "TIMESTAMP");
        macros.Add("DOUBLE", "DOUBLE PRECISION");
        macros.Add("VARCHAR", "VARCHAR");
    });
    return macros;
}

TPgSqlFormatter::TPgSqlFormatter() {
    // The formatter stores pointers to the process-wide tables, not copies. All formatters of this
    // class share them, so a change made through one would show in the others.
    FFunctions = &PgFunctions();
    FPredefinedMacros = &PgMacros();
    SetParserClass(NewSQLParser<TPgParser>);
}

// ---- connection strings ----------------------------------------------------------------------

void TCustomPgConnectionStringBuilder::InitParams() {
    // The inherited keys are set up first, then the PostgreSQL ones are added;
    // TPgConnectionStringBuilder continues the same chain with its own.
    TCRConnectionStringBuilder::InitParams();
    // Each entry gives the main key, its synonyms, the property id, the value type and the
    // default. Host=db1, Server=db1 and Data Source=db1 thus all set prServer to db1.
    AddParam(ppNormal, "Data Source", {"Server", "Host"}, prServer, varString, "");
    AddParam(ppNormal, "Database", {}, prDatabase, varString, "");
    AddParam(ppNormal, "User ID", {"UserID", "UID", "User", "User Name", "UserName"}, prUsername, varString,
             "");
    AddParam(ppNormal, "Password", {"PWD"}, prPassword, varString, "");
    AddParam(ppNormal, "Connection Timeout", {"ConnectionTimeout", "Connect Timeout", "ConnectTimeout"},
             prConnectionTimeout, varInteger, 15);
    AddParam(ppNormal, "IP Version", {"IPVersion"}, prIPVersion, varEnum, static_cast<int>(ivIPv4),
             IPVersionInfo());
    AddParam(ppNormal, "SSL CA Cert", {"SSL CACert"}, prSSLCA, varString, "");
    AddParam(ppNormal, "SSL Cert", {}, prSSLCert, varString, "");
    // The spellings with Chipher are synonyms in their own right. Removing them would leave
    // existing connection strings that use them without a matching key.
    AddParam(ppNormal, "SSL Cipher List",
             {"SSL Cipher", "SSL Chipher List", "SSL CipherList", "SSL ChipherList"}, prSSLCipher, varString,
             "");
    AddParam(ppNormal, "SSL Key", {}, prSSLKey, varString, "");
    AddParam(ppNormal, "SSL Mode", {}, prSSLMode, varEnum, static_cast<int>(smDisable), SSLModeInfo());
    AddParam(ppNormal, "Use Http", {"UseHttp"}, prUseHttp, varBoolean, false);
    AddParam(ppNormal, "Http Url", {}, prHttpUrl, varString, "");
    AddParam(ppNormal, "Http User Name", {"Http Username"}, prHttpUsername, varString, "");
    AddParam(ppNormal, "Http Password", {}, prHttpPassword, varString, "");
    AddParam(ppNormal, "Http Trust Server Certificate", {"HttpTrustServerCertificate"},
             prHttpTrustServerCertificate, varBoolean, false);
    AddParam(ppNormal, "Proxy Host Name", {"Proxy Hostname"}, prProxyHostname, varString, "");
    AddParam(ppNormal, "Proxy Port", {}, prProxyPort, varInteger, 0);
    AddParam(ppNormal, "Proxy User Name", {"Proxy Username"}, prProxyUsername, varString, "");
    AddParam(ppNormal, "Proxy Password", {}, prProxyPassword, varString, "");
}

void TPgConnectionStringBuilder::InitParams() {
    TCustomPgConnectionStringBuilder::InitParams();
    // Uses the same names and the same default, pvAuto, as the ProtocolVersion option in
    // CreateConnectionOptions.
    AddParam(ppNormal, "Protocol", {"Protocol Version", "ProtocolVersion"}, prProtocolVersion, varEnum,
             static_cast<int>(pvAuto), ProtocolVersionInfo());
    AddParam(ppNormal, "Port", {}, prPort, varInteger, PgDefValPort, {}, std::string(), {Variant(0)});
    AddParam(ppNormal, "Schema", {"Initial Schema", "InitialSchema"}, prSchema, varString, "");
    AddParam(ppNormal, "Character Set", {"CharacterSet", "Charset"}, prCharset, varString, "");
    AddParam(ppNormal, "Use Unicode", {"UseUnicode"}, prUseUnicode, varBoolean, false);
    // This key and the next are added at this level, although the matching options are already in
    // the list of TCustomPostgreSQLUniProvider. A builder derived directly from
    // TCustomPgConnectionStringBuilder would lack both keys.
    AddParam(ppNormal, "Multiple Connections", {"MultipleConnections"}, prMultipleConnections, varBoolean,
             true);
    AddParam(ppNormal, "Uuid With Braces", {"UuidWithBraces"}, prUuidWithBraces, varBoolean, true);
}

// ---- module start and end -------------------------------------------------------------------------

namespace {

std::once_flag RegisterOnce;

void RegisterProvider() {
    // The types are initialised before the provider is registered, so that code finding the
    // provider in the registry does not meet unprepared types.
    InitPgTypes();
    UniProviders().RegisterProvider(UniProviderClassOf<TPostgreSQLUniProvider>());
    // The results are dropped on purpose: these two calls fill the tables now, at registration,
    // instead of at the first formatter.
    PgFunctions();
    PgMacros();
}

// Registers the provider at program start and takes it out at the end.
struct ModuleRegistration {
    // Runs while the static objects of the program are constructed, before main when linked in the
    // usual way. The function and macro tables are completed inside this constructor, so they are
    // destroyed after this object and still exist while its destructor runs.
    ModuleRegistration() { InitPostgreSQLUniProvider(); }
    // Destructors are noexcept by default, and an exception leaving one would end the program, so
    // the work goes through RunInDestructor.
    ~ModuleRegistration() {
        RunInDestructor([] { FinalizePostgreSQLUniProvider(); });
    }
} Registration;

} // namespace

void InitPostgreSQLUniProvider() {
    // If RegisterProvider throws, call_once leaves the flag unset and the next call tries again.
    std::call_once(RegisterOnce, RegisterProvider);
    // Covers a start after FinalizePostgreSQLUniProvider: the flag is still set then, so call_once
    // does nothing, and the missing registry entry is what triggers a new registration. On the
    // first call the provider is already found here, and nothing is registered twice.
    if (!UniProviders().GetProvider(TPostgreSQLUniProvider::GetProviderName())) RegisterProvider();
}

void FinalizePostgreSQLUniProvider() {
    // Removes just the registry entry. RegisterOnce and the filled tables stay as they are, and a
    // later InitPostgreSQLUniProvider puts the entry back.
    UniProviders().UnRegisterProvider(UniProviderClassOf<TPostgreSQLUniProvider>());
}
