// The scripted test provider.
#include "FakeProvider.h"

namespace fake {

// Plays a small database server for connection, command and fetch tests, with failures that can be
// scripted at chosen moments. Command::Execute picks a canned Result from the shared Server, and
// RecordSet turns it into fields and then into blocks of rows. Connection logs its connects and
// disconnects there and fails while Down is set. Tests share this one Server, so each has to start
// from a Reset.
Server& Server::Get() {
    static Server server;
    return server;
}

// ConnectionsAlive is left alone, because connections that outlive the reset still subtract
// themselves in their destructors.
void Server::Reset() {
    TransactionsRestorable = false;
    Tables.clear();
    Results.clear();
    Executed.clear();
    Log.clear();
    Down = false;
    FailExecuteFatal = 0;
    BlocksFetched = 0;
}

// ---- Command ------------------------------------------------------------------

void Command::Execute() {
    Server& server = Server::Get();
    // With a count of 2 the next two executions throw and the third runs. A lost statement is not
    // added to Executed, and Current keeps its earlier value.
    if (server.FailExecuteFatal > 0) {
        --server.FailExecuteFatal;
        if (AfterExecute) AfterExecute(false);
        throw EFakeError("connection lost", true);
    }
    server.Executed.push_back(FSQL);
    auto it = server.Results.find(FSQL);
    // Falls back to the first word, so a result scripted as "select" answers "select a from t"
    // when the full text has no entry. Text without a blank is simply looked up again.
    if (it == server.Results.end()) it = server.Results.find(FSQL.substr(0, FSQL.find(' ')));
    Current = it == server.Results.end() ? nullptr : &it->second;
    if (Current && Current->ByKey) {
        // Works on a copy so that the scripted rows survive for the next execution, which may
        // carry other parameter values.
        Filtered = *Current;
        Filtered.Rows.clear();
        for (const auto& row : Current->Rows)
            for (int i = 0; i < FParams.Count(); ++i)
                if (!FParams[i]->GetNull() && VarSameValue(FParams[i]->GetValue(), row[0])) {
                    // Rows keep their scripted order and appear once however many parameters
                    // match. Keys 1, 2, 3 with parameters 3, Null, 1 serve rows 1 and 3.
                    Filtered.Rows.push_back(row);
                    break;
                }
        Current = &Filtered;
    }
    NextRow = 0;
    BlockNo = 0;
    if (Current && !Current->Columns.empty()) {
        FCommandType = ctCursor;
        FState = csExecuted;
    } else {
        FCommandType = ctStatement;
        FState = FIsPrepared ? csPrepared : csInactive;
    }
    if (AfterExecute) AfterExecute(true);
}

// ---- MetaData -----------------------------------------------------------------

std::unique_ptr<TCRRecordSet> MetaData::CreateRecordSet() {
    return std::make_unique<fake::RecordSet>();
}

TData* MetaData::GetTables(TStrings&) {
    // Fills an in-memory table from Server::Tables, ignoring the restrictions. One buffer serves
    // all rows, so it is initialised again before each.
    CreateTablesFields();
    FMemData->Open();
    FMemDataHelper->AllocBuffer();
    for (const auto& [schema, name] : Server::Get().Tables) {
        FMemDataHelper->InitRecord();
        FMemDataHelper->SetFieldValue(2, schema);
        FMemDataHelper->SetFieldValue(3, name);
        FMemDataHelper->AppendRecord();
    }
    // Appending leaves the position behind, so it is moved back for the reader. FMemData stays the
    // owner of what is returned.
    FMemData->SetToBegin();
    return FMemData.get();
}

// ---- RecordSet ----------------------------------------------------------------

void RecordSet::CreateFieldDescs() {
    const Result* r = FakeCommand()->Current;
    if (!r) return;
    for (const Column& c : r->Columns) {
        auto& f = static_cast<TCRFieldDesc&>(AddField(c.Name, c.Type, c.Length));
        f.SetDBType(c.DBType);
        f.SetDBLength(c.Length);
        f.SetIsAutoIncrement(c.AutoIncrement);
        AttachTable(f, c.Table);
    }
}

void RecordSet::FetchBlock(TBlockHeader* Block, bool, int& RowsObtained) {
    Command* cmd = FakeCommand();
    RowsObtained = 0;
    const Result* r = cmd->Current;
    if (!r) return;
    // The block number moves on before the throw but the row position does not. With FailAtBlock 1
    // the second fetch fails and a third serves the rows it would have given. The default of -1
    // matches no block.
    if (r->FailAtBlock == cmd->BlockNo) {
        ++cmd->BlockNo;
        throw EFakeError("fetch failed", false);
    }
    ++cmd->BlockNo;
    ++Server::Get().BlocksFetched;
    while (RowsObtained < Block->ItemCount && cmd->NextRow < r->Rows.size()) {
        void* recBuf = NewFetchedRecord(Block, RowsObtained);
        const auto& row = r->Rows[cmd->NextRow++];
        // Each field takes the column its number names in this result.
        for (int i = 0; i < Fields().Count(); ++i) {
            // Field numbers count from 1, so number 3 reads row[2]; a number outside the row
            // leaves the field as initialised.
            const int column = Fields()[i]->ActualFieldNo();
            if (column >= 1 && column <= static_cast<int>(row.size()))
                PutFieldAsVariant(*Fields()[i], recBuf, row[size_t(column - 1)], true);
        }
        ++RowsObtained;
    }
    if (cmd->NextRow >= r->Rows.size()) cmd->SetCursorState(csFetched);
}

// ---- Connection ---------------------------------------------------------------

Connection::Connection() {
    ++Server::Get().ConnectionsAlive;
}

Connection::~Connection() {
    if (FConnected) Disconnect();
    --Server::Get().ConnectionsAlive;
}

void Connection::Connect(const std::string& ConnectString) {
    Server& server = Server::Get();
    if (server.Down) throw EFakeError("server is down", true);
    server.Log.push_back("connect " + FUsername + "@" + FServer);
    FConnected = true;
    TCRConnection::Connect(ConnectString);
}

void Connection::Disconnect() {
    if (!FConnected) return;
    // Noted only for a real disconnect, so a test can see which timeout was in force each time.
    TimeoutsAtDisconnect.push_back(ConnectionTimeout);
    Server::Get().Log.push_back("disconnect");
    FConnected = false;
}

void Connection::Ping() {
    if (Server::Get().Down) throw EFakeError("server is down", true);
}

void Connection::AssignConnect(TCRConnection* Source) {
    Disconnect();
    if (Source) {
        Assign(Source);
        // Hands over the internal transaction too, so that it follows the connection it now
        // shares.
        GetInternalTransaction()->AssignConnect(Source->GetInternalTransaction());
        FConnected = Source->GetConnected();
    } else {
        FConnected = false;
    }
    FNativeConnection = false;
}

bool Connection::SetProp(int Prop, const Variant& Value) {
    if (Prop == prConnectionTimeout) {
        ConnectionTimeout = Value.AsInteger();
        return true;
    }
    return TCRConnection::SetProp(Prop, Value);
}

bool Connection::GetProp(int Prop, Variant& Value) {
    if (Prop == prConnectionTimeout) {
        Value = ConnectionTimeout;
        return true;
    }
    return TCRConnection::GetProp(Prop, Value);
}

} // namespace fake
