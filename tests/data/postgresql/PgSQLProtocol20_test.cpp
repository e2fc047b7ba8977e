// Protocol 2.0 against a scripted loopback backend that speaks its layouts:
// the fixed-width startup packet, password answers, rows with a null
// bitmap, single-text errors and notices, the empty query, COPY in and out,
// fast-path calls, and the refusal of the extended query flow.
#include "data/postgresql/PgSQLProtocolUni.h"

#include "data/postgresql/PgCrypt.h"
#include "data/postgresql/PgSQLReader.h"
#include "support/LargestAllocation.h"
#include "support/PgMessages.h"
#include "support/ScriptedServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

using namespace testsupport;

namespace {

// Backend messages of 2.0 carry no length word.
std::string Row20(const std::vector<const char*>& values) {
    // One bit per column, highest bit first, and a set bit means a value is present. The size is
    // rounded up, so nine columns take two bytes.
    std::string bitmap((values.size() + 7) / 8, '\0');
    std::string data;
    for (size_t i = 0; i < values.size(); ++i) {
        // A null leaves its bit clear and adds nothing to the data, not even a length.
        if (!values[i]) continue;
        // Column 8, for example, is bit 0x80 of byte 1.
        bitmap[i / 8] = static_cast<char>(bitmap[i / 8] | (0x80 >> (i % 8)));
        // The length word counts its own four bytes, so "7" is sent with length 5.
        data += Int32(static_cast<int>(std::string(values[i]).size()) + 4) + values[i];
    }
    return "D" + bitmap + data;
}
std::string Columns20(const std::vector<std::string>& names) {
    // Each column gets its name, type 25, size -1 and modifier -1. The names are thus the one
    // thing that differs between the columns a test asks for.
    std::string body = "T" + Int16(static_cast<int>(names.size()));
    for (const auto& n : names)
        body += Str(n) + Int32(25) + Int16(-1) + Int32(-1);
    return body;
}
std::string Complete20(const std::string& tag) {
    return "C" + Str(tag);
}
const std::string Ready20 = "Z";

// A zero-terminated text the client sent.
std::string ReadCString(ScriptedConnection& conn) {
    // Reads byte by byte so that nothing behind the terminator is swallowed. An empty read means
    // the connection has ended and also stops the loop, which would otherwise run on.
    std::string s;
    for (;;) {
        const std::string c = conn.Read(1);
        if (c.empty() || c[0] == '\0') return s;
        s += c;
    }
}
// A simple query: 'Q' and its text.
std::string ReadQuery(ScriptedConnection& conn) {
    // Another message type comes back in parentheses, so it fails a comparison with the expected
    // text. At the end of a script the same call simply waits until the client ends the session.
    const std::string type = conn.Read(1);
    return type == "Q" ? ReadCString(conn) : "(" + type + ")";
}

// After the password exchange: the session keys, ready, and the version
// query every session start asks.
void FinishStart(ScriptedConnection& conn) {
    // Authentication passed, then the process number 4242 with its key 99, then ready. The process
    // number is what GetBackendPID must report later.
    conn.Send("R" + Int32(0) + "K" + Int32(4242) + Int32(99) + Ready20);
    EXPECT_EQ(ReadQuery(conn), "SELECT VERSION()");
    // A full answer to a select: cursor name, columns, row, completion, ready. The client takes
    // its major server version, 7, from this text.
    conn.Send("P" + Str("blank") + Columns20({"version"}) + Row20({"PostgreSQL 7.3.4 on scripted"}) +
              Complete20("SELECT") + Ready20);
}

void Connect(TPgSQLProtocol20& p, int port, const std::string& user = "till") {
    TSSLOptions ssl;
    // Must come before Connect. With SSL disabled the startup packet is the first thing the server
    // sees, which the scripts rely on.
    p.SetSSLOptions(smDisable, nullptr, &ssl, nullptr, nullptr);
    p.Connect("127.0.0.1", port, 5, "vorlane", user, "secret", "ignored");
}

struct Value {
    // Size is -1 for NULL and 0 for an empty text; Text is empty in both cases, so Size has to be
    // checked to tell them apart.
    int Row, Column, Size;
    std::string Text;
};

std::vector<Value> Fetch(TPgSQLProtocol20& p, TPgSQLStatement& stmt) {
    std::vector<Value> got;
    // The callback takes exactly Size bytes from the source, and reads nothing for NULL or an
    // empty text.
    const TFetchFieldProc proc = [&](TPgBufferProvider* Source, int Size, void*, int Row, int Column) {
        got.push_back({Row, Column, Size, Size > 0 ? Source->ReadString(Size) : std::string()});
    };
    // NoData is asked after each fetch that brought rows, so the loop ends with the last row and
    // does not need an empty fetch to stop.
    while (p.FetchStmt(&stmt, 10, 0, nullptr, proc) > 0 && !p.NoData(&stmt)) {
    }
    return got;
}

} // namespace

