/*
 * Checks how the settings record is read from JSON and written back, mostly through the fieldCases
 * table. Each test decodes with decodeOrThrow, encodes the result and compares it key by key
 * through expectKey, so every check passes through a full decode and encode. Other tests cover
 * what the table can't show: the reading of shakeSensitivity, whole-number integers, the inputs
 * that make decoding fail, the resolved getters, round trips and field-by-field equality.
 */
#include "model/AppSettings.h"
#include "model/JSONReader.h"

#include <gtest/gtest.h>

#include <set>

using namespace tovrin;

namespace {

// One row per field: a readable value other than the default, a value of the wrong JSON
// type, and what the record holds (as written back) by default, when the key is absent or
// null, and when it holds the wrong value. An empty optional means the key is left out.
struct FieldCase {
    const char* key;
    const char* sample;
    const char* wrong;
    // byDefault and whenAbsent differ in four rows: windowOffsetX (50 against 18), windowOffsetY
    // (40 against 22), and shakeSensitivity and flashCount, which a fresh record sets but a
    // missing key leaves unset.
    std::optional<const char*> byDefault;
    std::optional<const char*> whenAbsent;
    // whenWrong matches whenAbsent in every row except shakeSensitivity, where the number 3 reads
    // as "high".
    std::optional<const char*> whenWrong;
};

// Every sample differs from its row's whenAbsent text, so EachKeyReadsIntoItsOwnField would see a
// key stored into the wrong field as a change in some other key.
const FieldCase fieldCases[] = {
    {"floatingWindowEnabled", "false", "0", "true", "true", "true"},
    {"followCursor", "false", "\"false\"", "true", "true", "true"},
    {"shakeSensitivity", "\"medium\"", "3", "\"off\"", std::nullopt, "\"high\""},
    {"randomOrder", "true", "1", "false", "false", "false"},
    {"paused", "true", "\"true\"", "false", "false", "false"},
    {"flashOnWordChange", "false", "[]", "true", "true", "true"},
    {"autoPlayPronunciation", "false", "\"no\"", std::nullopt, std::nullopt, std::nullopt},
    {"followToggleShortcut", "\"control+KeyF\"", "5", std::nullopt, std::nullopt, std::nullopt},
    {"hideAllShortcut", "\"control+KeyA\"", "true", std::nullopt, std::nullopt, std::nullopt},
    {"hideFollowShortcut", "\"control+KeyB\"", "{}", std::nullopt, std::nullopt, std::nullopt},
    {"hideAllOnBottomLeftCorner", "false", "\"x\"", "true", "true", "true"},
    {"followDegreeVisible", "true", "1", "false", "false", "false"},
    {"followWindowTransparency", "30", "\"30\"", std::nullopt, std::nullopt, std::nullopt},
    {"floatingWindowTransparency", "40", "0.5", std::nullopt, std::nullopt, std::nullopt},
    {"flashCount", "5", "\"2\"", "2", std::nullopt, std::nullopt},
    {"playbackControlsVisible", "false", "0", std::nullopt, std::nullopt, std::nullopt},
    {"displayMode", "\"split\"", "\"Split\"", "\"two-line\"", "\"two-line\"", "\"two-line\""},
    {"intervalSeconds", "-5", "2.5", "3", "3", "3"},
    {"windowOffsetX", "-7", "\"50\"", "50", "18", "18"},
    {"windowOffsetY", "9", "true", "40", "22", "22"},
    {"fontFamily", "\"Noto Sans\"", "1", "\".AppleSystemUIFont\"", "\".AppleSystemUIFont\"", "\".AppleSystemUIFont\""},
    {"fontSize", "30", "\"30\"", "22", "22", "22"},
    {"meaningFontSize", "17", "17.5", std::nullopt, std::nullopt, std::nullopt},
    {"wordColor", "\"red\"", "16777215", "\"#FFD769\"", "\"#FFD769\"", "\"#FFD769\""},
    {"phoneticColor", "\"#000000\"", "false", "\"#8BB4F8\"", "\"#8BB4F8\"", "\"#8BB4F8\""},
    {"meaningColor", "\"#111111\"", "[\"#111111\"]", "\"#E8ECF1\"", "\"#E8ECF1\"", "\"#E8ECF1\""},
    {"degreeColor", "\"#222222\"", "7", std::nullopt, std::nullopt, std::nullopt},
    {"backgroundColor", "\"#333333\"", "{}", "\"#1C2026\"", "\"#1C2026\"", "\"#1C2026\""},
    {"meaningWindowX", "12.5", "\"12.5\"", std::nullopt, std::nullopt, std::nullopt},
    {"meaningWindowY", "-3.25", "true", std::nullopt, std::nullopt, std::nullopt},
    {"meaningWindowScreenID", "\"screen-1\"", "1", std::nullopt, std::nullopt, std::nullopt},
    {"meaningWindowRelativeX", "0.25", "[]", std::nullopt, std::nullopt, std::nullopt},
    {"meaningWindowRelativeY", "0.75", "{}", std::nullopt, std::nullopt, std::nullopt},
    {"floatingWindowCompactWidth", "320.0", "\"320\"", std::nullopt, std::nullopt, std::nullopt},
    {"floatingWindowCompactHeight", "80.5", "false", std::nullopt, std::nullopt, std::nullopt},
    {"floatingWindowExpandedWidth", "480.5", "\"wide\"", std::nullopt, std::nullopt, std::nullopt},
    {"floatingWindowExpandedHeight", "200.75", "[1]", std::nullopt, std::nullopt, std::nullopt},
    {"automaticUpdateChecks", "false", "\"false\"", "true", "true", "true"},
    {"requiresExplicitLogin", "true", "\"true\"", std::nullopt, std::nullopt, std::nullopt},
};

// With an expected text, the key must be present and equal to that text as a parsed JSON value, so
// formatting doesn't matter. Without one, the key must be missing, which is how an unset optional
// field is written.
void expectKey(
    const JSONValue& encoded, const char* key, const std::optional<const char*>& expected, const char* situation)
{
    const auto* value = encoded.find(key);
    if (expected) {
        // ASSERT returns only from this helper, so a missing key ends this check while the
        // caller's loop goes on.
        ASSERT_NE(value, nullptr) << key << " " << situation;
        EXPECT_EQ(*value, JSONValue::parse(*expected)) << key << " " << situation << ": " << value->dump();
    } else {
        // gtest builds the message only when the check fails, which means value is not null here,
        // so dump is never called through a null pointer.
        EXPECT_EQ(value, nullptr) << key << " " << situation << ": " << value->dump();
    }
}

JSONValue objectWith(const char* key, const JSONValue& value)
{
    JSONValue::Object object;
    object.emplace(key, value);
    return JSONValue(std::move(object));
}

// Catches a repeated key in the table; together with the 39 keys of a fully set record, this ties
// the table to the whole record.
TEST(AppSettings, HasThirtyNineDistinctFields)
{
    std::set<std::string> keys;
    for (const auto& c : fieldCases) {
        keys.insert(c.key);
    }
    EXPECT_EQ(keys.size(), 39u);
}

TEST(AppSettings, DefaultsPerField)
{
    const auto encoded = AppSettings{}.encode();
    for (const auto& c : fieldCases) {
        expectKey(encoded, c.key, c.byDefault, "by default");
    }
    // A fresh record writes 20 keys, which are the rows with a byDefault text; the other 19 fields
    // start unset and are left out.
    EXPECT_EQ(encoded.asObject()->size(), 20u);
}

// Each key is tried three ways: absent, null and wrong-typed. The first two must give the same
// result.
TEST(AppSettings, FallbacksPerFieldWhenAbsentNullOrUnreadable)
{
    const auto empty = AppSettings::decodeOrThrow(JSONValue::parse("{}")).encode();
    for (const auto& c : fieldCases) {
        expectKey(empty, c.key, c.whenAbsent, "absent");
        expectKey(AppSettings::decodeOrThrow(objectWith(c.key, nullptr)).encode(), c.key, c.whenAbsent, "null");
        // A wrong requiresExplicitLogin fails the whole decoding instead of falling back, so it is
        // left to the decoding-failure test.
        if (std::string_view(c.key) == "requiresExplicitLogin") {
            continue;
        }
        const auto wrong = AppSettings::decodeOrThrow(objectWith(c.key, JSONValue::parse(c.wrong))).encode();
        expectKey(wrong, c.key, c.whenWrong, c.wrong);
    }
}

TEST(AppSettings, EachKeyReadsIntoItsOwnField)
{
    for (const auto& c : fieldCases) {
        const auto encoded = AppSettings::decodeOrThrow(objectWith(c.key, JSONValue::parse(c.sample))).encode();
        expectKey(encoded, c.key, c.sample, "read");
        // Every other field keeps its fallback.
        for (const auto& other : fieldCases) {
            if (&other != &c) {
                expectKey(encoded, other.key, other.whenAbsent, "beside another key");
            }
        }
    }
}

TEST(AppSettings, EmptyObjectDiffersFromTheDefaultsInExactlyFourFields)
{
    // Only the four fields whose absent fallback differs from the default are changed: the offsets
    // become 18 and 22, and shakeSensitivity and flashCount become unset.
    auto expected = AppSettings{};
    expected.windowOffsetX = 18;
    expected.windowOffsetY = 22;
    expected.shakeSensitivity.reset();
    expected.flashCount.reset();
    const auto decoded = AppSettings::decodeOrThrow(JSONValue::parse("{}"));
    EXPECT_EQ(decoded, expected);
    EXPECT_FALSE(decoded == AppSettings{});
}

// Only the four exact lowercase texts map to their values. A change of case, padding, the empty
// text and non-string values all read as high, and null leaves the field unset.
TEST(AppSettings, ShakeSensitivityReadsUnlistedTextsAsHigh)
{
    const struct {
        const char* value;
        std::optional<KVTShakeSensitivity> expected;
    } cases[] = {
        {"\"high\"", KVTShakeSensitivity::high},
        {"\"medium\"", KVTShakeSensitivity::medium},
        {"\"low\"", KVTShakeSensitivity::low},
        {"\"off\"", KVTShakeSensitivity::off},
        {"\"Off\"", KVTShakeSensitivity::high},
        {"\"\"", KVTShakeSensitivity::high},
        {"\"off \"", KVTShakeSensitivity::high},
        {"0", KVTShakeSensitivity::high},
        {"false", KVTShakeSensitivity::high},
        {"[\"low\"]", KVTShakeSensitivity::high},
        {"null", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto settings = AppSettings::decodeOrThrow(objectWith("shakeSensitivity", JSONValue::parse(c.value)));
        EXPECT_EQ(settings.shakeSensitivity, c.expected) << c.value;
    }
}

// Values are stored as given, even an interval of 0, a negative font size or a colour name. An
// unknown key is ignored and not written back.
TEST(AppSettings, ValuesAreTakenWithoutValidation)
{
    const auto settings
        = AppSettings::decodeOrThrow(JSONValue::parse(R"({"intervalSeconds":0,"fontSize":-5,"wordColor":"red",
        "hideAllShortcut":"control+control+KeyA","flashCount":7,"followWindowTransparency":95,
        "unknownKey":{"nested":true}})"));
    EXPECT_EQ(settings.intervalSeconds, 0);
    EXPECT_EQ(settings.fontSize, -5);
    EXPECT_EQ(settings.wordColor, "red");
    EXPECT_EQ(settings.hideAllShortcut, "control+control+KeyA");
    EXPECT_EQ(settings.flashCount, 7);
    EXPECT_EQ(settings.followWindowTransparency, 95);
    // Unknown keys are not written back.
    EXPECT_EQ(settings.encode().find("unknownKey"), nullptr);
}

// A number is taken for an integer field only when it is whole and fits in a signed 64-bit
// integer. 7.0 reads as 7, while 1e20 and 2^63 (one past the largest value) fall back to 3, the
// absent value.
TEST(AppSettings, IntegersAcceptWholeNumbersOnly)
{
    EXPECT_EQ(AppSettings::decodeOrThrow(JSONValue::parse(R"({"intervalSeconds":7.0})")).intervalSeconds, 7);
    EXPECT_EQ(AppSettings::decodeOrThrow(JSONValue::parse(R"({"intervalSeconds":1e20})")).intervalSeconds, 3);
    EXPECT_EQ(
        AppSettings::decodeOrThrow(JSONValue::parse(R"({"intervalSeconds":9223372036854775807})")).intervalSeconds,
        9223372036854775807);
    EXPECT_EQ(
        AppSettings::decodeOrThrow(JSONValue::parse(R"({"intervalSeconds":9223372036854775808})")).intervalSeconds, 3);
}

// Decoding fails, with DecodingError from decodeOrThrow or an empty result from decode, for a
// top-level value that is not an object and for a requiresExplicitLogin that is neither a boolean
// nor null. Wrong values under the other keys fall back instead.
TEST(AppSettings, OnlyANonObjectOrAnUnreadableLoginFlagFailsTheDecoding)
{
    for (const char* text : {"[]", "\"settings\"", "null", "3", "true"}) {
        EXPECT_THROW(AppSettings::decodeOrThrow(JSONValue::parse(text)), DecodingError) << text;
        EXPECT_FALSE(AppSettings::decode(JSONValue::parse(text))) << text;
    }
    for (const char* value : {"\"true\"", "1", "0", "[]", "{}"}) {
        const auto payload = objectWith("requiresExplicitLogin", JSONValue::parse(value));
        EXPECT_THROW(AppSettings::decodeOrThrow(payload), DecodingError) << value;
    }
    // Fails although every other key is valid.
    auto full = AppSettings{}.encode();
    full.asObject()->insert_or_assign("requiresExplicitLogin", JSONValue("yes"));
    EXPECT_FALSE(AppSettings::decode(full));

    // null leaves the flag unset, and the resolved getter reads unset as false.
    const auto unset = AppSettings::decodeOrThrow(JSONValue::parse(R"({"requiresExplicitLogin":null})"));
    EXPECT_FALSE(unset.requiresExplicitLogin);
    EXPECT_FALSE(unset.resolvedRequiresExplicitLogin());
    EXPECT_TRUE(AppSettings::decodeOrThrow(JSONValue::parse(R"({"requiresExplicitLogin":true})"))
                    .resolvedRequiresExplicitLogin());
}

// An unset autoPlayPronunciation resolves to true; a stored value is returned as it is.
TEST(AppSettings, ResolvedAutoPlayPronunciation)
{
    EXPECT_TRUE(AppSettings::decodeOrThrow(JSONValue::parse("{}")).resolvedAutoPlayPronunciation());
    EXPECT_FALSE(AppSettings::decodeOrThrow(JSONValue::parse(R"({"autoPlayPronunciation":false})"))
                     .resolvedAutoPlayPronunciation());
    EXPECT_TRUE(AppSettings::decodeOrThrow(JSONValue::parse(R"({"autoPlayPronunciation":true})"))
                    .resolvedAutoPlayPronunciation());
}

// Every field gets a value different from its absent fallback. Removing any one key from this
// record's encoding therefore changes exactly that field, which EqualityComparesEveryField relies
// on.
AppSettings everyFieldSet()
{
    AppSettings s;
    s.floatingWindowEnabled = false;
    s.followCursor = false;
    s.shakeSensitivity = KVTShakeSensitivity::low;
    s.randomOrder = true;
    s.paused = true;
    s.flashOnWordChange = false;
    s.autoPlayPronunciation = false;
    s.followToggleShortcut = "control+KeyF";
    s.hideAllShortcut = "control+option+KeyA";
    s.hideFollowShortcut = "shift+command+F3";
    s.hideAllOnBottomLeftCorner = false;
    s.followDegreeVisible = true;
    s.followWindowTransparency = 10;
    s.floatingWindowTransparency = 20;
    s.flashCount = 1;
    s.playbackControlsVisible = false;
    s.displayMode = FloatingDisplayMode::split;
    s.intervalSeconds = 60;
    s.windowOffsetX = -12;
    s.windowOffsetY = 0;
    s.fontFamily = "Noto Sans CJK SC";
    s.fontSize = 30;
    s.meaningFontSize = 16;
    s.wordColor = "#010203";
    s.phoneticColor = "#040506";
    s.meaningColor = "#070809";
    s.degreeColor = "#0A0B0C";
    s.backgroundColor = "#0D0E0F";
    s.meaningWindowX = 100.5;
    s.meaningWindowY = -20.0;
    s.meaningWindowScreenID = "屏幕-2";
    s.meaningWindowRelativeX = 0.125;
    s.meaningWindowRelativeY = 0.875;
    s.floatingWindowCompactWidth = 300;
    s.floatingWindowCompactHeight = 90;
    s.floatingWindowExpandedWidth = 420.25;
    s.floatingWindowExpandedHeight = 240;
    s.automaticUpdateChecks = false;
    s.requiresExplicitLogin = true;
    return s;
}

TEST(AppSettings, RoundTripsThroughJSONText)
{
    AppSettings unset;
    unset.shakeSensitivity.reset();
    unset.flashCount.reset();
    AppSettings asFileWouldHoldIt = unset;
    asFileWouldHoldIt.windowOffsetX = 1;

    for (const auto& settings : {AppSettings{}, everyFieldSet(), unset, asFileWouldHoldIt}) {
        // The pretty text is parsed again, so the round trip covers the written text and not only
        // the JSONValue tree.
        const auto text = settings.encode().dumpPretty();
        EXPECT_EQ(AppSettings::decodeOrThrow(JSONValue::parse(text)), settings) << text;
    }
    EXPECT_EQ(everyFieldSet().encode().asObject()->size(), 39u);
    // Unset optionals are left out rather than written as null: 18 keys, none of them null.
    EXPECT_EQ(unset.encode().asObject()->size(), 18u);
    EXPECT_EQ(unset.encode().dump().find("null"), std::string::npos);
}

// Dropping one key makes the decode differ from base in that field alone. A field left out of
// operator== would let one iteration compare equal.
TEST(AppSettings, EqualityComparesEveryField)
{
    const auto base = everyFieldSet();
    for (const auto& c : fieldCases) {
        auto changed = base.encode();
        changed.asObject()->erase(c.key);
        const auto other = AppSettings::decodeOrThrow(changed);
        EXPECT_FALSE(other == base) << c.key;
    }
    // Texts compare as canonically equivalent strings.
    auto composed = base;
    auto decomposed = base;
    composed.fontFamily = "Caf\xC3\xA9";
    decomposed.fontFamily = "Cafe\xCC\x81";
    EXPECT_EQ(composed, decomposed);
}

} // namespace
