// The wider OpenSSL binding on this system's OpenSSL 3: the same pairing
// rule as the socket library's binding, the record of missing entry points,
// the wrappers' fixed values, digests and ciphers through the bound EVP
// routines, the old-cipher provider loaded without taking the default one
// away (and its absence), unloading and loading again, and the process's
// own OpenSSL working as before once the binding was let go.
#include "terminals/server/OpenSSLExt.h"
#include "terminals/server/RUDuOpenSSLUtils.h"
#include "terminals/sockets/tls_openssl_lib.h"

#include "platform/DynLib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace openssl_ext;

namespace {

const std::set<std::string>& BindingNames() {
    static const std::set<std::string> names = {
#define OPENSSL_EXT_TEST_NAME(Name, ...) #Name,
        OPENSSL_EXT_TLS_ENTRIES(OPENSSL_EXT_TEST_NAME) OPENSSL_EXT_UTIL_ENTRIES(OPENSSL_EXT_TEST_NAME)
#undef OPENSSL_EXT_TEST_NAME
    };
    return names;
}

// The record split at CR LF; fails the test on a line without it.
std::vector<std::string> RecordLines(const std::string& Record) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < Record.size()) {
        const auto end = Record.find("\r\n", at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "record does not end in CR LF: " << Record.substr(at);
            break;
        }
        lines.push_back(Record.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

std::string Hex(const unsigned char* Bytes, std::size_t Size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < Size; ++i) {
        out += digits[Bytes[i] >> 4];
        out += digits[Bytes[i] & 15];
    }
    return out;
}

std::string Bytes(const std::string& HexText) {
    std::string out;
    for (std::size_t i = 0; i + 1 < HexText.size(); i += 2)
        out += static_cast<char>(std::stoi(HexText.substr(i, 2), nullptr, 16));
    return out;
}

const unsigned char* U(const std::string& S) {
    return reinterpret_cast<const unsigned char*>(S.data());
}

// One block through EVP_Encrypt*/EVP_Decrypt* without padding; empty when
// the cipher cannot be set up (its provider is not loaded).
struct CipherRun {
    bool Ready = false;
    std::string Encrypted, Decrypted;
};
CipherRun RunCipher(const EVP_CIPHER* Cipher, const std::string& Key, const std::string& Iv,
                    const std::string& Plain) {
    CipherRun run;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return run;
    unsigned char out[64];
    int n = 0, tail = 0;
    if (EVP_EncryptInit_ex(ctx, Cipher, nullptr, U(Key), Iv.empty() ? nullptr : U(Iv)) == 1) {
        run.Ready = true;
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_EncryptUpdate(ctx, out, &n, U(Plain), static_cast<int>(Plain.size()));
        EVP_EncryptFinal_ex(ctx, out + n, &tail);
        run.Encrypted = std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n + tail));
        EVP_CIPHER_CTX_reset(ctx);
        EVP_DecryptInit_ex(ctx, Cipher, nullptr, U(Key), Iv.empty() ? nullptr : U(Iv));
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_DecryptUpdate(ctx, out, &n, U(run.Encrypted), static_cast<int>(run.Encrypted.size()));
        EVP_DecryptFinal_ex(ctx, out + n, &tail);
        run.Decrypted = std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n + tail));
    }
    EVP_CIPHER_CTX_free(ctx);
    ERR_clear_error();
    return run;
}

// Asks the crypto library itself, through a handle of the test's own, so the
// answer does not depend on the binding being loaded.
bool ProviderActive(const char* Name) {
    platform::LibraryHandle crypto = platform::LoadLibrary("libcrypto.so.3");
    if (!crypto) {
        ADD_FAILURE() << "libcrypto.so.3 does not load";
        return false;
    }
    auto available =
        platform::GetProc<int (*)(OSSL_LIB_CTX*, const char*)>(crypto, "OSSL_PROVIDER_available");
    const bool active = available && available(nullptr, Name) == 1;
    platform::FreeLibrary(crypto);
    return active;
}

} // namespace