TEST(PgSQLProtocol20, StartupPacketHasFixedWidthFields) {
    // The name fills a field of 32 bytes, padded with zeros. A name of exactly 32 bytes has no
    // zero behind it. In the last case 30 letters and two 2-byte characters make 34 bytes, and the
    // cut at 32 drops the second character.
    struct Case {
        std::string User;
        std::string Sent;
    } cases[] = {
        {"till", "till" + std::string(28, '\0')},
        {std::string(32, 'u'), std::string(32, 'u')},
        // Cut at 32 bytes of UTF-8, not characters.
        {std::string(30, 'u') + "\xC3\xA4\xC3\xB6", std::string(30, 'u') + "\xC3\xA4"},
    };
    for (const Case& c : cases) {
        std::string startup;
        ScriptedServer server(1, [&](int, ScriptedConnection& conn) {
            // Stored before the error is sent, so it is complete by the time Connect fails and the
            // test looks at it.
            startup = conn.ReadPacket();
            conn.Send("E" + Str("FATAL:  no such user\n"));
        });
        TPgSQLProtocol20 p;
        try {
            Connect(p, server.Port(), c.User);
            ADD_FAILURE() << "connected";
        } catch (const EPgError& e) {
            // The prefix "FATAL:  " and the line end are cut from the text, and the prefix becomes
            // the severity.
            EXPECT_EQ(e.Message(), "no such user");
            EXPECT_EQ(e.Severity(), sFatal);
        }
        // ReadPacket returns the packet without its length word: 4 bytes of version, 64 of
        // database, 32 of user and 192 for the rest.
        ASSERT_EQ(startup.size(), 292u) << "296 bytes with the length word";
        // The major version is in the upper half: 2 * 65536 is 131072.
        EXPECT_EQ(ScriptedConnection::Int32At(startup, 0), 131072);
        EXPECT_EQ(startup.substr(4, 64), "vorlane" + std::string(57, '\0'));
        EXPECT_EQ(startup.substr(68, 32), c.Sent);
        EXPECT_EQ(startup.substr(100), std::string(192, '\0')) << "options, unused and tty are empty";
    }
}

TEST(PgSQLProtocol20, PasswordAnswersAreLengthPrefixedTexts) {
    // The salts must be the same bytes that the requests below carry, or the expected answers
    // would not match.
    const TBytes cryptSalt{'a', 'b'};
    const TBytes md5Salt{1, 2, 3, 4};
    const TBytes crypt = TUnixCrypt::Crypt(cryptSalt, TBytes{'s', 'e', 'c', 'r', 'e', 't'});
    struct Case {
        const char* Name;
        std::string Request;
        std::string Answer;
    } cases[] = {
        {"cleartext", "R" + Int32(3), "secret"},
        {"crypt", "R" + Int32(4) + "ab", std::string(crypt.begin(), crypt.end())},
        {"md5", "R" + Int32(5) + std::string("\x01\x02\x03\x04", 4),
         CalMD5PasswordHash("till", "secret", md5Salt)},
    };
    for (const Case& c : cases) {
        std::string answer;
        ScriptedServer server(1, [&](int, ScriptedConnection& conn) {
            conn.ReadPacket();
            conn.Send(c.Request);
            // Kept before the login is allowed to go on, so it is set once Connect returns.
            answer = conn.ReadPacket();
            FinishStart(conn);
            // Keeps the connection open until the client disconnects.
            conn.Read(1); // Terminate
        });
        TPgSQLProtocol20 p;
        EXPECT_NO_THROW(Connect(p, server.Port())) << c.Name;
        // The zero byte belongs to the answer and is counted in its packet.
        EXPECT_EQ(answer, c.Answer + std::string(1, '\0')) << c.Name;
        EXPECT_EQ(p.GetBackendPID(), 4242) << c.Name;
        EXPECT_EQ(p.FMajorServerVersion, 7) << c.Name;
        p.Disconnect();
    }
}

