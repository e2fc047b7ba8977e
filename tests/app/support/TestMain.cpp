// The test programs' own entry point. The program's entry point lives in
// the application library as well (every source of app/ is part of it); a
// main defined here keeps the linker from taking that one for the tests.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