TEST(OpenSSLExt, LoadsLikeTheSocketBindingAndRecordsMissingNames) {
    DestroySSLInterface();
    SetLibraryPairs({{"libcrypto.so.3", "libssl-missing.so"}, {"libcrypto.so.3", "libssl.so.3"}});
    EXPECT_FALSE(InitSSLInterface());
    EXPECT_EQ(OSSL_PROVIDER_load(nullptr, "legacy"), nullptr);
    EXPECT_EQ(OSSL_PROVIDER_set_default_search_path(nullptr, "/tmp"), -1);
    EXPECT_EQ(EntryPoint(Fn::EVP_sha256), nullptr);
    SetLibraryPairs({});

    ASSERT_TRUE(InitSSLInterface());
    EXPECT_NE(SSLLibFile().find("libssl.so.3"), std::string::npos);
    EXPECT_NE(SSLUtilFile().find("libcrypto.so.3"), std::string::npos);
    const std::string version = OpenSSLFullVersion();
    EXPECT_EQ(version.substr(0, 3), "03.") << version;
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 3) << version;
    EXPECT_TRUE(IsOpenSSL3());
    EXPECT_EQ(std::string(OpenSSL_version(0)).rfind("OpenSSL 3", 0), 0u);

    // Routines of older versions are gone from 3.x and are listed, one a
    // line, each once; what 3.x has, under either name, is not.
    const std::vector<std::string> missing = RecordLines(OpenSSL_unavailable_functions());
    const std::set<std::string> listed(missing.begin(), missing.end());
    EXPECT_EQ(listed.size(), missing.size()) << "a name is listed twice";
    for (const std::string& name : missing)
        EXPECT_TRUE(BindingNames().count(name)) << name << " is not an entry point of the binding";
    for (const char* gone : {"SSL_library_init", "SSLv3_method", "OPENSSL_add_all_algorithms_noconf",
                             "EVP_cleanup", "CRYPTO_num_locks", "CRYPTO_set_locking_callback", "RAND_screen",
                             "des_ecb_encrypt", "des_set_key_checked", "X509_NAME_hash"})
        EXPECT_TRUE(listed.count(gone)) << gone;
    for (const char* present :
         {"OpenSSL_version_num", "SSLeay", "OSSL_PROVIDER_load", "SSL_get1_peer_certificate",
          "SSL_get_servername", "SSL_CTX_callback_ctrl", "SSL_set_SSL_CTX", "SSL_CTX_get_cert_store",
          "EVP_MD_CTX_new", "EVP_SignUpdate", "EVP_VerifyInit_ex", "X509_get0_notBefore", "X509_REQ_new",
          "PKCS7_sign", "BN_new", "EVP_camellia_256_cbc"})
        EXPECT_FALSE(listed.count(present)) << present;

    // The older names stand in where 3.x exports only the digest's own.
    EXPECT_EQ(EntryPoint(Fn::EVP_SignUpdate), EntryPoint(Fn::EVP_DigestUpdate));
    EXPECT_EQ(EntryPoint(Fn::EVP_VerifyInit_ex), EntryPoint(Fn::EVP_DigestInit_ex));
    EXPECT_NE(EntryPoint(Fn::SSL_get1_peer_certificate), nullptr);
}

TEST(OpenSSLExt, NothingIsListedWhileNotVerbose) {
    DestroySSLInterface();
    SetLoadVerbose(false);
    ASSERT_TRUE(InitSSLInterface());
    EXPECT_EQ(OpenSSL_unavailable_functions(), "");
    SetLoadVerbose(true);
    DestroySSLInterface();
}

