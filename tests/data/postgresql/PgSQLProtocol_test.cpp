// The session's message handling against scripted server answers: what goes
// on the wire, command tags, errors and notices, bounds on server lengths,
// bind format codes, statement ids, and the version and encoding routines.
#include "data/postgresql/PgSQLProtocolUni.h"
#include "data/postgresql/PgSQLReader.h"

#include "support/FakeVio.h"
#include "support/PgMessages.h"

#include <gtest/gtest.h>

#include <limits>

using testsupport::Bytes;
using testsupport::FakeVio;
using namespace std::string_literals;
using namespace testsupport;

namespace {

// A 3.0 session whose transport is a script; exposes the id generator.
class ScriptedProtocol : public TPgSQLProtocol30 {
public:
    // The transport is owned by Net() once it has been handed over. This plain pointer is only for
    // feeding answers and reading what was sent, and must not be deleted or used after the session
    // is gone.
    FakeVio* Vio;
    ScriptedProtocol() {
        auto vio = std::make_unique<FakeVio>();
        // Taken before the move, because std::move into SetVio leaves the local unique_ptr empty.
        Vio = vio.get();
        Net()->SetVio(std::move(vio));
        // No Connect runs here, so the state that a finished login would leave is set by hand, and
        // a test can go straight to a query.
        FProtocolState = psIsReadyForQuery;
    }
    using TPgSQLProtocol30::GenerateStmtID;
    // Puts the id counter at a chosen value, so that a test can reach its upper end without
    // generating that many ids.
    void SetCounter(std::int64_t v) { FStmtCounter = v; }
};

// Drains one result set into a flat list, row after row, without marking where a row ends. The
// fetch callback gets a negative size for NULL, which becomes "<null>" so that it differs from an
// empty string. For any other size it must take exactly that many bytes from the source.
std::vector<std::string> FetchAllText(TPgSQLProtocol& p, TPgSQLStatement& stmt) {
    std::vector<std::string> values;
    const TFetchFieldProc proc = [&](TPgBufferProvider* src, int size, void*, int, int) {
        values.push_back(size < 0 ? "<null>" : src->ReadString(size));
    };
    // The limit of 1000 is far above what the scripts hold, so the fetch ends at the end of the
    // result set and not at the limit. A second result set needs a second call.
    p.FetchStmt(&stmt, 1000, 0, nullptr, proc);
    return values;
}

} // namespace

// The script answers both commands of the cursor query, DECLARE and FETCH, before a single
// ReadyForQuery, as a server does for one simple query holding two statements.
TEST(PgSQLProtocol, CursorQueryDeclaresAndFetchesInOneRoundTrip) {
    ScriptedProtocol p;
    TPgSQLStatement stmt;
    // The 25 is the fetch size that comes back below as FETCH FORWARD 25.
    stmt.SetFetchMode(false, 25, 0);
    p.Vio->Feed(Complete("DECLARE CURSOR") + RowDescription({"x"}) + DataRow({"1"}) + Complete("FETCH 1") +
                Ready());
    p.ExecuteStmt(&stmt, "SELECT 1", qtSelect);
    const std::string id = stmt.StatementID();
    // Only the prefix of the id is fixed. The expected SQL is therefore built from the id the
    // statement was given.
    ASSERT_EQ(id.rfind("ST", 0), 0u);
    const std::string sql = "DECLARE " + id + " CURSOR FOR SELECT 1\r\n;FETCH FORWARD 25 FROM " + id;
    // Everything written so far must be this one 'Q' message. A separate message for the FETCH
    // would make the text longer and fail the comparison.
    EXPECT_EQ(p.Vio->Written(), Msg('Q', Str(sql)));
    // ExecuteStmt returns once the row description has been read. The row itself is still waiting
    // for the fetch.
    EXPECT_EQ(p.ProtocolState(), psStmtFetching);
    EXPECT_EQ(FetchAllText(p, stmt), std::vector<std::string>{"1"});
    // One row answered a request for 25, and after it the statement reports that nothing is left.
    EXPECT_TRUE(stmt.NoData());
}

