/*
 * Tests the snapshot that carries settings between the app's `AppSettings` record and a versioned
 * JSON payload for the settings page. `fromPayload` accepts a payload only if it holds exactly the
 * keys of its `schema_version` (1 to 11, as listed in `keyIntroductions`) with valid types,
 * ranges, colours and shortcuts. `applying` writes a snapshot onto a record, filling or keeping
 * what an older schema lacks. Building a snapshot from a record normalises a few values. `payload`
 * writes the snapshot in a chosen schema, and `requestedSchema` reads which schema the page asks
 * for. Most tests derive older payloads from one full payload through the key table.
 */
#include "model/KVTClientSettingsSnapshot.h"

#include <gtest/gtest.h>

#include <set>

using namespace tovrin;
using Snapshot = KVTClientSettingsSnapshot;

namespace {

// A valid payload of the latest schema with no value at a default.
const char* const fullPayloadText = R"({
    "schema_version": 11, "display_mode": "split", "interval_seconds": 45, "follow_cursor": false,
    "shake_sensitivity": "low", "random_order": true, "flash_on_word_change": false,
    "auto_play_pronunciation": false, "follow_toggle_shortcut": "control+option+KeyF",
    "hide_all_shortcut": "control+shift+KeyA", "hide_follow_shortcut": "option+F5",
    "hide_all_on_bottom_left_corner": false, "follow_degree_visible": true,
    "follow_window_transparency": 15, "floating_window_transparency": 25, "flash_count": 1,
    "playback_controls_visible": false, "window_offset_x": -30, "window_offset_y": 12, "font_size": 26,
    "meaning_font_size": 18, "word_color": "#112233", "phonetic_color": "#445566", "meaning_color": "#778899",
    "degree_color": "#AABBCC", "background_color": "#DDEEFF"})";

// The key table of the page's payload: each key and the schema that brought it.
const std::pair<const char*, int> keyIntroductions[] = {
    {"schema_version", 1},
    {"display_mode", 1},
    {"interval_seconds", 1},
    {"follow_cursor", 1},
    {"random_order", 1},
    {"flash_on_word_change", 1},
    {"window_offset_x", 1},
    {"window_offset_y", 1},
    {"font_size", 1},
    {"word_color", 1},
    {"phonetic_color", 1},
    {"meaning_color", 1},
    {"background_color", 1},
    {"degree_color", 2},
    {"flash_count", 3},
    {"playback_controls_visible", 3},
    {"meaning_font_size", 4},
    {"auto_play_pronunciation", 5},
    {"follow_toggle_shortcut", 6},
    {"hide_all_shortcut", 6},
    {"hide_follow_shortcut", 7},
    {"follow_window_transparency", 8},
    {"floating_window_transparency", 8},
    {"shake_sensitivity", 9},
    {"follow_degree_visible", 10},
    {"hide_all_on_bottom_left_corner", 11},
};

// The full payload cut down to the keys of `schema`, with or without the shake sensitivity.
JSONValue payloadOfSchema(int schema, bool withShake = true)
{
    // Parses a new copy on each call, so a test's edits never leak into the next payload. Schema
    // 3, for example, keeps the 13 schema-1 keys plus three later ones, 16 in all.
    auto payload = JSONValue::parse(fullPayloadText);
    auto& object = *payload.asObject();
    for (const auto& [key, first] : keyIntroductions) {
        if (first > schema || (!withShake && std::string_view(key) == "shake_sensitivity")) {
            object.erase(key);
        }
    }
    // The version is overwritten after trimming, so the payload claims exactly the schema whose
    // keys it kept.
    object.insert_or_assign("schema_version", JSONValue(schema));
    return payload;
}

JSONValue with(JSONValue payload, const char* key, const JSONValue& value)
{
    // The payload is taken by value, so nested calls such as `with(with(...))` build on copies and
    // never change the caller's payload.
    payload.asObject()->insert_or_assign(key, value);
    return payload;
}

JSONValue without(JSONValue payload, const char* key)
{
    payload.asObject()->erase(key);
    return payload;
}

