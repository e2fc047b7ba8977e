// What the two scripted test providers have in common: a command that keeps
// its prepared flag and cursor state, a transaction that writes each event
// to its server's log, and a record set that runs its own command.
#pragma once

#include "data/access/CRAccess.h"
#include "data/access/CRRecordSet.h"

#include <string>

namespace scripted {

class Command : public TCRCommand {
public:
    TSQLParserClass GetParserClass() override { return NewSQLParser<TSQLParser>; }
    bool GetPrepared() override { return FIsPrepared; }
    void Prepare() override {
        FIsPrepared = true;
        TCRCommand::Prepare();
    }
    void Unprepare() override {
        FIsPrepared = false;
        TCRCommand::Unprepare();
    }
    TCursorState GetCursorState() override { return FState; }
    void SetCursorState(TCursorState Value) override { FState = Value; }
    std::string CreateProcCall(const std::string& Name, bool, bool) override { return "CALL " + Name; }

protected:
    bool FIsPrepared = false;
    TCursorState FState = csInactive;
};

// Start, commit, rollback and savepoints as lines of Server::Get().Log; the
// other retaining or savepoint calls stay unsupported unless a provider adds them.
template <class Server> class LoggedTransaction : public TCRTransaction {
public:
    void StartTransaction() override {
        Log("start");
        FActive = true;
    }
    void Commit() override {
        Log("commit");
        FActive = false;
    }
    void Rollback() override {
        Log("rollback");
        FActive = false;
    }
    void CommitRetaining() override { Log("commit retaining"); }
    void Savepoint(const std::string& Name) override { Log("savepoint " + Name); }
    void RollbackToSavepoint(const std::string& Name) override { Log("rollback to " + Name); }

protected:
    static void Log(const std::string& Event) { Server::Get().Log.push_back(Event); }
};

template <class CommandT> class RecordSet : public TCRRecordSet {
public:
    void CreateCommand() override { SetCommand(std::make_unique<CommandT>()); }
    CommandT* FakeCommand() { return static_cast<CommandT*>(GetCommand()); }

protected:
    void InternalClose() override {
        CloseCommand();
        TCRRecordSet::InternalClose();
    }
    // The table a column reports, when the statement named it.
    void AttachTable(TCRFieldDesc& Field, const std::string& Table) {
        if (Table.empty()) return;
        const int i = TablesInfo().IndexByName(Table);
        if (i >= 0) Field.SetTableInfo(TablesInfo()[i]);
    }
    // The record buffer of row Index of a block being fetched, ready for values.
    void* NewFetchedRecord(TBlockHeader* Block, int Index) {
        void* recBuf = ItemRecBuf(BlockManager().BlockItem(Block, Index));
        InitRecord(recBuf);
        CreateComplexFields(recBuf, true);
        return recBuf;
    }
};

// A connection whose classes are the provider's scripted ones.
template <class CommandT, class RecordSetT, class TransactionT, class MetaDataT>
class Connection : public TCRConnection {
public:
    TCRCommandClass GetCommandClass() override { return ClassRefOf<CommandT, TCRCommand>(); }
    TCRRecordSetClass GetRecordSetClass() override { return ClassRefOf<RecordSetT, TCRRecordSet>(); }
    TCRTransactionClass GetTransactionClass() override { return ClassRefOf<TransactionT, TCRTransaction>(); }
    TCRLoaderClass GetLoaderClass() override { return TCRLoaderClass(); }
    TCRMetaDataClass GetMetaDataClass() override { return ClassRefOf<MetaDataT, TCRMetaData>(); }
    bool CheckIsValid() override { return FIsValid; }
    std::string GetServerVersion() override { return "1.0"; }
    std::string GetServerVersionFull() override { return "Fake 1.0"; }
    std::string GetClientVersion() override { return "1.0"; }
};

} // namespace scripted
