// Throughput of our ciphers next to OpenSSL's on 8-KiB blocks: AES-128-CBC,
// AES-128-GCM and Blowfish-CBC (OpenSSL's legacy provider); the ratio
// column is ours divided by OpenSSL's, both measured in the same run.
#include "net/CRCipher.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// A multiple of both the 16-byte AES block and the 8-byte Blowfish block, so a CBC run ends on a
// full block and OpenSSL can work with padding off.
constexpr std::size_t kBlock = 8192;

// Deterministic filler, the same for both sides: each byte is i * 31 + 7 cut to 8 bits, so index 9
// gives 286, stored as 30.
std::vector<std::uint8_t> Message() {
    std::vector<std::uint8_t> m(kBlock);
    for (std::size_t i = 0; i < m.size(); ++i)
        m[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return m;
}

struct Case {
    const char* name;
    const char* evp;
    TCipherMode mode;
    int keyBytes;
    std::function<std::unique_ptr<TSymmetricAlgorithm>()> make;
};

// Static storage matters here: main registers pointers to these entries, and Bench reads them only
// when the benchmarks run.
const Case kCases[] = {
    {"AES-128-CBC", "AES-128-CBC", cmCBC, 16, [] { return std::make_unique<TCipher_Rijndael>(); }},
    {"AES-128-GCM", "AES-128-GCM", cmGCM, 16, [] { return std::make_unique<TCipher_Rijndael>(); }},
    {"BF-CBC", "BF-CBC", cmCBC, 16, [] { return std::make_unique<TCipher_Blowfish>(); }},
};

// One 8-KiB message through our cipher (a fresh IV per message, as the
// field encryptor does).
struct Ours {
    explicit Ours(const Case& c) : Cipher(c.make()), Buf(Message()) {
        Cipher->SetKey(std::vector<std::uint8_t>(static_cast<std::size_t>(c.keyBytes), 0x42));
        Cipher->SetMode(c.mode);
        // GCM takes a 12-byte IV; CBC needs one as long as the cipher's block.
        Iv.assign(c.mode == cmGCM ? 12 : static_cast<std::size_t>(Cipher->BlockSize()), 0x24);
    }
    void Run() {
        Cipher->Set_IV(Iv);
        // Encrypts in place, so each run takes the previous run's output as its input.
        Cipher->EncodeBuffer(Buf.data(), Buf.data(), Buf.size());
        benchmark::DoNotOptimize(Buf.data());
    }
    std::unique_ptr<TSymmetricAlgorithm> Cipher;
    std::vector<std::uint8_t> Buf, Iv;
};

struct Theirs {
    // The 32 spare bytes leave room for the extra block that EVP update and final calls may write
    // in general.
    explicit Theirs(const Case& c) : Buf(Message()), Out(kBlock + 32) {
        // Loaded once per process and shared by every instance. Loading a provider explicitly
        // stops OpenSSL from loading the default one by itself, so AES needs the second load.
        static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        static OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
        (void)legacy;
        (void)deflt;
        Cipher = EVP_CIPHER_fetch(nullptr, c.evp, nullptr);
        Ctx = EVP_CIPHER_CTX_new();
        Key.assign(static_cast<std::size_t>(c.keyBytes), 0x42);
        // Longer than any case needs: OpenSSL reads only the cipher's own IV length from it.
        Iv.assign(32, 0x24);
        // Selects the cipher without a key, because the key length has to be set before Run
        // supplies the key.
        EVP_EncryptInit_ex2(Ctx, Cipher, nullptr, nullptr, nullptr);
        EVP_CIPHER_CTX_set_key_length(Ctx, c.keyBytes);
        EVP_CIPHER_CTX_set_padding(Ctx, 0);
    }
    ~Theirs() {
        EVP_CIPHER_CTX_free(Ctx);
        EVP_CIPHER_free(Cipher);
    }
    void Run() {
        int n = 0, m = 0;
        // The null cipher keeps the one selected in the constructor, with its key length and
        // padding setting.
        EVP_EncryptInit_ex2(Ctx, nullptr, Key.data(), Iv.data(), nullptr);
        EVP_EncryptUpdate(Ctx, Out.data(), &n, Buf.data(), static_cast<int>(Buf.size()));
        EVP_EncryptFinal_ex(Ctx, Out.data() + n, &m);
        benchmark::DoNotOptimize(Out.data());
    }
    EVP_CIPHER* Cipher = nullptr;
    EVP_CIPHER_CTX* Ctx = nullptr;
    std::vector<std::uint8_t> Buf, Out, Key, Iv;
};

template <class Impl> void Bench(benchmark::State& state, const Case* c) {
    // Built outside the timed loop, so allocation and provider loading stay out of the figures.
    Impl impl(*c);
    for (auto _ : state)
        impl.Run();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kBlock));
}

// Reads the clock once per 16 messages to keep its cost small, and divides by the time really
// elapsed, since the last batch may overrun 100 ms. For example, 16000 messages in 0.1 s are
// 131072000 bytes, or 1310.72 MB/s.
template <class Impl> double Throughput(Impl& impl) {
    using clock = std::chrono::steady_clock;
    std::size_t messages = 0;
    const auto start = clock::now();
    auto now = start;
    do {
        for (int i = 0; i < 16; ++i)
            impl.Run();
        messages += 16;
        now = clock::now();
    } while (now - start < std::chrono::milliseconds(100));
    return static_cast<double>(messages * kBlock) / std::chrono::duration<double>(now - start).count() / 1e6;
}

// Alternating short rounds, best of each side, so that load from other
// processes hits both alike.
void PrintRatios() {
    std::printf("\n%-12s %12s %12s %7s\n", "cipher", "ours MB/s", "OpenSSL MB/s", "ratio");
    for (const Case& c : kCases) {
        Ours o(c);
        Theirs t(c);
        double ours = 0, theirs = 0;
        for (int round = 0; round < 7; ++round) {
            ours = std::max(ours, Throughput(o));
            theirs = std::max(theirs, Throughput(t));
        }
        std::printf("%-12s %12.0f %12.0f %7.3f\n", c.name, ours, theirs, ours / theirs);
    }
}

} // namespace

int main(int argc, char** argv) {
    // The reference is needed: a by-value loop variable would leave the registered pointers
    // dangling.
    for (const Case& c : kCases) {
        benchmark::RegisterBenchmark((std::string("Ours/") + c.name).c_str(), Bench<Ours>, &c);
        benchmark::RegisterBenchmark((std::string("OpenSSL/") + c.name).c_str(), Bench<Theirs>, &c);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRatios();
    return 0;
}
