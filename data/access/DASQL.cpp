// The SQL command component: text and macros, the provider command,
// connection use, execution and the parameter traffic with the provider.
#include "data/access/DASQL.h"
#include "data/access/DASQLMonitor.h"

#include "data/access/AccessAssert.h"
#include "data/access/DADataSet.h"
#include "data/access/detail/ConnectionAccess.h"
#include "data/access/detail/DAMessages.h"
#include "data/storage/MemBlob.h"
#include "data/storage/MemDS.h"
#include "framework/Cleanup.h"
#include "framework/DateTime.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

#include <utility>

// Keeps one SQL command in step with its text, macros, parameters and connection. A change to the
// text or a macro ends in ProcessSQLChanged, which drops the prepared state, rescans macros when
// allowed and lets AssembleSQL send the expanded text to the provider command and rebuild the
// parameters. Execute and Prepare first take a use of the connection, then bring the text up to
// date, copy parameters into the provider's descriptors and run; the command's callback reads
// results back and returns the use. When FDataSet is set, connection handling, command creation
// and final text go through the dataset instead.
bool BaseSQLOldBehavior = false;

namespace {

// Types whose descriptor size AssignParam works out itself when the parameter has a size of 0.
bool IsStringParamType(TFieldType Type) {
    switch (Type) {
    case ftString:
    case ftBytes:
    case ftVarBytes:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar:
        return true;
    default:
        return false;
    }
}

// Text held in blob objects, where line ends are converted on the way in and out. ftBlob is left
// out on purpose: AssignParamValue converts it only when NeedConvertEOLForBlob agrees.
bool IsMemoType(TFieldType Type) {
    return Type == ftMemo || Type == ftFmtMemo || Type == ftOraClob || Type == ftWideMemo;
}

// Trims blanks and control characters at both ends.
std::string TrimSQL(const std::string& Text) {
    return Trim(Text);
}

} // namespace

// ---- construction -----------------------------------------------------------------------

TCustomDASQL::TCustomDASQL(TComponent* Owner)
    : TComponent(Owner), FSQL(std::make_unique<TStringList>()), FParams(CreateParamsObject()),
      FMacros(std::make_unique<TMacros>(this)) {
    FSQL->OnChange = [this](TObject*) { SQLChanged(); };
    FMacros->OnNotifyOwner = [this](TMacro* Item) {
        (void)Item;
        // While FLockAssembleSQL is set, a pass that edits the list or the text is already
        // running. Without this test, ScanMacros inside ProcessSQLChanged would start the same
        // processing again through this callback.
        if (!FLockAssembleSQL) ProcessSQLChanged(true, true);
    };
    FDesignCreate = (ComponentState() & csDesigning) != 0;
}

TCustomDASQL::~TCustomDASQL() {
    // Unpreparing comes first because it still needs the provider command and the connection. The
    // callbacks are cleared only afterwards, before the members they use go away.
    RunInDestructor([&] { UnPrepare(); });
    if (FRegistered && FConnection) FConnection->UnRegisterClient(this);
    FRegistered = false;
    FMacros->OnNotifyOwner = nullptr;
    FSQL->OnChange = nullptr;
    FOwnedICommand.reset();
    FICommand = nullptr;
}

std::unique_ptr<TDAParams> TCustomDASQL::CreateParamsObject() {
    return std::make_unique<TDAParams>(this);
}

void TCustomDASQL::SetDataSet(TCustomDADataSet* Value) {
    FDataSet = Value;
    // The macros report to the dataset, whose texts they follow.
    auto macros = std::make_unique<TMacros>(Value ? static_cast<TComponent*>(Value) : this);
    // Parser and items are copied before the callback is installed, so filling the new list does
    // not count as a macro change and does not reprocess the SQL.
    macros->SetParserClass(FMacros->ParserClass());
    macros->Assign(FMacros.get());
    FMacros = std::move(macros);
    FMacros->OnNotifyOwner = [this](TMacro* Item) {
        if (FLockAssembleSQL) return;
        if (FDataSet && FDataSet->Active() && Item) {
            // With an active dataset, a change to a macro that the text does not mention is
            // ignored, so the dataset is not disturbed for nothing. The search ignores case and is
            // by substring: a macro named ID is also found inside a reference to IDX, which only
            // leads to an extra pass. A notification without an item skips this test.
            const std::string ref = std::string(1, MacroChar) + Item->Name();
            if (AnsiUpperCase(FSQL->Text()).find(AnsiUpperCase(ref)) == std::string::npos) return;
        }
        ProcessSQLChanged(true, true);
    };
}

void TCustomDASQL::Loaded() {
    TComponent::Loaded();
    FDesignCreate = false;
}

void TCustomDASQL::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation != opRemove) return;
    if (AComponent == FTransaction) FTransaction = nullptr;
    if (AComponent == FConnection) {
        // Clearing the flag first keeps SetConnection from calling UnRegisterClient on a
        // connection that is being removed.
        FRegistered = false;
        SetConnection(nullptr);
    }
}

// ---- provider command ---------------------------------------------------------------------

void TCustomDASQL::CreateICommand() {
    TCustomDAConnection* connection = UsedConnection();
    if (!connection) {
        FOwnedICommand.reset();
        SetICommand(nullptr);
        return;
    }
    std::unique_ptr<TCRCommand> command = connection->CreateICommand();
    TCRCommand* raw = command.get();
    // The new command is set up while the old one is still alive; the move below then destroys the
    // old one, when FICommand no longer points at it. It also means the two addresses differ,
    // which AssembleSQL relies on to notice a replacement.
    SetICommand(raw);
    FOwnedICommand = std::move(command);
}

