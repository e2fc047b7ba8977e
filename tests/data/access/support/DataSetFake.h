// A scripted provider for the dataset and universal-component tests: SQL
// texts answered with canned rows (columns with their table, key flag and
// server default), and every statement recorded with its parameter values,
// so that generated SQL and bound values can be checked without a server.
#pragma once

#include "ScriptedParts.h"
#include "data/access/CRAccess.h"
#include "data/access/CRRecordSet.h"
#include "data/access/DADataSet.h"
#include "data/access/DADataSetService.h"
#include "data/access/Uni.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace dsfake {

struct Column {
    Column(std::string name, TDataType type = dtInt32, int length = 0)
        : Name(std::move(name)), Type(type), Length(length) {}
    Column& InTable(std::string t) {
        Table = std::move(t);
        return *this;
    }
    Column& Key() {
        IsKey = true;
        return *this;
    }
    Column& Default(std::string e) {
        DefaultExpr = std::move(e);
        return *this;
    }
    std::string Name;
    TDataType Type = dtInt32;
    int Length = 0;
    std::string Table;
    bool IsKey = false;
    std::string DefaultExpr;
};

struct Result {
    std::vector<Column> Columns;
    std::vector<std::vector<Variant>> Rows;
    int RowsAffected = 1;
    bool Fails = false;
};

// One statement the server ran: the text as the command received it and
// its parameter values by position.
struct Statement {
    std::string SQL;
    std::vector<std::string> ParamNames;
    std::vector<Variant> ParamValues;
    Variant Param(const std::string& Name) const;
};

// The scripted server shared by every fake object; tests reset it.
struct Server {
    std::map<std::string, Result> Results; // by the SQL text as written
    std::vector<Statement> Executed;
    std::vector<std::string> Log; // connect, transaction and savepoint events
    int DefaultRowsAffected = 1;
    bool Down = false;
    // Runs while a statement executes (a notice or event handler of the
    // caller would run there too).
    std::function<void()> DuringExecute;

    static Server& Get();
    void Reset();
    // Texts of executed statements, in order.
    std::vector<std::string> Texts() const;
    Result& On(const std::string& SQL) { return Results[SQL]; }
};

class EServerError : public EDAError {
public:
    explicit EServerError(std::string msg) : EDAError(1, std::move(msg)) {}
    const char* ClassName() const noexcept override { return "EServerError"; }
};

class Command : public scripted::Command {
public:
    void Execute() override;
    bool SetProp(int Prop, const Variant& Value) override;
    bool GetProp(int Prop, Variant& Value) override;

    const Result* Current = nullptr;
    size_t NextRow = 0;
    int RowsProcessed = 0;
};

class Transaction : public scripted::LoggedTransaction<Server> {
public:
    void ReleaseSavepoint(const std::string& Name) override { Log("release " + Name); }
};

class RecordSet : public scripted::RecordSet<Command> {
public:
    bool SetProp(int Prop, const Variant& Value) override;
    bool GetProp(int Prop, Variant& Value) override;

protected:
    void CreateFieldDescs() override;
    void FetchBlock(TBlockHeader* Block, bool FetchBack, int& RowsObtained) override;
    void FillKeyFieldDescs(TFieldDescArray& KeyFieldDescs, bool ForceUseAllFields) override;
};

// The scripted provider's metadata reader: a kind runs the statement
// "catalogue <kind>" followed by the restriction lines that have a value,
// so a test scripts the rows with Server::On.
class MetaData : public TCRMetaData {
protected:
    std::unique_ptr<TCRRecordSet> CreateRecordSet() override { return std::make_unique<dsfake::RecordSet>(); }
    TData* GetTables(TStrings& R) override { return Catalogue("tables", R); }
    TData* GetColumns(TStrings& R) override { return Catalogue("columns", R); }
    TData* GetProcedures(TStrings& R) override { return Catalogue("procedures", R); }
    TData* GetProcedureParameters(TStrings& R) override { return Catalogue("procedureparameters", R); }
    TData* GetIndexes(TStrings& R) override { return Catalogue("indexes", R); }
    TData* GetIndexColumns(TStrings& R) override { return Catalogue("indexcolumns", R); }
    TData* GetConstraints(TStrings& R) override { return Catalogue("constraints", R); }

private:
    TData* Catalogue(const std::string& Kind, TStrings& Restrictions);
};

