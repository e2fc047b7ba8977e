// Integrated login through Kerberos: a throwaway realm (an MIT KDC of this
// test on loopback), a cluster of this test that accepts only "gss" logins
// for its role, and a ticket in a private credentials cache. The provider
// logs in with no password and the server names the ticket's user.
#include "data/postgresql/PostgreSQLUniProvider.h"

#include "support/TestSupport.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace {

// What Shell hands back. Code is the exit status, or -1 when the command could not be started or
// did not end by exiting; Output is the captured text without its trailing newlines.
struct ShellRun {
    int Code;
    std::string Output;
};

// Runs the command through popen's shell with stderr joined to stdout, so that a failed step can
// print its cause in the assertion.
ShellRun Shell(const std::string& command) {
    ShellRun r{-1, {}};
    if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
        char buf[256];
        // Reads until the pipe closes, so a command that leaves a process in the background must
        // redirect that process's output, as the KDC's start does; otherwise this loop would wait
        // for as long as the process lives.
        while (size_t n = std::fread(buf, 1, sizeof buf, p))
            r.Output.append(buf, n);
        const int status = ::pclose(p);
        r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Lets a one-line answer be used as a value: "1234\n" from echo $! becomes "1234", ready for
    // the kill in TearDown.
    while (!r.Output.empty() && r.Output.back() == '\n')
        r.Output.pop_back();
    return r;
}

const char* const Realm = "MT.TEST";
// One literal address for the listeners, the service principal, the pg_hba rule and the client's
// connection; these have to agree for the ticket to fit the server.
const char* const Host = "127.0.0.1";

