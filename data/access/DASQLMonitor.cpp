// The SQL monitor component: the texts every output shares and the routing
// of each traced event to the debug dialog hook, the external monitor and
// OnSQL.
#include "data/access/DASQLMonitor.h"

#include "data/access/CRConnectionPool.h"
#include "data/access/DADataSet.h"
#include "data/access/DAParams.h"
#include "data/access/DASQL.h"
#include "data/access/DBAccess.h"
#include "data/storage/MemBlob.h"
#include "framework/DateTime.h"
#include "framework/Hash.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"

#include <cstdint>

// Optional hook behind ShowDebug, which tests it before calling, so leaving it unset turns the
// debug dialog off.
TShowDebugFormProc ShowDebugFormProc;
// Optional hook that fills the CallStack of an outgoing monitor event. SendDBMonitorEvent runs it
// for start and end events alike, so each carries its own stack.
std::function<void(std::vector<std::string>& CallStack)> GetCallStackProc;

namespace {

// The values index dialogCaptions, names and types in InternalStatement, so a new or moved kind
// needs the same change in all three arrays.
enum StatementKind { skPrepare = 0, skUnprepare = 1, skExecute = 2 };
// These select a case in InternalTransaction and index no table, so their order is free.
enum TransactionKind {
    tkStart,
    tkCommit,
    tkRollback,
    tkSavepoint,
    tkRollbackToSavepoint,
    tkReleaseSavepoint,
    tkCommitRetaining,
    tkRollbackRetaining
};

// Drops trailing blanks and control characters, so "ID = 1 \r\n" becomes "ID = 1". The cast to
// unsigned char keeps UTF-8 bytes of 0x80 and up from counting as negative, and so as blanks,
// where char is signed.
std::string TrimRight(std::string s) {
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.pop_back();
    return s;
}

// Pads to eight digits, so an ID of 0x1A2B takes the same width in a text as a large one.
std::string Hex8(std::uint32_t v) {
    return IntToHex(v, 8);
}

// Gives null for a null object, for one that is not a component and for a component without a
// name. GetObjectID and GetObjectName then fall back to the address or the class name.
const TComponent* NamedComponent(const TObject* Obj) {
    const auto* c = dynamic_cast<const TComponent*>(Obj);
    return c && !c->Name().empty() ? c : nullptr;
}

// Only datasets and SQL commands yield a connection here. A connection, a transaction or null
// gives nullptr, which callers must expect.
TCustomDAConnection* ConnectionOf(const TObject* Obj) {
    if (const auto* ds = dynamic_cast<const TCustomDADataSet*>(Obj)) return ds->UsedConnection();
    if (const auto* sql = dynamic_cast<const TCustomDASQL*>(Obj)) return sql->UsedConnection();
    return nullptr;
}

// The separator appears only when both sides have text: "A" and "B" with "," give "A,B", while "A"
// and "" give just "A".
std::string JoinNonEmpty(const std::string& a, const std::string& b, const std::string& sep) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + sep + b;
}

// The types whose value GetParam puts in quotes and whose length it adds to the type name.
bool IsTextType(TFieldType t) {
    return t == ftString || t == ftFixedChar || t == ftWideString || t == ftFixedWideChar;
}

} // namespace

// ---- creation and state ---------------------------------------------------------------------------

TCustomDASQLMonitor::TCustomDASQLMonitor(TComponent* Owner) : TComponent(Owner) {}

// Clears the wanted state along with the active one, so CheckActive finds no pending activation
// during teardown. The monitor object comes by reference from GetDBMonitor and is not owned here,
// so the pointer is dropped and not deleted.
TCustomDASQLMonitor::~TCustomDASQLMonitor() {
    FStreamedActive = false;
    if (FActive) {
        FActive = false;
        if (FDBMonitor) {
            FDBMonitor = nullptr;
            FinishDBMonitor();
        }
    }
}

// Switches tracing on or off and starts or finishes the external monitor if that output is chosen.
// Setting the current value again does nothing.
void TCustomDASQLMonitor::SetActive(bool Value) {
    // Kept even when the next line returns: during loading the request is only remembered, and
    // CheckActive applies it later.
    FStreamedActive = Value;
    if ((ComponentState() & csLoading) || Value == FActive) return;
    FActive = Value;
    if (!Outputs(moDBMonitor)) return;
    if (Value) {
        // The pointer has to be set first, because StartDBMonitor returns at once when it is null.
        FDBMonitor = &GetDBMonitor();
        StartDBMonitor();
    } else {
        FinishDBMonitor();
        FDBMonitor = nullptr;
    }
}