// Counts add up over a run of row commands: 1 + 0 + 7 + 12 gives 20. A tag such as MOVE or CREATE
// TABLE sets the total back to 0, even after INSERT 0 5. The type is the first word of the last
// tag, in the letter case the server sent, and the OID is the middle number of an INSERT tag.
// 3000000000 checks that counts are not cut to 32 bits.
TEST(PgSQLProtocol, CommandTagsAccumulateRowCountsOnlyForRowCommands) {
    struct Case {
        std::vector<std::string> Tags;
        std::int64_t Rows;
        std::int64_t Oid;
        const char* Type;
    } cases[] = {
        {{"INSERT 0 1", "UPDATE 0", "DELETE 7", "SELECT 12"}, 20, 0, "SELECT"},
        {{"INSERT 0 5", "MOVE 3"}, 0, 0, "MOVE"},
        {{"UPDATE 3", "CREATE TABLE"}, 0, 0, "CREATE"},
        {{"insert 16385 1"}, 1, 16385, "insert"},
        {{"UPDATE 3000000000"}, 3000000000LL, 0, "UPDATE"},
        // Counts no server sends: past 64 bits the sum stays at the largest,
        // a negative count counts nothing.
        {{"SELECT 9223372036854775807", "SELECT 9223372036854775807"}, INT64_MAX, 0, "SELECT"},
        {{"DELETE 99999999999999999999", "DELETE 1"}, INT64_MAX, 0, "DELETE"},
        {{"UPDATE 5", "UPDATE -9223372036854775807"}, 5, 0, "UPDATE"},
    };
    for (const auto& c : cases) {
        ScriptedProtocol p;
        TPgSQLStatement stmt;
        std::string script;
        // All tags of a case go into one exchange, with a single ReadyForQuery at the end, since
        // the total is kept per statement execution.
        for (const auto& t : c.Tags)
            script += Complete(t);
        p.Vio->Feed(script + Ready());
        p.ExecuteStmt(&stmt, "x", qtUnknown);
        EXPECT_EQ(p.GetRowsAffected(&stmt), c.Rows) << c.Tags.back();
        EXPECT_EQ(p.LastInsertOID(&stmt), c.Oid) << c.Tags.back();
        EXPECT_EQ(p.StatementType(&stmt), c.Type);
    }
}

// An ordinary error is held back until ReadyForQuery has been read. Thrown earlier, it would leave
// that message in the buffer, and the next query would take it for its own answer.
TEST(PgSQLProtocol, ErrorIsRaisedAfterReadyForQuerySoTheSessionStaysInStep) {
    ScriptedProtocol p;
    TPgSQLStatement stmt;
    // Each field is a letter and a zero-terminated text, and one more zero ends the list. The s
    // suffix is needed because a plain literal would stop at the first zero. The X field stands
    // for a letter the session does not know, which must not disturb the others.
    p.Vio->Feed(Msg('E', "SERROR\0"
                         "C23505\0"
                         "Mduplicate key\0"
                         "Dkey (id)=(1)\0"
                         "Hdrop it\0"
                         "P12\0"
                         "L42\0"
                         "Fnbtinsert.c\0"
                         "R_bt_check\0"
                         "Xignored\0"
                         "\0"s) +
                Ready() + Complete("SELECT 0") + Ready());
    try {
        p.ExecuteStmt(&stmt, "insert", qtInsert);
        FAIL() << "no error";
    } catch (const EPgError& e) {
        EXPECT_EQ(e.Severity(), sError);
        EXPECT_TRUE(e.IsKeyViolation());
        // The qualified call reaches the numeric code of the base class. EPgError has its own
        // ErrorCode, which returns the SQLSTATE as text, as in "57P01".
        EXPECT_EQ(e.EDAError::ErrorCode(), 23505);
        EXPECT_EQ(e.Message(), "duplicate key");
        EXPECT_EQ(e.DetailMsg(), "key (id)=(1)");
        EXPECT_EQ(e.Hint(), "drop it");
        EXPECT_EQ(e.Position(), 12);
        EXPECT_EQ(e.LineNumber(), 42);
        EXPECT_EQ(e.FileName(), "nbtinsert.c");
        EXPECT_EQ(e.ProcedureName(), "_bt_check");
    }
    EXPECT_EQ(p.ProtocolState(), psIsReadyForQuery);
    // The next exchange reads its own answer.
    TPgSQLStatement next;
    // The answer to this query was fed together with the first one, so a message left over from
    // the error would be read here in place of the SELECT tag.
    p.ExecuteStmt(&next, "select", qtUnknown);
    EXPECT_EQ(p.StatementType(&next), "SELECT");
}

