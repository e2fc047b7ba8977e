// The protocol session against the throwaway PostgreSQL 15 cluster: logins
// with every method and TLS mode, query flows, errors and notices, fatal
// ends, cancel, COPY, large objects and the read-ahead thread.
#include "data/postgresql/PgSQLProtocolUni.h"
#include "data/postgresql/PgSQLReader.h"

#include "data/storage/CLRClasses.h"
#include "support/TestDb.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

using testsupport::TestDb;

namespace {

using Clock = std::chrono::steady_clock;

// Records which SCRAM variant the session chose.
class RecordingProtocol : public TPgSQLProtocol30 {
public:
    // One entry is added per SCRAM exchange, so comparing the vector with a single element also
    // proves that the login did not run the exchange twice.
    std::vector<TScramAuthType> ScramTypes;

protected:
    // The variant is noted before the real exchange starts, so it stays on record even if that
    // exchange throws.
    void AuthenticateScram(const std::string& UserName, const std::string& Password,
                           TScramAuthType Type) override {
        ScramTypes.push_back(Type);
        TPgSQLProtocol30::AuthenticateScram(UserName, Password, Type);
    }
};

// Cases fill this by position, so the field order is part of the contract: {user, password,
// smDisable, "", "no_such_db"} reaches Database by way of an empty CA. An empty Database selects
// the cluster's default one.
struct Login {
    std::string User{}, Password{};
    TSSLMode Mode = smDisable;
    std::string CA{};
    std::string Database{};
    std::string ApplicationName{};
};

// A connected session; the TLS settings live as long as it.
struct Session {
    // Declared ahead of P on purpose: members are destroyed in reverse order, so the protocol,
    // which was given a pointer to these options, goes first.
    TSSLOptions SSL;
    std::unique_ptr<RecordingProtocol> P = std::make_unique<RecordingProtocol>();

    // Connects within the constructor, so a refused login leaves it as an exception and no Session
    // exists. The tests of refused logins rely on this when they build a Session inside ErrorOf or
    // EXPECT_THROW.
    explicit Session(const Login& login) {
        SSL.SetCA(login.CA);
        P->SetSSLOptions(login.Mode, nullptr, &SSL, nullptr, nullptr);
        P->SetUseUnicode(true);
        P->Connect(TestDb().Host, TestDb().Port, 15,
                   login.Database.empty() ? TestDb().Database : login.Database, login.User, login.Password,
                   login.ApplicationName);
        P->SetTimeout(60);
    }
    // Gives the base class interface, so s->X() is called as a client would call it; what the
    // recording subclass adds is reached through s.P.
    TPgSQLProtocol* operator->() { return P.get(); }
};

Login Scram() {
    return {TestDb().ScramUser, TestDb().ScramPassword};
}

// All values of a simple query, row by row, as text ("<null>" for NULL).
std::vector<std::vector<std::string>> Query(TPgSQLProtocol* p, const std::string& sql) {
    TPgSQLStatement stmt;
    p->ExecuteStmt(&stmt, sql, qtUnknown);
    std::vector<std::vector<std::string>> rows;
    // A new row starts whenever field 0 arrives, so the callback depends on the fields of a row
    // coming in order. A negative size means NULL, and then nothing may be read from the source;
    // size 0 is a real, empty string.
    const TFetchFieldProc proc = [&](TPgBufferProvider* src, int size, void*, int, int field) {
        if (field == 0) rows.emplace_back();
        rows.back().push_back(size < 0 ? "<null>" : src->ReadString(size));
    };
    // The largest int as row limit lets a single call take the whole result.
    p->FetchStmt(&stmt, std::numeric_limits<int>::max(), 0, nullptr, proc);
    p->ForgetStmt(&stmt);
    return rows;
}

std::string Scalar(TPgSQLProtocol* p, const std::string& sql) {
    const auto rows = Query(p, sql);
    return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0];
}

// Fetches nothing, so it suits commands whose rows do not matter or whose failure is the point of
// the test.
void Exec(TPgSQLProtocol* p, const std::string& sql) {
    TPgSQLStatement stmt;
    p->ExecuteStmt(&stmt, sql, qtUnknown);
    p->ForgetStmt(&stmt);
}

EPgError ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EPgError& e) {
        return e;
    }
    return EPgError(sLog, "(no error)");
}

} // namespace

// ------------------------------------------------------------------ logins

