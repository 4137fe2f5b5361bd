#include "model/KVTShakeSensitivity.h"
#include "model/FloatingDisplayMode.h"

#include <gtest/gtest.h>

using namespace tovrin;

namespace {

TEST(KVTShakeSensitivity, StrictTextFormAcceptsOnlyTheFourNames)
{
    const struct {
        const char* text;
        std::optional<KVTShakeSensitivity> expected;
    } cases[] = {
        {"high", KVTShakeSensitivity::high},
        {"medium", KVTShakeSensitivity::medium},
        {"low", KVTShakeSensitivity::low},
        {"off", KVTShakeSensitivity::off},
        {"High", std::nullopt},
        {"OFF", std::nullopt},
        {" low", std::nullopt},
        {"", std::nullopt},
        {"none", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shakeSensitivityFromRawValue(c.text), c.expected) << c.text;
    }
}

TEST(KVTShakeSensitivity, LenientReadGivesHighForAnythingUnlisted)
{
    EXPECT_EQ(decodeShakeSensitivity(JSONValue("low")), KVTShakeSensitivity::low);
    EXPECT_EQ(decodeShakeSensitivity(JSONValue("off")), KVTShakeSensitivity::off);
    for (const auto& value : {JSONValue("Low"), JSONValue(""), JSONValue(2), JSONValue(true), JSONValue(nullptr),
             JSONValue(JSONValue::Array{JSONValue("off")})}) {
        EXPECT_EQ(decodeShakeSensitivity(value), KVTShakeSensitivity::high) << value.dump();
    }
}

TEST(KVTShakeSensitivity, EncodesAsItsTextAndReadsBack)
{
    for (const auto sensitivity : allShakeSensitivities) {
        const auto encoded = encode(sensitivity);
        ASSERT_NE(encoded.asString(), nullptr);
        EXPECT_EQ(*encoded.asString(), rawValue(sensitivity));
        EXPECT_EQ(decodeShakeSensitivity(encoded), sensitivity);
    }
}

TEST(FloatingDisplayMode, TextsAreExactAndCaseSensitive)
{
    EXPECT_EQ(rawValue(FloatingDisplayMode::single), "single");
    EXPECT_EQ(rawValue(FloatingDisplayMode::twoLine), "two-line");
    EXPECT_EQ(rawValue(FloatingDisplayMode::split), "split");
    for (const auto mode : allFloatingDisplayModes) {
        EXPECT_EQ(floatingDisplayModeFromRawValue(rawValue(mode)), mode);
    }
    for (const char* text : {"twoLine", "Two-line", "two_line", "SPLIT", "", "single "}) {
        EXPECT_FALSE(floatingDisplayModeFromRawValue(text)) << text;
    }
}

} // namespace