// After a fatal error the server ends the connection, so waiting for ReadyForQuery could only
// block or fail. The script supplies one all the same, to show that it stays untouched.
TEST(PgSQLProtocol, FatalErrorStopsReadingAtOnce) {
    ScriptedProtocol p;
    TPgSQLStatement stmt;
    p.Vio->Feed(Error("FATAL", "57P01", "terminating connection due to administrator command") + Ready());
    try {
        p.ExecuteStmt(&stmt, "select 1", qtUnknown);
        FAIL() << "no error";
    } catch (const EPgError& e) {
        EXPECT_TRUE(e.IsFatalError());
        EXPECT_EQ(e.ErrorCode(), "57P01");
    }
    // The ReadyForQuery after it was not read.
    EXPECT_EQ(p.Net()->GetReadBufferAvailable(), static_cast<int>(Ready().size()));
}

// The S field is translated by the server, so a word like FEHLER tells nothing. The V field, if
// present, holds the untranslated word and decides. Without it the SQLSTATE does: 42601 gives an
// error, 28000 a fatal one. The last case shows that an 'E' message is thrown even when its
// severity is only a warning.
TEST(PgSQLProtocol, SeverityFallsBackToCodeAndUntranslatedWord) {
    struct Case {
        std::string Fields;
        TPgSeverity Severity;
    } cases[] = {
        {"SFEHLER\0C42601\0Mx\0\0"s, sError},
        {"SFEHLER\0C28000\0Mx\0\0"s, sFatal},
        {"SFEHLER\0VFATAL\0C57P01\0Mx\0\0"s, sFatal},
        {"SWARNUNG\0VWARNING\0C01000\0Mx\0\0"s, sWarning},
    };
    for (const auto& c : cases) {
        ScriptedProtocol p;
        TPgSQLStatement stmt;
        // The ReadyForQuery is needed by the cases that are not fatal, whose exception comes only
        // after it. The fatal ones leave it unread.
        p.Vio->Feed(Msg('E', c.Fields) + Ready());
        try {
            p.ExecuteStmt(&stmt, "x", qtUnknown);
            FAIL() << "no error";
        } catch (const EPgError& e) {
            EXPECT_EQ(e.Severity(), c.Severity) << c.Fields;
        }
    }
}

// In this form no length follows the type byte. Where a 3.0 message has its length stand the
// letters "FATA", which read as a number would be 1178686529. The word before the colon gives the
// severity, and the blanks after the colon are not part of the message.
TEST(PgSQLProtocol, OldSingleStringErrorIsSplitAtTheColon) {
    ScriptedProtocol p;
    TPgSQLStatement stmt;
    p.Vio->Feed(std::string("E") + Str("FATAL:  no pg_hba.conf entry"));
    try {
        p.ExecuteStmt(&stmt, "x", qtUnknown);
        FAIL() << "no error";
    } catch (const EPgError& e) {
        EXPECT_EQ(e.Severity(), sFatal);
        EXPECT_EQ(e.Message(), "no pg_hba.conf entry");
    }
}

TEST(PgSQLProtocol, NoticesReachTheHandlerWithoutAnError) {
    ScriptedProtocol p;
    std::vector<std::string> seen;
    // The handler may get several notices in one list, so it walks the whole list. The severity is
    // recorded as its enum number, which ties the expected text to the order of the enumerators.
    p.FOnNotice = [&](TPgErrors& list) {
        for (int i = 0; i < list.Count(); ++i)
            seen.push_back(list.GetError(i)->Message() + "/" + std::to_string(list.GetError(i)->Severity()));
    };
    TPgSQLStatement stmt;
    p.Vio->Feed(Msg('N', "SWARNING\0C01000\0Mfirst\0\0"s) + Msg('N', "SNOTICE\0C00000\0Msecond\0\0"s) +
                Complete("DO") + Ready());
    p.ExecuteStmt(&stmt, "do", qtUnknown);
    // Both notices arrive in the order sent, and the query still ends normally: 3 is the warning
    // and 4 the notice.
    EXPECT_EQ(seen, (std::vector<std::string>{"first/3", "second/4"}));
}

