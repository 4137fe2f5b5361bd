/*
 * Tests the item identity format and ZentroviaUserState, the per-item learning record. Decoding
 * requires item_id and persisted, and familiarity unless state_key is exactly "degree"; other
 * members default to zero, false or absent, and null counts as absent for them. hasValidLevel and
 * the two label methods choose between the degree scale and familiarity depending on state_key and
 * persisted, and equality compares texts by canonical Unicode equivalence.
 */
#include "model/ZentroviaUserState.h"
#include "model/JSONReader.h"
#include "model/ZentroviaItemIdentity.h"

#include <gtest/gtest.h>

using namespace tovrin;

namespace {

// The label shown for degree 1, the lowest point of the degree scale.
const std::string kDegreeLabel0 = "熟悉度 0";
// The label returned when no level is to be shown.
const std::string kNotRecorded = "未记录";

TEST(ZentroviaItemIdentity, AcceptsExactlyTwentyDigitsAndLowerCaseLetters)
{
    struct Case {
        std::string text;
        bool valid;
    };
    // A valid identity is exactly twenty characters, each an ASCII digit or lowercase letter;
    // twenty CJK characters fail, and so does a twenty-byte string whose last two bytes are not
    // ASCII.
    const Case cases[] = {
        {"abcdefghij0123456789", true},
        {"zzzzzzzzzzzzzzzzzzzz", true},
        {"abcdefghij012345678A", false},
        {"abcdefghij012345678 ", false},
        {"abcdefghij012345678", false},
        {"abcdefghij0123456789a", false},
        {"abcdefghij-123456789", false},
        {"abcdefghij_123456789", false},
        {"", false},
        {"一二三四五六七八九十一二三四五六七八九十", false},
        {"abcdefghij01234567\xc3\xa9", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZentroviaItemIdentity::isValid(c.text), c.valid) << c.text;
    }
}

ZentroviaUserState decode(const char* json)
{
    return ZentroviaUserState::decodeOrThrow(JSONValue::parse(json));
}

TEST(ZentroviaUserState, MinimalStateTakesTheDefaults)
{
    // Only the three required keys are given, so every other member takes its default.
    const auto state = decode(R"({"item_id":"x","familiarity":3,"persisted":true})");
    EXPECT_EQ(state.itemID, "x");
    EXPECT_EQ(state.familiarity, 3);
    EXPECT_FALSE(state.isFavorite);
    EXPECT_EQ(state.seenCount, 0);
    EXPECT_EQ(state.lastSeenAt, 0);
    EXPECT_EQ(state.remindAt, 0);
    EXPECT_EQ(state.createdAt, 0);
    EXPECT_EQ(state.updatedAt, 0);
    EXPECT_FALSE(state.degree);
    EXPECT_FALSE(state.stateKey);
    EXPECT_TRUE(state.hasValidLevel());
    // Familiarity 3 gives label 2, so the familiarity label is one less than the stored value.
    EXPECT_EQ(state.familiarityLabel(), "熟悉度 2");
    EXPECT_EQ(state.kvtDegreeLabel(), kNotRecorded);

    // Written back with the defaults spelled out, and without the absent optionals.
    const auto encoded = state.encode();
    // Defaults are written out explicitly, while the absent degree and state_key are omitted.
    EXPECT_EQ(encoded, JSONValue::parse(R"({"item_id":"x","familiarity":3,"is_favorite":false,"seen_count":0,
        "last_seen_at":0,"remind_at":0,"persisted":true,"created_at":0,"updated_at":0})"));
    EXPECT_EQ(ZentroviaUserState::decodeOrThrow(encoded), state);
}

TEST(ZentroviaUserState, NullCountsAsAbsentForOptionalMembers)
{
    // Null for optional members reads as the default or as absent, not as an error.
    const auto state = decode(R"({"item_id":"x","familiarity":1,"persisted":false,"is_favorite":null,
        "seen_count":null,"degree":null,"state_key":null,"created_at":null})");
    EXPECT_FALSE(state.isFavorite);
    EXPECT_EQ(state.seenCount, 0);
    EXPECT_FALSE(state.degree);
    EXPECT_FALSE(state.stateKey);
}

TEST(ZentroviaUserState, FullStateRoundTrips)
{
    const auto state = decode(R"({"item_id":"x","familiarity":4,"persisted":true,"is_favorite":true,
        "seen_count":9,"last_seen_at":-5,"remind_at":9223372036854775807,"created_at":1,"updated_at":2,
        "degree":3,"state_key":"other","unknown":[1]})");
    // The largest int64 value survives decode and encode unchanged.
    EXPECT_EQ(state.remindAt, 9223372036854775807);
    const auto encoded = state.encode();
    EXPECT_EQ(encoded.find("unknown"), nullptr);
    EXPECT_EQ(ZentroviaUserState::decodeOrThrow(encoded), state);
}