void TCustomDASQL::FreeICommand() {
    // The plain pointer is cleared before its owner is reset, so FICommand does not point at a
    // destroyed command.
    SetICommand(nullptr);
    FOwnedICommand.reset();
}

// Makes sure the command fits the provider of the connection in use. With a dataset the whole
// question is passed on to it. Without any connection nothing is created, so callers must still
// expect a null FICommand.
void TCustomDASQL::CheckICommand() {
    if (FDataSet) {
        FDataSet->CheckIRecordSet();
        return;
    }
    TCustomDAConnection* connection = UsedConnection();
    if (!connection) return;
    if (FICommand && connection->IConnection()) {
        // The class must match exactly: a command made for another provider, left over from an
        // earlier connection, is replaced by CreateICommand.
        if (connection->IConnection()->GetCommandClass().IsExactClassOf(FICommand)) return;
    } else if (FICommand) {
        // The connection has no provider object yet, so there is no class to compare with, and the
        // existing command stays.
        return;
    }
    CreateICommand();
}

// Points the component at a command and replays the settings kept here, since a fresh command
// knows none of them. FICommand does not own; a command created by this component is owned by
// FOwnedICommand. Null just clears the pointer.
void TCustomDASQL::SetICommand(TCRCommand* Value) {
    FICommand = Value;
    if (!Value) return;
    // With a dataset, the connection and transaction are not set here.
    if (!FDataSet) {
        TCustomDAConnection* connection = FConnection;
        Value->SetConnection(connection ? connection->IConnection() : nullptr);
        Value->SetTransaction(FTransaction ? FTransaction->ITransaction() : nullptr);
    }
    Value->SetProp(prAutoCommit, FAutoCommit);
    // A dataset's statement reports to the dataset, which hands this
    // component its part.
    if (FDataSet)
        Value->AfterExecute = [ds = FDataSet](bool Result) { ds->DoAfterExecute(Result); };
    else
        Value->AfterExecute = [this](bool Result) { DoAfterExecute(Result); };
    if (FDataSet)
        Value->SetComponent(FDataSet);
    else if (auto* c = dynamic_cast<TCustomDAConnection*>(Owner()))
        Value->SetComponent(c);
    else
        Value->SetComponent(this);
    Value->SetProp(prScanParams, FParamCheck);
    Value->SetProp(prIsStoredProc, !FStoredProcName.empty());
    Value->ReadParams = [this] { ReadParams(); };
    // The macros need the provider's parser before the next call, which expands them into the
    // final text. The text goes last so that the scan and stored procedure settings above are
    // already in force when the command receives it.
    FMacros->SetParserClass(Value->GetParserClass());
    SetICommandSQL();
}

// ---- connection use -------------------------------------------------------------------------

TCustomDAConnection* TCustomDASQL::UsedConnection() const {
    if (FConnection) return FConnection;
    return FDataSet ? FDataSet->UsedConnection() : nullptr;
}

TDATransaction* TCustomDASQL::GetTransaction() {
    return FTransaction;
}

// Picks the transaction in order: this component's own, then the dataset's, then the connection's.
// If the connection does not support several transactions, the first two are skipped and its own
// is used even when FTransaction is set.
TDATransaction* TCustomDASQL::UsedTransaction() {
    TCustomDAConnection* connection = UsedConnection();
    if (!connection) return nullptr;
    TDATransaction* result = nullptr;
    if (connection->IsMultipleTransactionsSupported()) {
        result = GetTransaction();
        if (!result && FDataSet) result = FDataSet->UsedTransaction();
    }
    if (!result) result = connection->UsedTransaction();
    return result;
}

void TCustomDASQL::SetTransaction(TDATransaction* Value) {
    if (Value == FTransaction) return;
    if (FTransaction) RemoveFreeNotification(FTransaction);
    FTransaction = Value;
    if (Value) FreeNotification(Value);
    if (FICommand && !FDataSet) FICommand->SetTransaction(Value ? Value->ITransaction() : nullptr);
}

// Readies connection, command and transaction for work. With NoConnectCheck true it takes a use
// that EndConnection must give back, so each such call needs its partner; with false it only
// connects or starts what is not yet active.
void TCustomDASQL::BeginConnection(bool NoConnectCheck) {
    if (FDataSet) {
        FDataSet->BeginConnection(NoConnectCheck);
        return;
    }
    TCustomDAConnection* connection = UsedConnection();
    if (!connection) DatabaseError(damsg::SConnectionNotDefined);
    if (NoConnectCheck)
        connection->InternalConnect();
    else if (!connection->GetConnected())
        connection->Connect();
    {
        platform::ScopeFail undo([&] {
            // If creating the command or getting the transaction fails, the caller never reaches
            // its own EndConnection, so the use taken above is returned here.
            if (NoConnectCheck) connection->InternalDisconnect();
        });
        CheckICommand();
        if (connection->IsMultipleTransactionsSupported()) {
            TDATransaction* t = UsedTransaction();
            if (!t) DatabaseError(damsg::STransactionNotAssigned);
            if (NoConnectCheck)
                t->GainTransaction();
            else if (!t->GetActive())
                t->StartTransaction();
            if (FICommand) FICommand->SetTransaction(t->ITransaction());
        }
    }
    // SetICommand can run before the connection has a provider object, or when FConnection is
    // null, and then leaves the command without one. This fills it in.
    if (FICommand && !FICommand->GetConnection()) FICommand->SetConnection(connection->IConnection());
}

