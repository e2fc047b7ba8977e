// Protocol 2.0: the message layouts that differ from 3.0.
#include "data/postgresql/PgSQLProtocolUni.h"

#include "data/postgresql/PgCrypt.h"
#include "data/postgresql/PgSQLReader.h"
#include "data/postgresql/detail/PgTexts.h"
#include "platform/ScopeExit.h"

#include <cstdio>

namespace {

// Speaks protocol 2.0 for a session: startup packet, password replies, errors, row descriptions,
// rows, function calls and COPY. Its message bodies open with no overall length, so each reader
// must consume exactly the bytes of its layout, or the next type byte is taken from the wrong
// place. Writes gather in FNet's send buffer until a flush, and FProtocolState tells the methods
// which step the session has reached. Both row readers take the null bitmap first and then ask for
// each column's size in order, because the bitmap decides whether a length is on the wire at all.
[[noreturn]] void Assertion(const char* What) {
    throw EAssertionFailed(std::string("Assertion failure (PgSQLProtocol): ") + What);
}

// Writes Text cut or padded with zero bytes to Width bytes.
void PutFixed(TPgSQLNet& Net, const std::string& Text, size_t Width) {
    // The field is exactly Width bytes even when the text fills it, and then no zero byte ends it:
    // a 40-byte user name in a 32-byte field is sent as its first 32 bytes.
    std::string field = Text.substr(0, Width);
    field.resize(Width, '\0');
    Net.WriteBytes(field.data(), 0, static_cast<int>(Width));
}

} // namespace

// ------------------------------------------------------------------ session start

void TPgSQLProtocol20::SendStartUpMsg(const std::string& Database, const std::string& UserName,
                                      const std::string&) {
    // 2.0 has no place for the application name.
    FNet->WriteInt32(296);
    // The version has its major number in the high 16 bits: 2 * 65536 + 0 = 131072. The length
    // before it counts itself, this number and the five fixed fields: 4 + 4 + 64 + 32 + 64 + 64 +
    // 64 = 296, so changing a width means changing it too.
    FNet->WriteInt32(131072);
    PutFixed(*FNet, Database, 64);
    PutFixed(*FNet, UserName, 32);
    PutFixed(*FNet, std::string(), 64); // options
    PutFixed(*FNet, std::string(), 64); // unused
    PutFixed(*FNet, std::string(), 64); // tty
    FNet->FlushSend();
}

void TPgSQLProtocol20::SendPassword(const TBytes& Text) {
    // The length counts its own 4 bytes and the zero byte ending the text, so a 35-byte reply
    // declares 40. No type byte precedes it in 2.0.
    FNet->WriteInt32(static_cast<std::int32_t>(Text.size()) + 5);
    FNet->WriteStringAsBytes(Text);
    FNet->FlushSend();
}

void TPgSQLProtocol20::AuthenticateClearText(const std::string& Password) {
    SendPassword(TBytes(Password.begin(), Password.end()));
}

void TPgSQLProtocol20::AuthenticateCrypt(const std::string& Password) {
    TBytes salt(2);
    // The salt is the rest of the authentication request; it must be taken off the stream before
    // the reply, or its bytes would be read as the next message.
    FNet->ReadBytes(salt.data(), 0, 2);
    SendPassword(TUnixCrypt::Crypt(salt, TBytes(Password.begin(), Password.end())));
}

void TPgSQLProtocol20::AuthenticateMD5(const std::string& UserName, const std::string& Password) {
    TBytes salt(4);
    FNet->ReadBytes(salt.data(), 0, 4);
    const std::string hash = CalMD5PasswordHash(UserName, Password, salt);
    SendPassword(TBytes(hash.begin(), hash.end()));
}

void TPgSQLProtocol20::AuthenticateSASL(const std::string&, const std::string&, int) {
    RaiseError(postgresql_detail::pgtext::UnknownAuthMethod);
}

