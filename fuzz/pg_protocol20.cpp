// A server that speaks protocol 2.0 (or poses as one): the session start
// with its password answers, key data and the version query, then the
// answers to a simple query with rows fetched directly or through the
// read-ahead store, COPY ... TO STDOUT, a fast-path call and the empty
// query of a ping, with notices, notifications and errors anywhere. 2.0
// messages carry no length, so every count comes from the bytes alone. A
// bad answer fails the call with the session's error, never the process.
//
// Input: one byte choosing the flow, then the server's bytes (for the
// flows after the start, the server's answers to the query only).
#include "FuzzInput.h"

#include "data/postgresql/PgSQLProtocolUni.h"
#include "data/postgresql/PgSQLReader.h"
#include "net/CRVio.h"
#include "platform/Exception.h"
#include "tests/data/postgresql/support/FakeVio.h"

#include <cstdint>
#include <memory>
#include <string>

namespace {

// A 2.0 session whose transport is the fuzz input: ready for queries, or
// meeting the input at every connection attempt.
class ScriptedSession : public TPgSQLProtocol20 {
public:
    explicit ScriptedSession(const std::string& server) : FServer(server) {}
    void Ready() {
        Net()->SetVio(CreateVio());
        FProtocolState = psIsReadyForQuery;
    }

protected:
    std::unique_ptr<TCRVio> CreateVio() override {
        auto vio = std::make_unique<testsupport::FakeVio>();
        // Two pieces, as a network may deliver them.
        const std::size_t half = FServer.size() / 2;
        if (half > 0) vio->Feed(FServer.substr(0, half));
        vio->Feed(FServer.substr(half));
        return vio;
    }

private:
    std::string FServer;
};

// Reads every value the way a record set's text columns do.
const TFetchFieldProc ReadValues = [](TPgBufferProvider* source, int size, void*, int, int) {
    if (size > 0) source->ReadString(size);
};

void Fetch(ScriptedSession& session, TPgSQLStatement& stmt) {
    for (int round = 0; round < 64 && session.ProtocolState() == psStmtFetching; ++round)
        session.FetchStmt(&stmt, 100, 0, nullptr, ReadValues);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t choice = in.Byte();
    ScriptedSession session(in.Rest());
    TPgSQLStatement stmt;
    stmt.SetFetchMode((choice & 8) != 0, 25, 0);
    try {
        switch (choice & 7) {
        case 0: {
            TSSLOptions ssl;
            session.SetSSLOptions(smDisable, nullptr, &ssl, nullptr, nullptr);
            session.Connect("127.0.0.1", 5432, 5, "db", "someone", "secret", "MicroTerminal");
            break;
        }
        case 1:
            session.Ready();
            session.ExecuteStmt(&stmt, "select 1", qtSelect);
            Fetch(session, stmt);
            break;
        case 2: {
            session.Ready();
            session.ExecuteStmt(&stmt, "select 1", qtSelect);
            TPgSQLReadStream& stream = *stmt.ReadStream();
            for (int row = 0; row < 256 && stream.ReadNextRow(&session); ++row) {
            }
            stream.FetchStmt(&session, 1000, nullptr, ReadValues);
            break;
        }
        case 3: {
            session.Ready();
            session.ExecuteStmt(&stmt, "copy t to stdout", qtUnknown);
            std::string row;
            for (int n = 0; n < 256 && session.ReadCopyData(row); ++n) {
            }
            break;
        }
        case 4: {
            session.Ready();
            std::int32_t result = 0;
            session.CallServerFuncInt(955, {1, 2}, result);
            break;
        }
        default:
            session.Ready();
            session.Ping(true);
            break;
        }
    } catch (const Exception&) {
        // Refusing the input with the library's own error is allowed.
    }
    session.ForgetStmt(&stmt);
    return 0;
}
