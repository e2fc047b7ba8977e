// A query through the components against a scripted backend whose data row
// claims values far longer than the bytes it sends: the record set takes
// memory for the bytes that came, not for the claim, and a value that does
// not fit in memory is the provider's error, not the runtime's.
#include "data/access/Uni.h"
#include "data/postgresql/PgError.h"

#include "support/PgMessages.h"
#include "support/ScriptedServer.h"
#include "support/TestSupport.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <functional>

using namespace testsupport;

namespace {

struct Column {
    const char* Name;
    int TypeOid, TypeLen, TypeMod;
};

std::string Describe(const Column& c) {
    return Msg('T', Int16(1) + Str(c.Name) + Int32(0) + Int16(0) + Int32(c.TypeOid) + Int16(c.TypeLen) +
                        Int32(c.TypeMod) + Int16(0));
}

std::string Parameter(const std::string& Name, const std::string& Value) {
    return Msg('S', Str(Name) + Str(Value));
}

// Bytes the heap holds now, in the arena and in blocks of their own.
std::size_t HeapBytes() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// The statement of a test: its text names the column.
std::string Statement(const Column& Col) {
    return std::string("select ") + Col.Name + " from claimed";
}

// Plays the backend of one session: the start, the version query, and for
// the test's statement the column and OnQuery's bytes; a SHOW or SELECT of
// the session's own (the catalogue among them) gets one row, anything else
// its tag. The messages of the extended protocol are answered at their
// Sync.
void ServeSession(ScriptedConnection& Conn, const Column& Col, const std::function<void()>& OnQuery) {
    Conn.ReadPacket();
    Conn.Send(Auth(0) + Parameter("server_version", "15.1") + Parameter("server_encoding", "UTF8") +
              Parameter("client_encoding", "UTF8") + Parameter("integer_datetimes", "on") +
              Parameter("standard_conforming_strings", "on") + Parameter("DateStyle", "ISO, MDY") +
              Msg('K', Int32(4242) + Int32(99)) + Ready());
    std::string answer;
    bool claimed = false;
    for (;;) {
        const std::string m = Conn.ReadMessage();
        if (m.empty() || m[0] == 'X') return;
        const std::string body = m.substr(1);
        switch (m[0]) {
        case 'Q':
            if (body.find("SELECT VERSION()") != std::string::npos) {
                Conn.Send(Describe({"version", 25, -1, -1}) +
                          DataRow({"PostgreSQL 15.1 on scripted, 64-bit"}) + Complete("SELECT 1") + Ready());
            } else if (body.find(Statement(Col)) != std::string::npos) {
                Conn.Send(Describe(Col));
                OnQuery();
                return;
            } else if (body.find("show bytea_output") != std::string::npos) {
                Conn.Send(Describe({"bytea_output", 25, -1, -1}) + DataRow({"hex"}) + Complete("SHOW") +
                          Ready());
            } else if (body.rfind("SELECT", 0) == 0 || body.rfind("select", 0) == 0) {
                Conn.Send(Describe({"v", 25, -1, -1}) + DataRow({"1"}) + Complete("SELECT 1") + Ready());
            } else {
                Conn.Send(Complete("SET") + Ready());
            }
            break;
        case 'P':
            claimed = body.find(Statement(Col)) != std::string::npos;
            answer += Msg('1', "");
            break;
        case 'B':
            answer += Msg('2', "");
            break;
        case 'D':
            answer += Msg('t', Int16(0));
            answer += claimed ? Describe(Col) : Msg('n', "");
            break;
        case 'E':
            if (claimed) {
                Conn.Send(answer);
                OnQuery();
                return;
            }
            answer += Complete("SELECT 0");
            break;
        case 'S':
            Conn.Send(answer + Ready());
            answer.clear();
            break;
        default:
            break;
        }
    }
}

// A data row of one value that claims Claimed bytes in a message claiming
// room for it, of which only the first eight arrive: 19 bytes on the wire.
std::string ClaimingRow(int Claimed) {
    return "D" + Int32(Claimed + 10) + Int16(1) + Int32(Claimed) + "abcdefgh";
}

const Column Columns[] = {
    {"v", 1043, -1, 44}, // varchar(40)
    {"t", 25, -1, -1},   // text
    {"b", 17, -1, -1},   // bytea
    {"j", 114, -1, -1},  // json
};

} // namespace

