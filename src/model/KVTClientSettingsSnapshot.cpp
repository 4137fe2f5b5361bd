/*
 * Converts between the settings page's JSON payload and the settings record, checking each payload
 * against the schema version it declares. fromPayload reads schema_version first, requires exactly
 * that schema's key set, then reads the key groups in schema order: groups older than the schema
 * are required, and groups newer than it get defaults or stay unset. payload writes every key of
 * schema 11, and its schema-taking overload strips keys newer than the asked schema, with schema 8
 * as the floor that requestedSchema also answers by default. The constructor from AppSettings and
 * applying carry values the other way. The payloadKeys table drives both the key-set check and the
 * cutting down of payloads.
 */
#include "model/KVTClientSettingsSnapshot.h"

#include "model/KeyboardShortcutSpec.h"
#include "model/Unicode.h"

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <string_view>
#include <utility>

namespace tovrin {

namespace {

constexpr std::string_view schemaVersionKey = "schema_version";
constexpr std::string_view shakeSensitivityKey = "shake_sensitivity";
// Floor for every payload this file writes, and the answer to a read request that names no schema.
constexpr std::int64_t oldestWrittenSchema = 8;

// One row of payloadKeys: a member name and the first schema that has it. A key is part of schema
// n when firstSchema <= n.
struct PayloadKey {
    std::string_view key;
    std::int64_t firstSchema;
};

// The 26 keys of the latest schema, each with the schema that brought it.
constexpr std::array<PayloadKey, 26> payloadKeys{{
    {"schema_version", 1},
    {"display_mode", 1},
    {"interval_seconds", 1},
    {"follow_cursor", 1},
    {"shake_sensitivity", 9},
    {"random_order", 1},
    {"flash_on_word_change", 1},
    {"auto_play_pronunciation", 5},
    {"follow_toggle_shortcut", 6},
    {"hide_all_shortcut", 6},
    {"hide_follow_shortcut", 7},
    {"hide_all_on_bottom_left_corner", 11},
    {"follow_degree_visible", 10},
    {"follow_window_transparency", 8},
    {"floating_window_transparency", 8},
    {"flash_count", 3},
    {"playback_controls_visible", 3},
    {"window_offset_x", 1},
    {"window_offset_y", 1},
    {"font_size", 1},
    {"meaning_font_size", 4},
    {"word_color", 1},
    {"phonetic_color", 1},
    {"meaning_color", 1},
    {"degree_color", 2},
    {"background_color", 1},
}};

// True when the payload holds exactly the keys of `schema`. The shake sensitivity, which
// schemas 9 and later may leave out, is taken out of both sides there.
bool hasKeySetOfSchema(const JSONValue::Object& object, std::int64_t schema)
{
    const bool shakeOptional = schema >= 9;
    std::size_t expected = 0;
    for (const auto& [key, firstSchema] : payloadKeys) {
        if (firstSchema > schema || (shakeOptional && key == shakeSensitivityKey)) {
            continue;
        }
        if (!object.contains(key)) {
            return false;
        }
        ++expected;
    }
    // Worked count for schema 11: 25 keys are expected (shake left out), so a payload with all 26
    // keys gives 26 - 1 = 25 and one without shake gives 25; an extra unknown key in either makes
    // present one larger and fails. For schemas below 9 the shake key is skipped by its first
    // schema, so its presence counts as an extra key.
    const std::size_t present = object.size() - (shakeOptional && object.contains(shakeSensitivityKey) ? 1 : 0);
    return present == expected;
}

// The full-width forms of 0-9, A-F and a-f, accepted wherever an ASCII hex digit is.
bool isFullWidthHexDigit(char32_t c) noexcept
{
    return (c >= U'\uFF10' && c <= U'\uFF19') || (c >= U'\uFF21' && c <= U'\uFF26')
        || (c >= U'\uFF41' && c <= U'\uFF46');
}

bool isHexDigit(char32_t c) noexcept
{
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F') || isFullWidthHexDigit(c);
}

// "#" and six hexadecimal digits, ASCII or full-width, nothing trimmed. A digit followed by
// a combining mark is one character of two code points and so no digit: counting code
// points refuses it as a count of characters would.
bool isHexColor(std::string_view text)
{
    std::size_t offset = 0;
    std::size_t count = 0;
    while (offset < text.size()) {
        // decodeUTF8 advances offset past one code point, so count counts code points, not bytes.
        const char32_t c = decodeUTF8(text, offset);
        const bool fits = count == 0 ? c == U'#' : isHexDigit(c);
        // The first code point must be '#', every later one a hex digit; an eighth code point that
        // fits still pushes count to 8 and fails here. Example: "#72D6A7" ends with count 7 and is
        // accepted, "#72D6A7F" is refused, "#72D6A" ends at 6 and is refused below.
        if (!fits || ++count > 7) {
            return false;
        }
    }
    return count == 7;
}

// Strict member reads: an integer is only the integer case, a boolean only true or false.
class PayloadReader {
public:
    explicit PayloadReader(const JSONValue::Object& object)
        : object_(object)
    { }

