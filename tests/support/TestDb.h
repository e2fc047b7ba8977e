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
    std::string GisDatabase;              // with PostGIS; empty when it is not installed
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

// Stops the test cluster's server and keeps its data: "fast" ends every
// session the way a server shutdown does, "immediate" as if the server were
// killed. StartTestDbServer starts it again on the same address and waits
// until it takes connections. Both throw std::runtime_error on failure.
// The cluster is shared by every database test: a test that stops it must
// start it again, also when it fails (see TestDbServerRestarter).
void StopTestDbServer(const std::string& mode);
void StartTestDbServer();

// Freezes the test cluster's server as a hung machine would: every one of
// its processes is stopped (SIGSTOP), so connections stay open and new ones
// are taken by the system, but nothing is answered. The server is stopped
// first, so it starts no process meanwhile, then every process below it
// from the top down, each once its parent has stopped (one started just
// before the freeze among them); it returns once all of them have stopped.
// ThawTestDbServer lets every one of them run on. Both throw
// std::runtime_error on failure.
void FreezeTestDbServer();
void ThawTestDbServer();

// Starts the server again on destruction when it was stopped through it,
// and lets it run on when it was frozen through it.
class TestDbServerRestarter {
public:
    TestDbServerRestarter() = default;
    ~TestDbServerRestarter();
    TestDbServerRestarter(const TestDbServerRestarter&) = delete;
    TestDbServerRestarter& operator=(const TestDbServerRestarter&) = delete;

    void Stop(const std::string& mode);
    void Start();
    bool Stopped() const { return FStopped; }
    void Freeze();
    void Thaw();

private:
    bool FStopped = false;
    bool FFrozen = false;
};

} // namespace testsupport