TEST(PgClaimedValueLength, ADataRowClaimingAGigabyteTakesMemoryOnlyForWhatArrives) {
    for (const Column& col : Columns) {
        SCOPED_TRACE(col.Name);
        const long client = KernelThreadId();
        std::atomic<std::size_t> grown{0}, before{0};
        ScriptedServer server(2, [&](int index, ScriptedConnection& conn) {
            if (index > 0) return; // no second session after the broken one
            ServeSession(conn, col, [&] {
                conn.Send(ClaimingRow(0x3FFFFF00));
                // The client waits for the rest: what it holds now is what
                // the claim made it take.
                EXPECT_TRUE(WaitUntilBlocked(client));
                const std::size_t now = HeapBytes();
                grown = now > before ? now - before.load() : 0;
            });
        });
        TUniConnection conn(nullptr);
        pgtest::ConnectToScriptedServer(conn, server.Port());
        TUniQuery query(nullptr);
        query.SetConnection(&conn);
        query.SetSQLText(Statement(col));
        before = HeapBytes();
        try {
            query.Open();
            ADD_FAILURE() << "the broken row was taken";
        } catch (const Exception&) {
            // The connection ended inside the value.
        }
        EXPECT_LT(grown.load(), std::size_t(16) << 20);
    }
}

// The address space the process may still take, set for the rest of a
// scope and given back at its end.
class AddressSpaceLimit {
public:
    AddressSpaceLimit() { getrlimit(RLIMIT_AS, &FSaved); }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &FSaved); }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
    // Allows Room bytes beyond what is mapped now.
    void Allow(std::size_t Room) {
        unsigned long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        rlimit limit = FSaved;
        limit.rlim_cur = pages * 4096 + Room;
        setrlimit(RLIMIT_AS, &limit);
    }

private:
    rlimit FSaved{};
};

TEST(PgClaimedValueLength, AValueTheMemoryCannotHoldIsTheProvidersError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory does not live under an address-space limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "the sanitizers' shadow memory does not live under an address-space limit";
#endif
#endif
    AddressSpaceLimit limit;
    for (const Column& col : Columns) {
        SCOPED_TRACE(col.Name);
        // The value's bytes do come, more of them than the memory left can
        // hold; the session is ended once they are sent.
        ScriptedServer server(2, [&](int index, ScriptedConnection& conn) {
            if (index > 0) return; // no second session after the broken one
            const std::string row = ClaimingRow(0x3FFFFF00), chunk(1 << 20, 'x');
            ServeSession(conn, col, [&] {
                limit.Allow(std::size_t(64) << 20);
                conn.Send(row);
                for (int i = 0; i < 128; ++i)
                    conn.Send(chunk);
            });
        });
        TUniConnection conn(nullptr);
        pgtest::ConnectToScriptedServer(conn, server.Port());
        TUniQuery query(nullptr);
        query.SetConnection(&conn);
        query.SetSQLText(Statement(col));
        std::string message;
        try {
            query.Open();
            ADD_FAILURE() << "the value was taken";
        } catch (const Exception& e) {
            message = e.Message();
        } catch (const std::bad_alloc&) {
            message = "std::bad_alloc";
        }
        limit.Allow(std::size_t(1) << 40);
        EXPECT_EQ(message.substr(0, 10), "A fetched ") << message;
        EXPECT_NE(message.find(" of 107374"), std::string::npos) << message;
        EXPECT_NE(message.find("bytes does not fit in memory"), std::string::npos) << message;
    }
}
