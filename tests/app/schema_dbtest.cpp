// The throwaway database: the application's schema and demo data load, the
// server defaults behave as the program relies on, and each login method the
// cluster offers works (or is refused) as configured.
#include "support/TestDb.h"

#include <gtest/gtest.h>

using testsupport::RunPsql;
using testsupport::RunSuperuserSql;
using testsupport::TestDb;

namespace {

// Runs SQL against the throwaway PostgreSQL database and compares the plain text that comes back,
// with | between columns and t or f for booleans. Schema and data checks use RunSuperuserSql,
// which gives only the text; inserts and logins use RunPsql, whose exit code is checked too, with
// connection options such as those built here. Tests that write do so between begin and rollback,
// so the demo rows stay as they were.
std::string Scram(const std::string& extra = "") {
    return "user=" + TestDb().ScramUser + " password=" + TestDb().ScramPassword + " " + extra;
}

} // namespace

// The sorted names come back as one string, so a missing table and an extra one both fail.
// information_schema.tables lists views too. RecarregaDadosDemo truncates the same eighteen names,
// so a new table concerns both lists.
TEST(TestDatabase, SchemaHasTheEighteenTablesOfTheApplication) {
    EXPECT_EQ(RunSuperuserSql(
                  "select string_agg(table_name, ',' order by table_name) from information_schema.tables "
                  "where table_schema = 'public'"),
              "alertasonoro,aliquotaecf,codigobarra,configuracao,configuracao2,emitente,entrega,entregador,"
              "funcionario,mesa,microterminal,pedido,pedidovenda,produto,produtopedido,solicitacaoconta,"
              "unidademedida,vendedor");
}

TEST(TestDatabase, ServerDefaultsFillSequencesStatusAndTimes) {
    // The returning clause shows what the server put into the omitted columns. Sequences do not go
    // back on rollback, so codpedido is only compared with 0 and the test can be repeated.
    auto r =
        RunPsql("begin;"
                "insert into pedido (dataemisao, datasaida, horasaida, codmesa) values "
                "  (current_date, current_date, '12:00', 1) returning codpedido > 0, numpessoas, exportado, "
                "  datahoraabertura is not null;"
                "rollback;",
                Scram());
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(r.Output, "t|1|f|t");

    r = RunPsql("begin;"
                "insert into produtopedido (codproduto, codpedido) values (1, 999) "
                "  returning situacao, sequencia > 0, codprodutopedido, liberado, quantidade;"
                "rollback;",
                Scram());
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(r.Output, "Válido|t|1|f|0");
}

TEST(TestDatabase, DemoDataHasBothSettingsRowsAndAWeighedProduct) {
    EXPECT_EQ(RunSuperuserSql("select count(*) from configuracao"), "1");
    EXPECT_EQ(
        RunSuperuserSql("select naoimprimirprodutomicroterminal, mtimprimirprodutopedido from configuracao2"),
        "t|f");
    EXPECT_EQ(RunSuperuserSql("select upper(unidademedida) from produto where codproduto = 456"), "KG");
}

// The status filter drops the cancelled line of 100, so valortotal is 10 + 5 = 15. SUM skips the
// null acrescimo and gives 1; COALESCE wraps the sum, not each line, so its 2 is not used here.
// The total is 15 + 1 = 16.
TEST(TestDatabase, OrderTotalsStatementCountsOnlyValidLines) {
    // The totals statement as the program runs it; an acrescimo of 2 when no
    // line has one is the program's own rule.
    auto r =
        RunPsql("begin;"
                "insert into pedido (codpedido, dataemisao, datasaida, horasaida, codmesa) values "
                "  (9001, current_date, current_date, '12:00', 1);"
                "insert into produtopedido (codproduto, codpedido, codprodutopedido, valortotal, acrescimo, "
                "situacao) values "
                "  (1, 9001, 1, 10, 1, 'Válido'), (2, 9001, 2, 5, null, 'Válido'), (3, 9001, 3, 100, 10, "
                "'Cancelado');"
                "update pedido set valortotalproduto = q1.valortotal, acrescimo = q1.acrescimo, "
                "  valortotalnf = q1.valortotal+q1.acrescimo from (select SUM(valortotal) as valortotal, "
                "  COALESCE(sum(acrescimo),2) as acrescimo from produtopedido where codpedido =9001 and "
                "  situacao ='Válido') as q1 where codpedido=9001;"
                "select valortotalproduto, acrescimo, valortotalnf from pedido where codpedido = 9001;"
                "rollback;",
                Scram());
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(r.Output, "15|1|16");
}

