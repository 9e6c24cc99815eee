// Every test program's main: GoogleTest's own, except that a skipped test fails the run, since a
// test that could not run here has tested nothing.
#include <cstdio>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const int skipped = testing::UnitTest::GetInstance()->skipped_test_count();
    if (skipped > 0) {
        std::fprintf(stderr, "%d test(s) skipped; a skipped test counts as a failure\n", skipped);
        return 1;
    }
    return result;
}
