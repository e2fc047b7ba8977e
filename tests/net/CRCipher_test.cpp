// Ciphers and their modes: published known answers, a randomized comparison
// with OpenSSL (its legacy provider for Blowfish, CAST-128, DES and RC4), the
// frame's partial-block rules and its failures.
#include "net/CRCipher.h"
#include "net/detail/AesAccel.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>

namespace {

// Reads two digits per byte, so "0fa0" gives 0x0F, 0xA0. The condition i + 1 < size leaves out a
// last single digit, and an empty string gives no bytes, which RunMode relies on for cases without
// additional data.
TBytes FromHex(const std::string& h) {
    TBytes b;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back(static_cast<std::uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return b;
}

// Writes the high half of each byte first and in lower case, so 0xB2 becomes "b2". Expected values
// in the tables must be lower case too, as they are compared as text.
std::string Hex(const TBytes& b) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto c : b) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

using Factory = std::function<std::unique_ptr<TSymmetricAlgorithm>()>;
// Lets a table row carry a cipher class as a value. Each call builds a new object, so no key, mode
// or chaining state passes from one case to the next.
template <class T> Factory Make() {
    return [] { return std::make_unique<T>(); };
}

// One block (or, for RC4, the bytes given) through ECB with the key given.
TBytes EncodeEcb(const Factory& make, const std::string& key, const std::string& plain) {
    // ECB has to be asked for, since a cipher otherwise works in CBC, as SessionRulesOfTheFrame
    // shows for Blowfish. Source and destination are the same buffer, so this also exercises
    // coding in place.
    auto c = make();
    c->SetKey(FromHex(key));
    c->SetMode(cmECB);
    TBytes data = FromHex(plain);
    c->EncodeBuffer(data.data(), data.data(), data.size());
    return data;
}

} // namespace

namespace net_detail {
// GoogleTest finds this function by argument-dependent lookup, so it has to stand in the namespace
// of CipherEngine. Elsewhere it would not be found and failure messages would lose these readable
// names.
void PrintTo(CipherEngine engine, std::ostream* os) {
    *os << (engine == CipherEngine::Auto ? "processor instructions" : "portable code");
}
} // namespace net_detail

namespace {

// The AES cases run twice: through the processor's AES instructions and
// through the portable routines, which must give the same bytes.
class CipherEngines : public ::testing::TestWithParam<net_detail::CipherEngine> {
protected:
    // GTEST_SKIP returns from SetUp at once, so the engine is left as it was and the test body
    // does not run. The skip matters because Auto without AES instructions would only repeat the
    // portable run under the wrong name.
    void SetUp() override {
        if (GetParam() == net_detail::CipherEngine::Auto && !net_detail::AesAccelAvailable())
            GTEST_SKIP() << "this processor has no AES instructions";
        net_detail::SetCipherEngine(GetParam());
    }
    // The engine is set through a free function and not on a cipher object, so the choice outlasts
    // the test. Going back to Auto keeps a Portable run from deciding what later tests use.
    void TearDown() override { net_detail::SetCipherEngine(net_detail::CipherEngine::Auto); }
};

// The last argument names each run, giving for example
// Aes/CipherEngines.PublishedKnownAnswers/Portable. GoogleTest requires these suffixes to be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Aes, CipherEngines, ::testing::Values(net_detail::CipherEngine::Auto, net_detail::CipherEngine::Portable),
    [](const auto& info) { return info.param == net_detail::CipherEngine::Auto ? "Processor" : "Portable"; });

