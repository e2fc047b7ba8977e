// The catalogue statements and messages of the PostgreSQL metadata reader,
// kept in one place. "%s" marks where the reader puts its conditions (and,
// for tables, the relation kinds).
#pragma once

namespace postgresql_detail::pgmeta {

inline constexpr const char* ProcedureNameRequired = "PROCEDURE_NAME restriction must be set";

// The first %s stands before another condition, so non-empty text there must end in AND; empty
// text is fine. The second is a comma-separated list of quoted kinds and must not be empty, as IN
// () is a syntax error. Kinds other than 'r' and 'v' get a null TABLE_TYPE.
inline constexpr const char* GetTablesSQL =
    "SELECT current_database() AS TABLE_CATALOG, n.nspname AS TABLE_SCHEMA, c.relname AS TABLE_NAME, "
    "c.oid AS TABLE_OID, CASE   WHEN c.relkind = 'r' THEN 'TABLE'   WHEN c.relkind = 'v' THEN 'VIEW' "
    "END::varchar(5) AS TABLE_TYPE FROM pg_class c   INNER JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE %s c.relkind IN (%s) ORDER BY n.nspname, c.relname";

// Completed by one of the two NULLABLE pieces and then ColumnsSQLEnd. Precision and scale are
// constant zeros: for numeric(10,2) the real figures are packed in TYPE_MODIFIER, as 10 * 65536 +
// 2 + 4 = 655366.
inline constexpr const char* ColumnsSQLStart =
    "SELECT current_database() AS TABLE_CATALOG, n.nspname AS TABLE_SCHEMA, c.relname AS TABLE_NAME, "
    "c.oid AS TABLE_OID, a.attname AS COLUMN_NAME, a.attnum AS POSITION, a.atttypid AS DATA_TYPE, "
    "a.attlen AS DATA_LENGTH, 0 AS DATA_PRECISION, 0 AS DATA_SCALE, a.atttypmod AS TYPE_MODIFIER ";
// Both variants give 1 for a nullable column and 0 for a NOT NULL one, and carry the commas on
// either side. This one needs a server that can cast boolean to integer.
inline constexpr const char* ColumnsSQL8 = ", (not a.attnotnull)::integer AS NULLABLE, ";
inline constexpr const char* ColumnsSQL7 = ", CASE WHEN a.attnotnull THEN 0 ELSE 1 END AS NULLABLE, ";
// Conditions put at %s must end in AND. The left join keeps columns without a default, whose
// DEFAULT_VALUE is null. Numbers are not reused after a drop, so POSITION can have gaps: dropping
// the second of three columns leaves 1 and 3.
inline constexpr const char* ColumnsSQLEnd =
    "pg_get_expr(ad.adbin, ad.adrelid) AS DEFAULT_VALUE FROM pg_class c   INNER JOIN pg_namespace n ON "
    "n.oid = c.relnamespace   INNER JOIN pg_attribute a ON a.attrelid = c.oid   LEFT JOIN pg_attrdef ad "
    "ON a.attrelid = ad.adrelid and a.attnum = ad.adnum WHERE %s a.attnum > 0 AND not a.attisdropped "
    "ORDER BY n.nspname, c.relname, a.attnum";

// There is no WHERE in the statement, so non-empty conditions must bring the keyword themselves,
// unlike in GetTablesSQL. A prokind of 'f' reads as FUNCTION and any other as PROCEDURE.
inline constexpr const char* GetProceduresSQL11 =
    "SELECT current_database() AS PROCEDURE_CATALOG, n.nspname AS PROCEDURE_SCHEMA, p.proname AS "
    "PROCEDURE_NAME, case when p.prokind = 'f' then 'FUNCTION' else 'PROCEDURE' end::CHARACTER "
    "VARYING(50) as PROCEDURE_TYPE FROM pg_proc p   INNER JOIN pg_namespace n ON n.oid = p.pronamespace "
    "%s ORDER BY n.nspname, p.proname";
// For servers without prokind; the columns and the %s rule are the same as above.
inline constexpr const char* GetProceduresSQL =
    "SELECT current_database() AS PROCEDURE_CATALOG, n.nspname AS PROCEDURE_SCHEMA, p.proname AS "
    "PROCEDURE_NAME, 'FUNCTION'::CHARACTER VARYING(50) AS PROCEDURE_TYPE FROM pg_proc p   INNER JOIN "
    "pg_namespace n ON n.oid = p.pronamespace %s ORDER BY n.nspname, p.proname";
// Goes after a finished statement, behind its ORDER BY, and picks a single row counted from zero:
// 0 gives the first, 2 the third. Past the last row the result is empty.
inline constexpr const char* OffsetLimit = " OFFSET %d LIMIT 1";

// Here c is the index and t its table. An index lives in its table's schema, so the one namespace
// joined through t serves for both schema columns.
inline constexpr const char* IndexesSQLStart =
    "SELECT current_database() AS TABLE_CATALOG, n.nspname AS TABLE_SCHEMA, t.relname AS TABLE_NAME, "
    "t.oid AS TABLE_OID, current_database() AS INDEX_CATALOG, n.nspname AS INDEX_SCHEMA, c.relname AS "
    "INDEX_NAME, c.oid AS INDEX_OID ";
// Yields 1 or 0, like the CASE variant below. The AS is required because UNIQUE is a reserved
// word.
inline constexpr const char* IndexesSQL8 = ", i.indisunique::integer AS UNIQUE ";
inline constexpr const char* IndexesSQL7 = ", CASE WHEN i.indisunique=TRUE THEN 1 ELSE 0 END AS UNIQUE ";
// As with procedures, non-empty conditions must start with WHERE.
inline constexpr const char* IndexesSQLEnd =
    "FROM pg_index i   INNER JOIN pg_class c ON c.oid = i.indexrelid   INNER JOIN pg_class t ON t.oid = "
    "i.indrelid   INNER JOIN pg_namespace n ON n.oid = t.relnamespace %s ORDER BY n.nspname, t.relname, "
    "c.relname";

// generate_series makes one row per index place, which then subscripts the zero-based indkey and
// indoption. Bit 1 of indoption means descending: for (b DESC, a) on a table (a, b), indkey is 2 1
// and indoption 3 0, so b gets 1 and a gets 0. An expression has 0 in indkey, matches no attribute
// and gives no row. COLUMN_POSITION is the column's number in the table.
inline constexpr const char* GetIndexColumnsSQL83 =
    "SELECT current_database() AS TABLE_CATALOG, n.nspname AS TABLE_SCHEMA, t.relname AS TABLE_NAME, "
    "t.oid AS TABLE_OID, current_database() AS INDEX_CATALOG, n.nspname AS INDEX_SCHEMA, c.relname AS "
    "INDEX_NAME, c.oid AS INDEX_OID, a.attname AS COLUMN_NAME, a.attnum AS COLUMN_POSITION,indoption[index] "
    "& 1 AS DESCENDING FROM   (SELECT generate_series(0, indnatts - 1), indrelid, indexrelid, indkey,   "
    "indoption, indisunique, indisprimary FROM pg_index i)   i(index, indrelid, indexrelid, indkey, "
    "indoption, indisunique, indisprimary)  INNER JOIN pg_class c ON c.oid = indexrelid   INNER JOIN "
    "pg_class t ON t.oid = indrelid   INNER JOIN pg_namespace n ON n.oid = t.relnamespace   INNER JOIN "
    "pg_attribute a ON a.attrelid = indrelid and a.attnum = indkey[index] %s ORDER BY "
    "indisprimary::integer DESC, n.nspname, t.relname, c.relname, a.attnum";
// For servers whose pg_index has no indoption: DESCENDING is a constant 0, so the place within the
// index is not needed and a plain membership test in indkey is enough.
inline constexpr const char* GetIndexColumnsSQL81 =
    "SELECT current_database() AS TABLE_CATALOG, n.nspname AS TABLE_SCHEMA, t.relname AS TABLE_NAME, "
    "t.oid AS TABLE_OID, current_database() AS INDEX_CATALOG, n.nspname AS INDEX_SCHEMA, c.relname AS "
    "INDEX_NAME, c.oid AS INDEX_OID, a.attname AS COLUMN_NAME, a.attnum AS COLUMN_POSITION, 0 AS "
    "DESCENDING FROM pg_index i   INNER JOIN pg_class c ON c.oid = i.indexrelid   INNER JOIN pg_class t ON "
    "t.oid = i.indrelid   INNER JOIN pg_namespace n ON n.oid = t.relnamespace   INNER JOIN pg_attribute a "
    "ON a.attrelid = i.indrelid and a.attnum = any(i.indkey) %s ORDER BY indisprimary::integer DESC, "
    "n.nspname, t.relname, c.relname, a.attnum";
// Lists the places 0 to 15 of indkey one by one instead of using ANY; places past the index's last
// column are null and match nothing. The CASE sorts primary keys first without casting a boolean
// to integer.
inline constexpr const char* GetIndexColumnsSQL7 =
    "SELECT current_database() AS TABLE_CATALOG, n.nspname AS TABLE_SCHEMA, t.relname AS TABLE_NAME, "
    "t.oid AS TABLE_OID, current_database() AS INDEX_CATALOG, n.nspname AS INDEX_SCHEMA, c.relname AS "
    "INDEX_NAME, c.oid AS INDEX_OID, a.attname AS COLUMN_NAME, a.attnum AS COLUMN_POSITION, 0 AS "
    "DESCENDING FROM pg_index i   INNER JOIN pg_class c ON c.oid = i.indexrelid   INNER JOIN pg_class t ON "
    "t.oid = i.indrelid   INNER JOIN pg_namespace n ON n.oid = t.relnamespace   INNER JOIN pg_attribute a "
    "ON a.attrelid = i.indrelid and   a.attnum in (i.indkey[0], i.indkey[1], i.indkey[2], i.indkey[3], "
    "i.indkey[4], i.indkey[5], i.indkey[6], i.indkey[7],                i.indkey[8], i.indkey[9], "
    "i.indkey[10], i.indkey[11], i.indkey[12], i.indkey[13], i.indkey[14], i.indkey[15]) %s ORDER BY CASE "
    "WHEN indisprimary THEN 0 ELSE 1 END, n.nspname, t.relname, c.relname, a.attnum";

// varchar(11) just fits the longest names, FOREIGN KEY and PRIMARY KEY. A contype not listed gives
// a null CONSTRAINT_TYPE. Constraints of domains have no table and fall out at the join to
// pg_class.
inline constexpr const char* GetConstraintsSQL =
    "SELECT current_database() AS TABLE_CATALOG, n.nspname AS TABLE_SCHEMA, c.relname AS TABLE_NAME, "
    "c.oid AS TABLE_OID, con.conname AS CONSTRAINT_NAME, CASE con.contype   WHEN 'c' THEN 'CHECK'   WHEN "
    "'f' THEN 'FOREIGN KEY'   WHEN 'p' THEN 'PRIMARY KEY'   WHEN 'u' THEN 'UNIQUE' END::varchar(11) AS "
    "CONSTRAINT_TYPE FROM pg_constraint con   INNER JOIN pg_class c ON c.oid = con.conrelid   INNER JOIN "
    "pg_namespace n ON n.oid = c.relnamespace %s ORDER BY n.nspname, c.relname, con.conname ";

// One row per constrained column, so a two-column key gives two rows. conrelid and conkey describe
// the constrained table: for a foreign key these are the referencing columns, not the referenced
// ones.
inline constexpr const char* GetConstraintColumnsSQL =
    "SELECT current_database() AS TABLE_CATALOG, n.nspname AS TABLE_SCHEMA, c.relname AS TABLE_NAME, "
    "c.oid AS TABLE_OID, con.conname AS CONSTRAINT_NAME, a.attname  AS COLUMN_NAME FROM pg_constraint con "
    "INNER JOIN pg_class c ON c.oid = con.conrelid INNER JOIN pg_namespace n ON n.oid = c.relnamespace "
    "INNER JOIN pg_attribute a ON (con.conrelid = a.attrelid AND (a.attnum = any(con.conkey)))  %s ORDER "
    "BY n.nspname, c.relname, con.conname ";

// varchar(9) just fits "composite"; a typtype not listed gives null. DATATYPE_LENGTH is negative
// for types of variable length. TABLE_OID is non-zero for composite types, and DATATYPE_BASETYPE
// for domains.
inline constexpr const char* GetDataTypesSQL =
    "SELECT current_database() AS DATATYPE_CATALOG, n.nspname AS DATATYPE_SCHEMA, t.typname AS "
    "DATATYPE_NAME, t.oid AS DATATYPE_OID, t.typlen AS DATATYPE_LENGTH, CASE   WHEN t.typtype = 'b' THEN "
    "'base'   WHEN t.typtype = 'c' THEN 'composite'   WHEN t.typtype = 'd' THEN 'domain'   WHEN t.typtype = "
    "'e' THEN 'enum'   WHEN t.typtype = 'p' THEN 'pseudo' END::varchar(9) AS DATATYPE_TYPE, t.typrelid AS "
    "TABLE_OID, t.typbasetype as DATATYPE_BASETYPE FROM pg_type t   INNER JOIN pg_namespace n ON n.oid = "
    "t.typnamespace %s ORDER BY n.nspname, t.typname";

// As in GetTablesSQL, conditions at %s come before the relkind test and must end in AND.
inline constexpr const char* GetSequencesSQL =
    "SELECT current_database() AS TABLE_CATALOG, n.nspname AS SEQUENCE_SCHEMA, c.relname AS "
    "SEQUENCE_NAME, c.oid AS SEQUENCE_OID FROM pg_class c   INNER JOIN pg_namespace n ON n.oid = "
    "c.relnamespace WHERE %s c.relkind = 'S' ORDER BY n.nspname, c.relname";

// This statement and the two below have no %s, so they return the full list, system schemas
// included; any narrowing has to be done on the rows.
inline constexpr const char* GetSchemasSQL =
    "SELECT current_database() AS SCHEMA_CATALOG, n.nspname AS SCHEMA_NAME, n.oid AS SCHEMA_OID FROM "
    "pg_namespace n ORDER BY n.nspname";
inline constexpr const char* GetDatabasesSQL =
    "SELECT datname AS DATABASE_NAME, pg_encoding_to_char(encoding) AS DATABASE_CHARSET FROM pg_database "
    "ORDER BY datname";
// pg_user shows just the roles that may log in, so group roles do not appear.
inline constexpr const char* GetUsersSQL = "SELECT usename AS USER_NAME FROM pg_user ORDER BY usename";

} // namespace postgresql_detail::pgmeta
