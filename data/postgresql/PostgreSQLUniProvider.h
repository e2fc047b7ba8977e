// The PostgreSQL provider as the data-access layer finds it by the name
// "PostgreSQL": the factory of the provider's classes, its option lists, the
// SQL formatter with its {fn} templates and macros, and small services.
#pragma once

#include "data/access/DBAccess.h"
#include "data/access/UniProvider.h"
#include "data/access/UniSqlFormatter.h"
#include "data/postgresql/PgClassesUni.h"

#include <string>

class TStrValueStringList;

// The sequence and dump modes the dataset and dump options name.
enum _TSequenceMode : std::uint8_t { _smInsert = 0, _smPost = 1 };
enum _TPgDumpMode : std::uint8_t { _dmAll = 0, _dmData = 1, _dmSchema = 2 };

// The provider classes and option lists shared by the PostgreSQL providers.
// The registry keeps one object per process; it is read-only once built.
class TCustomPostgreSQLUniProvider : public TUniProvider {
public:
    explicit TCustomPostgreSQLUniProvider(TComponent* Owner) : TUniProvider(Owner) {}
    const char* ClassName() const noexcept override { return "TCustomPostgreSQLUniProvider"; }

    void CreateConnectionOptions() override;
    void CreateSQLOptions() override;
    void CreateDataSetOptions() override;
    void CreateScriptOptions() override;
    void CreateLoaderOptions() override;
    void CreateDumpOptions() override;

    bool IsDatabaseSupported() override { return true; }
    bool IsPortSupported() override { return true; }

    // A connection made here takes the universal layer's type switches:
    // date-times as platform date-times, geometric values and composite rows
    // as text, domains followed to their base types, intervals as text.
    TCRConnectionClass GetConnectionClass() override;
    TSQLParserClass GetParserClass() override;
    TConnectDialogServiceClass GetConnectDialogServiceClass() override;
    TUniSqlFormatterClass GetSqlFormatterClass() override;
    TConverterManagerClass GetConverterManagerClass() override;
    TDADataSetServiceClass GetDataSetServiceClass() override;
    TDAFieldTypeMapClass GetFieldTypeMapClass() override;
    // The pool key and manager of PostgreSQL connections.
    TCRConnectionParametersClass GetConnectionParametersClass() override;
    TCRConnectionPoolManagerClass GetConnectionPoolingManagerClass() override;
    // The server enumerator, script processor, alerter and dump processor
    // of PostgreSQL.
    TCRServerEnumeratorClass GetServerEnumeratorClass() override;
    TDAScriptProcessorClass GetScriptProcessorClass() override;
    TCRAlerterClass GetAlerterClass() override;
    TDADumpProcessorClass GetDumpProcessorClass() override;

    // Cursor parameters hold reference cursors, large-object parameters
    // large objects.
    bool IsParamObjectType(const TParam& Param) override;
    TSharedObject* CreateParamObject(const TParam& Param, bool IsUnicode) override;

    void SetObjectProps(void* Obj, const std::type_info& ObjClass, TStrings& Options) override;
    // The five switches above, on a connection of this provider.
    static void SetConnectionDefaults(TCRConnection& Connection);

    // The socket under an open connection component's provider connection;
    // a closed one is an assertion failure.
    static int GetSocket(TCustomDAConnection& Connection);

    std::string ProviderName() const override { return TUniProvider::GetProviderName(); }
};

// The provider registered as "PostgreSQL".
class TPostgreSQLUniProvider : public TCustomPostgreSQLUniProvider {
public:
    explicit TPostgreSQLUniProvider(TComponent* Owner) : TCustomPostgreSQLUniProvider(Owner) {}
    const char* ClassName() const noexcept override { return "TPostgreSQLUniProvider"; }

    void CreateConnectionOptions() override;
    static std::string GetProviderName() { return "PostgreSQL"; }
    static TConnectionStringBuilderClass GetConnectionStringClass();
    std::string ProviderName() const override { return GetProviderName(); }
};

// The provider's SQL formatter: the PostgreSQL {fn} templates and macros.
class TPgSqlFormatter : public TUniSqlFormatter {
public:
    TPgSqlFormatter();
};

// The login dialog's default database.
class TPgConnectDialogService : public TConnectDialogService {
public:
    std::string GetDefaultDatabase() override { return "template1"; }
};

// The {fn} templates and the predefined macros (process-wide, read-only).
const TStrValueStringList& PgFunctions();
const TStrValueStringList& PgMacros();

// The connection-string keys of the PostgreSQL connection.
class TCustomPgConnectionStringBuilder : public TCRConnectionStringBuilder {
public:
    using TCRConnectionStringBuilder::TCRConnectionStringBuilder;

protected:
    void InitParams() override;
};

class TPgConnectionStringBuilder : public TCustomPgConnectionStringBuilder {
public:
    using TCustomPgConnectionStringBuilder::TCustomPgConnectionStringBuilder;

protected:
    void InitParams() override;
};

// Registers the provider with the registry (once per process; the module
// also does it at program start) and takes it out again.
void InitPostgreSQLUniProvider();
void FinalizePostgreSQLUniProvider();