// While active, only a change of the moDBMonitor bit starts or finishes the external monitor;
// adding moDialog to a set that already has moDBMonitor leaves it running. While inactive the set
// is just stored, and SetActive acts on it later.
void TCustomDASQLMonitor::SetOptions(TMonitorOptions Value) {
    if (FActive) {
        const bool wasDB = Outputs(moDBMonitor);
        const bool isDB = (Value & MonitorBit(moDBMonitor)) != 0;
        if (!wasDB && isDB) {
            // Stored before the start so that code reading the options during startup sees the new
            // set. When the output is switched off, the old set stays in place until the finish is
            // done.
            FOptions = Value;
            FDBMonitor = &GetDBMonitor();
            StartDBMonitor();
        } else if (wasDB && !isDB) {
            FinishDBMonitor();
            FDBMonitor = nullptr;
        }
    }
    FOptions = Value;
}

// The base call comes first because CheckActive does nothing as long as csLoading is set.
void TCustomDASQLMonitor::Loaded() {
    TComponent::Loaded();
    CheckActive();
}

// Brings FActive in line with the last requested value once loading is over. Loaded calls it, and
// so does Traces, so a request still pending takes effect at the next traced event.
void TCustomDASQLMonitor::CheckActive() {
    if (FStreamedActive != FActive && !(ComponentState() & csLoading)) SetActive(FStreamedActive);
}

// Copies the caption and connection settings into the monitor before Startup, which would
// otherwise run with the values of an earlier start. Exceptions other than EAbort pass on to
// whoever set Active or Options.
void TCustomDASQLMonitor::StartDBMonitor() {
    if (!FDBMonitor) return;
    FDBMonitor->FCaption = GetCaption();
    FDBMonitor->FHost = FDBMonitorOptions.Host;
    FDBMonitor->FPort = FDBMonitorOptions.Port;
    FDBMonitor->FReconnectTimeout = FDBMonitorOptions.ReconnectTimeout;
    FDBMonitor->FSendTimeout = FDBMonitorOptions.SendTimeout;
    FDBMonitor->FIsDesigning = (ComponentState() & csDesigning) != 0;
    try {
        FDBMonitor->Startup();
    } catch (const EAbort&) {
        // EAbort is the quiet way out, raised to end a step without an
        // error: the statement being traced goes on untraced.
    }
}

// The gate each Internal method passes first. It may itself activate the component through
// CheckActive, so it is more than a plain test of flags.
bool TCustomDASQLMonitor::Traces(TDATraceFlag Flag) {
    CheckActive();
    return FActive && (FTraceFlags & TraceBit(Flag)) != 0;
}

// Hands the event to OnSQL if a handler is assigned. It tests no trace flag, so callers must have
// passed Traces already.
void TCustomDASQLMonitor::Report(TObject* Sender, const std::string& Text, TDATraceFlag Flag) {
    if (OnSQL) OnSQL(Sender, Text, Flag);
}

// ---- texts ----------------------------------------------------------------------------------------

std::int32_t TCustomDASQLMonitor::GetObjectID(const TObject* Obj) {
    // A named component gets a hash of its address in hex followed by its name, so renaming it
    // changes its ID. The hash runs over UTF-16 code units and its length is in bytes:
    // "00401000Query1" has 14 units and hashes 28 bytes.
    const auto address = reinterpret_cast<std::uintptr_t>(Obj);
    if (const TComponent* c = NamedComponent(Obj)) {
        const std::u16string text = Utf8ToUtf16(IntToHex(static_cast<std::int64_t>(address), 8) + c->Name());
        return static_cast<std::int32_t>(HashLittle(text.data(), text.size() * sizeof(char16_t), 0));
    }
    // Anything unnamed is identified by the low 32 bits of its address: 0x7FFF12345678 gives
    // 0x12345678, and null gives 0.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(address));
}

// An unnamed object is shown by class and ID, such as "TSomething ($12345678)". Null gives an
// empty string, and the test must precede the ClassName call.
std::string TCustomDASQLMonitor::GetObjectName(const TObject* Obj) {
    if (const TComponent* c = NamedComponent(Obj)) return c->Name();
    if (!Obj) return std::string();
    return std::string(Obj->ClassName()) + " ($" + Hex8(static_cast<std::uint32_t>(GetObjectID(Obj))) + ")";
}

