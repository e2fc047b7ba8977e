// The command's run on the server: the choice of the simple or the extended
// query protocol, wire formats, prepare and unprepare, execution, binding of
// parameter values, output parameters, the fetch connection and properties.
#include "data/postgresql/PgClassesUni.h"
#include "data/postgresql/PgLargeObject.h"

#include "data/access/AccessAssert.h"
#include "data/postgresql/PgDataTypeMapUni.h"
#include "data/postgresql/PgSQLReader.h"
#include "data/postgresql/detail/PgMetaDataCache.h"
#include "data/postgresql/detail/PgProviderTexts.h"
#include "framework/Cleanup.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

#include <climits>

namespace txt = postgresql_detail::pgprov;

// ---- creation --------------------------------------------------------------------------

TPgSQLCommand::TPgSQLCommand() {
    FCursor = new TPgCursor(); // counted reference, dropped with Free in the destructor
    // FCursorRef starts as the command's own cursor with no extra reference. Wherever FCursorRef
    // differs from FCursor, it is a borrowed cursor that SetCursor counted and that must be given
    // back with Free.
    FCursorRef = FCursor;
    FDistinctParams = true;
    FForcedProtocol = pvAuto;
}

TPgSQLCommand::~TPgSQLCommand() {
    RunInDestructor([&] {
        // The statement has to be unprepared while FUsedConnection is still the connection it was
        // prepared on, so this comes before the fetch connection is released.
        if (GetPrepared() && FUsedConnection && GetProtocol()) Unprepare();
    });
    // Unprepare releases the fetch connection too. This call covers a command that holds one
    // without being prepared, and does nothing when none is held.
    RunInDestructor([&] { ReleaseFetchConnection(false); });
    // The batch command refers to this one; it goes first.
    FBatchCommand.reset();
    if (FCursorRef != FCursor) FCursorRef->Free();
    FCursorRef = nullptr;
    if (FCursor) {
        // The protocol drops its knowledge of the handle while the cursor is still held, before
        // Free can end it.
        if (FCursor->StmtHandle() && FConnectionPg && FConnectionPg->GetProtocol())
            FConnectionPg->GetProtocol()->ForgetStmt(FCursor->StmtHandle());
        FCursor->Free();
    }
    FCursor = nullptr;
}

void TPgSQLCommand::SetConnection(TCRConnection* Value) {
    if (Value == FConnection) return;
    TCRCommand::SetConnection(Value);
    // A connection of another class gives null here, and CheckConnection then throws on first use.
    // FUsedConnection follows, so the command starts on its main connection.
    FConnectionPg = dynamic_cast<TPgSQLConnection*>(Value);
    FUsedConnection = FConnectionPg;
}

TPgSQLProtocol* TPgSQLCommand::GetProtocol() const {
    // This follows FUsedConnection, not FConnectionPg: while a fetch connection is held, calls
    // made through here go to that connection's session.
    return FUsedConnection ? FUsedConnection->GetProtocol() : nullptr;
}

TPgSQLStatement* TPgSQLCommand::Stmt() const {
    // The handle comes from FCursorRef, so with a borrowed cursor the methods below work on that
    // cursor's statement.
    return FCursorRef ? FCursorRef->StmtHandle() : nullptr;
}

TCursorState TPgSQLCommand::GetCursorState() {
    return FCursorRef->State();
}

void TPgSQLCommand::SetCursorState(TCursorState Value) {
    FCursorRef->SetState(Value);
}

bool TPgSQLCommand::GetPrepared() {
    // The states are ordered, so a statement that has been bound or executed still counts as
    // prepared.
    return GetCursorState() > csParsed;
}

void TPgSQLCommand::SetCursor(TCRCursor* Value) {
    auto* cursor = Value ? dynamic_cast<TPgCursor*>(Value) : nullptr;
    // Null, or a cursor of another class, puts the command back on its own cursor.
    if (!cursor) cursor = FCursor;
    // Setting the same cursor again must stop here: Free below could otherwise drop its last
    // reference before AddRef took a new one.
    if (cursor == FCursorRef) return;
    if (FCursorRef != FCursor) FCursorRef->Free();
    FCursorRef = cursor;
    if (FCursorRef != FCursor) {
        FCursorRef->AddRef();
        // A cursor bound before it was prepared is prepared by this command.
        FNativePreparation = FCursorRef->State() < csPrepared;
        // A cursor that arrives already prepared marks the command as explicitly prepared, which
        // steers UseSimpleProtocol to the extended protocol unless one of its earlier rules asks
        // for the simple one.
        FExplicitlyPrepared = !FNativePreparation;
    } else {
        FNativePreparation = false;
    }
}

namespace {

bool IsCursorOutParam(TParamDesc* Param) {
    const TParamDirection dir = Param->GetParamType();
    return (dir == pdOutput || dir == pdInputOutput || dir == pdResult) && Param->GetDataType() == dtCursor;
}

} // namespace

TPgCursor* TPgSQLCommand::GetFirstCursor() {
    TPgCursor* first = nullptr;
    // The walk over output cursors starts again with each call. The second cursor parameter is
    // remembered here for GetNextCursor, so this method has to be called first.
    FNextCursorRef = nullptr;
    for (int i = 0; i < FParams.Count(); ++i) {
        if (!IsCursorOutParam(FParams[i])) continue;
        TPgCursor* cursor = static_cast<TPgSQLParamDesc*>(FParams[i])->GetAsCursor();
        if (!first) {
            first = cursor;
            // A first cursor parameter without an object ends the walk; without this return the
            // following parameter would be taken for the first one.
            if (!first) return nullptr;
        } else {
            FNextCursorRef = cursor;
            break;
        }
    }
    return first;
}