void TCustomDASQL::EndConnection() {
    if (FDataSet) {
        FDataSet->EndConnection();
        return;
    }
    TCustomDAConnection* connection = UsedConnection();
    if (!connection) return;
    // The transaction is released before the connection, the reverse of the order in which
    // BeginConnection took them.
    if (connection->IsMultipleTransactionsSupported())
        if (TDATransaction* t = UsedTransaction()) t->ReleaseTransaction();
    connection->InternalDisconnect();
}

void TCustomDASQL::Disconnect(bool NeedClose) {
    if (FDataSet) {
        FDataSet->Disconnect(NeedClose);
        return;
    }
    UnPrepare();
    FParams->Disconnect();
    TCustomDAConnection* connection = UsedConnection();
    // In disconnected mode the procedure counts as uninitialised again, so GetForceSPInit asks the
    // provider anew.
    if (connection && connection->Options().DisconnectedMode()) FIsSPInit = false;
}

void TCustomDASQL::ConnectionChanged(TCustomDAConnection*, bool Connecting) {
    if (Connecting) return;
    Disconnect(true);
}

void TCustomDASQL::ClearConnection() {
    FRegistered = false;
    FConnection = nullptr;
    if (!FDataSet) FreeICommand();
}

void TCustomDASQL::SetConnection(TCustomDAConnection* Value) {
    // Both comparisons are needed: when FConnection is null but the dataset supplies a connection,
    // passing null is not treated as "no change".
    if (Value == FConnection && Value == UsedConnection()) return;
    if (UsedConnection()) {
        // The old connection is left while it is still assigned, because Disconnect unprepares
        // through it. Only then are the registration and the free notification withdrawn.
        Disconnect(true);
        if (FRegistered && FConnection) FConnection->UnRegisterClient(this);
        FRegistered = false;
        if (FConnection) RemoveFreeNotification(FConnection);
    }
    FConnection = Value;
    if (Value) {
        Value->RegisterClient(this);
        FRegistered = true;
        FreeNotification(Value);
        if (Value->IConnection()) CheckICommand();
        if (FICommand && !FDataSet) FICommand->SetConnection(Value->IConnection());
    } else if (FICommand && !FDataSet) {
        FICommand->SetConnection(nullptr);
    }
}

// ---- preparing and executing ---------------------------------------------------------------------

bool TCustomDASQL::Prepared() const {
    return FICommand && FICommand->GetPrepared();
}

void TCustomDASQL::SetPrepared(bool Value) {
    if (Value)
        Prepare();
    else
        UnPrepare();
}

// Expects a non-null FICommand, which the callers see to. Parameters go over without values, as
// preparing needs just their names, types and sizes; Execute writes the values later. The same
// messageId is handed to the trace calls before and after the work.
void TCustomDASQL::InternalPrepare() {
    WriteParams(false);
    TCustomDAConnection* connection = UsedConnection();
    const TDASQLMonitorClass monitor = connection ? connection->SQLMonitorClass() : nullptr;
    const bool trace = MonitorTraces(monitor, FDebug, FLockDebug);
    unsigned messageId = 0;
    if (trace) TCustomDASQLMonitor::SQLPrepare(monitor, this, FinalSQL(), FParams.get(), messageId, true);
    FICommand->Prepare();
    if (trace) TCustomDASQLMonitor::SQLPrepare(monitor, this, FinalSQL(), FParams.get(), messageId, false);
}

// A successful Prepare keeps its use of the connection for as long as the statement stays
// prepared; UnPrepare gives it back. Calling it when already prepared does nothing, so the use is
// not taken twice.
void TCustomDASQL::Prepare() {
    if (Prepared()) return;
    BeginConnection(true);
    platform::ScopeFail undo([&] { EndConnection(); });
    CheckSQL(1);
    InternalPrepare();
    Variant describe;
    // Some providers describe the parameters while preparing. Their names, types and sizes then
    // replace those in FParams.
    if (FICommand->GetProp(prUseDescribeParams, describe) && describe.AsBoolean()) UpdateParams();
}

void TCustomDASQL::InternalUnPrepare() {
    TCustomDAConnection* connection = UsedConnection();
    const TDASQLMonitorClass monitor = connection ? connection->SQLMonitorClass() : nullptr;
    const bool trace = MonitorTraces(monitor, FDebug, FLockDebug);
    unsigned messageId = 0;
    if (trace) TCustomDASQLMonitor::SQLUnprepare(monitor, this, FinalSQL(), FParams.get(), messageId, true);
    FICommand->Unprepare();
    if (trace) TCustomDASQLMonitor::SQLUnprepare(monitor, this, FinalSQL(), FParams.get(), messageId, false);
}

void TCustomDASQL::UnPrepare() {
    if (!Prepared()) return;
    // Returns the use taken by Prepare, even if the provider fails to unprepare.
    platform::ScopeExit cleanup([&] { EndConnection(); });
    InternalUnPrepare();
}

bool TCustomDASQL::Executing() const {
    return FICommand && FICommand->Executing();
}

void TCustomDASQL::BreakExec() {
    if (FICommand) FICommand->BreakExec();
}

void TCustomDASQL::DoBeforeExecute() {
    if (BeforeExecute) BeforeExecute(this);
}

// Runs the statement Iters times starting at Offset. The order matters: BeginConnection makes the
// command available, BeforeExecute may still alter text or parameters, CheckSQL then picks up the
// text and WriteParams the values. A call while another execution is running raises an error.
// Results and the return of the connection use are handled in DoAfterExecute.
void TCustomDASQL::Execute(int Iters, int Offset) {
    if (Executing()) DatabaseError(damsg::SExecutionInProgress, this);
    FBatchIters = Iters;
    FBatchOffset = Offset;
    BeginConnection(true);
    FExecutionEnded = false;
    platform::ScopeFail undo([&] {
        // The command's callback gives the use back once it ran; a failure
        // before that must give it back here.
        if (!FExecutionEnded) EndConnection();
    });
    DoBeforeExecute();
    CheckSQL(Iters);
    WriteParams(true);
    InternalExecute(Iters, Offset);
}

