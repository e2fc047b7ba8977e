// Message digests: published vectors, padding boundaries, incremental use,
// both SHA-256 engines, a randomized comparison with OpenSSL, and messages
// longer than 4 GiB.
#include "net/CRHash.h"
#include "net/detail/HashCompress.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <random>
#include <string>

namespace {

// Describes one digest under test: the name is handed to OpenSSL's fetch, the size is in bytes
// (SHA256 gives 32, so 64 hex digits), and make builds a fresh object per call, so a test that
// calls it again starts without earlier state.
struct Algo {
    const char* name; // OpenSSL digest name
    int size;
    std::function<std::unique_ptr<THashAlgorithm>()> make;
};

// The order matters: the vector table in PublishedVectors picks rows by index, 0 for MD4 up to 4
// for SHA512. A row inserted in the middle would pair its vectors with the wrong algorithm, so new
// digests belong at the end.
const Algo kAlgos[] = {
    {"MD4", 16, [] { return std::make_unique<THash_MD4>(); }},
    {"MD5", 16, [] { return std::make_unique<THash_MD5>(); }},
    {"SHA1", 20, [] { return std::make_unique<THash_SHA1>(); }},
    {"SHA256", 32, [] { return std::make_unique<THash_SHA2_256>(); }},
    {"SHA512", 64, [] { return std::make_unique<THash_SHA2_512>(); }},
};

// Writes two lower-case digits per byte, high half first, to match the spelling of the published
// vectors: byte 0xd4 gives "d4" and byte 0x0a gives "0a". An empty digest gives an empty string.
std::string Hex(const TBytes& b) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto c : b) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

TBytes Bytes(const std::string& s) {
    return TBytes(s.begin(), s.end());
}

// OpenSSL's digest of the same bytes; MD4 lives in its legacy provider.
class Reference {
public:
    // An unknown or unavailable digest leaves md_ null and the context uninitialised, so callers
    // must check Available() before Update or Final. The static providers are initialised once
    // even when several threads construct a Reference at the same time, as the 4 GiB test does.
    explicit Reference(const char* name) {
        // Loaded once for the whole run and unloaded at its end.
        static struct Providers {
            OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
            // Once any provider has been loaded explicitly, OpenSSL no longer loads the default
            // one by itself. Without this line, loading "legacy" would leave the SHA digests and
            // MD5 without an implementation.
            OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
            ~Providers() {
                if (legacy != nullptr) OSSL_PROVIDER_unload(legacy);
                if (deflt != nullptr) OSSL_PROVIDER_unload(deflt);
            }
        } providers;
        md_ = EVP_MD_fetch(nullptr, name, nullptr);
        ctx_ = EVP_MD_CTX_new();
        if (md_ != nullptr) EVP_DigestInit_ex(ctx_, md_, nullptr);
    }
    ~Reference() {
        EVP_MD_CTX_free(ctx_);
        EVP_MD_free(md_);
    }
    bool Available() const { return md_ != nullptr; }
    void Update(const void* p, std::size_t n) { EVP_DigestUpdate(ctx_, p, n); }
    // Sizes the result from the digest itself, so md_ must not be null. The context is finished
    // afterwards and takes no further Update.
    TBytes Final() {
        TBytes out(static_cast<std::size_t>(EVP_MD_get_size(md_)));
        unsigned len = 0;
        EVP_DigestFinal_ex(ctx_, out.data(), &len);
        return out;
    }

private:
    EVP_MD* md_ = nullptr;
    EVP_MD_CTX* ctx_ = nullptr;
};

// An unavailable digest returns no bytes, which can't be mistaken for a real digest. Loops over
// kAlgos therefore test Available() first and skip the row.
TBytes ReferenceDigest(const char* name, const TBytes& data) {
    Reference ref(name);
    if (!ref.Available()) return {};
    ref.Update(data.data(), data.size());
    return ref.Final();
}

} // namespace