TEST(PgSQLProtocol, EmptyQueryAndUnknownMessagesAreErrors) {
    {
        ScriptedProtocol p;
        TPgSQLStatement stmt;
        // 'I' is the server's answer to an empty query string. The session turns it into an error
        // of its own, raised after ReadyForQuery like a server's, so the session remains usable.
        p.Vio->Feed(Msg('I', "") + Ready());
        try {
            p.ExecuteStmt(&stmt, "", qtUnknown);
            FAIL() << "no error";
        } catch (const EPgError& e) {
            EXPECT_EQ(e.Message(), "No SQL statement provided");
            EXPECT_EQ(e.Severity(), sError);
        }
        EXPECT_EQ(p.ProtocolState(), psIsReadyForQuery);
    }
    {
        ScriptedProtocol p;
        TPgSQLStatement stmt;
        // 'Q' is a message only a client sends. The session can no longer tell where it is in the
        // stream, so the error is fatal, and no ReadyForQuery is scripted because none is waited
        // for.
        p.Vio->Feed(Msg('Q', "junk"));
        try {
            p.ExecuteStmt(&stmt, "x", qtUnknown);
            FAIL() << "no error";
        } catch (const EPgError& e) {
            EXPECT_EQ(e.Message(), "Unexpected server response : Q");
            EXPECT_TRUE(e.IsFatalError());
        }
    }
}

// A message length counts its own 4 bytes, so 2 is impossible. A value length may be at most what
// is left of its row: in the third case the row is 13 bytes long, 4 for the length, 2 for the
// column count, 4 for the value length and 3 for "abc", yet the value claims 1000000. Of the
// negative value lengths only -1 has a meaning, NULL.
TEST(PgSQLProtocol, ServerLengthsAreCheckedBeforeAnythingIsRead) {
    struct Case {
        const char* Name;
        std::string Script;
        const char* Error;
    } cases[] = {
        {"message length below its own size", "C" + Int32(2), "Server message length 2 is out of range"},
        {"message length beyond 1 GiB", "C" + Int32(0x7FFFFFF0),
         "Server message length 2147483632 is out of range"},
        {"value longer than its row",
         RowDescription({"x"}) + "D" + Int32(4 + 2 + 4 + 3) + Int16(1) + Int32(1000000) + "abc",
         "Server message length 1000000 is out of range"},
        {"negative value length", RowDescription({"x"}) + "D" + Int32(4 + 2 + 4) + Int16(1) + Int32(-7),
         "Server message length -7 is out of range"},
    };
    for (const auto& c : cases) {
        ScriptedProtocol p;
        TPgSQLStatement stmt;
        p.Vio->Feed(c.Script);
        try {
            // The two bad message lengths fail here already. The two bad value lengths come to
            // light only in the fetch, because ExecuteStmt stops at the row description, so both
            // calls share the try block.
            p.ExecuteStmt(&stmt, "x", qtUnknown);
            FetchAllText(p, stmt);
            // ADD_FAILURE lets the remaining cases run, where FAIL would leave the whole test.
            ADD_FAILURE() << c.Name << ": no error";
        } catch (const EPgError& e) {
            EXPECT_EQ(e.Message(), c.Error) << c.Name;
            EXPECT_TRUE(e.IsFatalError()) << c.Name;
        }
    }
}

TEST(PgSQLProtocol, SeveralResultSetsAreFetchedOneAfterTheOther) {
    ScriptedProtocol p;
    TPgSQLStatement stmt;
    p.Vio->Feed(RowDescription({"a"}) + DataRow({"1"}) + DataRow({"2"}) + Complete("SELECT 2") +
                RowDescription({"b", "c"}) + DataRow({"x", "y"}) + Complete("SELECT 1") + Ready());
    p.ExecuteStmt(&stmt, "select 1; select 2", qtUnknown);
    // The fetch stops at the first command tag, although the bytes of the second result are
    // already there.
    EXPECT_EQ(FetchAllText(p, stmt), (std::vector<std::string>{"1", "2"}));
    EXPECT_TRUE(p.HasMoreResultSets());
    // The second result's description has replaced the first one's.
    ASSERT_EQ(stmt.FieldsCount(), 2);
    EXPECT_EQ(stmt.Fields()[1].FieldName, "c");
    EXPECT_EQ(FetchAllText(p, stmt), (std::vector<std::string>{"x", "y"}));
    EXPECT_FALSE(p.HasMoreResultSets());
    // Both SELECT tags count towards the same statement: 2 + 1.
    EXPECT_EQ(p.GetRowsAffected(&stmt), 3);
}