TEST_P(CipherEngines, PublishedKnownAnswers) {
    struct Case {
        const char* what;
        Factory make;
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"Blowfish zero key", Make<TCipher_Blowfish>(), "0000000000000000", "0000000000000000",
         "4ef997456198dd78"},
        {"Blowfish ones", Make<TCipher_Blowfish>(), "ffffffffffffffff", "ffffffffffffffff",
         "51866fd5b85ecb8a"},
        {"Blowfish", Make<TCipher_Blowfish>(), "3000000000000000", "1000000000000001", "7d856f9a613063f2"},
        {"AES-128 FIPS 197 C.1", Make<TCipher_Rijndael>(), "000102030405060708090a0b0c0d0e0f",
         "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"AES-192 FIPS 197 C.2", Make<TCipher_Rijndael>(), "000102030405060708090a0b0c0d0e0f1011121314151617",
         "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"AES-256 FIPS 197 C.3", Make<TCipher_Rijndael>(),
         "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
        {"DES", Make<TCipher_1DES>(), "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
        {"DES Now is t", Make<TCipher_1DES>(), "0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
        {"CAST-128 128-bit", Make<TCipher_Cast128>(), "0123456712345678234567893456789a", "0123456789abcdef",
         "238b4fe5847e44b2"},
        {"CAST-128 80-bit", Make<TCipher_Cast128>(), "01234567123456782345", "0123456789abcdef",
         "eb6a711a2c02271b"},
        {"CAST-128 40-bit", Make<TCipher_Cast128>(), "0123456712", "0123456789abcdef", "7ac816d16e9b302e"},
        // RC4 works on bytes: the "block" is the message itself.
        {"RC4 Secret", Make<TCipher_RC4>(), "536563726574", "41747461636b206174206461776e",
         "45a01f645fc35b383552544b9bf5"},
        {"RC4 40-bit keystream", Make<TCipher_RC4>(), "0102030405", "00000000000000000000000000000000",
         "b2396305f03dc027ccc3524a0a1118a8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(EncodeEcb(c.make, c.key, c.plain)), c.cipher) << c.what;
        // Decoding starts from the published cipher text with a new object, not from the result
        // just encoded. An error that encoding and decoding share would cancel out in a plain
        // round trip but shows here.
        auto d = c.make();
        d->SetKey(FromHex(c.key));
        d->SetMode(cmECB);
        TBytes data = FromHex(c.cipher);
        d->DecodeBuffer(data.data(), data.data(), data.size());
        EXPECT_EQ(Hex(data), c.plain) << c.what;
    }
}

TEST(Cipher, TripleDesKeyingOptions) {
    const std::string k1 = "0123456789abcdef", k2 = "23456789abcdef01", k3 = "456789abcdef0123";
    const std::string plain = "6bc1bee22e409f96";
    // E(K3, D(K2, E(K1, P))) built from single DES.
    const auto ede = [&](const std::string& a, const std::string& b, const std::string& c) {
        // x goes through the three steps in place, each with its own single-DES object. The middle
        // step decodes, and that is what makes the equal-key case below collapse to single DES.
        TBytes x = EncodeEcb(Make<TCipher_1DES>(), a, plain);
        TCipher_1DES d;
        d.SetKey(FromHex(b));
        d.SetMode(cmECB);
        d.DecodeBuffer(x.data(), x.data(), 8);
        TCipher_1DES e;
        e.SetKey(FromHex(c));
        e.SetMode(cmECB);
        e.EncodeBuffer(x.data(), x.data(), 8);
        return Hex(x);
    };
    EXPECT_EQ(Hex(EncodeEcb(Make<TCipher_3DES>(), k1 + k2 + k3, plain)), ede(k1, k2, k3));
    // A 16-byte key holds two parts, and the first serves again as the third.
    EXPECT_EQ(Hex(EncodeEcb(Make<TCipher_3DES>(), k1 + k2, plain)), ede(k1, k2, k1));
    // With three equal parts the decoding step undoes the first encoding, so just one DES encoding
    // is left. That must match TCipher_1DES with the same key.
    EXPECT_EQ(Hex(EncodeEcb(Make<TCipher_3DES>(), k1 + k1 + k1, plain)),
              Hex(EncodeEcb(Make<TCipher_1DES>(), k1, plain)));
}

// The settings of one run, with iv, aad and plain as hex text. An empty iv means that none is set.
struct ModeRun {
    TCipherMode mode;
    std::string iv, aad, plain;
};

// Key, mode, IV, additional data and tag are all in place before the first byte is coded. The
// bytes come from input, so one ModeRun serves both directions. Encoding leaves tag empty; GCM
// decoding must pass it, because DecodeBuffer itself does the check. The input is copied, so the
// caller's bytes stay as they were while the copy is coded in place.
TBytes RunMode(TSymmetricAlgorithm& c, const std::string& key, const ModeRun& r, bool encode,
               const TBytes& input, const TBytes& tag = {}) {
    c.SetKey(FromHex(key));
    c.SetMode(r.mode);
    if (!r.iv.empty()) c.Set_IV(FromHex(r.iv));
    c.SetAAD(FromHex(r.aad));
    c.SetReceivedTag(tag.data(), 0, static_cast<int>(tag.size()));
    TBytes data = input;
    if (encode)
        c.EncodeBuffer(data.data(), data.data(), data.size());
    else
        c.DecodeBuffer(data.data(), data.data(), data.size());
    return data;
}

TEST_P(CipherEngines, AesModesReproduceNistVectors) {
    const std::string key = "2b7e151628aed2a6abf7158809cf4f3c";
    // 64 bytes, which is four AES blocks, so the step from one block to the next is tested as well
    // as the first block.
    const std::string plain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                              "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
    struct Case {
        const char* what;
        TCipherMode mode;
        const char* iv;
        const char* cipher;
    };
    const Case cases[] = {
        {"ECB F.1.1", cmECB, "",
         "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
         "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
        {"CBC F.2.1", cmCBC, "000102030405060708090a0b0c0d0e0f",
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
         "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
        // The second counter block ends in ...fdff00: a carry out of the last byte.
        {"CTR F.5.1", cmCTR, "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
         "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
         "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee"},
    };
    for (const auto& c : cases) {
        TCipher_Rijndael aes;
        const TBytes out = RunMode(aes, key, {c.mode, c.iv, "", plain}, true, FromHex(plain));
        EXPECT_EQ(Hex(out), c.cipher) << c.what;
        // A second object decodes, so nothing left over from encoding can help it. It takes the IV
        // from the same row.
        TCipher_Rijndael back;
        EXPECT_EQ(Hex(RunMode(back, key, {c.mode, c.iv, "", plain}, false, out)), plain) << c.what;
    }
}

TEST_P(CipherEngines, GcmReproducesPublishedCases) {
    const std::string p3 =
        "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525"
        "b16aedf5aa0de657ba637b391aafd255";
    // 120 hex digits are 60 bytes: three whole blocks and a tail of 12, which makes this the
    // partial-block text.
    const std::string p4 = p3.substr(0, 120);
    const std::string k = "feffe9928665731c6d6a8f9467308308";
    const std::string aad = "feedfacedeadbeeffeedfacedeadbeefabaddad2";
    struct Case {
        const char* what;
        std::string key, iv, aad, plain, cipher, tag;
    };
    const Case cases[] = {
        {"case 2", "00000000000000000000000000000000", "000000000000000000000000", "",
         "00000000000000000000000000000000", "0388dace60b6a392f328c2b971b2fe78",
         "ab6e47d42cec13bdf53a67b21257bddf"},
        {"case 3: 96-bit IV", k, "cafebabefacedbaddecaf888", "", p3,
         "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba"
         "30b396a0aac"
         "973d58e091473f5985",
         "4d5c2af327cd64a62cf35abd2ba6fab4"},
        {"case 4: additional data, partial block", k, "cafebabefacedbaddecaf888", aad, p4,
         "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba"
         "30b396a0aac"
         "973d58e091",
         "5bc94fbc3221a5db94fae95ae7121a47"},
        {"case 5: 64-bit IV through GHASH", k, "cafebabefacedbad", aad, p4,
         "61353b4c2806934a777ff51fa22a4755699b2a714fcdc6f83766e5f97b6c742373806900e49f24b22b097544d4896b42498"
         "9b5e1ebac"
         "0f07c23f4598",
         "3612d2e79e3b0785561be14aaca2fccb"},
    };
    for (const auto& c : cases) {
        TCipher_Rijndael aes;
        const ModeRun r{cmGCM, c.iv, c.aad, c.plain};
        EXPECT_EQ(Hex(RunMode(aes, c.key, r, true, FromHex(c.plain))), c.cipher) << c.what;
        // The tag covers the whole message, so it is read after EncodeBuffer has taken all of it.
        EXPECT_EQ(Hex(aes.GetTag()), c.tag) << c.what;
        TCipher_Rijndael back;
        EXPECT_EQ(Hex(RunMode(back, c.key, r, false, FromHex(c.cipher), FromHex(c.tag))), c.plain) << c.what;
        // A flipped tag bit is refused, and none of the deciphered text is
        // left in the buffer.
        TBytes badTag = FromHex(c.tag);
        // One bit in the sixth byte is enough: the comparison must cover the whole tag and not
        // just its beginning.
        badTag[5] ^= 1;
        TCipher_Rijndael bad;
        bad.SetKey(FromHex(c.key));
        bad.SetMode(cmGCM);
        bad.Set_IV(FromHex(c.iv));
        bad.SetAAD(FromHex(c.aad));
        bad.SetReceivedTag(badTag.data(), 0, static_cast<int>(badTag.size()));
        TBytes data = FromHex(c.cipher);
        EXPECT_THROW(bad.DecodeBuffer(data.data(), data.data(), data.size()), Exception) << c.what;
        EXPECT_EQ(Hex(data), std::string(data.size() * 2, '0')) << c.what;
        // Decoding into a separate buffer is a path of its own. The 0xEE filling makes the check
        // count: zeros found afterwards must have been written by DecodeBuffer, whereas a buffer
        // that started as zeros would pass even if it were never touched.
        TBytes copy(data.size(), 0xEE);
        const TBytes cipher = FromHex(c.cipher);
        EXPECT_THROW(bad.DecodeBuffer(cipher.data(), copy.data(), copy.size()), Exception) << c.what;
        EXPECT_EQ(Hex(copy), std::string(copy.size() * 2, '0')) << c.what;
    }
}

// ---------------------------------------------------------------- OpenSSL

EVP_CIPHER* Fetch(const char* name) {
    // A function-local static, so both providers are loaded at the first Fetch and unloaded when
    // the program ends. OpenSSL stops loading its default provider by itself once another one is
    // loaded explicitly, so "default" must be named too or the AES ciphers would not be found.
    static struct Providers {
        OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
        ~Providers() {
            if (legacy != nullptr) OSSL_PROVIDER_unload(legacy);
            if (deflt != nullptr) OSSL_PROVIDER_unload(deflt);
        }
    } providers;
    // The caller owns the result and frees it with EVP_CIPHER_free; it is null when no loaded
    // provider has the name.
    return EVP_CIPHER_fetch(nullptr, name, nullptr);
}

// OpenSSL's answer for whole blocks (or any length for RC4 and CTR), no padding.
TBytes OpenSslEncrypt(const char* name, const TBytes& key, const TBytes& iv, const TBytes& plain) {
    EVP_CIPHER* cipher = Fetch(name);
    // ADD_FAILURE records the problem without leaving the function, which must still return a
    // value. The empty result returned next then differs from any cipher text the caller compares
    // it with.
    if (cipher == nullptr) ADD_FAILURE() << "OpenSSL lacks " << name;
    if (cipher == nullptr) return {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The first call chooses only the cipher. The key length has to be set before the key is
    // handed over, because Blowfish, CAST-128 and RC4 take keys of several lengths and would
    // otherwise read their default number of bytes.
    EVP_EncryptInit_ex2(ctx, cipher, nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size()));
    // With padding on, OpenSSL would add a whole block to a message that already ends on a block
    // boundary, and the lengths could not match.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptInit_ex2(ctx, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), nullptr);
    // The spare 32 bytes leave room for what the final call may write after the first n bytes; the
    // resize then keeps just the n + m bytes produced.
    TBytes out(plain.size() + 32);
    int n = 0, m = 0;
    EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
    out.resize(static_cast<std::size_t>(n + m));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    return out;
}

TEST_P(CipherEngines, RandomizedMessagesMatchOpenSsl) {
    struct Case {
        const char* name;
        Factory make;
        TCipherMode mode;
        std::vector<int> keyLengths;
    };
    const Case cases[] = {
        {"AES-128-CBC", Make<TCipher_Rijndael>(), cmCBC, {16}},
        {"AES-192-CBC", Make<TCipher_Rijndael>(), cmCBC, {24}},
        {"AES-256-CBC", Make<TCipher_Rijndael>(), cmCBC, {32}},
        {"AES-256-ECB", Make<TCipher_Rijndael>(), cmECB, {32}},
        {"BF-CBC", Make<TCipher_Blowfish>(), cmCBC, {4, 7, 16, 33, 56}},
        {"BF-ECB", Make<TCipher_Blowfish>(), cmECB, {56}},
        {"DES-CBC", Make<TCipher_1DES>(), cmCBC, {8}},
        {"DES-EDE3-CBC", Make<TCipher_3DES>(), cmCBC, {24}},
        {"DES-EDE-ECB", Make<TCipher_3DES>(), cmECB, {16}},
        {"CAST5-CBC", Make<TCipher_Cast128>(), cmCBC, {5, 10, 11, 16}},
        {"RC4", Make<TCipher_RC4>(), cmECB, {5, 16, 256}},
    };
    std::mt19937 rng(20261212);
    for (const auto& c : cases)
        for (int keyLength : c.keyLengths)
            for (int round = 0; round < 8; ++round) {
                auto ours = c.make();
                // The text is 1 to 40 whole blocks, because OpenSslEncrypt runs without padding
                // and cannot finish a partial block. For AES that is 16 to 640 bytes.
                TBytes key(keyLength), iv(ours->BlockSize()), plain(ours->BlockSize() * (1 + rng() % 40));
                for (auto* b : {&key, &iv, &plain})
                    for (auto& x : *b)
                        x = static_cast<std::uint8_t>(rng());
                // RC4 works byte by byte, so its text gets any length from 1 to 300. Bytes added
                // when the vector grows are zero, which does no harm to the comparison.
                if (c.name == std::string("RC4")) plain.resize(1 + rng() % 300);
                ours->SetKey(key);
                ours->SetMode(c.mode);
                if (c.mode != cmECB) ours->Set_IV(iv);
                TBytes mine = plain;
                ours->EncodeBuffer(mine.data(), mine.data(), mine.size());
                // ECB takes no IV, so an empty one is passed and reaches OpenSSL as a null
                // pointer.
                const TBytes expected = OpenSslEncrypt(c.name, key, c.mode == cmECB ? TBytes{} : iv, plain);
                ASSERT_EQ(Hex(mine), Hex(expected)) << c.name << " key " << keyLength;
                // Decoded in two calls that split at a block boundary.
                ours->Done();
                // The split is 0 to 23 blocks, capped at the message length. It can therefore fall
                // at either end, and then one of the two calls gets no bytes and must leave the
                // chain as it is.
                const std::size_t split = std::min(mine.size(), ours->BlockSize() * (rng() % 24));
                ours->DecodeBuffer(mine.data(), mine.data(), split);
                ours->DecodeBuffer(mine.data() + split, mine.data() + split, mine.size() - split);
                ASSERT_EQ(Hex(mine), Hex(plain)) << c.name << " key " << keyLength;
            }
}

// Short messages and long ones (many blocks in flight at once, additional
// data of several blocks), each encoded in one call and decoded in two that
// split at a block boundary, so the chain must carry over between calls.
TEST_P(CipherEngines, RandomizedGcmAndCtrMatchOpenSsl) {
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        // Odd rounds are long, with up to 299 bytes of additional data and 2999 of text; even
        // rounds stay below 40 and 200. The key goes by round % 3 through 16, 24 and 32 bytes, the
        // same index that picks the OpenSSL name below, so both must change together.
        const bool longOne = round % 2 == 1;
        TBytes key(16 + 8 * (round % 3)), iv(12), aad(rng() % (longOne ? 300 : 40)),
            plain(rng() % (longOne ? 3000 : 200));
        for (auto* b : {&key, &iv, &aad, &plain})
            for (auto& x : *b)
                x = static_cast<std::uint8_t>(rng());
        const char* names[] = {"AES-128-GCM", "AES-192-GCM", "AES-256-GCM"};
        EVP_CIPHER* cipher = Fetch(names[round % 3]);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex2(ctx, cipher, key.data(), iv.data(), nullptr);
        int n = 0;
        // A null output pointer tells OpenSSL that these bytes are additional data: authenticated,
        // not encrypted. It must come before the text. The next update overwrites n, so the final
        // call's offset counts text bytes alone.
        if (!aad.empty()) EVP_EncryptUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size()));
        TBytes expected(plain.size() + 16);
        EVP_EncryptUpdate(ctx, expected.data(), &n, plain.data(), static_cast<int>(plain.size()));
        int m = 0;
        EVP_EncryptFinal_ex(ctx, expected.data() + n, &m);
        expected.resize(plain.size());
        TBytes tag(16);
        // OpenSSL has the tag ready only after EVP_EncryptFinal_ex.
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data());
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher);

        TCipher_Rijndael aes;
        aes.SetKey(key);
        aes.SetMode(cmGCM);
        aes.Set_IV(iv);
        aes.SetAAD(aad);
        TBytes mine = plain;
        aes.EncodeBuffer(mine.data(), mine.data(), mine.size());
        EXPECT_EQ(Hex(mine), Hex(expected)) << round;
        EXPECT_EQ(Hex(aes.GetTag()), Hex(tag)) << round;
        TCipher_Rijndael back;
        back.SetKey(key);
        back.SetMode(cmGCM);
        back.Set_IV(iv);
        back.SetAAD(aad);
        // The tag must be known before decoding, since DecodeBuffer compares it and throws when it
        // differs.
        back.SetReceivedTag(tag.data(), 0, 16);
        back.DecodeBuffer(mine.data(), mine.data(), mine.size());
        EXPECT_EQ(Hex(mine), Hex(plain)) << round;

        // CTR with a counter whose low bytes wrap within the message: the
        // low 32 bits, or (odd rounds) all of the low 64 bits.
        TBytes counter = iv;
        // Both forms make 16 bytes from the 12-byte IV. The short one ends in FFFFFFFE: blocks 0
        // and 1 use up the range, and block 2 needs a carry into the bytes above. The long one
        // keeps 8 bytes of the IV and ends in ...FFFA, so blocks 0 to 5 run up to all ones and
        // block 6 carries into the upper half. A text over 32 or 96 bytes reaches the carry.
        if (longOne)
            counter.resize(8),
                counter.insert(counter.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFA});
        else
            counter.insert(counter.end(), {0xFF, 0xFF, 0xFF, 0xFE});
        const TBytes ctrExpected = OpenSslEncrypt(key.size() == 16   ? "AES-128-CTR"
                                                  : key.size() == 24 ? "AES-192-CTR"
                                                                     : "AES-256-CTR",
                                                  key, counter, plain);
        TCipher_Rijndael ctr;
        ctr.SetKey(key);
        ctr.SetMode(cmCTR);
        ctr.Set_IV(counter);
        mine = plain;
        ctr.EncodeBuffer(mine.data(), mine.data(), mine.size());
        EXPECT_EQ(Hex(mine), Hex(ctrExpected)) << round;
        // Encoding has moved the counter on, so it is set again; decoding must run through the
        // same counter values from the start.
        ctr.Set_IV(counter);
        const std::size_t split = std::min<std::size_t>(mine.size(), 16 * (rng() % 20));
        ctr.DecodeBuffer(mine.data(), mine.data(), split);
        ctr.DecodeBuffer(mine.data() + split, mine.data() + split, mine.size() - split);
        EXPECT_EQ(Hex(mine), Hex(plain)) << round;
    }
}