void TCustomDASQL::InternalExecute(int Iters, int Offset) {
    TCustomDAConnection* connection = UsedConnection();
    const TDASQLMonitorClass monitor = connection ? connection->SQLMonitorClass() : nullptr;
    const bool trace = MonitorTraces(monitor, FDebug, FLockDebug);
    unsigned messageId = 0;
    if (trace) TCustomDASQLMonitor::SQLExecute(monitor, this, FinalSQL(), FParams.get(), "", messageId, true);
    if (connection) connection->PushOperation(clExecute, true);
    {
        platform::ScopeExit cleanup([&] {
            if (connection) connection->PopOperation();
        });
        for (;;) {
            try {
                // A parameter holding several values forces the batch path even for the defaults:
                // Execute(1, 0) with a five-element parameter calls ExecuteBatch(1, 0).
                if (Iters != 1 || Offset != 0 || (FParams->Count() > 0 && FParams->ValueCount() > 1)) {
                    FICommand->ExecuteBatch(Iters, Offset);
                } else {
                    // Set explicitly because SetBatchIters or SetBatchOffset may have left other
                    // values on the command.
                    FICommand->SetProp(prBatchIters, 1);
                    FICommand->SetProp(prBatchOffset, 0);
                    FICommand->Execute();
                }
                break;
            } catch (const EFailOver& e) {
                // Only a connection lost during the execute operation pushed above is handled
                // here: the connection is restored and the loop runs the statement again. Other
                // failures, or a missing connection, go on to the caller.
                if (e.ConnLostCause() != clExecute || !connection) throw;
                connection->RestoreAfterFailOver();
            }
        }
    }
    if (trace)
        TCustomDASQLMonitor::SQLExecute(monitor, this, FinalSQL(), FParams.get(), "", messageId, false);
}

void TCustomDASQL::DoAfterExecute(bool Result) {
    // Tells the guard in Execute that giving back the connection use is now this method's job, so
    // it is not given back twice.
    FExecutionEnded = true;
    if (Result) {
        ReadParams();
        TCustomDAConnection* connection = UsedConnection();
        if (connection && connection->IConnection()) {
            Variant id;
            // The last insert id is taken while the connection is still in use. An empty or null
            // answer leaves the previous FLastInsertId in place.
            if (connection->IConnection()->GetProp(prLastInsertId, id) && !id.IsEmpty() && !id.IsNull())
                FLastInsertId = id.AsInt64();
        }
    }
    TCustomDAConnection* connection = UsedConnection();
    // Committing needs both switches, the connection's and this component's; with either off, the
    // transaction is told not to commit.
    const bool commit = connection && connection->AutoCommit() && FAutoCommit;
    if (connection && connection->Options().DisconnectedMode() && connection->GetConnected())
        connection->DetectInTransaction(!commit);
    if (connection && connection->IsMultipleTransactionsSupported())
        if (TDATransaction* t = UsedTransaction()) t->AutoCommitTransaction(commit);
    // The use is returned before the event fires, so the handler runs after the results are read
    // and the transaction has been dealt with.
    EndConnection();
    if (AfterExecute) AfterExecute(this, Result);
}

// Gives 0 both when there is no command and when the provider has no figure, so 0 does not prove
// that a statement ran.
int TCustomDASQL::RowsAffected() const {
    if (!FICommand) return 0;
    Variant v;
    FICommand->GetProp(prRowsProcessed, v);
    return v.IsEmpty() || v.IsNull() ? 0 : v.AsInteger();
}

int TCustomDASQL::ParamsProcessed() const {
    if (!FICommand) return 0;
    Variant v;
    FICommand->GetProp(prParamsProcessed, v);
    return v.IsEmpty() || v.IsNull() ? 0 : v.AsInteger();
}

void TCustomDASQL::SetAutoCommit(bool Value) {
    // Stored as well as forwarded, so that SetICommand can pass it to a command created later.
    FAutoCommit = Value;
    if (FICommand) FICommand->SetProp(prAutoCommit, Value);
}

void TCustomDASQL::SetNonBlocking(bool Value) {
    if (Value == FNonBlocking) return;
    FNonBlocking = Value;
    if (FICommand) FICommand->SetProp(prNonBlocking, Value);
}

void TCustomDASQL::SetBatchIters(int Value) {
    FBatchIters = Value;
    if (FICommand) FICommand->SetProp(prBatchIters, Value);
}

void TCustomDASQL::SetBatchOffset(int Value) {
    FBatchOffset = Value;
    if (FICommand) FICommand->SetProp(prBatchOffset, Value);
}

void TCustomDASQL::SetParamCheck(bool Value) {
    FParamCheck = Value;
    if (FICommand) FICommand->SetProp(prScanParams, Value);
    // Turning the check on assembles at once, so the parameters of the text already present appear
    // without an edit. Turning it off leaves the current list as it is.
    if (Value) AssembleSQL();
}

// ---- SQL text ---------------------------------------------------------------------------------------

void TCustomDASQL::SetSQL(const TStrings& Value) {
    // Equal text causes no change notification, so the prepared state and the stored procedure
    // name survive. SetSQLText has no such test.
    if (Value.Text() == FSQL->Text()) return;
    FSQL->BeginUpdate();
    FSQL->Assign(&Value);
    FSQL->EndUpdate();
}

