// Catalogue reads of the connection's own schema (SCOPE=LOCAL) when the
// schema's name is mixed case: set by search_path, by the Schema option and
// as a list of two schemas, each kind finds exactly the objects of those
// schemas.
#include "data/access/Uni.h"

#include "support/TestDb.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using testsupport::RunSuperuserSql;

namespace {

// The same objects in each schema, named after it so that a list shows
// which schema it came from.
std::string SchemaObjects(const std::string& Schema, const std::string& Tag) {
    const std::string s = "\"" + Schema + "\".";
    return "create schema \"" + Schema + "\"; grant usage, create on schema \"" + Schema +
           "\" to public; "
           "create table " +
           s + "tab_" + Tag + " (id integer primary key, v integer check (v > 0)); create sequence " + s +
           "seq_" + Tag + "; create function " + s + "fn_" + Tag +
           "() returns integer language sql as $$ select 1 $$; grant select on all tables in schema \"" +
           Schema + "\" to public; ";
}

struct PgMixedCaseSchema : ::testing::Test {
    static void SetUpTestSuite() {
        RunSuperuserSql(
            "drop schema if exists \"MixedS\" cascade; drop schema if exists \"MixedT\" cascade; " +
            SchemaObjects("MixedS", "s") + SchemaObjects("MixedT", "t"));
    }
    static void TearDownTestSuite() {
        RunSuperuserSql("drop schema if exists \"MixedS\" cascade; drop schema if exists \"MixedT\" cascade");
    }

    std::unique_ptr<TUniConnection> Conn;
    void SetUp() override { Conn = pgtest::TestDbConnection(); }

    // The sorted values of Column of one kind read with SCOPE=LOCAL.
    std::string Local(const std::string& Kind, const std::string& Column,
                      const std::string& Restriction = "") {
        TUniMetaData meta(nullptr);
        meta.SetConnection(Conn.get());
        meta.SetMetaDataKind(Kind);
        meta.Restrictions().Add("SCOPE=LOCAL");
        if (!Restriction.empty()) meta.Restrictions().Add(Restriction);
        meta.Open();
        std::vector<std::string> names;
        for (meta.First(); !meta.Eof(); meta.Next())
            names.push_back(meta.FieldByName(Column)->AsString());
        std::sort(names.begin(), names.end());
        std::string out;
        for (const auto& n : names)
            out += (out.empty() ? "" : " ") + n;
        return out;
    }
};

} // namespace

TEST_F(PgMixedCaseSchema, LocalScopeFindsTheObjectsOfAMixedCaseSchema) {
    struct Way {
        const char* What;
        std::function<void()> Set;
        const char* Tables;
        const char* Columns;
        const char* Procedures;
        const char* Constraints;
        const char* Sequences;
    };
    const Way ways[] = {
        {"search_path",
         [&] {
             Conn->Connect();
             Conn->ExecSQL("set search_path to \"MixedS\"");
         },
         "tab_s", "id v", "fn_s", "tab_s_pkey tab_s_v_check", "seq_s"},
        {"Schema option",
         [&] {
             Conn->SpecificOptions().SetValue("Schema", "\"MixedT\"");
             Conn->Connect();
         },
         "tab_t", "id v", "fn_t", "tab_t_pkey tab_t_v_check", "seq_t"},
        {"Schema option, two schemas",
         [&] {
             Conn->SpecificOptions().SetValue("Schema", "\"MixedS\", \"MixedT\"");
             Conn->Connect();
         },
         "tab_s tab_t", "id v", "fn_s fn_t", "tab_s_pkey tab_s_v_check tab_t_pkey tab_t_v_check",
         "seq_s seq_t"},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.What);
        Conn = pgtest::TestDbConnection();
        w.Set();
        EXPECT_EQ(Local("Tables", "TABLE_NAME"), w.Tables);
        // The columns of the schema's (first) table.
        const std::string table = std::string(w.Tables).substr(0, 5);
        EXPECT_EQ(Local("Columns", "COLUMN_NAME", "TABLE_NAME=" + table), w.Columns);
        EXPECT_EQ(Local("Procedures", "PROCEDURE_NAME"), w.Procedures);
        EXPECT_EQ(Local("Constraints", "CONSTRAINT_NAME"), w.Constraints);
        EXPECT_EQ(Local("Sequences", "SEQUENCE_NAME"), w.Sequences);
    }
}

// A schema whose name holds a double quote: its doubled quote in SQL is
// one character of the name the catalogue holds.
TEST_F(PgMixedCaseSchema, LocalScopeFindsTheObjectsOfASchemaNamedWithAQuote) {
    RunSuperuserSql("drop schema if exists \"Q\"\"s\" cascade; " + SchemaObjects("Q\"\"s", "q"));
    struct Way {
        const char* What;
        std::function<void()> Set;
        const char* Tables;
    };
    const Way ways[] = {
        {"search_path",
         [&] {
             Conn->Connect();
             Conn->ExecSQL("set search_path to \"Q\"\"s\"");
         },
         "tab_q"},
        {"search_path of two schemas",
         [&] {
             Conn->Connect();
             Conn->ExecSQL("set search_path to \"Q\"\"s\", \"MixedT\"");
         },
         "tab_q"},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.What);
        Conn = pgtest::TestDbConnection();
        w.Set();
        EXPECT_EQ(Local("Tables", "TABLE_NAME"), w.Tables);
        EXPECT_EQ(Local("Columns", "COLUMN_NAME", "TABLE_NAME=tab_q"), "id v");
        EXPECT_EQ(Local("Sequences", "SEQUENCE_NAME").substr(0, 5), "seq_q");
    }
    RunSuperuserSql("drop schema if exists \"Q\"\"s\" cascade");
}