TPgCursor* TPgSQLCommand::GetNextCursor() {
    // The second cursor was taken before the call named it: one that came
    // back null is passed over here too, rather than opened by an empty name.
    while (FNextCursorRef && !FNextCursorRef->CanFetch())
        AdvanceNextCursor();
    // The result is taken before advancing, because AdvanceNextCursor searches from the position
    // of FNextCursorRef. With three fetchable cursors A, B and C, GetFirstCursor returns A and
    // keeps B; the calls here then return B, C and null.
    TPgCursor* result = FNextCursorRef;
    if (result) AdvanceNextCursor();
    return result;
}

void TPgSQLCommand::AdvanceNextCursor() {
    // The one after it that names a server cursor comes next; a cursor
    // that came back null is passed over.
    bool after = false;
    TPgCursor* next = nullptr;
    for (int i = 0; i < FParams.Count(); ++i) {
        if (!IsCursorOutParam(FParams[i])) continue;
        TPgCursor* cursor = static_cast<TPgSQLParamDesc*>(FParams[i])->GetAsCursor();
        if (after && cursor && cursor->CanFetch()) {
            next = cursor;
            break;
        }
        // This test comes after the one above so that the current cursor is not picked again as
        // its own successor.
        if (cursor == FNextCursorRef) after = true;
    }
    FNextCursorRef = next;
}

// ---- small predicates ---------------------------------------------------------------------

void TPgSQLCommand::CheckConnection() {
    if (!FUsedConnection) throw Exception(txt::ConnectionNotDefined);
}

bool TPgSQLCommand::IsCursor() {
    const TParsedSQLType kind = FParsedSQLType;
    // RowsReturn stands last because it throws without a connection and needs a prepared
    // statement; the kinds tested before it are known from the parsed SQL alone.
    return kind == qtSelect || kind == qtCursor || kind == qtSelectProc || FCommandType == ctCursor ||
           RowsReturn();
}

bool TPgSQLCommand::RowsReturn() {
    CheckConnection();
    TPgSQLStatement* h = Stmt();
    TPgSQLProtocol* p = GetProtocol();
    if (!GetPrepared() || !h || !p || !p->RowsReturn(h)) return false;
    // Rows that will be consumed as output parameters do not count as a result set, unless the
    // record set's DescribeExecute is on; in that case this and OutParamsReturn can both be true.
    return (FRecordSet && FRecordSet->DescribeExecute()) || !OutParamsReturn();
}

bool TPgSQLCommand::OutParamsReturn() {
    CheckConnection();
    TPgSQLStatement* h = Stmt();
    TPgSQLProtocol* p = GetProtocol();
    if (!GetPrepared() || !NativeCursor() || !h || !p || !p->RowsReturn(h)) return false;
    // Without a record set nobody else would read the rows, so they count as output values even
    // when no output parameter is declared.
    return FOutParamsCount > 0 || p->IsVoidFunc(h) || !FRecordSet || FRecordSet->DescribeExecute();
}

void TPgSQLCommand::UpdateRowsAffected() {
    TPgSQLStatement* h = Stmt();
    TPgSQLProtocol* p = GetProtocol();
    FRowsAffected = h && p ? static_cast<int>(p->GetRowsAffected(h)) : 0;
    // The protocol's count is overwritten for a SELECT, which therefore reports 0 rows affected.
    if (GetParsedSQLType() == qtSelect) FRowsAffected = 0;
}

TPgSQLProtocolLock TPgSQLCommand::LockProtocol() {
    // The main connection is shared with other commands, so its protocol is locked. A fetch
    // connection is held by this command itself, and the lock is then built on null.
    return TPgSQLProtocolLock(FUsedConnection == FConnectionPg ? GetProtocol() : nullptr);
}

bool TPgSQLCommand::UseSimpleProtocol() {
    const TProtocolVersion v = FUsedConnection ? FUsedConnection->GetProtocolVersion() : pvAuto;
    // The rules run from strongest to weakest, and the first that applies decides. A pv20 on
    // either the connection or the command wins over everything below it.
    if (v == pv20 || FForcedProtocol == pv20) return true;
    // A WITH HOLD cursor read in parts takes the simple protocol even on a pv30 connection,
    // because this test stands before the pv30 one.
    if (FRecordSet && FRecordSet->CursorWithHold() && !FRecordSet->FetchAllRows()) return true;
    if (v == pv30 || (v == pvAuto && FForcedProtocol == pv30)) return false;
    if (FExplicitlyPrepared || (FRecordSet && FRecordSet->ExplicitlyPrepared())) return false;
    if (FParsedSQLType == qtSelect || FParsedSQLType == qtCursor || FParsedSQLType == qtSelectProc ||
        FCommandType == ctCursor)
        return false;
    if (FParsedSQLType == qtExecuteBlock) return true;
    // One parameter of these types is enough for the extended protocol. With everything on pvAuto
    // and nothing prepared explicitly, a plain INSERT with a dtInt32 and a dtString goes simple;
    // adding a dtBlob turns it to extended.
    for (int i = 0; i < FParams.Count(); ++i) {
        const TDataType t = FParams[i]->GetDataType();
        if (t == dtFloat || t == dtBlob || t == dtMemo || t == dtWideMemo) return false;
    }
    return true;
}