TEST(OpenSSLExt, WrappersGiveTheirFixedValuesWhenTheirEntryPointIsMissing) {
    ASSERT_TRUE(InitSSLInterface());
    ClearSSLEntryPoints();
    ClearUtilEntryPoints();
    for (int i = 0; i < static_cast<int>(Fn::Count); ++i)
        ASSERT_EQ(EntryPoint(static_cast<Fn>(i)), nullptr) << "entry point " << i << " still bound";

    struct Case {
        const char* Name;
        std::function<std::intptr_t()> Call;
        std::intptr_t Fixed;
    };
    const auto P = [](const void* p) { return reinterpret_cast<std::intptr_t>(p); };
    const Case cases[] = {
        {"SSL_CTX_new", [&] { return P(SSL_CTX_new(nullptr)); }, 0},
        {"SSL_CTX_get_cert_store", [&] { return P(SSL_CTX_get_cert_store(nullptr)); }, 0},
        {"SSL_get_servername", [&] { return P(SSL_get_servername(nullptr, 0)); }, 0},
        {"SSL_connect", [] { return std::intptr_t{SSL_connect(nullptr)}; }, -1},
        {"SSL_read", [] { return std::intptr_t{SSL_read(nullptr, nullptr, 1)}; }, -1},
        {"SSL_get_error", [] { return std::intptr_t{SSL_get_error(nullptr, -1)}; }, 1},
        {"SSL_get_verify_result", [] { return std::intptr_t{SSL_get_verify_result(nullptr)}; }, 50},
        {"SSL_ctrl", [] { return std::intptr_t{SSL_ctrl(nullptr, 55, 0, nullptr)}; }, 50},
        {"SSL_CTX_callback_ctrl", [] { return std::intptr_t{SSL_CTX_callback_ctrl(nullptr, 53, nullptr)}; },
         0},
        {"OpenSSL_version_num", [] { return static_cast<std::intptr_t>(OpenSSL_version_num()); }, 0},
        {"OpenSSL_version", [&] { return P(OpenSSL_version(0)); }, 0},
        {"EVP_MD_CTX_new", [&] { return P(EVP_MD_CTX_new()); }, 0},
        {"EVP_DigestInit_ex", [] { return std::intptr_t{EVP_DigestInit_ex(nullptr, nullptr, nullptr)}; }, 0},
        {"EVP_VerifyFinal", [] { return std::intptr_t{EVP_VerifyFinal(nullptr, nullptr, 0, nullptr)}; }, -1},
        {"EVP_PKEY_keygen_init", [] { return std::intptr_t{EVP_PKEY_keygen_init(nullptr)}; }, -2},
        {"X509_verify_cert", [] { return std::intptr_t{X509_verify_cert(nullptr)}; }, -1},
        {"X509_STORE_add_cert", [] { return std::intptr_t{X509_STORE_add_cert(nullptr, nullptr)}; }, -1},
        {"X509_STORE_CTX_get_error", [] { return std::intptr_t{X509_STORE_CTX_get_error(nullptr)}; }, 50},
        {"i2d_RSAPrivateKey", [] { return std::intptr_t{i2d_RSAPrivateKey(nullptr, nullptr)}; }, -1},
        {"BIO_read", [] { return std::intptr_t{BIO_read(nullptr, nullptr, 1)}; }, -2},
        {"BIO_write", [] { return std::intptr_t{BIO_write(nullptr, nullptr, 1)}; }, -2},
        {"BIO_ctrl_pending", [] { return static_cast<std::intptr_t>(BIO_ctrl_pending(nullptr)); }, 0},
        {"RAND_bytes", [] { return std::intptr_t{RAND_bytes(nullptr, 1)}; }, -1},
        {"ERR_get_error", [] { return static_cast<std::intptr_t>(ERR_get_error()); }, 1},
        {"des_set_key_checked", [] { return std::intptr_t{des_set_key_checked(nullptr, nullptr)}; }, -1},
        {"OSSL_PROVIDER_load", [&] { return P(OSSL_PROVIDER_load(nullptr, "legacy")); }, 0},
        {"OSSL_PROVIDER_set_default_search_path",
         [] { return std::intptr_t{OSSL_PROVIDER_set_default_search_path(nullptr, "/tmp")}; }, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.Call(), c.Fixed) << c.Name;
    // The "nothing done" wrappers must not touch what they are given.
    SSL_free(nullptr);
    EVP_MD_CTX_free(nullptr);
    ERR_error_string_n(1, nullptr, 0);
    EVPcleanup();
    EXPECT_TRUE(IsSSLloaded());

    // Binding again brings the calls back.
    LoadSSLEntryPoints();
    LoadUtilEntryPoints();
    EXPECT_NE(EntryPoint(Fn::SSL_CTX_get_cert_store), nullptr);
    EXPECT_NE(EVP_sha256(), nullptr);
    EXPECT_NE(OpenSSL_version_num(), 0u);
}

TEST(OpenSSLExt, DigestsThroughTheBoundRoutinesMatchKnownVectors) {
    ASSERT_TRUE(InitSSLInterface());
    struct Case {
        const char* Digest;
        std::string Input, Expected;
    };
    const std::string million(1000000, 'a');
    const Case cases[] = {
        {"MD5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"SHA1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"SHA256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"SHA256", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"SHA256", million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"RIPEMD160", "abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
    };
    for (const Case& c : cases) {
        const EVP_MD* md = EVP_get_digestbyname(c.Digest);
        ASSERT_NE(md, nullptr) << c.Digest;
        // Once in pieces through a context, once in one call.
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        ASSERT_NE(ctx, nullptr);
        unsigned char out[64];
        unsigned int size = 0;
        EXPECT_EQ(EVP_DigestInit_ex(ctx, md, nullptr), 1) << c.Digest;
        const std::size_t half = c.Input.size() / 2;
        EVP_DigestUpdate(ctx, c.Input.data(), half);
        EVP_DigestUpdate(ctx, c.Input.data() + half, c.Input.size() - half);
        EXPECT_EQ(EVP_DigestFinal_ex(ctx, out, &size), 1);
        EXPECT_EQ(static_cast<int>(size), EVP_MD_get_size(md));
        EXPECT_EQ(Hex(out, size), c.Expected) << c.Digest << " of " << c.Input.size() << " bytes";
        EVP_MD_CTX_free(ctx);
        size = 0;
        EXPECT_EQ(EVP_Digest(c.Input.data(), c.Input.size(), out, &size, md, nullptr), 1);
        EXPECT_EQ(Hex(out, size), c.Expected) << c.Digest;
    }
    // The signing routines that are the digest's own under older names.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char out[64];
    unsigned int size = 0;
    EXPECT_EQ(EVP_SignInit_ex(ctx, EVP_sha1(), nullptr), 1);
    EXPECT_EQ(EVP_SignUpdate(ctx, "abc", 3), 1);
    EXPECT_EQ(EVP_DigestFinal_ex(ctx, out, &size), 1);
    EXPECT_EQ(Hex(out, size), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EVP_MD_CTX_free(ctx);
}

TEST(OpenSSLExt, CiphersThroughTheBoundRoutinesMatchKnownVectors) {
    ASSERT_TRUE(InitSSLInterface());
    struct Case {
        const char* Name;
        const EVP_CIPHER* Cipher;
        std::string Key, Iv, Plain, Encrypted;
    };
    const Case cases[] = {
        {"AES-128-CBC", EVP_aes_128_cbc(), Bytes("2b7e151628aed2a6abf7158809cf4f3c"),
         Bytes("000102030405060708090a0b0c0d0e0f"), Bytes("6bc1bee22e409f96e93d7e117393172a"),
         "7649abac8119b246cee98e9b12e9197d"},
        {"AES-256-CBC", EVP_aes_256_cbc(),
         Bytes("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"),
         Bytes("000102030405060708090a0b0c0d0e0f"), Bytes("6bc1bee22e409f96e93d7e117393172a"),
         "f58c4c04d6e5f1ba779eabfb5f7bfbd6"},
        {"AES-128-CFB8", EVP_aes_128_cfb8(), Bytes("2b7e151628aed2a6abf7158809cf4f3c"),
         Bytes("000102030405060708090a0b0c0d0e0f"), Bytes("6bc1bee22e409f96e93d7e117393172aae2d"),
         "3b79424c9c0dd436bace9e0ed4586a4f32b9"},
        // Single DES lives in the "legacy" provider on OpenSSL 3.
        {"DES-ECB", EVP_des_ecb(), Bytes("133457799bbcdff1"), "", Bytes("0123456789abcdef"),
         "85e813540f0ab405"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.Cipher, nullptr) << c.Name;
        EXPECT_EQ(EVP_CIPHER_get_key_length(c.Cipher), static_cast<int>(c.Key.size())) << c.Name;
        const CipherRun run = RunCipher(c.Cipher, c.Key, c.Iv, c.Plain);
        ASSERT_TRUE(run.Ready) << c.Name;
        EXPECT_EQ(Hex(U(run.Encrypted), run.Encrypted.size()), c.Encrypted) << c.Name;
        EXPECT_EQ(run.Decrypted, c.Plain) << c.Name;
    }
}

TEST(OpenSSLExt, OpenSSL3GetsTheLegacyProviderBesideTheDefault) {
    ASSERT_TRUE(InitSSLInterface());
    EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), 1);
    EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "default"), 1);
}

