// Every message text and every fixed SQL text of the PostgreSQL provider's
// classes (connection, transaction, command, record set, services), kept in
// one place so they can be checked at a glance.
#pragma once

namespace postgresql_detail::pgprov {

// ---- messages
inline constexpr const char* PostgreSQLNotSupported = "PostgreSQL servers are not supported";
inline constexpr const char* RedshiftNotSupported = "Redshift servers are not supported";
inline constexpr const char* ConnectionClosed = "Operation is not allowed when the connection is closed";
inline constexpr const char* InvalidObjectType = "Invalid object type";
inline constexpr const char* NoConnectionsInTransaction = "There are no connections in the transaction";
inline constexpr const char* InactiveConnectionInTransaction =
    "One of the connections in the transaction is not active";
inline constexpr const char* UnsupportedIsolationLevel = "Unsupported transaction isolation level";
inline constexpr const char* NoSQLStatement = "No SQL statement provided";
inline constexpr const char* ConnectionNotDefined = "Connection is not defined";
inline constexpr const char* ConnectionNotConnected = "Connection is not connected";
// A large object descriptor lives until the end of the transaction that opened it, so outside an
// explicit transaction it would be gone by the next statement.
inline constexpr const char* LargeObjectNeedsTransaction =
    "Active transaction is required for operations with large objects";
inline constexpr const char* LargeObjectWriteFailed = "The server wrote no bytes of the large object";
// The server closes an ordinary cursor when its transaction ends, so a REFCURSOR returned outside
// an explicit transaction could no longer be fetched from.
inline constexpr const char* RefCursorNeedsTransaction =
    "Active transaction is required for operations with REFCURSOR";
inline constexpr const char* InvalidParams = "Invalid parameters specified";
inline constexpr const char* OutParamTypeMismatch =
    "DataType of %s output parameter does not correspond to the type returned by query";
// Takes two strings, the text before the dot first and the routine name second; both are shown in
// double quotes.
inline constexpr const char* StoredProcNotFound = "Stored procedure \"%s\".\"%s\" not found";
inline constexpr const char* NotRowsReturn = "SQL statement doesn't return rows";
inline constexpr const char* AssertionFailure = "Assertion failure";
inline constexpr const char* UnitPgClasses = "PgClasses";
inline constexpr const char* UnitProvider = "PostgreSQLUniProvider";
// The bulk loader: the reason its COPY gives the server when it abandons a
// load, and the refusal of a Finish after that.
inline constexpr const char* LoadAbandoned = "The load was abandoned before it finished";
inline constexpr const char* LoadRestarted = "The load was started again before it finished";
inline constexpr const char* LoadRowRefused = "A value of row %d could not be written";
// The %s takes the reason for the abort. COPY is a single statement, so when it fails the server
// keeps none of its rows, including those sent before the failure.
inline constexpr const char* LoadAborted =
    "The load was aborted and none of its rows were stored: %s; prepare the loader to start again";

// ---- what the connection asks the server
inline constexpr const char* SetClientEncoding = "SET client_encoding='%s'";
inline constexpr const char* ShowServerEncoding = "show server_encoding";
// The answer tells whether binary times and timestamps travel as 64-bit integers or as
// floating-point numbers, which have the same length and cannot be told apart by it.
inline constexpr const char* ShowIntegerDateTimes = "show integer_datetimes";
inline constexpr const char* ShowByteaOutput = "show bytea_output";
inline constexpr const char* ShowDateStyle = "show datestyle";
// Casting one unit through numeric shows how many decimals the server's money type keeps. Where
// the locale has two, the answer is 1.00, so a binary money value counts hundredths.
inline constexpr const char* SelectMoneyUnit = "SELECT '1'::money::numeric::text";
// Without the numeric step the answer carries the locale's currency sign and separators, as money
// values do in text form.
inline constexpr const char* SelectMoneyUnitText = "SELECT '1'::money::text";
// The schema list is appended as it stands, so any quoting must already be in it.
inline constexpr const char* SetSearchPath = "SET search_path TO ";
// Yields NULL when no schema of the search path exists.
inline constexpr const char* SelectCurrentSchema = "SELECT CURRENT_SCHEMA()";
inline constexpr const char* ClientVersion = "8.0 Direct";

// ---- transactions
inline constexpr const char* BeginIsolation = "BEGIN; SET TRANSACTION ISOLATION LEVEL ";
inline constexpr const char* ReadCommitted = "READ COMMITTED";
// PostgreSQL accepts this level but treats it as READ COMMITTED.
inline constexpr const char* ReadUncommitted = "READ UNCOMMITTED";
inline constexpr const char* RepeatableRead = "REPEATABLE READ";
inline constexpr const char* Serializable = "SERIALIZABLE";
// The leading space lets this follow the level directly, as in "SERIALIZABLE READ ONLY
// DEFERRABLE".
inline constexpr const char* ReadOnly = " READ ONLY";
// Has an effect only together with SERIALIZABLE and READ ONLY.
inline constexpr const char* Deferrable = " DEFERRABLE";
inline constexpr const char* Commit = "COMMIT";
inline constexpr const char* Rollback = "ROLLBACK";
inline constexpr const char* Savepoint = "SAVEPOINT ";
inline constexpr const char* ReleaseSavepoint = "RELEASE SAVEPOINT ";
// The savepoint itself survives the rollback and can be rolled back to again, while releasing it
// removes it.
inline constexpr const char* RollbackToSavepoint = "ROLLBACK TO SAVEPOINT ";

// ---- the type catalogue (domains)

// ---- routines
inline constexpr const char* ProcSelect81 =
    "SELECT p.prorettype, p.proretset, p.proargtypes, p.proallargtypes, p.proargmodes, p.proargnames, "
    "n.nspname ";
// The three NULL columns keep the same seven columns in the same order as ProcSelect81, so one
// reader can take either result by position.
inline constexpr const char* ProcSelectOld =
    "SELECT p.prorettype, p.proretset, p.proargtypes, null as proallargtypes, null as proargmodes, null as "
    "proargnames, n.nspname ";
// The three strings are the schema list, the routine name and the WHEN arms of the CASE. Quotes
// are supplied for the name alone, so the schemas arrive quoted. Arms such as "WHEN 'a' THEN 0
// WHEN 'b' THEN 1" put the routines of a before those of b.
inline constexpr const char* ProcFromMulti =
    "FROM pg_proc p   INNER JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname in (%s) AND "
    "p.proname = '%s' ORDER BY CASE n.nspname %s END ";
inline constexpr const char* ProcFromSingle =
    "FROM pg_proc p   INNER JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname = '%s' AND "
    "p.proname = '%s' ";
// Picks one of several routines of the same name: offset 0 is the first, offset 1 the second. No
// row comes back once the offset passes the last one.
inline constexpr const char* ProcOffset = "OFFSET %d LIMIT 1";
// The first %s includes the operator, such as "= 'a'" or "in ('a','b')", and the name comes
// already quoted. The offset means the same overload as in another query only if both use the same
// order.
inline constexpr const char* ProcKindQuery =
    "SELECT p.prokind FROM pg_proc p INNER JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname %s "
    "AND p.proname = %s ORDER BY %s OFFSET %d LIMIT 1";

// ---- extended field information
inline constexpr const char* ExtSelect = "select";
// Opens a CASE that ExtIdx closes. Between them comes one ExtWhenRelname and ExtThen pair per
// table, which turns the table name into a number; a name without an arm gives NULL.
inline constexpr const char* ExtAttName = " pa.attname, case ";
inline constexpr const char* ExtWhenRelname = " when relname = ";
inline constexpr const char* ExtThen = " then ";
inline constexpr const char* ExtIdx = " end as idx, pa.attnotnull";
inline constexpr const char* ExtAdsrc = ", pg_get_expr(pd.adbin, pd.adrelid) as adsrc";
inline constexpr const char* ExtIndisprimary = ", pi.indisprimary";
inline constexpr const char* ExtOid = ", pc.oid, pa.attnum";
inline constexpr const char* ExtIdentity = ", pa.attidentity as ident";
// Keeps the ident column in the result when attidentity is not selected.
inline constexpr const char* ExtNoIdentity = ", '' as ident";
// The table a name stands for, and a column's place in that table's key
// (its primary key, else its first unique index over plain columns, as
// KeyColumns in the dataset service chooses it).
inline constexpr const char* ExtResolved = ", case";
// to_regclass gives NULL instead of an error for a name that finds no table, so resolved is then
// NULL rather than false.
inline constexpr const char* ExtResolvedThen = " then pc.oid = to_regclass(";
inline constexpr const char* ExtResolvedClose = ")";
inline constexpr const char* ExtResolvedEnd = " end as resolved";
// indkey counts from 0, so subtracting its lower bound and adding 1 gives a place from 1. For a
// key over columns 3 and 1, column 1 is found at subscript 1 and gets 1 - 0 + 1 = 2. Columns
// outside the key, and tables without such an index, get NULL.
inline constexpr const char* ExtKeyPos =
    ", (select array_position(k.indkey::int2[], pa.attnum) - array_lower(k.indkey::int2[], 1) + 1 from "
    "pg_catalog.pg_index k where k.indrelid = "
    "pc.oid and k.indisunique and k.indpred is null and k.indexprs is null order by k.indisprimary desc, "
    "k.indexrelid limit 1) as keypos";
inline constexpr const char* ExtFrom = " from pg_attribute pa";
inline constexpr const char* ExtJoinClass = " join pg_catalog.pg_class pc on (pa.attrelid = pc.oid)";
inline constexpr const char* ExtJoinNamespace =
    " join pg_catalog.pg_namespace pn on (pc.relnamespace = pn.oid)";
// A left join, so a column without a default keeps its row and gets a NULL adsrc.
inline constexpr const char* ExtJoinAttrdef =
    " left join pg_catalog.pg_attrdef pd on (pd.adnum = pa.attnum) and (pd.adrelid = pc.oid)";
// Only the primary key and unique indexes make a column a key column.
inline constexpr const char* ExtJoinIndex =
    " left join pg_catalog.pg_index pi on (pi.indrelid = pc.oid) and pi.indisunique and ";
inline constexpr const char* ExtAny = "(pa.attnum = any(pi.indkey))";
// Spells out the first sixteen key positions in place of any(). A subscript past the end of the
// index is NULL and matches no column.
inline constexpr const char* ExtIndkeyList =
    "(pa.attnum in (pi.indkey[0], pi.indkey[1], pi.indkey[2], pi.indkey[3], pi.indkey[4], pi.indkey[5], "
    "pi.indkey[6], pi.indkey[7], pi.indkey[8], pi.indkey[9], pi.indkey[10], pi.indkey[11], pi.indkey[12], "
    "pi.indkey[13], pi.indkey[14], pi.indkey[15]))";
// System columns have negative numbers and are left out here.
inline constexpr const char* ExtWhere = " where (pa.attnum > 0)";
// The bracket opened here stays open across the table conditions joined by ExtOr, so the text
// needs one more closing bracket after the last of them.
inline constexpr const char* ExtAnd = " and (";
inline constexpr const char* ExtOr = " or ";
// ExtRelname, ExtNspname and ExtTemp form one balanced condition with the table and schema values
// between them. Temporary tables match by name whatever schema was asked for, as they live in
// pg_temp_ schemas.
inline constexpr const char* ExtRelname = "((pc.relname = ";
inline constexpr const char* ExtNspname = ") and ((pn.nspname = ";
inline constexpr const char* ExtTemp = ") or (pn.nspname like 'pg_temp_%')))";
inline constexpr const char* ExtCurrentSchema = "current_schema()";
// Groups the rows by the number given to each table, then follows the order of its columns.
inline constexpr const char* ExtOrder = " order by idx, pa.attnum";

} // namespace postgresql_detail::pgprov
