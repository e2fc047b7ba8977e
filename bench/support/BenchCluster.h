// The database of a benchmark run next to libpq: a throwaway cluster started
// through scripts/testdb (or the running one $TESTDB_ENV names, for
// profiling runs), its login settings, and a libpq session on it.
#pragma once

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include "support/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

namespace benchsupport {

class Cluster {
public:
    std::map<std::string, std::string> Env;

    // Name shows in the temporary folder, to tell runs apart.
    explicit Cluster(const std::string& Name) {
        if (const char* env = std::getenv("TESTDB_ENV")) {
            Read(env);
            return;
        }
        FScript = testsupport::SourceDir() + "/scripts/testdb";
        std::string dir = "/tmp/" + Name + "-bench-XXXXXX";
        if (!mkdtemp(dir.data())) throw std::runtime_error("cannot make a temporary folder");
        FDir = dir;
        if (std::system((FScript + " start " + FDir + " >/dev/null").c_str()) != 0)
            throw std::runtime_error("the test cluster did not start");
        Read(FDir + "/env");
    }
    ~Cluster() {
        if (FDir.empty()) return;
        std::system((FScript + " stop " + FDir + " >/dev/null 2>&1").c_str());
        std::system(("rm -rf " + FDir).c_str());
    }
    Cluster(const Cluster&) = delete;
    Cluster& operator=(const Cluster&) = delete;

    std::string Conninfo() {
        return "host=" + Env["TESTDB_HOST"] + " port=5432 dbname=" + Env["TESTDB_DATABASE"] +
               " user=" + Env["TESTDB_SCRAM_USER"] + " password=" + Env["TESTDB_SCRAM_PASSWORD"] +
               " sslmode=disable";
    }

    // A libpq session, or null with the benchmark skipped and told why.
    PGconn* ConnectLibpq(benchmark::State& state) {
        PGconn* conn = PQconnectdb(Conninfo().c_str());
        if (PQstatus(conn) != CONNECTION_OK) {
            state.SkipWithError(PQerrorMessage(conn));
            PQfinish(conn);
            return nullptr;
        }
        return conn;
    }

private:
    void Read(const std::string& file) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            const auto eq = line.find('=');
            if (eq != std::string::npos) Env[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }

    std::string FDir, FScript;
};

// Keeps the shortest of repeated runs.
inline void RecordBest(double& best, double seconds) {
    if (best == 0 || seconds < best) best = seconds;
}

// Runs the registered benchmarks against a throwaway cluster of their own,
// reachable through Slot while they run. False, after saying why on
// stderr as "<Name>_bench: ...", when the cluster could not be set up or a
// benchmark failed.
inline bool RunOnCluster(const std::string& Name, Cluster*& Slot) {
    try {
        Cluster cluster(Name);
        Slot = &cluster;
        benchmark::RunSpecifiedBenchmarks();
        Slot = nullptr;
    } catch (const std::exception& e) {
        Slot = nullptr;
        std::fprintf(stderr, "%s_bench: %s\n", Name.c_str(), e.what());
        return false;
    }
    return true;
}

} // namespace benchsupport
