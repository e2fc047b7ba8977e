// The PostgreSQL catalogue reader through TUniMetaData and the connection's
// name lists, against the application's schema loaded into a schema of its
// own (with a view, routines, an index, checks, a foreign key and user
// types added), each kind compared with what the server's information
// schema or catalogue says about the same objects.
#include "data/access/Uni.h"
#include "data/postgresql/PostgreSQLUniProvider.h"

#include "support/TestDb.h"
#include "support/TestSupport.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

using testsupport::RunSuperuserSql;

namespace {

// The names are unqualified and land in mt_meta through the search_path set before them; mesa and
// pedido come from the fixture schema. Several objects exist for one edge case: "ItemExtra" beside
// itemextra for case folding, "o'x" for quoting, the two dobro functions for overloads, and separa
// for output arguments.
constexpr const char* kExtras = R"SQL(
create view mesa_livre as select codmesa, nome from mesa where status = 'L';
create table itemextra (
    id        integer primary key,
    codpedido integer not null references pedido (codpedido),
    qty       integer check (qty > 0),
    "MixedCase" text,
    constraint itemextra_qty_pedido unique (qty, codpedido)
);
create index itemextra_qty_desc on itemextra (qty desc, codpedido);
create index itemextra_mixed on itemextra ("MixedCase");
create table "ItemExtra" (x integer);
create table "o'x" (a integer);
create function total_pedido(p_cod integer, p_taxa numeric) returns numeric
    language sql as $$ select 0::numeric $$;
create function dobro(v integer) returns integer language sql as $$ select v * 2 $$;
create function dobro(v text) returns text language sql as $$ select v || v $$;
create function separa(a integer, out b integer, inout c text) language sql as $$ select a, c $$;
create procedure fecha(p integer) language sql as $$ select 1 $$;
create domain preco as numeric(10,2);
create type situacao as enum ('A', 'F');
create type endereco as (rua text, numero integer);
)SQL";