std::set<std::string> keysOf(const JSONValue& payload)
{
    std::set<std::string> keys;
    for (const auto& [key, value] : *payload.asObject()) {
        keys.insert(key);
    }
    return keys;
}

// A record with every field set and no page-editable value at its default.
AppSettings busyRecord()
{
    // Besides the page-editable values, fields the page never sees are also set: font family,
    // meaning window position and floating window sizes. Tests can then show that `applying`
    // leaves them as they were.
    AppSettings s;
    s.floatingWindowEnabled = false;
    s.shakeSensitivity = KVTShakeSensitivity::medium;
    s.paused = true;
    s.autoPlayPronunciation = false;
    s.followToggleShortcut = "control+KeyQ";
    s.hideAllShortcut = "control+KeyW";
    s.hideFollowShortcut = "control+KeyE";
    s.hideAllOnBottomLeftCorner = false;
    s.followDegreeVisible = true;
    s.followWindowTransparency = 70;
    s.floatingWindowTransparency = 60;
    s.flashCount = 2;
    s.playbackControlsVisible = false;
    s.fontFamily = "Noto Serif";
    s.fontSize = 30;
    s.meaningFontSize = 20;
    s.degreeColor = "#123456";
    s.meaningWindowX = 1;
    s.meaningWindowY = 2;
    s.meaningWindowScreenID = "screen";
    s.meaningWindowRelativeX = 0.1;
    s.meaningWindowRelativeY = 0.2;
    s.floatingWindowCompactWidth = 300;
    s.floatingWindowCompactHeight = 80;
    s.floatingWindowExpandedWidth = 400;
    s.floatingWindowExpandedHeight = 200;
    s.automaticUpdateChecks = false;
    s.requiresExplicitLogin = true;
    return s;
}

// Each schema must parse with exactly its keys. Missing any key is refused, except the shake
// sensitivity, and adding any key from a later schema is refused too.
TEST(KVTClientSettingsSnapshot, EachSchemaHoldsExactlyItsKeys)
{
    const struct {
        int schema;
        std::size_t keys;
    } schemas[] = {{1, 13}, {2, 14}, {3, 16}, {4, 17}, {5, 18}, {6, 20}, {7, 21}, {8, 23}, {9, 24}, {10, 25}, {11, 26}};
    for (const auto& [schema, count] : schemas) {
        // Shake sensitivity is included only from schema 9 on, so the counts match the key table
        // schema by schema.
        const auto payload = payloadOfSchema(schema, schema >= 9);
        ASSERT_EQ(payload.asObject()->size(), count) << schema;
        EXPECT_TRUE(Snapshot::fromPayload(payload)) << schema;

        // Every key is required, except the shake sensitivity from schema 9 on.
        for (const auto& [key, first] : keyIntroductions) {
            if (first > schema) {
                // A key of a later schema is one too many.
                EXPECT_FALSE(Snapshot::fromPayload(with(payload, key, JSONValue::parse(R"(true)"))))
                    << schema << " " << key;
                continue;
            }
            const bool optional = std::string_view(key) == "shake_sensitivity";
            EXPECT_EQ(Snapshot::fromPayload(without(payload, key)).has_value(), optional) << schema << " " << key;
        }
        // A key one letter short and a key differing only in case are both refused, so keys are
        // matched exactly.
        EXPECT_FALSE(Snapshot::fromPayload(with(payload, "interval_second", JSONValue(3)))) << schema;
        EXPECT_FALSE(Snapshot::fromPayload(with(payload, "Schema_version", JSONValue(schema)))) << schema;
    }
    // The correct value of a later key does not help either.
    EXPECT_FALSE(Snapshot::fromPayload(with(payloadOfSchema(10), "hide_all_on_bottom_left_corner", true)));
    // Even a valid value is refused when its key belongs to a later schema. From schema 9 on, a
    // payload without the key is accepted.
    EXPECT_FALSE(Snapshot::fromPayload(with(payloadOfSchema(8), "shake_sensitivity", "off")));
    EXPECT_TRUE(Snapshot::fromPayload(payloadOfSchema(9, false)));
    EXPECT_TRUE(Snapshot::fromPayload(payloadOfSchema(11, false)));
}