class IntegratedLogin : public ::testing::Test {
protected:
    // Made for the one test here, in SetUp, so a failure fails the test.
    void SetUp() override {
        Dir = new testsupport::TempDir();
        const std::string d = Dir->Path();
        // Mode 0711: the cluster runs as postgres, which must pass through this directory to reach
        // its data, socket and keytab but need not list it.
        fs::permissions(d, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        const int kdcPort = KdcPort.emplace().Number();
        // The temporary stream closes at the end of the statement, so the file is complete before
        // any tool reads it. With DNS and reverse lookups off, the address stays as written in the
        // principal; a UDP limit of 1 makes clients try TCP first.
        std::ofstream(d + "/krb5.conf") << "[libdefaults]\n default_realm = " << Realm
                                        << "\n dns_lookup_kdc = false\n dns_lookup_realm = false\n"
                                           " rdns = false\n dns_canonicalize_hostname = false\n"
                                           " udp_preference_limit = 1\n[realms]\n "
                                        << Realm << " = {\n  kdc = " << Host << ":" << kdcPort << "\n }\n";
        std::ofstream(d + "/kdc.conf")
            << "[kdcdefaults]\n kdc_listen = " << Host << ":" << kdcPort << "\n kdc_tcp_listen = " << Host
            << ":" << kdcPort << "\n[realms]\n " << Realm << " = {\n  database_name = " << d << "/principal\n"
            << "  key_stash_file = " << d << "/stash\n  acl_file = " << d
            << "/kadm5.acl\n }\n[logging]\n kdc = FILE:" << d << "/kdc.log\n";
        std::ofstream(d + "/kadm5.acl") << "";
        ::setenv("KRB5_CONFIG", (d + "/krb5.conf").c_str(), 1);
        ::setenv("KRB5_KDC_PROFILE", (d + "/kdc.conf").c_str(), 1);
        ::setenv("KRB5CCNAME", ("FILE:" + d + "/ccache").c_str(), 1);
        const std::string principal = std::string("postgres/") + Host;
        const std::string admin = std::string("kadmin.local -r ") + Realm + " -q ";
        // The order matters: the database comes before its principals, and the service's random
        // key must exist before ktadd exports it. The keytab changes owner last, because the
        // server reads it as postgres. The -s option stashes the master key, so the KDC starts
        // without a prompt.
        for (const std::string& step : {
                 std::string("kdb5_util create -s -r ") + Realm + " -P master-key",
                 admin + "'addprinc -pw ticket-pass mt_gss'",
                 admin + "'addprinc -randkey " + principal + "'",
                 admin + "'ktadd -k " + d + "/server.keytab " + principal + "'",
                 "chown postgres " + d + "/server.keytab",
             }) {
            const ShellRun r = Shell(step);
            ASSERT_EQ(r.Code, 0) << step << ": " << r.Output;
        }
        // The KDC in the foreground of a shell of its own, so its id is known.
        KdcPid = Shell("krb5kdc -n -P " + d + "/kdc.pid >" + d + "/kdc.out 2>&1 & echo $!").Output;
        // The launch returns at once, so the port is polled until bash's /dev/tcp redirection can
        // connect.
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            return Shell("bash -c '</dev/tcp/" + std::string(Host) + "/" + std::to_string(kdcPort) + "'")
                       .Code == 0;
        })) << "the KDC did not start";

        // The cluster: "gss" for the role, nothing else over TCP.
        const std::string pg = d + "/pg", bin = "/usr/lib/postgresql/15/bin";
        fs::create_directories(d + "/run");
        fs::create_directories(pg);
        // initdb refuses to run as root, and postgres cannot create entries in the directory
        // above, so both directories are made first and handed over.
        Shell("chown postgres " + d + "/run " + pg);
        Port = PgPort.emplace().Number();
        for (const std::string& step : {
                 "runuser -u postgres -- " + bin + "/initdb -D " + pg + " -U postgres -A trust -E UTF8",
                 "printf '%s\\n' 'listen_addresses = '\\''" + std::string(Host) +
                     "'\\''' 'port = " + std::to_string(Port) + "' 'unix_socket_directories = '\\''" + d +
                     "/run'\\''' 'krb_server_keyfile = '\\''" + d + "/server.keytab'\\''' >> " + pg +
                     "/postgresql.auto.conf",
                 "printf '%s\\n' 'local all postgres trust' 'host all mt_gss " + std::string(Host) +
                     "/32 gss include_realm=0 krb_realm=" + Realm + "' 'host all all 0.0.0.0/0 reject' > " +
                     pg + "/pg_hba.conf",
                 "runuser -u postgres -- " + bin + "/pg_ctl -D " + pg + " -l " + d +
                     "/run/server.log -w start",
                 "psql -X -q -h " + d + "/run -p " + std::to_string(Port) +
                     " -U postgres -d postgres -c 'create role mt_gss login'",
             }) {
            const ShellRun r = Shell(step);
            ASSERT_EQ(r.Code, 0) << step << ": " << r.Output;
        }
        Started = true;
    }

    // Also runs after a failed SetUp, hence the checks. The servers are told to stop before their
    // directory is deleted; an immediate stop is enough for data that is thrown away.
    void TearDown() override {
        if (Started)
            Shell("runuser -u postgres -- /usr/lib/postgresql/15/bin/pg_ctl -D " + Dir->Path() +
                  "/pg -m immediate stop");
        if (!KdcPid.empty()) Shell("kill " + KdcPid);
        ::unsetenv("KRB5_CONFIG");
        ::unsetenv("KRB5_KDC_PROFILE");
        ::unsetenv("KRB5CCNAME");
        delete Dir;
        Dir = nullptr;
        Started = false;
        KdcPid.clear();
        KdcPort.reset();
        PgPort.reset();
    }

    // Logs in as mt_gss with an empty password and returns the server's answer. A refused login
    // leaves as an Exception, which the test relies on.
    static std::string CurrentUser() {
        auto c = pgtest::TestDbProviderConnection("mt_gss", "");
        c->SetServer(Host);
        c->SetProp(prPort, Port);
        c->SetProp(prDatabase, std::string("postgres"));
        c->Connect("");
        std::unique_ptr<TCRRecordSet> rs = c->CreateRecordSet();
        rs->SetSQL("select current_user");
        rs->Open();
        void* buf = rs->AllocRecBuf();
        rs->SetToBegin();
        rs->GetNextRecord(buf);
        Variant v;
        rs->GetFieldAsVariant(*rs->Fields()[0], buf, v);
        TData::FreeRecBuf(buf);
        return VarToStr(v);
    }

    // Owned: created in SetUp and deleted in TearDown.
    static testsupport::TempDir* Dir;
    // Empty while there is no KDC to kill.
    static std::string KdcPid;
    static int Port;
    // Held from the start of each server to its stop.
    static std::optional<testsupport::ReservedPort> KdcPort, PgPort;
    static bool Started;
};

testsupport::TempDir* IntegratedLogin::Dir = nullptr;
std::string IntegratedLogin::KdcPid;
int IntegratedLogin::Port = 0;
std::optional<testsupport::ReservedPort> IntegratedLogin::KdcPort, IntegratedLogin::PgPort;
bool IntegratedLogin::Started = false;

TEST_F(IntegratedLogin, TheTicketsUserIsLoggedInWithoutAPassword) {
    // No ticket yet: the library's refusal, before the server is answered.
    Shell("kdestroy");
    try {
        CurrentUser();
        FAIL() << "logged in without a ticket";
    } catch (const Exception& e) {
        // rfind with position 0 matches only at the start, so 0 means the message begins with this
        // prefix.
        EXPECT_EQ(std::string(e.what()).rfind("GSSAPI authentication failed: ", 0), 0u) << e.what();
    }
    // The pipeline's exit code is that of kinit, its last command. The ticket goes to the cache
    // named by KRB5CCNAME, which the child shell inherits and this process shares.
    const ShellRun kinit = Shell(std::string("echo ticket-pass | kinit mt_gss@") + Realm);
    ASSERT_EQ(kinit.Code, 0) << kinit.Output;
    EXPECT_EQ(CurrentUser(), "mt_gss");
}

} // namespace