void TPgSQLProtocol20::AuthenticateScram(const std::string&, const std::string&, TScramAuthType) {
    RaiseError(postgresql_detail::pgtext::UnknownAuthMethod);
}

void TPgSQLProtocol20::AuthenticateSSPI() {
    RaiseError(postgresql_detail::pgtext::UnknownAuthMethod);
}

void TPgSQLProtocol20::AuthenticateSSPIContinue(int) {
    RaiseError(postgresql_detail::pgtext::UnknownAuthMethod);
}

// ------------------------------------------------------------------ messages

bool TPgSQLProtocol20::ProcessMessage(char MsgType) {
    switch (MsgType) {
    case 'I':
        // EmptyQueryResponse: an empty text, and the ReadyForQuery that
        // always follows it is read with it.
        FNet->ReadByte();
        // The byte just read was the empty text's terminator, so this one must be ReadyForQuery's
        // type. That message has no body in 2.0, and nothing is left to read.
        if (FNet->ReadAnsiChar() != 'Z') RaiseError(postgresql_detail::pgtext::UnexpectedServerResponse);
        SetProtocolState(psIsReadyForQuery);
        return false;
    case 'P':
        // CursorResponse: the portal's name, which nothing needs.
        FNet->ReadString(-1);
        return true;
    case 'n':
    case 's':
    case 't':
        // 3.0 only.
        RaiseError(std::string(postgresql_detail::pgtext::UnexpectedServerResponse) + " : " + MsgType);
    default:
        return TPgSQLProtocol::ProcessMessage(MsgType);
    }
}

std::unique_ptr<EPgError> TPgSQLProtocol20::ReadError(bool SetErrorState, bool UseClientEncoding) {
    // A negative count reads up to the zero byte; n then becomes the number of bytes delivered.
    // The bytes stay valid only until the next read, so they are converted before anything else is
    // read.
    int n = -1;
    const std::uint8_t* bytes = FNet->ReadStringAsBytes(n);
    std::string msg;
    try {
        msg = postgresql_detail::PgBytesToText(MessagesEncoding(UseClientEncoding), bytes, n);
    } catch (const Exception&) {
        // Text that can't be converted is kept as raw bytes, so the server's error is not replaced
        // by a conversion error.
        msg.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    }
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r'))
        msg.pop_back();
    TPgSeverity severity = sError;
    // A 2.0 error is one string without separate fields, so the severity has to be split off the
    // text itself.
    SplitErrorMsg(msg, severity);
    if (severity == sUnknown) severity = sError;
    if (SetErrorState) FProtocolState = psError;
    return std::make_unique<EPgError>(severity, msg);
}

void TPgSQLProtocol20::ReadColDescs() {
    if (!FActiveStmt) Assertion("a row description without a statement");
    const int count = FNet->ReadInt16();
    // The count is a signed 16-bit number; a negative one must be refused before it sizes the
    // arrays below.
    if (count < 0) RaiseError(postgresql_detail::pgtext::UnexpectedServerResponse);
    TPgSQLStatement* stmt = FActiveStmt;
    stmt->FFieldsCount = count;
    // One bit per column, rounded up to whole bytes: 9 columns need (9 + 7) / 8 = 2.
    stmt->FFieldNulls.assign(static_cast<size_t>((count + 7) / 8), 0);
    stmt->FFields.assign(static_cast<size_t>(count), TPgSQLItemDesc());
    stmt->FColumnsSeen.clear();
    for (auto& f : stmt->FFields) {
        f.FieldName = FNet->ReadString(-1);
        f.TypeOid = FNet->ReadCardinal();
        f.TypeSize = FNet->ReadInt16();
        f.TypeModifier = FNet->ReadInt32();
        // The 2.0 description carries no format code, so nothing is read for it.
        f.FormatCode = 0;
    }
}

