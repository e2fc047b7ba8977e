// Every message text and fixed SQL of the PostgreSQL session layer, in one
// place so they can be checked at a glance.
#pragma once

namespace postgresql_detail::pgtext {

// Session start and authentication.
inline constexpr const char* UnexpectedServerResponse = "Unexpected server response";
inline constexpr const char* DescriptionChanged =
    "The columns of the statement changed since it was last described; run it again";
inline constexpr const char* DescriptionChangedSincePrepare =
    "The columns of the statement changed since it was prepared; prepare it again";
inline constexpr const char* UnknownAuthMethod = "Unknown auth method";
inline constexpr const char* AuthenticationFailed = "Authentication failed";
inline constexpr const char* SSLNotAllowed = "SSL connection is not allowed";
inline constexpr const char* ForciblyClosed = "The server forcibly closed the connection";
// A link opened on a thread whose links were cut (TPgSQLLinkCut).
inline constexpr const char* LinkCut = "The connection was cut by its owner";
inline constexpr const char* SpecifyDatabase = "Try to specify the database name in the connection settings.";
inline constexpr const char* NoServerVersion = "Unable to get server version";
inline constexpr const char* NoSqlStatement = "No SQL statement provided";
inline constexpr const char* NotConnected = "Not connected to the server";
inline constexpr const char* Only30 = "Supported in 3.0 protocol only";
// Transports this platform does not provide.
inline constexpr const char* SspiUnavailable =
    "Integrated (SSPI/GSS) authentication is not available on this platform";
// Guards against a server that sends what no server sends.
inline constexpr const char* MessageTooLong = "Server message length %d is out of range";
// A message whose body does not end where its length says: what follows it
// cannot be told from what it held.
inline constexpr const char* MessageOverrun =
    "Server message '%c' runs past the length it declares: the connection is out of step";
inline constexpr const char* MessageUnderrun =
    "Server message '%c' ends before the length it declares: the connection is out of step";
inline constexpr const char* RowValueCount = "The number of values in server message 'D' (%d) is not the "
                                             "row description's (%d): the connection is out of step";
// A value or a row the memory left cannot hold, by the length the server
// gave it.
inline constexpr const char* ValueTooLarge = "A fetched value of %d bytes does not fit in memory";
inline constexpr const char* RowTooLarge = "A fetched row of %d bytes does not fit in memory";
inline constexpr const char* ScramIterations = "SCRAM iteration count %d is out of range";
inline constexpr const char* SSLVerifyNeedsCA = "The SSLMode = %s requires a CA certificate file (SSLCACert)";

// Internal queries.
inline constexpr const char* SelectVersion = "SELECT VERSION()";
inline constexpr const char* LargeObjectFunctions =
    "select proname, oid from pg_catalog.pg_proc where proname in ('lo_open','lo_close', "
    "'lo_creat','lo_create', 'lo_unlink', 'lo_lseek','lo_tell','loread','lowrite','lo_truncate') "
    "and pronamespace = (select oid from pg_catalog.pg_namespace where nspname = 'pg_catalog')";

} // namespace postgresql_detail::pgtext
