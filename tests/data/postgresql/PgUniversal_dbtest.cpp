// TUniConnection and TUniQuery over the PostgreSQL provider against the
// throwaway cluster, the way the order-taking application uses them: open
// with parameters, locate, add conditions, cached appends with server
// defaults written back with ApplyUpdates, edits, and keys from sequences.
#include "data/access/DASQLMonitor.h"
#include "data/access/DAUpdateSQL.h"
#include "data/access/Uni.h"
#include "data/postgresql/PgSQLProtocolUni.h"
#include "data/postgresql/PgServicesUni.h"
#include "data/postgresql/PostgreSQLUniProvider.h"

#include "framework/DateTime.h"
#include "platform/ScopeExit.h"
#include "support/TestDb.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

using testsupport::TestDb;

namespace {

struct PgUniversal : pgtest::UniQueryTest {

    void SetUp() override {
        Conn = pgtest::TestDbConnection();
        Conn->Connect();
    }
    void TearDown() override { Conn.reset(); }
};

} // namespace

TEST_F(PgUniversal, OpensWithParametersLocatesAndAddsConditions) {
    auto q = Query("SELECT codmesa, nome, status,codpedido FROM mesa where nome = :nome");
    q->ParamByName("NOME")->SetValue(Variant("10"));
    q->Open();
    EXPECT_EQ(q->RecordCount(), 1);
    EXPECT_EQ(q->FieldByName("codmesa")->AsInteger(), 10);
    q->Close();

    auto p = Query(
        "SELECT p.codproduto, p.descricao, p.comissao, p.preco, cb.codigobarra FROM produto p LEFT JOIN "
        "codigobarra cb ON cb.codproduto=p.codproduto");
    p->Open();
    EXPECT_EQ(p->RecordCount(), 7);
    EXPECT_TRUE(p->Locate("codigobarra", Variant("0000000001236"), 0));
    EXPECT_EQ(p->FieldByName("codproduto")->AsInteger(), 123);
    EXPECT_DOUBLE_EQ(p->FieldByName("preco")->AsFloat(), 4.0);
    EXPECT_TRUE(p->Locate("codproduto", Variant(456), 0));
    EXPECT_EQ(p->FieldByName("descricao")->AsString(), "Buffet por Quilo");
    p->Close();

    auto e = Query("SELECT codentregador, nome, usuario, senha FROM entregador");
    e->AddWhere("usuario =77");
    e->Open();
    EXPECT_EQ(e->RecordCount(), 1);
    EXPECT_EQ(e->FieldByName("nome")->AsString(), "Diego Entregas");
    e->Close();
    e->DeleteWhere();
    e->AddWhere("codentregador = 2");
    e->Open();
    EXPECT_EQ(e->RecordCount(), 0);
}

TEST_F(PgUniversal, CachedAppendTakesServerDefaultsAndInsertsOneRow) {
    Exec("delete from alertasonoro where texto like 'pgprovider test%'");
    auto q = Query("SELECT codalertasonoro, texto, tocado FROM alertasonoro where codalertasonoro =0");
    q->SetCachedUpdates(true);
    q->Options().SetDefaultValues(true);
    q->Open();
    EXPECT_EQ(q->RecordCount(), 0);
    q->Append();
    const int key = q->FieldByName("codalertasonoro")->AsInteger(); // nextval evaluated at append
    EXPECT_GT(key, 0);
    EXPECT_FALSE(q->FieldByName("tocado")->AsBoolean());
    q->FieldByName("texto")->SetAsString("pgprovider test Mesa 10");
    q->Post();
    q->ApplyUpdates();
    EXPECT_EQ(Scalar("select count(*) from alertasonoro where texto = 'pgprovider test Mesa 10'"), "1");
    EXPECT_EQ(Scalar("select codalertasonoro from alertasonoro where texto = 'pgprovider test Mesa 10'"),
              std::to_string(key));
    Exec("delete from alertasonoro where texto like 'pgprovider test%'");
}

TEST_F(PgUniversal, CachedEditsOfOrderLinesReachTheTable) {
    Exec("delete from produtopedido where codpedido = 9901");
    Exec("insert into produtopedido (codproduto, codpedido, codprodutopedido, valortotal) values (1, 9901, "
         "1, 8.5)");
    auto q =
        Query("SELECT codproduto, codpedido, quantidade, valortotal, codprodutopedido, situacao, sequencia, "
              "liberado FROM produtopedido where codproduto =:codproduto and codpedido =:codpedido and "
              "codprodutopedido =:codprodutopedido");
    q->SetCachedUpdates(true);
    q->ParamByName("codproduto")->SetValue(Variant(1));
    q->ParamByName("codpedido")->SetValue(Variant(9901));
    q->ParamByName("codprodutopedido")->SetValue(Variant(1));
    q->Open();
    ASSERT_EQ(q->RecordCount(), 1);
    q->Edit();
    q->FieldByName("liberado")->SetAsBoolean(true);
    q->FieldByName("quantidade")->SetAsFloat(2.5);
    q->Post();
    q->ApplyUpdates();
    EXPECT_EQ(Scalar("select liberado::text || ' ' || quantidade from produtopedido where codpedido = 9901"),
              "true 2.5");

    q->Append();
    q->FieldByName("codproduto")->SetAsInteger(2);
    q->FieldByName("codpedido")->SetAsInteger(9901);
    q->FieldByName("codprodutopedido")->SetAsInteger(2);
    q->FieldByName("valortotal")->SetAsFloat(6);
    q->Post();
    q->ApplyUpdates();
    EXPECT_EQ(Scalar("select count(*) from produtopedido where codpedido = 9901"), "2");
    EXPECT_EQ(Scalar("select situacao from produtopedido where codpedido = 9901 and codprodutopedido = 2"),
              "Válido"); // the column's default
    Exec("delete from produtopedido where codpedido = 9901");
}

TEST_F(PgUniversal, KeySequenceDrawsTheKeyInsideTheInsert) {
    Exec("create temp table seqt (id int primary key, name text)");
    Exec("create temp sequence seqt_id");
    for (const char* mode : {"smPost", "smInsert"}) {
        SCOPED_TRACE(mode);
        auto q = Query("select id, name from seqt");
        q->SpecificOptions().SetValue("KeySequence", "seqt_id");
        q->SpecificOptions().SetValue("SequenceMode", mode);
        q->SetKeyFields("id");
        q->Open();
        q->Append();
        q->FieldByName("name")->SetAsString(mode);
        q->Post();
        EXPECT_GT(q->FieldByName("id")->AsInteger(), 0);
        EXPECT_EQ(Scalar(std::string("select id from seqt where name = '") + mode + "'"),
                  q->FieldByName("id")->AsString());
    }
    EXPECT_EQ(Scalar("select count(*) from seqt"), "2");
}

// An update object with an insert text of its own writes no NEXTVAL: the
// key is drawn by a statement of its own before the insert, which then
// carries it.
TEST_F(PgUniversal, KeySequenceWithAnUpdateObjectsInsertDrawsTheKeyFirst) {
    Exec("create temp table seqk (id int not null primary key, name text)");
    Exec("create temp sequence seqk_id start 7");
    TUniUpdateSQL update(nullptr);
    update.SetInsertSQL("insert into seqk (id, name) values (:id, :name)");
    auto q = Query("select id, name from seqk");
    q->SpecificOptions().SetValue("KeySequence", "seqk_id");
    q->SpecificOptions().SetValue("SequenceMode", "smPost");
    q->SetKeyFields("id");
    q->SetUpdateObject(&update);
    q->Open();
    q->Append();
    q->FieldByName("name")->SetAsString("own insert");
    ASSERT_NO_THROW(q->Post());
    EXPECT_EQ(q->FieldByName("id")->AsInteger(), 7);
    EXPECT_EQ(Scalar("select id || ':' || name from seqk"), "7:own insert");
    q->Close();
    q->SetUpdateObject(nullptr);
}