TEST(PgSQLProtocol20, ValueClaimingAGigabyteIsNotSetAsideBeforeItArrives) {
    // A 28-byte row whose one value announces 1 GiB, then the connection
    // ends. 2.0 rows carry no length of their own; each way of reading one
    // fails with the closed connection, having taken memory only for the
    // bytes that came.
    const std::string row = "D" + std::string(1, '\x80') + Int32(0x40000000) + "PostgreSQL 7.3.4 on sc";
    // One byte each for the type and the bitmap, four for the length, and 22 of the announced
    // text.
    ASSERT_EQ(row.size(), 28u);
    // With AtConnect the broken row answers the version query, so Connect itself must fail. Read
    // is null in that case and must not be reached.
    struct Case {
        const char* Name;
        bool AtConnect;
        std::function<void(TPgSQLProtocol20&, TPgSQLStatement&)> Read;
    } cases[] = {
        {"version query at connect", true, nullptr},
        {"direct fetch", false, [](TPgSQLProtocol20& p, TPgSQLStatement& stmt) { Fetch(p, stmt); }},
        {"read-ahead", false,
         [](TPgSQLProtocol20& p, TPgSQLStatement& stmt) { stmt.ReadStream()->ReadNextRow(&p); }},
    };
    for (const Case& c : cases) {
        ScriptedServer server(1, [&](int, ScriptedConnection& conn) {
            conn.ReadPacket();
            conn.Send("R" + Int32(3));
            conn.ReadPacket();
            conn.Send("R" + Int32(0) + "K" + Int32(4242) + Int32(99) + Ready20);
            // The other cases need a session first, so the version query gets a proper answer and
            // the broken row goes to the select.
            if (!c.AtConnect) {
                ReadQuery(conn);
                conn.Send("P" + Str("blank") + Columns20({"version"}) + Row20({"PostgreSQL 7.3.4"}) +
                          Complete20("SELECT") + Ready20);
            }
            ReadQuery(conn);
            // The script ends here, which closes the connection in the middle of the value.
            conn.Send("P" + Str("blank") + Columns20({"v"}) + row);
        });
        TPgSQLProtocol20 p;
        TPgSQLStatement stmt;
        // Created before Connect, because one of the cases reads its row there.
        testsupport::LargestAllocation largest;
        try {
            Connect(p, server.Port());
            // An ASSERT leaves the test, so the null Read is not called if the connection succeeds
            // by mistake.
            ASSERT_FALSE(c.AtConnect) << c.Name << ": connected";
            p.ExecuteStmt(&stmt, "select v", qtSelect);
            c.Read(p, stmt);
            ADD_FAILURE() << c.Name << ": read";
        } catch (const EPgError& e) {
            EXPECT_TRUE(e.IsFatalError()) << c.Name << ": " << e.Message();
        }
        EXPECT_LT(largest.Bytes(), 1u << 20) << c.Name;
        // Done after the failed read as well, while p still exists; stmt goes out of scope before
        // p.
        p.ForgetStmt(&stmt);
    }
}

TEST(PgSQLProtocol20, SaslAndSspiAreNotOffered) {
    for (int code : {9, 10}) {
        ScriptedServer server(1, [&](int, ScriptedConnection& conn) {
            conn.ReadPacket();
            conn.Send("R" + Int32(code));
            // Holds the connection open, so the error must be the client's own refusal and not a
            // closed transport.
            conn.Read(1);
        });
        TPgSQLProtocol20 p;
        try {
            Connect(p, server.Port());
            ADD_FAILURE() << code << " connected";
        } catch (const EPgError& e) {
            EXPECT_EQ(e.Message(), "Unknown auth method") << code;
            EXPECT_EQ(e.Severity(), sFatal);
        }
    }
}

// One session: start, then the handler's exchanges, then Terminate.
class PgSQLProtocol20Session : public ::testing::Test {
protected:
    // Script is captured by value because it goes on running after Start has returned. Scripts
    // refer to variables of the test body, which are gone by TearDown, so the last step of each
    // script is a plain wait that touches none of them.
    void Start(std::function<void(ScriptedConnection&)> Script) {
        FServer = std::make_unique<ScriptedServer>(1, [Script](int, ScriptedConnection& conn) {
            conn.ReadPacket();
            conn.Send("R" + Int32(3));
            conn.ReadPacket();
            FinishStart(conn);
            Script(conn);
        });
        Connect(P, FServer->Port());
    }
    // Ends the wait at the end of the script. It has to happen here, since FServer is declared
    // after P and is therefore destroyed before it.
    void TearDown() override { P.Disconnect(); }

    TPgSQLProtocol20 P;
    std::unique_ptr<ScriptedServer> FServer;
};

