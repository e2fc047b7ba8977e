// The scripted provider of the dataset tests.
#include "DataSetFake.h"

#include "data/storage/MemBlob.h"
#include "framework/Cleanup.h"
#include "framework/Text.h"

namespace dsfake {

// Plays a database server in memory: SQL text goes in, canned rows or an error come out, and each
// statement is kept with its parameter values. Command::Execute looks the text up in the shared
// Server and leaves Current pointing at the matching Result, from which RecordSet builds its
// fields and then fills blocks row by row. Connection and the transactions write their events to
// the same Server's Log. Because that Server is one object for the whole process, a test has to
// Reset it before scripting its own answers. The later classes plug these parts into the dataset
// components and into the provider registered as "TestDB".
Variant Statement::Param(const std::string& Name) const {
    for (size_t i = 0; i < ParamNames.size(); ++i)
        if (SameText(ParamNames[i], Name)) return ParamValues[i];
    // An unrecorded name gives Unassigned, while a parameter bound to null was recorded as Null,
    // so a test can tell the two apart.
    return Unassigned();
}

// The function-local static is built on first use and lives until the process ends, so objects
// destroyed late in a test can still log to it.
Server& Server::Get() {
    static Server server;
    return server;
}

// Puts the scripted fields back to their initial values. A command's Current points into Results,
// so no cursor may still be reading when this runs.
void Server::Reset() {
    Results.clear();
    Executed.clear();
    Log.clear();
    DefaultRowsAffected = 1;
    Down = false;
    DuringExecute = nullptr;
}

std::vector<std::string> Server::Texts() const {
    std::vector<std::string> texts;
    for (const Statement& s : Executed)
        texts.push_back(s.SQL);
    return texts;
}

// ---- Command ---------------------------------------------------------------------

namespace {

// Turns a parameter into a plain value that can be compared after the parameter itself has changed
// or gone. The null flag is tested first, then an attached object, and only then the ordinary
// value.
Variant ParamValue(TParamDesc& p) {
    if (p.GetNull()) return Null();
    if (TSharedObject* obj = p.GetObject()) {
        if (auto* blob = dynamic_cast<TBlob*>(obj)) {
            if (blob->IsNull()) return Null();
            // Both kinds of blob text end up as UTF-8, so a test compares against one literal
            // whichever encoding the blob holds.
            return Variant(blob->IsUnicode() ? Utf16ToUtf8(blob->AsWideString())
                                             : Cp1252ToUtf8(blob->AsAnsiString()));
        }
        return Variant("<object>");
    }
    return p.GetValue();
}

} // namespace

// Records the statement, runs the hook, finds the scripted answer, sets the cursor state and
// reports through AfterExecute, in that order.
void Command::Execute() {
    Server& server = Server::Get();
    Statement st;
    st.SQL = FUserSQL;
    for (int i = 0; i < FParams.Count(); ++i) {
        st.ParamNames.push_back(FParams[i]->GetName());
        st.ParamValues.push_back(ParamValue(*FParams[i]));
    }
    // Recorded before the hook and the lookup, so a statement that fails or has no script is still
    // listed, and one run by the hook is listed after this one.
    server.Executed.push_back(st);
    if (server.DuringExecute) {
        // The hook is taken out of the server before it runs. A statement executed inside it
        // therefore does not start it again, and it serves one execution only; a test that wants
        // it again must set it again.
        auto during = std::exchange(server.DuringExecute, nullptr);
        struct EndExecuting {
            bool& Flag;
            // Clears the flag on every way out, including an exception thrown by the hook.
            ~EndExecuting() { Flag = false; }
        } end{FExecuting};
        FExecuting = true;
        during();
    }
    // Looked up after the hook, so the hook can still script this answer. The whole text must
    // match; text without a script succeeds as a plain statement with DefaultRowsAffected.
    auto it = server.Results.find(FUserSQL);
    Current = it == server.Results.end() ? nullptr : &it->second;
    if (Current && Current->Fails) {
        // Drops the result so that a later fetch finds no rows of the failed statement.
        // AfterExecute hears of the failure before the exception leaves.
        Current = nullptr;
        if (AfterExecute) AfterExecute(false);
        throw EServerError("statement failed: " + FUserSQL);
    }
    NextRow = 0;
    // The columns decide, not the rows: a Result with columns and no rows is an empty cursor,
    // while one without columns is a statement that reports RowsAffected.
    if (Current && !Current->Columns.empty()) {
        FCommandType = ctCursor;
        FState = csExecuted;
        RowsProcessed = 0;
    } else {
        FCommandType = ctStatement;
        FState = FIsPrepared ? csPrepared : csInactive;
        RowsProcessed = Current ? Current->RowsAffected : server.DefaultRowsAffected;
    }
    if (AfterExecute) AfterExecute(true);
}

bool Command::SetProp(int Prop, const Variant& Value) {
    // Accepted and dropped, because the count is set by Execute.
    if (Prop == prRowsProcessed) return true;
    return TCRCommand::SetProp(Prop, Value);
}

bool Command::GetProp(int Prop, Variant& Value) {
    if (Prop == prRowsProcessed) {
        Value = RowsProcessed;
        return true;
    }
    return TCRCommand::GetProp(Prop, Value);
}

// ---- RecordSet --------------------------------------------------------------------

bool RecordSet::SetProp(int Prop, const Variant& Value) {
    return TCRRecordSet::SetProp(Prop, Value);
}

bool RecordSet::GetProp(int Prop, Variant& Value) {
    if (Prop == prUniDirectional) {
        Value = FUniDirectional;
        return true;
    }
    return TCRRecordSet::GetProp(Prop, Value);
}

// Needs an executed command, since the columns come from its Current. Field order follows column
// order, and FetchBlock relies on that when it pairs values with fields by position.
void RecordSet::CreateFieldDescs() {
    const Result* r = FakeCommand()->Current;
    if (!r) return;
    for (const Column& c : r->Columns) {
        auto& f = static_cast<TCRFieldDesc&>(AddField(c.Name, c.Type, c.Length));
        f.SetDBLength(c.Length);
        f.SetDefaultExpr(c.DefaultExpr);
        f.SetIsKey(c.IsKey);
        AttachTable(f, c.Table);
    }
}

void RecordSet::FillKeyFieldDescs(TFieldDescArray& KeyFieldDescs, bool) {
    for (int i = 0; i < Fields().Count(); ++i)
        if (Fields()[i]->IsKey()) KeyFieldDescs.push_back(Fields()[i]);
}

// Copies rows until the block is full or the result runs out. With five rows and an ItemCount of
// 2, three calls obtain 2, 2 and 1 rows, and the third sets csFetched; with four rows the second
// call already does.
void RecordSet::FetchBlock(TBlockHeader* Block, bool, int& RowsObtained) {
    Command* cmd = FakeCommand();
    RowsObtained = 0;
    const Result* r = cmd->Current;
    if (!r) {
        cmd->SetCursorState(csFetched);
        return;
    }
    while (RowsObtained < Block->ItemCount && cmd->NextRow < r->Rows.size()) {
        void* recBuf = NewFetchedRecord(Block, RowsObtained);
        const auto& row = r->Rows[cmd->NextRow++];
        // A row shorter than the field list leaves the remaining fields as NewFetchedRecord
        // prepared them, and surplus values are ignored.
        for (int i = 0; i < Fields().Count() && size_t(i) < row.size(); ++i)
            PutFieldAsVariant(*Fields()[i], recBuf, row[size_t(i)], true);
        ++RowsObtained;
    }
    if (cmd->NextRow >= r->Rows.size())
        cmd->SetCursorState(csFetched);
    else
        cmd->SetCursorState(csFetching);
}

// ---- MetaData ----------------------------------------------------------------------

TData* MetaData::Catalogue(const std::string& Kind, TStrings& Restrictions) {
    // Builds the text a test must script. Kind "tables" with the lines "A=x" and "B=" gives
    // "catalogue tables A=x": a line with nothing after its equals sign is left out, and the
    // others keep their order.
    std::string sql = "catalogue " + Kind;
    for (int i = 0; i < Restrictions.Count(); ++i) {
        const std::string& line = Restrictions[i];
        const size_t eq = line.find('=');
        if (eq != std::string::npos && eq + 1 < line.size()) sql += " " + line;
    }
    TCRRecordSet& rs = RecordSet();
    rs.SetSQL(sql);
    rs.Open();
    return &rs;
}

// ---- Connection --------------------------------------------------------------------

Connection::~Connection() {
    if (FConnected) Disconnect();
}

void Connection::Connect(const std::string& ConnectString) {
    Server& server = Server::Get();
    // Checked before logging, so a refused attempt leaves no "connect" line.
    if (server.Down) throw EServerError("server is down");
    server.Log.push_back("connect");
    FConnected = true;
    TCRConnection::Connect(ConnectString);
}

void Connection::Disconnect() {
    // Lets AssignConnect and repeated calls come here freely without a second "disconnect" line.
    if (!FConnected) return;
    Server::Get().Log.push_back("disconnect");
    FConnected = false;
}

// Takes over the settings and connected state of Source without logging a "connect". A null Source
// just leaves this connection disconnected.
void Connection::AssignConnect(TCRConnection* Source) {
    Disconnect();
    if (Source) {
        Assign(Source);
        FConnected = Source->GetConnected();
    }
    FNativeConnection = false;
}

bool Connection::SetProp(int Prop, const Variant& Value) {
    if (Prop == prUseUnicode) {
        UseUnicode = Value.AsBoolean();
        return true;
    }
    if (Prop == prDatabase) {
        Database = VarToStr(Value);
        return true;
    }
    if (Prop == prPort) {
        Port = Value.AsInteger();
        return true;
    }
    return TCRConnection::SetProp(Prop, Value);
}

bool Connection::GetProp(int Prop, Variant& Value) {
    if (Prop == prLastInsertId) {
        Value = static_cast<long long>(LastInsertId);
        return true;
    }
    if (Prop == prDatabase) {
        // An unset name is answered with a fixed default instead of an empty string.
        Value = Database.empty() ? Variant("server_default_db") : Variant(Database);
        return true;
    }
    return TCRConnection::GetProp(Prop, Value);
}

// ---- components ---------------------------------------------------------------------

bool Service::DetectCanModify() {
    if (TDADataSetService::DetectCanModify()) return true;
    TCustomDADataSet* ds = DADataSet();
    // The record set is tested for null here because the next line dereferences it.
    if (ds->ReadOnly() || ds->UniDirectional() || ds->GetCloned() || !ds->IRecordSet()) return false;
    return ds->IRecordSet()->GetUpdatingTableInfo() != nullptr;
}

TDADataSetServiceClass DataSet::ServiceFactory() const {
    return ClassRefOf<Service, TDADataSetService>();
}

DAConnection::~DAConnection() {
    // Disconnects while this class's overrides still apply; once this destructor ends, virtual
    // calls reach the base class.
    RunInDestructor([&] { Disconnect(); });
}

std::unique_ptr<TCustomDADataSet> DAConnection::CreateDataSet(TComponent* Owner) {
    auto ds = std::make_unique<DataSet>(Owner);
    ds->SetConnection(this);
    return ds;
}

std::unique_ptr<TDAInternalSQL> DAConnection::CreateSQL() {
    auto sql = std::make_unique<TCustomDASQL>(nullptr);
    sql->SetConnection(this);
    return sql;
}

// ---- the universal provider ---------------------------------------------------------------

namespace {
TStrValueStringList& FormatterFunctions() {
    static TStrValueStringList list;
    if (list.Count() == 0) {
        // The indexes swap the arguments: LOCATE('x', name) becomes STRPOS(name, 'x').
        list.Add("LOCATE", "STRPOS(%1:s, %0:s)");
        list.Add("UPPER", "UPPER(%s)");
        list.Add("__DATE_TIME_LITERAL", "TIMESTAMP %s");
        list.Add("__DATE_LITERAL", "DATE %s");
        list.Add("__TIME_LITERAL", "TIME %s");
    }
    return list;
}
TStrValueStringList& FormatterMacros() {
    static TStrValueStringList list;
    if (list.Count() == 0) {
        list.Add("PROVIDER", "TestDB");
        list.Add("TESTDB", "");
        list.Add("DATETIME", "TIMESTAMP");
    }
    return list;
}
} // namespace

Formatter::Formatter() {
    // Only pointers are stored, so all formatters share the two static lists, which are filled
    // once.
    FFunctions = &FormatterFunctions();
    FPredefinedMacros = &FormatterMacros();
}

void UniProvider::CreateConnectionOptions() {
    // Makes a repeated call harmless: the options are added once per provider object.
    if (FConnectionOptions) return;
    FConnectionOptions = NewOptionsList();
    FConnectionOptions->Add(std::make_unique<TBooleanOption>("UseUnicode", prUseUnicode,
                                                             TOptionClasses{&typeid(Connection)}, false));
}

void UniProvider::CreateSQLOptions() {
    if (FSQLOptions) return;
    FSQLOptions = NewOptionsList();
}

void UniProvider::CreateDataSetOptions() {
    if (FDataSetOptions) return;
    FDataSetOptions = NewOptionsList();
    // The option is tied to RecordSet, whose SetProp hands prFetchAll on to the base class.
    FDataSetOptions->Add(
        std::make_unique<TBooleanOption>("FetchAll", prFetchAll, TOptionClasses{&typeid(RecordSet)}, false));
}

void UniProvider::Register() {
    // A description is kept once it is registered; registering it again
    // changes nothing.
    UniProviders().RegisterProviderDesc("TestDB", "TestDB", "", "", "");
    UniProviders().RegisterProvider(UniProviderClassOf<UniProvider>());
}

void UniProvider::Unregister() {
    UniProviders().UnRegisterProvider(UniProviderClassOf<UniProvider>());
}

} // namespace dsfake
