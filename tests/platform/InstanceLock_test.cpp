// The single-instance guard: one holder per name, released with its holder.
#include <gtest/gtest.h>

#include <memory>

#include "platform/InstanceLock.h"

TEST(InstanceLock, OneHolderPerNameUntilItIsReleased) {
    const std::string name =
        "mt-test-instance-lock-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
    auto first = std::make_unique<platform::InstanceLock>(name);
    ASSERT_TRUE(first->Held()) << first->Error();

    platform::InstanceLock second(name);
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(second.Error(), "");

    platform::InstanceLock other(name + "-other");
    EXPECT_TRUE(other.Held());

    first.reset();
    platform::InstanceLock third(name);
    EXPECT_TRUE(third.Held());
}