void TPgSQLProtocol20::ReadNotifications() {
    const int pid = FNet->ReadInt32();
    const std::string channel = FNet->ReadString(-1);
    // A 2.0 notification has no payload, hence the empty text. The body is read above even without
    // a handler, to keep the stream in step.
    if (FOnNotification) FOnNotification(channel, pid, std::string());
}

void TPgSQLProtocol20::ReadNullBitmap(TPgSQLStatement* Stmt) {
    const size_t bytes = static_cast<size_t>((Stmt->FFieldsCount + 7) / 8);
    Stmt->FFieldNulls.resize(bytes);
    // Each row brings its own bitmap, which replaces the previous row's; a row without columns has
    // none to read.
    if (bytes > 0) FNet->ReadBytes(Stmt->FFieldNulls.data(), 0, static_cast<int>(bytes));
}

int TPgSQLProtocol20::ReadValueSize(const TPgSQLStatement* Stmt, int Column) {
    // The most significant bit of the first byte is column 0; a set bit
    // means a value follows.
    const std::uint8_t bits = Stmt->FFieldNulls[static_cast<size_t>(Column / 8)];
    // Column 10 is tested in byte 1 with 0x80 >> 2 = 0x20. A NULL has no length on the wire, so -1
    // is returned without reading.
    if ((bits & (0x80 >> (Column % 8))) == 0) return -1;
    const int length = FNet->ReadInt32();
    if (length < 4 || length > postgresql_detail::MaxServerMessageLength) {
        char text[96];
        std::snprintf(text, sizeof text, postgresql_detail::pgtext::MessageTooLong, length);
        RaiseError(text);
    }
    // The length counts its own 4 bytes: 9 means 5 bytes of value, and 4 an empty value, which
    // stays distinct from NULL's -1.
    return length - 4;
}

void TPgSQLProtocol20::FetchRow(TPgSQLStatement* Stmt, int RowIndex, void* Dest,
                                const TFetchFieldProc& FetchFieldProc) {
    ReadNullBitmap(Stmt);
    for (int i = 0; i < Stmt->FFieldsCount; ++i) {
        const int size = ReadValueSize(Stmt, i);
        // The callback also runs for NULL, with size -1. It must consume exactly size bytes, since
        // the next column's length is read right after them.
        if (FetchFieldProc)
            FetchFieldProc(FBufferProvider.get(), size, Dest, RowIndex, i);
        else if (size > 0)
            FNet->FlushReceive(size);
    }
}

void TPgSQLProtocol20::PreFetchRow(TPgSQLStatement* Stmt, TPgSQLReadStream* Stream) {
    // Stored in the 3.0 layout: each value's length without its own bytes
    // (-1 for NULL), then the value.
    ReadNullBitmap(Stmt);
    std::string row;
    for (int i = 0; i < Stmt->FFieldsCount; ++i) {
        const int size = ReadValueSize(Stmt, i);
        const auto v = static_cast<std::uint32_t>(size);
        // High byte first: 5 is stored as 00 00 00 05, and NULL's -1 as FF FF FF FF.
        row += static_cast<char>(v >> 24);
        row += static_cast<char>(v >> 16);
        row += static_cast<char>(v >> 8);
        row += static_cast<char>(v);
        // The row grows with the bytes that arrive: a 2.0 row has no length
        // of its own, so a value's claimed length bounds nothing.
        if (size > 0) FNet->AppendBytes(row, size);
    }
    // Written only once the row is complete, so a read that fails midway leaves no partial row in
    // the stream.
    Stream->WriteData(row.data(), static_cast<int>(row.size()));
}

// ------------------------------------------------------------------ ping, fast path, COPY

void TPgSQLProtocol20::Ping(bool ProcessResponse) {
    TPgSQLStatement temp;
    // Declared after temp, so it runs while temp still exists, also when the execution throws.
    platform::ScopeExit cleanup([&] { ForgetStmt(&temp); });
    // The empty query text is answered with EmptyQueryResponse, handled under 'I' in
    // ProcessMessage.
    InternalExecuteStmt(&temp, std::string(), ProcessResponse);
}