// ---------------------------------------------------------------- frame rules

TEST(Cipher, EveryLegalKeyLengthRoundTripsAndOthersAreRefused) {
    struct Case {
        Factory make;
        int minBytes, maxBytes, step;
        int illegal;
        const char* message;
    };
    const Case cases[] = {
        {Make<TCipher_Blowfish>(), 4, 56, 1, 3, "Keysize for TCipher_Blowfish must be 4-56 bytes"},
        {Make<TCipher_Rijndael>(), 16, 32, 8, 20, "Keysize for TCipher_Rijndael must be 16-32 bytes"},
        {Make<TCipher_1DES>(), 8, 8, 1, 9, "Keysize for TCipher_1DES must be 8-8 bytes"},
        {Make<TCipher_3DES>(), 16, 24, 8, 8, "Keysize for TCipher_3DES must be 16-24 bytes"},
        {Make<TCipher_Cast128>(), 5, 16, 1, 4, "Keysize for TCipher_Cast128 must be 5-16 bytes"},
        {Make<TCipher_RC4>(), 5, 256, 1, 257, "Keysize for TCipher_RC4 must be 5-256 bytes"},
    };
    std::mt19937 rng(3);
    for (const auto& c : cases) {
        auto cipher = c.make();
        // Read before a key is set: KeySize then gives the largest length the class takes.
        EXPECT_EQ(cipher->KeySize(), c.maxBytes) << cipher->ClassName();
        // Steps through the legal lengths only; AES goes 16, 24, 32. The same object takes each
        // new key in turn, so SetKey must replace all of the previous key's schedule.
        for (int n = c.minBytes; n <= c.maxBytes; n += c.step) {
            TBytes key(n), plain(cipher->BlockSize() * 3);
            for (auto& x : key)
                x = static_cast<std::uint8_t>(rng());
            for (auto& x : plain)
                x = static_cast<std::uint8_t>(rng());
            cipher->SetKey(key);
            TBytes data = plain;
            cipher->EncodeBuffer(data.data(), data.data(), data.size());
            EXPECT_NE(data, plain);
            // Done ends the message, so decoding starts from the same chaining state as encoding
            // did. Without it the first block would be chained to the last one encoded.
            cipher->Done();
            cipher->DecodeBuffer(data.data(), data.data(), data.size());
            EXPECT_EQ(data, plain) << cipher->ClassName() << " key " << n;
        }
        try {
            // Most rows try a length just outside the range, but 20 bytes for AES lies inside
            // 16-32 and fails on the step of 8. The message names the range all the same.
            cipher->SetKey(TBytes(c.illegal, 1));
            ADD_FAILURE() << cipher->ClassName() << " took a key of " << c.illegal;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), std::string("Length from Encryption key is invalid.\r\n") + c.message);
        }
        // The object held a good key a moment ago. A refused key must not leave that one in force,
        // or the caller would go on encrypting with a key it meant to replace.
        EXPECT_FALSE(cipher->Initialized());
        std::uint8_t block[32] = {};
        EXPECT_THROW(cipher->EncodeBuffer(block, block, 8), Exception);
    }
}