// The first matching class wins. Null fails each cast and so ends as OT_UNKNOWN.
int TCustomDASQLMonitor::GetObjectType(const TObject* Obj) {
    if (dynamic_cast<const TCustomDAConnection*>(Obj)) return dbmonitor::OT_CONNECTION;
    if (dynamic_cast<const TDATransaction*>(Obj)) return dbmonitor::OT_TRANSACTION;
    if (dynamic_cast<const TCustomDASQL*>(Obj)) return dbmonitor::OT_COMMAND;
    if (dynamic_cast<const TCustomDADataSet*>(Obj)) return dbmonitor::OT_DATAREADER;
    if (dynamic_cast<const TCRConnectionPool*>(Obj) || dynamic_cast<const TCRConnectionPoolManager*>(Obj))
        return dbmonitor::OT_CONNPOOL;
    return dbmonitor::OT_UNKNOWN;
}

// A transaction may span several connections, and the first stands for its parent. A local pool
// belongs to its manager, and datasets and commands to their connection; for the rest, a
// connection included, the result is null.
TObject* TCustomDASQLMonitor::GetParent(const TObject* Obj) {
    if (const auto* t = dynamic_cast<const TDATransaction*>(Obj))
        return t->GetConnectionsCount() > 0 ? t->GetConnection(0) : nullptr;
    if (const auto* pool = dynamic_cast<const TCRLocalConnectionPool*>(Obj)) return pool->Manager();
    return ConnectionOf(Obj);
}

// Empty unless moHandled is set, so callers can append it without a test. Otherwise it reads like
// " [Query1$0000ABCD; Conn1$0000EF01] ", with the second part only for a dataset or command that
// has a connection. A null object gives " [$00000000] ".
std::string TCustomDASQLMonitor::GetObjectHandle(const TObject* Obj) const {
    if (!Outputs(moHandled)) return std::string();
    const TComponent* c = dynamic_cast<const TComponent*>(Obj);
    std::string s =
        " [" + (c ? c->Name() : std::string()) + "$" + Hex8(static_cast<std::uint32_t>(GetObjectID(Obj)));
    if (TCustomDAConnection* conn = ConnectionOf(Obj))
        s += "; " + conn->Name() + "$" + Hex8(static_cast<std::uint32_t>(GetObjectID(conn)));
    return s + "] ";
}

// Describes one parameter twice: as fields in Record for the external monitor and as a line of
// text for the other outputs. An input parameter NAME holding abc, with a text type named T,
// becomes ":NAME(T[3],IN)='abc'".
std::string TCustomDASQLMonitor::GetParam(TDAParam& Param, TMsgSQLParam& Record) {
    const TFieldType type = Param.DataType();
    std::string dataType = FieldTypeName(type);
    std::string value;
    // Tested before IsNull, so an array parameter is described by its element count alone and its
    // values are not read.
    if (Param.ValueCount() > 1) {
        value = "<ARRAY[" + std::to_string(Param.ValueCount()) + "]>";
    } else if (Param.IsNull()) {
        // Handled ahead of the switch, so the typed getters below run only on a parameter that has
        // a value.
        value = "<NULL>";
    } else {
        switch (type) {
        case ftDate:
            value = DateToStr(Param.GetAsVariant().AsDouble());
            break;
        case ftDateTime:
            value = DateTimeToStr(Param.GetAsVariant().AsDouble());
            break;
        case ftBytes:
        case ftVarBytes:
            // Binary and large values are shown by size only, which keeps their content out of the
            // trace.
            value = "<BLOB:" + std::to_string(Param.GetAsBytes().size()) + ">";
            break;
        case ftBlob:
        case ftMemo:
        case ftOraBlob:
        case ftOraClob:
        case ftWideMemo: {
            TBlob* blob = Param.GetAsBlobRef();
            // A missing blob object counts as size 0.
            value = "<BLOB:" + std::to_string(blob ? blob->GetSize() : 0) + ">";
            break;
        }
        case ftCursor:
            value = "<CURSOR>";
            break;
        default:
            value = Param.GetAsString();
            // The quotes make an empty string visible as '' and tell the text '5' from the number
            // 5.
            if (IsTextType(type)) value = "'" + value + "'";
            break;
        }
    }
    // Arrays and nulls get no length, matching the branches above. The length comes from
    // Utf8Length and not from size(), which would count bytes.
    if (Param.ValueCount() <= 1 && IsTextType(type) && !Param.IsNull())
        dataType += "[" + std::to_string(Utf8Length(Param.GetAsString())) + "]";
    std::string paramType;
    switch (Param.ParamType()) {
    case ptInput:
        paramType = "IN";
        break;
    case ptOutput:
        paramType = "OUT";
        break;
    case ptInputOutput:
        paramType = "IN/OUT";
        break;
    case ptResult:
        paramType = "RESULT";
        break;
    // With other kinds paramType stays empty, and JoinNonEmpty then leaves out the comma: "(T)"
    // instead of "(T,)".
    default:
        break;
    }
    Record = {Param.Name(), dataType, paramType, value};
    // The inner join puts the comma between type and direction, the outer one adds the bracket
    // even if both are empty. An empty value drops the "=" as well; empty text still shows,
    // because it was quoted.
    return ":" + Param.Name() + "(" + JoinNonEmpty(JoinNonEmpty(dataType, paramType, ","), ")", "") +
           (value.empty() ? std::string() : "=" + value);
}