void TCustomDASQL::SetSQLText(const std::string& Text) {
    // The update bracket joins Clear and SetText into one change; otherwise the empty text in
    // between would be processed as well.
    FSQL->BeginUpdate();
    FSQL->Clear();
    FSQL->SetText(Text);
    FSQL->EndUpdate();
}

std::string TCustomDASQL::GetFinalSQL() {
    std::string text = TrimSQL(FSQL->Text());
    if (FMacros->Count() > 0) FMacros->Expand(text);
    return text;
}

void TCustomDASQL::SQLChanged() {
    ProcessSQLChanged(FLockMacros, BaseSQLOldBehavior);
}

void TCustomDASQL::ScanMacros() {
    if (FDataSet)
        FDataSet->ScanMacros();
    else
        FMacros->Scan(FSQL->Text());
}

// Scans the text into a throwaway list with the same parser, so the question can be asked without
// touching FMacros.
bool TCustomDASQL::TextMakesMacros() {
    TMacros probe;
    probe.SetParserClass(FMacros->ParserClass());
    probe.Scan(FDataSet ? FDataSet->MacroText() : FSQL->Text());
    return probe.Count() > 0;
}

// Central reaction to changed text or macros. LockMacros skips the rescan, as when a macro itself
// changed; KeepBaseSQL is passed to the dataset. While FLockAssembleSQL is set the statement is
// still unprepared and the change still counted, but nothing is sent to the provider and the
// procedure name stays.
void TCustomDASQL::ProcessSQLChanged(bool LockMacros, bool KeepBaseSQL) {
    ++FSQLChanges;
    if (FDataSet)
        FDataSet->DoSQLChanged(KeepBaseSQL, FLockAssembleSQL);
    else
        UnPrepare();
    if (!LockMacros) {
        const bool saved = FLockAssembleSQL;
        // Rescanning notifies about the list; this pass assembles anyway.
        FLockAssembleSQL = true;
        platform::ScopeExit cleanup([&] { FLockAssembleSQL = saved; });
        ScanMacros();
    }
    if (!FLockAssembleSQL) {
        // Set before assembling and cleared by SetICommandSQL. If assembling fails on the way, it
        // stays true and CheckSQL tries again before the next run.
        FSQLModified = true;
        AssembleSQL();
        // Text that was not generated as a procedure call ends the link to the procedure;
        // otherwise CheckSQL could overwrite it with a new call.
        SetStoredProcName(std::string());
    }
}

void TCustomDASQL::SetICommandSQL() {
    std::string text;
    // A blank text is sent as an empty string, without asking the dataset or expanding macros.
    if (FDataSet && !Trim(FSQL->Text()).empty())
        text = FDataSet->GetFinalSQL();
    else if (!Trim(FSQL->Text()).empty())
        text = GetFinalSQL();
    if (FICommand) {
        if (FLockScanParams) {
            // Parameter scanning is off only around this one SetSQL, and is switched on again even
            // if it throws.
            FICommand->SetProp(prDisableParamScan, true);
            platform::ScopeExit cleanup([&] { FICommand->SetProp(prDisableParamScan, false); });
            FICommand->SetSQL(text);
        } else {
            FICommand->SetSQL(text);
        }
    }
    // Cleared even without a command, because SetICommand sends the text again once one exists.
    FSQLModified = false;
}

void TCustomDASQL::AssembleSQL() {
    TCRCommand* before = FICommand;
    CheckICommand();
    // A replaced command already received the text in SetICommand, so it is sent only when the
    // command stayed the same.
    if (FICommand == before) SetICommandSQL();
    if (FFormParams) {
        const TComponent& loaded = FDataSet ? static_cast<const TComponent&>(*FDataSet) : *this;
        // While the component, or its dataset, is still loading, the parameters already in the
        // list are kept. The first assembly after loading clears the flag and goes on to rebuild
        // them.
        if (loaded.ComponentState() & csLoading) return;
        FFormParams = false;
    }
    if ((FParamCheck || (ComponentState() & csDesigning)) && !FLockScanParams && FICommand) {
        // CreateParams empties the list and refills it from the provider's scan. The copy lets
        // values that were already set carry over to the new parameters.
        TDAParams saved(nullptr);
        saved.Assign(FParams.get());
        CreateParams();
        FParams->AssignValues(saved);
    }
}

// Parses the final text into a separate list, leaving FParams alone. Answers false when scanning
// is off or locked, or the text is blank, since AssembleSQL would then gain no parameters from it.
bool TCustomDASQL::TextMakesParams() {
    if (!FParamCheck || FLockScanParams) return false;
    const std::string text = FDataSet ? FDataSet->GetFinalSQL() : GetFinalSQL();
    if (Trim(text).empty()) return false;
    TDAParams probe(nullptr);
    ParseSQL(text, &probe);
    return probe.Count() > 0;
}

// Parses through the provider command without changing the command's own text. Unlike most methods
// here it insists on a command, so a connection must be available. Params may be null when just
// the resulting text is wanted.
std::string TCustomDASQL::ParseSQL(const std::string& SQL, TDAParams* Params) {
    CheckICommand();
    ACCESS_ASSERT(FICommand != nullptr, "No provider command", "DBAccess");
    TParamDescs descs;
    const std::string result = FICommand->ParseSQL(SQL, &descs, std::string());
    if (Params) CreateParams(*Params, descs);
    return result;
}

