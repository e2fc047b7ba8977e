// Throughput of our SHA-256 and MD5 next to OpenSSL's on 64-byte and 8-KiB
// messages; the ratio column is ours divided by OpenSSL's.
#include "net/CRHash.h"

#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The byte at i is (i * 31 + 7) mod 256, so a message starts 7, 38, 69. Because 31 is odd, 256
// different bytes pass before the pattern repeats. Both sides hash the same content for a given
// size.
std::vector<std::uint8_t> Message(std::size_t n) {
    std::vector<std::uint8_t> m(n);
    for (std::size_t i = 0; i < n; ++i)
        m[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return m;
}

template <class Hash> void Ours(benchmark::State& state) {
    const auto msg = Message(static_cast<std::size_t>(state.range(0)));
    // Built once outside the loop and reused, as the context in OpenSSL() is, so construction
    // stays out of the timing.
    Hash h;
    for (auto _ : state) {
        auto d = h.ComputeHash(msg.data(), 0, static_cast<int>(msg.size()));
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void OpenSSL(benchmark::State& state, const EVP_MD* md) {
    const auto msg = Message(static_cast<std::size_t>(state.range(0)));
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // 64 bytes hold the longest digest OpenSSL produces; SHA-256 fills 32 of them and MD5 16.
    unsigned char out[64];
    unsigned len = 0;
    for (auto _ : state) {
        // Init restarts the context for each message. The _ex forms keep the context usable after
        // Final, so the loop needs no new one.
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, msg.data(), msg.size());
        EVP_DigestFinal_ex(ctx, out, &len);
        benchmark::DoNotOptimize(out);
    }
    EVP_MD_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void OpenSSL_SHA256(benchmark::State& s) {
    OpenSSL(s, EVP_sha256());
}
void OpenSSL_MD5(benchmark::State& s) {
    OpenSSL(s, EVP_md5());
}

BENCHMARK_TEMPLATE(Ours, THash_SHA2_256)->Arg(64)->Arg(8192);
BENCHMARK(OpenSSL_SHA256)->Arg(64)->Arg(8192);
BENCHMARK_TEMPLATE(Ours, THash_MD5)->Arg(64)->Arg(8192);
BENCHMARK(OpenSSL_MD5)->Arg(64)->Arg(8192);

// Same-run ratio table printed after the benchmarks.
double Throughput(void (*fn)(const std::vector<std::uint8_t>&), const std::vector<std::uint8_t>& msg) {
    using clock = std::chrono::steady_clock;
    std::size_t iterations = 0;
    const auto start = clock::now();
    auto now = start;
    do {
        // The clock is read once per 64 calls, which keeps its cost small beside that of hashing a
        // 64-byte message.
        for (int i = 0; i < 64; ++i)
            fn(msg);
        iterations += 64;
        now = clock::now();
    } while (now - start < std::chrono::milliseconds(100));
    // The loop ends only after 100 ms or more have passed, so the division below cannot meet a
    // zero time.
    const double secs = std::chrono::duration<double>(now - start).count();
    // Decimal megabytes: 1,000,000 calls on 64 bytes in 0.1 s give 640 MB/s.
    return static_cast<double>(iterations * msg.size()) / secs / 1e6;
}

template <class Hash> void OursOnce(const std::vector<std::uint8_t>& msg) {
    // Throughput() takes a plain function pointer, which carries no state, so the hash object
    // lives here as a static, one for each Hash type, and is built on the first call.
    static Hash h;
    auto d = h.ComputeHash(msg.data(), 0, static_cast<int>(msg.size()));
    benchmark::DoNotOptimize(d);
}

// The digest getter is a template argument, so each instantiation is a function that fits
// Throughput()'s pointer type.
template <const EVP_MD* (*Md)()> void TheirsOnce(const std::vector<std::uint8_t>& msg) {
    static EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char out[64];
    unsigned len = 0;
    EVP_DigestInit_ex(ctx, Md(), nullptr);
    EVP_DigestUpdate(ctx, msg.data(), msg.size());
    EVP_DigestFinal_ex(ctx, out, &len);
    benchmark::DoNotOptimize(out);
}

// Ours and OpenSSL's measured in alternating short rounds, keeping each
// side's best round, so that load from other processes hits both alike.
void PrintPair(const char* name, void (*ours)(const std::vector<std::uint8_t>&),
               void (*theirs)(const std::vector<std::uint8_t>&), std::size_t size) {
    const auto msg = Message(size);
    // Higher is better here, so starting from 0 lets the first round set both values. Seven rounds
    // of two sides at 100 ms each make a table row take at least 1.4 s.
    double o = 0, t = 0;
    for (int round = 0; round < 7; ++round) {
        o = std::max(o, Throughput(ours, msg));
        t = std::max(t, Throughput(theirs, msg));
    }
    std::printf("%-8s %8zu %12.0f %12.0f %7.2f\n", name, size, o, t, o / t);
}

void PrintRatios() {
    std::printf("\n%-8s %8s %12s %12s %7s\n", "digest", "size", "ours MB/s", "OpenSSL MB/s", "ratio");
    for (std::size_t size : {std::size_t(64), std::size_t(8192)}) {
        PrintPair("SHA-256", OursOnce<THash_SHA2_256>, TheirsOnce<EVP_sha256>, size);
        PrintPair("MD5", OursOnce<THash_MD5>, TheirsOnce<EVP_md5>, size);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // This table comes from its own timing loops, so it is printed in full even when a filter
    // leaves out some of the benchmarks above.
    PrintRatios();
    return 0;
}