// Refills Records from scratch in parameter order and returns the same parameters as text, one per
// line. Null Params gives empty text and no records. Each line ends in a space and a line break,
// which InternalStatement trims off the last one.
std::string TCustomDASQLMonitor::GetParams(TDAParams* Params, TMsgSQLParams& Records) {
    Records.clear();
    std::string text;
    if (!Params) return text;
    for (int i = 0; i < Params->Count(); ++i) {
        TMsgSQLParam record;
        text += GetParam(*Params->Items(i), record) + " \r\n";
        Records.push_back(std::move(record));
    }
    return text;
}

// Gives "user@server" for a connection and an empty string for other objects, null included.
std::string TCustomDASQLMonitor::UserAtServer(const TObject* Obj) const {
    const auto* c = dynamic_cast<const TCustomDAConnection*>(Obj);
    return c ? c->Username() + "@" + c->Server() : std::string();
}

// Empty unless Obj is a transaction whose default connection supports multiple transactions;
// InternalTransaction relies on that emptiness as a test. Without an underlying transaction the ID
// reads 0. The trailing space separates it from text added behind it.
std::string TCustomDASQLMonitor::TransactionIdText(const TObject* Obj) const {
    const auto* t = dynamic_cast<const TDATransaction*>(Obj);
    if (!t || !t->DefaultConnection() || !t->DefaultConnection()->IsMultipleTransactionsSupported())
        return std::string();
    TCRTransaction* it = t->ITransaction();
    return "Transaction ID = " + std::to_string(it ? it->GetMultiTransactionID() : 0) + " ";
}

// ---- outputs --------------------------------------------------------------------------------------

void TCustomDASQLMonitor::SendDBMonitorEvent(bool BeforeEvent, int EventType, unsigned& MessageID,
                                             const std::string& ErrorText, bool Failed,
                                             const TMsgSQLParams& Params, const std::string& SQL,
                                             TObject* Obj, const std::string& Description) {
    // Lets events pass without effect while no external monitor is attached.
    if (!FDBMonitor) return;
    TMonitorEvent e;
    // Start and end of one operation are tied together by this ID, so the caller has to pass the
    // same variable to both calls.
    e.EventID = static_cast<std::int32_t>(MessageID);
    e.EventType = EventType;
    // The object and its parent are described in the start event only; the end event relies on the
    // shared ID.
    if (BeforeEvent && Obj) {
        e.ObjectID = GetObjectID(Obj);
        e.ObjectName = GetObjectName(Obj);
        e.ObjectType = GetObjectType(Obj);
        e.ObjectTypeName = Obj->ClassName();
        // For a destroyed object the parent is left out, as finding it means following the links
        // of an object that is going away.
        if (EventType != dbmonitor::ET_OBJ_DESTROY) {
            if (TObject* parent = GetParent(Obj)) {
                e.ParentID = GetObjectID(parent);
                e.ParentName = GetObjectName(parent);
                e.ParentType = GetObjectType(parent);
                e.ParentTypeName = parent->ClassName();
            }
        }
    }
    e.Description = Description;
    e.SQL = SQL;
    e.Params = Params;
    e.Failed = Failed;
    e.ErrorText = ErrorText;
    // The row count is known only after execution, so the end event carries it.
    if (EventType == dbmonitor::ET_EXECUTE && !BeforeEvent) {
        if (const auto* ds = dynamic_cast<const TCustomDADataSet*>(Obj)) e.RowsAffected = ds->RowsAffected();
        if (const auto* sql = dynamic_cast<const TCustomDASQL*>(Obj)) e.RowsAffected = sql->RowsAffected();
    }
    if (GetCallStackProc) GetCallStackProc(e.CallStack);
    try {
        if (BeforeEvent) {
            FDBMonitor->SendEventStart(e);
            // SendEventStart may set the ID in the event, and this hands it back for the matching
            // end call. If EAbort cuts the send short, MessageID keeps its old value.
            MessageID = static_cast<unsigned>(e.EventID);
        } else {
            FDBMonitor->SendEventEnd(e);
        }
    } catch (const EAbort&) {
        // EAbort is the quiet way out, raised to end a step without an
        // error: the statement being traced goes on untraced.
    }
}