// Brings the command's text up to date before a prepare or a run. For a single execution of a
// stored procedure it may also regenerate the call, when NeedRecreateProcCall says so.
void TCustomDASQL::CheckSQL(int Iters) {
    if (FSQLModified) SetICommandSQL();
    if (!FICommand) return;
    if (Iters == 1 && !FStoredProcName.empty() && NeedRecreateProcCall()) {
        // Read before CreateProcCall, which may itself change the command's SQL; that is why both
        // the command's text and the returned one are compared with it.
        const std::string before = FICommand->SQL();
        const bool wasPrepared = Prepared();
        const std::string text =
            FICommand->CreateProcCall(FStoredProcName, Trim(FSQL->Text()).empty(), FStoredProcIsQuery);
        if (FICommand->SQL() != before || text != before) {
            if (wasPrepared) {
                if (FDataSet)
                    FDataSet->UnPrepare();
                else
                    UnPrepare();
            }
            // Locked so that the generated text is not treated as an edit by the user:
            // ProcessSQLChanged would otherwise assemble again and clear FStoredProcName.
            FLockAssembleSQL = true;
            {
                platform::ScopeExit cleanup([&] { FLockAssembleSQL = false; });
                FSQL->SetText(text);
            }
            if (wasPrepared) {
                if (FDataSet)
                    FDataSet->Prepare();
                else
                    Prepare();
            }
        }
    }
}

// ---- stored procedures ------------------------------------------------------------------------------

void TCustomDASQL::SetStoredProcName(const std::string& Value) {
    FStoredProcName = Value;
    if (FICommand) FICommand->SetProp(prIsStoredProc, !Value.empty());
    // A name that has just been set counts as not yet initialised, even if it equals the old one.
    FIsSPInit = false;
}

bool TCustomDASQL::GetForceSPInit() {
    CheckICommand();
    if (FIsSPInit || !FICommand) return false;
    return FICommand->ForceCreateSPParams();
}

void TCustomDASQL::CreateProcCall(const std::string& Name, bool NeedDescribe, bool IsQuery) {
    InternalCreateProcCall(Name, NeedDescribe, IsQuery);
}

// Builds the call text for a procedure and stores it as the SQL. An empty name raises an error.
// The connection use is held only for this work, and FIsSPInit becomes true only if all of it
// succeeded.
void TCustomDASQL::InternalCreateProcCall(const std::string& Name, bool NeedDescription, bool IsQuery) {
    if (Name.empty()) DatabaseError(damsg::SStoredProcNameRequired, this);
    SetStoredProcName(Name);
    BeginConnection(true);
    std::string text;
    {
        platform::ScopeExit cleanup([&] { EndConnection(); });
        if (NeedDescription) {
            text = FICommand->CreateProcCall(Name, true, IsQuery);
            // On this path the provider's description replaces the whole parameter list, including
            // values.
            CreateParams();
        } else if (GetForceSPInit()) {
            text = FICommand->CreateProcCall(Name, true, IsQuery);
            // The provider demands a description, but the caller did not ask for new parameters:
            // the existing ones are written over the descriptors instead.
            WriteParams(false);
        } else {
            // Without a description the parameters must be written first, because the call is then
            // built with the describe flag off.
            WriteParams(false);
            text = FICommand->CreateProcCall(Name, false, IsQuery);
        }
        FLockAssembleSQL = true;
        platform::ScopeExit unlockAssemble([&] { FLockAssembleSQL = false; });
        FSQL->SetText(text);
    }
    FStoredProcIsQuery = IsQuery;
    FIsSPInit = true;
}

TParam* TCustomDASQL::FindResultParam() {
    // Searched from the end, so with several result parameters the last one is returned.
    for (int i = FParams->Count() - 1; i >= 0; --i)
        if (FParams->Items(i)->ParamType() == ptResult) return FParams->Items(i);
    return nullptr;
}

TDAParam* TCustomDASQL::FindParam(const std::string& Name) {
    return FParams->FindParam(Name);
}

TDAParam* TCustomDASQL::ParamByName(const std::string& Name) {
    return FParams->ParamByName(Name);
}

// ---- parameters and provider descriptors --------------------------------------------------------------

const TFieldTypeMap& TCustomDASQL::GetFieldTypeMapClass() {
    return FDataSet ? FDataSet->GetFieldTypeMapClass() : TFieldTypeMap::Instance();
}

TFieldType TCustomDASQL::FieldTypeOf(TDataType DataType) {
    const TFieldTypeMap& map = FDataSet ? FDataSet->GetFieldTypeMapClass() : TFieldTypeMap::Instance();
    return map.GetFieldType(DataType);
}

TDataType TCustomDASQL::DataTypeOf(TFieldType FieldType, TDataType SubDataType) {
    const TFieldTypeMap& map = FDataSet ? FDataSet->GetFieldTypeMapClass() : TFieldTypeMap::Instance();
    return map.GetDataType(FieldType, SubDataType);
}

void TCustomDASQL::CreateParams(TDAParams& Params, TParamDescs& Descs) {
    Params.BeginUpdate();
    platform::ScopeExit cleanup([&] { Params.EndUpdate(); });
    Params.Clear();
    for (int i = 0; i < Descs.Count(); ++i)
        AssignParamDesc(*Params.Add(), *Descs[i]);
}

void TCustomDASQL::CreateParams() {
    if (FICommand) CreateParams(*FParams, FICommand->Params());
}

void TCustomDASQL::AssignParamDesc(TDAParam& Param, TParamDesc& Desc) {
    Param.SetName(Desc.GetName());
    Param.SetDataType(FieldTypeOf(Desc.GetDataType()));
    Param.SetParamType(static_cast<TParamType>(Desc.GetParamType()));
    Param.SetSize(std::uint32_t(Desc.GetSize()));
}