TEST(PgSQLProtocolDb, LogsInWithEveryMethodAndTlsMode) {
    const auto& db = TestDb();
    struct Case {
        const char* Name;
        Login L;
        bool Tls;
    } cases[] = {
        {"trust", {db.TrustUser, ""}, false},
        {"md5", {db.Md5User, db.Md5Password}, false},
        {"scram-sha-256", {db.ScramUser, db.ScramPassword}, false},
        {"cleartext", {db.ClearUser, db.ClearPassword}, false},
        {"scram over TLS (require)", {db.ScramUser, db.ScramPassword, smRequire}, true},
        {"TLS-only user, prefer", {db.TlsUser, db.TlsPassword, smPrefer}, true},
        {"TLS-only user, allow: second attempt asks for TLS", {db.TlsUser, db.TlsPassword, smAllow}, true},
        {"verify-ca", {db.TlsUser, db.TlsPassword, smVerifyCA, db.CaFile}, true},
        {"verify-full", {db.TlsUser, db.TlsPassword, smVerifyFull, db.CaFile}, true},
        {"md5 over TLS", {db.Md5User, db.Md5Password, smRequire}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Caught inside the loop, so one failing login is reported under its trace name and the
        // remaining cases still run.
        try {
            Session s(c.L);
            EXPECT_EQ(Scalar(s.P.get(), "select current_user"), c.L.User);
            // Asks the server whether this very backend is encrypted instead of trusting the
            // client's own idea of it. That is what proves the "prefer" and "allow" cases ended up
            // on TLS. A boolean comes back as "t" or "f" in text.
            EXPECT_EQ(Scalar(s.P.get(), "select ssl from pg_stat_ssl where pid = pg_backend_pid()"),
                      c.Tls ? "t" : "f");
            EXPECT_EQ(s->GetServerParameter("server_encoding"), "UTF8");
            EXPECT_EQ(s->FMajorServerVersion, 15);
            EXPECT_NE(s->GetBackendPID(), 0);
            s->Disconnect();
        } catch (const Exception& e) {
            ADD_FAILURE() << e.ClassName() << ": " << e.Message();
        }
    }
}

TEST(PgSQLProtocolDb, ScramOverTlsBindsTheChannel) {
    const auto& db = TestDb();
    // Channel binding ties the SCRAM proof to the TLS connection, so the "Plus" variant needs TLS.
    // The same user logs in twice and the transport alone differs, which pins the change of
    // variant on it.
    Session tls({db.ScramUser, db.ScramPassword, smRequire});
    EXPECT_EQ(tls.P->ScramTypes, std::vector<TScramAuthType>{stSha256Plus});
    Session plain({db.ScramUser, db.ScramPassword});
    EXPECT_EQ(plain.P->ScramTypes, std::vector<TScramAuthType>{stSha256});
}

TEST(PgSQLProtocolDb, RefusedLoginsRaiseTheServersFatalError) {
    const auto& db = TestDb();
    struct Case {
        const char* Name;
        Login L;
        const char* Code;
        const char* Text;
    } cases[] = {
        {"scram, wrong password", {db.ScramUser, "wrong"}, "28P01", "password authentication failed"},
        {"md5, wrong password", {db.Md5User, "wrong"}, "28P01", "password authentication failed"},
        {"cleartext, wrong password", {db.ClearUser, "wrong"}, "28P01", "password authentication failed"},
        {"TLS-only user without TLS", {db.TlsUser, db.TlsPassword}, "28000", "no pg_hba.conf entry"},
        {"unknown database",
         {db.ScramUser, db.ScramPassword, smDisable, "", "no_such_db"},
         "3D000",
         "database \"no_such_db\" does not exist"},
    };
    for (const auto& c : cases) {
        // The Session constructor throws during Connect; ErrorOf hands back that error. Code is
        // the SQLSTATE the server sent.
        const EPgError e = ErrorOf([&] { Session s(c.L); });
        EXPECT_EQ(e.ErrorCode(), c.Code) << c.Name << ": " << e.Message();
        EXPECT_TRUE(e.IsFatalError()) << c.Name;
        // A substring is enough here because the server's full text also names things such as the
        // user, which vary from case to case.
        EXPECT_NE(e.Message().find(c.Text), std::string::npos) << c.Name << ": " << e.Message();
    }
}

TEST(PgSQLProtocolDb, VerifyingModesReallyCheckTheCertificate) {
    const auto& db = TestDb();
    // A CA that did not sign the server's certificate.
    EXPECT_THROW(Session({db.TlsUser, db.TlsPassword, smVerifyCA, db.OtherCaFile}), EPgError);
    EXPECT_THROW(Session({db.TlsUser, db.TlsPassword, smVerifyFull, db.OtherCaFile}), EPgError);
    // Verifying needs a CA to verify against.
    const EPgError e = ErrorOf([&] { Session s({db.TlsUser, db.TlsPassword, smVerifyCA}); });
    // Compared in full, unlike the server messages above, because this text is the client's own
    // and speaks of its own option names.
    EXPECT_EQ(e.Message(), "The SSLMode = smVerifyCA requires a CA certificate file (SSLCACert)");
}

// ------------------------------------------------------------------ queries

TEST(PgSQLProtocolDb, SimpleQueriesReportTagsRowCountsAndSeveralResults) {
    Session s(Scram());
    Exec(s.P.get(), "create temp table t (id int primary key, name text)");
    TPgSQLStatement stmt;
    // Produces the ids 1 to 5 with the names n1 to n5, which the later checks count on.
    s->ExecuteStmt(&stmt, "insert into t select g, 'n' || g from generate_series(1, 5) g", qtInsert);
    EXPECT_EQ(s->StatementType(&stmt), "INSERT");
    EXPECT_EQ(s->GetRowsAffected(&stmt), 5);
    // The command tag reads "INSERT 0 5": the first number is the OID field, which is 0 for
    // ordinary tables, and the second is the row count.
    EXPECT_EQ(s->LastInsertOID(&stmt), 0);
    // Clears the 5 left by the insert, so the 3 checked below comes from the update alone.
    s->SetRowsAffected(&stmt, 0);
    s->ExecuteStmt(&stmt, "update t set name = upper(name) where id <= 3", qtUpdate);
    EXPECT_EQ(s->GetRowsAffected(&stmt), 3);

    // Two results from one query text.
    TPgSQLStatement multi;
    s->ExecuteStmt(&multi, "select id from t where id < 3 order by id; select name, id from t where id = 5",
                   qtUnknown);
    std::vector<std::string> values;
    const TFetchFieldProc proc = [&](TPgBufferProvider* src, int size, void*, int, int) {
        values.push_back(src->ReadString(size));
    };
    // The limit of 100 is not reached; the fetch stops after two rows because the first result
    // ends there.
    EXPECT_EQ(s->FetchStmt(&multi, 100, 0, nullptr, proc), 2);
    EXPECT_TRUE(s->HasMoreResultSets());
    // The statement already describes the second result before any of its rows is fetched, so a
    // caller can look at the new columns first.
    EXPECT_EQ(multi.Fields()[0].FieldName, "name");
    EXPECT_EQ(s->FetchStmt(&multi, 100, 0, nullptr, proc), 1);
    // Both fetches append to one flat list. Row 5 still reads "n5" in lower case, since the update
    // stopped at id 3.
    EXPECT_EQ(values, (std::vector<std::string>{"1", "2", "n5", "5"}));
    EXPECT_EQ(s->ProtocolState(), psIsReadyForQuery);
    s->SetRowsAffected(&stmt, 0);
    // The table holds the ids 1 to 5 and the source 4 to 7, so 4 and 5 match while 6 and 7 are
    // new. The tag's count covers both kinds of change.
    s->ExecuteStmt(&stmt,
                   "merge into t using (select g from generate_series(4, 7) g) s on t.id = s.g "
                   "when matched then update set name = 'm' when not matched then insert values (s.g, 'i')",
                   qtUnknown);
    EXPECT_EQ(s->StatementType(&stmt), "MERGE");
    EXPECT_EQ(s->GetRowsAffected(&stmt), 4) << "two rows updated and two inserted";
}

TEST(PgSQLProtocolDb, CursorQueryFetchesInRoundsUntilTheEnd) {
    Session s(Scram());
    // A server-side portal lives no longer than its transaction, so fetching in several rounds
    // needs an explicit one around it.
    Exec(s.P.get(), "begin");
    TPgSQLStatement stmt;
    // The 4 is the number of rows per round and agrees with the limit passed to FetchStmt below.
    stmt.SetFetchMode(false, 4, 0);
    s->ExecuteStmt(&stmt, "select g from generate_series(1, 10) g", qtSelect);
    int total = 0, rounds = 0;
    long sum = 0;
    const TFetchFieldProc proc = [&](TPgBufferProvider* src, int size, void*, int, int) {
        sum += std::stol(src->ReadString(size));
    };
    // Whether more rows follow is known after a fetch, so the test stands at the end of the loop.
    // Ten rows arrive as 4, 4 and 2, which makes three rounds.
    do {
        total += s->FetchStmt(&stmt, 4, 0, nullptr, proc);
        ++rounds;
    } while (!s->NoData(&stmt));
    EXPECT_EQ(total, 10);
    // 1 + 2 + ... + 10 = 55, so no row was skipped or delivered twice across the round borders.
    EXPECT_EQ(sum, 55);
    EXPECT_EQ(rounds, 3);
    // Closed while the transaction that holds the portal is still open; the commit comes after.
    s->CloseStmt(&stmt);
    Exec(s.P.get(), "commit");
}

TEST(PgSQLProtocolDb, ExtendedQueryBindsBinaryAndTextParameters) {
    Session s(Scram());
    TPgSQLStatement stmt;
    // The type OIDs follow the casts in the text: 23 is int4, 25 is text and 20 is int8.
    s->PrepareStmt(&stmt, "select $1::int4 + 1 as n, $2::text || '!' as t, $3::int8 as missing", qtSelect,
                   {23, 25, 20});
    ASSERT_EQ(stmt.ParamsCount(), 3);
    ASSERT_EQ(stmt.FieldsCount(), 3);
    EXPECT_EQ(stmt.Fields()[1].FieldName, "t");
    // Format code 1 means binary. The bind callback must then write parameter 0 as a raw int4,
    // while the others stay in text form.
    stmt.Params()[0].FormatCode = 1;
    stmt.Fields()[0].FormatCode = 1; // int4 back in binary
    // Called per parameter and chooses by index. Each value goes inside a size block, which puts
    // the byte count in front of it. NULL has no bytes at all: it is the bare length -1, so it is
    // written without a block.
    const TBindParamProc bind = [](TPgSQLNet* net, int index, TPgSQLItemDesc&) {
        if (index == 0) {
            net->EnterSizeBlock();
            net->WriteInt32(41);
            net->LeaveSizeBlock(false);
        } else if (index == 1) {
            net->EnterSizeBlock();
            // The length counts bytes and not characters: 1 for "a", 2 for each of the two
            // accented letters and 1 for "o" make 6.
            net->WriteBytes(std::string("a\xC3\xA7\xC3\xA3o").data(), 0, 6);
            net->LeaveSizeBlock(false);
        } else {
            net->WriteInt32(-1);
        }
    };
    std::vector<std::string> values;
    // Must agree with the format codes set above: field 0 was asked for in binary and is read as
    // an int32, the others as text. NULL is tested first because it carries nothing to read.
    const TFetchFieldProc proc = [&](TPgBufferProvider* src, int size, void*, int, int field) {
        if (size < 0)
            values.push_back("<null>");
        else if (field == 0)
            values.push_back(std::to_string(src->ReadInt32()));
        else
            values.push_back(src->ReadString(size));
    };
    // The second round binds the same prepared statement again, which shows that executing and
    // fetching it leaves it reusable.
    for (int round = 0; round < 2; ++round) {
        values.clear();
        s->BindExecutePreparedStmt(&stmt, bind, true);
        EXPECT_EQ(s->FetchStmt(&stmt, 10, 0, nullptr, proc), 1);
        // 41 + 1 = 42, the text comes back with its "!" and the int8 parameter stays NULL.
        EXPECT_EQ(values, (std::vector<std::string>{"42", "a\xC3\xA7\xC3\xA3o!", "<null>"}));
        EXPECT_EQ(stmt.Fields()[0].FormatCode, 1); // the caller's format survived the new description
    }
    s->UnPrepareStmt(&stmt);

    // A prepared INSERT in the unnamed portal, run twice.
    Exec(s.P.get(), "create temp table p (id int)");
    TPgSQLStatement ins;
    // No format code is set for this int4 parameter, so the callback below sends it as decimal
    // digits.
    s->PrepareStmt(&ins, "insert into p values ($1)", qtInsert, {23});
    for (int i = 0; i < 2; ++i) {
        // Reset for each run, so a count of 1 shows what this execution did and not a leftover.
        s->SetRowsAffected(&ins, 0);
        s->BindExecutePreparedStmt(
            &ins,
            [i](TPgSQLNet* net, int, TPgSQLItemDesc&) {
                const std::string text = std::to_string(i);
                net->EnterSizeBlock();
                net->WriteBytes(text.data(), 0, static_cast<int>(text.size()));
                net->LeaveSizeBlock(false);
            },
            false);
        EXPECT_EQ(s->GetRowsAffected(&ins), 1);
    }
    s->UnPrepareStmt(&ins);
    EXPECT_EQ(Scalar(s.P.get(), "select count(*) from p"), "2");
}

// With descriptions kept, a statement left over from an earlier session is
// never handed to a later one: the session that made it ended with it.
TEST(PgSQLProtocolDb, StatementsOfAnEarlierSessionAreNeverRunAgain) {
    Session s(Scram());
    // Unprepared statements may now stay idle for reuse under the same text, which is the
    // situation this test is about.
    s->SetKeepDescriptions(true);
    // The same text is prepared three times below, so a lookup by text would find an older
    // statement if one were still on offer.
    const std::string insert = "insert into k values (1)";
    auto run = [&](TPgSQLStatement& stmt) {
        s->BindExecutePreparedStmt(
            &stmt, [](TPgSQLNet*, int, TPgSQLItemDesc&) {}, false);
    };
    Exec(s.P.get(), "create temp table k (id int)");
    TPgSQLStatement old;
    s->PrepareStmt(&old, insert, qtInsert, {});
    run(old);

    s->Disconnect();
    // Reset comes between Disconnect and Connect, so the same protocol object starts the second
    // session afresh.
    s->Reset();
    s->Connect(TestDb().Host, TestDb().Port, 15, TestDb().Database, TestDb().ScramUser,
               TestDb().ScramPassword, "");
    // The first temporary table vanished with its session, so the second session needs one of its
    // own.
    Exec(s.P.get(), "create temp table k (id int)");
    TPgSQLStatement current, next;
    s->PrepareStmt(&current, insert, qtInsert, {});
    run(current);
    // Done before "next" is prepared: if this put the dead statement up for reuse, "next" could
    // pick it up and its execution would fail.
    s->UnPrepareStmt(&old); // its statement is gone with its session
    s->UnPrepareStmt(&current);
    s->PrepareStmt(&next, insert, qtInsert, {});
    run(next);
    run(next);
    s->UnPrepareStmt(&next);
    // One row from "current" and two from "next". The row inserted by "old" went into the table of
    // the first session.
    EXPECT_EQ(Scalar(s.P.get(), "select count(*) from k"), "3");
    // "current" and "next" leave a single idle statement between them, and "old" adds none.
    EXPECT_EQ(s->IdleStatementCount(), 1);
}

TEST(PgSQLProtocolDb, ClosesOfFinishedStatementsRideWithTheNextRequest) {
    Session s(Scram());
    constexpr int INV_READWRITE = 0x60000;
    // The view lists the prepared statements of the asking session. It is read with a simple
    // query, which prepares nothing and so does not count itself.
    auto prepared = [&] { return Scalar(s.P.get(), "select count(*) from pg_prepared_statements"); };
    // Runs one statement from prepare to unprepare. The close is left waiting at the end, and
    // whatever the test sends next has to carry it.
    auto runAndUnprepare = [&](const std::string& sql, TParsedSQLType kind) {
        TPgSQLStatement stmt;
        s->PrepareStmt(&stmt, sql, kind, {});
        s->BindExecutePreparedStmt(
            &stmt, [](TPgSQLNet*, int, TPgSQLItemDesc&) {}, kind == qtSelect);
        // A select has a row to take before the statement is given up. Its value is of no
        // interest, so the callback is empty.
        if (kind == qtSelect) s->FetchStmt(&stmt, 10, 0, nullptr, TFetchFieldProc());
        s->UnPrepareStmt(&stmt);
        s->ForgetStmt(&stmt);
    };
    // Followed by a simple query: the statement is closed before it runs.
    runAndUnprepare("select 1", qtSelect);
    // Zero proves the order on the wire: had the close followed the query, the view would still
    // list "select 1".
    EXPECT_EQ(prepared(), "0");
    Exec(s.P.get(), "create temp table c (id int)");
    runAndUnprepare("insert into c values (1)", qtInsert);
    EXPECT_EQ(prepared(), "0");
    // Followed by another extended statement, then by a function call.
    runAndUnprepare("insert into c values (2)", qtInsert);
    runAndUnprepare("select 2", qtSelect);
    // Large object calls want a transaction. The begin is sent first, so the close of the next
    // insert is still waiting when lo_create goes out as a function call.
    Exec(s.P.get(), "begin");
    runAndUnprepare("insert into c values (3)", qtInsert);
    const std::uint32_t oid = s->lo_create(INV_READWRITE);
    EXPECT_NE(oid, 0u);
    EXPECT_EQ(s->lo_unlink(oid), 1);
    Exec(s.P.get(), "commit");
    EXPECT_EQ(prepared(), "0");
    // Each insert left exactly one row, so carrying the closes along neither lost nor repeated a
    // statement.
    EXPECT_EQ(Scalar(s.P.get(), "select string_agg(id::text, ',' order by id) from c"), "1,2,3");
    // A session ended with closes still waiting ends cleanly.
    runAndUnprepare("select 3", qtSelect);
}

TEST(PgSQLProtocolDb, ServerErrorMidFlowLeavesTheSessionUsable) {
    Session s(Scram());
    std::vector<std::string> values;
    const EPgError e =
        ErrorOf([&] { values = {Scalar(s.P.get(), "select 10 / (5 - g) from generate_series(1, 9) g")}; });
    EXPECT_EQ(e.ErrorCode(), "22012");
    EXPECT_EQ(e.Severity(), sError);
    // The client has read on past the error to the server's ready message. Without that, the next
    // query would meet the remains of this one.
    EXPECT_EQ(s->ProtocolState(), psIsReadyForQuery);
    EXPECT_EQ(Scalar(s.P.get(), "select 42"), "42");

    const EPgError syntax = ErrorOf([&] { Exec(s.P.get(), "selec 1"); });
    EXPECT_EQ(syntax.ErrorCode(), "42601");
    // Positions count characters from 1, and the misspelt word opens the text.
    EXPECT_EQ(syntax.Position(), 1);
    EXPECT_EQ(Scalar(s.P.get(), "select 'still here'"), "still here");

    // The extended flow too.
    TPgSQLStatement stmt;
    EXPECT_EQ(ErrorOf([&] { s->PrepareStmt(&stmt, "select nope from nowhere", qtSelect, {}); }).ErrorCode(),
              "42P01");
    // A failed prepare must not leave a name behind, or a later unprepare would try to close a
    // statement the server does not have.
    EXPECT_TRUE(stmt.StatementID().empty());
    EXPECT_EQ(Scalar(s.P.get(), "select 1"), "1");
}

TEST(PgSQLProtocolDb, NoticesReachTheirHandler) {
    Session s(Scram());
    std::vector<std::string> notices;
    // The handler receives a list, since several notices may be handed over together; their order
    // is that of the raises.
    s->FOnNotice = [&](TPgErrors& list) {
        for (int i = 0; i < list.Count(); ++i)
            notices.push_back(list.GetError(i)->Message());
    };
    Exec(s.P.get(), "do $$ begin raise notice 'first'; raise warning 'second'; end $$");
    EXPECT_EQ(notices, (std::vector<std::string>{"first", "second"}));
    // The same handler has to be reached in this mode too. The list is emptied first so the
    // earlier notices cannot satisfy the check.
    s->SetImmediateNotices(true);
    notices.clear();
    Exec(s.P.get(), "do $$ begin raise notice 'now'; end $$");
    EXPECT_EQ(notices, (std::vector<std::string>{"now"}));
}

TEST(PgSQLProtocolDb, FatalErrorFromTheServerEndsTheSession) {
    Session s(Scram());
    // Ended from a separate superuser connection while this session is idle, so the client learns
    // of it when it sends its next request.
    testsupport::RunSuperuserSql("select pg_terminate_backend(" + std::to_string(s->GetBackendPID()) + ")");
    const EPgError e = ErrorOf([&] { Exec(s.P.get(), "select 1"); });
    EXPECT_TRUE(e.IsFatalError()) << e.Message();
    // 57P01 is the server's own code for an administrator's shutdown. Seeing it means the final
    // message was read, not just a broken connection noticed.
    EXPECT_EQ(e.ErrorCode(), "57P01") << e.Message();
}

TEST(PgSQLProtocolDb, CancelStopsALongStatement) {
    const auto& db = TestDb();
    // A cancel request travels over a connection of its own, so it is tried from a plain session
    // and from one that requires TLS.
    for (const Login& login : {Scram(), Login{db.TlsUser, db.TlsPassword, smRequire}}) {
        Session s(login);
        const auto start = Clock::now();
        // The server ignores a cancel that comes before the statement runs:
        // it comes once the session's backend is busy with it.
        const std::string running =
            "select count(*) from pg_stat_activity where pid = " + std::to_string(s->GetBackendPID()) +
            " and state = 'active' and query like 'select pg_sleep%'";
        // Needs its own thread because this one is blocked inside pg_sleep. It polls until the
        // server shows the statement as active and then sends the cancel.
        auto canceller = std::async(std::launch::async, [&] {
            EXPECT_TRUE(testsupport::WaitUntil([&] { return testsupport::RunSuperuserSql(running) == "1"; }));
            s->RequestCancel();
        });
        const EPgError e = ErrorOf([&] { Exec(s.P.get(), "select pg_sleep(20)"); });
        // Waits for the canceller before the session it uses goes out of scope, and rethrows
        // anything it threw.
        canceller.get();
        EXPECT_EQ(e.ErrorCode(), "57014") << e.Message();
        // Well under the 20 seconds of the sleep, so the statement was cut short and did not run
        // to its end.
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 10.0);
        EXPECT_EQ(Scalar(s.P.get(), "select 'after cancel'"), "after cancel");
    }
}