// Routes one prepare, unprepare or execute to the dialog, the external monitor and OnSQL. It is
// called before and after the operation, but only the external monitor gets both calls.
void TCustomDASQLMonitor::InternalStatement(int Kind, TObject* Obj, const std::string& SQL, TDAParams* Params,
                                            const std::string& Caption, unsigned& MessageID,
                                            bool BeforeEvent) {
    // Unprepare has no flag of its own and is traced along with prepare.
    const TDATraceFlag flag = Kind == skExecute ? tfQExecute : tfQPrepare;
    if (!Traces(flag)) return;
    static const char* const dialogCaptions[] = {"Prepare", "Unprepare", "Execute"};
    static const char* const names[] = {"SQL Prepare", "SQL Unprepare", "SQL Execute"};
    if (Outputs(moDialog) && BeforeEvent) {
        bool debug = false;
        if (const auto* ds = dynamic_cast<const TCustomDADataSet*>(Obj)) debug = ds->Debug();
        if (const auto* sql = dynamic_cast<const TCustomDASQL*>(Obj)) debug = sql->Debug();
        // An object with Debug set gets the dialog in any case. For others it opens only when
        // moCustom is off and the component is not being designed.
        if ((!Outputs(moCustom) && !(ComponentState() & csDesigning)) || debug) {
            TMsgSQLParams ignored;
            // A caller's caption replaces "Execute" alone; the other two kinds keep their fixed
            // caption.
            ShowDebug(Obj, SQL, Kind == skExecute && !Caption.empty() ? Caption : dialogCaptions[Kind],
                      GetParams(Params, ignored));
        }
    }
    TMsgSQLParams records;
    const std::string paramText = TrimRight(GetParams(Params, records));
    // The COM SQL-monitor output has no server on this platform.
    if (Outputs(moDBMonitor)) {
        static const int types[] = {dbmonitor::ET_PREPARE, dbmonitor::ET_UNPREPARE, dbmonitor::ET_EXECUTE};
        // With handles off this gives "SQL Execute: SELECT 1", a line break and then the
        // parameters. They are included here whether or not tfParams is set.
        SendDBMonitorEvent(BeforeEvent, types[Kind], MessageID, std::string(), false, records, SQL, Obj,
                           std::string(names[Kind]) + GetObjectHandle(Obj) + ": " + SQL + "\r\n" + paramText);
    }
    if (BeforeEvent) {
        std::string text = SQL;
        // OnSQL gets parameters only if tfParams is traced as well, and no stray line break when
        // there are none.
        if (!paramText.empty() && (FTraceFlags & TraceBit(tfParams))) text += "\r\n" + paramText;
        if (Kind == skPrepare) text = "Prepare: " + text;
        if (Kind == skUnprepare) text = "Unprepare: " + text;
        Report(Obj, text, flag);
    }
}

// Traces a connect or disconnect; OnSQL hears of it before the operation only, the external
// monitor before and after.
void TCustomDASQLMonitor::InternalConnect(bool Connect, TCustomDAConnection* Connection, unsigned& MessageID,
                                          bool BeforeEvent) {
    if (!Traces(tfConnect)) return;
    const std::string text = std::string(Connect ? "Connect: " : "Disconnect: ") + UserAtServer(Connection) +
                             GetObjectHandle(Connection);
    if (Outputs(moDBMonitor)) {
        // The SQL field of a connect event carries the user name and server, one per line. This
        // reads Connection directly, so it must not be null, although UserAtServer would accept
        // that.
        const std::string sql =
            Connect ? "Username=" + Connection->Username() + "\r\nServer=" + Connection->Server()
                    : std::string();
        SendDBMonitorEvent(BeforeEvent, Connect ? dbmonitor::ET_CONNECT : dbmonitor::ET_DISCONNECT, MessageID,
                           std::string(), false, {}, sql, Connection, text);
    }
    if (BeforeEvent) Report(Connection, text, tfConnect);
}