namespace {

// Loads the binding from a folder holding the system's crypto library and a
// copy of its TLS library, and no provider modules; the number of checks
// that failed, each told on standard error.
int LoadWithoutTheLegacyModule() {
    namespace fs = std::filesystem;
    int failures = 0;
    const auto check = [&](bool Ok, const char* What) {
        if (!Ok) {
            std::fprintf(stderr, "failed: %s\n", What);
            ++failures;
        }
    };
    // The system's files, asked of the dynamic linker without starting
    // OpenSSL.
    const auto systemFile = [](const char* Name) {
        platform::LibraryHandle lib = platform::LoadLibrary(Name);
        const std::string file = lib ? platform::GetModuleFileName(lib) : std::string();
        platform::FreeLibrary(lib);
        return fs::canonical(file);
    };
    const fs::path crypto = systemFile("libcrypto.so.3"), tls = systemFile("libssl.so.3");
    const fs::path dir = fs::temp_directory_path() / ("openssl-ext-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The crypto library is the system's own file (one copy per process);
    // the TLS library is a copy, so that its folder has no provider modules.
    fs::create_symlink(crypto, dir / "libcrypto.so.3");
    fs::copy_file(tls, dir / "libssl.so.3");
    SetSSLLibPath(dir.string());
    check(SSLLibPath() == dir.string() + "/", "the path ends in a slash");

    check(InitSSLInterface(), "the binding loads");
    check(SSLLibFile() == (dir / "libssl.so.3").string(), "the TLS library comes from the folder");
    check(IsOpenSSL3(), "OpenSSL 3");
    check(OSSL_PROVIDER_available(nullptr, "legacy") == 0, "no legacy provider");
    check(OSSL_PROVIDER_available(nullptr, "default") == 1, "the default provider");
    const std::string key = Bytes("2b7e151628aed2a6abf7158809cf4f3c"), iv(16, '\0');
    check(RunCipher(EVP_aes_128_cbc(), key, iv, key).Ready, "AES still works");
    check(!RunCipher(EVP_des_ecb(), Bytes("133457799bbcdff1"), "", key.substr(0, 8)).Ready, "DES is gone");

    check(DestroySSLInterface(), "the binding unloads");
    SetSSLLibPath("");
    fs::remove_all(dir);
    check(ProviderActive("default"), "the process keeps its default provider");
    return failures;
}

} // namespace

// Without a "legacy" module beside the TLS library the binding still loads:
// only the old ciphers are missing, the ordinary ones stay. In a process of
// its own: OpenSSL keeps a provider it loaded once in its store and would
// find "legacy" there again without searching.
TEST(OpenSSLExt, WithoutTheLegacyModuleOnlyTheOldCiphersAreMissing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(LoadWithoutTheLegacyModule() == 0 ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// The providers loading put into the process's global context are its to
// give back: unloaded with the binding, loaded again with it, and the second
// load binds and records as the first did.
TEST(OpenSSLExt, UnloadingGivesTheProvidersBackAndLoadsAgain) {
    ASSERT_TRUE(InitSSLInterface());
    ASSERT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), 1);
    const std::string record = OpenSSL_unavailable_functions();
    EXPECT_TRUE(DestroySSLInterface());
    EXPECT_FALSE(IsSSLloaded());
    EXPECT_EQ(OpenSSLFullVersion(), "");
    EXPECT_FALSE(ProviderActive("legacy"));
    // The default provider is the process's, not only the binding's: it
    // stays (see LettingTheBindingGoLeavesTheProcessItsOpenSSL).
    EXPECT_TRUE(ProviderActive("default"));

    ASSERT_TRUE(InitSSLInterface());
    EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), 1);
    EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "default"), 1);
    EXPECT_EQ(OpenSSL_unavailable_functions(), record);
    unsigned char out[32];
    unsigned int size = 0;
    EXPECT_EQ(EVP_Digest("abc", 3, out, &size, EVP_sha256(), nullptr), 1);
    EXPECT_EQ(Hex(out, size), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // Letting the libraries go by themselves gives the providers back too.
    UnloadLibraries();
    EXPECT_FALSE(IsSSLloaded());
    EXPECT_FALSE(ProviderActive("legacy"));
    EXPECT_NE(EntryPoint(Fn::EVP_sha256), nullptr); // loads again on use
    EXPECT_TRUE(DestroySSLInterface());
}

