// The wider OpenSSL binding on this system's OpenSSL 3: the same pairing
// rule as the socket library's binding, the record of missing entry points,
// the full version, and the old-cipher provider loaded without taking the
// default one away.
#include "terminals/server/OpenSSLExt.h"
#include "terminals/server/RUDuOpenSSLUtils.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace openssl_ext;

TEST(OpenSSLExt, LoadsLikeTheSocketBindingAndRecordsMissingNames) {
    DestroySSLInterface();
    SetLibraryPairs({{"libcrypto.so.3", "libssl-missing.so"}, {"libcrypto.so.3", "libssl.so.3"}});
    EXPECT_FALSE(InitSSLInterface());
    EXPECT_EQ(OSSL_PROVIDER_load(nullptr, "legacy"), nullptr);
    EXPECT_EQ(OSSL_PROVIDER_set_default_search_path(nullptr, "/tmp"), -1);
    SetLibraryPairs({});

    ASSERT_TRUE(InitSSLInterface());
    EXPECT_NE(SSLLibFile().find("libssl.so.3"), std::string::npos);
    const std::string version = OpenSSLFullVersion();
    EXPECT_EQ(version.substr(0, 3), "03.") << version;
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 3) << version;
    EXPECT_TRUE(IsOpenSSL3());
    // Routines of older versions are gone from 3.x and are listed, one a line.
    const std::string missing = OpenSSL_unavailable_functions();
    EXPECT_NE(missing.find("CRYPTO_num_locks\r\n"), std::string::npos) << missing;
    EXPECT_NE(missing.find("SSL_library_init\r\n"), std::string::npos) << missing;
    EXPECT_EQ(missing.find("OSSL_PROVIDER_load\r\n"), std::string::npos) << missing;
}

TEST(OpenSSLExt, OpenSSL3GetsTheLegacyProviderBesideTheDefault) {
    ASSERT_TRUE(InitSSLInterface());
    EXPECT_TRUE(OSSL_PROVIDER_available(nullptr, "legacy"));
    EXPECT_TRUE(OSSL_PROVIDER_available(nullptr, "default"));
}

TEST(OpenSSLExt, ProgramEndCleanUpRunsOnlyWhenTheBindingWasUsed) {
    using namespace RUDuOpenSSLUtils;
    EXPECT_FALSE(OpenSSLLoaded());
    FreeOpenSSL();
    SetOpenSSLLoaded(true);
    FreeOpenSSL();
    EXPECT_FALSE(OpenSSLLoaded());
}