// ------------------------------------------------------------------ COPY, large objects

TEST(PgSQLProtocolDb, CopyInAndOut) {
    Session s(Scram());
    Exec(s.P.get(), "create temp table c (id int, name text)");
    int copied = -1;
    // The order is fixed: the statement switches the session to copy-in, the blocks follow, and
    // PutCopyEnd closes the stream and collects the server's verdict. The row count is read after
    // that. If PutCopyEnd throws, "copied" keeps its old value.
    auto copyIn = [&](const std::vector<std::string>& blocks) {
        TPgSQLStatement stmt;
        s->ExecuteStmt(&stmt, "copy c from stdin", qtUnknown);
        EXPECT_EQ(s->ProtocolState(), psCopyIn);
        for (const auto& b : blocks) {
            TPgSQLNet* net = nullptr;
            // Hands out the connection's writer through the reference. The bytes go straight into
            // the open message, which EndCopyDataBlock completes.
            s->BeginCopyDataBlock(net);
            net->WriteBytes(b.data(), 0, static_cast<int>(b.size()));
            s->EndCopyDataBlock();
        }
        s->PutCopyEnd();
        copied = s->GetRowsAffected(&stmt);
        s->ForgetStmt(&stmt);
    };
    // The second row is split between two blocks, "tw" and "o", because block borders mean nothing
    // to the server. \N stands for NULL and the line \. marks the end of the data.
    copyIn({"1\tone\n2\ttw", "o\n3\t\\N\n", "\\.\n"});
    EXPECT_EQ(s->ProtocolState(), psIsReadyForQuery);
    EXPECT_EQ(copied, 3) << "the COPY tag keeps its count";
    EXPECT_EQ(Query(s.P.get(), "select id, name from c order by id"),
              (std::vector<std::vector<std::string>>{{"1", "one"}, {"2", "two"}, {"3", "<null>"}}));

    // A row the server rejects: the error comes from PutCopyEnd and the
    // session goes on.
    const EPgError e = ErrorOf([&] { copyIn({"4\tfour\nnot a number\tx\n", "\\.\n"}); });
    EXPECT_EQ(e.ErrorCode(), "22P02") << e.Message();
    // COPY takes effect as a whole: the valid row 4 in front of the bad line is gone as well.
    EXPECT_EQ(Scalar(s.P.get(), "select count(*) from c"), "3");

    TPgSQLStatement out;
    s->ExecuteStmt(&out, "copy (select id, name from c order by id) to stdout", qtUnknown);
    EXPECT_EQ(s->ProtocolState(), psCopyOut);
    std::string data, all;
    // Reads until the call returns false. The command tag follows the last data, so the row count
    // below is looked at after the loop.
    while (s->ReadCopyData(data))
        all += data;
    EXPECT_EQ(s->GetRowsAffected(&out), 3);
    s->ForgetStmt(&out);
    EXPECT_EQ(all, "1\tone\n2\ttwo\n3\t\\N\n");
    EXPECT_EQ(Scalar(s.P.get(), "select 'after copy'"), "after copy");
}