// psql output lines, one row a line, fields joined by '|'.
std::vector<std::string> Lines(const std::string& Text) {
    // Skipping empty lines keeps the end of the output from counting as a row.
    std::vector<std::string> out;
    std::istringstream in(Text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// Takes a copy, so the caller's list keeps its order. Sorting both sides turns a comparison into
// one that ignores order but still counts duplicates.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The schema is built once for the suite and shared, so tests must only read it. The connection is
// made anew for each test, which lets one of them change its Schema option without affecting the
// others.
struct PgMetaData : ::testing::Test {
    // The drop, the search_path, the fixture and the extras go in one call, so that the
    // search_path holds for all of the unqualified names that follow. Dropping first removes what
    // an interrupted run left.
    static void SetUpTestSuite() {
        std::ifstream f(testsupport::SourceDir() + "/tests/fixtures/schema.sql");
        std::stringstream schema;
        schema << f.rdbuf();
        RunSuperuserSql(
            "drop schema if exists mt_meta cascade; create schema mt_meta; set search_path = mt_meta; " +
            schema.str() + kExtras);
    }
    static void TearDownTestSuite() { RunSuperuserSql("drop schema if exists mt_meta cascade"); }

    std::unique_ptr<TUniConnection> Conn;
    void SetUp() override {
        Conn = pgtest::TestDbConnection();
        Conn->Connect();
    }

    // The rows of one kind, the named columns of each joined by '|'.
    std::vector<std::string> Meta(const std::string& Kind, const std::vector<std::string>& Restrictions,
                                  const std::vector<std::string>& Columns) {
        // A new component for each call means that no restriction carries over from the call
        // before. Restrictions are plain "NAME=value" texts, and rows come back in the reader's
        // own order.
        TUniMetaData meta(nullptr);
        meta.SetConnection(Conn.get());
        meta.SetMetaDataKind(Kind);
        for (const auto& r : Restrictions)
            meta.Restrictions().Add(r);
        meta.Open();
        std::vector<std::string> rows;
        for (meta.First(); !meta.Eof(); meta.Next()) {
            std::string row;
            for (size_t i = 0; i < Columns.size(); ++i) {
                if (i) row += "|";
                row += meta.FieldByName(Columns[i])->AsString();
            }
            rows.push_back(row);
        }
        return rows;
    }
};

} // namespace

// Each kind answered by a catalogue query returns what the information
// schema (or the catalogue, where the information schema has no view) holds
// for the same schema, in the reader's order.
TEST_F(PgMetaData, EveryCatalogueKindMatchesTheServersOwnViews) {
    // Reference must select its columns in the order of Columns, since rows are compared as joined
    // text. It runs as superuser because the information schema shows a role only the objects it
    // has rights on.
    struct Case {
        const char* Kind;
        std::vector<std::string> Restrictions;
        std::vector<std::string> Columns;
        const char* Reference; // run as superuser
        // Set where the reader's order is part of the check. A reference giving several rows then
        // needs its own order by, with collate "C" so that the database's locale does not matter.
        bool Ordered;
        // Other tests create and drop schemas and databases meanwhile: the
        // cluster-wide kinds compare only these names.
        std::vector<std::string> Only = {};
    };
    // The second Tables case gives the schema in capitals and the type in small letters, and both
    // must still match. Constraints leaves out the not-null entries, which the information schema
    // lists under generated names made of numbers. ConstraintColumns needs the union because
    // key_column_usage covers keys but not checks.
    const Case cases[] = {
        {"Tables",
         {"TABLE_SCHEMA=mt_meta"},
         {"TABLE_NAME", "TABLE_TYPE"},
         "select table_name, case table_type when 'VIEW' then 'VIEW' else 'TABLE' end from "
         "information_schema.tables where table_schema = 'mt_meta' order by table_name collate \"C\"",
         true},
        {"Tables",
         {"TABLE_SCHEMA=MT_META", "TABLE_TYPE=view"},
         {"TABLE_NAME", "TABLE_TYPE"},
         "select table_name, 'VIEW' from information_schema.views where table_schema = 'mt_meta'",
         true},
        {"Procedures",
         {"PROCEDURE_SCHEMA=mt_meta"},
         {"PROCEDURE_NAME", "PROCEDURE_TYPE"},
         "select routine_name, routine_type from information_schema.routines where routine_schema = "
         "'mt_meta'",
         false},
        {"Procedures",
         {"PROCEDURE_SCHEMA=mt_meta", "PROCEDURE_TYPE=procedure"},
         {"PROCEDURE_NAME", "PROCEDURE_TYPE"},
         "select routine_name, routine_type from information_schema.routines where routine_schema = "
         "'mt_meta' and routine_type = 'PROCEDURE'",
         false},
        {"Indexes",
         {"TABLE_SCHEMA=mt_meta"},
         {"TABLE_NAME", "INDEX_NAME", "UNIQUE"},
         "select tablename, indexname, case when indexdef like 'CREATE UNIQUE%' then 1 else 0 end from "
         "pg_indexes where schemaname = 'mt_meta'",
         false},
        {"Constraints",
         {"TABLE_SCHEMA=mt_meta"},
         {"TABLE_NAME", "CONSTRAINT_NAME", "CONSTRAINT_TYPE"},
         "select table_name, constraint_name, constraint_type from information_schema.table_constraints "
         "where constraint_schema = 'mt_meta' and constraint_name !~ '^[0-9_]+not_null$'",
         false},
        {"ConstraintColumns",
         {"TABLE_SCHEMA=mt_meta"},
         {"TABLE_NAME", "CONSTRAINT_NAME", "COLUMN_NAME"},
         "select table_name, constraint_name, column_name from information_schema.key_column_usage where "
         "constraint_schema = 'mt_meta' union select u.table_name, u.constraint_name, u.column_name from "
         "information_schema.constraint_column_usage u join information_schema.check_constraints k using "
         "(constraint_schema, constraint_name) where u.constraint_schema = 'mt_meta'",
         false},
        {"Sequences",
         {"SEQUENCE_SCHEMA=mt_meta"},
         {"SEQUENCE_NAME"},
         "select sequence_name from information_schema.sequences where sequence_schema = 'mt_meta' "
         "order by sequence_name collate \"C\"",
         true},
        {"Schemas",
         {},
         {"SCHEMA_NAME"},
         "select schema_name from information_schema.schemata",
         false,
         {"information_schema", "mt_meta", "pg_catalog", "public"}},
        {"Users", {}, {"USER_NAME"}, "select usename from pg_user", false},
        {"Databases",
         {},
         {"DATABASE_NAME", "DATABASE_CHARSET"},
         "select datname, pg_encoding_to_char(encoding) from pg_database",
         false,
         {"postgres", "template0", "template1", testsupport::TestDb().Database}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Kind) + " " + c.Reference);
        // Only is matched against the text before the first bar, so the name must be the first
        // column: "postgres|UTF8" is looked up as "postgres". A row without a bar is looked up
        // whole, and an empty Only keeps every row.
        auto keep = [&](std::vector<std::string> rows) {
            if (c.Only.empty()) return rows;
            std::erase_if(rows, [&](const std::string& r) {
                return std::find(c.Only.begin(), c.Only.end(), r.substr(0, r.find('|'))) == c.Only.end();
            });
            return rows;
        };
        const auto got = keep(Meta(c.Kind, c.Restrictions, c.Columns));
        const auto want = keep(Lines(RunSuperuserSql(c.Reference)));
        // Two empty lists would compare equal, so a kind that returned nothing could otherwise
        // pass.
        EXPECT_FALSE(got.empty());
        if (c.Ordered)
            EXPECT_EQ(got, want);
        else
            EXPECT_EQ(Sorted(got), Sorted(want));
    }
}