TEST(KVTClientSettingsSnapshot, RefusesUnsupportedSchemaVersions)
{
    const auto payload = payloadOfSchema(11);
    // The version must be a JSON integer from 1 to 11. A string, a float written as `11.0`, a
    // boolean, null or an array are all refused, as are values out of range.
    for (const char* version : {"0", "12", "-1", "\"11\"", "11.0", "11.5", "true", "null", "[11]"}) {
        EXPECT_FALSE(Snapshot::fromPayload(with(payload, "schema_version", JSONValue::parse(version)))) << version;
    }
    EXPECT_FALSE(Snapshot::fromPayload(without(payload, "schema_version")));
    // The payload must be an object; arrays, strings, numbers and null are refused.
    for (const char* other : {"[]", "\"payload\"", "11", "null"}) {
        EXPECT_FALSE(Snapshot::fromPayload(JSONValue::parse(other))) << other;
    }
}

TEST(KVTClientSettingsSnapshot, ChecksTypesAndRanges)
{
    // The cases fix the accepted ranges: interval 1..3600, window offsets -400..400, both font
    // sizes 8..42, flash count 1..3, and both transparencies 0..80. Each bound is tried at its
    // edge and one step past it.
    const struct {
        const char* key;
        const char* value;
        bool accepted;
    } cases[] = {
        {"interval_seconds", "0", false},
        {"interval_seconds", "1", true},
        {"interval_seconds", "3600", true},
        {"interval_seconds", "3601", false},
        {"interval_seconds", "5.0", false},
        {"interval_seconds", "\"5\"", false},
        {"interval_seconds", "true", false},
        {"window_offset_x", "-401", false},
        {"window_offset_x", "-400", true},
        {"window_offset_x", "400", true},
        {"window_offset_x", "401", false},
        {"window_offset_y", "-401", false},
        {"window_offset_y", "400", true},
        {"font_size", "7", false},
        {"font_size", "8", true},
        {"font_size", "42", true},
        {"font_size", "43", false},
        {"meaning_font_size", "7", false},
        {"meaning_font_size", "42", true},
        {"meaning_font_size", "43", false},
        {"flash_count", "0", false},
        {"flash_count", "3", true},
        {"flash_count", "4", false},
        {"follow_window_transparency", "-1", false},
        {"follow_window_transparency", "0", true},
        {"follow_window_transparency", "80", true},
        {"follow_window_transparency", "81", false},
        {"floating_window_transparency", "-1", false},
        {"floating_window_transparency", "80", true},
        {"floating_window_transparency", "81", false},
        {"display_mode", "\"single\"", true},
        {"display_mode", "\"two-line\"", true},
        {"display_mode", "\"twoLine\"", false},
        {"display_mode", "\"Split\"", false},
        {"display_mode", "1", false},
        {"follow_cursor", "1", false},
        {"follow_cursor", "\"true\"", false},
        {"random_order", "null", false},
        {"flash_on_word_change", "0", false},
        {"auto_play_pronunciation", "\"false\"", false},
        {"playback_controls_visible", "1", false},
        {"follow_degree_visible", "null", false},
        {"hide_all_on_bottom_left_corner", "0", false},
        {"word_color", "null", false},
    };
    const auto payload = payloadOfSchema(11);
    for (const auto& c : cases) {
        EXPECT_EQ(Snapshot::fromPayload(with(payload, c.key, JSONValue::parse(c.value))).has_value(), c.accepted)
            << c.key << " " << c.value;
    }
}