TEST(PgSQLProtocolDb, LargeObjectCreateWriteReadTruncateUnlink) {
    Session s(Scram());
    constexpr int INV_READWRITE = 0x60000;
    // Descriptors from lo_open are valid until the transaction ends, so the whole sequence runs
    // inside one.
    Exec(s.P.get(), "begin");
    const std::uint32_t oid = s->lo_create(INV_READWRITE);
    ASSERT_NE(oid, 0u);
    const int fd = s->lo_open(oid, INV_READWRITE);
    ASSERT_GE(fd, 0);
    std::vector<std::uint8_t> data(100000);
    // Every seventh byte is zero and the rest follow the low byte of the index. Code that treated
    // the data as a C string would stop at the very first byte.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i % 7 == 0 ? 0 : i); // zero bytes included
    EXPECT_EQ(s->lo_write(fd, data.data(), static_cast<int>(data.size())), 100000);
    EXPECT_EQ(s->lo_tell(fd), 100000);
    // Whence 0 counts from the start. Without going back, the read below would begin at position
    // 100000 and return nothing.
    EXPECT_EQ(s->lo_lseek(fd, 0, 0), 0);
    // Twice the size of the object, so the read has to report the 100000 bytes that exist and not
    // the 200000 asked for.
    std::vector<std::uint8_t> back(200000, 0xEE);
    EXPECT_EQ(s->lo_read(fd, back.data(), 200000), 100000);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
    EXPECT_EQ(s->lo_read(fd, back.data(), 10), 0); // at the end
    EXPECT_EQ(s->lo_read(fd, back.data(), 0), 0);
    EXPECT_EQ(s->lo_truncate(fd, 10), 0);
    // Whence 2 counts from the end, and the call returns the new position, which here is the size
    // left after the truncation.
    EXPECT_EQ(s->lo_lseek(fd, 0, 2), 10);
    EXPECT_EQ(s->lo_close(fd), 0);
    EXPECT_EQ(s->lo_unlink(oid), 1);
    Exec(s.P.get(), "commit");
    EXPECT_NE(s->LargeObjectsAPI()->lo_truncate, 0u);
    // A server error inside a function call is raised and the session goes on.
    Exec(s.P.get(), "begin");
    // The object was unlinked and that was committed, so opening it gives 42704, undefined object.
    EXPECT_EQ(ErrorOf([&] { s->lo_open(oid, INV_READWRITE); }).ErrorCode(), "42704");
    // The error left the transaction aborted, and the server refuses queries in that state until a
    // rollback.
    Exec(s.P.get(), "rollback");
    EXPECT_EQ(Scalar(s.P.get(), "select 7"), "7");
}