// Obj may be a connection or a transaction. A connection is shown as user@server in start, commit
// and rollback, a transaction by its ID where it has one.
void TCustomDASQLMonitor::InternalTransaction(int Kind, TObject* Obj, const std::string& Savepoint,
                                              unsigned& MessageID, bool BeforeEvent) {
    if (!Traces(tfTransact)) return;
    const std::string handle = GetObjectHandle(Obj);
    const bool isConnection = dynamic_cast<const TCustomDAConnection*>(Obj) != nullptr;
    std::string text;
    // Both commit kinds rely on this default and set no type of their own.
    int type = dbmonitor::ET_COMMIT;
    // Set for the three savepoint kinds, which OnSQL receives before and after the operation; the
    // others reach it only before.
    bool bothCalls = false;
    switch (Kind) {
    case tkStart:
        // No transaction ID is shown here; it follows in a separate message once the start is
        // done.
        text = "Start: " + (isConnection ? UserAtServer(Obj) : std::string()) + handle;
        type = dbmonitor::ET_BEGIN_TRANS;
        break;
    case tkCommit:
        text = "Commit: " + (isConnection ? UserAtServer(Obj) : TransactionIdText(Obj)) + handle;
        break;
    case tkRollback:
        text = "Rollback: " + (isConnection ? UserAtServer(Obj) : TransactionIdText(Obj)) + handle;
        type = dbmonitor::ET_ROLLBACK;
        break;
    case tkSavepoint:
        text = "Savepoint " + Savepoint + " " + handle;
        type = dbmonitor::ET_SAVEPOINT;
        bothCalls = true;
        break;
    case tkRollbackToSavepoint:
        text = "Rollback to savepoint " + Savepoint + " " + handle;
        type = dbmonitor::ET_SAVEPOINT;
        bothCalls = true;
        break;
    case tkReleaseSavepoint:
        text = "Release savepoint " + Savepoint + " " + handle;
        type = dbmonitor::ET_SAVEPOINT;
        bothCalls = true;
        break;
    case tkCommitRetaining:
        text = "CommitRetaining: " + TransactionIdText(Obj) + handle;
        break;
    case tkRollbackRetaining:
        text = "RollbackRetaining: " + TransactionIdText(Obj) + handle;
        type = dbmonitor::ET_ROLLBACK;
        break;
    }
    if (Outputs(moDBMonitor)) {
        SendDBMonitorEvent(BeforeEvent, type, MessageID, std::string(), false, {}, std::string(), Obj, text);
        // Sends the transaction ID as an extra start and end pair. It has an id of its own, so the
        // MessageID of the start operation stays as it was.
        if (Kind == tkStart && !BeforeEvent && !TransactionIdText(Obj).empty()) {
            unsigned id = 0;
            SendDBMonitorEvent(true, dbmonitor::ET_COMMIT, id, std::string(), false, {}, std::string(), Obj,
                               TransactionIdText(Obj));
            SendDBMonitorEvent(false, dbmonitor::ET_COMMIT, id, std::string(), false, {}, std::string(), Obj,
                               TransactionIdText(Obj));
        }
    }
    if (BeforeEvent || bothCalls) Report(Obj, text, tfTransact);
}

// An error has no duration, so a single end event goes out, marked as failed and without an
// object. OnSQL receives the exception itself as the sender.
void TCustomDASQLMonitor::InternalDBError(EDAError& E) {
    if (!Traces(tfError)) return;
    if (Outputs(moDBMonitor)) {
        unsigned id = 0;
        SendDBMonitorEvent(false, dbmonitor::ET_MISC, id, E.Message(), true, {}, std::string(), nullptr,
                           std::string());
    }
    Report(&E, "Error: " + E.Message(), tfError);
}

// A message is a moment and not an operation, so start and end follow each other directly. The
// local id links the two, and no MessageID is needed from the caller.
void TCustomDASQLMonitor::InternalCustomMessage(TObject* Obj, const std::string& Msg) {
    if (!Traces(tfMisc)) return;
    const std::string text = Msg + GetObjectHandle(Obj);
    if (Outputs(moDBMonitor)) {
        unsigned id = 0;
        SendDBMonitorEvent(true, dbmonitor::ET_MISC, id, std::string(), false, {}, std::string(), Obj, text);
        SendDBMonitorEvent(false, dbmonitor::ET_MISC, id, std::string(), false, {}, std::string(), Obj, text);
    }
    Report(Obj, text, tfMisc);
}

// Obj must still be readable: its name, class and ID are taken from it here and in
// SendDBMonitorEvent. Call this during destruction, before the memory is released.
void TCustomDASQLMonitor::InternalObjectDestroyed(TObject* Obj) {
    if (!Traces(tfObjDestroy)) return;
    const std::string text = "Object destroyed: " + GetObjectName(Obj);
    if (Outputs(moDBMonitor)) {
        unsigned id = 0;
        SendDBMonitorEvent(true, dbmonitor::ET_OBJ_DESTROY, id, std::string(), false, {}, std::string(), Obj,
                           text);
        SendDBMonitorEvent(false, dbmonitor::ET_OBJ_DESTROY, id, std::string(), false, {}, std::string(), Obj,
                           text);
    }
    Report(Obj, text, tfObjDestroy);
}

