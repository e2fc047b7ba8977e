// The catalogue statements, settings and messages of the PostgreSQL dump,
// kept in one place. Filters are appended to the statements as lines of
// their own ("AND column IN (...)").
#pragma once

namespace postgresql_detail::pgdump {

// An error message, kept apart from the SQL below, which is sent to the server.
inline constexpr const char* QueryOneTable = "Query must contain one table";

// Each entry is a complete statement with its own semicolon. With standard_conforming_strings off,
// a backslash in an ordinary '...' literal is an escape, so literals in the dump must have theirs
// doubled. With check_function_bodies off, a function can be created before the tables its body
// names. An empty default_tablespace puts objects that name no tablespace in the database's
// default one.
inline constexpr const char* Settings[] = {
    "SET standard_conforming_strings = off;", "SET check_function_bodies = false;",
    "SET client_min_messages = warning;",     "SET escape_string_warning = off;",
    "SET default_tablespace = '';",           "SET default_with_oids = false;",
};

// Takes two arguments in this order: the expression to read as datconnlimit, then the database
// name. The name lands inside a quoted literal, so a quote in it must already be doubled.
inline constexpr const char* DatabaseSQL =
    "SELECT pg_get_userbyid(d.datdba) AS owner, pg_encoding_to_char(encoding) AS encoding,   ts.spcname AS "
    "tablespace, %s As datconnlimit FROM pg_database d   INNER JOIN pg_tablespace ts ON (ts.oid = "
    "d.dattablespace) WHERE d.datname = '%s' ";

// The server receives the pattern as pg\_%, where the backslash makes the underscore literal:
// pg_toast is skipped while pgdata is kept. This needs a session that leaves backslashes in
// ordinary literals alone. Schema public is skipped here but not in the statements below, so its
// objects are still read although the schema itself is not listed.
inline constexpr const char* SchemasSQL = "SELECT n.nspname, pg_get_userbyid(nspowner) AS owner FROM "
                                          "pg_namespace n WHERE NOT (n.nspname IN ('public', "
                                          "'information_schema') OR n.nspname LIKE 'pg\\_%') ";

// Languages that an extension brings (plpgsql) come back with the
// extension: dropping them on restore would fail.
inline constexpr const char* LanguagesSQL = "SELECT l.lanname, l.lanpltrusted, c.proname AS handler, "
                                            "v.proname AS validator FROM pg_language l   LEFT "
                                            "JOIN pg_proc c ON c.oid = l.lanplcallfoid   LEFT JOIN pg_proc v "
                                            "ON v.oid = l.lanvalidator WHERE l.lanispl "
                                            "\nAND NOT EXISTS (SELECT 1 FROM pg_depend e WHERE e.classid = "
                                            "'pg_language'::regclass AND e.objid = l.oid "
                                            "AND e.deptype = 'e')";

// The left join to pg_constraint gives one row per constraint: a domain with two checks comes back
// twice, and one without any comes back once with a null conname. Rows of the same domain must
// therefore be merged into one CREATE DOMAIN. For a domain over int4[], art is int4, so basetype
// reads int4 and the non-zero typelem marks the array.
inline constexpr const char* DomainsSQL =
    "SELECT t.typname, n.nspname, pg_get_userbyid(t.typowner) AS owner,   t.typnotnull, t.typbasetype, "
    "t.typtypmod, t.typdefault,   COALESCE(art.typname, bt.typname) AS basetype, bt.typelem,   con.conname, "
    "pg_get_constraintdef(con.oid) FROM pg_type t   INNER JOIN pg_type bt ON bt.oid = t.typbasetype   INNER "
    "JOIN pg_namespace n ON n.oid = t.typnamespace   LEFT JOIN pg_type art ON art.oid = bt.typelem   LEFT "
    "JOIN "
    "pg_constraint con ON con.contypid = t.oid WHERE t.typtype = 'd'   AND NOT (n.nspname IN "
    "('information_schema') OR n.nspname LIKE 'pg\\_%') ";

// Opens a CASE that TypesSQLEnd closes, with TypesSQLEnum as an optional branch between them. For
// a composite type the value is the pg_class OID that TypeAttributesSQL expects, not the type's
// own OID.
inline constexpr const char* TypesSQLStart =
    "SELECT t.typname, n.nspname, pg_get_userbyid(t.typowner) AS owner, case t.typtype   when 'c' then "
    "t.typrelid ";
// An array type depends on its element type, so looking up what typarray depends on leads back to
// the enum's own OID, the key of pg_enum. Without this branch the CASE yields null for an enum.
inline constexpr const char* TypesSQLEnum =
    "  when 'e' then (select tt.refobjid from pg_depend tt where tt.objid = t.typarray) ";
// A table's row type depends internally on its table, and the first NOT EXISTS drops it; otherwise
// each table would also be read as a composite type. The second drops types that belong to an
// extension. It tests classid as well because an OID is unique only within its own catalogue.
inline constexpr const char* TypesSQLEnd =
    "end AS typrelid, t.typtype FROM pg_type t   INNER JOIN pg_namespace n ON n.oid = t.typnamespace WHERE "
    "t.typtype in ('c', 'e')   AND NOT (n.nspname IN ('information_schema') OR n.nspname LIKE 'pg\\_%')   "
    "AND "
    "NOT EXISTS (     SELECT 1 FROM pg_depend     WHERE objid = t.oid AND refobjid = t.typrelid AND deptype "
    "= "
    "'i'   ) \nAND NOT EXISTS (SELECT 1 FROM pg_depend e WHERE e.classid = 'pg_type'::regclass AND e.objid = "
    "t.oid AND e.deptype = 'e')";
// Here :oid is the typrelid read with the composite type. System columns have negative numbers,
// and dropped columns keep their pg_attribute row, so both must be filtered out. The order by
// attnum restores the declared order.
inline constexpr const char* TypeAttributesSQL =
    "SELECT a.attname, t.typname, a.atttypid, a.atttypmod, a.attnotnull,   pg_get_expr(ad.adbin, ad.adrelid) "
    "AS defval FROM pg_attribute a   INNER JOIN pg_type t ON a.atttypid = t.oid   LEFT JOIN pg_attrdef ad ON "
    "a.attrelid = ad.adrelid and a.attnum = ad.adnum WHERE a.attrelid = :oid AND a.attnum > 0 AND not "
    "a.attisdropped ORDER BY a.attnum ";
// Here :oid is the enum type's OID, as the enum branch above delivers it in typrelid.
inline constexpr const char* EnumLabelsSQL = "SELECT enumlabel FROM pg_enum where enumtypid = :oid ";

// For servers whose pg_class has no relhasoids: the constant false keeps the columns the same as
// in TablesSQL, so one reader serves both. The tablespace is left joined because reltablespace is
// 0 for a table in the database's default one; spcname is then null.
inline constexpr const char* TablesSQL12 =
    "SELECT c.oid, pg_get_userbyid(relowner) AS owner, n.nspname, ts.spcname, c.relname, false as relhasoids "
    "FROM pg_class c   INNER JOIN pg_namespace n ON n.oid = c.relnamespace   LEFT JOIN pg_tablespace ts ON "
    "ts.oid = c.reltablespace WHERE c.relkind = 'r'   AND NOT (n.nspname IN ('information_schema') OR "
    "n.nspname LIKE 'pg\\_%') ";
inline constexpr const char* TablesSQL =
    "SELECT c.oid, pg_get_userbyid(relowner) AS owner, n.nspname, ts.spcname, c.relname, c.relhasoids FROM "
    "pg_class c   INNER JOIN pg_namespace n ON n.oid = c.relnamespace   LEFT JOIN pg_tablespace ts ON ts.oid "
    "= "
    "c.reltablespace WHERE c.relkind = 'r'   AND NOT (n.nspname IN ('information_schema') OR n.nspname LIKE "
    "'pg\\_%') ";
// Only variable-length types with an element type are arrays: name and
// point have an element type too, and are written as they are.
inline constexpr const char* TableColumnsSQL =
    "SELECT a.attname, a.atttypid, a.atttypmod, a.attnotnull,   CASE WHEN t.typlen = -1 AND t.typelem <> 0 "
    "THEN art.typname ELSE t.typname END AS basetype, CASE WHEN t.typlen = -1 THEN t.typelem ELSE 0 END AS "
    "typelem FROM pg_attribute a   INNER JOIN pg_type t ON a.atttypid = t.oid   LEFT JOIN pg_type art ON "
    "art.oid = t.typelem WHERE a.attrelid = :oid AND a.attnum > 0 AND not a.attisdropped ORDER BY a.attnum ";
// Returns a row for each column of the table, identity or not, so is_identity ('YES' or 'NO') has
// to be checked and the row matched by column_name. The names are compared as stored, so they are
// passed without quotes and in their exact case.
inline constexpr const char* IdentitySQL =
    "SELECT is_identity, identity_generation, identity_increment, identity_start, identity_minimum, "
    "identity_maximum, column_name FROM information_schema.columns WHERE table_name = :table_name and "
    "table_schema = :table_schema";

// The definition holds just the view's query, so the CREATE VIEW heading must be put before it.
// Filters have to use the alias v, since no pg_class or pg_namespace is joined here.
inline constexpr const char* ViewsSQL =
    "SELECT v.schemaname, v.viewname, v.viewowner, v.definition FROM pg_views v WHERE NOT (v.schemaname IN "
    "('information_schema') OR v.schemaname LIKE 'pg\\_%') ";

// The OID is read along with the name because the owner and, in SequenceValuesSQL10, the settings
// are looked up by it.
inline constexpr const char* SequencesSQL =
    "SELECT c.relname, n.nspname, pg_get_userbyid(c.relowner) AS owner, c.oid FROM pg_class c   INNER JOIN "
    "pg_namespace n ON n.oid = c.relnamespace WHERE c.relkind = 'S'   AND NOT (n.nspname IN "
    "('information_schema') OR n.nspname LIKE 'pg\\_%') ";
// Appended to SequencesSQL, whose c.oid it refers to. The EXISTS bracket is left open: conditions
// on the table (t) follow, and then the closing bracket. The refclassid test keeps the match to
// dependencies on relations, as another catalogue may use the same OID.
inline constexpr const char* SequencesOfTablesStart =
    "\nAND EXISTS ( SELECT 1 FROM pg_depend d   INNER JOIN pg_class t ON t.oid = d.refobjid WHERE d.objid = "
    "c.oid   AND d.refclassid = (SELECT oid FROM pg_class WHERE relname = 'pg_class') ";
// Besides the settings, the sequence's "called" state and its type.
inline constexpr const char* SequenceValuesSQL10 =
    "SELECT (Select last_value From :seq) As last_value,        seqincrement As increment_by,        seqmax "
    "As "
    "max_value, \t     seqmin As min_value, \t     seqcache As cache_value, \t     seqcycle As  is_cycled , "
    "(Select "
    "is_called From :seq) As is_called, format_type(seqtypid, NULL) AS seqtype  FROM pg_sequence WHERE "
    "seqrelid=:oid";
// Ends at FROM so that the sequence's own name can follow: the sequence is read as a one-row
// relation. Unlike the statement above, it returns no seqtype.
inline constexpr const char* SequenceValuesSQL =
    "SELECT last_value, increment_by, max_value, min_value, cache_value, is_cycled, is_called FROM ";
// The argument is the sequence's OID. refobjsubid is the number of the owning column; a dependency
// on a whole table has 0 there, matches no attribute and gives no row, as does a free-standing
// sequence.
inline constexpr const char* SequenceOwnerSQL =
    "SELECT t.relname, a.attname FROM pg_depend d   INNER JOIN pg_class t ON t.oid = d.refobjid   INNER JOIN "
    "pg_attribute a ON a.attrelid = d.refobjid AND a.attnum = d.refobjsubid WHERE d.objid = %d   AND "
    "d.refclassid = (SELECT oid FROM pg_class WHERE relname = 'pg_class') ";

// The statement is put together as start, one of the two argument lists, source, one of the two
// kind columns, end. The commas fit that order alone: the start and the argument lists end with
// one, the source does not, and the kind columns begin with one.
inline constexpr const char* ProcsSQLStart =
    "SELECT p.proname, n.nspname, pg_get_userbyid(p.proowner) AS owner,   l.lanname, p.prosecdef, "
    "p.proisstrict, p.proretset, p.provolatile, ";
// proargtypes lists input arguments only, and proallargtypes is null when there are no others. For
// f(a integer, OUT b text), proargtypes holds 23 while proallargtypes holds 23 and 25, with modes
// i and o.
inline constexpr const char* ProcsSQLArgs81 =
    "  p.prorettype, p.proargtypes, p.proallargtypes, p.proargmodes, p.proargnames, ";
// The nulls keep the column names and places of the other list, and read like a function that has
// input arguments only.
inline constexpr const char* ProcsSQLArgs =
    "  p.prorettype, p.proargtypes, null as proallargtypes, null as proargmodes, p.proargnames, ";
// oidvectortypes spells out the input types, as in "integer, text", which together with the name
// tells overloads apart. The OID is what ProcTypesJoin takes as :oid.
inline constexpr const char* ProcsSQLSource = "  p.prosrc, p.oid, oidvectortypes(p.proargtypes) ";
inline constexpr const char* ProcsSQLKind11 = ", p.prokind ";
inline constexpr const char* ProcsSQLKind = ", null as prokind ";
inline constexpr const char* ProcsSQLEnd =
    "FROM pg_proc p   INNER JOIN pg_namespace n ON n.oid = p.pronamespace   INNER JOIN pg_language l ON "
    "l.oid = "
    "p.prolang WHERE NOT (n.nspname IN ('information_schema') OR n.nspname LIKE 'pg\\_%') \nAND NOT EXISTS "
    "(SELECT 1 FROM pg_depend e WHERE e.classid = 'pg_proc'::regclass AND e.objid = p.oid AND e.deptype = "
    "'e')";
// Followed by a kind column, which brings its own comma, and then the join. The modifier -1 means
// none, so the type is written in its plain SQL spelling, such as integer for int4.
inline constexpr const char* ProcTypesStart = "SELECT t.oid, format_type(t.oid, -1) AS basetype, t.typelem ";
inline constexpr const char* ProcTypesKind11 = ", p.prokind ";
inline constexpr const char* ProcTypesKind = ", null as prokind ";
// Gives one row per type, not per argument: f(integer, integer) returning integer yields a single
// row. Arguments must therefore be matched to rows by OID, not by position.
inline constexpr const char* ProcTypesJoin =
    "FROM pg_proc p   INNER JOIN pg_type t     ON t.oid = p.prorettype OR t.oid = ANY (p.proargtypes) OR "
    "t.oid = "
    "ANY (p.proallargtypes)   LEFT JOIN pg_type art ON art.oid = t.typelem WHERE p.oid = :oid ";

// TableColumnsSQL reads no defaults, so those of table columns come from here. pg_get_expr turns
// the stored expression tree back into SQL text.
inline constexpr const char* DefaultsSQL =
    "SELECT c.relname, n.nspname, a.attname, pg_get_expr(ad.adbin, ad.adrelid) FROM pg_attrdef ad   INNER "
    "JOIN "
    "pg_class c ON ad.adrelid = c.oid   INNER JOIN pg_namespace n ON n.oid = c.relnamespace   INNER JOIN "
    "pg_attribute a ON a.attrelid = ad.adrelid and a.attnum = ad.adnum WHERE a.attnum > 0 AND not "
    "a.attisdropped   AND NOT (n.nspname IN ('information_schema') OR n.nspname LIKE 'pg\\_%') ";

// A domain's constraint has conrelid 0, so the inner join to pg_class drops it; DomainsSQL reads
// those.
inline constexpr const char* ConstraintsSQL =
    "SELECT cls.relname, n.nspname, c.conname, pg_get_constraintdef(c.oid) FROM pg_constraint c   INNER JOIN "
    "pg_class cls ON cls.oid = c.conrelid   INNER JOIN pg_namespace n ON n.oid = cls.relnamespace WHERE NOT "
    "(n.nspname IN ('information_schema') OR n.nspname LIKE 'pg\\_%') ";
// Must come after any filters, since a condition cannot follow ORDER BY. Primary keys sort before
// foreign keys, which need the key they refer to in place.
inline constexpr const char* ConstraintsOrder =
    "\nORDER BY CASE WHEN contype = 'p' THEN 0 WHEN contype = 'f' THEN 1 ELSE 2 END";

// The table name is read too: DROP TRIGGER needs it.
inline constexpr const char* TriggersSQL =
    "SELECT n.nspname, pg_get_triggerdef(tr.oid), tr.tgname, cls.relname FROM pg_trigger tr   INNER JOIN "
    "pg_class cls ON cls.oid = tr.tgrelid   INNER JOIN pg_namespace n ON n.oid = cls.relnamespace WHERE NOT "
    "(n.nspname IN ('information_schema') OR n.nspname LIKE 'pg\\_%') ";
// Appended to TriggersSQL to leave out triggers tied to a constraint. Those behind a foreign key
// are created again with the constraint, so writing them too would double them.
inline constexpr const char* TriggersUser90 = "  AND tgconstraint = 0 ";
// Serves the same purpose on servers whose pg_trigger has the tgisconstraint column.
inline constexpr const char* TriggersUser = "  AND NOT tgisconstraint ";

// An index made for a primary key or unique constraint depends internally on that constraint and
// comes back with it, so the last condition drops it; creating it separately would clash. The join
// to cls lets a filter name the index's table.
inline constexpr const char* IndexesSQL =
    "SELECT n.nspname, pg_get_indexdef(c.oid), c.relname FROM pg_class c   INNER JOIN pg_namespace n ON "
    "n.oid = "
    "c.relnamespace   INNER JOIN pg_index i ON i.indexrelid = c.oid   INNER JOIN pg_class cls ON cls.oid = "
    "i.indrelid WHERE c.relkind = 'i'    AND NOT (n.nspname IN ('information_schema') OR n.nspname LIKE "
    "'pg\\_%') "
    "  AND NOT EXISTS (     SELECT 1 FROM pg_depend     WHERE objid = c.oid AND deptype = 'i'   ) ";

} // namespace postgresql_detail::pgdump