void TPgSQLProtocol20::CallServerFunc(std::uint32_t FuncOID, TPgSQLFuncParams& InParams,
                                      TPgSQLFuncParam& OutParam) {
    // Size is the buffer's room on entry and the result's length on return, so the room is saved
    // before Size is reset.
    const int capacity = OutParam.DataType == fdtBuffer ? OutParam.Size : 0;
    SetProtocolState(psFunctionExecuting);
    FNet->WriteAnsiChar('F');
    FNet->WriteAnsiString(" ");
    FNet->WriteCardinal(FuncOID);
    FNet->WriteInt32(static_cast<std::int32_t>(InParams.size()));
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
    Flush();
    ProcessMessageQueue(0);
    if (FProtocolState != psFunctionExecuted) Assertion("the server did not answer the function call");
    OutParam.Size = -1;
    OutParam.IsNull = true;
    bool overflow = false;
    char item = FNet->ReadAnsiChar();
    // Without a 'G' the function returned no value: OutParam stays NULL with size -1, and this
    // byte must already be the closing '0'.
    if (item == 'G') {
        const int size = FNet->ReadInt32();
        if (size < 0 || size > postgresql_detail::MaxServerMessageLength)
            RaiseError(postgresql_detail::pgtext::UnexpectedServerResponse);
        OutParam.Size = size;
        OutParam.IsNull = false;
        if (OutParam.DataType == fdtInteger) {
            if (size == 2)
                OutParam.VInteger = FNet->ReadWord();
            else if (size == 4)
                OutParam.VInteger = FNet->ReadInt32();
            else
                FNet->FlushReceive(size);
        } else if (size <= capacity) {
            if (size > 0) FNet->ReadBytes(OutParam.VPointer, 0, size);
        } else {
            // A result larger than the buffer is skipped, not cut: with room for 100 bytes and 250
            // sent, all 250 are consumed and Size reports 250.
            FNet->FlushReceive(size);
            overflow = true;
        }
        item = FNet->ReadAnsiChar();
    }
    if (item != '0') RaiseError(postgresql_detail::pgtext::UnexpectedServerResponse);
    SetProtocolState(psIsReadyForQuery);
    ProcessMessageQueue(0);
    // Raised only after the rest of the answer has been processed, so the oversized result does
    // not leave unread bytes behind.
    if (overflow) {
        char text[96];
        std::snprintf(text, sizeof text, postgresql_detail::pgtext::MessageTooLong, OutParam.Size);
        RaiseError(text);
    }
}

void TPgSQLProtocol20::EndCopyDataBlock() {
    if (FProtocolState != psCopyIn) Assertion("copy data outside a copy");
    // Copy data has no type or length around it in 2.0, so ending a block only sends what is
    // buffered.
    Flush();
}

void TPgSQLProtocol20::PutCopyEnd() {
    if (FProtocolState != psCopyIn) Assertion("copy end outside a copy");
    Flush();
    ProcessMessageQueue(0);
}

bool TPgSQLProtocol20::ReadCopyData(std::string& Data) {
    if (FProtocolState != psCopyOut) Assertion("reading copy data outside a copy");
    Data.clear();
    for (;;) {
        const char c = FNet->ReadAnsiChar();
        Data += c;
        // Rows carry no length, so a newline is the only boundary; each call delivers one line
        // including it. A newline inside a value arrives escaped in COPY's text format.
        if (c == '\n') break;
    }
    // The whole line must be backslash, dot, newline; a data line merely ending that way is still
    // data.
    if (Data == "\\.\n") {
        Data.clear();
        // The state leaves the copy before the closing messages are processed, and the end marker
        // is not handed to the caller.
        SetProtocolState(psStmtExecuting, FActiveStmt);
        ProcessMessageQueue(0); // CompletedResponse, ReadyForQuery
        return false;
    }
    return true;
}