TEST(PgSQLProtocol, BindWritesFormatCodesAndDiscardsAFailedMessage) {
    // Prepared INSERT: answers to Parse/Describe/Sync, then to Bind/Execute/Sync.
    ScriptedProtocol p;
    TPgSQLStatement stmt;
    // The answers are ParseComplete, a description of two parameters with the type OIDs 23 and 25,
    // NoData because an INSERT returns no columns, and ReadyForQuery.
    p.Vio->Feed(Msg('1', "") + Msg('t', Int16(2) + Int32(23) + Int32(25)) + Msg('n', "") + Ready());
    p.PrepareStmt(&stmt, "insert into t values ($1, $2)", qtInsert, {});
    EXPECT_TRUE(stmt.PortalName().empty()); // INSERT runs in the unnamed portal
    ASSERT_EQ(stmt.ParamsCount(), 2);
    EXPECT_EQ(stmt.Params()[1].TypeOid, 25u);

    // The fake transport keeps everything written, so the Parse exchange is cut off below to leave
    // only what the Bind call sent.
    const std::string before = p.Vio->Written();
    // Format code 1 is binary. As both parameters agree, one code stands for all of them in the
    // message.
    stmt.Params()[0].FormatCode = 1;
    stmt.Params()[1].FormatCode = 1;
    p.Vio->Feed(Msg('2', "") + Complete("INSERT 0 1") + Ready());
    // The callback writes each value complete with its length. LeaveSizeBlock(false) leaves the 4
    // bytes of the length itself out of the count, as the protocol wants for values, so a 4-byte
    // integer is announced as 4 and not 8.
    p.BindExecutePreparedStmt(
        &stmt,
        [](TPgSQLNet* net, int index, TPgSQLItemDesc&) {
            net->EnterSizeBlock();
            net->WriteInt32(index);
            net->LeaveSizeBlock(false);
        },
        false);
    const std::string sent = p.Vio->Written().substr(before.size());
    // In order: unnamed portal, statement name, one parameter format code (binary), two values of
    // 4 bytes holding the indexes 0 and 1, and one result format code (binary).
    const std::string bind = Msg('B', Str("") + Str(stmt.StatementName()) + Int16(1) + Int16(1) + Int16(2) +
                                          Int32(4) + Int32(0) + Int32(4) + Int32(1) + Int16(1) + Int16(1));
    // Only the start is compared, since the Execute and Sync messages follow in the same output.
    EXPECT_EQ(sent.substr(0, bind.size()), bind);
    EXPECT_EQ(p.GetRowsAffected(&stmt), 1);

    // Mixed formats list every code; a failing callback leaves nothing behind.
    stmt.Params()[1].FormatCode = 0;
    try {
        p.BindExecutePreparedStmt(
            &stmt,
            [](TPgSQLNet* net, int index, TPgSQLItemDesc&) {
                net->WriteInt32(-1);
                // The failure comes at the second parameter, when the message header and the first
                // value, a NULL, have already been written to the buffer.
                if (index == 1) throw Exception("bad value");
            },
            false);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "bad value");
    }
    // A half-built Bind left in the buffer would go out ahead of the next message and put the
    // server out of step.
    EXPECT_EQ(p.Net()->GetWriteBufferSize(), 0);
}

TEST(PgSQLProtocol, SelectPreparedInItsOwnPortalAndStatementIdsWrap) {
    ScriptedProtocol p;
    TPgSQLStatement stmt;
    // An empty parameter list and a row description answer the Describe. Two CloseComplete
    // messages follow before ReadyForQuery, and the session has to accept them as part of
    // preparing.
    p.Vio->Feed(Msg('1', "") + Msg('t', Int16(0)) + RowDescription({"a"}) + Msg('3', "") + Msg('3', "") +
                Ready());
    p.PrepareStmt(&stmt, "select a from t", qtSelect, {});
    EXPECT_EQ(stmt.PortalName(), "PORTAL" + stmt.StatementID());
    EXPECT_EQ(stmt.StatementName(), "PRSTMT" + stmt.StatementID());
    EXPECT_EQ(stmt.FieldsCount(), 1);
    // Here the row description does not switch the session to fetching, as it does in ExecuteStmt:
    // nothing has been executed yet.
    EXPECT_EQ(p.ProtocolState(), psIsReadyForQuery);

    // The next id uses the largest 64-bit value itself, and the one after it must start again at 0
    // and not overflow into a negative number.
    p.SetCounter(std::numeric_limits<std::int64_t>::max());
    const std::string last = p.GenerateStmtID();
    EXPECT_EQ(last.substr(last.size() - 19), "9223372036854775807");
    const std::string wrapped = p.GenerateStmtID();
    EXPECT_EQ(wrapped.back(), '0');
    // The largest value has 19 digits and 0 has one, so the wrapped id is exactly 18 characters
    // shorter. This also rules out a minus sign or other digits before the final '0'.
    EXPECT_EQ(wrapped.size(), last.size() - 18);
}

