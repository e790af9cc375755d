// Test entry point: sets the environment the test binary was declared with (the device it
// uses, the platform Qt draws on) before any test or static initialiser of a test runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#ifndef LUMEKO_TEST_ENV
#define LUMEKO_TEST_ENV ""
#endif

int main(int argc, char** argv) {
    std::string env = LUMEKO_TEST_ENV;
    std::size_t start = 0;
    while (start < env.size()) {
        std::size_t end = env.find('|', start);
        if (end == std::string::npos)
            end = env.size();
        std::string item = env.substr(start, end - start);
        if (auto eq = item.find('='); eq != std::string::npos)
            setenv(item.substr(0, eq).c_str(), item.substr(eq + 1).c_str(), 0);
        start = end + 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
