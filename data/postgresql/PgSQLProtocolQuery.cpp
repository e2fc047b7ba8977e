// PostgreSQL query flows: the message loop and dispatch, the simple and the
// extended query protocol, row fetching and command completion.
#include "data/postgresql/PgSQLProtocolUni.h"

#include "data/postgresql/PgSQLReader.h"
#include "data/postgresql/detail/PgTexts.h"
#include "data/storage/CLRClasses.h"
#include "framework/Cleanup.h"
#include "framework/Strings.h"
#include "platform/ScopeExit.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <utility>

namespace {

[[noreturn]] void Assertion(const char* What) {
    throw EAssertionFailed(std::string("Assertion failure (PgSQLProtocol): ") + What);
}

// Command words are ASCII: compared as such, upper case on the right.
bool SameText(std::string_view A, const char* B) {
    size_t i = 0;
    for (; i < A.size() && B[i]; ++i) {
        const char c = A[i] >= 'a' && A[i] <= 'z' ? static_cast<char>(A[i] - 'a' + 'A') : A[i];
        if (c != B[i]) return false;
    }
    return i == A.size() && B[i] == 0;
}

// A count of a command tag, read as strtoll reads it (leading blanks, a
// sign); a server's count is never negative, and a number past 64 bits
// stays at the largest one.
std::int64_t ParseCount(std::string_view S) {
    size_t i = 0;
    while (i < S.size() && (S[i] == ' ' || (S[i] >= '\t' && S[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < S.size() && (S[i] == '+' || S[i] == '-')) negative = S[i++] == '-';
    const size_t digits = i;
    std::int64_t v = 0;
    bool over = false;
    for (; i < S.size() && S[i] >= '0' && S[i] <= '9'; ++i) {
        const int d = S[i] - '0';
        if (v > (std::numeric_limits<std::int64_t>::max() - d) / 10)
            over = true;
        else if (!over)
            v = v * 10 + d;
    }
    if (i == digits || negative) return 0;
    return over ? std::numeric_limits<std::int64_t>::max() : v;
}

} // namespace

// ------------------------------------------------------------------ loop

void TPgSQLProtocol::ProcessMessageQueue(char RequiredResponse, bool WhileEqual, bool Wait) {
    if (FActiveError || FActiveNotices) Assertion("a previous message loop left an error or notices behind");
    if (!FNet || !FNet->Vio()) return;
    char last = WhileEqual ? RequiredResponse : static_cast<char>(0xFF);
    TFirstError first;
    first.Run([&] {
        while (Wait || ((last == RequiredResponse) == WhileEqual)) {
            if (Wait && FNet->GetReadBufferAvailable() == 0) FNet->Vio()->WaitForData(-1);
            last = FNet->ReadMessageType();
            const bool keepReading = ProcessMessage(last);
            // A message read short of its length is found here, before
            // anything after it is taken for the server's next word.
            FNet->EndMessage();
            if (keepReading) continue;
            // A fatal error ends the session: nothing more will come.
            if (!Wait || (FActiveError && FActiveError->IsFatalError())) break;
            // While waiting, the only ReadyForQuery is the answer to the Sync
            // of TerminateMessageLoop, which sets the flag before sending it:
            // checking here cannot miss a request however the two threads
            // interleave.
            if (last == 'Z' && FTerminated.exchange(false)) break;
        }
    });
    std::unique_ptr<TPgErrors> notices = std::move(FActiveNotices);
    std::unique_ptr<EPgError> error = std::move(FActiveError);
    if (notices && notices->Count() > 0 && !FImmediateNotices && FOnNotice)
        first.Run([&] { FOnNotice(*notices); });
    // The server's own error says more than a transport failure after it;
    // but a reply that lost its framing after it ends the session, and the
    // statement fails with that fatal error, for its owner to drop the
    // session as a lost one.
    if (error && !(first.Failed() && FNet->OutOfStep() && !error->IsFatalError())) throw EPgError(*error);
    first.Rethrow();
}

void TPgSQLProtocol::TerminateMessageLoop() {
    FTerminated = true;
    try {
        Ping(false);
    } catch (...) {
        // A link that cannot take the Sync fails the waiting loop's own read,
        // which ends the loop and reports the failure there.
    }
}

bool TPgSQLProtocol::ProcessMessage(char MsgType) {
    switch (MsgType) {
    case '1':
    case '2':
        return false;
    case '3':
        return true;
    case 'A':
        ReadNotifications();
        return true;
    case 'C':
        ReadCompleteStatus();
        return true;
    case 'D':
        SetProtocolState(psStmtFetching);
        return false;
    case 'E': {
        const TPgProtocolState state = FProtocolState;
        FActiveError = ReadError(true, state != psAuthenticating && state != psAuthenticated);
        return !FActiveError->IsFatalError();
    }
    case 'G':
        SetProtocolState(psCopyIn);
        return false;
    case 'H':
        SetProtocolState(psCopyOut);
        return false;
    case 'I':
        FActiveError = std::make_unique<EPgError>(sError, postgresql_detail::pgtext::NoSqlStatement);
        return true;
    case 'K':
        FProcessID = FNet->ReadInt32();
        FKey = FNet->ReadInt32();
        return true;
    case 'N': {
        std::unique_ptr<EPgError> notice = ReadError(false, true);
        if (!FActiveNotices) FActiveNotices = std::make_unique<TPgErrors>();
        FActiveNotices->Add(std::move(notice));
        if (FImmediateNotices && FOnNotice) {
            FOnNotice(*FActiveNotices);
            FActiveNotices->Clear();
        }
        return true;
    }
    case 'R':
        return true;
    case 'S': {
        const std::string name = FNet->ReadString(-1);
        const std::string value = FNet->ReadString(-1);
        const int index = FServerDefaults->IndexOfName(name);
        if (index >= 0) FServerDefaults->Delete(index);
        FServerDefaults->Add(name + "=" + value);
        return true;
    }
    case 'T':
        FHasMoreResultSets = FProtocolState == psStmtFetching;
        ReadColDescs();
        return FActiveStmt->FSimpleQueryExecute;
    case 'V':
        SetProtocolState(psFunctionExecuted);
        return false;
    case 'Z':
        SetProtocolState(psIsReadyForQuery);
        return false;
    case 'n':
        GetSize();
        return false;
    case 's': {
        GetSize();
        const bool simple = FActiveStmt && FActiveStmt->FSimpleQueryExecute;
        SetProtocolState(psIsReadyForQuery);
        return !simple;
    }
    default:
        RaiseError(std::string(postgresql_detail::pgtext::UnexpectedServerResponse) + " : " + MsgType);
    }
}

void TPgSQLProtocol::ReadCompleteStatus() {
    GetSize();
    // A tag is ASCII in every client encoding: read as it came.
    int length = -1;
    const std::uint8_t* bytes = FNet->ReadStringAsBytes(length);
    // A function call answers with its own reply; a tag then means nothing.
    if (FProtocolState == psFunctionExecuting || !FActiveStmt) return;
    TPgSQLStatement* stmt = FActiveStmt;
    const std::string_view t(reinterpret_cast<const char*>(bytes),
                             static_cast<size_t>(postgresql_detail::PgTextLength(bytes, length)));
    const size_t p1 = t.find(' ');
    const size_t p2 = p1 == std::string_view::npos ? std::string_view::npos : t.find(' ', p1 + 1);
    const std::string_view type = t.substr(0, p1);
    stmt->FStmtType.assign(type);
    std::string_view countText;
    const bool insert = SameText(type, "INSERT");
    if (insert) {
        stmt->FLastInsertOID = p1 == std::string_view::npos ? 0 : ParseCount(t.substr(p1 + 1, p2 - p1 - 1));
        countText = p2 == std::string_view::npos ? std::string_view() : t.substr(p2 + 1);
    } else {
        stmt->FLastInsertOID = 0;
        countText = p1 == std::string_view::npos ? std::string_view() : t.substr(p1 + 1);
    }
    if (insert || SameText(type, "UPDATE") || SameText(type, "DELETE") || SameText(type, "SELECT") ||
        SameText(type, "MERGE") || SameText(type, "COPY")) {
        // Several results add up; a sum past 64 bits stays at the largest.
        const std::int64_t count = ParseCount(countText);
        if (__builtin_add_overflow(stmt->FRowsAffected, count, &stmt->FRowsAffected))
            stmt->FRowsAffected = std::numeric_limits<std::int64_t>::max();
    } else
        stmt->FRowsAffected = 0;
}

// ------------------------------------------------------------------ framing

void TPgSQLProtocol::PutMsgStart(char MsgType) {
    FNet->WriteAnsiChar(MsgType);
}

void TPgSQLProtocol::PutMsgEnd() {}

void TPgSQLProtocol::Flush() {
    FNet->FlushSend();
}

void TPgSQLProtocol30::PutMsgStart(char MsgType) {
    FNet->WriteAnsiChar(MsgType);
    FNet->EnterSizeBlock();
}

void TPgSQLProtocol30::PutMsgEnd() {
    FNet->LeaveSizeBlock(true);
}

int TPgSQLProtocol30::GetSize() {
    const int length = FNet->ReadInt32();
    if (length < 4 || length > postgresql_detail::MaxServerMessageLength) {
        char text[96];
        std::snprintf(text, sizeof text, postgresql_detail::pgtext::MessageTooLong, length);
        RaiseError(text);
    }
    FNet->BeginMessage(length - 4);
    return length;
}

// ------------------------------------------------------------------ statements

std::string TPgSQLProtocol::GenerateStmtID() {
    const std::int64_t n = FStmtCounter;
    FStmtCounter = n == std::numeric_limits<std::int64_t>::max() ? 0 : n + 1;
    // Written in place: every run of a row-returning statement takes one.
    char id[2 + 20 + 20] = {'S', 'T'};
    char* end = std::to_chars(id + 2, id + 22, FObjectNumber).ptr;
    end = std::to_chars(end, id + sizeof id, n).ptr;
    return std::string(id, end);
}

std::string TPgSQLProtocol::GetPortalName(const std::string& ID, TParsedSQLType Type) {
    if (Type == qtInsert || Type == qtUpdate || Type == qtDelete) return std::string();
    return "PORTAL" + ID;
}

std::string TPgSQLProtocol::FetchCall(TPgSQLStatement* Stmt) const {
    if (Stmt->FFetchAll) return "FETCH ALL FROM " + Stmt->FStatementID;
    return "FETCH FORWARD " + std::to_string(Stmt->FFetchSize + Stmt->FPrefetchSize) + " FROM " +
           Stmt->FStatementID;
}

TPgSQLItemDescs& TPgSQLProtocol::DescribeParams(TPgSQLStatement* Stmt) {
    if (!Stmt) Assertion("DescribeParams without a statement");
    return Stmt->FParams;
}

TPgSQLItemDescs& TPgSQLProtocol::DescribeFields(TPgSQLStatement* Stmt) {
    return Stmt->FFields;
}

bool TPgSQLProtocol::RowsReturn(TPgSQLStatement* Stmt) const {
    return Stmt->FFieldsCount >= 1 || Stmt->FParsedSQLType == qtSelect ||
           Stmt->FParsedSQLType == qtSelectProc;
}

bool TPgSQLProtocol::IsVoidFunc(TPgSQLStatement* Stmt) const {
    return Stmt->FFieldsCount == 1 && Stmt->FFields[0].TypeOid == 2278;
}

void TPgSQLProtocol::InternalExecuteStmt(TPgSQLStatement* Stmt, const std::string& SQL,
                                         bool ProcessResponse) {
    // Waiting Close messages end with a Sync of their own ahead of the query;
    // their answers, up to its ReadyForQuery, are read before the query's.
    WritePendingCloses();
    const bool closes = FClosesPending;
    if (closes) {
        FNet->WriteAnsiChar('S');
        FNet->WriteInt32(4);
        FClosesPending = false;
    }
    SetProtocolState(psStmtExecuting, Stmt);
    Stmt->FSimpleQueryExecute = true;
    PutMsgStart('Q');
    FNet->WriteString(SQL);
    PutMsgEnd();
    Flush();
    if (closes) {
        ProcessMessageQueue(0);
        SetProtocolState(psStmtExecuting, Stmt);
    }
    if (ProcessResponse) ProcessMessageQueue(0);
}

void TPgSQLProtocol::ExecuteStmt(TPgSQLStatement* Stmt, const std::string& SQL,
                                 TParsedSQLType ParsedSQLType) {
    Stmt->FStatementID.clear();
    std::string text;
    if (ParsedSQLType == qtCursor) {
        Stmt->FStatementID = SQL;
    } else if (ParsedSQLType == qtSelect && !Stmt->FFetchAll) {
        Stmt->FParsedSQLType = qtSelect;
        Stmt->FStatementID = GenerateStmtID();
        text = "DECLARE " + Stmt->FStatementID + " CURSOR " + (Stmt->FWithHold ? "WITH HOLD " : "") + "FOR " +
               SQL + "\r\n;";
    }
    if (!Stmt->FStatementID.empty())
        text += FetchCall(Stmt);
    else
        text = SQL;
    InternalExecuteStmt(Stmt, text, true);
}

void TPgSQLProtocol::ReExecuteStmt(TPgSQLStatement* Stmt) {
    InternalExecuteStmt(Stmt, FetchCall(Stmt), true);
}

void TPgSQLProtocol::PrepareStmt(TPgSQLStatement*, const std::string&, TParsedSQLType,
                                 const std::vector<std::int32_t>&) {
    Assertion(postgresql_detail::pgtext::Only30);
}
void TPgSQLProtocol::UnPrepareStmt(TPgSQLStatement*) {
    Assertion(postgresql_detail::pgtext::Only30);
}
void TPgSQLProtocol::BindPreparedStmt(TPgSQLStatement*, const TBindParamProc&) {
    Assertion(postgresql_detail::pgtext::Only30);
}
void TPgSQLProtocol::ExecutePreparedStmt(TPgSQLStatement*) {
    Assertion(postgresql_detail::pgtext::Only30);
}
void TPgSQLProtocol::BindExecutePreparedStmt(TPgSQLStatement*, const TBindParamProc&, bool) {
    Assertion(postgresql_detail::pgtext::Only30);
}

int TPgSQLProtocol::FetchStmt(TPgSQLStatement* Stmt, int Rows, int PrefetchedRows, void* Dest,
                              const TFetchFieldProc& FetchFieldProc) {
    FHasMoreResultSets = false;
    if (FProtocolState != psStmtFetching) {
        if (Stmt->FFetchAll) return PrefetchedRows;
        if (Stmt->FSimpleQueryExecute)
            InternalExecuteStmt(Stmt, FetchCall(Stmt), true);
        else
            ExecutePreparedStmt(Stmt);
    }
    int count = PrefetchedRows;
    while (count < Rows && FProtocolState == psStmtFetching) {
        if (FActiveStmt != Stmt) Assertion("fetching a statement that is not the active one");
        FetchRow(Stmt, count, Dest, FetchFieldProc);
        ++count;
        ProcessMessageQueue(0);
        if (FHasMoreResultSets) break;
    }
    if (Stmt->FFetchAll)
        Stmt->FNoData = FProtocolState != psStmtFetching || FHasMoreResultSets;
    else
        Stmt->FNoData = count != Rows;
    return count;
}

void TPgSQLProtocol::CloseStmt(TPgSQLStatement* Stmt) {
    if (Stmt->FStatementID.empty()) return;
    const std::string id = Stmt->FStatementID;
    Stmt->FStatementID.clear();
    TPgSQLStatement temp;
    try {
        InternalExecuteStmt(&temp, "CLOSE " + id, true);
    } catch (...) {
        // A cursor the server cannot close (its transaction aborted, its
        // link lost) ends with that transaction or session.
    }
    if (FActiveStmt == &temp) FActiveStmt = nullptr;
}

// ------------------------------------------------------------------ 3.0 messages

void TPgSQLProtocol30::WriteParse(const std::string& StmtName, const std::string& SQL,
                                  const std::vector<std::int32_t>& Types) {
    PutMsgStart('P');
    FNet->WriteString(StmtName);
    FNet->WriteString(SQL);
    FNet->WriteInt16(static_cast<std::int16_t>(Types.size()));
    for (auto t : Types)
        FNet->WriteInt32(t);
    PutMsgEnd();
}

void TPgSQLProtocol30::WriteDescribe(char Kind, const std::string& Name) {
    PutMsgStart('D');
    FNet->WriteAnsiChar(Kind);
    FNet->WriteString(Name);
    PutMsgEnd();
}

void TPgSQLProtocol30::WriteFormatCodes(const TPgSQLItemDescs& Items, int Count) {
    bool allBinary = true;
    for (int i = 0; i < Count && i < static_cast<int>(Items.size()); ++i)
        if (Items[static_cast<size_t>(i)].FormatCode == 0) allBinary = false;
    if (allBinary) {
        static constexpr std::uint8_t one[4] = {0, 1, 0, 1};
        FNet->WriteBytes(one, 0, 4);
        return;
    }
    // The count and the codes in one write.
    std::uint8_t small[2 + 2 * 64];
    std::vector<std::uint8_t> large;
    std::uint8_t* codes = small;
    const size_t size = 2 + 2 * static_cast<size_t>(Count);
    if (size > sizeof small) {
        large.resize(size);
        codes = large.data();
    }
    codes[0] = static_cast<std::uint8_t>(Count >> 8);
    codes[1] = static_cast<std::uint8_t>(Count);
    for (int i = 0; i < Count; ++i) {
        const std::int16_t code =
            i < static_cast<int>(Items.size()) ? Items[static_cast<size_t>(i)].FormatCode : 0;
        codes[2 + 2 * i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(code) >> 8);
        codes[3 + 2 * i] = static_cast<std::uint8_t>(code);
    }
    FNet->WriteBytes(codes, 0, static_cast<int>(size));
}

void TPgSQLProtocol30::WriteBind(const std::string& Portal, const std::string& StmtName, int ParamsCount,
                                 TPgSQLItemDescs& Params, const TPgSQLItemDescs& Fields,
                                 const TBindParamProc& BindParamProc, bool ResultsAsText) {
    if (static_cast<int>(Params.size()) < ParamsCount) Params.resize(static_cast<size_t>(ParamsCount));
    PutMsgStart('B');
    {
        platform::ScopeFail undo([&] {
            // Nothing of this exchange may reach the server half-written.
            FNet->ClearWriteBuffer();
        });
        FNet->WriteString(Portal);
        FNet->WriteString(StmtName);
        WriteFormatCodes(Params, ParamsCount);
        FNet->WriteInt16(static_cast<std::int16_t>(ParamsCount));
        for (int i = 0; i < ParamsCount; ++i) {
            if (BindParamProc)
                BindParamProc(FNet.get(), i, Params[static_cast<size_t>(i)]);
            else
                FNet->WriteInt32(-1);
        }
        if (ResultsAsText)
            FNet->WriteInt16(0); // no codes: every column as text
        else
            WriteFormatCodes(Fields, static_cast<int>(Fields.size()));
    }
    PutMsgEnd();
}

void TPgSQLProtocol30::WriteExecute(const std::string& Portal, int RowLimit) {
    PutMsgStart('E');
    FNet->WriteString(Portal);
    FNet->WriteInt32(RowLimit);
    PutMsgEnd();
}

void TPgSQLProtocol30::WriteClose(char Kind, const std::string& Name) {
    PutMsgStart('C');
    FNet->WriteAnsiChar(Kind);
    FNet->WriteString(Name);
    PutMsgEnd();
}

void TPgSQLProtocol30::Sync() {
    FNet->WriteAnsiChar('S');
    FNet->WriteInt32(4);
    FClosesPending = false; // this batch carries them
    Flush();
    ProcessMessageQueue(0);
}

void TPgSQLProtocol30::QueueClose(TPgSQLStatement* Stmt) {
    if (FIsQuestDBServer) {
        Sync();
        return;
    }
    // The unnamed portal needs no Close: the next Bind to it or the end of
    // the transaction drops it.
    bool written = false;
    if (!Stmt->FPortalName.empty()) {
        WriteClose('P', Stmt->FPortalName);
        written = true;
    }
    if (!LeaveStatementIdle(Stmt)) {
        WriteClose('S', Stmt->FStatementName);
        written = true;
    }
    if (written) FClosesPending = true;
}

void TPgSQLProtocol30::WritePendingCloses() {
    if (FStatementsToClose.empty()) return;
    for (const std::string& name : FStatementsToClose)
        WriteClose('S', name);
    FStatementsToClose.clear();
    FClosesPending = true;
}

void TPgSQLProtocol30::Hold() {
    FNet->WriteAnsiChar('H');
    FNet->WriteInt32(4);
    Flush();
    ProcessMessageQueue(0);
}

void TPgSQLProtocol30::Ping(bool ProcessResponse) {
    FReader->WaitForStop();
    FNet->WriteAnsiChar('S');
    FNet->WriteInt32(4);
    FClosesPending = false;
    Flush();
    if (ProcessResponse) ProcessMessageQueue(0);
}

// ------------------------------------------------------------------ 3.0 flows

void TPgSQLProtocol30::PrepareStmt(TPgSQLStatement* Stmt, const std::string& SQL,
                                   TParsedSQLType ParsedSQLType,
                                   const std::vector<std::int32_t>& ParamTypes) {
    if (!Stmt->FStatementID.empty()) Assertion("preparing a statement that is already prepared");
    WritePendingCloses();
    SetProtocolState(psStmtPreparing, Stmt);
    {
        platform::ScopeFail undo([&] {
            RunAfterFirstError([&] { CloseStmt(Stmt); });
            // Failed: the statement can be prepared again.
            Stmt->FStatementID.clear();
            Stmt->FStatementName.clear();
            Stmt->FPortalName.clear();
            SetProtocolState(psIsReadyForQuery);
        });
        Stmt->FFinalSQL = ParsedSQLType == qtCursor ? "FETCH ALL FROM " + SQL : SQL;
        Stmt->FParamTypes = ParamTypes;
        Stmt->FParsedSQLType = ParsedSQLType;
        Stmt->FStatementID = GenerateStmtID();
        Stmt->FStatementName = GetStatementName(Stmt->FStatementID);
        Stmt->FPortalName = GetPortalName(Stmt->FStatementID, ParsedSQLType);
        Stmt->FParseDeferred = false;
        Stmt->FServerStatement = 0;
        const bool keep = FKeepDescriptions && ParsedSQLType != qtCursor && !FIsQuestDBServer;
        const std::string key = keep ? DescriptionKey(SQL, ParsedSQLType, ParamTypes) : std::string();
        Stmt->FDescriptionKey.clear();
        if (keep) {
            const auto kept = FDescriptions.find(key);
            if (kept != FDescriptions.end()) {
                Stmt->FParamsCount = kept->second.ParamsCount;
                Stmt->FParams = kept->second.Params;
                Stmt->FFieldsCount = kept->second.FieldsCount;
                Stmt->FFields = kept->second.Fields;
                Stmt->FColumnsSeen.clear();
                // The types the server chose then are named in the Parse, so
                // a parameter value is read as the type it is written in.
                Stmt->FParamTypes.clear();
                for (const TPgSQLItemDesc& p : Stmt->FParams)
                    Stmt->FParamTypes.push_back(static_cast<std::int32_t>(p.TypeOid));
                Stmt->FDescriptionKey = key;
                Stmt->FParseDeferred = !TakeIdleStatement(Stmt);
                SetProtocolState(psIsReadyForQuery);
                return;
            }
        }
        // A query whose parameters need no description from the server is
        // described by its first execution, in the same round trip.
        const int describable = Stmt->FDescribableParams;
        Stmt->FDescribableParams = -1;
        if (keep && (ParsedSQLType == qtSelect || ParsedSQLType == qtSelectProc) && describable >= 0 &&
            (ParamTypes.empty() || static_cast<int>(ParamTypes.size()) == describable)) {
            Stmt->FParamsCount = describable;
            Stmt->FParams.assign(static_cast<size_t>(describable), TPgSQLItemDesc());
            for (size_t i = 0; i < ParamTypes.size(); ++i)
                Stmt->FParams[i].TypeOid = static_cast<std::uint32_t>(ParamTypes[i]);
            Stmt->FFieldsCount = 0;
            Stmt->FFields.clear();
            Stmt->FColumnsSeen.clear();
            Stmt->FDescriptionKey = key;
            Stmt->FDescribeAtExecute = true;
            SetProtocolState(psIsReadyForQuery);
            return;
        }
        DescribeNow(Stmt, key);
        Stmt->FDescriptionKey = key;
    }
    SetProtocolState(psIsReadyForQuery);
}

void TPgSQLProtocol30::DescribeNow(TPgSQLStatement* Stmt, const std::string& Key) {
    Stmt->FDescribeAtExecute = false;
    WriteParse(Stmt->FStatementName, Stmt->FFinalSQL, Stmt->FParamTypes);
    Stmt->FParsedSession = FSessionNumber;
    WriteDescribe('S', Stmt->FStatementName);
    // Row-returning kinds run through a fresh parse at execution; the
    // server keeps nothing of this one, only the descriptions stay.
    const TParsedSQLType type = Stmt->FParsedSQLType;
    const bool rows = type == qtSelect || type == qtCursor || type == qtSelectProc;
    if (rows && !FIsQuestDBServer) {
        WriteClose('P', Stmt->FPortalName);
        WriteClose('S', Stmt->FStatementName);
    }
    Sync();
    ProcessMessageQueue(0);
    ProcessMessageQueue(0);
    Stmt->FServerStatement = rows ? 0 : FSessionNumber;
    if (!Key.empty()) {
        KeptDescription& d = FDescriptions[Key];
        d.ParamsCount = Stmt->FParamsCount;
        d.Params = Stmt->FParams;
        d.FieldsCount = Stmt->FFieldsCount;
        d.Fields = Stmt->FFields;
    }
}

void TPgSQLProtocol30::DescribeDeferredStmt(TPgSQLStatement* Stmt) {
    if (!Stmt->FDescribeAtExecute) return;
    WritePendingCloses();
    SetProtocolState(psStmtPreparing, Stmt);
    platform::ScopeExit ready([&] { SetProtocolState(psIsReadyForQuery); });
    DescribeNow(Stmt, Stmt->FDescriptionKey);
}

void TPgSQLProtocol30::UnPrepareStmt(TPgSQLStatement* Stmt) {
    if (Stmt->FSimpleQueryExecute || Stmt->FStatementID.empty()) return;
    try {
        QueueClose(Stmt);
    } catch (...) {
        // Only written to the send buffer: a link that is gone fails the
        // next exchange, which reports it; the session's end drops the
        // statement on the server.
    }
    Stmt->FStatementID.clear();
    Stmt->FStatementName.clear();
    Stmt->FPortalName.clear();
}

void TPgSQLProtocol30::BindPreparedStmt(TPgSQLStatement* Stmt, const TBindParamProc& BindParamProc) {
    WritePendingCloses();
    WriteClose('P', Stmt->FPortalName);
    WriteBind(Stmt->FPortalName, Stmt->FStatementName, Stmt->FParamsCount, Stmt->FParams, Stmt->FFields,
              BindParamProc);
    Sync();
    ProcessMessageQueue(0);
}

void TPgSQLProtocol30::ExecutePreparedStmt(TPgSQLStatement* Stmt) {
    SetProtocolState(psStmtExecuting, Stmt);
    WriteExecute(Stmt->FPortalName, Stmt->FFetchSize + Stmt->FPrefetchSize);
    Sync();
}

std::string TPgSQLProtocol::DescriptionKey(const std::string& SQL, TParsedSQLType Type,
                                           const std::vector<std::int32_t>& ParamTypes) {
    std::string key = SQL;
    key += '\0';
    key += static_cast<char>(Type);
    for (std::int32_t t : ParamTypes)
        key.append(reinterpret_cast<const char*>(&t), sizeof t);
    return key;
}

void TPgSQLProtocol::SetKeepDescriptions(bool Value) {
    FKeepDescriptions = Value;
    if (!Value) ForgetDescriptions();
}

void TPgSQLProtocol::ForgetDescriptions() {
    // Idle statements go with their descriptions (closed by the next request).
    if (FIdleStatements > 0)
        for (auto& d : FDescriptions)
            if (!d.second.IdleStatement.empty())
                FStatementsToClose.push_back(std::move(d.second.IdleStatement));
    FDescriptions.clear();
    FIdleStatements = 0;
}

bool TPgSQLProtocol::TakeIdleStatement(TPgSQLStatement* Stmt) {
    if (FIdleStatements == 0 || Stmt->FDescriptionKey.empty()) return false;
    const auto d = FDescriptions.find(Stmt->FDescriptionKey);
    if (d == FDescriptions.end() || d->second.IdleStatement.empty()) return false;
    Stmt->FStatementName = std::move(d->second.IdleStatement);
    d->second.IdleStatement.clear();
    --FIdleStatements;
    Stmt->FServerStatement = FSessionNumber;
    Stmt->FParsedSession = FSessionNumber;
    return true;
}

bool TPgSQLProtocol::LeaveStatementIdle(TPgSQLStatement* Stmt) {
    const bool onServer = Stmt->FServerStatement == FSessionNumber;
    Stmt->FServerStatement = 0;
    if (!onServer || Stmt->FDescriptionKey.empty() || Stmt->FStatementName.empty() ||
        FIdleStatements >= MaxIdleStatements)
        return false;
    const auto d = FDescriptions.find(Stmt->FDescriptionKey);
    if (d == FDescriptions.end() || !d->second.IdleStatement.empty()) return false;
    d->second.IdleStatement = Stmt->FStatementName;
    ++FIdleStatements;
    return true;
}

namespace {
bool SameColumns(const TPgSQLItemDescs& A, const TPgSQLItemDescs& B) {
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (A[i].TypeOid != B[i].TypeOid || A[i].TypeModifier != B[i].TypeModifier ||
            A[i].FieldName != B[i].FieldName || A[i].TableOid != B[i].TableOid ||
            A[i].TableCol != B[i].TableCol)
            return false;
    return true;
}
} // namespace

void TPgSQLProtocol30::BindExecutePreparedStmt(TPgSQLStatement* Stmt, const TBindParamProc& BindParamProc,
                                               bool IsCursor) {
    // The connection layer's descriptions and format codes must survive the
    // RowDescription that a fresh parse brings; a reused statement's portal
    // description is only checked against them, in place.
    TPgSQLItemDescs savedFields;
    bool fieldsSaved = false;
    // Described by this execution: Parse, Describe, Bind, Execute and Sync
    // go out together; the rows come as text, since the columns are not
    // known when the Bind is written. The parameters keep the descriptions
    // they were bound with.
    const bool describe = IsCursor && Stmt->FDescribeAtExecute;
    TQueryAhead* ahead = std::exchange(FQueryAhead, nullptr);
    if (ahead && (!IsCursor || FtxnStatus != 'I' || FIsQuestDBServer)) ahead = nullptr;
    TPgSQLItemDescs boundParams;
    if (describe) boundParams = Stmt->FParams;
    // A statement that returns no rows keeps its server statement from one
    // run to the next; one parsed in a session since lost is parsed again
    // under its name, as a deferred parse is.
    const bool deferred = Stmt->FParseDeferred || (!IsCursor && !Stmt->FStatementName.empty() &&
                                                   Stmt->FParsedSession != FSessionNumber);
    Stmt->FParseDeferred = false;
    // A row-returning kind runs a server statement left by an earlier run of
    // its text when there is one; its rows are still described afresh (the
    // portal's description), so that a table another session changed or
    // made anew is noticed as with a fresh parse.
    bool reused = false;
    {
        platform::ScopeFail undo([&] {
            if (deferred || reused) ForgetDescriptions();
            // A statement that failed is not left idle for another run (it may be
            // what failed); a row-returning one parses afresh next time.
            Stmt->FServerStatement = 0;
            Stmt->FCheckColumns = false;
            if (IsCursor) {
                if (reused) FStatementsToClose.push_back(Stmt->FStatementName);
                if (fieldsSaved) {
                    Stmt->FFields = std::move(savedFields);
                    Stmt->FFieldsCount = static_cast<int>(Stmt->FFields.size());
                }
            }
            if (describe) {
                Stmt->FParams = std::move(boundParams);
                Stmt->FParamsCount = static_cast<int>(Stmt->FParams.size());
            }
        });
        // The query ahead goes first, at a point where the server is in step
        // (what was sent before ended with a Sync).
        if (ahead) {
            PutMsgStart('Q');
            FNet->WriteString(ahead->SQL);
            PutMsgEnd();
        }
        WritePendingCloses();
        if (!IsCursor && !Stmt->FPortalName.empty() && !FIsQuestDBServer) WriteClose('P', Stmt->FPortalName);
        SetProtocolState(psStmtExecuting, Stmt);
        if (IsCursor) {
            Stmt->FStatementID = GenerateStmtID();
            Stmt->FPortalName = GetPortalName(Stmt->FStatementID, Stmt->FParsedSQLType);
            reused = !describe && (Stmt->FServerStatement == FSessionNumber || TakeIdleStatement(Stmt));
            if (reused) {
                Stmt->FCheckColumns = true;
                Stmt->FColumnsChanged = false;
            } else {
                savedFields = Stmt->FFields;
                fieldsSaved = true;
                Stmt->FStatementName = GetStatementName(Stmt->FStatementID);
                WriteParse(Stmt->FStatementName, Stmt->FFinalSQL, Stmt->FParamTypes);
                Stmt->FParsedSession = FSessionNumber;
                WriteDescribe('S', Stmt->FStatementName);
            }
        } else if (deferred) {
            WriteParse(Stmt->FStatementName, Stmt->FFinalSQL, Stmt->FParamTypes);
            Stmt->FParsedSession = FSessionNumber;
        }
        WriteBind(Stmt->FPortalName, Stmt->FStatementName, Stmt->FParamsCount, Stmt->FParams,
                  fieldsSaved ? savedFields : Stmt->FFields, BindParamProc, describe);
        if (describe) boundParams = Stmt->FParams;
        if (reused) WriteDescribe('P', Stmt->FPortalName);
        WriteExecute(Stmt->FPortalName, Stmt->FFetchSize + Stmt->FPrefetchSize);
        if (ahead) {
            FNet->WriteAnsiChar('S');
            FNet->WriteInt32(4);
            FClosesPending = false;
            Flush();
            ReadQueryAhead(*ahead);
            ProcessMessageQueue(0);
        } else {
            Sync();
        }
        // ParseComplete (then the statement's descriptions), or for a reused
        // statement BindComplete (then the portal's row description).
        if (IsCursor || deferred) ProcessMessageQueue(0);
        if (IsCursor) ProcessMessageQueue(0);
        if (describe) {
            if (!Stmt->FDescriptionKey.empty()) {
                // The server's parameter types, with nothing of how the
                // values went out this time.
                KeptDescription& d = FDescriptions[Stmt->FDescriptionKey];
                d.ParamsCount = Stmt->FParamsCount;
                d.Params.assign(Stmt->FParams.size(), TPgSQLItemDesc());
                for (size_t i = 0; i < Stmt->FParams.size(); ++i)
                    d.Params[i].TypeOid = Stmt->FParams[i].TypeOid;
                d.FieldsCount = Stmt->FFieldsCount;
                d.Fields = Stmt->FFields;
            }
            for (TPgSQLItemDesc& f : Stmt->FFields)
                f.FormatCode = 0;
            savedFields = Stmt->FFields;
            Stmt->FParams = std::move(boundParams);
            Stmt->FParamsCount = static_cast<int>(Stmt->FParams.size());
            Stmt->FDescribeAtExecute = false;
        } else if (IsCursor && (fieldsSaved ? !SameColumns(Stmt->FFields, savedFields)
                                            : std::exchange(Stmt->FColumnsChanged, false))) {
            // The rows are described otherwise than the fields were built
            // from (the table was changed or made anew since): they are never
            // decoded with the old description but read and dropped, and the
            // statement fails. A kept description is asked afresh on the next
            // run; a statement's own description only by preparing it again.
            ForgetDescriptions();
            DropRestOfReply(Stmt);
            throw EPgError(sError, deferred || reused
                                       ? postgresql_detail::pgtext::DescriptionChanged
                                       : postgresql_detail::pgtext::DescriptionChangedSincePrepare);
        }
        if (!reused) ProcessMessageQueue(0);
    }
    Stmt->FCheckColumns = false;
    Stmt->FServerStatement = FSessionNumber;
    if (fieldsSaved) {
        Stmt->FFields = std::move(savedFields);
        Stmt->FFieldsCount = static_cast<int>(Stmt->FFields.size());
    }
}

void TPgSQLProtocol30::ReadQueryAhead(TQueryAhead& Ahead) {
    bool failed = false;
    for (;;) {
        const char type = FNet->ReadMessageType();
        switch (type) {
        case 'Z':
            GetSize();
            FtxnStatus = FNet->ReadAnsiChar();
            Ahead.Answered = !failed;
            if (failed) Ahead.Rows.clear();
            return;
        case 'D': {
            GetSize();
            const int columns = FNet->ReadInt16();
            std::vector<std::optional<std::string>>& row = Ahead.Rows.emplace_back();
            for (int i = 0; i < columns; ++i) {
                const int size = FNet->ReadInt32();
                if (size < 0)
                    row.emplace_back();
                else
                    row.emplace_back(FNet->ReadString(size));
            }
            break;
        }
        case 'E': {
            // Its error is its own: the execution after it is not told.
            const std::unique_ptr<EPgError> error = ReadError(false, true);
            if (error->IsFatalError()) throw EPgError(*error);
            failed = true;
            break;
        }
        case 'S':
        case 'A':
            ProcessMessage(type);
            break;
        default: // the row description, the command tag, notices
            FNet->FlushReceive(GetSize() - 4);
            break;
        }
    }
}

int TPgSQLProtocol30::FetchStmt(TPgSQLStatement* Stmt, int Rows, int PrefetchedRows, void* Dest,
                                const TFetchFieldProc& FetchFieldProc) {
    const int count = TPgSQLProtocol::FetchStmt(Stmt, Rows, PrefetchedRows, Dest, FetchFieldProc);
    // An extended-flow result that has ended needs its portal no more. A
    // simple-flow cursor is closed by CloseStmt.
    if (Stmt->FNoData && !Stmt->FStatementID.empty() && !Stmt->FSimpleQueryExecute &&
        FProtocolState != psStmtFetching) {
        QueueClose(Stmt);
        Stmt->FStatementID.clear();
        Stmt->FStatementName.clear();
        Stmt->FPortalName.clear();
    }
    return count;
}

void TPgSQLProtocol30::CloseStmt(TPgSQLStatement* Stmt) {
    if (Stmt->FSimpleQueryExecute) TPgSQLProtocol::CloseStmt(Stmt);
}

// ------------------------------------------------------------------ 3.0 reading

void TPgSQLProtocol30::DropRestOfReply(TPgSQLStatement* Stmt) {
    // Called between messages: the next thing on the wire is a message type.
    while (FProtocolState != psIsReadyForQuery) {
        ProcessMessageQueue(0);
        if (FProtocolState == psStmtFetching) FetchRow(Stmt, 0, nullptr, TFetchFieldProc());
    }
}

void TPgSQLProtocol30::FetchRow(TPgSQLStatement* Stmt, int RowIndex, void* Dest,
                                const TFetchFieldProc& FetchFieldProc) {
    const int length = GetSize();
    if (!FetchFieldProc) {
        FNet->FlushReceive(length - 4);
        return;
    }
    // A value that fails to decode stops the reader inside the row: the
    // rest of the row and of the reply are read and dropped. A row whose
    // framing is broken leaves nothing to find in step, and is not skipped.
    const std::int64_t rowEnd = FNet->ReadCount() + (length - 4);
    bool decoding = false;
    platform::ScopeFail resync([&] {
        if (!decoding || FNet->ReadCount() > rowEnd) return;
        FNet->FlushReceive(static_cast<int>(rowEnd - FNet->ReadCount()));
        DropRestOfReply(Stmt);
    });
    CheckRowValueCount(Stmt, FNet->ReadInt16());
    int remaining = length - 6;
    for (int i = 0; i < Stmt->FFieldsCount; ++i) {
        const int size = FNet->ReadInt32();
        remaining -= 4;
        // A value may not claim more bytes than its row holds.
        if (size < -1 || size > remaining) {
            char text[96];
            std::snprintf(text, sizeof text, postgresql_detail::pgtext::MessageTooLong, size);
            RaiseError(text);
        }
        decoding = true;
        FetchFieldProc(FBufferProvider.get(), size, Dest, RowIndex, i);
        decoding = false;
        if (size > 0) remaining -= size;
    }
    // The values fill their row: bytes after them are none of its own, and
    // may be messages hidden from the framing.
    if (remaining != 0) FNet->RaiseOutOfStep(postgresql_detail::pgtext::MessageUnderrun);
}

void TPgSQLProtocol30::CheckRowValueCount(const TPgSQLStatement* Stmt, int Values) {
    if (Values == Stmt->FFieldsCount) return;
    char text[160];
    std::snprintf(text, sizeof text, postgresql_detail::pgtext::RowValueCount, Values, Stmt->FFieldsCount);
    FNet->RaiseOutOfStepText(text);
}

void TPgSQLProtocol30::PreFetchRow(TPgSQLStatement* Stmt, TPgSQLReadStream* Stream) {
    const int length = GetSize();
    if (length < 6) RaiseError(postgresql_detail::pgtext::UnexpectedServerResponse);
    CheckRowValueCount(Stmt, FNet->ReadInt16());
    // The stored row is checked as FetchRow checks a row read directly: its
    // reader later believes every value's length, so a row is stored only
    // whole, only when each value fits in it and only when its values fill
    // it.
    std::string row;
    try {
        FNet->AppendBytes(row, length - 6);
    } catch (const std::bad_alloc&) {
        // The session cannot go on in step without the row: its end.
        char text[96];
        std::snprintf(text, sizeof text, postgresql_detail::pgtext::RowTooLarge, length - 6);
        RaiseError(text);
    }
    size_t used = 0;
    for (int i = 0; i < Stmt->FFieldsCount; ++i) {
        if (row.size() - used < 4) RaiseError(postgresql_detail::pgtext::UnexpectedServerResponse);
        const auto* b = reinterpret_cast<const std::uint8_t*>(row.data() + used);
        const auto size = static_cast<std::int32_t>(std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 |
                                                    std::uint32_t(b[2]) << 8 | b[3]);
        used += 4;
        if (size < -1 || (size > 0 && static_cast<size_t>(size) > row.size() - used)) {
            char text[96];
            std::snprintf(text, sizeof text, postgresql_detail::pgtext::MessageTooLong, size);
            RaiseError(text);
        }
        if (size > 0) used += static_cast<size_t>(size);
    }
    if (used != row.size()) FNet->RaiseOutOfStep(postgresql_detail::pgtext::MessageUnderrun);
    Stream->WriteData(row.data(), static_cast<int>(used));
}

void TPgSQLProtocol30::ReadColDescs() {
    if (!FActiveStmt) Assertion("a row description without a statement");
    const int size = GetSize();
    TPgSQLStatement* stmt = FActiveStmt;
    if (stmt->FCheckColumns) {
        stmt->FCheckColumns = false;
        CheckColDescs(stmt, size - 4);
        return;
    }
    const int count = FNet->ReadInt16();
    if (count < 0) RaiseError(postgresql_detail::pgtext::UnexpectedServerResponse);
    stmt->FColumnsSeen.clear();
    stmt->FFieldsCount = count;
    stmt->FFields.resize(static_cast<size_t>(count));
    for (auto& f : stmt->FFields) {
        f.FieldName = FNet->ReadString(-1);
        f.TableOid = FNet->ReadCardinal();
        f.TableCol = FNet->ReadInt16();
        f.TypeOid = FNet->ReadCardinal();
        f.TypeSize = FNet->ReadInt16();
        f.TypeModifier = FNet->ReadInt32();
        f.FormatCode = FNet->ReadInt16();
    }
}

namespace {
std::uint32_t BigEndian(const std::uint8_t* p, int Bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < Bytes; ++i)
        v = v << 8 | p[i];
    return v;
}
} // namespace

void TPgSQLProtocol30::CheckColDescs(TPgSQLStatement* Stmt, int Size) {
    // The message as a whole: the same bytes as last time describe the same
    // columns (a run of a kept statement mostly gets them).
    std::string& body = FColumnsScratch;
    body.resize(static_cast<size_t>(Size));
    if (Size > 0) FNet->ReadBytes(body.data(), 0, Size);
    if (!Stmt->FColumnsSeen.empty() && body == Stmt->FColumnsSeen) {
        Stmt->FColumnsChanged = false;
        return;
    }
    const auto* p = reinterpret_cast<const std::uint8_t*>(body.data());
    const std::uint8_t* const end = p + body.size();
    const auto need = [&](ptrdiff_t n) {
        if (end - p < n) RaiseError(postgresql_detail::pgtext::UnexpectedServerResponse);
    };
    need(2);
    const int count = static_cast<std::int16_t>(BigEndian(p, 2));
    p += 2;
    if (count < 0) RaiseError(postgresql_detail::pgtext::UnexpectedServerResponse);
    bool changed = count != static_cast<int>(Stmt->FFields.size());
    for (int i = 0; i < count; ++i) {
        const auto* zero = static_cast<const std::uint8_t*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
        if (!zero) RaiseError(postgresql_detail::pgtext::UnexpectedServerResponse);
        const std::uint8_t* name = p;
        const int nameLength = static_cast<int>(zero - p);
        p = zero + 1;
        need(18);
        const std::uint32_t tableOid = BigEndian(p, 4);
        const auto tableCol = static_cast<std::int16_t>(BigEndian(p + 4, 2));
        const std::uint32_t typeOid = BigEndian(p + 6, 4);
        // The type's size follows from its OID; the format code is the one
        // the Bind asked for.
        const auto typeModifier = static_cast<std::int32_t>(BigEndian(p + 12, 4));
        p += 18;
        if (changed) continue;
        const TPgSQLItemDesc& f = Stmt->FFields[static_cast<size_t>(i)];
        changed = f.TableOid != tableOid || f.TableCol != tableCol || f.TypeOid != typeOid ||
                  f.TypeModifier != typeModifier ||
                  postgresql_detail::PgBytesToText(FNet->ClientEncoding(), name, nameLength) != f.FieldName;
    }
    Stmt->FColumnsChanged = changed;
    if (changed)
        Stmt->FColumnsSeen.clear();
    else
        Stmt->FColumnsSeen = body;
}

void TPgSQLProtocol30::ReadParamDescs() {
    if (!FActiveStmt) Assertion("a parameter description without a statement");
    GetSize();
    const int count = FNet->ReadInt16();
    if (count < 0) RaiseError(postgresql_detail::pgtext::UnexpectedServerResponse);
    TPgSQLStatement* stmt = FActiveStmt;
    stmt->FParamsCount = count;
    stmt->FParams.resize(static_cast<size_t>(count));
    for (auto& p : stmt->FParams)
        p.TypeOid = FNet->ReadCardinal();
}

void TPgSQLProtocol30::ReadNotifications() {
    GetSize();
    const int pid = FNet->ReadInt32();
    const std::string channel = FNet->ReadString(-1);
    const std::string payload = FNet->ReadString(-1);
    if (FOnNotification) FOnNotification(channel, pid, payload);
}

bool TPgSQLProtocol30::ProcessMessage(char MsgType) {
    switch (MsgType) {
    case '1':
    case '2':
    case '3':
    case 'I':
    case 'K':
    case 'S':
        GetSize();
        break;
    case 'Z':
        GetSize();
        FtxnStatus = FNet->ReadAnsiChar();
        break;
    case 'G':
        ReadCopyInResponse();
        break;
    case 'H':
        ReadCopyOutResponse();
        break;
    case 't':
        ReadParamDescs();
        return true;
    default:
        break;
    }
    return TPgSQLProtocol::ProcessMessage(MsgType);
}

std::unique_ptr<EPgError> TPgSQLProtocol30::ReadError(bool SetErrorState, bool UseClientEncoding) {
    const int length = FNet->ReadInt32();
    if (length == 1178686529) {
        // "FATA...": an old server answering in the single-string form.
        std::string msg = "FATA" + FNet->ReadString(-1);
        TPgSeverity severity;
        SplitErrorMsg(msg, severity);
        if (SetErrorState) FProtocolState = psError;
        return std::make_unique<EPgError>(severity, msg);
    }
    if (length < 4 || length > postgresql_detail::MaxServerMessageLength) {
        char text[96];
        std::snprintf(text, sizeof text, postgresql_detail::pgtext::MessageTooLong, length);
        RaiseError(text);
    }
    FNet->BeginMessage(length - 4);
    Encoding* enc = MessagesEncoding(UseClientEncoding);
    TPgSeverity severity = sError;
    TPgSeverity plainSeverity = sUnknown;
    std::string code, msg, detailMsg, hint, where, file, routine, positionText, lineText;
    for (;;) {
        const char field = FNet->ReadAnsiChar();
        if (field == 0) break;
        int n = -1;
        const std::uint8_t* bytes = FNet->ReadStringAsBytes(n);
        std::string value;
        try {
            value = postgresql_detail::PgBytesToText(enc, bytes, n);
        } catch (const Exception&) {
            // A code page this system cannot convert: the raw text still
            // tells more than no error, and the message must be read whole.
            value.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
        }
        switch (field) {
        case 'S':
            severity = StringToSeverity(value);
            break;
        case 'V':
            // The untranslated severity word of newer servers: it keeps a
            // localised FATAL recognisable.
            plainSeverity = StringToSeverity(value);
            break;
        case 'C':
            code = value;
            if (severity == sUnknown) severity = ErrorCodeToSeverity(code);
            break;
        case 'M':
            msg = std::move(value);
            break;
        case 'D':
            detailMsg = std::move(value);
            break;
        case 'H':
            hint = std::move(value);
            break;
        case 'W':
            where = std::move(value);
            break;
        case 'F':
            file = std::move(value);
            break;
        case 'R':
            routine = std::move(value);
            break;
        case 'P':
            positionText = std::move(value);
            break;
        case 'L':
            lineText = std::move(value);
            break;
        default:
            break;
        }
    }
    if (plainSeverity != sUnknown) severity = plainSeverity;
    if (severity == sUnknown) severity = sError;
    if (SetErrorState) FProtocolState = psError;
    // The whole message is read before a bad number is reported, so the
    // session stays in step.
    auto toInt = [](const std::string& s) {
        if (s.empty()) return 0;
        char* end = nullptr;
        const long v = std::strtol(s.c_str(), &end, 10);
        if (*end != 0 || end == s.c_str()) throw EConvertError("'" + s + "' is not a valid integer value");
        return static_cast<int>(v);
    };
    const int position = toInt(positionText);
    const int line = toInt(lineText);
    return std::make_unique<EPgError>(severity, code, msg, detailMsg, hint, where, file, routine, position,
                                      line);
}

// ------------------------------------------------------------------ one-off result set

TPgSQLResultSet::TPgSQLResultSet(TPgSQLProtocol* Protocol) : FProtocol(Protocol) {}
TPgSQLResultSet::~TPgSQLResultSet() = default;

void TPgSQLResultSet::Open(const std::string& SQL) {
    FValues.clear();
    FRecordsCount = 0;
    FFieldsCount = 0;
    TPgSQLStatement stmt;
    const TFetchFieldProc proc = [this](TPgBufferProvider* Source, int Size, void*, int, int) {
        if (Size > 0)
            FValues.push_back(Source->ReadString(Size));
        else
            FValues.emplace_back();
    };
    platform::ScopeExit cleanup([&] { FProtocol->ForgetStmt(&stmt); });
    FProtocol->InternalExecuteStmt(&stmt, SQL, true);
    FFieldsCount = stmt.FieldsCount();
    do {
        FValues.reserve(FValues.size() + static_cast<size_t>(25 * (FFieldsCount > 0 ? FFieldsCount : 1)));
        FRecordsCount += FProtocol->FetchStmt(&stmt, 25, 0, nullptr, proc);
    } while (!FProtocol->NoData(&stmt));
    FProtocol->CloseStmt(&stmt);
}

const std::string& TPgSQLResultSet::GetValue(int FieldNo, int RecordNo) const {
    return FValues.at(static_cast<size_t>(FieldNo + RecordNo * FFieldsCount));
}