// Several threads asking first load the libraries, bind and load the
// providers once.
TEST(OpenSSLExt, ConcurrentFirstCallsLoadOnce) {
    DestroySSLInterface();
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    std::atomic<int> loaded{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            while (!go)
                std::this_thread::yield();
            if (InitSSLInterface()) ++loaded;
        });
    go = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(loaded, 8);
    const std::vector<std::string> missing = RecordLines(OpenSSL_unavailable_functions());
    EXPECT_EQ(std::count(missing.begin(), missing.end(), "CRYPTO_num_locks"), 1);
    EXPECT_TRUE(DestroySSLInterface());
    // A second load would have taken a second hold on the files.
    EXPECT_EQ(platform::GetModuleHandle("libssl.so.3"), nullptr);
    EXPECT_EQ(platform::GetModuleHandle("libcrypto.so.3"), nullptr);
    EXPECT_FALSE(ProviderActive("legacy"));
    EXPECT_TRUE(ProviderActive("default"));
}

// The clean-up lets go of a binding in use and never loads one only to
// clean it up.
TEST(OpenSSLExt, ProgramEndCleanUpRunsOnlyWhenTheBindingWasUsed) {
    using namespace RUDuOpenSSLUtils;
    DestroySSLInterface();
    EXPECT_FALSE(OpenSSLLoaded());
    FreeOpenSSL();
    SetOpenSSLLoaded(true);
    FreeOpenSSL();
    EXPECT_FALSE(OpenSSLLoaded());
    EXPECT_FALSE(IsSSLloaded());

    ASSERT_TRUE(InitSSLInterface());
    FreeOpenSSL();
    EXPECT_TRUE(IsSSLloaded());
    SetOpenSSLLoaded(true);
    FreeOpenSSL();
    EXPECT_FALSE(OpenSSLLoaded());
    EXPECT_FALSE(IsSSLloaded());
    EXPECT_FALSE(ProviderActive("legacy"));
}