TEST(KVTClientSettingsSnapshot, ColoursAreANumberSignAndSixHexDigits)
{
    const struct {
        const char* color;
        // Colours are a number sign followed by six hex digits, in either case. As the marked
        // cases show, full-width hex digits and letters count as digits, while a full-width number
        // sign, a combining mark or surrounding spaces lead to refusal.
        bool accepted;
    } cases[] = {
        {"#A1B2C3", true},
        {"#a1b2c3", true},
        {"#\xEF\xBC\xA1\xEF\xBC\x91\xEF\xBD\x82\xEF\xBC\x92\xEF\xBC\xA3\xEF\xBC\x93", true}, // full-width
        {"A1B2C3", false},
        {"#ABC", false},
        {"#A1B2C3 ", false},
        {" #A1B2C3", false},
        {"#A1B2C", false},
        {"#A1B2C3D", false},
        {"#G1B2C3", false},
        {"#A1B2C\xEF\xBC\xA7", false}, // full-width G
        {"#A1B2C3\xCC\x81", false}, // a digit with a combining mark
        {"#A1B2\xCC\x81"
         "C",
            false},
        {"\xEF\xBC\x83"
         "A1B2C3",
            false}, // full-width number sign
        {"", false},
    };
    // Each case runs under all five colour keys, since they share one rule.
    const char* keys[] = {"word_color", "phonetic_color", "meaning_color", "degree_color", "background_color"};
    const auto payload = payloadOfSchema(11);
    for (const auto& c : cases) {
        for (const char* key : keys) {
            EXPECT_EQ(Snapshot::fromPayload(with(payload, key, JSONValue(c.color))).has_value(), c.accepted)
                << key << " " << c.color;
        }
    }
    // The colour is kept as written.
    const auto lower = Snapshot::fromPayload(with(payload, "word_color", JSONValue("#abcdef")));
    ASSERT_TRUE(lower);
    // The colour is stored exactly as the page sent it, without changing its case.
    EXPECT_EQ(lower->wordColor, "#abcdef");
}

TEST(KVTClientSettingsSnapshot, ShortcutsMustBeCanonicalUnreservedAndDistinct)
{
    const char* const keys[] = {"follow_toggle_shortcut", "hide_all_shortcut", "hide_follow_shortcut"};
    const struct {
        const char* value;
        // Null means "no shortcut" and is accepted. A combination must list its modifiers in
        // canonical order, must not be a reserved combination, needs a modifier beyond shift and
        // may not carry stray spaces.
        bool accepted;
    } cases[] = {
        {"null", true},
        {"\"control+option+KeyJ\"", true},
        {"\"shift+command+F12\"", true},
        {"\"control+option+KeyH\"", false}, // the client's own fixed hot key
        {"\"control+option+KeyP\"", false},
        {"\"command+KeyQ\"", false},
        {"\"shift+command+KeyT\"", false},
        {"\"option+control+KeyJ\"", false}, // modifiers out of order
        {"\"shift+KeyJ\"", false},
        {"\"control+KeyJ \"", false},
        {"\"\"", false},
        {"3", false},
        {"false", false},
    };
    // Schemas 7 and 11 are the ones that hold all three shortcut keys, so each case runs against
    // both.
    for (int schema : {7, 11}) {
        const auto payload = payloadOfSchema(schema);
        for (const auto& c : cases) {
            for (const char* key : keys) {
                EXPECT_EQ(Snapshot::fromPayload(with(payload, key, JSONValue::parse(c.value))).has_value(), c.accepted)
                    << schema << " " << key << " " << c.value;
            }
        }
    }
    // Two keys with one combination are refused; two unset ones are fine.
    const auto payload = payloadOfSchema(11);
    // The nested loop covers all three pairs of shortcut keys once each.
    for (int i = 0; i < 3; ++i) {
        for (int j = i + 1; j < 3; ++j) {
            EXPECT_FALSE(Snapshot::fromPayload(with(with(payload, keys[i], "control+KeyJ"), keys[j], "control+KeyJ")))
                << keys[i] << " " << keys[j];
            // Duplicates are checked only among set shortcuts, so two nulls pass.
            EXPECT_TRUE(Snapshot::fromPayload(with(with(payload, keys[i], nullptr), keys[j], nullptr)));
        }
    }
    // Null clears the record's shortcut.
    auto record = busyRecord();
    const auto cleared = Snapshot::fromPayload(with(payload, "hide_all_shortcut", nullptr));
    ASSERT_TRUE(cleared);
    // A null in the payload clears the record's shortcut rather than keeping it, while the other
    // two shortcuts take the payload's values.
    const auto applied = cleared->applying(record);
    EXPECT_FALSE(applied.hideAllShortcut);
    EXPECT_EQ(applied.followToggleShortcut, "control+option+KeyF");
    EXPECT_EQ(applied.hideFollowShortcut, "option+F5");
}