    const JSONValue* member(std::string_view key) const
    {
        const auto found = object_.find(key);
        return found == object_.end() ? nullptr : &found->second;
    }
    // None when the key is absent, is not of integer kind (a floating-point 3.0 is refused), or
    // lies outside [min, max] inclusive.
    std::optional<std::int64_t> integer(std::string_view key, std::int64_t min, std::int64_t max) const
    {
        const auto* value = member(key);
        if (value == nullptr || value->kind() != JSONValue::Kind::integer) {
            return std::nullopt;
        }
        const auto integer = *value->asInteger();
        return integer >= min && integer <= max ? std::optional(integer) : std::nullopt;
    }
    std::optional<bool> boolean(std::string_view key) const
    {
        const auto* value = member(key);
        return value ? value->asBool() : std::nullopt;
    }
    const std::string* string(std::string_view key) const
    {
        const auto* value = member(key);
        return value ? value->asString() : nullptr;
    }
    std::optional<std::string> color(std::string_view key) const
    {
        const auto* text = string(key);
        return text && isHexColor(*text) ? std::optional(*text) : std::nullopt;
    }
    // Null gives an unset shortcut (true, none); a canonical shortcut text gives itself.
    std::optional<std::optional<std::string>> shortcut(std::string_view key) const
    {
        const auto* value = member(key);
        if (value == nullptr) {
            return std::nullopt;
        }
        if (value->isNull()) {
            return std::optional<std::string>();
        }
        const auto* text = value->asString();
        if (text == nullptr || !KeyboardShortcutSpec::fromCanonicalValue(*text)) {
            return std::nullopt;
        }
        return std::optional<std::string>(*text);
    }

private:
    const JSONValue::Object& object_;
};

// Font size minus 3, but at least 8 (without overflow for any stored size).
std::int64_t meaningFontSizeFor(std::int64_t fontSize) noexcept
{
    // Example: 16 gives 13, while 11 and 10 both give 8. The branch means the subtraction only
    // runs for sizes above 11, where it cannot overflow.
    return fontSize <= 11 ? 8 : fontSize - 3;
}

// Writes an unset shortcut as JSON null, the form shortcut() reads back as an unset shortcut.
JSONValue optionalText(const std::optional<std::string>& text)
{
    return text ? JSONValue(*text) : JSONValue(nullptr);
}

} // namespace

KVTClientSettingsSnapshot::KVTClientSettingsSnapshot(const AppSettings& settings)
    : displayMode(settings.displayMode)
    , intervalSeconds(settings.intervalSeconds)
    , followCursor(settings.followCursor)
    , shakeSensitivity(settings.shakeSensitivity.value_or(KVTShakeSensitivity::off))
    , randomOrder(settings.randomOrder)
    , flashOnWordChange(settings.flashOnWordChange)
    , autoPlayPronunciation(settings.resolvedAutoPlayPronunciation())
    , followToggleShortcut(settings.followToggleShortcut)
    , hideAllShortcut(settings.hideAllShortcut)
    , hideFollowShortcut(settings.hideFollowShortcut)
    , hideAllOnBottomLeftCorner(settings.hideAllOnBottomLeftCorner)
    , followDegreeVisible(settings.followDegreeVisible)
    , followWindowTransparency(std::clamp<std::int64_t>(settings.followWindowTransparency.value_or(0), 0, 80))
    , floatingWindowTransparency(std::clamp<std::int64_t>(settings.floatingWindowTransparency.value_or(0), 0, 80))
    , flashCount(std::clamp<std::int64_t>(settings.flashCount.value_or(3), 1, 3))
    , playbackControlsVisible(settings.playbackControlsVisible.value_or(true))
    , windowOffsetX(settings.windowOffsetX)
    , windowOffsetY(settings.windowOffsetY)
    , fontSize(settings.fontSize)
    , meaningFontSize(
          std::clamp<std::int64_t>(settings.meaningFontSize.value_or(meaningFontSizeFor(settings.fontSize)), 8, 42))
    , wordColor(settings.wordColor)
    , phoneticColor(settings.phoneticColor)
    , meaningColor(settings.meaningColor)
    , degreeColor(settings.degreeColor.value_or(defaultDegreeColor))
    , backgroundColor(settings.backgroundColor)
{ }

std::optional<KVTClientSettingsSnapshot> KVTClientSettingsSnapshot::fromPayload(const JSONValue& payload)
{
    const auto* object = payload.asObject();
    if (object == nullptr) {
        return std::nullopt;
    }
    const PayloadReader in(*object);
    // The schema must be an integer from 1 to 11. The key-set check that follows guarantees every
    // key read below exists for that schema, so each none afterwards means a bad type or range.
    const auto schema = in.integer(schemaVersionKey, 1, latestSchema);
    if (!schema || !hasKeySetOfSchema(*object, *schema)) {
        return std::nullopt;
    }
    const auto n = *schema;

    // Built through the private default constructor, so optional members this schema does not
    // reach stay unset.
    KVTClientSettingsSnapshot s;
    const auto* mode = in.string("display_mode");
    const auto displayMode = mode ? floatingDisplayModeFromRawValue(*mode) : std::nullopt;
    const auto interval = in.integer("interval_seconds", 1, 3600);
    const auto followCursor = in.boolean("follow_cursor");
    const auto randomOrder = in.boolean("random_order");
    const auto flashOnWordChange = in.boolean("flash_on_word_change");
    const auto offsetX = in.integer("window_offset_x", -400, 400);
    const auto offsetY = in.integer("window_offset_y", -400, 400);
    const auto fontSize = in.integer("font_size", 8, 42);
    auto wordColor = in.color("word_color");
    auto phoneticColor = in.color("phonetic_color");
    auto meaningColor = in.color("meaning_color");
    auto backgroundColor = in.color("background_color");
    // Keys of schema 1 are read together and rejected together; any missing, mistyped or
    // out-of-range one makes the whole payload none.
    if (!displayMode || !interval || !followCursor || !randomOrder || !flashOnWordChange || !offsetX || !offsetY
        || !fontSize || !wordColor || !phoneticColor || !meaningColor || !backgroundColor) {
        return std::nullopt;
    }
    s.displayMode = *displayMode;
    s.intervalSeconds = *interval;
    s.followCursor = *followCursor;
    s.randomOrder = *randomOrder;
    s.flashOnWordChange = *flashOnWordChange;
    s.windowOffsetX = *offsetX;
    s.windowOffsetY = *offsetY;
    s.fontSize = *fontSize;
    s.wordColor = std::move(*wordColor);
    s.phoneticColor = std::move(*phoneticColor);
    s.meaningColor = std::move(*meaningColor);
    s.backgroundColor = std::move(*backgroundColor);

    // Each later group is required only from the schema that brought it; an older schema gets the
    // same defaults the AppSettings constructor uses for missing values (default degree colour,
    // flash count 3, controls visible, derived meaning size).
    if (n >= 2) {
        auto degreeColor = in.color("degree_color");
        if (!degreeColor) {
            return std::nullopt;
        }
        s.degreeColor = std::move(*degreeColor);
    } else {
        s.degreeColor = defaultDegreeColor;
    }
    if (n >= 3) {
        const auto flashCount = in.integer("flash_count", 1, 3);
        const auto controlsVisible = in.boolean("playback_controls_visible");
        if (!flashCount || !controlsVisible) {
            return std::nullopt;
        }
        s.flashCount = *flashCount;
        s.playbackControlsVisible = *controlsVisible;
    } else {
        s.flashCount = 3;
        s.playbackControlsVisible = true;
    }
    if (n >= 4) {
        const auto meaningFontSize = in.integer("meaning_font_size", 8, 42);
        if (!meaningFontSize) {
            return std::nullopt;
        }
        s.meaningFontSize = *meaningFontSize;
    } else {
        s.meaningFontSize = meaningFontSizeFor(s.fontSize);
    }
    // Only schema 9 and later may carry the shake key, and there an absent key reads as high.
    // Below 9 the value stays unset, so applying keeps the record's sensitivity.
    if (n >= 9) {
        const auto* sensitivity = in.member(shakeSensitivityKey);
        // Whatever decodeShakeSensitivity yields for the member is stored as is; this step has no
        // failure return.
        s.shakeSensitivity = sensitivity ? decodeShakeSensitivity(*sensitivity) : KVTShakeSensitivity::high;
    }
    if (n >= 5) {
        const auto autoPlay = in.boolean("auto_play_pronunciation");
        if (!autoPlay) {
            return std::nullopt;
        }
        s.autoPlayPronunciation = *autoPlay;
    } else {
        s.autoPlayPronunciation = true;
    }
    // Below schema 6 all three shortcuts stay unset.
    if (n >= 6) {
        const auto followToggle = in.shortcut("follow_toggle_shortcut");
        const auto hideAll = in.shortcut("hide_all_shortcut");
        // Schema 6 predates the hide-follow key, so it counts as present but unset and passes the
        // checks below.
        const auto hideFollow
            = n >= 7 ? in.shortcut("hide_follow_shortcut") : std::optional(std::optional<std::string>());
        if (!followToggle || !hideAll || !hideFollow) {
            return std::nullopt;
        }
        // Pointers into the three read results, so the reserved and duplicate checks run over them
        // without copying.
        const std::array<const std::optional<std::string>*, 3> shortcuts{&*followToggle, &*hideAll, &*hideFollow};
        const auto& reserved = KeyboardShortcutSpec::reservedCanonicalValues();
        for (std::size_t i = 0; i < shortcuts.size(); ++i) {
            const auto& shortcut = *shortcuts[i];
            if (!shortcut) {
                continue;
            }
            if (reserved.contains(*shortcut)) {
                return std::nullopt;
            }
            for (std::size_t j = i + 1; j < shortcuts.size(); ++j) {
                // Two set shortcuts with the same canonical text refuse the payload; an unset one
                // never clashes. Example: follow toggle and hide all both set to one text give
                // none, while both null pass.
                if (*shortcuts[j] && *shortcuts[j] == shortcut) {
                    return std::nullopt;
                }
            }
        }
        s.followToggleShortcut = *followToggle;
        s.hideAllShortcut = *hideAll;
        s.hideFollowShortcut = *hideFollow;
    }
    // Transparencies enter at schema 8 and stay unset below it, so applying keeps the record's
    // values for older payloads.
    if (n >= 8) {
        const auto followTransparency = in.integer("follow_window_transparency", 0, 80);
        const auto floatingTransparency = in.integer("floating_window_transparency", 0, 80);
        if (!followTransparency || !floatingTransparency) {
            return std::nullopt;
        }
        s.followWindowTransparency = *followTransparency;
        s.floatingWindowTransparency = *floatingTransparency;
    }
    // The optional is stored before being checked, so none both rejects the payload and marks the
    // missing case.
    if (n >= 10) {
        s.followDegreeVisible = in.boolean("follow_degree_visible");
        if (!s.followDegreeVisible) {
            return std::nullopt;
        }
    }
    if (n >= 11) {
        s.hideAllOnBottomLeftCorner = in.boolean("hide_all_on_bottom_left_corner");
        if (!s.hideAllOnBottomLeftCorner) {
            return std::nullopt;
        }
    }
    return s;
}

// Unset optional values are written as their defaults (shake high, corner hiding and degree
// visibility true, transparencies 0), so every key of schema 11 is always present.
JSONValue KVTClientSettingsSnapshot::payload() const
{
    JSONValue::Object out;
    out.emplace(schemaVersionKey, latestSchema);
    out.emplace("display_mode", rawValue(displayMode));
    out.emplace("interval_seconds", intervalSeconds);
    out.emplace("follow_cursor", followCursor);
    out.emplace(shakeSensitivityKey, rawValue(shakeSensitivity.value_or(KVTShakeSensitivity::high)));
    out.emplace("random_order", randomOrder);
    out.emplace("flash_on_word_change", flashOnWordChange);
    out.emplace("auto_play_pronunciation", autoPlayPronunciation);
    out.emplace("follow_toggle_shortcut", optionalText(followToggleShortcut));
    out.emplace("hide_all_shortcut", optionalText(hideAllShortcut));
    out.emplace("hide_follow_shortcut", optionalText(hideFollowShortcut));
    out.emplace("hide_all_on_bottom_left_corner", hideAllOnBottomLeftCorner.value_or(true));
    out.emplace("follow_degree_visible", followDegreeVisible.value_or(true));
    out.emplace("follow_window_transparency", followWindowTransparency.value_or(0));
    out.emplace("floating_window_transparency", floatingWindowTransparency.value_or(0));
    out.emplace("flash_count", flashCount);
    out.emplace("playback_controls_visible", playbackControlsVisible);
    out.emplace("window_offset_x", windowOffsetX);
    out.emplace("window_offset_y", windowOffsetY);
    out.emplace("font_size", fontSize);
    out.emplace("meaning_font_size", meaningFontSize);
    out.emplace("word_color", wordColor);
    out.emplace("phonetic_color", phoneticColor);
    out.emplace("meaning_color", meaningColor);
    out.emplace("degree_color", degreeColor);
    out.emplace("background_color", backgroundColor);
    return JSONValue(std::move(out));
}

// Example: schema 9 drops follow_degree_visible and hide_all_on_bottom_left_corner, keeping 24
// keys with schema_version 9. Schema 5 is raised to 8 and also drops the shake key, leaving 23.
JSONValue KVTClientSettingsSnapshot::payload(std::int64_t schema) const
{
    auto result = payload();
    if (schema >= latestSchema) {
        return result;
    }
    auto& object = *result.asObject();
    const auto written = std::max(schema, oldestWrittenSchema);
    // A member is removed only when it is in payloadKeys and newer than the written schema; a
    // member not in the table would be kept.
    std::erase_if(object, [&](const auto& member) {
        const auto entry = std::find_if(
            payloadKeys.begin(), payloadKeys.end(), [&](const PayloadKey& key) { return key.key == member.first; });
        return entry != payloadKeys.end() && entry->firstSchema > written;
    });
    // The full payload carried schema_version 11; it is replaced by the schema actually written so
    // the key set matches what fromPayload expects.
    object.insert_or_assign(std::string(schemaVersionKey), JSONValue(written));
    return result;
}

// Example: {"schema_version": 8} and {"schema_version": 12} give none because only 9 to 11 are
// accepted. {"other": 9} gives none because the one member is not the schema key. An array gives
// none because it is not an object.
std::optional<std::int64_t> KVTClientSettingsSnapshot::requestedSchema(const std::optional<JSONValue>& request)
{
    if (!request || request->isNull()) {
        return oldestWrittenSchema;
    }
    const auto* object = request->asObject();
    if (object == nullptr) {
        return std::nullopt;
    }
    if (object->empty()) {
        return oldestWrittenSchema;
    }
    if (object->size() != 1) {
        return std::nullopt;
    }
    const auto schema = PayloadReader(*object).integer(schemaVersionKey, 9, latestSchema);
    return schema;
}

// The record is taken by value and returned changed. Shortcuts and colours are always overwritten;
// the optional values only when set.
AppSettings KVTClientSettingsSnapshot::applying(AppSettings settings) const
{
    settings.displayMode = displayMode;
    settings.intervalSeconds = intervalSeconds;
    settings.followCursor = followCursor;
    settings.randomOrder = randomOrder;
    settings.flashOnWordChange = flashOnWordChange;
    settings.autoPlayPronunciation = autoPlayPronunciation;
    settings.followToggleShortcut = followToggleShortcut;
    settings.hideAllShortcut = hideAllShortcut;
    settings.hideFollowShortcut = hideFollowShortcut;
    settings.flashCount = flashCount;
    settings.playbackControlsVisible = playbackControlsVisible;
    settings.windowOffsetX = windowOffsetX;
    settings.windowOffsetY = windowOffsetY;
    settings.fontSize = fontSize;
    settings.meaningFontSize = meaningFontSize;
    settings.wordColor = wordColor;
    settings.phoneticColor = phoneticColor;
    settings.meaningColor = meaningColor;
    settings.degreeColor = degreeColor;
    settings.backgroundColor = backgroundColor;
    // Assigned as an optional, so a set snapshot value replaces the record's.
    if (shakeSensitivity) {
        settings.shakeSensitivity = shakeSensitivity;
    }
    if (hideAllOnBottomLeftCorner) {
        settings.hideAllOnBottomLeftCorner = *hideAllOnBottomLeftCorner;
    }
    if (followDegreeVisible) {
        settings.followDegreeVisible = *followDegreeVisible;
    }
    if (followWindowTransparency) {
        settings.followWindowTransparency = followWindowTransparency;
    }
    if (floatingWindowTransparency) {
        settings.floatingWindowTransparency = floatingWindowTransparency;
    }
    return settings;
}

// Shortcuts and colours are compared through canonicallyEqual and canonicallyEqualOptional rather
// than raw text equality; every other member is compared with ==.
bool operator==(const KVTClientSettingsSnapshot& lhs, const KVTClientSettingsSnapshot& rhs)
{
    return lhs.displayMode == rhs.displayMode && lhs.intervalSeconds == rhs.intervalSeconds
        && lhs.followCursor == rhs.followCursor && lhs.shakeSensitivity == rhs.shakeSensitivity
        && lhs.randomOrder == rhs.randomOrder && lhs.flashOnWordChange == rhs.flashOnWordChange
        && lhs.autoPlayPronunciation == rhs.autoPlayPronunciation
        && canonicallyEqualOptional(lhs.followToggleShortcut, rhs.followToggleShortcut)
        && canonicallyEqualOptional(lhs.hideAllShortcut, rhs.hideAllShortcut)
        && canonicallyEqualOptional(lhs.hideFollowShortcut, rhs.hideFollowShortcut)
        && lhs.hideAllOnBottomLeftCorner == rhs.hideAllOnBottomLeftCorner
        && lhs.followDegreeVisible == rhs.followDegreeVisible
        && lhs.followWindowTransparency == rhs.followWindowTransparency
        && lhs.floatingWindowTransparency == rhs.floatingWindowTransparency && lhs.flashCount == rhs.flashCount
        && lhs.playbackControlsVisible == rhs.playbackControlsVisible && lhs.windowOffsetX == rhs.windowOffsetX
        && lhs.windowOffsetY == rhs.windowOffsetY && lhs.fontSize == rhs.fontSize
        && lhs.meaningFontSize == rhs.meaningFontSize && canonicallyEqual(lhs.wordColor, rhs.wordColor)
        && canonicallyEqual(lhs.phoneticColor, rhs.phoneticColor)
        && canonicallyEqual(lhs.meaningColor, rhs.meaningColor) && canonicallyEqual(lhs.degreeColor, rhs.degreeColor)
        && canonicallyEqual(lhs.backgroundColor, rhs.backgroundColor);
}

} // namespace tovrin