TEST_P(CipherEngines, PartialBlocksComeBackAfterEncodeAndDecode) {
    // 37 bytes: two whole AES blocks and a 5-byte tail, in CBC and CTR.
    for (TCipherMode mode : {cmCBC, cmCTR}) {
        TCipher_Rijndael aes;
        aes.SetKey(FromHex("000102030405060708090a0b0c0d0e0f"));
        aes.SetMode(mode);
        aes.Set_IV(FromHex("0f0e0d0c0b0a09080706050403020100"));
        TBytes plain(37);
        // The values run from 0 to 36 * 7 = 252, so no two bytes are equal and a swapped or
        // repeated byte would show.
        for (int i = 0; i < 37; ++i)
            plain[i] = static_cast<std::uint8_t>(i * 7);
        TBytes data = plain;
        aes.EncodeBuffer(data.data(), data.data(), data.size());
        EXPECT_EQ(data.size(), 37u);
        // The last 5 bytes, from offset 32 on, must be changed as well: a tail shorter than a
        // block may not pass through in clear.
        EXPECT_NE(TBytes(data.begin() + 32, data.end()), TBytes(plain.begin() + 32, plain.end()));
        aes.Done();
        // For CBC, Done is enough to decode from the IV set at the top. For CTR the counter is set
        // again first.
        if (mode == cmCTR) aes.Set_IV(FromHex("0f0e0d0c0b0a09080706050403020100"));
        aes.DecodeBuffer(data.data(), data.data(), data.size());
        EXPECT_EQ(data, plain) << mode;
    }
    // RC4 in CBC (the field encryptor's mode) with a tail shorter than a unit.
    TCipher_RC4 rc4;
    rc4.SetKey(FromHex("0102030405"));
    TBytes plain(75, 0x41), data = plain;
    // No Done stands between the two calls, so the text comes back only if CodeBuffer leaves the
    // cipher ready to start a new message.
    rc4.CodeBuffer(data.data(), data.size());
    rc4.DecodeBuffer(data.data(), data.data(), data.size());
    EXPECT_EQ(data, plain);
}