TEST(PgSQLStatement, TheCallersChoicesAreRefusedWhenTheSessionCouldNotUseThem) {
    TPgSQLStatement fresh;
    // Marked prepared only once the session has named it.
    EXPECT_THROW(fresh.SetPrepared(true), EAssertionFailed);
    EXPECT_FALSE(fresh.Prepared());
    // Sizes are never negative; a refused mode leaves the one before.
    fresh.SetFetchMode(false, 25, 5);
    // Each of the two calls has one bad size, so both arguments are checked. The values read
    // afterwards must be those of the accepted call, 25 and 5.
    EXPECT_THROW(fresh.SetFetchMode(false, -1, 0), EAssertionFailed);
    EXPECT_THROW(fresh.SetFetchMode(false, 25, -5), EAssertionFailed);
    EXPECT_EQ(fresh.FetchSize(), 25);
    EXPECT_EQ(fresh.PrefetchSize(), 5);
    EXPECT_THROW(fresh.SetDescribableParams(-2), EAssertionFailed);

    ScriptedProtocol p;
    TPgSQLStatement stmt;
    // -1 is the one negative value accepted, and it has to be set before PrepareStmt.
    stmt.SetDescribableParams(-1);
    p.Vio->Feed(Msg('1', "") + Msg('t', Int16(0)) + RowDescription({"a"}) + Msg('3', "") + Msg('3', "") +
                Ready());
    p.PrepareStmt(&stmt, "select a from t", qtSelect, {});
    // Accepted now, because PrepareStmt has given the statement its name.
    stmt.SetPrepared(true);
    EXPECT_TRUE(stmt.Prepared());
    // How a prepared statement describes itself was settled by its Parse.
    EXPECT_THROW(stmt.SetDescribableParams(0), EAssertionFailed);
    // A described column's format is the caller's to choose; the
    // description itself is not.
    stmt.Fields()[0].FormatCode = 1;
    EXPECT_EQ(stmt.Fields()[0].FormatCode, 1);
    EXPECT_EQ(stmt.Fields()[0].FieldName, "a");
}

// The session is ready for a query and no COPY is running. Such calls raise EAssertionFailed, a
// mistake of the caller, and not the EPgError used for trouble with the server.
TEST(PgSQLProtocol, CopyCallsOutsideACopyAreCallerErrors) {
    ScriptedProtocol p;
    TPgSQLNet* net = nullptr;
    EXPECT_THROW(p.BeginCopyDataBlock(net), EAssertionFailed);
    EXPECT_THROW(p.PutCopyEnd(), EAssertionFailed);
    std::string row;
    EXPECT_THROW(p.ReadCopyData(row), EAssertionFailed);
}

// The version word starts after the first blank and ends at the next blank or comma, so "9.6.2,"
// gives "9.6.2". Only its first two numbers are kept, here 9 and 6. A text without separators
// gives an empty word and zeros.
TEST(PgSQLProtocolUnit, ServerVersionWordAndNumbers) {
    struct Case {
        const char* Full;
        const char* Word;
        int Major, Minor;
    } cases[] = {
        {"PostgreSQL 13.4 on x86_64-pc-linux-gnu, compiled by gcc", "13.4", 13, 4},
        {"PostgreSQL 9.6.2, compiled by Visual C++", "9.6.2", 9, 6},
        {"PostgreSQL 15.5 (Debian 15.5-0+deb12u1) on x86_64", "15.5", 15, 5},
        {"NoSeparators", "", 0, 0},
    };
    for (const auto& c : cases) {
        std::string word;
        // Starting at -1 shows that the routine writes 0 itself when it finds no version.
        int major = -1, minor = -1;
        postgresql_detail::ParseServerVersion(c.Full, word, major, minor);
        EXPECT_EQ(word, c.Word) << c.Full;
        EXPECT_EQ(major, c.Major) << c.Full;
        EXPECT_EQ(minor, c.Minor) << c.Full;
    }
}