int TPgSQLCommand::GetFormatCode(TDataType DataType, int, int, bool IsField) {
    // 0 is the text format and 1 the binary one. The simple protocol carries values inside the SQL
    // text, so everything is text there.
    if (FUseSimpleProtocol) return 0;
    // FFieldsAsText affects result columns and leaves parameters in the format chosen below.
    if (IsField && FFieldsAsText) return 0;
    TPgSQLConnection* c = FUsedConnection ? FUsedConnection : FConnectionPg;
    switch (DataType) {
    case dtUnknown:
    case dtString:
    case dtGuid:
    case dtVoid:
    case dtPgName:
    case dtPgChar:
    case dtPgBit:
    case dtPgVarBit:
    case dtPgGis:
        return 0;
    case dtObject:
        return c && c->EnableComposites() ? 1 : 0;
    case dtPgSingle:
        // Fields and parameters differ on purpose in the automatic case: with pvAuto a field is
        // read as text, while a parameter is sent as binary. Only pv30 makes the field binary, and
        // only pv20 makes the parameter text.
        if (IsField) return c && c->GetProtocolVersion() == pv30 ? 1 : 0;
        return c && c->GetProtocolVersion() == pv20 ? 0 : 1;
    case dtPgInterval:
        return c && c->IntervalAsString() ? 0 : 1;
    default:
        // Geometric types are binary only with EnableGeometrics on; types not named in this
        // switch, such as integers, fall through to binary.
        if (IsPgGeometricType(DataType)) return c && c->EnableGeometrics() ? 1 : 0;
        return 1;
    }
}

// ---- fetch connection -----------------------------------------------------------------------

bool TPgSQLCommand::NeedFetchConnection() {
    // Inside an open transaction the command stays on the main connection, since that transaction
    // already keeps the server's portal alive between fetches.
    if (!FRecordSet || !FConnectionPg || FConnectionPg->GetInTransaction()) return false;
    if (GetParsedSQLType() != qtSelect) return false;
    // A one-row open reads its row at once: a connection of its own would
    // not see the session's temporary tables.
    if (FRecordSet->OneRowOpen()) return false;
    // Rows fetched in parts need a transaction that stays open until the last part is read. A WITH
    // HOLD cursor outlives its transaction, so it needs none; a Redshift connection asks for one
    // even when all rows are fetched.
    return (!FRecordSet->FetchAllRows() && !FRecordSet->CursorWithHold()) ||
           FConnectionPg->RedshiftConnection();
}

void TPgSQLCommand::PrepareFetchConnection() {
    // Prepare and Execute both call this. Once the command has moved to a fetch connection the
    // last test is true, so a second call does not take another one.
    if (!FConnectionPg || !FConnectionPg->MultipleConnections() || FUsedConnection != FConnectionPg) return;
    if (!NeedFetchConnection()) return;
    std::unique_ptr<TPgSQLConnection> swap = FConnectionPg->QuerySwapConnection();
    {
        // Until the members below are set, nothing else knows of this connection, so a failed
        // StartTransaction must return it here.
        platform::ScopeFail undo([&] { FConnectionPg->ReturnSwapConnection(swap); });
        swap->GetInternalTransaction()->StartTransaction();
    }
    FFetchConnection = std::move(swap);
    // FUsedConnection is a plain pointer into FFetchConnection and is valid only while that is
    // held; ReleaseFetchConnection resets it before giving the connection back.
    FUsedConnection = FFetchConnection.get();
}

void TPgSQLCommand::ReleaseFetchConnection(bool Rollback) {
    if (!FFetchConnection) return;
    // The connection goes back to the pool even when its transaction could
    // not be ended.
    platform::ScopeExit giveBack([&] {
        FUsedConnection = FConnectionPg;
        FConnectionPg->ReturnSwapConnection(FFetchConnection);
    });
    TCRTransaction* t = FFetchConnection->GetInternalTransaction();
    // The failure paths of Prepare and Execute pass true and roll back; Unprepare and the
    // destructor pass false and commit. This runs before giveBack returns the connection.
    if (t->GetInTransaction()) {
        if (Rollback)
            t->Rollback();
        else
            t->Commit();
    }
}

bool TPgSQLCommand::NeedReader() {
    TPgSQLProtocol* p = GetProtocol();
    // A reader stands in for a fetch connection: the result has to be fetched in parts, yet the
    // command is still on its main connection.
    return FUsedConnection == FConnectionPg && p && p->IsReaderSupported() && NeedFetchConnection();
}

// ---- prepare and unprepare -----------------------------------------------------------------

void TPgSQLCommand::Prepare() {
    const TCursorState state = GetCursorState();
    TPgSQLStatement* handle = Stmt();
    if (state > csPrepared) return;
    if (state != csInactive && handle && handle->Prepared()) return;
    // Empty SQL is refused only when NativeCursor is true; a borrowed cursor does not need SQL
    // text of its own.
    if (NativeCursor() && Trim(FSQL).empty()) throw Exception(txt::NoSQLStatement);
    SplitParams();
    // The protocol has to forget the old handle before CreateStatement puts a new statement in the
    // cursor.
    if (handle && GetProtocol()) GetProtocol()->ForgetStmt(handle);
    FCursorRef->CreateStatement();
    // A failure from here on, including one rethrown from the catch below, leaves no half-prepared
    // statement behind. Stmt() is read when the guard runs, so it names the new handle.
    platform::ScopeFail undo([&] {
        if (GetProtocol()) GetProtocol()->ForgetStmt(Stmt());
        FCursorRef->FreeStatement();
    });
    FUseSimpleProtocol = UseSimpleProtocol();
    // Nothing is sent to the server in this case. The command is merely marked as prepared, and
    // InternalExecute later sends the SQL with the values written into it.
    if (FUseSimpleProtocol) {
        SetCursorState(csPrepared);
        return;
    }
    try {
        // The fetch connection goes back before a server error is translated.
        platform::ScopeFail release([&] { ReleaseFetchConnection(true); });
        PrepareFetchConnection();
        CheckConnection();
        // A refcursor exists only within the transaction that opened it. The check comes after
        // PrepareFetchConnection because it must look at the connection that will really be used.
        if (!NativeCursor() && !FUsedConnection->GetInTransaction())
            throw Exception(txt::RefCursorNeedsTransaction);
        InternalPrepare();
    } catch (const EPgError& E) {
        FConnectionPg->ProcessInternalException(E, FComponent);
    }
}