TEST(Cipher, SessionRulesOfTheFrame) {
    // A key set without an IV encrypts with an all-zero IV.
    TCipher_Rijndael a, b;
    a.SetKey(TBytes(16, 9));
    b.SetKey(TBytes(16, 9));
    b.Set_IV(TBytes(16, 0));
    TBytes x(32, 1), y(32, 1);
    a.EncodeBuffer(x.data(), x.data(), x.size());
    b.EncodeBuffer(y.data(), y.data(), y.size());
    EXPECT_EQ(x, y);

    // IV length limits: RC4 ignores an empty IV; AES refuses 0 and 17 bytes.
    TCipher_RC4 rc4;
    EXPECT_NO_THROW(rc4.SetIV(nullptr, 0, 0));
    std::uint8_t iv[17] = {};
    for (int n : {0, 17}) {
        try {
            a.SetIV(iv, 0, n);
            ADD_FAILURE() << n;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Invalid Initialization Vector");
        }
    }

    // GCM needs 16-byte blocks; asking twice does nothing the second time.
    TCipher_Blowfish bf;
    try {
        bf.SetMode(cmGCM);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "GCM supports only symmetric block ciphers whose block size is 128 bits");
    }
    // The refused SetMode must leave the mode as it was, so the block size has to be checked
    // before anything changes.
    EXPECT_EQ(bf.Mode(), cmCBC);
    try {
        (void)bf.GetTag();
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "GCM mode must be used");
    }
    a.SetMode(cmGCM);
    a.SetMode(cmGCM);
    EXPECT_EQ(a.Mode(), cmGCM);

    // GCM decoding without a received tag is refused, the buffer wiped.
    TCipher_Rijndael g;
    g.SetKey(TBytes(16, 0));
    g.SetMode(cmGCM);
    g.Set_IV(TBytes(12, 0));
    TBytes data = FromHex("0388dace60b6a392f328c2b971b2fe78");
    try {
        g.DecodeBuffer(data.data(), data.data(), data.size());
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Encrypted data is corrupt");
    }
    EXPECT_EQ(Hex(data), "00000000000000000000000000000000");

    // Without a key: the class name and the advice.
    TCipher_Cast128 cast;
    std::uint8_t block[8] = {};
    try {
        cast.EncodeBuffer(block, block, 8);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "TCipher_Cast128 is not initialized. Set Key first");
    }
}