TEST(KVTClientSettingsSnapshot, ShakeSensitivityFromSchemaNineOn)
{
    const struct {
        int schema;
        std::optional<const char*> value;
        std::optional<KVTShakeSensitivity> expected;
    } cases[] = {
        {11, "\"low\"", KVTShakeSensitivity::low},
        {11, "\"off\"", KVTShakeSensitivity::off},
        {11, std::nullopt, KVTShakeSensitivity::high},
        {11, "\"Off\"", KVTShakeSensitivity::high},
        {11, "\"silent\"", KVTShakeSensitivity::high},
        {11, "2", KVTShakeSensitivity::high},
        {11, "null", KVTShakeSensitivity::high},
        {9, "\"medium\"", KVTShakeSensitivity::medium},
        {9, std::nullopt, KVTShakeSensitivity::high},
        {8, std::nullopt, std::nullopt},
        {1, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto payload = payloadOfSchema(c.schema, false);
        if (c.value) {
            payload = with(payload, "shake_sensitivity", JSONValue::parse(*c.value));
        }
        const auto snapshot = Snapshot::fromPayload(payload);
        ASSERT_TRUE(snapshot) << c.schema << " " << c.value.value_or("absent");
        EXPECT_EQ(snapshot->shakeSensitivity, c.expected) << c.schema << " " << c.value.value_or("absent");
    }
    // A payload without the key sets high, not the record's value.
    auto record = busyRecord();
    // An absent key yields high, which replaces the record's medium when the snapshot is applied.
    EXPECT_EQ(Snapshot::fromPayload(payloadOfSchema(11, false))->applying(record).shakeSensitivity,
        KVTShakeSensitivity::high);
}

TEST(KVTClientSettingsSnapshot, OlderSchemasFillOrKeepWhatTheyLack)
{
    // The degree flag is set false here so that a schema without it visibly keeps the record's
    // value.
    auto record = busyRecord();
    record.followDegreeVisible = false;
    // What every schema sets whatever it holds.
    for (int schema = 1; schema <= 11; ++schema) {
        const auto applied = Snapshot::fromPayload(payloadOfSchema(schema))->applying(record);
        EXPECT_EQ(applied.displayMode, FloatingDisplayMode::split) << schema;
        EXPECT_EQ(applied.intervalSeconds, 45) << schema;
        EXPECT_FALSE(applied.followCursor) << schema;
        EXPECT_TRUE(applied.randomOrder) << schema;
        EXPECT_FALSE(applied.flashOnWordChange) << schema;
        EXPECT_EQ(applied.windowOffsetX, -30) << schema;
        EXPECT_EQ(applied.windowOffsetY, 12) << schema;
        EXPECT_EQ(applied.fontSize, 26) << schema;
        EXPECT_EQ(applied.wordColor, "#112233") << schema;
        EXPECT_EQ(applied.backgroundColor, "#DDEEFF") << schema;
        // Values that a schema lacks are handled in two ways. Degree colour, flash count, playback
        // controls, meaning font size and auto-play fall back to fixed values. The transparencies,
        // shake sensitivity and degree visibility are kept from the record.
        EXPECT_EQ(applied.degreeColor, schema >= 2 ? "#AABBCC" : "#72D6A7") << schema;
        EXPECT_EQ(applied.flashCount, schema >= 3 ? 1 : 3) << schema;
        EXPECT_EQ(applied.playbackControlsVisible, schema < 3) << schema;
        // For schemas before 4 the meaning size is derived from `font_size` 26. The expectations
        // here and below fit font size minus 3, clamped to 8..42: 26 gives 23 and 10 gives 8.
        EXPECT_EQ(applied.meaningFontSize, schema >= 4 ? 18 : 23) << schema;
        EXPECT_EQ(applied.autoPlayPronunciation, schema < 5) << schema;
        // A schema without a shortcut key clears that shortcut in the record instead of keeping
        // it.
        EXPECT_EQ(applied.followToggleShortcut,
            schema >= 6 ? std::optional<std::string>("control+option+KeyF") : std::nullopt)
            << schema;
        EXPECT_EQ(
            applied.hideAllShortcut, schema >= 6 ? std::optional<std::string>("control+shift+KeyA") : std::nullopt)
            << schema;
        EXPECT_EQ(applied.hideFollowShortcut, schema >= 7 ? std::optional<std::string>("option+F5") : std::nullopt)
            << schema;
        // Kept from the record when the schema lacks them.
        EXPECT_EQ(applied.followWindowTransparency, schema >= 8 ? 15 : 70) << schema;
        EXPECT_EQ(applied.floatingWindowTransparency, schema >= 8 ? 25 : 60) << schema;
        EXPECT_EQ(applied.shakeSensitivity, schema >= 9 ? KVTShakeSensitivity::low : KVTShakeSensitivity::medium)
            << schema;
        EXPECT_EQ(applied.followDegreeVisible, schema >= 10) << schema;
        EXPECT_FALSE(applied.hideAllOnBottomLeftCorner) << schema;
        // Never touched.
        EXPECT_FALSE(applied.floatingWindowEnabled);
        EXPECT_TRUE(applied.paused);
        EXPECT_EQ(applied.fontFamily, "Noto Serif");
        EXPECT_EQ(applied.meaningWindowX, 1);
        EXPECT_EQ(applied.meaningWindowY, 2);
        EXPECT_EQ(applied.meaningWindowScreenID, "screen");
        EXPECT_EQ(applied.meaningWindowRelativeX, 0.1);
        EXPECT_EQ(applied.meaningWindowRelativeY, 0.2);
        EXPECT_EQ(applied.floatingWindowCompactWidth, 300);
        EXPECT_EQ(applied.floatingWindowCompactHeight, 80);
        EXPECT_EQ(applied.floatingWindowExpandedWidth, 400);
        EXPECT_EQ(applied.floatingWindowExpandedHeight, 200);
        EXPECT_FALSE(applied.automaticUpdateChecks);
        EXPECT_EQ(applied.requiresExplicitLogin, true);
    }
    // The derived meaning font size never falls below 8.
    const auto small = Snapshot::fromPayload(with(payloadOfSchema(3), "font_size", 10));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->meaningFontSize, 8);
    // The hide-all-on-corner flag of the latest schema reaches the record.
    auto corner = record;
    corner.hideAllOnBottomLeftCorner = true;
    // Schema 11's false overrides the record's true, while schema 10, which lacks the key, keeps
    // it.
    EXPECT_FALSE(Snapshot::fromPayload(payloadOfSchema(11))->applying(corner).hideAllOnBottomLeftCorner);
    EXPECT_TRUE(Snapshot::fromPayload(payloadOfSchema(10))->applying(corner).hideAllOnBottomLeftCorner);
}

