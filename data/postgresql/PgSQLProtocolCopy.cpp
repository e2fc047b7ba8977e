// Beside ordinary queries: COPY data in and out, fast-path function calls,
// the large-object functions built on them, and the cancel request.
#include "data/postgresql/PgSQLProtocolUni.h"

#include "data/postgresql/detail/PgTexts.h"
#include "framework/Cleanup.h"

#include <cstdio>
#include <functional>

namespace {

[[noreturn]] void Assertion(const char* What) {
    throw EAssertionFailed(std::string("Assertion failure (PgSQLProtocol): ") + What);
}

} // namespace

// ------------------------------------------------------------------ COPY

void TPgSQLProtocol::BeginCopyDataBlock(TPgSQLNet*& Net) {
    if (FProtocolState != psCopyIn) Assertion("copy data outside a copy");
    Net = FNet.get();
}

void TPgSQLProtocol::EndCopyDataBlock() {
    if (FProtocolState != psCopyIn) Assertion("copy data outside a copy");
    Flush();
}

void TPgSQLProtocol::PutCopyEnd() {
    if (FProtocolState != psCopyIn) Assertion("copy end outside a copy");
    Flush();
    ProcessMessageQueue(0);
}

void TPgSQLProtocol30::BeginCopyDataBlock(TPgSQLNet*& Net) {
    TPgSQLProtocol::BeginCopyDataBlock(Net);
    PutMsgStart('d');
}

void TPgSQLProtocol30::EndCopyDataBlock() {
    if (FProtocolState != psCopyIn) Assertion("copy data outside a copy");
    PutMsgEnd();
    Flush();
}

void TPgSQLProtocol30::PutCopyEnd() {
    if (FProtocolState != psCopyIn) Assertion("copy end outside a copy");
    FNet->WriteAnsiChar('c');
    FNet->WriteInt32(4);
    // A COPY started by a simple query ends with that query's own
    // ReadyForQuery; a Sync there would bring a second one that the next
    // exchange would take for its own answer. Only an extended-flow COPY
    // needs the Sync.
    if (FActiveStmt && !FActiveStmt->FSimpleQueryExecute) {
        FNet->WriteAnsiChar('S');
        FNet->WriteInt32(4);
    }
    Flush();
    ProcessMessageQueue(0);
}

namespace {

// Reads the server's answer to an abandoned copy: the error that says the
// copy failed is the expected outcome; only a fatal one (the session ended)
// goes on to the caller.
void ReadCopyFailAnswer(const std::function<void()>& Read) {
    try {
        Read();
    } catch (const EPgError& e) {
        if (e.IsFatalError()) throw;
    }
}

} // namespace

void TPgSQLProtocol::PutCopyFail(const std::string& /*Reason*/, int ColumnCount) {
    if (FProtocolState != psCopyIn) Assertion("copy fail outside a copy");
    // Whole rows only have gone out: one more line with a field too many
    // is refused, and with it the whole copy.
    FNet->ClearWriteBuffer();
    for (int i = 0; i < ColumnCount; ++i)
        FNet->WriteAnsiChar('\t');
    FNet->WriteBytes("\n\\.\n", 0, 4);
    Flush();
    ReadCopyFailAnswer([this] { ProcessMessageQueue(0); });
}

void TPgSQLProtocol30::PutCopyFail(const std::string& Reason, int /*ColumnCount*/) {
    if (FProtocolState != psCopyIn) Assertion("copy fail outside a copy");
    // The rows still in the buffer never go: the server drops what it has.
    FNet->ClearWriteBuffer();
    PutMsgStart('f');
    FNet->WriteAnsiString(Reason);
    PutMsgEnd();
    // As at the end of a copy: only an extended-flow COPY needs the Sync.
    if (FActiveStmt && !FActiveStmt->FSimpleQueryExecute) {
        FNet->WriteAnsiChar('S');
        FNet->WriteInt32(4);
    }
    Flush();
    ReadCopyFailAnswer([this] { ProcessMessageQueue(0); });
}

void TPgSQLProtocol30::ReadCopyInResponse() {
    const int length = GetSize();
    FNet->FlushReceive(length - 4); // format, column count and formats: not needed
}

void TPgSQLProtocol30::ReadCopyOutResponse() {
    const int length = GetSize();
    FNet->FlushReceive(length - 4);
}