// ------------------------------------------------------------------ big rows, read-ahead

TEST(PgSQLProtocolDb, RowsStraddlingTheReceiveBufferAreReadWhole) {
    Session s(Scram());
    // Row g repeats the letter 'A' + g for 30000 + g * 7919 characters and adds "end"; for g = 9
    // that is 101274 in total. The uneven growth moves the row borders to different places in the
    // buffer.
    const auto rows = Query(
        s.P.get(), "select g, repeat(chr(65 + g), 30000 + g * 7919) || 'end' from generate_series(0, 9) g");
    ASSERT_EQ(rows.size(), 10u);
    for (int g = 0; g < 10; ++g) {
        const std::string& v = rows[static_cast<size_t>(g)][1];
        EXPECT_EQ(v.size(), static_cast<size_t>(30000 + g * 7919 + 3));
        // The first letter and the "end" at the tail show that the value starts and stops where it
        // should, which its length alone would not.
        EXPECT_EQ(v.front(), static_cast<char>('A' + g));
        EXPECT_EQ(v.substr(v.size() - 3), "end");
    }
    const std::string big = Scalar(s.P.get(), "select repeat('xy', 150000)");
    EXPECT_EQ(big.size(), 300000u);
}

namespace {

// Fetches the first block from the network, then the rest through the
// statement's read stream, with the background thread or synchronously.
struct ReadAheadResult {
    int Rows = 0;
    long long Sum = 0;
    // Starts true and can only drop to false, so a single damaged text anywhere in the result is
    // remembered.
    bool TextOk = true;
};

// Expects an integer in the first column and fifty "v" in the second. The same callback serves the
// direct fetch and the stream, so the totals cover both and a gap or overlap at the handover would
// show.
ReadAheadResult FetchWithReadAhead(TPgSQLProtocol* p, const std::string& sql, bool thread, int blockRows) {
    ReadAheadResult r;
    TPgSQLStatement stmt;
    const TFetchFieldProc proc = [&](TPgBufferProvider* src, int size, void*, int, int field) {
        const std::string v = src->ReadString(size);
        if (field == 0)
            r.Sum += std::stoll(v);
        else if (v != std::string(50, 'v'))
            r.TextOk = false;
    };
    p->ExecuteStmt(&stmt, sql, qtUnknown);
    r.Rows = p->FetchStmt(&stmt, blockRows, 0, nullptr, proc);
    // A result that ended within the first block has nothing left to read ahead, and the stream is
    // not touched.
    if (!p->NoData(&stmt)) {
        TPgSQLReadStream* stream = stmt.ReadStream();
        // The stream is tied to this protocol and given the connection's text settings before it
        // is filled, so strings read from it decode like those read directly.
        stream->Reset(p);
        stream->FUseUnicode = p->Net()->UseUnicode();
        stream->FClientEncoding = p->Net()->ClientEncoding();
        if (thread)
            p->Reader()->Run(stream);
        else
            stream->PrefetchStmt(p);
        int n;
        // A block shorter than asked for marks the end. With 30000 rows in blocks of 700, the
        // stream gives 41 full blocks and then 600 rows. When the rows divide evenly, as 5000 by
        // 100 do, the last call returns 0.
        do {
            n = stream->FetchStmt(p, blockRows, nullptr, proc);
            r.Rows += n;
        } while (n == blockRows);
        EXPECT_FALSE(stream->HasData());
    }
    p->ForgetStmt(&stmt);
    return r;
}

} // namespace