// Names are found whatever their letter case. An unknown name gives 0 and an unknown code page an
// empty name. The way back need not lead to the same page: 50221 gives EUC_JIS_2004, but that name
// gives 20932, its first match in the table.
TEST(PgSQLProtocolUnit, CodePageTableMapsBothWaysFirstMatchWinning) {
    EXPECT_EQ(EncodingToCodePage("utf8"), 65001u);
    EXPECT_EQ(EncodingToCodePage("WIN1252"), 1252u);
    EXPECT_EQ(EncodingToCodePage("ISO_8859_7"), 28597u);
    EXPECT_EQ(EncodingToCodePage("EUC_JIS_2004"), 20932u);
    EXPECT_EQ(EncodingToCodePage(""), 0u);
    EXPECT_EQ(EncodingToCodePage("KLINGON"), 0u);
    EXPECT_EQ(CodePageToEncoding(50221), "EUC_JIS_2004");
    EXPECT_EQ(CodePageToEncoding(28595), "ISO_8859_5");
    EXPECT_EQ(CodePageToEncoding(12345), "");
    EXPECT_EQ(DetectEncoding(), "WIN1252");
}

TEST(PgSQLProtocol, FastPathResultLongerThanTheCallersRoomIsRefused) {
    ScriptedProtocol p;
    // The server answers a 4-byte read with 10 bytes.
    p.Vio->Feed(Msg('V', Int32(10) + "0123456789") + Ready() + Msg('V', Int32(8) + "abcdefgh") + Ready());
    char room[8] = "-------";
    TPgSQLFuncParams in(1);
    TPgSQLFuncParam out;
    out.DataType = fdtBuffer;
    // The result may fill 4 bytes, although the array behind the pointer has 8. The declared size
    // is the limit, not the array.
    out.Size = 4;
    out.VPointer = room;
    EXPECT_THROW(p.CallServerFunc(954, in, out), EPgError);
    // Nothing is copied, not even the first 4 of the 10 bytes.
    EXPECT_STREQ(room, "-------");
    // The refused result and its ReadyForQuery have been read to the end, so the next call finds
    // its own answer.
    EXPECT_EQ(p.ProtocolState(), psIsReadyForQuery);
    // An integer result of an unexpected width is skipped, not misread.
    TPgSQLFuncParam number;
    number.DataType = fdtInteger;
    number.VInteger = 77;
    // The 8 bytes sent are reported in Size, while VInteger keeps the 77 it had before the call.
    p.CallServerFunc(955, in, number);
    EXPECT_EQ(number.Size, 8);
    EXPECT_EQ(number.VInteger, 77);
    EXPECT_EQ(p.ProtocolState(), psIsReadyForQuery);
}

// The row is checked as a whole: the number of values against the row description, each length
// against the bytes left, and the end of the last value against the message length. In the last
// case the declared length also covers the 6 bytes of the following ReadyForQuery, which would
// otherwise be swallowed unnoticed.
TEST(PgSQLReadStream, RowsAreStoredOnlyWhenEveryValueFitsInThem) {
    struct Case {
        const char* Name;
        std::string Row; // the DataRow after its type byte
        const char* Error;
    } cases[] = {
        // 40 bytes that once made the reader allocate 2 GiB for one value.
        {"value longer than its row",
         Int32(4 + 2 + 4 + 30) + Int16(1) + Int32(0x7FFFFFFF) + std::string(30, 'x'),
         "Server message length 2147483647 is out of range"},
        {"negative value length", Int32(4 + 2 + 4) + Int16(1) + Int32(-2),
         "Server message length -2 is out of range"},
        {"length cut short", Int32(4 + 2 + 2) + Int16(1) + Int16(0), "Unexpected server response"},
        // A row that is not its values leaves the reply out of step.
        {"fewer values than fields", Int32(4 + 2) + Int16(0),
         "The number of values in server message 'D' (0) is not the row description's (1): the connection "
         "is out of step"},
        {"more values than fields", Int32(4 + 2 + 5 + 9) + Int16(2) + Int32(1) + "a" + Int32(5) + "extra",
         "The number of values in server message 'D' (2) is not the row description's (1): the connection "
         "is out of step"},
        {"bytes past its values", Int32(4 + 2 + 5 + 6) + Int16(1) + Int32(1) + "a" + Ready(),
         "Server message 'D' ends before the length it declares: the connection is out of step"},
    };
    for (const auto& c : cases) {
        ScriptedProtocol p;
        TPgSQLStatement stmt;
        p.Vio->Feed(RowDescription({"x"}) + "D" + c.Row);
        p.ExecuteStmt(&stmt, "x", qtUnknown);
        ASSERT_EQ(p.ProtocolState(), psStmtFetching) << c.Name;
        try {
            stmt.ReadStream()->ReadNextRow(&p);
            ADD_FAILURE() << c.Name << ": stored";
        } catch (const EPgError& e) {
            EXPECT_EQ(e.Message(), c.Error) << c.Name;
        }
        // A refused row leaves no part of itself in the store, where it could later be fetched as
        // data.
        EXPECT_FALSE(stmt.ReadStream()->HasData()) << c.Name;
    }
    // Rows that are their values are stored and read back in turn.
    ScriptedProtocol p;
    TPgSQLStatement stmt;
    p.Vio->Feed(RowDescription({"x"}) + DataRow({"a"}) + DataRow({"b"}) + Complete("SELECT 2") + Ready());
    p.ExecuteStmt(&stmt, "x", qtUnknown);
    // Both rows are taken from the connection into the store first, and FetchStmt then serves them
    // from there.
    EXPECT_EQ(stmt.ReadStream()->PrefetchStmt(&p), 2);
    std::vector<std::string> values;
    const TFetchFieldProc proc = [&](TPgBufferProvider* src, int size, void*, int, int) {
        values.push_back(size < 0 ? "<null>" : src->ReadString(size));
    };
    EXPECT_EQ(stmt.ReadStream()->FetchStmt(&p, 10, nullptr, proc), 2);
    EXPECT_EQ(values, (std::vector<std::string>{"a", "b"}));
}