// The count a query asks for its RecordCount is reported as such.
TEST_F(PgUniversal, TheRecordCountQueryIsReportedUnderItsName) {
    std::vector<std::pair<std::string, std::string>> shown;
    ShowDebugFormProc = [&](TObject*, const std::string& SQL, const std::string& Caption,
                            const std::string&) { shown.emplace_back(Caption, SQL); };
    platform::ScopeExit unhook([] { ShowDebugFormProc = nullptr; });
    auto q = Query("select x from generate_series(1, 30) x");
    q->Options().SetQueryRecCount(true);
    q->SpecificOptions().SetValue("FetchAll", "False");
    q->SetFetchRows(5);
    q->SetDebug(true);
    q->Open();
    EXPECT_EQ(q->RecordCount(), 30);
    const auto count =
        std::find_if(shown.begin(), shown.end(), [](const auto& s) { return s.first == "Get RecordCount"; });
    ASSERT_NE(count, shown.end());
    EXPECT_NE(count->second.find("count(*)"), std::string::npos) << count->second;
}

TEST_F(PgUniversal, GeneratesTheDialectsStatements) {
    Exec("create temp table dv (id serial primary key, t timestamp default now(), memo text, n int)");
    auto q = Query("select id, t, memo, n from dv order by id for update");
    q->Open();
    q->Append();
    q->Post(); // nothing set: every column takes its default
    EXPECT_EQ(Scalar("select count(*) from dv where t is not null"), "1");
    q->Close();
    q->Open();
    ASSERT_EQ(q->RecordCount(), 1);

    auto* service = dynamic_cast<TCustomPgDataSetService*>(q->DAService());
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->GetRecCount(), 1); // counted without ORDER BY and FOR UPDATE
    TCustomPgSQLGenerator* gen = service->PgGenerator();
    EXPECT_EQ(gen->GenerateRecCountSQL(false), "SELECT count(*) FROM (\rselect id, t, memo, n from dv\r) t");
    q->Close();
    q->SetSQLText("select id, substring(memo from 1 for 3) as m from dv for share");
    q->Open();
    EXPECT_EQ(gen->GenerateRecCountSQL(false),
              "SELECT count(*) FROM (\rselect id, substring(memo from 1 for 3) as m from dv\r) t");
    EXPECT_EQ(service->GetRecCount(), 1);
    q->Close();
    q->SetSQLText("select id, t, memo, n from dv order by id for update");
    q->Open();
    EXPECT_EQ(gen->GenerateEmptyTableSQL("dv"), "TRUNCATE TABLE dv");
    EXPECT_EQ(gen->GenerateTableSQL("dv", ""), "SELECT * FROM dv\r\n");
    gen->FLimit = 10;
    gen->FOffset = 20;
    EXPECT_EQ(gen->GenerateTableSQL("dv", ""), "SELECT * FROM dv\r\n LIMIT 10 OFFSET 20");

    TDAParamsInfo params;
    const std::string lock = gen->GenerateSQL(params, stLock, false);
    EXPECT_EQ(lock, "SELECT * FROM \"dv\"\r\nWHERE\r\n  id = $1\r\nFOR UPDATE NOWAIT");
    gen->SetDMLRefresh(true);
    q->Edit();
    q->FieldByName("n")->SetAsInteger(5);
    q->FieldByName("memo")->SetAsString("m");
    const std::string update = gen->GenerateSQL(params, stUpdate, true);
    EXPECT_EQ(update,
              "UPDATE dv\r\nSET\r\n  memo = $1, n = $2\r\nWHERE\r\n  id = $3\r\nRETURNING\r\n  id, t, n");
    q->Cancel();
}

TEST_F(PgUniversal, NewOrderIsAppendedWithItsServerDefaultsAndReadBack) {
    const std::string select =
        "SELECT codpedido, dataemisao, datasaida, horasaida, descontoacrescimoproduto, valortotalproduto, "
        "valoroutrasdespesas, valortotalnf, acrescimo, exportado, situacao, ccf, cooconferencia, fechado, "
        "codmesa, "
        "numpessoas, coocupom, cer, datahoraabertura, valortotalprod, valortotalcomissao, valortotalgeral, "
        "valortotalpago, tipo, codformapagamento, cancelado, troco, codvenda, acrescimopedido, "
        "descontopedido, "
        "codvendedor, alerta FROM pedido where codpedido =:codpedido";
    auto q = Query(select);
    q->SetCachedUpdates(true);
    q->Options().SetDefaultValues(true);
    q->ParamByName("codpedido")->SetValue(Variant(0));
    q->Open();
    EXPECT_EQ(q->RecordCount(), 0);
    q->Append();
    const int order = q->FieldByName("codpedido")->AsInteger();
    EXPECT_GT(order, 0);                                               // nextval('pedido_codpedido_seq')
    EXPECT_GT(q->FieldByName("datahoraabertura")->AsFloat(), 40000.0); // now()
    EXPECT_EQ(q->FieldByName("numpessoas")->AsInteger(), 1);
    q->FieldByName("dataemisao")->SetAsFloat(45351);
    q->FieldByName("datasaida")->SetAsFloat(45351);
    q->FieldByName("horasaida")->SetAsString("12:30");
    q->FieldByName("codmesa")->SetAsInteger(2);
    q->Post();
    q->ApplyUpdates();
    // Committed: another session sees the row under the drawn key.
    EXPECT_EQ(
        testsupport::RunSuperuserSql("select codmesa || ' ' || numpessoas from pedido where codpedido = " +
                                     std::to_string(order)),
        "2 1");
    q->Close();
    q->ParamByName("codpedido")->SetValue(Variant(order));
    q->Open();
    ASSERT_EQ(q->RecordCount(), 1);
    EXPECT_EQ(q->FieldByName("horasaida")->AsString(), "12:30");
    EXPECT_EQ(q->FieldByName("codmesa")->AsInteger(), 2);
    EXPECT_FALSE(q->FieldByName("fechado")->AsBoolean());
    q->Close();
    Exec("delete from pedido where codpedido = " + std::to_string(order));
}

TEST_F(PgUniversal, ExecutesChangeStatementsWithTheirParameters) {
    Conn->StartTransaction();
    auto u = Query("update pedidovenda set codentregadorpedidovenda =:codentregadorpedidovenda, "
                   "datahorasaidaentrega =:datahorasaidaentrega where codpedidovenda =:codpedidovenda");
    u->ParamByName("codentregadorpedidovenda")->SetValue(Variant(1));
    u->ParamByName("datahorasaidaentrega")->SetAsDateTime(45351.75);
    u->ParamByName("codpedidovenda")->SetValue(Variant(500));
    u->ExecSQL();
    EXPECT_EQ(u->RowsAffected(), 1);
    EXPECT_EQ(Scalar("select to_char(datahorasaidaentrega, 'YYYY-MM-DD HH24:MI') from pedidovenda where "
                     "codpedidovenda = 500"),
              "2024-02-29 18:00");

    auto b =
        Query("SELECT * FROM ( select codentrega,SEQUENCIADIARIABALCAO from entrega where "
              "SEQUENCIADIARIABALCAO=:CODENTREGA AND TIPO='BALCAO' and status = 'Aberta' union all select "
              "codentrega,SEQUENCIADIARIAENTREGA from entrega where SEQUENCIADIARIAENTREGA=:CODENTREGA and "
              "tipo='ENTREGA' and status = 'Aberta' ) AS Q1 ORDER BY CODENTREGA DESC LIMIT 1");
    b->ParamByName("codentrega")->SetValue(Variant("1")); // the typed text, one value for both places
    b->Open();
    ASSERT_EQ(b->RecordCount(), 1);
    EXPECT_EQ(b->FieldByName("codentrega")->AsInteger(), 101);
    b->Close();

    auto n = Query("select count(*)+1 as codprodutopedido from produtopedido where codpedido=:codpedido");
    n->ParamByName("codpedido")->SetValue(Variant(424242));
    n->Open();
    EXPECT_EQ(n->FieldByName("codprodutopedido")->AsInteger(), 1);
    n->Close();
    Conn->Rollback();
    EXPECT_EQ(
        Scalar("select coalesce(codentregadorpedidovenda, 0) from pedidovenda where codpedidovenda = 500"),
        "0");
}