// Copies everything but the value from parameter to descriptor. The size needs work only for
// string and byte types left at 0; other types pass their size unchanged.
void TCustomDASQL::AssignParam(TParamDesc& Desc, TDAParam& Param) {
    Desc.SetName(Param.Name());
    Desc.SetDataType(DataTypeOf(Param.DataType(), TDataType(Param.SubDataType())));
    Desc.SetSubDataType(TDataType(Param.SubDataType()));
    Desc.SetNational(Param.National());
    Desc.SetEncryptor(Param.Encryptor());
    Desc.SetParamType(static_cast<TParamDirection>(Param.ParamType()));
    Desc.SetIsBound(Param.Bound());
    Desc.SetArraySize(Param.ValueCount());
    Desc.SetPrecision(Param.Precision());
    Desc.SetScale(Param.NumericScale());
    int size = int(Param.Size());
    if (size == 0 && IsStringParamType(Param.DataType())) {
        const bool input =
            Param.ParamType() == ptInput || (Param.ParamType() == ptUnknown && !IsInOutParamSupported());
        if (input && Param.ValueCount() <= 1) {
            const Variant v = Param.Value();
            if (v.VType() == (varArray | varByte))
                size = VarArrayHighBound(v, 1) + 1;
            else if (!v.IsNull() && !v.IsEmpty())
                size = int(Utf8ToCp1252(VarToStr(v)).size());
            // Empty or null input would give 0 and fall into the maximum size below, so it is
            // raised to 1, then to the provider's minimum if that is larger. "abc" gives 3, or 10
            // where the minimum is 10.
            if (size < 1) size = 1;
            size = std::max(size, Desc.GetMinDefaultSize());
        }
        if (size == 0) {
            // Reached by output parameters and by arrays, whose needed length is not known from
            // one value: the provider's largest string size is used.
            TCustomDAConnection* connection = UsedConnection();
            size = Desc.GetMaxStringSize(connection ? connection->IConnection() : nullptr);
        }
    }
    Desc.SetSize(size);
}