TEST(Hash, PublishedVectors) {
    const std::string million(1000000, 'a');
    struct Case {
        int algo;
        std::string input;
        const char* digest;
    } cases[] = {
        {0, "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {0, "abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {0, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "e33b4ddc9c38f2199c3e7b164fcc0536"},
        {1, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {1, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {1, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {2, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {2, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {2, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {2, million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {3, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {3, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {3, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {3, million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {4, "",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
         "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
        {4, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {4,
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmno"
         "pqrstnopqrstu",
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
         "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
    };
    // Each vector runs twice on the same object, whole and then in pieces. The second pass has no
    // Initialize before it, so it relies on ComputeHash leaving the object ready for a new
    // message.
    for (const auto& c : cases) {
        auto h = kAlgos[c.algo].make();
        EXPECT_EQ(h->HashSize(), kAlgos[c.algo].size);
        EXPECT_EQ(Hex(h->ComputeHash(Bytes(c.input))), c.digest)
            << kAlgos[c.algo].name << " of " << c.input.size();
        // Same message split unevenly, with empty pieces between.
        const TBytes data = Bytes(c.input);
        // Piece lengths grow as 1, 4, 13, 40, 121 and so on, so pieces end at varying places
        // within a block. The 80-byte MD4 input is cut into 1, 4, 13, 40 and a last piece capped
        // at 22. For empty input the loop is skipped and the final block alone gives the digest.
        int pos = 0, step = 1;
        while (pos < static_cast<int>(data.size())) {
            const int n = std::min(step, static_cast<int>(data.size()) - pos);
            h->TransformBlock(data, pos, n);
            h->TransformBlock(data, pos, 0);
            pos += n;
            step = step * 3 + 1;
        }
        // The data has all been fed by now, so the final call brings no bytes and just triggers
        // padding. A null pointer has to be accepted when the count is 0.
        h->TransformFinalBlock(nullptr, 0);
        EXPECT_EQ(Hex(h->Hash()), c.digest) << kAlgos[c.algo].name << " in pieces";
    }
}

// Every length around the one- and two-block padding limits (55/56 and 63/64
// for 64-byte blocks, 111/112 and 127/128 for SHA-512), under both SHA-256
// engines, against OpenSSL.
TEST(Hash, PaddingBoundariesMatchOpenSSL) {
    // 300 bytes cover the longest message of 260 taken below. The multiplier 7 is odd, so the byte
    // values don't repeat within 256 positions and a misplaced block changes the digest.
    TBytes data(300);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // The engine choice is a global setting, not a property of the hash object, so it is made
    // before the objects are created and is put back after the loops.
    for (auto engine : {net_detail::Sha256Engine::Auto, net_detail::Sha256Engine::Portable}) {
        net_detail::SetSha256Engine(engine);
        for (const auto& a : kAlgos) {
            if (!Reference(a.name).Available()) continue;
            // One object serves all 261 lengths, so bytes left over from a longer or shorter
            // message would show up as a mismatch too.
            auto h = a.make();
            for (int len = 0; len <= 260; ++len) {
                const TBytes msg(data.begin(), data.begin() + len);
                ASSERT_EQ(Hex(h->ComputeHash(msg)), Hex(ReferenceDigest(a.name, msg)))
                    << a.name << " length " << len;
            }
        }
    }
    // Later tests in the same process would otherwise keep running on the portable engine.
    net_detail::SetSha256Engine(net_detail::Sha256Engine::Auto);
}

TEST(Hash, RandomMessagesAndSplitsMatchOpenSSL) {
    // A fixed seed makes a failing message and its splits reproducible on the next run.
    std::mt19937 rng(20261212);
    for (const auto& a : kAlgos) {
        if (!Reference(a.name).Available()) continue;
        for (int round = 0; round < 40; ++round) {
            TBytes msg(rng() % 5000);
            for (auto& b : msg)
                b = static_cast<std::uint8_t>(rng());
            auto h = a.make();
            std::size_t pos = 0;
            while (pos < msg.size()) {
                // Pieces are 0 to 299 bytes, capped at what is left. A zero-length piece is
                // allowed: it leaves pos unchanged and the loop draws again.
                const int n = static_cast<int>(std::min<std::size_t>(rng() % 300, msg.size() - pos));
                h->TransformBlock(msg, static_cast<int>(pos), n);
                pos += static_cast<std::size_t>(n);
            }
            h->TransformFinalBlock(nullptr, 0);
            ASSERT_EQ(Hex(h->Hash()), Hex(ReferenceDigest(a.name, msg))) << a.name << " size " << msg.size();
        }
    }
}

TEST(Hash, ComputeHashResetsButFinalBlockDoesNot) {
    for (const auto& a : kAlgos) {
        auto h = a.make();
        const TBytes msg = Bytes("The quick brown fox");
        const TBytes first = h->ComputeHash(msg);
        EXPECT_EQ(h->ComputeHash(msg), first) << a.name;
        EXPECT_EQ(h->Hash(), first);
        EXPECT_EQ(static_cast<int>(first.size()), a.size);

        // Continuing after TransformFinalBlock without Initialize starts from
        // the finished state, so the digest differs.
        h->TransformFinalBlock(msg, 0, static_cast<int>(msg.size()));
        // ComputeHash had already reset the object, so this first final block hashes the message
        // from the start state and gives the same digest.
        EXPECT_EQ(h->Hash(), first);
        h->TransformFinalBlock(msg, 0, static_cast<int>(msg.size()));
        EXPECT_NE(h->Hash(), first) << a.name;
        // Brings back the start state, after which the same call yields the first digest again.
        // Code that ends messages with TransformFinalBlock must do this between them.
        h->Initialize();
        h->TransformFinalBlock(msg, 0, static_cast<int>(msg.size()));
        EXPECT_EQ(h->Hash(), first) << a.name;
    }
}

TEST(Hash, TransformBlockCopiesInputAndReportsCount) {
    THash_SHA2_256 h;
    std::uint8_t in[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::uint8_t out[12] = {};
    // Five bytes from in[2], the values 3 to 7, land in out[1] to out[5]. The zero fill of the
    // output lets the check of out[6] show that the copy stops there.
    EXPECT_EQ(h.TransformBlock(in, 2, 5, out, 1), 5);
    EXPECT_EQ(out[1], 3);
    EXPECT_EQ(out[5], 7);
    EXPECT_EQ(out[6], 0);
    EXPECT_EQ(h.TransformBlock(in, 0, 4, in, 0), 4); // same place: no copy, no harm
    h.TransformFinalBlock(nullptr, 0);
    // The digest covers both blocks in call order: 3 to 7 from the first, then 1 to 4 from the
    // second.
    const TBytes expected = ReferenceDigest("SHA256", TBytes{3, 4, 5, 6, 7, 1, 2, 3, 4});
    EXPECT_EQ(h.Hash(), expected);
}

TEST(Hash, OutOfRangeArrayArgumentsAreRefused) {
    THash_MD5 h;
    // With 8 bytes, offset 4 plus count 5 ends at 9, one past the end. The other two calls start
    // before the array and after its end.
    const TBytes data(8);
    EXPECT_ANY_THROW(h.TransformBlock(data, 4, 5));
    EXPECT_ANY_THROW(h.TransformBlock(data, -1, 2));
    EXPECT_ANY_THROW(h.TransformFinalBlock(data, 9, 1));
}

// More than 2^32 bytes: the bit count must not wrap at 4 GiB. One 1 MiB
// buffer is fed 4097 times, to us and to OpenSSL, plus an odd tail so the
// padding falls in the middle of a block.
TEST(Hash, MessagesBeyondFourGiBAreCountedIn64Bits) {
    // 4097 times 2^20 bytes is 2^32 + 2^20, so a byte count kept in 32 bits would end up as just
    // 2^20. The threads share this buffer by reference and only read it.
    TBytes chunk(1u << 20);
    std::mt19937 rng(4);
    for (auto& b : chunk)
        b = static_cast<std::uint8_t>(rng());
    // The three digests run side by side to keep the test short.
    auto run = [&chunk](const char* name) {
        std::unique_ptr<THashAlgorithm> h;
        if (std::string(name) == "MD5")
            h = std::make_unique<THash_MD5>();
        else if (std::string(name) == "SHA256")
            h = std::make_unique<THash_SHA2_256>();
        else
            h = std::make_unique<THash_SHA2_512>();
        Reference ref(name);
        for (int i = 0; i < 4097; ++i) {
            h->HashCore(chunk.data(), 0, chunk.size());
            ref.Update(chunk.data(), chunk.size());
        }
        // The total before this is a multiple of both 64 and 128, so the 77 bytes leave 13 in a
        // 64-byte block and 77 in a 128-byte one.
        h->TransformFinalBlock(chunk.data(), 77);
        ref.Update(chunk.data(), 77);
        return std::make_pair(Hex(h->Hash()), Hex(ref.Final()));
    };
    std::vector<std::future<std::pair<std::string, std::string>>> results;
    for (const char* name : {"MD5", "SHA256", "SHA512"})
        results.push_back(std::async(std::launch::async, run, name));
    for (auto& r : results) {
        // get() waits for that digest's thread and rethrows an exception raised there, so a
        // failure in a worker still fails the test.
        const auto [ours, theirs] = r.get();
        EXPECT_EQ(ours, theirs);
    }
}
