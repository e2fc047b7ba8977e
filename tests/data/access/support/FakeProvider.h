// A small provider for the data-access tests: a scripted "server" that
// answers SQL texts with canned rows, and connection, command, record set and
// transaction classes that serve those rows into the record store.
#pragma once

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

class Command : public TCRCommand {
public:
    TSQLParserClass GetParserClass() override { return NewSQLParser<TSQLParser>; }
    bool GetPrepared() override { return FIsPrepared; }
    void Prepare() override;
    void Unprepare() override;
    void Execute() override;
    TCursorState GetCursorState() override { return FState; }
    void SetCursorState(TCursorState Value) override { FState = Value; }
    std::string CreateProcCall(const std::string& Name, bool, bool) override { return "CALL " + Name; }

    // The result of the last execution, and the next row to serve.
    const Result* Current = nullptr;
    Result Filtered;
    size_t NextRow = 0;
    int BlockNo = 0;

private:
    bool FIsPrepared = false;
    TCursorState FState = csInactive;
};

class Transaction : public TCRTransaction {
public:
    void StartTransaction() override;
    void Commit() override;
    void Rollback() override;
    void Savepoint(const std::string& Name) override;
    void RollbackToSavepoint(const std::string& Name) override;
    void CommitRetaining() override;
    void RollbackRetaining() override;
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

class RecordSet : public TCRRecordSet {
public:
    void CreateCommand() override { SetCommand(std::make_unique<Command>()); }
    Command* FakeCommand() { return static_cast<Command*>(GetCommand()); }

protected:
    void CreateFieldDescs() override;
    void FetchBlock(TBlockHeader* Block, bool FetchBack, int& RowsObtained) override;
    void InternalClose() override;
};

class Connection : public TCRConnection {
public:
    Connection();
    ~Connection() override;
    TCRCommandClass GetCommandClass() override { return ClassRefOf<Command, TCRCommand>(); }
    TCRRecordSetClass GetRecordSetClass() override { return ClassRefOf<RecordSet, TCRRecordSet>(); }
    TCRTransactionClass GetTransactionClass() override { return ClassRefOf<Transaction, TCRTransaction>(); }
    TCRLoaderClass GetLoaderClass() override { return TCRLoaderClass(); }
    TCRMetaDataClass GetMetaDataClass() override { return ClassRefOf<MetaData, TCRMetaData>(); }
    void Connect(const std::string& ConnectString) override;
    void Disconnect() override;
    void Ping() override;
    void AssignConnect(TCRConnection* Source) override;
    bool CheckIsValid() override { return FIsValid; }
    std::string GetServerVersion() override { return "1.0"; }
    std::string GetServerVersionFull() override { return "Fake 1.0"; }
    std::string GetClientVersion() override { return "1.0"; }
    bool SetProp(int Prop, const Variant& Value) override;
    bool GetProp(int Prop, Variant& Value) override;

    int ConnectionTimeout = 30;
    std::vector<int> TimeoutsAtDisconnect;
};

} // namespace fake