// Columns covers every relation; those of tables and views agree with the
// information schema in position, nullability, type and default.
TEST_F(PgMetaData, ColumnsAgreeWithTheInformationSchema) {
    // The reader gives a column's type as an oid and the information schema gives its name, so
    // this map translates between them: the line "23|int4" makes typeName["23"] equal to "int4".
    const auto types = Lines(RunSuperuserSql("select oid, typname from pg_type"));
    std::map<std::string, std::string> typeName;
    for (const auto& t : types)
        typeName[t.substr(0, t.find('|'))] = t.substr(t.find('|') + 1);
    // The information schema's columns view covers tables and views but not other relations, so
    // rows whose relation is missing from this list are skipped below.
    const auto tables = Meta("Tables", {"TABLE_SCHEMA=mt_meta"}, {"TABLE_NAME"});
    std::vector<std::string> got;
    for (const auto& row :
         Meta("Columns", {"TABLE_SCHEMA=mt_meta"},
              {"TABLE_NAME", "COLUMN_NAME", "POSITION", "NULLABLE", "DATA_TYPE", "DEFAULT_VALUE"})) {
        std::vector<std::string> f;
        std::stringstream s(row);
        for (std::string part; std::getline(s, part, '|');)
            f.push_back(part);
        // getline yields no last part when a row ends in a bar, so a column without a default
        // gives five parts: "itemextra|qty|3|1|23|" stops at 23. Resizing adds the empty sixth,
        // which f[5] needs.
        f.resize(6);
        if (std::find(tables.begin(), tables.end(), f[0]) == tables.end()) continue;
        got.push_back(f[0] + "|" + f[1] + "|" + f[2] + "|" + f[3] + "|" + typeName[f[4]] + "|" + f[5]);
    }
    const auto want =
        Lines(RunSuperuserSql("select table_name, column_name, ordinal_position, case is_nullable when 'YES' "
                              "then 1 else 0 end, udt_name, column_default from information_schema.columns "
                              "where table_schema = 'mt_meta'"));
    // Comparing the counts as well shows a missing or extra column as two numbers, beside the long
    // list difference.
    EXPECT_EQ(got.size(), want.size());
    EXPECT_EQ(Sorted(got), Sorted(want));
}