TEST_F(PgSQLProtocol20Session, RowsCarryANullBitmapAndNoticesAndNotificationsArriveOnTheWay) {
    // Eight values and a NULL give the bitmap FF 00, which puts the NULL alone in the second byte.
    std::vector<const char*> nine = {"0", "1", "2", "3", "4", "5", "6", "7", nullptr};
    Start([&](ScriptedConnection& conn) {
        EXPECT_EQ(ReadQuery(conn), "select nine");
        std::vector<const char*> second = {nullptr, "b", nullptr, "", "e", nullptr, "g", "h", "ix"};
        // The notice and the notification stand between the two rows, so fetching must handle them
        // without losing its place.
        conn.Send("P" + Str("blank") + Columns20({"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8"}) +
                  Row20(nine) + "N" + Str("NOTICE:  halfway\n") + "A" + Int32(77) + Str("orders") +
                  Row20(second) + Complete20("SELECT") + Ready20);
        ReadQuery(conn);
    });
    // Start has finished by now, so the lists can receive only what arrives during the query.
    std::vector<std::string> notices, notifications;
    P.FOnNotice = [&](TPgErrors& Errors) {
        for (int i = 0; i < Errors.Count(); ++i)
            notices.push_back(Errors.GetError(i)->Message());
    };
    P.FOnNotification = [&](const std::string& Channel, int Pid, const std::string& Payload) {
        notifications.push_back(Channel + "/" + std::to_string(Pid) + "/" + Payload);
    };
    TPgSQLStatement stmt;
    P.ExecuteStmt(&stmt, "select nine", qtSelect);
    ASSERT_EQ(stmt.FieldsCount(), 9);
    // Nine columns need two bytes of null bits.
    EXPECT_EQ(stmt.FieldNulls().size(), 2u);
    EXPECT_EQ(stmt.Fields()[8].FieldName, "c8");
    EXPECT_EQ(stmt.Fields()[8].TypeOid, 25u);
    const std::vector<Value> got = Fetch(P, stmt);
    // Two rows of nine values, stored row by row: index 8 is the last column of the first row, and
    // index 10 is column 1 of the second.
    ASSERT_EQ(got.size(), 18u);
    EXPECT_EQ(got[7].Text, "7");
    EXPECT_EQ(got[8].Size, -1) << "column 8 is the first bit of the second byte";
    EXPECT_EQ(got[9].Size, -1);
    EXPECT_EQ(got[10].Text, "b");
    EXPECT_EQ(got[12].Size, 0) << "an empty text is no NULL";
    EXPECT_EQ(got[17].Text, "ix");
    EXPECT_EQ(got[17].Row, 1);
    EXPECT_EQ(notices, std::vector<std::string>{"halfway"});
    // The message carries a process number and a channel name but no payload, so nothing follows
    // the last slash.
    EXPECT_EQ(notifications, std::vector<std::string>{"orders/77/"});
    P.ForgetStmt(&stmt);
}

TEST_F(PgSQLProtocol20Session, AnErrorIsTheServersTextAndTheSessionGoesOn) {
    Start([&](ScriptedConnection& conn) {
        ReadQuery(conn);
        // The ready message after the error is what allows the next query on the same session.
        conn.Send("E" + Str("ERROR:  relation \"nowhere\" does not exist\n") + Ready20);
        // The ping arrives as an empty query, and the server answers it with its own message, 'I',
        // in place of a completion.
        EXPECT_EQ(ReadQuery(conn), "");
        conn.Send("I" + Str("") + Ready20);
        EXPECT_EQ(ReadQuery(conn), "select 1");
        conn.Send("P" + Str("blank") + Columns20({"n"}) + Row20({"1"}) + Complete20("SELECT") + Ready20);
        ReadQuery(conn);
    });
    TPgSQLStatement stmt;
    try {
        P.ExecuteStmt(&stmt, "select * from nowhere", qtSelect);
        ADD_FAILURE() << "no error";
    } catch (const EPgError& e) {
        EXPECT_EQ(e.Message(), "relation \"nowhere\" does not exist");
        EXPECT_EQ(e.Severity(), sError);
    }
    // An empty query leaves nothing unread: the next answer is the query's.
    EXPECT_NO_THROW(P.Ping(true));
    EXPECT_EQ(P.ProtocolState(), psIsReadyForQuery);
    // The statement whose query failed is used again, so the error must not have left it unusable.
    P.ExecuteStmt(&stmt, "select 1", qtSelect);
    const std::vector<Value> got = Fetch(P, stmt);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Text, "1");
    P.ForgetStmt(&stmt);
}