void TPgSQLCommand::PerformPrepare(const std::string& SQL, TParsedSQLType ParsedSQLType,
                                   const std::vector<std::int32_t>& ParamTypes) {
    TPgSQLStatement* h = Stmt();
    // The mark is cleared first and set again only after PrepareStmt returns, so a failed prepare
    // leaves the handle unprepared and PerformUnprepare has nothing to undo.
    h->SetPrepared(false);
    if (FUseSimpleProtocol) return;
    GetProtocol()->PrepareStmt(h, SQL, ParsedSQLType, ParamTypes);
    h->SetPrepared(true);
}

void TPgSQLCommand::PerformUnprepare() {
    TPgSQLStatement* h = Stmt();
    if (!h || !h->Prepared()) return;
    // The mark goes before the server call, so if that call throws, a second PerformUnprepare
    // returns at once instead of repeating it.
    h->SetPrepared(false);
    if (TPgSQLProtocol* p = GetProtocol()) p->UnPrepareStmt(h);
}

void TPgSQLCommand::InternalPrepare() {
    auto lock = LockProtocol();
    {
        // This matters when describing fails after a successful prepare: the statement then exists
        // on the server and has to be dropped. If PrepareStmt itself failed, the handle is not
        // marked and PerformUnprepare returns at once.
        platform::ScopeFail undo([&] {
            if (GetProtocol() && !FUseSimpleProtocol) PerformUnprepare();
        });
        // An empty list leaves the server to infer the parameter types. It is filled, in binding
        // order, only when FUseParamTypes is on and NativeCursor is true.
        std::vector<std::int32_t> types;
        if (FUseParamTypes && NativeCursor())
            for (TParamDesc* p : FBindParamRefs)
                types.push_back(static_cast<std::int32_t>(
                    TPgSQLTypes::DataTypeToOID(p->GetDataType(), p->GetSubDataType())));
        // This has to be on the handle before PerformPrepare. It is the parameter count when the
        // description may wait for the execution, and -1 when it may not.
        Stmt()->SetDescribableParams(DescribableParams(types));
        PerformPrepare(GetFinalSQL(), GetParsedSQLType(), types);
        DescribeParams();
        DescribeFields();
    }
    SetCursorState(csPrepared);
}

bool TPgSQLCommand::ResultCannotBeVoid() {
    // A function that returns nothing gives one column of type void, and
    // such a call is not run as a query: only a list of several values, or
    // a sequence's next value, is sure to be rows before it is described.
    TCRColumnsInfo columns;
    try {
        GetSQLInfo()->ParseColumnsInfo(FSQL, columns);
    } catch (const Exception&) {
        // SQL that cannot be parsed proves nothing about its result, so the answer is the cautious
        // one.
        return false;
    }
    if (columns.Count() >= 2) return true;
    if (columns.Count() != 1) return false;
    const std::string expr = LowerCase(columns[0]->Expr);
    // The character after the name is checked so that longer names do not match: in nextval('s')
    // position 7 holds the bracket, while in nextvalue(1) it holds a u. A name with a schema in
    // front fails the test as well, since the match must be at position 0.
    return expr.rfind("nextval", 0) == 0 && expr.size() > 7 && (expr[7] == '(' || expr[7] == ')');
}

int TPgSQLCommand::DescribableParams(const std::vector<std::int32_t>& Types) {
    // Only a query opened by a record set that did not ask to be prepared:
    // its columns are first wanted once it has run. No output parameters
    // are read from its result.
    if (!FRecordSet || FRecordSet->ExplicitlyPrepared() || !NativeCursor() || FBatchOwner ||
        FOutParamsCount > 0 || !FRecordSet->MayTakeFirstRowsAsText())
        return -1;
    const TParsedSQLType kind = GetParsedSQLType();
    if (kind != qtSelect && !(kind == qtSelectProc && ResultCannotBeVoid())) return -1;
    if (!Types.empty()) {
        for (std::int32_t t : Types)
            if (t == 0) return -1;
        return static_cast<int>(Types.size());
    }
    // Otherwise a parameter goes as text for the server to read as the type
    // it infers, as a quoted value in the statement would be: only strings,
    // integers and nulls, whose text needs no conversion to be understood.
    for (TParamDesc* p : FBindParamRefs) {
        if (p->GetArraySize() > 1) return -1;
        // A null sends no text, so it is accepted whatever its type.
        if (p->GetItemNull(0)) continue;
        switch (p->GetDataType()) {
        case dtString:
        case dtExtString:
        case dtWideString:
        case dtExtWideString:
        case dtFixedChar:
        case dtFixedWideChar:
        case dtInt8:
        case dtInt16:
        case dtInt32:
        case dtInt64:
        case dtUInt8:
        case dtUInt16:
        case dtUInt32:
            // An OID is held in an integer parameter but is not treated as a plain integer here.
            if (p->GetSubDataType() == dtOID) return -1;
            break;
        default:
            return -1;
        }
    }
    return static_cast<int>(FBindParamRefs.size());
}

void TPgSQLCommand::DescribeDeferred() {
    TPgSQLStatement* h = Stmt();
    // Statements already described by InternalPrepare, and those of the simple protocol, have
    // nothing left to describe.
    if (!h || !h->DescribeAtExecute() || FUseSimpleProtocol) return;
    auto lock = LockProtocol();
    // The protocol needs to take over the deferred description first; the two calls after it read
    // the item lists and set the format codes, as at the end of InternalPrepare.
    GetProtocol()->DescribeDeferredStmt(h);
    DescribeParams();
    DescribeFields();
}