TEST_F(PgUniversal, RefreshRunsTheOpenQueryAgain) {
    Exec("create temp table rf (ip varchar(20) primary key, status varchar(25))");
    Exec("insert into rf values ('10.0.0.1', 'Livre')");
    auto q = Query("select ip, status from rf");
    q->SetCachedUpdates(true);
    q->Open();
    EXPECT_EQ(q->RecordCount(), 1);
    Exec("insert into rf values ('10.0.0.2', 'Inativo')");
    q->Refresh();
    EXPECT_EQ(q->RecordCount(), 2);
    EXPECT_TRUE(q->Locate("ip", Variant("10.0.0.2"), 0));
    q->Edit();
    q->FieldByName("status")->SetAsString("Livre");
    q->Post();
    q->ApplyUpdates();
    EXPECT_EQ(Scalar("select status from rf where ip = '10.0.0.2'"), "Livre");
}

TEST_F(PgUniversal, EditsATableWithoutKeyByAllItsValues) {
    Exec("create temp table cfg (tipomesa boolean default false, comissaopedido double precision, nome "
         "varchar(20))");
    Exec("insert into cfg values (false, 10, 'a'), (false, 20, 'b')");
    auto q = Query("SELECT tipomesa, comissaopedido, nome FROM CFG ");
    q->SetCachedUpdates(true);
    q->Open();
    ASSERT_TRUE(q->Locate("nome", Variant("b"), 0));
    q->Edit();
    q->FieldByName("tipomesa")->SetAsBoolean(true);
    q->Post();
    q->ApplyUpdates();
    EXPECT_EQ(Scalar("select string_agg(nome || '=' || tipomesa::text, ',' order by nome) from cfg"),
              "a=false,b=true");
}

TEST_F(PgUniversal, KeyColumnsComeFromThePrimaryKeyElseOneUniqueIndex) {
    Exec("create temp table kp (a int primary key, b int, c int unique, d int)");
    Exec("create index on kp (b)");
    Exec("create temp table ku (a int, b int, c int, d int)");
    Exec("create index on ku (a)");
    Exec("create unique index on ku (d) where d > 0"); // partial: does not single out a row
    Exec("create unique index on ku (c, b)");
    Exec("create temp table kn (a int, b int)");
    Exec("create index on kn (a)");
    struct Case {
        const char* Table;
        const char* Keys;        // the key of updates: one index only
        const char* MarkedAsKey; // fields of the primary key or a unique index
    };
    const Case cases[] = {{"kp", "a", "a c"}, {"ku", "c;b", "b c"}, {"kn", "", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Table);
        auto q = Query(std::string("select a, b") + (std::string(c.Table) == "kn" ? "" : ", c") + " from " +
                       c.Table);
        q->Options().SetExtendedFieldsInfo(true);
        q->Open();
        EXPECT_EQ(q->DAService()->GetDBKeyList(c.Table, ""), c.Keys);
        std::string marked;
        for (const auto& f : q->IRecordSet()->Fields())
            if (f->IsKey()) marked += (marked.empty() ? "" : " ") + f->Name();
        EXPECT_EQ(marked, c.MarkedAsKey);
    }
}

TEST_F(PgUniversal, KeptCatalogueAnswersFollowChangesOfTheTable) {
    Exec("create temp table kc (id int primary key, v int default 1)");
    auto q = Query("select id, v from kc");
    q->SetCachedUpdates(true);
    q->Options().SetDefaultValues(true);
    auto defaultOfV = [&] {
        q->Open();
        q->Append();
        const int v = q->FieldByName("v")->AsInteger();
        q->Cancel();
        q->Close();
        return v;
    };
    EXPECT_EQ(defaultOfV(), 1);
    EXPECT_EQ(defaultOfV(), 1);
    Exec("alter table kc alter column v set default 7"); // through this connection
    EXPECT_EQ(defaultOfV(), 7);

    Conn->StartTransaction();
    Exec("alter table kc alter column v set default 9");
    EXPECT_EQ(defaultOfV(), 9);
    Conn->Rollback(); // the default is 7 again
    EXPECT_EQ(defaultOfV(), 7);

    // Another session drops the table and makes it anew: its OID changes.
    testsupport::RunSuperuserSql(
        "drop table if exists kc_shared; create table kc_shared (id int primary key, "
        "v int default 1); grant all on kc_shared to " +
        TestDb().ScramUser);
    q->SetSQLText("select id, v from kc_shared");
    EXPECT_EQ(defaultOfV(), 1);
    testsupport::RunSuperuserSql("drop table kc_shared; create table kc_shared (id int primary key, v int "
                                 "default 5); grant all on kc_shared to " +
                                 TestDb().ScramUser);
    // The kept description names the old table: the first open says so,
    // the next one asks the server afresh.
    try {
        q->Open();
        ADD_FAILURE() << "opened with the description of the dropped table";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.Message()).find("changed since it was last described"), std::string::npos)
            << e.Message();
    }
    EXPECT_FALSE(q->Active());
    EXPECT_EQ(defaultOfV(), 5);
    testsupport::RunSuperuserSql("drop table kc_shared");
}

// A query reopened with other parameter values runs the server statement of
// its first opening again, and each opening reads its own rows.
TEST_F(PgUniversal, AReopenedQueryRunsTheSameServerStatement) {
    auto q = Query("select g, 'reuse probe' from generate_series(1, :n) g");
    for (int n = 1; n <= 6; ++n) {
        q->Close();
        q->ParamByName("n")->SetValue(Variant(n));
        q->Open();
        EXPECT_EQ(q->RecordCount(), n);
        q->Last();
        EXPECT_EQ(q->Fields()[0]->AsInteger(), n);
    }
    q->Close();
    EXPECT_EQ(
        Scalar("select count(*) || ' ' || sum(generic_plans + custom_plans) from pg_prepared_statements "
               "where statement like '%''reuse' || ' probe''%'"),
        "1 6");

    // A new session knows none of the old one's statements.
    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "prepared" : "not prepared");
        if (prepared) q->Prepare();
        for (int turn = 0; turn < 2; ++turn) {
            q->Close();
            q->Open();
            EXPECT_EQ(q->RecordCount(), 6);
        }
        Conn->Disconnect();
        Conn->Connect();
        q->Close();
        q->Open();
        EXPECT_EQ(q->RecordCount(), 6);
    }
}

// Transactions started and committed between the openings (each one's
// BEGIN names its isolation level) leave the server statement in use.
TEST_F(PgUniversal, AQueryReopenedInSuccessiveTransactionsRunsTheSameServerStatement) {
    auto q = Query("select codpedido, 'txn probe' from pedido where codpedido = :n for update");
    q->Options().SetAutoPrepare(true);
    for (int turn = 1; turn <= 5; ++turn) {
        Conn->StartTransaction();
        q->Close();
        q->ParamByName("n")->SetValue(Variant(turn));
        q->Open();
        q->Close();
        Conn->Commit();
    }
    EXPECT_EQ(
        Scalar("select count(*) || ' ' || sum(generic_plans + custom_plans) from pg_prepared_statements "
               "where statement like '%''txn' || ' probe''%'"),
        "1 5");
}