TEST_F(PgSQLProtocol20Session, TheExtendedFlowIsRefused) {
    // The server sends nothing after the start, so the error has to come from the client.
    Start([](ScriptedConnection& conn) { conn.Read(1); });
    TPgSQLStatement stmt;
    try {
        P.PrepareStmt(&stmt, "select $1", qtSelect, {23});
        ADD_FAILURE() << "prepared";
    } catch (const EAssertionFailed& e) {
        // The message is searched and not compared whole, as it may hold more than this text.
        EXPECT_NE(e.Message().find("Supported in 3.0 protocol only"), std::string::npos) << e.Message();
    }
}

TEST_F(PgSQLProtocol20Session, CopyInIsRawTextLinesAndCopyOutReadsThemBack) {
    std::string copied;
    Start([&](ScriptedConnection& conn) {
        EXPECT_EQ(ReadQuery(conn), "copy t from stdin");
        // The copy-in answer is a single byte with no column formats after it.
        conn.Send("G");
        // Reads exactly 15 bytes: two lines of six and the end marker of three. Framing bytes
        // would push the last of them out of the count and spoil the comparison.
        copied = conn.Read(std::string("1\tone\n2\ttwo\n\\.\n").size());
        conn.Send(Complete20("COPY") + Ready20);
        EXPECT_EQ(ReadQuery(conn), "copy t to stdout");
        conn.Send("H" + std::string("1\tone\n\\.\n") + Complete20("COPY") + Ready20);
        ReadQuery(conn);
    });
    TPgSQLStatement stmt;
    P.ExecuteStmt(&stmt, "copy t from stdin", qtUnknown);
    ASSERT_EQ(P.ProtocolState(), psCopyIn);
    // The test sends the end marker \. itself, as its second block. A second marker from
    // PutCopyEnd would get in front of the next query and fail the check there.
    for (const std::string block : {"1\tone\n2\ttwo\n", "\\.\n"}) {
        TPgSQLNet* net = nullptr;
        // Hands out the channel for the raw bytes of one block; EndCopyDataBlock has to follow
        // before the next block begins.
        P.BeginCopyDataBlock(net);
        net->WriteBytes(block.data(), 0, static_cast<int>(block.size()));
        P.EndCopyDataBlock();
    }
    P.PutCopyEnd();
    EXPECT_EQ(copied, "1\tone\n2\ttwo\n\\.\n") << "no framing around the rows";
    EXPECT_EQ(P.ProtocolState(), psIsReadyForQuery);

    P.ExecuteStmt(&stmt, "copy t to stdout", qtUnknown);
    ASSERT_EQ(P.ProtocolState(), psCopyOut);
    std::string row;
    ASSERT_TRUE(P.ReadCopyData(row));
    // A row keeps its line end.
    EXPECT_EQ(row, "1\tone\n");
    // The end marker is not given out as a row. The completion and ready messages behind it are
    // read as well, as the state below shows.
    EXPECT_FALSE(P.ReadCopyData(row));
    EXPECT_EQ(P.ProtocolState(), psIsReadyForQuery);
    P.ForgetStmt(&stmt);
}

TEST_F(PgSQLProtocol20Session, FastPathCallsSendTheirArgumentsAndReadTheResult) {
    std::string call;
    Start([&](ScriptedConnection& conn) {
        // The type byte, an empty-looking name of a blank and its zero byte, the function number,
        // the argument count, and two arguments of a 4-byte length and a 4-byte value: 27 bytes in
        // all.
        call = conn.Read(1 + 2 + 4 + 4 + 2 * 8);
        // 'G' announces a result, here four bytes holding 7, and "0" closes the answer.
        conn.Send("V" + std::string("G") + Int32(4) + Int32(7) + "0" + Ready20);
        conn.Read(1 + 2 + 4 + 4 + 8);
        conn.Send("V" + std::string("0") + Ready20); // a void result
        conn.Read(1);
    });
    std::int32_t out = 0;
    P.CallServerFuncInt(952, {5, -1}, out);
    EXPECT_EQ(out, 7);
    // The -1 at the end is the value of the second argument; its length before it is 4, like that
    // of the first.
    EXPECT_EQ(call, "F" + Str(" ") + Int32(952) + Int32(2) + Int32(4) + Int32(5) + Int32(4) + Int32(-1));
    EXPECT_EQ(P.ProtocolState(), psIsReadyForQuery);
    TPgSQLFuncParams in(1);
    // Only the value is set. The parameter goes out as a 4-byte integer by default, which fits the
    // eight bytes the script reads for it.
    in[0].VInteger = 3;
    TPgSQLFuncParam result;
    P.CallServerFunc(953, in, result);
    // The answer had no 'G' part, and a missing result is reported as null, not as zero.
    EXPECT_TRUE(result.IsNull);
    EXPECT_EQ(P.ProtocolState(), psIsReadyForQuery);
}