void TPgSQLCommand::DescribeParams() {
    if (!NativeCursor()) return;
    TPgSQLStatement* h = Stmt();
    TPgSQLItemDescs& items = GetProtocol()->DescribeParams(h);
    // The server's parameter count must match the number bound. A batch command is exempt, because
    // its statement repeats the owner's parameters once per row.
    if (!FBatchOwner && h->ParamsCount() != FBindParamsCount) throw Exception(txt::InvalidParams);
    TPgSQLTypes* types = FUsedConnection->GetTypes();
    for (int i = 0; i < h->ParamsCount() && i < static_cast<int>(items.size()); ++i) {
        TPgSQLItemDesc& item = items[static_cast<size_t>(i)];
        // CallbackBindParamValue later reads this code to decide between text and binary when it
        // writes the value.
        item.FormatCode = static_cast<std::int16_t>(
            GetFormatCode(types->GetInternalType(item.TypeOid), item.TypeModifier, 0, false));
    }
}

void TPgSQLCommand::DescribeFields() {
    TPgSQLStatement* h = Stmt();
    TPgSQLItemDescs& items = GetProtocol()->DescribeFields(h);
    TPgSQLTypes* types = FUsedConnection->GetTypes();
    // PerformBindExecute raises this flag for a statement described at execution. It survives only
    // while the record set already has fields, and then all columns are read as text; otherwise it
    // is cleared and the format is chosen by type.
    if (FFieldsReadText && !(FRecordSet && FRecordSet->Fields().Count() > 0)) FFieldsReadText = false;
    for (int i = 0; i < h->FieldsCount() && i < static_cast<int>(items.size()); ++i) {
        TPgSQLItemDesc& item = items[static_cast<size_t>(i)];
        item.FormatCode = FFieldsReadText
                              ? 0
                              : static_cast<std::int16_t>(GetFormatCode(types->GetInternalType(item.TypeOid),
                                                                        item.TypeModifier, 0, true));
    }
    if (FRecordSet && FRecordSet->SmartFetchState() == sfNone) {
        // Old extended field information is dropped whenever the fields are described with smart
        // fetch off, even if the conditions below do not ask for new information.
        FRecordSet->ReleaseExtFieldsInfo();
        if (!FConnectionPg->MultipleConnections() && GetParsedSQLType() == qtSelect &&
            FRecordSet->NeedExtFieldsInfo()) {
            TCRTablesInfo& tables = FRecordSet->TablesInfo();
            tables.Clear();
            tables.SetCaseSensitive(true);
            GetSQLInfo()->ParseTablesInfo(FSQL, tables);
            FRecordSet->ExtFieldsInfoState().InfoRecordSet = FRecordSet->GetExtFieldsInfo();
            FRecordSet->ExtFieldsInfoState().NeedInfo = efiOnPrepare;
        }
    }
}

void TPgSQLCommand::Unprepare() {
    TFirstError first;
    // A borrowed cursor that was already prepared when it was set is left alone, since its
    // statement was not prepared by this command.
    if (NativeCursor() || FNativePreparation) {
        first.Run([&] {
            ResetParams();
            if (GetPrepared()) InternalUnprepare();
        });
    }
    FExplicitlyPrepared = false;
    // The fetch connection goes back only after the statement on it has been unprepared, and it
    // goes back even if that failed, because each step runs under first and the error is rethrown
    // at the end.
    first.Run([&] { ReleaseFetchConnection(false); });
    TCRCommand::Unprepare();
    first.Rethrow();
}

void TPgSQLCommand::InternalUnprepare() {
    auto lock = LockProtocol();
    TFirstError first;
    first.Run([&] {
        // The portal is closed before the statement it was made from. If either step fails, the
        // handle is still forgotten and freed below, and the error is rethrown last.
        PerformClosePortal();
        if (!FUseSimpleProtocol) PerformUnprepare();
    });
    if (TPgSQLProtocol* p = GetProtocol()) {
        if (TPgSQLStatement* h = Stmt()) {
            if (h->ReadStream()) h->ReadStream()->Reset(p);
            p->ForgetStmt(h);
        }
    }
    FCursorRef->FreeStatement();
    first.Rethrow();
}

void TPgSQLCommand::PerformClosePortal() {
    // Below csBound there is no portal to close, so Close may be called at any time, also twice.
    if (GetCursorState() < csBound) return;
    TPgSQLProtocol* p = GetProtocol();
    TPgSQLStatement* h = Stmt();
    if (p && h) {
        // Rows of the result nobody read are read and dropped, so that the
        // session is ready for its next statement.
        if (p->ActiveStmt() == h && p->ProtocolState() == psStmtFetching) {
            if (h->ReadStream()) h->ReadStream()->Reset(p);
            // INT_MAX asks for all remaining rows, and the empty callback lets them go without
            // being stored.
            p->FetchStmt(h, INT_MAX, 0, nullptr, TFetchFieldProc());
        }
        p->CloseStmt(h);
    }
    // The statement stays prepared, so Execute can run it again without a new Prepare.
    SetCursorState(csPrepared);
}

void TPgSQLCommand::Close() {
    PerformClosePortal();
}

// ---- execute -------------------------------------------------------------------------------

void TPgSQLCommand::Execute() {
    // A command already executed is not run again; Close has to bring it back to csPrepared first.
    if (GetCursorState() > csPrepared) return;
    FParamsToRead = true;
    {
        // On failure the fetch connection is rolled back before AfterExecute(false) is called, so
        // the handler finds the command back on its main connection.
        platform::ScopeFail undo([&] {
            FExecuting = false;
            RunAfterFirstError([&] { ReleaseFetchConnection(true); });
            if (!FRecordSet && AfterExecute) AfterExecute(false);
        });
        PrepareFetchConnection();
        CheckConnection();
        // With AutoCommit off, a statement that changes data must run inside a transaction, and
        // one is started here if needed. A plain SELECT starts none. The procedure kinds are named
        // first because IsCursor counts qtSelectProc as a cursor.
        if ((FParsedSQLType == qtCallProc || FParsedSQLType == qtSelectProc || !IsCursor()) &&
            !FUsedConnection->GetInTransaction() && !FUsedConnection->AutoCommit())
            FUsedConnection->GetInternalTransaction()->StartTransaction();
        FExecuting = true;
        InternalExecute();
        FExecuting = false;
    }
    // The success call stands outside the guarded block; inside it, an exception thrown by the
    // handler would cause a second call with false.
    if (!FRecordSet && AfterExecute) AfterExecute(true);
}