TEST(PgSQLProtocolDb, ReadAheadDeliversEveryRowWithOrWithoutItsThread) {
    Session s(Scram());
    const std::string sql = "select g, repeat('v', 50) from generate_series(1, 30000) g";
    // Both ways run on one session, so the second also depends on the first having left the
    // connection in order.
    for (bool thread : {true, false}) {
        SCOPED_TRACE(thread ? "thread" : "synchronous");
        const ReadAheadResult r = FetchWithReadAhead(s.P.get(), sql, thread, 700);
        EXPECT_EQ(r.Rows, 30000);
        // The sum of 1 to 30000; a lost row made up for by a repeated one would pass the count but
        // not this.
        EXPECT_EQ(r.Sum, 30000LL * 30001 / 2);
        EXPECT_TRUE(r.TextOk);
        // The session is free again once the result has been read.
        TPgSQLProtocolLock lock(s.P.get());
        EXPECT_EQ(Scalar(s.P.get(), "select 'next'"), "next");
    }
}

TEST(PgSQLProtocolDb, ReadAheadFailureReachesTheConsumer) {
    Session s(Scram());
    const EPgError e = ErrorOf([&] {
        // The divisor becomes zero at g = 20000, far beyond the first block of 500, so the failure
        // happens during the read-ahead. It has to travel from the background thread to the
        // caller's fetch.
        FetchWithReadAhead(s.P.get(),
                           "select 100 / (20000 - g), repeat('v', 50) from generate_series(1, 30000) g", true,
                           500);
    });
    EXPECT_EQ(e.ErrorCode(), "22012") << e.Message();
    {
        // Taken before the next query because the connection is shared with the read-ahead thread.
        TPgSQLProtocolLock lock(s.P.get());
        EXPECT_EQ(Scalar(s.P.get(), "select 'usable'"), "usable");
    }
}