TEST(PgSQLReadStream, ValuesSpanningPagesAreReadWhole) {
    ScriptedProtocol p;
    TPgSQLStatement stmt;
    // A result of three columns and no rows gives the statement its fields.
    p.Vio->Feed(RowDescription({"a", "b", "c"}) + Complete("SELECT 0") + Ready());
    p.ExecuteStmt(&stmt, "x", qtUnknown);
    ASSERT_EQ(stmt.FieldsCount(), 3);
    TPgSQLReadStream& stream = *stmt.ReadStream();
    // The store is filled by hand from here on, so whatever the scripted result left in it is
    // removed.
    stream.Clear();
    // With PageDataSize bytes to a page, this value and its length leave 6 bytes free. The NULL
    // after it takes 4, so even the length of "spans" is split, 2 bytes on each page.
    const std::string big(TPgSQLReadStream::PageDataSize - 10, 'a');
    // Longer than any single page, so reading it has to pass over several page ends in one value.
    const std::string huge(3 * TPgSQLReadStream::PageSize, 'h');
    // Three rows of three columns; the first row's third value and the
    // third row's first value cross page ends.
    const std::string data = Int32(static_cast<int>(big.size())) + big + Int32(-1) + Int32(5) + "spans" +
                             Int32(1) + "x" + Int32(-1) + Int32(0) + Int32(static_cast<int>(huge.size())) +
                             huge + Int32(-1) + Int32(3) + "end";
    // The pieces of 40000 bytes end wherever they fall, so a write may stop in the middle of a
    // value or a length.
    for (size_t pos = 0; pos < data.size(); pos += 40000)
        stream.WriteData(data.data() + pos, static_cast<int>(std::min<size_t>(40000, data.size() - pos)));
    // These rows come from WriteData and not from a server's reply, so no command tag marks the
    // last one and the flag is set here.
    stream.SetIsLastRow(true);
    std::vector<std::string> values;
    const TFetchFieldProc proc = [&](TPgBufferProvider* src, int size, void*, int, int) {
        values.push_back(size < 0 ? "<null>" : src->ReadString(size));
    };
    // The store holds bare values without row marks. The nine values become three rows only
    // through the statement's three fields.
    EXPECT_EQ(stream.FetchStmt(&p, 10, nullptr, proc), 3);
    ASSERT_EQ(values.size(), 9u);
    EXPECT_EQ(values[0], big);
    EXPECT_EQ(values[2], "spans");
    // A length of 0 is an empty string, unlike the -1 of the NULL before it.
    EXPECT_EQ(values[5], "");
    EXPECT_EQ(values[6], huge);
    EXPECT_EQ(values[8], "end");
    EXPECT_FALSE(stream.HasData());
    // Cleared, the store takes the next result from its start.
    stream.Clear();
    // 13 bytes are 4 + 1 for the value "1" and 4 for each of two NULLs. The temporary string lives
    // until the call has returned, so its data pointer is valid throughout.
    stream.WriteData((Int32(1) + "1" + Int32(-1) + Int32(-1)).data(), 13);
    values.clear();
    EXPECT_EQ(stream.FetchStmt(&p, 10, nullptr, proc), 1);
    EXPECT_EQ(values, (std::vector<std::string>{"1", "<null>", "<null>"}));
}