// An unquoted value folds to lower case as an SQL identifier does, while a value in double quotes
// is taken exactly. ItemExtra therefore finds itemextra, and only the quoted form finds the table
// created with capitals.
TEST_F(PgMetaData, RestrictionValuesAreNamesAsTheUserWritesThem) {
    struct Case {
        std::vector<std::string> Restrictions;
        std::vector<std::string> Tables;
    };
    // The apostrophe cases must reach the server as part of a name without ending a literal early.
    // The last two cases expect no rows: mesa_livre is a view, so asking for TABLE excludes it,
    // and the local scope looks in another schema.
    const Case cases[] = {
        {{"TABLE_SCHEMA=mt_meta", "TABLE_NAME=ItemExtra"}, {"itemextra"}},
        {{"TABLE_SCHEMA=mt_meta", "TABLE_NAME=\"ItemExtra\""}, {"ItemExtra"}},
        {{"TABLE_SCHEMA=mt_meta", "TABLE_NAME=\"o'x\""}, {"o'x"}},
        {{"TABLE_SCHEMA=mt_meta", "TABLE_NAME=O'X"}, {"o'x"}},
        {{"TABLE_SCHEMA= mt_meta ", "TABLE_NAME=mesa_livre", "TABLE_TYPE=TABLE"}, {}},
        // The local scope is the connection's schema, whatever TABLE_SCHEMA says.
        {{"TABLE_SCHEMA=mt_meta", "TABLE_NAME=mesa_livre", "SCOPE=local"}, {}},
    };
    for (const auto& c : cases) {
        // The trace shows the second restriction, so each case needs at least two, with the table
        // name in that place.
        SCOPED_TRACE(c.Restrictions[1]);
        EXPECT_EQ(Meta("tables", c.Restrictions, {"TABLE_NAME"}), c.Tables);
    }
}

TEST_F(PgMetaData, IndexColumnsComePrimaryKeyFirstWithTheirOrderAndUniqueness) {
    // The primary key comes first although itemextra_mixed sorts before it, and the other indexes
    // follow by name. Within an index the columns are in name order, not index order:
    // itemextra_qty_desc is declared as (qty desc, codpedido) but lists codpedido first.
    const std::vector<std::string> all{
        "itemextra_pkey|id|0",      "itemextra_mixed|MixedCase|0",      "itemextra_qty_desc|codpedido|0",
        "itemextra_qty_desc|qty|1", "itemextra_qty_pedido|codpedido|0", "itemextra_qty_pedido|qty|0"};
    const std::vector<std::string> cols{"INDEX_NAME", "COLUMN_NAME", "DESCENDING"};
    EXPECT_EQ(Meta("IndexColumns", {"TABLE_SCHEMA=mt_meta", "TABLE_NAME=itemextra"}, cols), all);
    // Zero keeps the non-unique indexes, which drops both the primary key and the index behind the
    // unique constraint.
    EXPECT_EQ(Meta("IndexColumns", {"TABLE_SCHEMA=mt_meta", "TABLE_NAME=itemextra", "UNIQUE=0"}, cols),
              std::vector<std::string>({"itemextra_mixed|MixedCase|0", "itemextra_qty_desc|codpedido|0",
                                        "itemextra_qty_desc|qty|1"}));
    // A value that is not a number does not filter, so all six rows come back.
    EXPECT_EQ(Meta("IndexColumns", {"TABLE_SCHEMA=mt_meta", "TABLE_NAME=itemextra", "UNIQUE=yes"}, cols),
              all);
}