class Connection : public scripted::Connection<Command, RecordSet, Transaction, MetaData> {
public:
    Connection() = default;
    ~Connection() override;
    void Connect(const std::string& ConnectString) override;
    void Disconnect() override;
    void Ping() override {}
    void AssignConnect(TCRConnection* Source) override;
    bool SetProp(int Prop, const Variant& Value) override;
    bool GetProp(int Prop, Variant& Value) override;

    std::int64_t LastInsertId = 0;
    bool UseUnicode = false;
    std::string Database;
    int Port = 0;
};

// The service of the test datasets: rows may change when the updating
// table is known (as a real provider decides).
class Service : public TDADataSetService {
public:
    bool DetectCanModify() override;
};

// A dataset of the neutral layer with the test service.
class DataSet : public TCustomDADataSet {
public:
    using TCustomDADataSet::TCustomDADataSet;

protected:
    TDADataSetServiceClass ServiceFactory() const override;
};

// A connection component of the neutral layer over the scripted provider.
class DAConnection : public TCustomDAConnection, public TDADataSetFactory {
public:
    explicit DAConnection(TComponent* Owner = nullptr) : TCustomDAConnection(Owner) {}
    ~DAConnection() override;
    std::unique_ptr<TCustomDADataSet> CreateDataSet(TComponent* Owner) override;
    bool MultipleTransactions = false;
    bool IsMultipleTransactionsSupported() override { return MultipleTransactions; }

protected:
    TCRConnectionClass GetIConnectionClass() override { return ClassRefOf<Connection, TCRConnection>(); }
    TCRCommandClass GetICommandClass() override { return ClassRefOf<Command, TCRCommand>(); }
    TCRRecordSetClass GetIRecordSetClass() override { return ClassRefOf<RecordSet, TCRRecordSet>(); }
    TCRMetaDataClass GetIMetaDataClass() override { return ClassRefOf<MetaData, TCRMetaData>(); }
    TCRTransactionClass GetITransactionClass() override { return ClassRefOf<Transaction, TCRTransaction>(); }
    std::unique_ptr<TDAInternalSQL> CreateSQL() override;
};

// A transaction component of the neutral layer over the scripted provider.
class DATransaction : public TDATransaction {
public:
    using TDATransaction::TDATransaction;

protected:
    TCRTransactionClass GetITransactionClass() override { return ClassRefOf<Transaction, TCRTransaction>(); }
};

// The universal formatter of the test provider (the function and macro
// tables of a PostgreSQL-like dialect).
class Formatter : public TUniSqlFormatter {
public:
    Formatter();
};

// The provider registered as "TestDB": the scripted classes above, the
// test service and formatter, and a few option lines.
class UniProvider : public TUniProvider {
public:
    explicit UniProvider(TComponent* Owner) : TUniProvider(Owner) {}
    static std::string GetProviderName() { return "TestDB"; }
    static TConnectionStringBuilderClass GetConnectionStringClass() { return {}; }
    std::string ProviderName() const override { return GetProviderName(); }
    TCRConnectionClass GetConnectionClass() override { return ClassRefOf<Connection, TCRConnection>(); }
    TSQLParserClass GetParserClass() override { return &NewSQLParser<TSQLParser>; }
    TDADataSetServiceClass GetDataSetServiceClass() override {
        return ClassRefOf<Service, TDADataSetService>();
    }
    TUniSqlFormatterClass GetSqlFormatterClass() override {
        return ClassRefOf<Formatter, TUniSqlFormatter>();
    }
    bool IsDatabaseSupported() override { return true; }
    bool IsPortSupported() override { return true; }
    void CreateConnectionOptions() override;
    void CreateSQLOptions() override;
    void CreateDataSetOptions() override;

    // Registers the provider under its name; Unregister takes it out again,
    // so that a test after the fixture sees the registry as it was.
    static void Register();
    static void Unregister();
};

} // namespace dsfake
