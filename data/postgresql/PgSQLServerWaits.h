// How long a thread has waited for the server's answers.
#pragma once

#include <chrono>
#include <cstdint>

// Running totals for the calling thread over every session it used: the
// requests the server answered, and the time from each request's bytes
// going out to its answer's first bytes coming in (the server's time and
// the network's, none of the client's own). What a worker's steps cost the
// database is the difference between two readings around them.
// Threads: each thread reads its own totals.
struct TPgSQLServerWaits {
    std::uint64_t Requests = 0;
    std::chrono::nanoseconds Waited{0};
};

TPgSQLServerWaits PgSQLServerWaits();