// What this session changes (the search path, its prepared statements, a
// table of a transaction rolled back) reaches a query reopened afterwards
// as if its text were parsed anew.
TEST_F(PgUniversal, AReopenedQueryFollowsChangesMadeThroughItsSession) {
    struct Drop {
        ~Drop() { testsupport::RunSuperuserSql("drop schema if exists mt_reuse_a, mt_reuse_b cascade"); }
    } drop;
    const std::string user = TestDb().ScramUser;
    testsupport::RunSuperuserSql(
        "drop schema if exists mt_reuse_a, mt_reuse_b cascade; create schema mt_reuse_a; create schema "
        "mt_reuse_b; create table mt_reuse_a.t (v int); insert into mt_reuse_a.t values (1); create table "
        "mt_reuse_b.t (v text); insert into mt_reuse_b.t values ('two'); grant all on schema mt_reuse_a, "
        "mt_reuse_b to " +
        user + "; grant all on all tables in schema mt_reuse_a, mt_reuse_b to " + user);
    auto value = [](TUniQuery& q) {
        q.Close();
        q.Open();
        return q.Fields()[0]->AsString();
    };
    auto t = Query("select v from t");
    Exec("set search_path to mt_reuse_a");
    EXPECT_EQ(value(*t), "1");
    EXPECT_EQ(value(*t), "1");
    Exec("set search_path to mt_reuse_b");
    EXPECT_EQ(value(*t), "two");
    Exec("deallocate all");
    EXPECT_EQ(value(*t), "two");

    // Another session makes the table anew, with another type, after this
    // session's own table of that name went with a rollback.
    Conn->StartTransaction();
    Exec("create table r (v int)");
    Exec("insert into r values (3)");
    auto r = Query("select v from r");
    EXPECT_EQ(value(*r), "3");
    EXPECT_EQ(value(*r), "3");
    Conn->Rollback();
    testsupport::RunSuperuserSql("create table mt_reuse_b.r (v text); insert into mt_reuse_b.r values "
                                 "('four'); grant all on mt_reuse_b.r to " +
                                 user);
    EXPECT_EQ(value(*r), "four");
}

// Statements left idle on the server are few, and they go as soon as what
// they describe may change.
TEST_F(PgUniversal, IdleStatementsAreBoundedAndClosedWhenForgotten) {
    auto idle = [&] {
        return std::stoi(Scalar("select count(*) from pg_prepared_statements "
                                "where statement like 'select ''idle' || ' probe''%'"));
    };
    for (int i = 0; i < TPgSQLProtocol::MaxIdleStatements + 10; ++i) {
        auto q = Query("select 'idle probe', " + std::to_string(i));
        q->Open();
        q->Close();
    }
    const int left = idle();
    EXPECT_GT(left, TPgSQLProtocol::MaxIdleStatements / 2);
    EXPECT_LE(left, TPgSQLProtocol::MaxIdleStatements);
    Exec("create temp table mt_idle_probe (v int)"); // may change what they describe
    EXPECT_EQ(idle(), 0);
}

// The order-line query of the application over the throwaway cluster, with
// what another session sees of its rows.
struct PgOrderLines : PgUniversal {
    static constexpr int Order = 9903;
    const std::string Select =
        "SELECT codproduto, codpedido, quantidade, valorunitario, valortotal, desconto, acrescimo, "
        "codprodutopedido, situacao, codmesaorigem, datahorainsercao, impressao, observacoes, sequencia, "
        "sequenciaacrescimo, datateste, datafiltro, codvendedor, totalproduto, liberado FROM produtopedido "
        "where codproduto =:codproduto and codpedido =:codpedido and codprodutopedido =:codprodutopedido";

    void SetUp() override {
        PgUniversal::SetUp();
        Others("delete from produtopedido where codpedido = " + std::to_string(Order));
    }
    void TearDown() override {
        Others("delete from produtopedido where codpedido = " + std::to_string(Order));
        PgUniversal::TearDown();
    }
    // Runs SQL in another session (so it also shows only committed rows).
    static std::string Others(const std::string& SQL) {
        std::string out = testsupport::RunSuperuserSql(SQL);
        while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
            out.pop_back();
        return out;
    }
    std::unique_ptr<TUniQuery> Line(int Number) {
        auto q = Query(Select);
        q->SetCachedUpdates(true);
        q->Options().SetDefaultValues(true);
        q->ParamByName("codproduto")->SetValue(Variant(123));
        q->ParamByName("codpedido")->SetValue(Variant(Order));
        q->ParamByName("codprodutopedido")->SetValue(Variant(Number));
        q->Open();
        return q;
    }
    void StoreLine(int Number) {
        Others("insert into produtopedido (codproduto, codpedido, codprodutopedido, quantidade, valortotal) "
               "values (123, " +
               std::to_string(Order) + ", " + std::to_string(Number) + ", 1, 4)");
    }
    static std::string FailureOf(const std::function<void()>& Action) {
        try {
            Action();
        } catch (const Exception& e) {
            return e.Message();
        }
        return "<none>";
    }
};

TEST_F(PgOrderLines, AppendTakesServerDefaultsAndApplyCommitsTheRow) {
    auto q = Line(1);
    ASSERT_EQ(q->RecordCount(), 0);
    q->Append();
    const int sequence = q->FieldByName("sequencia")->AsInteger(); // nextval at the append
    EXPECT_GT(sequence, 0);
    EXPECT_GT(q->FieldByName("datahorainsercao")->AsFloat(), 40000.0); // now()
    EXPECT_EQ(q->FieldByName("situacao")->AsString(), "Válido");
    EXPECT_FALSE(q->FieldByName("liberado")->AsBoolean());
    EXPECT_EQ(q->FieldByName("codprodutopedido")->AsInteger(), 1);
    q->FieldByName("codproduto")->SetAsInteger(123);
    q->FieldByName("codpedido")->SetAsInteger(Order);
    q->FieldByName("quantidade")->SetAsFloat(2);
    q->FieldByName("valorunitario")->SetAsFloat(4);
    q->FieldByName("valortotal")->SetAsFloat(8);
    q->FieldByName("impressao")->SetAsString("1");
    q->ApplyUpdates();
    EXPECT_FALSE(q->UpdatesPending());
    EXPECT_EQ(q->FieldByName("sequencia")->AsInteger(), sequence);
    EXPECT_EQ(Others("select sequencia || ' ' || situacao || ' ' || valortotal || ' ' || impressao || ' ' || "
                     "liberado from produtopedido where codpedido = " +
                     std::to_string(Order)),
              std::to_string(sequence) + " Válido 8 1 false");
}

TEST_F(PgOrderLines, EditUpdatesByThePrimaryKeyAndDeleteRemovesTheRow) {
    StoreLine(1);
    auto q = Line(1);
    ASSERT_EQ(q->RecordCount(), 1);
    q->Edit();
    q->FieldByName("liberado")->SetAsBoolean(true);
    auto* service = dynamic_cast<TCustomPgDataSetService*>(q->DAService());
    ASSERT_NE(service, nullptr);
    TDAParamsInfo params;
    // sequencia is unique too, but the primary key alone names the row
    EXPECT_EQ(service->PgGenerator()->GenerateSQL(params, stUpdate, true),
              "UPDATE produtopedido\r\nSET\r\n  liberado = $1\r\nWHERE\r\n  codpedido = $2 AND "
              "codprodutopedido = $3");
    q->Post();
    q->ApplyUpdates();
    EXPECT_EQ(Others("select liberado from produtopedido where codpedido = " + std::to_string(Order)), "t");

    q->Delete();
    EXPECT_EQ(Others("select count(*) from produtopedido where codpedido = " + std::to_string(Order)), "1");
    q->ApplyUpdates();
    EXPECT_EQ(Others("select count(*) from produtopedido where codpedido = " + std::to_string(Order)), "0");
}

