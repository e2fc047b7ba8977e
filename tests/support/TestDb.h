// Settings of the throwaway PostgreSQL cluster that scripts/testdb starts for
// the tests labelled "db", and a psql runner for setting up their data.
#pragma once

#include <string>

namespace testsupport {

// Read from the KEY=VALUE file named by $TESTDB_ENV (written by
// `scripts/testdb start`). Throws std::runtime_error when it is missing.
struct TestDbSettings {
    std::string Host; // a random address in 127.0.0.0/8
    int Port = 5432;
    std::string Database;                 // "vorlane", with the schema and demo data loaded
    std::string SocketDir;                // Unix socket folder (superuser access)
    std::string ScramUser, ScramPassword; // scram-sha-256, plain or TLS
    std::string Md5User, Md5Password;     // md5
    std::string ClearUser, ClearPassword; // cleartext password
    std::string TrustUser;                // trust
    std::string TlsUser, TlsPassword;     // scram-sha-256, TLS only
    std::string Superuser;                // trust, for set-up
    std::string CaFile;                   // CA that signed the server certificate
    std::string OtherCaFile;              // a CA that did not
};

const TestDbSettings& TestDb();

struct PsqlResult {
    int ExitCode = -1;
    std::string Output; // standard output and error, unaligned, tuples only
};

// Runs one psql command against the test cluster with the given libpq
// connection options (e.g. "user=mt_scram password=scram-pass sslmode=require");
// host, port and database are filled in.
PsqlResult RunPsql(const std::string& sql, const std::string& connectionOptions);

// Runs SQL as the superuser over the Unix socket; throws on failure.
std::string RunSuperuserSql(const std::string& sql);

} // namespace testsupport