void TPgSQLCommand::PerformBindExecute() {
    if (Stmt()->DescribeAtExecute()) FFieldsReadText = true;
    // The catalogue query the record set will want after this run goes
    // ahead of it, in the same round trip.
    TPgSQLProtocol* protocol = GetProtocol();
    TPgSQLProtocol::TQueryAhead ahead;
    // The extra query is sent only on the main connection; with a fetch connection in use the SQL
    // stays empty and nothing is sent ahead.
    if (FRecordSet && FUsedConnection == FConnectionPg) ahead.SQL = FRecordSet->CatalogueQueryAhead();
    if (!ahead.SQL.empty()) protocol->SetQueryAhead(&ahead);
    {
        // The protocol holds a pointer to a local variable, so it must be cleared on every way
        // out, also when the execution throws.
        platform::ScopeExit clear([&] { protocol->SetQueryAhead(nullptr); });
        protocol->BindExecutePreparedStmt(
            Stmt(),
            [this](TPgSQLNet* Dest, int ParamNo, TPgSQLItemDesc& ItemDesc) {
                CallbackBindParamValue(Dest, ParamNo, ItemDesc);
            },
            IsCursor());
    }
    if (ahead.Answered) FRecordSet->KeepCatalogueAnswer(ahead.SQL, ahead.Rows);
}

void TPgSQLCommand::WriteLargeObjectParams() {
    // A cached large object goes to the server before the statement names
    // its OID.
    for (int i = 0; i < FParams.Count(); ++i) {
        TParamDesc* param = FParams[i];
        if (param->GetDataType() != dtPgLargeObject) continue;
        auto* object = dynamic_cast<TPgSQLLargeObject*>(param->GetObject());
        // A null value makes no object on the server.
        if (!object || !object->Cached() || param->GetItemNull(0)) continue;
        // The object must be written in the session that runs the statement, which may be the
        // fetch connection's.
        object->SetConnection(FUsedConnection);
        object->WriteBlob();
    }
}

void TPgSQLCommand::InternalExecute() {
    // Kept catalogue answers go before a statement that may change what they
    // describe, whether or not it then succeeds.
    if (postgresql_detail::PgMetaDataCache::MayChangeCatalogue(GetParsedSQLType(), FSQL)) {
        FConnectionPg->ForgetCatalogueAnswers();
        // Each connection has its own kept answers, so a fetch connection in use has to drop its
        // own as well.
        if (FUsedConnection && FUsedConnection != FConnectionPg) FUsedConnection->ForgetCatalogueAnswers();
    }
    const bool needPrepare = !GetPrepared();
    // A command without a record set that was prepared before Execute is taken as prepared on
    // purpose, which UseSimpleProtocol respects. This is worked out before the Prepare below, so
    // preparing just for this run does not count.
    FExplicitlyPrepared = !FRecordSet && GetPrepared();
    TCursorState saved = GetCursorState();
    try {
        // The protocol is given back before a server error is translated,
        // and a half-run statement is put back as it was before that.
        auto lock = LockProtocol();
        // The statement's own preparing waits no longer than its execution.
        if (TPgSQLProtocol* p = GetProtocol(); p && p->Net() && p->Net()->Vio())
            p->SetTimeout(FCommandTimeout);
        // The guard is declared after the lock, so it runs while the protocol is still locked. A
        // simple statement is unprepared, while an extended one only gets its saved state back and
        // can be executed again.
        platform::ScopeFail undo([&] {
            RunAfterFirstError([&] {
                if (UseSimpleProtocol()) {
                    if (GetPrepared()) Unprepare();
                } else {
                    SetCursorState(saved);
                }
            });
            FRowsAffected = 0;
        });
        if (needPrepare) {
            Prepare();
        } else {
            TPgSQLStatement* h = Stmt();
            const bool simple = UseSimpleProtocol();
            // The protocol choice may have changed since Prepare, for instance through
            // prForcedProtocol. A handle marked prepared does not fit the simple protocol, and an
            // unmarked one does not fit the extended, so the statement is then rebuilt.
            if (!h || (!h->Prepared() && !simple) || (h->Prepared() && simple)) {
                // Unprepare clears FExplicitlyPrepared, so the value is carried over the rebuild
                // by hand.
                const bool explicitly = FExplicitlyPrepared;
                Unprepare();
                Prepare();
                FExplicitlyPrepared = explicitly;
            }
        }
        // From here on a failure returns to the prepared state rather than to the one before
        // Prepare.
        saved = GetCursorState();
        WriteLargeObjectParams();
        // Protocol and handle are read again because Prepare may have moved the command to a fetch
        // connection and made a new statement. For the same reason the timeout is set once more.
        TPgSQLProtocol* p = GetProtocol();
        TPgSQLStatement* h = Stmt();
        p->SetTimeout(FCommandTimeout);
        p->SetRowsAffected(h, 0);
        if (FUseSimpleProtocol)
            p->ExecuteStmt(h, GetFinalSQLWithParamValues(), GetParsedSQLType());
        else
            PerformBindExecute();
        SetCursorState(csExecuted);
        // Output values are read before the portal is closed, since closing drops the rows still
        // unread. With a record set the portal stays open so that it can fetch.
        if (OutParamsReturn() && FCommandType != ctCursor) ReadOutParams();
        if (!FRecordSet && FCommandType != ctCursor) PerformClosePortal();
        // The OID and the row count are read through the handle, so both must be taken before the
        // Unprepare below frees it.
        FLastInsertOID = p->LastInsertOID(h);
        FUsedConnection->SetProp(prLastInsertId, static_cast<long long>(FLastInsertOID));
        UpdateRowsAffected();
        if (needPrepare) Unprepare();
    } catch (const EPgError& E) {
        FConnectionPg->ProcessInternalException(E, FComponent);
    }
}