TEST(PgSQLProtocolDb, NewQueryWaitsForTheReadAheadToFinish) {
    Session s(Scram());
    TPgSQLStatement stmt;
    int seen = 0;
    const TFetchFieldProc proc = [&](TPgBufferProvider* src, int size, void*, int, int) {
        src->ReadString(size);
        ++seen;
    };
    s->ExecuteStmt(&stmt, "select g from generate_series(1, 50000) g", qtUnknown);
    // Takes 10 rows directly and leaves 49990 for the background thread.
    s->FetchStmt(&stmt, 10, 0, nullptr, proc);
    TPgSQLReadStream* stream = stmt.ReadStream();
    stream->Reset(s.P.get());
    s->Reader()->Run(stream);
    // Lock waits for the thread to store the whole result.
    {
        TPgSQLProtocolLock lock(s.P.get());
        // Holding the lock means the thread has finished with the connection, so the last row must
        // already be in the stream although the caller has taken none of its rows.
        EXPECT_TRUE(stream->IsLastRow());
        EXPECT_EQ(Scalar(s.P.get(), "select 'queued'"), "queued");
    }
    int n;
    // These rows come out of the stream's own storage, so the query run in between has not
    // disturbed them. Here the loop goes on until a fetch returns 0.
    while ((n = stream->FetchStmt(s.P.get(), 1000, nullptr, proc)) > 0) {
    }
    EXPECT_EQ(seen, 50000);
    s->ForgetStmt(&stmt);
}