namespace {

// The process's own TLS (the socket library's binding, as the terminal
// server uses it) around loading and letting go of the wider binding, its
// first TLS context made before or only after; the number of checks that
// failed, each told on standard error.
int MakeTlsContextsAroundTheBinding(bool UsedBefore) {
    int failures = 0;
    const auto check = [&](bool Ok, const char* What) {
        if (!Ok) {
            std::fprintf(stderr, "failed: %s\n", What);
            ++failures;
        }
    };
    const auto context = [&] {
        if (!tls_openssl::InitSSLInterface()) return false;
        const tls_openssl::Api& api = tls_openssl::Ssl();
        SSL_CTX* ctx = api.SSL_CTX_new && api.TLS_method ? api.SSL_CTX_new(api.TLS_method()) : nullptr;
        if (ctx) api.SSL_CTX_free(ctx);
        return ctx != nullptr;
    };
    if (UsedBefore) check(context(), "a TLS context before the binding loads");
    for (int round = 0; round < 2; ++round) {
        check(InitSSLInterface(), "the binding loads");
        check(OSSL_PROVIDER_available(nullptr, "legacy") == 1, "the old ciphers while it is loaded");
        check(DestroySSLInterface(), "the binding lets go");
        check(context(), "a TLS context after it was let go");
        check(!ProviderActive("legacy"), "the old ciphers went with it");
    }
    tls_openssl::DestroySSLInterface();
    return failures;
}

} // namespace

// Loading a provider by hand stops OpenSSL from bringing up its default one
// by itself: letting the binding go must not take that one away from the
// rest of the process, whether the process had used OpenSSL before or not.
// In processes of their own: OpenSSL stays loaded once started.
TEST(OpenSSLExt, LettingTheBindingGoLeavesTheProcessItsOpenSSL) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool usedBefore : {false, true}) {
        SCOPED_TRACE(usedBefore ? "TLS used before" : "TLS not used before");
        EXPECT_EXIT(std::exit(MakeTlsContextsAroundTheBinding(usedBefore) == 0 ? 0 : 1),
                    ::testing::ExitedWithCode(0), "");
    }
}