TEST(KVTClientSettingsSnapshot, RecordValuesAreNormalised)
{
    // A snapshot built from a record normalises unset values. Shake sensitivity becomes off and
    // flash count becomes 3, while a default record's own flash count of 2 is kept.
    AppSettings record;
    record.shakeSensitivity.reset();
    record.flashCount.reset();
    const Snapshot unset(record);
    EXPECT_EQ(unset.shakeSensitivity, KVTShakeSensitivity::off);
    EXPECT_TRUE(unset.autoPlayPronunciation);
    EXPECT_EQ(unset.flashCount, 3);
    EXPECT_TRUE(unset.playbackControlsVisible);
    EXPECT_EQ(unset.followWindowTransparency, 0);
    EXPECT_EQ(unset.floatingWindowTransparency, 0);
    EXPECT_EQ(unset.meaningFontSize, 19);
    EXPECT_EQ(unset.degreeColor, "#72D6A7");
    EXPECT_EQ(unset.hideAllOnBottomLeftCorner, true);
    EXPECT_EQ(unset.followDegreeVisible, false);
    EXPECT_EQ(unset.windowOffsetX, 50);
    EXPECT_EQ(Snapshot(AppSettings{}).flashCount, 2);

    const struct {
        std::optional<std::int64_t> stored;
        std::int64_t flashCount;
        std::int64_t transparency;
    } clamps[] = {
        {7, 3, 7},
        {95, 3, 80},
        {0, 1, 0},
        {-5, 1, 0},
        {1, 1, 1},
        {80, 3, 80},
        {81, 3, 80},
    };
    for (const auto& c : clamps) {
        record.flashCount = c.stored;
        record.followWindowTransparency = c.stored;
        record.floatingWindowTransparency = c.stored;
        const Snapshot snapshot(record);
        EXPECT_EQ(snapshot.flashCount, c.flashCount) << *c.stored;
        EXPECT_EQ(snapshot.followWindowTransparency, c.transparency) << *c.stored;
        EXPECT_EQ(snapshot.floatingWindowTransparency, c.transparency) << *c.stored;
    }

    const struct {
        std::int64_t fontSize;
        std::optional<std::int64_t> meaningFontSize;
        std::int64_t expected;
    } meaning[] = {
        {22, std::nullopt, 19},
        {11, std::nullopt, 8},
        {10, std::nullopt, 8},
        {100, std::nullopt, 42},
        {-5, std::nullopt, 8},
        {std::numeric_limits<std::int64_t>::min(), std::nullopt, 8},
        {std::numeric_limits<std::int64_t>::max(), std::nullopt, 42},
        {22, 50, 42},
        {22, 2, 8},
        {22, 30, 30},
    };
    for (const auto& c : meaning) {
        record.fontSize = c.fontSize;
        record.meaningFontSize = c.meaningFontSize;
        EXPECT_EQ(Snapshot(record).meaningFontSize, c.expected) << c.fontSize;
    }
}