TEST(Cipher, Rc4RestartsItsKeystreamAfterDone) {
    TCipher_RC4 rc4;
    rc4.SetKey(FromHex("0102030405"));
    rc4.SetMode(cmECB);
    // Encoding zeros gives the bare keystream, so comparing the three buffers compares positions
    // in it: first holds bytes 0 to 39 and second 40 to 79.
    TBytes first(40, 0), second(40, 0), third(40, 0);
    rc4.EncodeBuffer(first.data(), first.data(), first.size());
    rc4.EncodeBuffer(second.data(), second.data(), second.size());
    EXPECT_NE(first, second); // the stream moves on
    rc4.Done();
    rc4.EncodeBuffer(third.data(), third.data(), third.size());
    EXPECT_EQ(first, third);
    // The same keystream start as the "RC4 40-bit keystream" row of PublishedKnownAnswers, which
    // uses this key. It shows that the stream restarts at its true beginning and not just at some
    // repeatable point.
    EXPECT_EQ(Hex(TBytes(first.begin(), first.begin() + 16)), "b2396305f03dc027ccc3524a0a1118a8");
}

TEST(Cipher, GenerateKeyAndIvDrawFreshBytes) {
    TCipher_Blowfish a, b;
    a.GenerateKey();
    b.GenerateKey();
    // No SetKey was called: GenerateKey both draws the key and puts it to use.
    EXPECT_TRUE(a.Initialized());
    EXPECT_EQ(a.KeySize(), 56);
    TBytes x(16, 0), y(16, 0);
    // Both objects encode the same 16 bytes with the same settings, so a difference must come from
    // what GenerateKey drew for each.
    a.EncodeBuffer(x.data(), x.data(), 16);
    b.EncodeBuffer(y.data(), y.data(), 16);
    EXPECT_NE(x, y);
}

} // namespace