TEST_F(PgOrderLines, AnUpdateThatFindsNoRowIsReportedAndKeepsTheEdit) {
    struct Case {
        const char* Name;
        const char* OtherSession; // what happens between fetch and apply
        bool Strict;
        const char* Failure;
    };
    const Case cases[] = {
        {"deleted", "delete from produtopedido where codpedido = %d", true, "Update failed. Found 0 records"},
        {"renumbered", "update produtopedido set codprodutopedido = 7 where codpedido = %d", true,
         "Update failed. Found 0 records"},
        {"deleted, not strict", "delete from produtopedido where codpedido = %d", false, "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Others("delete from produtopedido where codpedido = " + std::to_string(Order));
        StoreLine(1);
        auto q = Line(1);
        q->Options().SetStrictUpdate(c.Strict);
        ASSERT_EQ(q->RecordCount(), 1);
        q->Edit();
        q->FieldByName("quantidade")->SetAsFloat(3);
        q->Post();
        std::string other = c.OtherSession;
        other.replace(other.find("%d"), 2, std::to_string(Order));
        Others(other);
        EXPECT_EQ(FailureOf([&] { q->ApplyUpdates(); }), c.Failure);
        EXPECT_DOUBLE_EQ(q->FieldByName("quantidade")->AsFloat(), 3);
        EXPECT_EQ(q->UpdatesPending(), c.Strict);
    }
}

TEST_F(PgOrderLines, OptimisticLockReportsARowChangedByAnotherSession) {
    StoreLine(1);
    auto q = Line(1);
    q->SetLockMode(lmOptimistic);
    ASSERT_EQ(q->RecordCount(), 1);
    q->Edit();
    q->FieldByName("liberado")->SetAsBoolean(true);
    q->Post();
    Others("update produtopedido set quantidade = 5 where codpedido = " + std::to_string(Order));
    EXPECT_EQ(FailureOf([&] { q->ApplyUpdates(); }), "Record was changed by another user");
    EXPECT_EQ(Others("select quantidade || ' ' || liberado from produtopedido where codpedido = " +
                     std::to_string(Order)),
              "5 false");

    // A row deleted meanwhile: the lock finds nothing.
    auto d = Line(1);
    d->SetLockMode(lmOptimistic);
    d->Edit();
    d->FieldByName("liberado")->SetAsBoolean(true);
    d->Post();
    Others("delete from produtopedido where codpedido = " + std::to_string(Order));
    EXPECT_EQ(FailureOf([&] { d->ApplyUpdates(); }), "Refresh failed. Found 0 records");
}

TEST_F(PgUniversal, KeptStatementDescriptionsNeverMisreadAChangedColumn) {
    testsupport::RunSuperuserSql(
        "drop table if exists kd_shared; create table kd_shared (id int primary key, v "
        "int); grant all on kd_shared to " +
        TestDb().ScramUser);
    auto insert = Query("insert into kd_shared (id, v) values (:id, :v)");
    auto put = [&](int id, double v) {
        insert->ParamByName("id")->SetValue(Variant(id));
        insert->ParamByName("v")->SetAsFloat(v); // a float goes through the extended flow
        insert->ExecSQL();
    };
    auto read = Query("select v from kd_shared where id = :id");
    auto get = [&](int id) {
        read->Close();
        read->ParamByName("id")->SetValue(Variant(id));
        read->Open();
        return read->Fields()[0]->AsString();
    };
    put(1, 7);
    put(2, 8); // the second time from the kept description
    EXPECT_EQ(get(1), "7");
    EXPECT_EQ(get(2), "8");
    // Another session changes the column's type. The insert goes on as the
    // statement was described (as an explicitly prepared one would): its
    // Parse names the parameter types, so the server converts the values
    // and never reads their bytes as the new type.
    testsupport::RunSuperuserSql("alter table kd_shared alter column v type bigint");
    put(3, 9);
    EXPECT_EQ(testsupport::RunSuperuserSql("select v from kd_shared where id = 3"), "9");
    // A kept column description that no longer fits fails once, then the
    // query is described afresh.
    EXPECT_ANY_THROW(get(3));
    EXPECT_EQ(get(3), "9");
    testsupport::RunSuperuserSql("drop table kd_shared");
}

// Defaults the server evaluates reach a new row with their types intact, row
// after row, and a query reopened for each row draws fresh ones.
TEST_F(PgUniversal, ServerDefaultsOfEveryKindReachNewRows) {
    Exec("drop table if exists mt_default_probe");
    Exec("create table mt_default_probe (k serial primary key, t timestamp default now(), "
         "d date default current_date, n numeric(10,2) default (1.25 + 1), s text default ('a' || 'b'), "
         "b boolean default (1 = 1), i8 bigint default (2^40)::bigint, f float8 default (0.5 * 3))");
    struct Drop {
        PgUniversal* T;
        ~Drop() { T->Exec("drop table if exists mt_default_probe"); }
    } drop{this};
    const std::string today = Scalar("select current_date::text");
    auto q = Query("SELECT k, t, d, n, s, b, i8, f FROM mt_default_probe where k = :k");
    q->SetCachedUpdates(true);
    q->Options().SetDefaultValues(true);
    int lastKey = 0;
    for (int row = 1; row <= 3; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        q->Close();
        q->ParamByName("k")->SetValue(Variant(-row));
        q->Open();
        q->Append();
        const int key = q->FieldByName("k")->AsInteger();
        EXPECT_GT(key, lastKey);
        lastKey = key;
        EXPECT_FALSE(q->FieldByName("t")->IsNull());
        EXPECT_GT(q->FieldByName("t")->AsDateTime(), 40000.0);
        EXPECT_EQ(FormatDateTime("yyyy-mm-dd", q->FieldByName("d")->AsDateTime()), today);
        EXPECT_DOUBLE_EQ(q->FieldByName("n")->AsFloat(), 2.25);
        EXPECT_EQ(q->FieldByName("s")->AsString(), "ab");
        EXPECT_TRUE(q->FieldByName("b")->AsBoolean());
        EXPECT_EQ(q->FieldByName("i8")->AsLargeInt(), 1099511627776LL);
        EXPECT_DOUBLE_EQ(q->FieldByName("f")->AsFloat(), 1.5);
        q->Post();
        q->ApplyUpdates();
        EXPECT_EQ(Scalar("select n::text || ' ' || s || ' ' || b::text || ' ' || i8 || ' ' || f || ' ' || "
                         "(d = current_date)::text from mt_default_probe where k = " +
                         std::to_string(key)),
                  "2.25 ab true 1099511627776 1.5 true");
    }
}

// Rows applied one after another, with the update statements kept prepared
// or not, each reach the table with their own values, also when the set of
// fields written changes from one row to the next.
TEST_F(PgUniversal, RowsAppliedOneAfterAnotherReachTheTable) {
    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "kept prepared" : "not prepared");
        Exec("drop table if exists mt_apply_probe");
        Exec("create table mt_apply_probe (k integer primary key, s text, n integer)");
        auto q = Query("SELECT k, s, n FROM mt_apply_probe where k = :k");
        q->SetCachedUpdates(true);
        q->Options().SetPrepareUpdateSQL(prepared);
        for (int row = 1; row <= 5; ++row) {
            q->Close();
            q->ParamByName("k")->SetValue(Variant(row));
            q->Open();
            q->Append();
            q->FieldByName("k")->SetAsInteger(row);
            if (row != 3) q->FieldByName("s")->SetAsString("row " + std::to_string(row));
            if (row >= 4) q->FieldByName("n")->SetAsInteger(row * 10);
            q->Post();
            q->ApplyUpdates();
        }
        q->Close();
        q->ParamByName("k")->SetValue(Variant(2));
        q->Open();
        q->Edit();
        q->FieldByName("n")->SetAsInteger(7);
        q->Post();
        q->ApplyUpdates();
        q->Close();
        EXPECT_EQ(
            Scalar("select string_agg(k || ':' || coalesce(s, '-') || ':' || coalesce(n::text, '-'), ' ' "
                   "order by k) from mt_apply_probe"),
            "1:row 1:- 2:row 2:7 3:-:- 4:row 4:40 5:row 5:50");
    }
    Exec("drop table if exists mt_apply_probe");
}