// A negative Count means that no pool size is given. With "Taken" and 3 the text starts "Taken.
// Pool has 3 connection(s)"; 0 is still shown. ParamsText travels in the SQL field of the monitor
// event.
void TCustomDASQLMonitor::InternalPoolMessage(TObject* Obj, const std::string& Msg, int Count,
                                              const std::string& ParamsText) {
    if (!Traces(tfPool)) return;
    std::string text = Msg;
    if (Count >= 0) text += ". Pool has " + std::to_string(Count) + " connection(s)";
    text += GetObjectHandle(Obj);
    if (Outputs(moDBMonitor)) {
        unsigned id = 0;
        SendDBMonitorEvent(true, dbmonitor::ET_CONN_POOL, id, std::string(), false, {}, ParamsText, Obj,
                           text);
        SendDBMonitorEvent(false, dbmonitor::ET_CONN_POOL, id, std::string(), false, {}, ParamsText, Obj,
                           text);
    }
    Report(Obj, text, tfPool);
}

// ---- class-level entry points ---------------------------------------------------------------------

bool TCustomDASQLMonitor::HasMonitor(TDASQLMonitorClass Cls) {
    // Cls is a function that returns the monitor in use, and both it and its result may be null.
    return Cls && Cls() != nullptr;
}

// Needs no monitor instance, so the statement entry points can open the dialog without one.
void TCustomDASQLMonitor::ShowDebug(TObject* Obj, const std::string& SQL, const std::string& Caption,
                                    const std::string& Params) {
    if (ShowDebugFormProc) ShowDebugFormProc(Obj, SQL, Caption, Params);
}

namespace {
// Looks the monitor up anew on each call, so a monitor that appears or goes between the before and
// after calls changes where the second one is sent.
TCustomDASQLMonitor* ActiveOf(TDASQLMonitorClass Cls) {
    return Cls ? Cls() : nullptr;
}
} // namespace

// With a monitor, InternalStatement decides on the outputs and gets the SQL without trailing
// blanks. Without one, the before call goes straight to ShowDebug with the SQL as given, skipping
// the flag and Debug tests.
void TCustomDASQLMonitor::SQLPrepare(TDASQLMonitorClass Cls, TObject* Obj, const std::string& SQL,
                                     TDAParams* Params, unsigned& MessageID, bool BeforeEvent) {
    if (TCustomDASQLMonitor* m = ActiveOf(Cls))
        m->InternalStatement(skPrepare, Obj, TrimRight(SQL), Params, std::string(), MessageID, BeforeEvent);
    else if (BeforeEvent) {
        TMsgSQLParams ignored;
        ShowDebug(Obj, SQL, "Prepare", GetParams(Params, ignored));
    }
}

// Follows the same two paths as SQLPrepare and differs only in kind and caption.
void TCustomDASQLMonitor::SQLUnprepare(TDASQLMonitorClass Cls, TObject* Obj, const std::string& SQL,
                                       TDAParams* Params, unsigned& MessageID, bool BeforeEvent) {
    if (TCustomDASQLMonitor* m = ActiveOf(Cls))
        m->InternalStatement(skUnprepare, Obj, TrimRight(SQL), Params, std::string(), MessageID, BeforeEvent);
    else if (BeforeEvent) {
        TMsgSQLParams ignored;
        ShowDebug(Obj, SQL, "Unprepare", GetParams(Params, ignored));
    }
}

// Unlike prepare and unprepare it passes the SQL on untrimmed. An empty Caption means "Execute" on
// both paths.
void TCustomDASQLMonitor::SQLExecute(TDASQLMonitorClass Cls, TObject* Obj, const std::string& SQL,
                                     TDAParams* Params, const std::string& Caption, unsigned& MessageID,
                                     bool BeforeEvent) {
    if (TCustomDASQLMonitor* m = ActiveOf(Cls))
        m->InternalStatement(skExecute, Obj, SQL, Params, Caption, MessageID, BeforeEvent);
    else if (BeforeEvent) {
        TMsgSQLParams ignored;
        ShowDebug(Obj, SQL, Caption.empty() ? "Execute" : Caption, GetParams(Params, ignored));
    }
}

// Without a monitor the event is dropped and MessageID stays untouched; the connection and
// transaction entry points have no dialog to fall back on.
void TCustomDASQLMonitor::DBConnect(TDASQLMonitorClass Cls, TCustomDAConnection* Connection,
                                    unsigned& MessageID, bool BeforeEvent) {
    if (TCustomDASQLMonitor* m = ActiveOf(Cls)) m->InternalConnect(true, Connection, MessageID, BeforeEvent);
}