bool TPgSQLProtocol::ReadCopyData(std::string& Data) {
    if (FProtocolState != psCopyOut) Assertion("reading copy data outside a copy");
    for (;;) {
        const char type = FNet->ReadMessageType();
        switch (type) {
        case 'd': {
            int count = GetSize() - 4;
            const std::uint8_t* bytes = FNet->ReadStringAsBytes(count);
            Data.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
            return true;
        }
        case 'c':
            GetSize();
            SetProtocolState(psStmtExecuting, FActiveStmt);
            ProcessMessageQueue(0); // CommandComplete, ReadyForQuery
            return false;
        case 'E': {
            std::unique_ptr<EPgError> error = ReadError(true, true);
            // The rest of the answer is read up to ReadyForQuery; the server's
            // error wins over a failure while reading it.
            if (!error->IsFatalError()) RunAfterFirstError([&] { ProcessMessageQueue(0); });
            throw EPgError(*error);
        }
        case 'N':
            DeliverNotice(ReadError(false, true));
            break;
        default:
            ProcessMessage(type);
            break;
        }
    }
}

// ------------------------------------------------------------------ fast path

void TPgSQLProtocol30::CallServerFunc(std::uint32_t FuncOID, TPgSQLFuncParams& InParams,
                                      TPgSQLFuncParam& OutParam) {
    // The room the caller has for a buffer result.
    const int capacity = OutParam.DataType == fdtBuffer ? OutParam.Size : 0;
    if (FClosesPending) Sync(); // a function call is no part of an extended batch
    SetProtocolState(psFunctionExecuting);
    PutMsgStart('F');
    FNet->WriteCardinal(FuncOID);
    FNet->WriteInt16(1);
    FNet->WriteInt16(1);
    FNet->WriteInt16(static_cast<std::int16_t>(InParams.size()));
    for (const auto& p : InParams) {
        if (p.IsNull) {
            FNet->WriteInt32(-1);
        } else if (p.DataType == fdtInteger) {
            FNet->WriteInt32(4);
            FNet->WriteInt32(p.VInteger);
        } else {
            FNet->WriteInt32(p.Size);
            FNet->WriteBytes(p.VPointer, 0, p.Size);
        }
    }
    FNet->WriteInt16(1);
    PutMsgEnd();
    Hold();
    if (FProtocolState != psFunctionExecuted) Assertion("the server did not answer the function call");
    const int length = GetSize();
    const int size = FNet->ReadInt32();
    if (size < -1 || size > length - 8) RaiseError(postgresql_detail::pgtext::UnexpectedServerResponse);
    OutParam.Size = size;
    OutParam.IsNull = size < 0;
    bool overflow = false;
    if (size > 0) {
        if (OutParam.DataType == fdtInteger) {
            if (size == 2)
                OutParam.VInteger = FNet->ReadWord();
            else if (size == 4)
                OutParam.VInteger = FNet->ReadInt32();
            else
                FNet->FlushReceive(size); // keep the stream in step
        } else if (size <= capacity) {
            FNet->ReadBytes(OutParam.VPointer, 0, size);
        } else {
            // More than the caller has room for: never written past it.
            FNet->FlushReceive(size);
            overflow = true;
        }
    }
    ProcessMessageQueue(0);
    if (overflow) {
        char text[96];
        std::snprintf(text, sizeof text, postgresql_detail::pgtext::MessageTooLong, size);
        throw EPgError(sError, text);
    }
}

void TPgSQLProtocol::CallServerFuncInt(std::uint32_t FuncOID, const std::vector<std::int32_t>& InParams,
                                       std::int32_t& OutParam) {
    TPgSQLFuncParams in(InParams.size());
    for (size_t i = 0; i < InParams.size(); ++i) {
        in[i].DataType = fdtInteger;
        in[i].Size = 4;
        in[i].VInteger = InParams[i];
    }
    TPgSQLFuncParam out;
    out.DataType = fdtInteger;
    CallServerFunc(FuncOID, in, out);
    OutParam = out.VInteger;
}

// ------------------------------------------------------------------ large objects

void TPgSQLProtocol::CheckLargeObjectsAPI() {
    if (FLargeObjectsAPI) return;
    if (FMajorServerVersion < 7 || (FMajorServerVersion == 7 && FMinorServerVersion < 3))
        Assertion("large objects need server version 7.3 or later");
    auto api = std::make_unique<TPgSQLLargeObjectsAPI>();
    TPgSQLResultSet rs(this);
    rs.Open(postgresql_detail::pgtext::LargeObjectFunctions);
    for (int i = 0; i < rs.RecordCount(); ++i) {
        const std::string& name = rs.GetValue(0, i);
        const auto oid = static_cast<std::uint32_t>(std::strtoul(rs.GetValue(1, i).c_str(), nullptr, 10));
        if (name == "lo_creat")
            api->lo_creat = oid;
        else if (name == "lo_create")
            api->lo_create = oid;
        else if (name == "lo_open")
            api->lo_open = oid;
        else if (name == "lowrite")
            api->lo_write = oid;
        else if (name == "loread")
            api->lo_read = oid;
        else if (name == "lo_lseek")
            api->lo_lseek = oid;
        else if (name == "lo_tell")
            api->lo_tell = oid;
        else if (name == "lo_close")
            api->lo_close = oid;
        else if (name == "lo_unlink")
            api->lo_unlink = oid;
        else if (name == "lo_truncate")
            api->lo_truncate = oid;
    }
    FLargeObjectsAPI = std::move(api);
}