// A prepared query reopened for every row keeps its generated INSERT and
// UPDATE, and the query of its server defaults, prepared on the server: the
// session gets no new statement from one row to the next while the text
// stays the same. Other fields written or other key fields make a new text,
// prepared once; a new query text or a new session writes through
// statements of its own.
TEST_F(PgUniversal, GeneratedStatementsStayPreparedUntilTheirTextChanges) {
    Exec("drop table if exists mt_prep_probe");
    Exec("create table mt_prep_probe (k serial primary key, s text, n integer, t timestamp default now())");
    // The session's statements on the probe table, "name=statement" each.
    const auto prepared = [&] {
        std::vector<std::string> all;
        auto q = Query("select name || '=' || statement from pg_prepared_statements where statement ilike "
                       "'%mt_prep_probe%' and statement not ilike '%pg_prepared_statements%' order by name");
        q->Open();
        for (; !q->Eof(); q->Next())
            all.push_back(q->Fields()[0]->AsString());
        return all;
    };
    const auto added = [](const std::vector<std::string>& Before, const std::vector<std::string>& After) {
        std::vector<std::string> out;
        for (const std::string& s : After)
            if (std::find(Before.begin(), Before.end(), s) == Before.end()) out.push_back(s);
        return out;
    };
    auto q = Query("SELECT k, s, n, t FROM mt_prep_probe where k = :k");
    q->SetCachedUpdates(true);
    q->Options().SetAutoPrepare(true);
    q->Options().SetPrepareUpdateSQL(true);
    q->Options().SetDefaultValues(true);
    const auto append = [&](bool WithN) {
        q->Close();
        q->ParamByName("k")->SetValue(Variant(0));
        q->Open();
        q->Append();
        q->FieldByName("s")->SetAsString("x");
        if (WithN) q->FieldByName("n")->SetAsInteger(7);
        q->Post();
        q->ApplyUpdates();
        return q->FieldByName("k")->AsInteger();
    };
    const auto edit = [&](int Key) {
        q->Close();
        q->ParamByName("k")->SetValue(Variant(Key));
        q->Open();
        q->Edit();
        q->FieldByName("n")->SetAsInteger(q->FieldByName("n")->AsInteger() + 1);
        q->Post();
        q->ApplyUpdates();
    };

    append(false);
    auto before = prepared();
    EXPECT_NE(testing::PrintToString(before).find("nextval"), std::string::npos);
    append(false);
    EXPECT_EQ(added(before, prepared()), std::vector<std::string>());
    // The INSERT's component stays prepared while the query is closed.
    TCustomDADataSet* insert = q->Updater()->UpdateQuery();
    ASSERT_NE(insert, nullptr);
    q->Close();
    EXPECT_TRUE(insert->Prepared());

    // Each step below adds the one statement named; doing it again adds none.
    struct Case {
        const char* What;
        std::function<void()> Step;
        const char* Statement;
        const char* NotInStatement;
    };
    int key = 0;
    const Case cases[] = {
        {"another field written", [&] { key = append(true); }, "(k, s, n, t)", "UPDATE"},
        {"an edit by the table's key", [&] { edit(key); }, "k = $2", " AND "},
        {"an edit by other key fields",
         [&] {
             q->SetKeyFields("k;s");
             edit(key);
         },
         "k = $2 AND s = $3", "INSERT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        before = prepared();
        c.Step();
        const std::vector<std::string> first = added(before, prepared());
        ASSERT_EQ(first.size(), 1u) << testing::PrintToString(first);
        EXPECT_NE(first[0].find(c.Statement), std::string::npos) << first[0];
        EXPECT_EQ(first[0].find(c.NotInStatement), std::string::npos) << first[0];
        before = prepared();
        c.Step();
        EXPECT_EQ(added(before, prepared()), std::vector<std::string>());
    }
    EXPECT_EQ(Scalar("select n from mt_prep_probe where k = " + std::to_string(key)), "11");

    // A new query text with other fields: its rows are written with its
    // own statement, not with one kept for the old fields.
    q->SetKeyFields("");
    q->Close();
    EXPECT_TRUE(insert->Prepared());
    q->SetSQLText("SELECT k, s FROM mt_prep_probe where k = :k");
    EXPECT_FALSE(insert->Prepared());
    q->ParamByName("k")->SetValue(Variant(0));
    q->Open();
    q->Append();
    q->FieldByName("s")->SetAsString("y");
    q->Post();
    q->ApplyUpdates();
    EXPECT_EQ(Scalar("select coalesce(n::text, 'null') || ' ' || (t is not null) from mt_prep_probe where "
                     "s = 'y'"),
              "null true");

    // A new session has none of the old one's statements: they are
    // prepared again.
    q->Close();
    EXPECT_TRUE(insert->Prepared());
    Conn->Disconnect();
    EXPECT_FALSE(insert->Prepared());
    Conn->Connect();
    EXPECT_TRUE(prepared().empty());
    for (int row = 0; row < 2; ++row) {
        q->Close();
        q->Open();
        q->Append();
        q->FieldByName("s")->SetAsString("z");
        q->Post();
        q->ApplyUpdates();
    }
    EXPECT_NE(testing::PrintToString(prepared()).find("INSERT"), std::string::npos);
    EXPECT_EQ(Scalar("select count(*) || ' ' || count(t) from mt_prep_probe where s = 'z'"), "2 2");
    q.reset();
    Exec("drop table if exists mt_prep_probe");
}

// A query run again and again, with its values written into the text or
// bound, gives each parameter its own value, also when a new text names the
// parameters in another order or one of them twice.
TEST_F(PgUniversal, ParametersKeepTheirValuesAcrossRunsAndTexts) {
    struct Case {
        const char* SQL;
        const char* First;
        const char* Second;
    };
    const Case cases[] = {
        {"select cast(:a as text) || '-' || cast(:b as text)", "1-2", "3-2"},
        {"select cast(:b as text) || '-' || cast(:a as text)", "2-1", "2-3"},
        {"select cast(:a as text) || '-' || cast(:a as text) || '-' || cast(:b as text)", "1-1-2", "3-3-2"},
    };
    for (const bool unprepared : {false, true}) {
        auto q = Query("select 1");
        q->SpecificOptions().SetValue("UnpreparedExecute", unprepared ? "True" : "False");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.SQL) + (unprepared ? ", written into the text" : ", bound"));
            q->Close();
            q->SetSQLText(c.SQL);
            q->ParamByName("a")->SetValue(Variant(1));
            q->ParamByName("b")->SetValue(Variant(2));
            q->Open();
            EXPECT_EQ(q->Fields()[0]->AsString(), c.First);
            q->Close();
            q->ParamByName("a")->SetValue(Variant(3));
            q->Open();
            EXPECT_EQ(q->Fields()[0]->AsString(), c.Second);
        }
    }
}

// A query that names one table twice tells their columns apart by alias on
// every reopen: only the columns of the first one are written back.
TEST_F(PgUniversal, ReopenedSelfJoinWritesOnlyItsUpdatingTable) {
    Exec("delete from pedido where codmesa = 9902");
    Exec("insert into pedido (dataemisao, datasaida, horasaida, codmesa, numpessoas, troco) values "
         "(current_date, current_date, '12:00', 9902, 2, 5)");
    const std::string key = Scalar("select codpedido from pedido where codmesa = 9902");
    auto q = Query("SELECT a.codpedido, a.numpessoas, b.troco AS troco_b FROM pedido a join pedido b on "
                   "b.codpedido = a.codpedido where a.codpedido = :k");
    q->SetCachedUpdates(true);
    for (int open = 1; open <= 3; ++open) {
        SCOPED_TRACE("open " + std::to_string(open));
        q->Close();
        q->ParamByName("k")->SetValue(Variant(std::stoi(key)));
        q->Open();
        ASSERT_EQ(q->RecordCount(), 1);
        auto* service = dynamic_cast<TCustomPgDataSetService*>(q->DAService());
        ASSERT_NE(service, nullptr);
        EXPECT_TRUE(q->FieldByName("troco_b")->ReadOnly()) << "a column of the other table";
        EXPECT_FALSE(q->FieldByName("numpessoas")->ReadOnly());
        q->Edit();
        q->FieldByName("numpessoas")->SetAsInteger(2 + open);
        TDAParamsInfo params;
        EXPECT_EQ(service->PgGenerator()->GenerateSQL(params, stUpdate, true),
                  "UPDATE pedido\r\nSET\r\n  numpessoas = $1\r\nWHERE\r\n  codpedido = $2");
        q->Post();
        q->ApplyUpdates();
        EXPECT_EQ(Scalar("select numpessoas || ' ' || troco from pedido where codpedido = " + key),
                  std::to_string(2 + open) + " 5");
    }
    Exec("delete from pedido where codmesa = 9902");
}