TEST(TestDatabase, LoginMethodsWorkAsConfigured) {
    const auto& db = TestDb();
    struct Case {
        const char* name;
        std::string options;
        bool succeeds;
        std::string expected; // output on success, part of the error otherwise
    };
    // sslmode=disable is spelled out because libpq by default tries TLS first. The wrong CA case
    // uses verify-ca, which checks the chain but not the host name, so a name mismatch cannot
    // cause its failure.
    const Case cases[] = {
        {"scram over TCP", Scram("sslmode=disable"), true, "f"},
        {"scram over TLS, verified", Scram("sslmode=verify-full sslrootcert=" + db.CaFile), true, "t"},
        {"scram over TLS, wrong CA", Scram("sslmode=verify-ca sslrootcert=" + db.OtherCaFile), false,
         "certificate verify failed"},
        {"scram, wrong password", "user=" + db.ScramUser + " password=nope sslmode=disable", false,
         "password authentication failed"},
        {"md5", "user=" + db.Md5User + " password=" + db.Md5Password + " sslmode=disable", true, "f"},
        {"cleartext", "user=" + db.ClearUser + " password=" + db.ClearPassword + " sslmode=disable", true,
         "f"},
        {"trust", "user=" + db.TrustUser + " sslmode=disable", true, "f"},
        {"TLS-only login without TLS",
         "user=" + db.TlsUser + " password=" + db.TlsPassword + " sslmode=disable", false,
         "no pg_hba.conf entry"},
        {"TLS-only login with TLS", "user=" + db.TlsUser + " password=" + db.TlsPassword + " sslmode=require",
         true, "t"},
    };
    for (const auto& c : cases) {
        // The filter leaves only this connection's row, so a successful login also shows whether
        // it was encrypted.
        auto r = RunPsql("select ssl from pg_stat_ssl where pid = pg_backend_pid()", c.options);
        if (c.succeeds) {
            EXPECT_EQ(r.ExitCode, 0) << c.name << ": " << r.Output;
            EXPECT_EQ(r.Output, c.expected) << c.name;
        } else {
            // The exit code alone would also accept a failure for another reason, such as a server
            // that is down, so the message is checked as well.
            EXPECT_NE(r.ExitCode, 0) << c.name;
            EXPECT_NE(r.Output.find(c.expected), std::string::npos) << c.name << ": " << r.Output;
        }
    }
}

// An md5 verifier has no $, so split_part returns it whole and substr keeps just the ten
// characters of "mt_md5:md5". That cuts off the mt_scram row, which the second query reads by
// itself.
TEST(TestDatabase, Md5AndScramLoginsReallyUseTheirMethods) {
    // A role's stored verifier decides the method the server asks for.
    EXPECT_EQ(RunSuperuserSql("select rolname || ':' || split_part(rolpassword, '$', 1) from pg_authid "
                              "where rolname in ('mt_md5', 'mt_scram') order by rolname")
                  .substr(0, 10),
              "mt_md5:md5");
    EXPECT_EQ(
        RunSuperuserSql("select split_part(rolpassword, '$', 1) from pg_authid where rolname = 'mt_scram'"),
        "SCRAM-SHA-256");
}