void TCustomDASQLMonitor::DBDisconnect(TDASQLMonitorClass Cls, TCustomDAConnection* Connection,
                                       unsigned& MessageID, bool BeforeEvent) {
    if (TCustomDASQLMonitor* m = ActiveOf(Cls)) m->InternalConnect(false, Connection, MessageID, BeforeEvent);
}

void TCustomDASQLMonitor::TRStart(TDASQLMonitorClass Cls, TObject* Obj, unsigned& MessageID,
                                  bool BeforeEvent) {
    if (TCustomDASQLMonitor* m = ActiveOf(Cls))
        m->InternalTransaction(tkStart, Obj, std::string(), MessageID, BeforeEvent);
}

void TCustomDASQLMonitor::TRCommit(TDASQLMonitorClass Cls, TObject* Obj, unsigned& MessageID,
                                   bool BeforeEvent) {
    if (TCustomDASQLMonitor* m = ActiveOf(Cls))
        m->InternalTransaction(tkCommit, Obj, std::string(), MessageID, BeforeEvent);
}

void TCustomDASQLMonitor::TRRollback(TDASQLMonitorClass Cls, TObject* Obj, unsigned& MessageID,
                                     bool BeforeEvent) {
    if (TCustomDASQLMonitor* m = ActiveOf(Cls))
        m->InternalTransaction(tkRollback, Obj, std::string(), MessageID, BeforeEvent);
}

// The savepoint name ends up in the message text only, as the event has no field for it.
void TCustomDASQLMonitor::TRSavepoint(TDASQLMonitorClass Cls, TObject* Obj, const std::string& Savepoint,
                                      unsigned& MessageID, bool BeforeEvent) {
    if (TCustomDASQLMonitor* m = ActiveOf(Cls))
        m->InternalTransaction(tkSavepoint, Obj, Savepoint, MessageID, BeforeEvent);
}

void TCustomDASQLMonitor::TRRollbackToSavepoint(TDASQLMonitorClass Cls, TObject* Obj,
                                                const std::string& Savepoint, unsigned& MessageID,
                                                bool BeforeEvent) {
    if (TCustomDASQLMonitor* m = ActiveOf(Cls))
        m->InternalTransaction(tkRollbackToSavepoint, Obj, Savepoint, MessageID, BeforeEvent);
}

void TCustomDASQLMonitor::TRReleaseSavepoint(TDASQLMonitorClass Cls, TObject* Obj,
                                             const std::string& Savepoint, unsigned& MessageID,
                                             bool BeforeEvent) {
    if (TCustomDASQLMonitor* m = ActiveOf(Cls))
        m->InternalTransaction(tkReleaseSavepoint, Obj, Savepoint, MessageID, BeforeEvent);
}

// Reported to the external monitor with the same event type as a plain commit, so only the text
// tells the two apart. For a connection that text has no user@server.
void TCustomDASQLMonitor::TRCommitRetaining(TDASQLMonitorClass Cls, TObject* Obj, unsigned& MessageID,
                                            bool BeforeEvent) {
    if (TCustomDASQLMonitor* m = ActiveOf(Cls))
        m->InternalTransaction(tkCommitRetaining, Obj, std::string(), MessageID, BeforeEvent);
}

// Shares its event type with a plain rollback in the same way.
void TCustomDASQLMonitor::TRRollbackRetaining(TDASQLMonitorClass Cls, TObject* Obj, unsigned& MessageID,
                                              bool BeforeEvent) {
    if (TCustomDASQLMonitor* m = ActiveOf(Cls))
        m->InternalTransaction(tkRollbackRetaining, Obj, std::string(), MessageID, BeforeEvent);
}

// Takes no MessageID, and neither do the entry points below: each sends its events complete in one
// call.
void TCustomDASQLMonitor::DBError(TDASQLMonitorClass Cls, EDAError& E) {
    if (TCustomDASQLMonitor* m = ActiveOf(Cls)) m->InternalDBError(E);
}

void TCustomDASQLMonitor::CustomMessage(TDASQLMonitorClass Cls, TObject* Obj, const std::string& Msg) {
    if (TCustomDASQLMonitor* m = ActiveOf(Cls)) m->InternalCustomMessage(Obj, Msg);
}

void TCustomDASQLMonitor::ObjectDestroyed(TDASQLMonitorClass Cls, TObject* Obj) {
    if (TCustomDASQLMonitor* m = ActiveOf(Cls)) m->InternalObjectDestroyed(Obj);
}

void TCustomDASQLMonitor::PoolMessage(TDASQLMonitorClass Cls, TObject* Obj, const std::string& Msg, int Count,
                                      const std::string& ParamsText) {
    if (TCustomDASQLMonitor* m = ActiveOf(Cls)) m->InternalPoolMessage(Obj, Msg, Count, ParamsText);
}