TEST_F(PgMetaData, ProcedureParametersListTheResultOnlyWhenEveryArgumentIsInput) {
    const std::vector<std::string> cols{"PROCEDURE_SCHEMA", "PROCEDURE_NAME", "PARAMETER_NAME",
                                        "POSITION",         "DIRECTION",      "DATA_TYPE"};
    // Both arguments are inputs, so the result is listed first, at position 0 with an empty name
    // and direction OUT. DATA_TYPE is the type's oid: 1700 for numeric and 23 for integer.
    EXPECT_EQ(
        Meta("ProcedureParameters", {"PROCEDURE_SCHEMA=mt_meta", "PROCEDURE_NAME=Total_Pedido"}, cols),
        std::vector<std::string>({"mt_meta|total_pedido||0|OUT|1700", "mt_meta|total_pedido|p_cod|1|IN|23",
                                  "mt_meta|total_pedido|p_taxa|2|IN|1700"}));
    // With output arguments present there is no row at position 0, and each argument keeps its
    // declared place, so the inout c is at 3.
    EXPECT_EQ(Meta("ProcedureParameters", {"PROCEDURE_SCHEMA=mt_meta", "PROCEDURE_NAME=separa"}, cols),
              std::vector<std::string>(
                  {"mt_meta|separa|a|1|IN|23", "mt_meta|separa|b|2|OUT|23", "mt_meta|separa|c|3|IN/OUT|25"}));
    // Overloads count from 1 in the order of the catalogue.
    const auto overloads = Lines(RunSuperuserSql(
        "select p.proargtypes::text from pg_proc p join pg_namespace n on n.oid = p.pronamespace where "
        "nspname = 'mt_meta' and proname = 'dobro' order by p.oid"));
    // The expected types are read from the server in oid order, so the test does not assume which
    // dobro has the lower oid. ASSERT is used because the loop indexes this list.
    ASSERT_EQ(overloads.size(), 2u);
    for (int n : {1, 2}) {
        const auto rows = Meta(
            "ProcedureParameters",
            {"PROCEDURE_SCHEMA=mt_meta", "PROCEDURE_NAME=dobro", "PROCEDURE_OVERLOAD=" + std::to_string(n)},
            {"POSITION", "DATA_TYPE"});
        // Row 0 is the function's result and row 1 its only argument. Overload 1 is compared with
        // overloads[0], so if the integer version comes first the expected text is "1|23".
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1], "1|" + overloads[static_cast<size_t>(n - 1)]);
    }
    EXPECT_EQ(Meta("Procedures", {"PROCEDURE_SCHEMA=mt_meta", "PROCEDURE_NAME=dobro", "PROCEDURE_OVERLOAD=1"},
                   {"PROCEDURE_NAME"}),
              std::vector<std::string>({"dobro"}));
    // An overload that is not a number is ignored here and both functions come back, whereas
    // ProcedureParameters throws for the same value, as the last failure case shows.
    EXPECT_EQ(Meta("Procedures", {"PROCEDURE_SCHEMA=mt_meta", "PROCEDURE_NAME=dobro", "PROCEDURE_OVERLOAD=x"},
                   {"PROCEDURE_NAME"})
                  .size(),
              2u);

    // Message is searched for as a part of the error text. An empty one is found in any text, so
    // the last case only requires that an exception is thrown.
    const struct {
        std::vector<std::string> Restrictions;
        const char* Message;
    } failures[] = {
        {{"PROCEDURE_SCHEMA=mt_meta"}, "PROCEDURE_NAME restriction must be set"},
        {{"PROCEDURE_SCHEMA=mt_meta", "PROCEDURE_NAME=nao_existe"}, "not found"},
        {{"PROCEDURE_SCHEMA=mt_meta", "PROCEDURE_NAME=dobro", "PROCEDURE_OVERLOAD=x"}, ""},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.Restrictions.back());
        try {
            Meta("ProcedureParameters", f.Restrictions, cols);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.Message()).find(f.Message), std::string::npos) << e.Message();
        }
    }
}

TEST_F(PgMetaData, DataTypesDescribeDomainsEnumsAndCompositeTypes) {
    // The domain is looked up as a type, but endereco through regclass, because TABLE_OID holds
    // the oid of the relation behind a composite type and not that of the type itself.
    const std::string preco = RunSuperuserSql("select 'mt_meta.preco'::regtype::oid");
    const std::string endereco = RunSuperuserSql("select 'mt_meta.endereco'::regclass::oid");
    const std::vector<std::string> cols{"DATATYPE_NAME", "DATATYPE_TYPE", "DATATYPE_BASETYPE", "TABLE_OID"};
    // A domain reports the oid of its base type, 1700 for numeric, and 0 as its relation. The
    // composite type below has it the other way round.
    EXPECT_EQ(Meta("DataTypes", {"DATATYPE_SCHEMA=mt_meta", "DATATYPE_NAME=preco"}, cols),
              std::vector<std::string>({"preco|domain|1700|0"}));
    // Lines takes the line end off the oid, which would otherwise become part of the restriction
    // value.
    EXPECT_EQ(
        Meta("DataTypes", {"DATATYPE_SCHEMA=mt_meta", "DATATYPE_OID=" + Lines(preco)[0]}, {"DATATYPE_NAME"}),
        std::vector<std::string>({"preco"}));
    EXPECT_EQ(Meta("DataTypes", {"DATATYPE_SCHEMA=mt_meta", "DATATYPE_TYPE=ENUM"}, {"DATATYPE_NAME"}),
              std::vector<std::string>({"situacao"}));
    EXPECT_EQ(Meta("DataTypes", {"DATATYPE_SCHEMA=mt_meta", "DATATYPE_NAME=endereco"}, cols),
              std::vector<std::string>({"endereco|composite|0|" + Lines(endereco)[0]}));
}

