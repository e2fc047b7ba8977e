// Backend messages held to the lengths they declare, through the components
// against a scripted backend: a message whose body ends before or runs past
// its length, or a data row whose values do not fill it or do not match its
// columns, fails the statement with the provider's error and drops the
// session as a lost link does, instead of a message hidden inside another
// being taken for the server's next word.
#include "data/access/Uni.h"

#include "support/PgMessages.h"
#include "support/ScriptedServer.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testsupport;

namespace {

const char* const Update = "update framing set v = 1";
const char* const Select = "select v from framing";

std::string Parameter(const std::string& Name, const std::string& Value) {
    return Msg('S', Str(Name) + Str(Value));
}

std::string Notice(const std::string& Text) {
    return "SNOTICE" + std::string(1, '\0') + "C00000" + std::string(1, '\0') + "M" + Str(Text) +
           std::string(1, '\0');
}

// A message whose length field says Declared bytes (its own four counted),
// whatever its body holds.
std::string Declaring(char Type, int Declared, const std::string& Body) {
    return std::string(1, Type) + Int32(Declared) + Body;
}

// Plays the backend of one session: the start, the statements the
// connection sends of its own, and for the test's update its tag, then
// Trailer, then ReadyForQuery; for the test's select the row description
// Columns, then Rows, then ReadyForQuery. Another run of a test's statement
// gets a well-framed answer. The extended protocol is answered at its Sync.
void ServeSession(ScriptedConnection& Conn, const std::string& Trailer,
                  const std::vector<std::string>& Columns, const std::string& Rows) {
    Conn.ReadPacket();
    Conn.Send(Auth(0) + Parameter("server_version", "15.1") + Parameter("server_encoding", "UTF8") +
              Parameter("client_encoding", "UTF8") + Parameter("integer_datetimes", "on") +
              Parameter("standard_conforming_strings", "on") + Parameter("DateStyle", "ISO, MDY") +
              Msg('K', Int32(4242) + Int32(99)) + Ready());
    const auto rows = [](const std::string& Name, const std::string& Value) {
        return RowDescription({Name}) + DataRow({Value}) + Complete("SELECT 1");
    };
    bool served = false;
    const auto statementAnswer = [&](bool Rowful) {
        std::string answer;
        if (Rowful)
            answer =
                served ? DataRow(std::vector<std::string>(Columns.size(), "1")) + Complete("SELECT 1") : Rows;
        else
            answer = Complete("UPDATE 1") + (served ? std::string() : Trailer);
        served = true;
        return answer;
    };
    std::string answer;
    bool ours = false, select = false;
    for (;;) {
        const std::string m = Conn.ReadMessage();
        if (m.empty() || m[0] == 'X') return;
        const std::string body = m.substr(1);
        switch (m[0]) {
        case 'Q':
            if (body.find("SELECT VERSION()") != std::string::npos)
                Conn.Send(rows("version", "PostgreSQL 15.1 on scripted, 64-bit") + Ready());
            else if (body.find(Update) != std::string::npos)
                Conn.Send(statementAnswer(false) + Ready());
            else if (body.find(Select) != std::string::npos)
                Conn.Send(RowDescription(Columns) + statementAnswer(true) + Ready());
            else if (body.find("show bytea_output") != std::string::npos)
                Conn.Send(rows("bytea_output", "hex") + Ready());
            else if (body.rfind("SELECT", 0) == 0 || body.rfind("select", 0) == 0 ||
                     body.rfind("show", 0) == 0)
                Conn.Send(rows("v", "1") + Ready());
            else
                Conn.Send(Complete("SET") + Ready());
            break;
        case 'P':
            select = body.find(Select) != std::string::npos;
            ours = select || body.find(Update) != std::string::npos;
            answer += Msg('1', "");
            break;
        case 'B':
            answer += Msg('2', "");
            break;
        case 'D':
            answer += Msg('t', Int16(0)) + (select ? RowDescription(Columns) : Msg('n', ""));
            break;
        case 'E':
            answer += ours ? statementAnswer(select) : Complete("SELECT 0");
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

} // namespace

TEST(PgMessageFraming, AMessageThatDoesNotEndWhereItsLengthSaysDropsTheSession) {
    const std::string hiddenError = Error("ERROR", "42P01", "the error of another statement");
    const std::string status = Str("client_encoding") + Str("UTF8"); // 21 bytes
    struct Case {
        const char* Name;
        std::string Trailer; // between the statement's tag and its ReadyForQuery
        const char* Failure; // nullptr: the statement succeeds
    };
    const Case cases[] = {
        {"well-framed notice and parameter status",
         Msg('N', Notice("kept")) + Parameter("application_name", "framed"), nullptr},
        {"ReadyForQuery inside a notice's length",
         Declaring('N', 4 + int(Notice("short").size()) + int(Ready().size()), Notice("short") + Ready()) +
             hiddenError,
         "Server message 'N' ends before the length it declares"},
        {"ErrorResponse inside a parameter status's length",
         Declaring('S', 4 + int(status.size() + hiddenError.size()), status + hiddenError),
         "Server message 'S' ends before the length it declares"},
        {"parameter status declaring 6 bytes around 21", Declaring('S', 6, status),
         "Server message 'S' runs past the length it declares"},
        {"the statement's own error, then a message running past its length",
         hiddenError + Declaring('S', 6, status), "Server message 'S' runs past the length it declares"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A lost session is connected again once at most: the server closes
        // that second connection at once.
        ScriptedServer server(2, [&](int index, ScriptedConnection& conn) {
            if (index == 0) ServeSession(conn, c.Trailer, {"v"}, std::string());
        });
        TUniConnection conn(nullptr);
        pgtest::ConnectToScriptedServer(conn, server.Port());
        std::string failure;
        bool fatal = false;
        try {
            conn.ExecSQL(Update);
        } catch (const EDAError& e) {
            failure = e.Message();
            fatal = e.IsFatalError();
        }
        if (!c.Failure) {
            EXPECT_EQ(failure, "");
            EXPECT_TRUE(conn.GetConnected());
            // The session is in step: the next statement gets its own answer.
            EXPECT_NO_THROW(conn.ExecSQL(Update));
            EXPECT_TRUE(conn.GetConnected());
            continue;
        }
        EXPECT_NE(failure.find(c.Failure), std::string::npos) << failure;
        EXPECT_TRUE(fatal) << "the provider's error says the session is lost";
        EXPECT_FALSE(conn.GetConnected()) << "the session is dropped as a lost link is";
    }
}

// A data row is its values and nothing else: bytes after them, or another
// number of values than the row description gives, leave the reply out of
// step, however well the message itself is framed.
TEST(PgMessageFraming, ADataRowThatIsNotItsValuesDropsTheSession) {
    const std::string hiddenEnd = Complete("SELECT 1") + Ready();
    const std::string value = Int32(1) + "7";
    struct Case {
        const char* Name;
        std::vector<std::string> Columns;
        std::string Rows;    // the statement's answer after its row description
        const char* Failure; // nullptr: the statement succeeds
    };
    const Case cases[] = {
        {"well-framed rows", {"v"}, DataRow({"7"}) + DataRow({"8"}) + Complete("SELECT 2"), nullptr},
        {"a tag and ReadyForQuery inside a row's length, past its value",
         {"v"},
         Msg('D', Int16(1) + value + hiddenEnd) + DataRow({"8"}) + Complete("SELECT 2"),
         "Server message 'D' ends before the length it declares: the connection is out of step"},
        {"a row of more values than columns",
         {"v"},
         DataRow({"7", "8"}) + Complete("SELECT 1"),
         "The number of values in server message 'D' (2) is not the row description's (1): the "
         "connection is out of step"},
        {"a row of fewer values than columns",
         {"v", "w"},
         DataRow({"7"}) + Complete("SELECT 1"),
         "The number of values in server message 'D' (1) is not the row description's (2): the "
         "connection is out of step"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScriptedServer server(2, [&](int index, ScriptedConnection& conn) {
            if (index == 0) ServeSession(conn, std::string(), c.Columns, c.Rows);
        });
        TUniConnection conn(nullptr);
        pgtest::ConnectToScriptedServer(conn, server.Port());
        TUniQuery query(nullptr);
        query.SetConnection(&conn);
        query.SetSQLText(Select);
        std::string failure;
        bool fatal = false;
        std::vector<std::string> values;
        try {
            query.Open();
            for (; !query.Eof(); query.Next())
                values.push_back(query.Fields()[0]->AsString());
        } catch (const EDAError& e) {
            failure = e.Message();
            fatal = e.IsFatalError();
        }
        if (!c.Failure) {
            EXPECT_EQ(failure, "");
            EXPECT_EQ(values, (std::vector<std::string>{"7", "8"}));
            query.Close();
            EXPECT_NO_THROW(query.Open()) << "the session is in step";
            EXPECT_TRUE(conn.GetConnected());
            continue;
        }
        EXPECT_EQ(failure, c.Failure);
        EXPECT_TRUE(fatal) << "the provider's error says the session is lost";
        EXPECT_FALSE(conn.GetConnected()) << "the session is dropped as a lost link is";
    }
}
