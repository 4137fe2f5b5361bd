/*
 * Checks the version rules and the text form of ClientUpdateState. As the cases show, a valid
 * target has three dot-separated ASCII decimal parts: a first part of value 6 (06 also passes), a
 * middle of exactly eight digits, and a last part greater than zero that fits in an unsigned
 * 64-bit value. The whole text is at most 64 characters.
 */
#include "update/ClientUpdateVersion.h"
#include "update/ClientUpdateState.h"

#include <gtest/gtest.h>

#include <string>

using namespace tovrin;

namespace {

TEST(ClientUpdateVersion, ValidTarget)
{
    struct Case {
        std::string version;
        bool valid;
    };
    // 6.20250315.18446744073709551615 has the largest last part that fits in 64 bits; one more, or
    // a 21-digit value, is refused.
    const Case cases[] = {
        {"6.20250315.2", true},
        {"06.20250315.2", true},
        {"6.00000001.1", true},
        {"6.20250315.18446744073709551615", true},
        {"6.20250315.0", false},
        {"6.20250315.00", false},
        {"6.2025031.2", false},
        {"6.020250315.2", false},
        {"7.20250315.2", false},
        {"5.20250315.2", false},
        {"6.20250315", false},
        {"6.20250315.2.1", false},
        {"6..2", false},
        {"6.20250315.", false},
        {".20250315.2", false},
        {"6.20250315.+2", false},
        {"6.20250315.-2", false},
        {"6.20250315. 2", false},
        {" 6.20250315.2", false},
        {"6.20250315.2 ", false},
        {"6.20250315.2a", false},
        {"6.2025031５.2", false},
        {"6.20250315.٢", false},
        {"6.20250315.18446744073709551616", false},
        {"6.20250315.100000000000000000000", false},
        {"", false},
        {"..", false},
        // 64 characters still read; 65 do not, although the parts would.
        {"6.20250315." + std::string(52, '0') + "1", true},
        {"6.20250315." + std::string(53, '0') + "1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClientUpdateVersion::isValidTarget(c.version), c.valid) << c.version;
    }
}

TEST(ClientUpdateVersion, Newer)
{
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    // isNewer compares the parts as numbers from the left, so 6.99999999.1 beats a current version
    // with a larger last part. It is false whenever the current text does not parse as three
    // numbers or the candidate is not a valid target.
    const Case cases[] = {
        {"6.20250316.1", "6.20250315.9", true},
        {"6.20250315.10", "6.20250315.9", true}, // compared as numbers, not as texts
        {"6.20250315.2", "6.20250315.1", true},
        {"6.20250315.2", "6.20250315.2", false},
        {"6.20250315.2", "06.20250315.02", false},
        {"6.20250315.2", "7.0.0", false},
        {"6.20250315.2", "6.20250316.1", false},
        {"6.20250315.2", "0.0.0", true},
        {"6.20250315.2", "5.3.1", true},
        {"6.99999999.1", "6.20250315.18446744073709551615", true},
        {"6.20250315.2", "1.0", false},
        {"6.20250315.2", "", false},
        {"6.20250315.2", "6.20250315.x", false},
        {"6.20250315.0", "0.0.0", false}, // the candidate must be a valid target
        {"7.20250315.2", "0.0.0", false},
        {"6.2025031.2", "0.0.0", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClientUpdateVersion::isNewer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
    }
}

TEST(ClientUpdateState, RawValuesRoundTrip)
{
    const ClientUpdateState states[] = {ClientUpdateState::idle, ClientUpdateState::checking,
        ClientUpdateState::available, ClientUpdateState::downloading, ClientUpdateState::ready,
        ClientUpdateState::latest, ClientUpdateState::error};
    const char* texts[] = {"idle", "checking", "available", "downloading", "ready", "latest", "error"};
    // The two arrays are parallel: each raw value must map back to its own state.
    for (std::size_t i = 0; i < std::size(states); ++i) {
        EXPECT_EQ(rawValue(states[i]), texts[i]);
        EXPECT_EQ(clientUpdateStateFromRawValue(texts[i]), states[i]);
    }
    // Parsing is exact, with no case folding and no trimming; empty text gives a value that tests
    // false.
    for (const char* text : {"Idle", "", "failed", " ready"}) {
        EXPECT_FALSE(clientUpdateStateFromRawValue(text)) << text;
    }
}

} // namespace
