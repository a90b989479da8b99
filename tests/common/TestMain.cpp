#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

// Every test program starts in its own build folder, wherever it was started
// from: files that tests write by relative names stay out of the source tree.
int main(int argc, char** argv)
{
    if (chdir(KORVEL_TEST_WORKDIR) != 0) {
        std::perror("cannot enter the test folder " KORVEL_TEST_WORKDIR);
        return 2;
    }
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