TEST(ZentroviaUserState, RefusesMissingRequiredAndWrongTypes)
{
    // Wrong types, a fractional familiarity, a number one past the int64 maximum and non-object
    // input are refused by both decodeOrThrow and decode.
    const char* cases[] = {
        R"({"item_id":"x","familiarity":3})", // no persisted
        R"({"item_id":"x","persisted":true})", // no familiarity, not degree-keyed
        R"({"item_id":"x","persisted":true,"familiarity":null})",
        R"({"familiarity":3,"persisted":true})", // no item id
        R"({"item_id":"x","familiarity":3,"persisted":true,"seen_count":"3"})",
        R"({"item_id":"x","familiarity":3,"persisted":"true"})",
        R"({"item_id":"x","familiarity":3,"persisted":true,"is_favorite":1})",
        R"({"item_id":"x","familiarity":3.5,"persisted":true})",
        R"({"item_id":"x","familiarity":3,"persisted":true,"degree":"2"})",
        R"({"item_id":"x","familiarity":3,"persisted":true,"state_key":5})",
        R"({"item_id":7,"familiarity":3,"persisted":true})",
        R"({"item_id":"x","familiarity":3,"persisted":true,"updated_at":9223372036854775808})",
        R"(["item_id"])",
        R"("x")",
    };
    for (const char* json : cases) {
        EXPECT_THROW(decode(json), DecodingError) << json;
        EXPECT_FALSE(ZentroviaUserState::decode(JSONValue::parse(json))) << json;
    }
}

TEST(ZentroviaUserState, LevelsAndLabels)
{
    struct Case {
        const char* json;
        bool validLevel;
        std::string degreeLabel;
        std::string familiarityLabel;
    };
    // With state_key "degree", degrees 1 to 5 are valid and both labels show the degree minus one,
    // so degree 5 gives label 4, while 0, 6 or no degree is invalid. Otherwise familiarity 0 to 5
    // is valid, but its label appears only when persisted and the value is at least 1: familiarity
    // 5 persisted gives label 4, unpersisted gives none.
    const Case cases[] = {
        {R"({"item_id":"x","state_key":"degree","degree":1,"persisted":false})", true, kDegreeLabel0, kDegreeLabel0},
        {R"({"item_id":"x","state_key":"degree","degree":5,"persisted":false})", true, "熟悉度 4", "熟悉度 4"},
        {R"({"item_id":"x","state_key":"degree","degree":6,"persisted":false})", false, kNotRecorded, kNotRecorded},
        {R"({"item_id":"x","state_key":"degree","degree":0,"persisted":false})", false, kNotRecorded, kNotRecorded},
        {R"({"item_id":"x","state_key":"degree","persisted":false})", false, kNotRecorded, kNotRecorded},
        // An out-of-range degree falls back to a persisted familiarity.
        {R"({"item_id":"x","state_key":"degree","degree":9,"familiarity":2,"persisted":true})", false, kNotRecorded,
            "熟悉度 1"},
        {R"({"item_id":"x","state_key":"other","familiarity":0,"persisted":true})", true, kNotRecorded, kNotRecorded},
        {R"({"item_id":"x","familiarity":-1,"persisted":true})", false, kNotRecorded, kNotRecorded},
        {R"({"item_id":"x","familiarity":6,"persisted":true})", false, kNotRecorded, kNotRecorded},
        {R"({"item_id":"x","familiarity":5,"persisted":false})", true, kNotRecorded, kNotRecorded},
        {R"({"item_id":"x","familiarity":5,"persisted":true})", true, kNotRecorded, "熟悉度 4"},
        // The degree scale only for exactly "degree"; a degree member alone is ignored.
        {R"({"item_id":"x","state_key":"Degree","degree":3,"familiarity":2,"persisted":true})", true, kNotRecorded,
            "熟悉度 1"},
        {R"({"item_id":"x","degree":3,"familiarity":2,"persisted":true})", true, kNotRecorded, "熟悉度 1"},
    };
    for (const auto& c : cases) {
        const auto state = decode(c.json);
        EXPECT_EQ(state.hasValidLevel(), c.validLevel) << c.json;
        EXPECT_EQ(state.kvtDegreeLabel(), c.degreeLabel) << c.json;
        EXPECT_EQ(state.familiarityLabel(), c.familiarityLabel) << c.json;
    }
}

TEST(ZentroviaUserState, DegreeKeyMakesFamiliarityOptionalOnly)
{
    // Without familiarity a degree-keyed state decodes with familiarity 0, but a present
    // familiarity must still be an integer.
    EXPECT_EQ(decode(R"({"item_id":"x","state_key":"degree","degree":2,"persisted":true})").familiarity, 0);
    EXPECT_THROW(
        decode(R"({"item_id":"x","state_key":"degree","degree":2,"familiarity":"1","persisted":true})"), DecodingError);
}

TEST(ZentroviaUserState, EqualityComparesTextsCanonically)
{
    // A precomposed é and an e with a combining accent give equal ids.
    auto a = decode(R"({"item_id":"caf\u00e9","familiarity":1,"persisted":true})");
    auto b = decode(R"({"item_id":"cafe\u0301","familiarity":1,"persisted":true})");
    EXPECT_EQ(a, b);
    // An empty stateKey differs from an absent one.
    b.stateKey = "";
    EXPECT_NE(a, b);
}

} // namespace