std::uint32_t TPgSQLProtocol::lo_create(int Mode) {
    CheckLargeObjectsAPI();
    std::int32_t oid = 0;
    CallServerFuncInt(FLargeObjectsAPI->lo_creat, {Mode}, oid);
    return static_cast<std::uint32_t>(oid);
}

int TPgSQLProtocol::lo_open(std::uint32_t ObjOID, int Mode) {
    CheckLargeObjectsAPI();
    std::int32_t handle = 0;
    CallServerFuncInt(FLargeObjectsAPI->lo_open, {static_cast<std::int32_t>(ObjOID), Mode}, handle);
    return handle;
}

int TPgSQLProtocol::lo_write(int ObjHandle, const void* Buffer, int Count) {
    CheckLargeObjectsAPI();
    TPgSQLFuncParams in(2);
    in[0].DataType = fdtInteger;
    in[0].Size = 4;
    in[0].VInteger = ObjHandle;
    in[1].DataType = fdtBuffer;
    in[1].Size = Count;
    in[1].VPointer = const_cast<void*>(Buffer);
    TPgSQLFuncParam out;
    out.DataType = fdtInteger;
    CallServerFunc(FLargeObjectsAPI->lo_write, in, out);
    return out.VInteger;
}

int TPgSQLProtocol::lo_read(int ObjHandle, void* Buffer, int Count) {
    CheckLargeObjectsAPI();
    TPgSQLFuncParams in(2);
    in[0].DataType = fdtInteger;
    in[0].Size = 4;
    in[0].VInteger = ObjHandle;
    in[1].DataType = fdtInteger;
    in[1].Size = 4;
    in[1].VInteger = Count;
    TPgSQLFuncParam out;
    out.DataType = fdtBuffer;
    out.Size = Count;
    out.VPointer = Buffer;
    CallServerFunc(FLargeObjectsAPI->lo_read, in, out);
    return out.Size < 0 ? 0 : out.Size;
}

int TPgSQLProtocol::lo_lseek(int ObjHandle, int Offset, int Origin) {
    CheckLargeObjectsAPI();
    std::int32_t position = 0;
    CallServerFuncInt(FLargeObjectsAPI->lo_lseek, {ObjHandle, Offset, Origin}, position);
    return position;
}

int TPgSQLProtocol::lo_tell(int ObjHandle) {
    CheckLargeObjectsAPI();
    std::int32_t position = 0;
    CallServerFuncInt(FLargeObjectsAPI->lo_tell, {ObjHandle}, position);
    return position;
}

int TPgSQLProtocol::lo_close(int ObjHandle) {
    CheckLargeObjectsAPI();
    std::int32_t result = 0;
    CallServerFuncInt(FLargeObjectsAPI->lo_close, {ObjHandle}, result);
    return result;
}

int TPgSQLProtocol::lo_unlink(std::uint32_t ObjOID) {
    CheckLargeObjectsAPI();
    std::int32_t result = 0;
    CallServerFuncInt(FLargeObjectsAPI->lo_unlink, {static_cast<std::int32_t>(ObjOID)}, result);
    return result;
}

int TPgSQLProtocol::lo_truncate(int ObjHandle, int Size) {
    CheckLargeObjectsAPI();
    if (FLargeObjectsAPI->lo_truncate == 0) return 0;
    std::int32_t result = 0;
    CallServerFuncInt(FLargeObjectsAPI->lo_truncate, {ObjHandle, Size}, result);
    return result;
}

// ------------------------------------------------------------------ cancel

void TPgSQLProtocol::RequestCancel() {
    TPgSQLNet net;
    net.SetVio(CreateVio());
    if (FSSLMode == smRequire || FSSLMode == smPrefer || FSSLMode == smVerifyCA || FSSLMode == smVerifyFull)
        TryToInitiateSSL(&net);
    net.WriteInt32(16);
    net.WriteInt32(80877102);
    net.WriteInt32(FProcessID);
    net.WriteInt32(FKey);
    net.FlushSend();
}