void TPgSQLCommand::CallbackBindParamValue(TPgSQLNet* Dest, int ParamNo, TPgSQLItemDesc& ItemDesc) {
    TParamDesc* param = nullptr;
    int row = 0;
    if (FBatchOwner) {
        TPgSQLCommand* owner = BatchOwner();
        const int n = owner->ParamsInfo().Count();
        if (n > 0) {
            // In a batch, ParamNo runs on across the rows. With 3 parameters per row and
            // FBatchOffset 10, ParamNo 7 is parameter 7 % 3 = 1 of item 7 / 3 + 10 = 12.
            param = owner->ParamsInfo()[ParamNo % n]->ParamRef;
            row = ParamNo / n + FBatchOffset;
        }
    } else if (ParamNo >= 0 && ParamNo < static_cast<int>(FBindParamRefs.size())) {
        param = FBindParamRefs[static_cast<size_t>(ParamNo)];
    }
    ACCESS_ASSERT(param != nullptr, txt::AssertionFailure, txt::UnitPgClasses);
    const postgresql_detail::PgConnectionState* state = FUsedConnection->CodecState();
    // A null is written without a type, so it returns before the type detection below.
    if (param->GetItemNull(row)) {
        TPgBinaryConverter::WriteValue(Null(), Dest, dtUnknown, dtUnknown, nullptr, state, false);
        return;
    }
    // The type is worked out once per item and kept in ItemDesc, so later rows reuse it. Described
    // is set last, so a detection that throws is tried again next time.
    if (!ItemDesc.Described) {
        int length = 0, scale = 0, size = 0;
        TPgSQLTypes::DecodeTypeLength(ItemDesc.TypeOid, ItemDesc.TypeModifier, length, scale);
        TDataType dataType = dtUnknown, subDataType = dtUnknown;
        bool fixed = false;
        TObjectType* objectType = nullptr;
        FUsedConnection->GetTypes()->DetectDataType(
            ItemDesc.TypeOid, nullptr, dataType, subDataType, length, length, scale, size, fixed, objectType,
            {.LongStrings = true, .FlatBuffers = true, .OIDAsInt = true, .UnknownAsString = true});
        ItemDesc.DataType = dataType;
        ItemDesc.SubDataType = subDataType;
        ItemDesc.Length = length;
        ItemDesc.Scale = scale;
        ItemDesc.Size = size;
        ItemDesc.Fixed = fixed;
        ItemDesc.ObjectType = objectType;
        ItemDesc.Described = true;
    }
    TPgBinaryConverter::WriteValue(*param->GetItemPtr(row), Dest, ItemDesc.DataType, ItemDesc.SubDataType,
                                   ItemDesc.ObjectType, state, ItemDesc.FormatCode == 1);
}

void TPgSQLCommand::ReadOutParams() {
    std::unique_ptr<TCRRecordSet> created = FConnectionPg->CreateRecordSet();
    auto* rs = static_cast<TPgSQLRecordSet*>(created.get());
    TPgSQLCommand* cmd = rs->Command();
    rs->SetTrimFixedChar(FTrimFixedChar);
    rs->SetConnection(FUsedConnection);
    rs->SetProp(prFlatBuffers, false);
    // The next two settings fit the way values are consumed below: a large object's OID is read as
    // an integer and a cursor as its name.
    rs->SetProp(prOIDAsInt, true);
    rs->SetProp(prCursorAsString, true);
    rs->SetProp(prExtendedFieldsInfo, false);
    // The temporary record set reads the result already waiting on this command's cursor. The
    // protocol settings copied next make it expect the same wire format the statement was run
    // with.
    cmd->SetCursor(FCursor);
    cmd->FForcedProtocol = FForcedProtocol;
    cmd->FUseSimpleProtocol = FUseSimpleProtocol;
    // The cursor is shared, so opening and closing the record set also moves this command's state;
    // it is saved here and put back on both ways out.
    const TCursorState state = GetCursorState();
    rs->Open();
    void* buf = rs->AllocRecBuf();
    {
        platform::ScopeFail undo([&] {
            TData::FreeRecBuf(buf);
            cmd->SetCursor(nullptr);
            SetCursorState(state);
        });
        TParamDescs* params = &FParams;
        int first = 0, count = FParams.Count(), row = 0;
        if (FBatchOwner) {
            TPgSQLCommand* owner = BatchOwner();
            params = &owner->Params();
            // The batch owner's output parameters are taken from after those not bound: with 5
            // parameters of which 3 are bound, reading starts at index 5 - 3 = 2. Rows are stored
            // from FBatchOffset on.
            first = owner->Params().Count() - owner->BindParamsCount();
            count = owner->OutParamsCount();
            row = FBatchOffset;
        }
        rs->SetToBegin();
        for (;;) {
            rs->GetNextRecord(buf);
            if (rs->GetEOF()) break;
            int column = 0;
            for (int i = first; i < first + count && i < params->Count(); ++i) {
                TParamDesc* param = (*params)[i];
                const TParamDirection dir = param->GetParamType();
                if (dir != pdOutput && dir != pdInputOutput && dir != pdResult) continue;
                TFieldDesc* field = nullptr;
                // Columns are matched to output parameters by position, not by name. Fields with a
                // parent, the parts of a composite value, are skipped, and column keeps its place
                // from one parameter to the next.
                while (column < rs->Fields().Count()) {
                    TFieldDesc* f = rs->Fields()[column++];
                    if (!f->HasParent()) {
                        field = f;
                        break;
                    }
                }
                // When the result has fewer columns than there are output parameters, the
                // remaining parameters keep their values.
                if (!field) break;
                if (!CheckTypeCorrespondence(param->GetDataType(), field->DataType())) {
                    const std::string text = txt::OutParamTypeMismatch;
                    const size_t at = text.find("%s");
                    // The text must contain %s; the parameter's name takes its place, and at + 2
                    // skips those two characters.
                    throw Exception(text.substr(0, at) + param->GetName() + text.substr(at + 2));
                }
                // Records beyond the end of an array parameter are ignored for it. Its column has
                // already been consumed, so the following parameters still line up.
                if (param->GetArraySize() > 1 && row >= param->GetArraySize()) continue;
                if (rs->GetNull(*field, buf)) {
                    // The cursor object is reassigned on null as well, so it does not keep a name
                    // from an earlier run.
                    if (auto* cursor = dynamic_cast<TPgRefCursor*>(param->GetObject()))
                        cursor->Assign(FUsedConnection, std::string());
                    param->SetItemNull(row, true);
                    continue;
                }
                Variant value;
                rs->GetFieldAsVariant(*field, buf, value);
                // The cursor and large object branches below leave without SetItemValue, so the
                // null mark of a single value has to be cleared before them.
                if (param->GetArraySize() <= 1) param->SetNull(false);
                // A returned cursor name or OID binds the parameter's object.
                if (auto* cursor = dynamic_cast<TPgRefCursor*>(param->GetObject())) {
                    cursor->Assign(FUsedConnection, VarToStr(value));
                    continue;
                }
                if (auto* object = dynamic_cast<TPgSQLLargeObject*>(param->GetObject())) {
                    object->SetConnection(FUsedConnection);
                    // An OID is an unsigned 32-bit number, so it is read as 64 bits and then
                    // narrowed: 3000000000 becomes -1294967296, which has the same bits.
                    object->SetOID(static_cast<std::int32_t>(value.AsInt64()));
                    object->ResetOldOID();
                    continue;
                }
                param->SetItemValue(row, value);
            }
            // Each record of the result fills the next item of the array parameters.
            ++row;
        }
    }
    TData::FreeRecBuf(buf);
    // The result was read through the shared cursor; it stays this command's.
    rs->Close();
    cmd->SetCursor(nullptr);
    // Close has put the shared state back to csPrepared, so the saved one is restored last;
    // InternalExecute needs it to close this command's own portal.
    SetCursorState(state);
}