void TCustomDASQL::AssignParamValue(TParamDesc& Desc, TDAParam& Param) {
    TCustomDAConnection* connection = UsedConnection();
    const bool convertEOL = connection && connection->ConvertEOL();
    if (Param.ValueCount() > 1) {
        // An array is passed as a pointer to the parameter's own data, so that data must outlive
        // the descriptor's use of it.
        Desc.SetValueArr(&Param.DataArr());
        return;
    }
    if (Param.IsSharedObject()) {
        TSharedObject* obj = Param.GetNativeParamObject(Param.ParamObject());
        auto* blob = dynamic_cast<TBlob*>(obj);
        if (blob && (Param.ParamType() == ptOutput || Param.ParamType() == ptResult)) {
            // An output blob is emptied so that old content does not mix with what the provider
            // delivers.
            blob->Clear();
        } else if (blob && convertEOL &&
                   (IsMemoType(Param.DataType()) ||
                    (Param.DataType() == ftBlob && NeedConvertEOLForBlob()))) {
            const bool rollback = blob->UseRollback();
            // Rollback is off only while the carriage returns are removed, and the earlier setting
            // is restored. AssignParamDescValue puts them back into memo types after the run.
            blob->SetUseRollback(false);
            blob->RemoveCR();
            blob->SetUseRollback(rollback);
        }
        Desc.SetObject(obj);
        Desc.SetNull(Param.IsNull());
        return;
    }
    Desc.SetConvertEOL(convertEOL);
    const TParamType type = Param.ParamType();
    // Pure output and result parameters go over as null; a value left from an earlier run is not
    // sent.
    if (type != ptInput && type != ptInputOutput && type != ptUnknown) {
        Desc.SetValue(Null());
        return;
    }
    Variant value = Param.Value();
    if (Param.DataType() == ftDate && !value.IsNull() && !value.IsEmpty()) {
        const TDateTime dt = VarIsStr(value) ? StrToDateTime(value.AsString()) : value.AsDateTime();
        // A date parameter loses its time of day: 45000.75 becomes 45000. Text is first read as a
        // date and time.
        value = Variant::FromDate(static_cast<double>(static_cast<long long>(dt)));
    } else if (VarIsStr(value) && (Desc.GetDataType() == dtBytes || Desc.GetDataType() == dtVarBytes)) {
        const std::string bytes = Utf8ToCp1252(value.AsString());
        value = Variant::FromBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
    // Must be found out before the next line moves the value away.
    const bool null = value.IsNull() || value.IsEmpty();
    Desc.TakeValue(std::move(value));
    if (null) Desc.SetNull(true);
}

void TCustomDASQL::AssignParamDescValue(TDAParam& Param, TParamDesc& Desc) {
    // The descriptor was given a pointer to the parameter's array, so no values are copied here.
    // Only the count grows where needed: 3 values against an array size of 10 become 10, while a
    // larger count is kept.
    if (Desc.GetArraySize() > 1 && Desc.GetValueArr()) {
        if (Param.ValueCount() < Desc.GetArraySize()) Param.SetValueCount(Desc.GetArraySize());
        return;
    }
    if (Param.IsSharedObject()) {
        if (TSharedObject* obj = Desc.GetObject()) {
            Param.SetParamObject(obj);
            auto* blob = dynamic_cast<TBlob*>(obj);
            TCustomDAConnection* connection = UsedConnection();
            if (blob && connection && connection->ConvertEOL() && IsMemoType(Param.DataType())) blob->AddCR();
            return;
        }
        // A provider may read an output value of such a type as a plain one
        // (a function's text result for a memo parameter): it is taken as
        // the parameter's value. Without either, the parameter stays.
        if (!Desc.GetNull() && Desc.GetValue().IsEmpty()) return;
    }
    if (Desc.GetNull())
        Param.Clear();
    else
        Param.SetValue(Desc.GetValue());
}

// Brings the descriptors in line with FParams, with or without values. If the user changed the
// list, positions no longer say which descriptor belongs to which parameter, so named ones are
// looked up by name; otherwise the index decides. A parameter without a descriptor gets a new one.
void TCustomDASQL::WriteParams(bool WriteValue) {
    if (!FICommand) return;
    TParamDescs& descs = FICommand->Params();
    const bool byName = FParams->ParamsChangeType() == ctUsers;
    // A descriptor list longer than the parameters is rebuilt: the list
    // cannot drop single entries.
    if (!byName && descs.Count() > FParams->Count()) descs.Clear();
    for (int i = 0; i < FParams->Count(); ++i) {
        TDAParam* param = FParams->Items(i);
        TParamDesc* desc = nullptr;
        if (byName && !param->Name().empty())
            desc = descs.FindParam(param->Name());
        else if (i < descs.Count())
            desc = descs[i];
        if (!desc) desc = FICommand->AddParam();
        AssignParam(*desc, *param);
        if (WriteValue) AssignParamValue(*desc, *param);
    }
    // From here on the list counts as matched, so the next call goes by index until the user
    // changes it again.
    FParams->SetParamsChangeType(ctGenerated);
    PointPositionsAtDescs();
}

void TCustomDASQL::PointPositionsAtDescs() {
    TParamDescs& descs = FICommand->Params();
    TDAParamsInfo& infos = FICommand->ParamsInfo();
    PositionRefs& last = FPositionRefs;
    // The lookup's answer depends on nothing but the descriptors, their
    // names and the positions' names: when none of them changed, neither
    // did the answer.
    bool same = last.Descs.size() == size_t(descs.Count()) && last.Names.size() == size_t(infos.Count());
    // Addresses alone would not do: a descriptor can be renamed in place, so its name is compared
    // too. Both loops stop at the first difference.
    for (int i = 0; same && i < descs.Count(); ++i)
        same = last.Descs[size_t(i)] == descs[i] && last.DescNames[size_t(i)] == descs[i]->GetName();
    for (int i = 0; same && i < infos.Count(); ++i)
        same = last.Names[size_t(i)] == infos[i]->ParamName;
    if (!same) {
        last.Descs.clear();
        last.DescNames.clear();
        last.Names.clear();
        for (int i = 0; i < descs.Count(); ++i) {
            last.Descs.push_back(descs[i]);
            last.DescNames.push_back(descs[i]->GetName());
        }
        // The views point into the names held by the position list, which stays unchanged during
        // the lookup.
        std::vector<std::string_view> names;
        names.reserve(size_t(infos.Count()));
        for (int i = 0; i < infos.Count(); ++i) {
            last.Names.push_back(infos[i]->ParamName);
            names.push_back(infos[i]->ParamName);
        }
        last.Refs = descs.FindParams(names);
    }
    for (int i = 0; i < infos.Count(); ++i)
        if (!infos[i]->ParamName.empty()) infos[i]->ParamRef = last.Refs[size_t(i)];
}

void TCustomDASQL::ReadParams() {
    ACCESS_ASSERT(FICommand != nullptr, "No provider command", "DBAccess");
    Variant can;
    // The provider raises this flag when output values are ready, and the end of the method lowers
    // it. A second call, for instance from DoAfterExecute after the command's own callback,
    // therefore does nothing.
    if (!FICommand->GetProp(prCanReadParams, can) || !can.AsBoolean()) return;
    TParamDescs& descs = FICommand->Params();
    for (int i = 0; i < FParams->Count() && i < descs.Count(); ++i) {
        TDAParam* param = FParams->Items(i);
        if (param->ParamType() == ptInput) continue;
        // Same rule as in AssignParam: an unknown direction is read back only where in/out
        // parameters are supported.
        if (param->ParamType() == ptUnknown && !IsInOutParamSupported()) continue;
        AssignParamDescValue(*param, *descs[i]);
    }
    FICommand->SetProp(prCanReadParams, false);
}

// Unlike CreateParams, it updates the parameters in place and reuses the existing objects. Missing
// ones are added and surplus ones removed from the end: with 3 parameters and 2 descriptors, index
// 2 is deleted.
void TCustomDASQL::UpdateParams() {
    if (!FICommand) return;
    TParamDescs& descs = FICommand->Params();
    FParams->BeginUpdate();
    platform::ScopeExit cleanup([&] { FParams->EndUpdate(); });
    for (int i = 0; i < descs.Count(); ++i) {
        TDAParam* param = i < FParams->Count() ? FParams->Items(i) : FParams->Add();
        AssignParamDesc(*param, *descs[i]);
    }
    while (FParams->Count() > descs.Count())
        FParams->Delete(FParams->Count() - 1);
}

// ---- copying
// ------------------------------------------------------------------------------------------------

void TCustomDASQL::AssignTo(TPersistent* Dest) const {
    auto* d = dynamic_cast<TCustomDASQL*>(Dest);
    if (!d) {
        TComponent::AssignTo(Dest);
        return;
    }
    // The order matters. The connection comes first so that the text is parsed by the right
    // provider. Setting the text can rebuild the target's macros and parameters, so both are
    // copied after it. The procedure name comes near the end because a change of text or macros
    // clears it.
    d->SetConnection(FConnection);
    d->SetParamCheck(FParamCheck);
    d->SetSQL(*FSQL);
    d->Macros().Assign(FMacros.get());
    d->Params().Assign(FParams.get());
    d->SetDebug(FDebug);
    d->SetAutoCommit(FAutoCommit);
    d->SetStoredProcName(FStoredProcName);
    d->SetStoredProcIsQuery(FStoredProcIsQuery);
}
