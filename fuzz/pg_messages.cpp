// Backend messages as a PostgreSQL server (or anything posing as one) sends
// them, after the session has started: the answers to a simple query with
// its rows fetched directly or through the read-ahead store, to a prepared
// statement, to COPY ... TO STDOUT and to a fast-path call, with notices,
// notifications and errors anywhere. A bad answer fails the statement with
// the session's error, never the process.
//
// Input: one byte choosing the flow and statement kind, one byte where the
// bytes are cut into two reads, then the server's bytes.
#include "FuzzInput.h"

#include "data/postgresql/PgSQLProtocolUni.h"
#include "data/postgresql/PgSQLReader.h"
#include "platform/Exception.h"
#include "tests/data/postgresql/support/FakeVio.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace {

// A 3.0 session ready for queries whose transport is the fuzz input.
class ScriptedSession : public TPgSQLProtocol30 {
public:
    explicit ScriptedSession(const std::string& server, std::size_t cut) {
        auto vio = std::make_unique<testsupport::FakeVio>();
        const std::size_t at = std::min(cut, server.size());
        if (at > 0) vio->Feed(server.substr(0, at));
        if (at < server.size()) vio->Feed(server.substr(at));
        Net()->SetVio(std::move(vio));
        FProtocolState = psIsReadyForQuery;
    }
};

// Reads every value the way a record set's text columns do.
const TFetchFieldProc ReadValues = [](TPgBufferProvider* source, int size, void*, int, int) {
    if (size > 0) source->ReadString(size);
};

constexpr TParsedSQLType Kinds[] = {qtSelect, qtUnknown, qtInsert, qtCursor, qtInsertReturning};

void Fetch(ScriptedSession& session, TPgSQLStatement& stmt) {
    for (int round = 0; round < 64 && session.ProtocolState() == psStmtFetching; ++round)
        session.FetchStmt(&stmt, 100, 0, nullptr, ReadValues);
}

void ReadAhead(ScriptedSession& session, TPgSQLStatement& stmt) {
    TPgSQLReadStream& stream = *stmt.ReadStream();
    for (int row = 0; row < 256 && stream.ReadNextRow(&session); ++row) {
    }
    stream.FetchStmt(&session, 1000, nullptr, ReadValues);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t choice = in.Byte();
    const std::size_t cut = in.Byte() * 8u;
    ScriptedSession session(in.Rest(), cut);
    TPgSQLStatement stmt;
    stmt.SetFetchMode((choice & 8) != 0, 25, 0);
    const TParsedSQLType kind = Kinds[(choice >> 4) % 5];
    try {
        switch (choice & 7) {
        case 0:
            session.ExecuteStmt(&stmt, "select 1", kind);
            Fetch(session, stmt);
            break;
        case 1:
            session.ExecuteStmt(&stmt, "select 1", kind);
            ReadAhead(session, stmt);
            break;
        case 2:
            session.PrepareStmt(&stmt, "select $1", kind, {23});
            session.BindExecutePreparedStmt(
                &stmt,
                [](TPgSQLNet* net, int, TPgSQLItemDesc&) {
                    net->EnterSizeBlock();
                    net->WriteInt32(7);
                    net->LeaveSizeBlock(false);
                },
                false);
            Fetch(session, stmt);
            break;
        case 3: {
            session.ExecuteStmt(&stmt, "copy t to stdout", qtUnknown);
            std::string row;
            for (int n = 0; n < 256 && session.ReadCopyData(row); ++n) {
            }
            break;
        }
        case 4: {
            std::int32_t result = 0;
            session.CallServerFuncInt(955, {1, 2}, result);
            char buffer[16];
            TPgSQLFuncParams params(1);
            TPgSQLFuncParam out;
            out.DataType = fdtBuffer;
            out.VPointer = buffer;
            out.Size = sizeof buffer;
            session.CallServerFunc(954, params, out);
            break;
        }
        default:
            // Several result sets: fetching goes on through each of them.
            session.ExecuteStmt(&stmt, "select 1; select 2", kind);
            Fetch(session, stmt);
            break;
        }
    } catch (const Exception&) {
        // Refusing the input with the library's own error is allowed.
    }
    return 0;
}
