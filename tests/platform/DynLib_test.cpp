// Run-time library loading: once per name, entry points, failures.
#include "platform/DynLib.h"

#include <gtest/gtest.h>

#include <zlib.h>

TEST(DynLib, LoadsOnceAndFindsEntryPoints) {
    std::string error;
    platform::LibraryHandle z = platform::LoadLibrary("libz.so.1", &error);
    ASSERT_NE(z, nullptr) << error;
    EXPECT_EQ(platform::LoadLibrary("libz.so.1"), z);
    EXPECT_EQ(platform::GetModuleHandle("libz.so.1"), z);
    auto version = platform::GetProc<const char* (*)()>(z, "zlibVersion");
    ASSERT_NE(version, nullptr);
    // Compares the entry point found at run time with the function this test is linked to; both
    // must report the same version.
    EXPECT_STREQ(version(), zlibVersion());
    EXPECT_EQ(platform::GetProcAddress(z, "NoSuchEntryPoint"), nullptr);
    EXPECT_EQ(platform::GetProcAddress(nullptr, "zlibVersion"), nullptr);
    EXPECT_NE(platform::GetModuleFileName(z).find("libz.so"), std::string::npos);

    // One unload is enough after two loads: repeated loads of a name share one handle and are not
    // counted.
    EXPECT_TRUE(platform::UnloadLibrary("libz.so.1"));
    EXPECT_EQ(platform::GetModuleHandle("libz.so.1"), nullptr);
    EXPECT_TRUE(platform::UnloadLibrary("libz.so.1")); // not loaded: nothing to do
}

TEST(DynLib, FailuresCarryTheSystemReason) {
    std::string error;
    EXPECT_EQ(platform::LoadLibrary("libdoes-not-exist.so.9", &error), nullptr);
    // The text has to name the library, so that a log line is useful by itself.
    EXPECT_NE(error.find("libdoes-not-exist.so.9"), std::string::npos) << error;
    EXPECT_EQ(platform::GetModuleHandle("libdoes-not-exist.so.9"), nullptr);
    EXPECT_EQ(platform::LoadLibrary("", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(DynLib, TriesNamesInOrder) {
    std::string loaded, error;
    platform::LibraryHandle h =
        platform::LoadFirstLibrary({"libmissing-one.so", "libz.so.1", "libc.so.6"}, &loaded, &error);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(loaded, "libz.so.1");
    EXPECT_EQ(platform::LoadFirstLibrary({"libmissing-one.so", "libmissing-two.so"}, &loaded, &error),
              nullptr);
    // When every name fails, the error gathers the reasons of all attempts and not just the last.
    EXPECT_NE(error.find("libmissing-one.so"), std::string::npos);
    EXPECT_NE(error.find("libmissing-two.so"), std::string::npos);
    EXPECT_TRUE(platform::FreeLibrary(h));
    // Freeing by handle also forgets the name under which the library was loaded.
    EXPECT_EQ(platform::GetModuleHandle("libz.so.1"), nullptr);
}
