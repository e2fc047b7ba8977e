// The single-instance guard: one holder per lock file, released with its
// holder, and a lock file nobody else can plant.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/InstanceLock.h"
#include "support/TestSupport.h"

TEST(InstanceLock, OneHolderPerNameUntilItIsReleased) {
    testsupport::TempDir dir;
    const std::string name = "mt-test-instance-lock";
    auto first = std::make_unique<platform::InstanceLock>(dir.Path(), name);
    ASSERT_TRUE(first->Held()) << first->Error();
    EXPECT_EQ(first->Path(), dir.File(name + ".lock"));

    platform::InstanceLock second(dir.Path(), name);
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(second.Error(), "");

    platform::InstanceLock other(dir.Path(), name + "-other");
    EXPECT_TRUE(other.Held());

    first.reset();
    // The file stays, as after a crash; the lock went with its holder.
    EXPECT_TRUE(std::filesystem::exists(dir.File(name + ".lock")));
    platform::InstanceLock third(dir.Path(), name);
    EXPECT_TRUE(third.Held());
    struct stat st {};
    ASSERT_EQ(::stat(dir.File(name + ".lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(InstanceLock, RefusesALockFileItCannotTrust) {
    testsupport::TempDir dir;
    // A link planted under the name (to a file the holder would otherwise
    // open and lock), and a file of another user.
    std::ofstream(dir.File("target")) << "x";
    std::filesystem::create_symlink(dir.File("target"), dir.File("link.lock"));
    platform::InstanceLock link(dir.Path(), "link");
    EXPECT_FALSE(link.Held());
    EXPECT_NE(link.Error(), "");

    std::ofstream(dir.File("alheio.lock")) << "";
    ASSERT_EQ(::chown(dir.File("alheio.lock").c_str(), 65534, 65534), 0);
    platform::InstanceLock alheio(dir.Path(), "alheio");
    EXPECT_FALSE(alheio.Held());
    EXPECT_NE(alheio.Error().find("not a plain file of this user"), std::string::npos) << alheio.Error();
}
