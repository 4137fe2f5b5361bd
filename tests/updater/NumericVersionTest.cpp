/*
 * Checks compareNumericVersions against a table of pairs, each tried both ways so that the result
 * must flip sign when the arguments swap, and checks that runningSystemVersion begins with the C
 * library's version and has three dot-separated parts.
 */
#include "updater/NumericVersion.h"

#include <gtest/gtest.h>

#include <gnu/libc-version.h>

#include <algorithm>
#include <string>

using namespace tovrin;

namespace {

TEST(NumericVersion, Comparison)
{
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Fields compare as numbers: 6.10.1 is later than 6.9.9, leading zeros do not count, 24-digit
    // fields still order, an extra trailing field makes the later version, and the empty string is
    // earlier than 0.
    const Case cases[] = {
        {"6.10.1", "6.9.9", 1},
        {"6.20250315.2", "6.20250101.1", 1},
        {"6.20250315.10", "6.20250315.9", 1},
        {"6.20250315.2", "6.20250315.2", 0},
        {"14.0", "14.0.0", -1},
        {"14.0.0", "14.0", 1},
        {"2.36.0", "2.36.0", 0},
        {"2.36.0", "2.4.0", 1},
        {"06.1", "6.1", 0},
        {"6.99999999999999999999999", "6.100000000000000000000000", -1},
        {"1.0a", "1.0b", -1},
        {"1.a", "1.1", 1},
        {"", "0", -1},
        {"", "", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareNumericVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
        EXPECT_EQ(compareNumericVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
}

TEST(NumericVersion, RunningSystemIsTheCLibraryWithThreeNumbers)
{
    const std::string version = runningSystemVersion();
    EXPECT_EQ(version.rfind(std::string(gnu_get_libc_version()), 0), 0u) << version;
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << version;
}

} // namespace