// ---- properties -------------------------------------------------------------------------

bool TPgSQLCommand::SetProp(int Prop, const Variant& Value) {
    switch (Prop) {
    case prCanReadParams:
        FParamsToRead = Value.AsBoolean();
        return true;
    case prCommandTimeout:
        FCommandTimeout = Value.AsInteger();
        return true;
    case prSimpleQueryExecute:
        // False sets pvAuto and so also cancels a pv30 given through prForcedProtocol.
        FForcedProtocol = Value.AsBoolean() ? pv20 : pvAuto;
        return true;
    case prOIDAsInt:
        FOIDAsInt = Value.AsBoolean();
        return true;
    case prUseParamTypes:
        FUseParamTypes = Value.AsBoolean();
        return true;
    case prDistinctParams: {
        const bool v = Value.AsBoolean();
        if (v != FDistinctParams) {
            FDistinctParams = v;
            // The setting changes how parameters in the SQL are counted, so the user's text is
            // parsed again, but only when the value really changes.
            SetSQL(FUserSQL);
        }
        return true;
    }
    case prForcedProtocol:
        // This does not touch a statement already prepared; InternalExecute notices a changed
        // choice at the next run and prepares again.
        FForcedProtocol = static_cast<TProtocolVersion>(Value.AsInteger());
        return true;
    case prFieldsAsText:
        FFieldsAsText = Value.AsBoolean();
        return true;
    case prRowsProcessed:
    case prIsSelectParams:
    case prLastInsertId:
    case prUseSimpleProtocol:
        // These can be read through GetProp but are worked out by the command itself, so a value
        // set here is accepted and ignored.
        return true;
    default:
        return TCRCommand::SetProp(Prop, Value);
    }
}

bool TPgSQLCommand::GetProp(int Prop, Variant& Value) {
    switch (Prop) {
    case prCanReadParams:
        Value = FParamsToRead;
        return true;
    case prRowsProcessed:
        Value = FRowsAffected;
        return true;
    case prIsSelectParams: {
        const TParsedSQLType t = GetParsedSQLType();
        // Only the kinds with a RETURNING clause report true, since their rows carry values back
        // for parameters.
        Value = t == qtInsertReturning || t == qtUpdateReturning || t == qtDeleteReturning ||
                t == qtInsertOnConflictReturning;
        return true;
    }
    case prLastInsertId:
        Value = static_cast<long long>(FLastInsertOID);
        return true;
    case prCommandTimeout:
        Value = FCommandTimeout;
        return true;
    case prSimpleQueryExecute:
        // This is true however pv20 was set, through this property or through prForcedProtocol.
        Value = FForcedProtocol == pv20;
        return true;
    case prOIDAsInt:
        Value = FOIDAsInt;
        return true;
    case prUseParamTypes:
        Value = FUseParamTypes;
        return true;
    case prDistinctParams:
        Value = FDistinctParams;
        return true;
    case prForcedProtocol:
        Value = static_cast<int>(FForcedProtocol);
        return true;
    case prUseSimpleProtocol:
        Value = FUseSimpleProtocol;
        return true;
    case prFieldsAsText:
        Value = FFieldsAsText;
        return true;
    default:
        return TCRCommand::GetProp(Prop, Value);
    }
}

void TPgSQLCommand::BreakExec() {
    // The break goes to the connection in use, so while a fetch connection is held it reaches the
    // session that is running the query.
    if (GetCursorState() != csInactive && FUsedConnection) FUsedConnection->BreakExec();
}
