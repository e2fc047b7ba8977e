// The socket library's OpenSSL binding: every wrapper gives its fixed value
// without the libraries, works with them, and on this system's OpenSSL 3
// the lock path of older versions stays idle.
#include "terminals/sockets/tls_openssl_lib.h"

#include <gtest/gtest.h>

using namespace tls_openssl;

namespace {

// Points the binding at files that do not exist for the test's duration.
struct NoLibraries {
    NoLibraries() {
        DestroySSLInterface();
        SetLibraryPairs({{"libcrypto-missing.so", "libssl-missing.so"}});
    }
    ~NoLibraries() {
        SetLibraryPairs({});
        DestroySSLInterface();
    }
};

} // namespace

TEST(OpenSSLBinding, WrappersGiveTheirFixedValuesWithoutTheLibraries) {
    NoLibraries none;
    EXPECT_FALSE(InitSSLInterface());
    EXPECT_EQ(SslCtxNew(SslMethodTLS()), nullptr);
    EXPECT_EQ(SslNew(nullptr), nullptr);
    EXPECT_EQ(BioNew(BioSMem()), nullptr);
    EXPECT_EQ(SslCtxSetCipherList(nullptr, "ALL"), 0);
    EXPECT_EQ(SslSetFd(nullptr, 3), 0);
    EXPECT_EQ(OpenSSLVersionNum(), 0u);
    EXPECT_EQ(SslConnect(nullptr), -1);
    EXPECT_EQ(SslRead(nullptr, nullptr, 1), -1);
    EXPECT_EQ(OPENSSL_sk_num(nullptr), -1);
    EXPECT_EQ(BioRead(nullptr, nullptr, 1), -2);
    EXPECT_EQ(BioWrite(nullptr, nullptr, 1), -2);
    EXPECT_EQ(SslGetError(nullptr, -1), 1);
    EXPECT_EQ(ErrGetError(), 1u);
    EXPECT_EQ(SSLGetVerifyResult(nullptr), 50);
    EXPECT_EQ(SSLCtrl(nullptr, 0, 0, nullptr), 50);
    EXPECT_EQ(SslGetVersion(nullptr), "");
    EXPECT_EQ(OpenSSLversion(0), "");
    EXPECT_EQ(ErrErrorString(1), "");
    // The "nothing done" group must not touch what it is given.
    SslCtxFree(nullptr);
    X509Free(nullptr);
    SkX509PopFree(nullptr);
    EVPcleanup();
    EXPECT_FALSE(IsSSLloaded());
}

TEST(OpenSSLBinding, WrappersReachTheLibraryAndOpenSSL3NeedsNoLocks) {
    DestroySSLInterface();
    ASSERT_TRUE(InitSSLInterface());
    EXPECT_EQ(LockCount(), 0); // 3.x has no lock entry points
    EXPECT_EQ(OpenSSLversion(0).rfind("OpenSSL 3", 0), 0u) << OpenSSLversion(0);
    EXPECT_EQ(OpenSSLVersionNum() >> 28, 3u);

    SSL_CTX* ctx = SslCtxNew(SslMethodTLS());
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(SslCtxSetCipherList(ctx, "HIGH"), 1);
    EXPECT_EQ(SslCtxSetCipherList(ctx, "no-such-cipher"), 0);
    const unsigned long error = ErrGetError();
    EXPECT_NE(error, 0u);
    EXPECT_NE(ErrErrorString(error).find("no cipher match"), std::string::npos) << ErrErrorString(error);
    SSL* ssl = SslNew(ctx);
    ASSERT_NE(ssl, nullptr);
    EXPECT_EQ(SslGetVersion(ssl).rfind("TLS", 0), 0u);
    SslFree(ssl);
    SslCtxFree(ctx);

    BIO* bio = BioNew(BioSMem());
    ASSERT_NE(bio, nullptr);
    EXPECT_EQ(BioWrite(bio, "abc", 3), 3);
    EXPECT_EQ(BioCtrlPending(bio), 3u);
    char back[3];
    EXPECT_EQ(BioRead(bio, back, 3), 3);
    BioFreeAll(bio);

    // Clean-up entry points that 3.x no longer exports are simply skipped.
    EXPECT_TRUE(DestroySSLInterface());
    EXPECT_FALSE(IsSSLloaded());
}