// A prepared query closed and opened again keeps what it found out about its
// fields (key fields, the fields an INSERT or UPDATE writes). Other key
// fields set while it is closed are used from the next apply on.
TEST_F(PgUniversal, ClosedPreparedQueryUsesKeyFieldsSetWhileClosed) {
    Exec("drop table if exists mt_reopen_probe");
    Exec("create table mt_reopen_probe (k serial primary key, s text, n integer)");
    Exec("insert into mt_reopen_probe (s, n) values ('a', 1)");
    auto q = Query("SELECT * FROM mt_reopen_probe where k = :k");
    q->SetCachedUpdates(true);
    q->Options().SetAutoPrepare(true);
    q->Options().SetPrepareUpdateSQL(true);
    const auto setN = [&](int Key, int N) {
        q->Close();
        q->ParamByName("k")->SetValue(Variant(Key));
        q->Open();
        q->Edit();
        q->FieldByName("n")->SetAsInteger(N);
        q->Post();
        q->ApplyUpdates();
    };
    setN(1, 2);
    setN(1, 3);
    EXPECT_EQ(Scalar("select n from mt_reopen_probe where k = 1"), "3");
    ASSERT_TRUE(q->Prepared());

    // With "s" as the key the UPDATE finds its row by s alone, and two rows
    // have s = 'a'; back on the table's key it finds the one row again.
    q->Close();
    q->SetKeyFields("s");
    Exec("insert into mt_reopen_probe (k, s, n) values (2, 'a', 0)");
    try {
        setN(1, 4);
        ADD_FAILURE() << "an UPDATE by s reached one row";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("Found 2 records"), std::string::npos) << e.Message();
    }
    q->Close();
    q->SetKeyFields("");
    setN(1, 5);
    EXPECT_EQ(Scalar("select n from mt_reopen_probe where k = 1"), "5");
    Exec("drop table if exists mt_reopen_probe");
}

// A prepared query reopened row after row keeps its field objects: what the
// user set on them stays, and what the open decides (defaults, hidden and
// read-only columns) is decided again. A new statement text, UnPrepare or an
// option that changes the fields' descriptions gives new fields.
TEST_F(PgUniversal, ReopenedPreparedQueryKeepsItsFieldsWhileTheyStillFit) {
    Exec("drop table if exists mt_fields_probe");
    Exec(
        "create table mt_fields_probe (k serial primary key, s varchar(20) not null default 'x', n integer)");
    Exec("insert into mt_fields_probe (s, n) values ('a', 1), ('b', 2)");
    auto q = Query("SELECT * FROM mt_fields_probe where k = :k");
    q->Options().SetAutoPrepare(true);
    q->Options().SetDefaultValues(true);
    const auto reopen = [&](int Key) {
        q->Close();
        q->ParamByName("k")->SetValue(Variant(Key));
        q->Open();
    };
    reopen(1);
    TField* s = q->FieldByName("s");
    s->SetDisplayLabel("Sabor");
    s->SetVisible(false);
    EXPECT_NE(s->DefaultExpression(), "");
    reopen(2);
    ASSERT_EQ(q->FieldByName("s"), s);
    EXPECT_EQ(s->AsString(), "b");
    EXPECT_EQ(q->FieldByName("n")->AsInteger(), 2);
    EXPECT_EQ(s->DisplayLabel(), "Sabor");
    EXPECT_TRUE(s->Visible());
    EXPECT_EQ(q->FieldCount(), 3);

    // Closed, the query shows no fields, as before.
    q->Close();
    EXPECT_EQ(q->FieldCount(), 0);
    EXPECT_EQ(q->FindField("s"), nullptr);

    // Without server defaults the kept field loses the one it had.
    q->Options().SetDefaultValues(false);
    reopen(1);
    EXPECT_EQ(q->FieldByName("s")->DefaultExpression(), "");
    q->Close();
    q->Options().SetDefaultValues(true);
    reopen(1);
    EXPECT_NE(q->FieldByName("s")->DefaultExpression(), "");

    // Required columns come and go with the option, on kept fields or not.
    q->Close();
    q->Options().SetRequiredFields(false);
    reopen(1);
    EXPECT_FALSE(q->FieldByName("s")->Required());
    q->Close();
    q->Options().SetRequiredFields(true);
    reopen(1);
    EXPECT_TRUE(q->FieldByName("s")->Required());

    // Fields made by hand while closed replace the kept ones.
    q->Close();
    TField* own = q->FieldDefs().Find("n")->CreateField(q.get());
    reopen(2);
    EXPECT_EQ(q->FieldCount(), 1);
    EXPECT_EQ(q->FieldByName("n"), own);
    EXPECT_EQ(own->AsInteger(), 2);
    q->Close();
    delete own;

    // Another statement text describes other columns.
    reopen(1);
    q->Close();
    q->SetSQLText("SELECT n, s FROM mt_fields_probe where k = :k");
    reopen(2);
    ASSERT_EQ(q->FieldCount(), 2);
    EXPECT_EQ(q->Fields()[0]->FieldName(), "n");
    EXPECT_EQ(q->Fields()[1]->AsString(), "b");

    // A column that changes size on the server, seen after UnPrepare.
    q->Close();
    Exec("alter table mt_fields_probe alter column s type varchar(40)");
    q->UnPrepare();
    reopen(2);
    EXPECT_EQ(q->FieldByName("s")->Size(), 40);
    q->Close();
    Exec("drop table if exists mt_fields_probe");
}

// A column that changes type on the server while a prepared query is
// closed is never read with its old description: the reopen either reads
// the new values or refuses clearly, and the session stays in step, so the
// query prepared again reads the new column. Types of the same binary
// length would otherwise decode to wrong values without any error.
TEST_F(PgUniversal, ClosedPreparedQueryAfterAlterTableGivesNoWrongValues) {
    struct Case {
        const char* NewColumn;
        const char* Expected;
    } cases[] = {
        {"n text default 'ten'", "ten"},
        {"n real default 2.5", "2.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.NewColumn);
        Exec("drop table if exists mt_alter_probe");
        Exec("create table mt_alter_probe (k serial primary key, s text, n integer)");
        Exec("insert into mt_alter_probe (s, n) values ('a', 1084227584)"); // the bits of 5.0f
        auto q = Query("SELECT * FROM mt_alter_probe where k = :k");
        q->Options().SetAutoPrepare(true);
        const auto reopen = [&] {
            q->Close();
            q->ParamByName("k")->SetValue(Variant(1));
            q->Open();
        };
        reopen();
        reopen();
        EXPECT_EQ(q->FieldByName("n")->AsInteger(), 1084227584);
        q->Close();
        Exec("alter table mt_alter_probe drop column n");
        Exec(std::string("alter table mt_alter_probe add column ") + c.NewColumn);
        // The first reopen runs the statement the server still holds, the
        // second parses it afresh; neither may decode the new column as the
        // old one.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                reopen();
                EXPECT_EQ(q->FieldByName("n")->AsString(), c.Expected) << "attempt " << attempt;
            } catch (const Exception& e) {
                const std::string m = e.Message();
                EXPECT_TRUE(m.find("changed since it was") != std::string::npos ||
                            m.find("cached plan must not change result type") != std::string::npos)
                    << "attempt " << attempt << ": " << m;
            }
        }
        q->Close();
        q->UnPrepare();
        reopen();
        EXPECT_EQ(q->FieldByName("n")->AsString(), c.Expected);
        EXPECT_EQ(q->FieldByName("s")->AsString(), "a");
        q->Close();
    }
    Exec("drop table if exists mt_alter_probe");
}