// Only the values above are normalised. Interval, font size, colours and shortcuts are copied from
// the record as they are.
TEST(KVTClientSettingsSnapshot, OtherRecordValuesAreCopiedUnchecked)
{
    AppSettings record;
    record.intervalSeconds = 0;
    record.fontSize = 200;
    record.wordColor = "yellow";
    record.hideAllShortcut = "control+control+KeyA";
    const Snapshot snapshot(record);
    EXPECT_EQ(snapshot.intervalSeconds, 0);
    EXPECT_EQ(snapshot.fontSize, 200);
    EXPECT_EQ(snapshot.wordColor, "yellow");
    EXPECT_EQ(snapshot.hideAllShortcut, "control+control+KeyA");
    // Such a payload does not pass the page's own rules when it comes back.
    EXPECT_FALSE(Snapshot::fromPayload(snapshot.payload()));
}

TEST(KVTClientSettingsSnapshot, PayloadOfEachWrittenSchema)
{
    // Every field of `busyRecord` differs from its default, so each key of the written payload can
    // be traced to the record.
    const Snapshot snapshot(busyRecord());
    const auto full = snapshot.payload();
    std::set<std::string> latestKeys;
    for (const auto& [key, first] : keyIntroductions) {
        latestKeys.insert(key);
    }
    EXPECT_EQ(keysOf(full), latestKeys);
    EXPECT_EQ(full, JSONValue::parse(R"({
        "schema_version": 11, "display_mode": "two-line", "interval_seconds": 3, "follow_cursor": true,
        "shake_sensitivity": "medium", "random_order": false, "flash_on_word_change": true,
        "auto_play_pronunciation": false, "follow_toggle_shortcut": "control+KeyQ",
        "hide_all_shortcut": "control+KeyW", "hide_follow_shortcut": "control+KeyE",
        "hide_all_on_bottom_left_corner": false, "follow_degree_visible": true,
        "follow_window_transparency": 70, "floating_window_transparency": 60, "flash_count": 2,
        "playback_controls_visible": false, "window_offset_x": 50, "window_offset_y": 40, "font_size": 30,
        "meaning_font_size": 20, "word_color": "#FFD769", "phonetic_color": "#8BB4F8", "meaning_color": "#E8ECF1",
        "degree_color": "#123456", "background_color": "#1C2026"})"));

    const struct {
        std::int64_t asked;
        std::int64_t written;
        std::size_t keys;
    } schemas[] = {{-1, 8, 23}, {0, 8, 23}, {1, 8, 23}, {3, 8, 23}, {8, 8, 23}, {9, 9, 24}, {10, 10, 25}, {11, 11, 26},
        {12, 11, 26}, {1000, 11, 26}};
    for (const auto& c : schemas) {
        const auto payload = snapshot.payload(c.asked);
        EXPECT_EQ(payload.find("schema_version")->asInteger(), c.written) << c.asked;
        EXPECT_EQ(payload.asObject()->size(), c.keys) << c.asked;
        // Exactly the written schema's keys, each with the value of the full payload.
        for (const auto& [key, first] : keyIntroductions) {
            const auto* value = payload.find(key);
            EXPECT_EQ(value != nullptr, first <= c.written) << c.asked << " " << key;
            if (value && std::string_view(key) != "schema_version") {
                EXPECT_EQ(*value, *full.find(key)) << key;
            }
        }
        // What is written is read back to the same values.
        const auto reread = Snapshot::fromPayload(payload);
        ASSERT_TRUE(reread) << c.asked;
        EXPECT_EQ(reread->applying(busyRecord()), busyRecord()) << c.asked;
    }
    // The full payload read back must equal the snapshot it was written from.
    EXPECT_EQ(Snapshot::fromPayload(full), snapshot);
}