TEST_F(PgMetaData, KindsRestrictionsAndUnsupportedKinds) {
    // The kind is accepted with blanks around it and in any case. The list is sorted without
    // regard to case: Databases precedes DataTypes, which byte order would reverse.
    EXPECT_EQ(
        Meta(" metadatakinds ", {}, {"METADATA_NAME"}),
        std::vector<std::string>({"Columns", "ConstraintColumns", "Constraints", "Databases", "DataTypes",
                                  "IndexColumns", "Indexes", "MetaDataKinds", "ProcedureParameters",
                                  "Procedures", "Restrictions", "Schemas", "Sequences", "Tables", "Users"}));
    // Restriction names come in a fixed order that is not alphabetical, with the catalogue and
    // schema before the name.
    EXPECT_EQ(Meta("Restrictions", {"METAINFO_NAME=Procedures"}, {"RESTRICTION_NAME"}),
              std::vector<std::string>({"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_NAME",
                                        "PROCEDURE_TYPE", "PROCEDURE_OVERLOAD"}));
    // None of these kinds is in the list above. Each must raise an error, since an empty result
    // would look like a schema that simply has no such objects.
    for (const char* kind : {"Roles", "UserDefinedTypes", "Packages", "Triggers"}) {
        SCOPED_TRACE(kind);
        try {
            Meta(kind, {}, {});
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.Message()), "Unsupported metadata kind");
        }
    }
}

// The connection's name lists read the schema the connection works in.
TEST_F(PgMetaData, ConnectionNameListsReadTheConnectionsSchema) {
    // The option is set between Disconnect and Connect so that the new session starts in mt_meta.
    // The calls below name no schema and depend on it.
    Conn->Disconnect();
    Conn->SpecificOptions().SetValue("Schema", "mt_meta");
    Conn->Connect();
    TStringList tables;
    Conn->GetTableNames(tables, false, true);
    // The list gives names ready for use in SQL, hence quote_ident: itemextra stays bare while
    // "ItemExtra" and "o'x" keep their double quotes. Sorting is by the unquoted name, and the
    // view mesa_livre is left out.
    const auto want =
        Lines(RunSuperuserSql("select quote_ident(table_name) from information_schema.tables where "
                              "table_schema = 'mt_meta' and table_type = 'BASE TABLE' order by "
                              "table_name collate \"C\""));
    std::vector<std::string> got;
    for (int i = 0; i < tables.Count(); ++i)
        got.push_back(tables[i]);
    EXPECT_EQ(got, want);

    TStringList fields;
    Conn->GetFieldNames("mesa", fields);
    EXPECT_EQ(fields.Count(), 4);
    EXPECT_EQ(fields[0], "codmesa");

    TStringList keys;
    Conn->GetKeyFieldNames("produtopedido", keys);
    // Both columns of the composite key are expected, in this order. ASSERT stops the test before
    // the indexing below if there are fewer.
    ASSERT_EQ(keys.Count(), 2);
    EXPECT_EQ(keys[0], "codpedido");
    EXPECT_EQ(keys[1], "codprodutopedido");

    TStringList procs;
    Conn->GetStoredProcNames(procs);
    // IndexOf gives -1 for a missing name, so zero or more means present. One name is a function
    // and the other a procedure, and the list must hold both.
    EXPECT_GE(procs.IndexOf("total_pedido"), 0);
    EXPECT_GE(procs.IndexOf("fecha"), 0);

    TStringList databases;
    Conn->GetDatabaseNames(databases);
    // Other tests create and drop databases meanwhile, so only the presence of the test's own
    // database is checked.
    EXPECT_GE(databases.IndexOf(testsupport::TestDb().Database), 0);
}
