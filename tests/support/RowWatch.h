// Ends a test program whose generated table has one row running far past
// its time, naming the row: a size whose cost nothing bounds holds the
// thread for minutes, and the table should fail with that row's name rather
// than hang.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

// Created before the first row; Start names each row as it begins.
class RowWatch {
public:
    explicit RowWatch(std::chrono::seconds Limit) : FLimit(Limit), FThread([this] { Watch(); }) {}
    ~RowWatch() {
        {
            std::lock_guard<std::mutex> g(FLock);
            FDone = true;
        }
        FWake.notify_one();
        FThread.join();
    }
    void Start(const std::string& Row) {
        std::lock_guard<std::mutex> g(FLock);
        FRow = Row;
        FSince = std::chrono::steady_clock::now();
        FWake.notify_one();
    }

private:
    void Watch() {
        std::unique_lock<std::mutex> g(FLock);
        while (!FDone) {
            const auto deadline = FSince + FLimit;
            if (FWake.wait_until(g, deadline, [&] { return FDone || FSince + FLimit != deadline; })) continue;
            std::fprintf(stderr, "row \"%s\" still running after %lld s\n", FRow.c_str(),
                         static_cast<long long>(FLimit.count()));
            std::_Exit(3);
        }
    }
    const std::chrono::seconds FLimit;
    std::mutex FLock;
    std::condition_variable FWake;
    bool FDone = false;
    std::string FRow = "none yet";
    std::chrono::steady_clock::time_point FSince = std::chrono::steady_clock::now();
    std::thread FThread;
};

} // namespace testsupport