TEST(KVTClientSettingsSnapshot, UnsetValuesAreWrittenAsThePageExpects)
{
    // Schema 7 lacks the transparencies, the shake sensitivity and both later flags.
    const auto snapshot = Snapshot::fromPayload(with(payloadOfSchema(7), "hide_follow_shortcut", nullptr));
    ASSERT_TRUE(snapshot);
    const auto payload = snapshot->payload();
    EXPECT_EQ(*payload.find("shake_sensitivity"), JSONValue("high"));
    EXPECT_EQ(*payload.find("hide_all_on_bottom_left_corner"), JSONValue(true));
    EXPECT_EQ(*payload.find("follow_degree_visible"), JSONValue(true));
    EXPECT_EQ(*payload.find("follow_window_transparency"), JSONValue(0));
    EXPECT_EQ(*payload.find("floating_window_transparency"), JSONValue(0));
    EXPECT_EQ(*payload.find("hide_follow_shortcut"), JSONValue(nullptr));
    EXPECT_EQ(payload.asObject()->size(), 26u);
}

TEST(KVTClientSettingsSnapshot, RequestedSchema)
{
    const struct {
        std::optional<const char*> request;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {std::nullopt, 8},
        {"null", 8},
        {"{}", 8},
        {R"({"schema_version":9})", 9},
        {R"({"schema_version":10})", 10},
        {R"({"schema_version":11})", 11},
        {R"({"schema_version":8})", std::nullopt},
        {R"({"schema_version":7})", std::nullopt},
        {R"({"schema_version":12})", std::nullopt},
        {R"({"schema_version":"11"})", std::nullopt},
        {R"({"schema_version":11.0})", std::nullopt},
        {R"({"schema_version":null})", std::nullopt},
        {R"({"schema_version":11,"x":1})", std::nullopt},
        {R"({"version":11})", std::nullopt},
        {"[]", std::nullopt},
        {"\"11\"", std::nullopt},
        {"11", std::nullopt},
        {"true", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto request = c.request ? std::optional(JSONValue::parse(*c.request)) : std::nullopt;
        EXPECT_EQ(Snapshot::requestedSchema(request), c.expected) << c.request.value_or("none");
    }
}

} // namespace