TEST(PgSQLProtocolDb, DestroyingTheSessionEndsAnIdleReadAheadThread) {
    // Held by pointer so that the moment of destruction can be chosen and timed.
    auto s = std::make_unique<Session>(Scram());
    EXPECT_EQ(
        FetchWithReadAhead(s->P.get(), "select g, repeat('v', 50) from generate_series(1, 5000) g", true, 100)
            .Rows,
        5000);
    const auto start = Clock::now();
    s.reset();
    // The thread has no work left at this point. Destruction has to wake and end it; waiting on a
    // thread that sleeps on would break the limit.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 5.0);
}

// ------------------------------------------------------------------ notifications

TEST(PgSQLProtocolDb, WaitingLoopDeliversNotificationsUntilTerminated) {
    Session listener(Scram());
    Session sender(Scram());
    // Finished before the sender starts, so the server keeps its notifications for this session
    // even if the waiting loop is not running yet.
    Exec(listener.P.get(), "listen orders");
    // Guards "received", which the handler fills on the waiting thread while this thread polls its
    // size.
    std::mutex lock;
    std::vector<std::string> received;
    listener->FOnNotification = [&](const std::string& channel, int pid, const std::string& payload) {
        std::lock_guard<std::mutex> g(lock);
        received.push_back(channel + ":" + payload + ":" + (pid == sender->GetBackendPID() ? "sender" : "?"));
    };
    // The call blocks until it is told to stop, hence its own thread.
    auto waiting = std::async(std::launch::async, [&] { listener->ProcessMessageQueue(0, false, true); });
    Exec(sender.P.get(), "notify orders, 'table 7'");
    Exec(sender.P.get(), "select pg_notify('orders', 'table 9')");
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        {
            // The inner block releases the lock before the sleep, so the handler can add entries
            // meanwhile. The deadline keeps a lost notification from hanging the test.
            std::lock_guard<std::mutex> g(lock);
            if (received.size() >= 2 || Clock::now() > deadline) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    listener->TerminateMessageLoop();
    // Checked with a time limit, since get() on a loop that ignored the request would wait
    // forever.
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    waiting.get();
    // Read without the lock because the waiting thread has ended. The order is that of the two
    // sends, and "sender" confirms the process id that came with each.
    EXPECT_EQ(received, (std::vector<std::string>{"orders:table 7:sender", "orders:table 9:sender"}));
    EXPECT_EQ(Scalar(listener.P.get(), "select 'listener free'"), "listener free");
}

// Servers from version 14 on refuse protocol 2.0 at session start; the
// client reports the server's own words, read in the 2.0 error form.
TEST(PgSQLProtocol, AServerWithoutProtocol20RefusesItInItsOwnWords) {
    TPgSQLProtocol20 p;
    TSSLOptions ssl;
    p.SetSSLOptions(smDisable, nullptr, &ssl, nullptr, nullptr);
    try {
        p.Connect(TestDb().Host, TestDb().Port, 15, TestDb().Database, TestDb().ScramUser,
                  TestDb().ScramPassword, "");
        ADD_FAILURE() << "a 2.0 session was accepted";
    } catch (const EPgError& e) {
        // In the 2.0 form an error is one string that begins with its severity, so this also
        // checks that the severity was taken out of the text.
        EXPECT_EQ(e.Severity(), sFatal);
        EXPECT_NE(e.Message().find("unsupported frontend protocol 2.0"), std::string::npos) << e.Message();
    }
}
