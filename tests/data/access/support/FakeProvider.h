// A small provider for the data-access tests: a scripted "server" that
// answers SQL texts with canned rows, and connection, command, record set and
// transaction classes that serve those rows into the record store.
#pragma once

#include "ScriptedParts.h"
#include "data/access/CRAccess.h"
#include "data/access/CRMetaData.h"
#include "data/access/CRRecordSet.h"

#include <map>
#include <string>
#include <vector>

namespace fake {

struct Column {
    Column(std::string name, TDataType type = dtInt32, int length = 0)
        : Name(std::move(name)), Type(type), Length(length) {}
    std::string Name;
    TDataType Type = dtInt32;
    int Length = 0;
    std::uint16_t DBType = 0;
    std::string Table; // table name the provider reports (for key tests)
    bool AutoIncrement = false;
};

struct Result {
    std::vector<Column> Columns;
    std::vector<std::vector<Variant>> Rows;
    int FailAtBlock = -1; // the n-th block (from 0) raises EDAError
    int RowsAffected = 0;
    // Serve only the rows whose first column equals a parameter value; the
    // result answers every text that starts with its key and a blank.
    bool ByKey = false;
};

// The scripted server, shared by every fake object; tests reset it.
struct Server {
    std::map<std::string, Result> Results; // by the SQL text as sent
    std::vector<std::string> Executed;     // SQL texts in execution order
    std::vector<std::string> Log;          // connect/disconnect/transaction events
    bool Down = false;                     // connects and pings fail
    int FailExecuteFatal = 0;              // the next n executions raise a fatal error
    int BlocksFetched = 0;
    int ConnectionsAlive = 0;
    bool TransactionsRestorable = false;
    // Catalogue rows: (schema, table name).
    std::vector<std::pair<std::string, std::string>> Tables;

    static Server& Get();
    void Reset();
};

// A server error; fatal when the link is gone.
class EFakeError : public EDAError {
public:
    EFakeError(std::string msg, bool fatal) : EDAError(1, std::move(msg)), FFatal(fatal) {}
    bool IsFatalError() const override { return FFatal; }
    const char* ClassName() const noexcept override { return "EFakeError"; }

private:
    bool FFatal;
};

class Command : public scripted::Command {
public:
    void Execute() override;

    // The result of the last execution, and the next row to serve.
    const Result* Current = nullptr;
    Result Filtered;
    size_t NextRow = 0;
    int BlockNo = 0;
};

class Transaction : public scripted::LoggedTransaction<Server> {
public:
    void RollbackRetaining() override { Log("rollback retaining"); }
    bool CanRestoreAfterFailover() override { return Server::Get().TransactionsRestorable; }
};

class MetaData : public TCRMetaData {
protected:
    std::unique_ptr<TCRRecordSet> CreateRecordSet() override;
    TData* GetTables(TStrings& Restrictions) override;
    TData* GetColumns(TStrings&) override { return nullptr; }
    TData* GetProcedures(TStrings&) override { return nullptr; }
    TData* GetProcedureParameters(TStrings&) override { return nullptr; }
    TData* GetIndexes(TStrings&) override { return nullptr; }
    TData* GetIndexColumns(TStrings&) override { return nullptr; }
    TData* GetConstraints(TStrings&) override { return nullptr; }
};

class RecordSet : public scripted::RecordSet<Command> {
protected:
    void CreateFieldDescs() override;
    void FetchBlock(TBlockHeader* Block, bool FetchBack, int& RowsObtained) override;
};

class Connection : public scripted::Connection<Command, RecordSet, Transaction, MetaData> {
public:
    Connection();
    ~Connection() override;
    void Connect(const std::string& ConnectString) override;
    void Disconnect() override;
    void Ping() override;
    void AssignConnect(TCRConnection* Source) override;
    bool SetProp(int Prop, const Variant& Value) override;
    bool GetProp(int Prop, Variant& Value) override;

    int ConnectionTimeout = 30;
    std::vector<int> TimeoutsAtDisconnect;
};

} // namespace fake