// A text parameter reaches the server as its characters, prepared or not:
// UTF-8 text as it is, and bytes that are not UTF-8 as the replacement
// character, never as bytes the server would refuse.
TEST_F(PgUniversal, TextParametersReachTheServerAsTheirCharacters) {
    struct Case {
        const char* Sent;
        const char* Read;
        int Bytes;
    } cases[] = {
        {"", "", 0},
        {"Válido", "Válido", 7},
        {"日本 ação", "日本 ação", 13},
        {"a\xff"
         "b",
         "a\xef\xbf\xbd"
         "b",
         5},
        {"\xc3", "\xef\xbf\xbd", 3},
    };
    for (const bool prepared : {false, true}) {
        // The server's bytes come back in hexadecimal: read into a string
        // field, characters outside the ANSI code page would not survive.
        auto q = Query("select encode(convert_to(cast(:t as text), 'UTF8'), 'hex') as h, "
                       "octet_length(cast(:t as text)) as n");
        q->Options().SetAutoPrepare(prepared);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(prepared ? "prepared " : "") + c.Sent);
            q->Close();
            q->ParamByName("t")->SetValue(Variant(std::string(c.Sent)));
            q->Open();
            std::string hex;
            for (const char ch : std::string(c.Read)) {
                char two[3];
                std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(ch));
                hex += two;
            }
            EXPECT_EQ(q->FieldByName("h")->AsString(), hex);
            EXPECT_EQ(q->FieldByName("n")->AsInteger(), c.Bytes);
        }
        q->Close();
    }
}

// A prepared query reopened row after row checks the columns the server
// describes for each run against the fields it holds: the same columns
// (names outside ASCII too) go on being read, and a change made between
// two reopens (a renamed column, a longer type, a table made anew with the
// same columns) is never read as the old shape: the reopen reads the new
// one or refuses clearly, and after UnPrepare the new shape is seen.
TEST_F(PgUniversal, ReopenedPreparedQueryChecksTheDescribedColumnsEveryRun) {
    struct Case {
        const char* Change; // empty: nothing changes between the reopens
        const char* Column; // the second column's name afterwards
        int Size;           // its field's size afterwards
    } cases[] = {
        {"", "descrição", 10},
        {"alter table mt_kept_cols rename column \"descrição\" to \"observação\"", "observação", 10},
        {"alter table mt_kept_cols alter column \"descrição\" type varchar(30)", "descrição", 30},
        {"drop table mt_kept_cols; create table mt_kept_cols (k integer primary key, "
         "\"descrição\" varchar(10)); insert into mt_kept_cols values (1, 'b')",
         "descrição", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Change);
        Exec("drop table if exists mt_kept_cols");
        Exec("create table mt_kept_cols (k integer primary key, \"descrição\" varchar(10))");
        Exec("insert into mt_kept_cols values (1, 'a')");
        auto q = Query("SELECT * FROM mt_kept_cols where k = :k");
        q->Options().SetAutoPrepare(true);
        const auto reopen = [&] {
            q->Close();
            q->ParamByName("k")->SetValue(Variant(1));
            q->Open();
        };
        for (int run = 0; run < 3; ++run) {
            reopen();
            ASSERT_EQ(q->FieldCount(), 2);
            EXPECT_EQ(q->Fields()[1]->FieldName(), "descrição");
            EXPECT_EQ(q->Fields()[1]->AsString(), "a");
        }
        q->Close();
        if (*c.Change) Exec(c.Change);
        const std::string value = std::string(c.Change).find("drop table") != std::string::npos ? "b" : "a";
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                reopen();
                ASSERT_EQ(q->FieldCount(), 2) << "attempt " << attempt;
                EXPECT_EQ(q->Fields()[1]->FieldName(), c.Column) << "attempt " << attempt;
                EXPECT_EQ(q->Fields()[1]->Size(), c.Size) << "attempt " << attempt;
                EXPECT_EQ(q->Fields()[1]->AsString(), value) << "attempt " << attempt;
            } catch (const Exception& e) {
                const std::string m = e.Message();
                EXPECT_TRUE(*c.Change &&
                            (m.find("changed since it was") != std::string::npos ||
                             m.find("cached plan must not change result type") != std::string::npos))
                    << "attempt " << attempt << ": " << m;
            }
        }
        q->Close();
        q->UnPrepare();
        reopen();
        EXPECT_EQ(q->Fields()[1]->FieldName(), c.Column);
        EXPECT_EQ(q->Fields()[1]->Size(), c.Size);
        EXPECT_EQ(q->Fields()[1]->AsString(), value);
        q->Close();
    }
    Exec("drop table if exists mt_kept_cols");
}

// A row whose value cannot be read into its field fails the open, and the
// rest of the server's reply is read, so the same session runs the next
// statement; through the simple and the extended protocol, prepared or not.
TEST_F(PgUniversal, AValueThatFailsToDecodeLeavesTheSessionInStep) {
    const std::string bad = "select g, case when g = 3 then 'NaN'::numeric else g::numeric end as v "
                            "from generate_series(1, 5) g";
    for (const char* how : {"unprepared", "bound", "prepared"}) {
        SCOPED_TRACE(how);
        auto q = Query(bad);
        q->Options().SetEnableBCD(true);
        q->SpecificOptions().SetValue("UnpreparedExecute",
                                      std::string(how) == "unprepared" ? "True" : "False");
        q->Options().SetAutoPrepare(std::string(how) == "prepared");
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                q->Open();
                q->Last();
                ADD_FAILURE() << "a numeric NaN was read into a BCD field";
            } catch (const Exception& e) {
                EXPECT_NE(e.Message().find("NaN"), std::string::npos) << e.Message();
            }
            q->Close();
            EXPECT_EQ(Scalar("select 40 + 2"), "42");
        }
        q->SetSQLText("select g, g::numeric as v from generate_series(1, 5) g");
        q->Open();
        q->Last();
        EXPECT_EQ(q->FieldByName("v")->AsString(), "5");
        q->Close();
    }
}

TEST_F(PgUniversal, GeometricValuesRoundTripThroughAnEdit) {
    Exec("create temp table geo (id int primary key, p point, s lseg, b box, pa path, po polygon, c circle, "
         "l line)");
    struct Column {
        const char* Name;
        const char* Type;
        const char* First;
        const char* Edited;
    } columns[] = {
        {"p", "point", "(1.5,-2)", "(0.1,1e+300)"},
        {"s", "lseg", "[(0,0),(3.25,4)]", "[(1,1),(-2,0.5)]"},
        {"b", "box", "(3,4),(1,2)", "(10,10),(-1,-1)"},
        {"pa", "path", "[(0,0),(1,1),(2,0)]", "((0,0),(1.2345678901234567,1))"},
        {"po", "polygon", "((0,0),(1,0),(1,1))", "((0,0),(2,0),(2,2),(0,2))"},
        {"c", "circle", "<(1,2),3>", "<(-1,-2),0.5>"},
        {"l", "line", "{1,-1,0}", "{2,3,-4.5}"},
    };
    auto serverText = [&](const Column& c, const std::string& literal) {
        return Scalar("select '" + literal + "'::" + c.Type + "::text");
    };
    std::string names, values;
    for (const Column& c : columns) {
        names += std::string(",") + c.Name;
        values += std::string(",'") + c.First + "'";
    }
    // Text results through the simple protocol, binary ones through the
    // extended protocol.
    for (const bool unprepared : {true, false}) {
        Exec("delete from geo");
        Exec("insert into geo (id" + names + ") values (1" + values + ")");
        auto q = Query("select id" + names + " from geo");
        q->SpecificOptions().SetValue("UnpreparedExecute", unprepared ? "True" : "False");
        q->Open();
        for (const Column& c : columns)
            EXPECT_EQ(q->FieldByName(c.Name)->AsString(), serverText(c, c.First)) << c.Name;
        // The point is written back as it was read; the others are edited.
        q->Edit();
        q->FieldByName("p")->SetAsString(q->FieldByName("p")->AsString());
        for (const Column& c : columns)
            if (std::string(c.Name) != "p") q->FieldByName(c.Name)->SetAsString(c.Edited);
        q->Post();
        for (const Column& c : columns) {
            const std::string expected = std::string(c.Name) == "p" ? c.First : c.Edited;
            EXPECT_EQ(Scalar(std::string("select ") + c.Name + "::text from geo"), serverText(c, expected))
                << c.Name << (unprepared ? " text" : " binary");
        }
    }
}
