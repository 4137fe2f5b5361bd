// Readers of the bridge commands' payloads.

#include "app/bridge/BridgePayloadReaders.h"

#include "model/KVTClientSettingsSnapshot.h"
#include "model/ZentroviaItemIdentity.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

namespace tovrin::BridgePayloadReaders {

namespace {

// A bool, a non-zero integer or number, or the texts "true" and "false"; anything else none.
std::optional<bool> lenientBool(const JSONValue& value)
{
    // Kinds other than the four handled here, such as null, an array or an object, fall to the
    // default and give none, so a flag sent as one of these leaves its field unchanged.
    switch (value.kind()) {
    case JSONValue::Kind::boolean:
        return value.asBool();
    case JSONValue::Kind::integer:
        // Only zero reads as false, so -1 and 7 both read as true.
        return *value.asInteger() != 0;
    case JSONValue::Kind::number:
        // A fraction such as 0.5 reads as true, and -0.0 compares equal to 0.0 and reads as false.
        return *value.asNumber() != 0.0;
    case JSONValue::Kind::string:
        // The match is exact: "True", " true" and "1" all give none.
        if (*value.asString() == "true") {
            return true;
        }
        if (*value.asString() == "false") {
            return false;
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

bool isHexColor(std::string_view text)
{
    // The text must be a '#' and six hex digits in either case: "#1a2B3c" passes, "#fff" and
    // "#1a2b3c4" fail on size, and "1a2b3c7" fails on its first character.
    return text.size() == 7 && text[0] == '#' && std::all_of(text.begin() + 1, text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

bool inRange(std::int64_t value, std::int64_t lowest, std::int64_t highest)
{
    // Both ends are inclusive, so inRange(3600, 1, 3600) holds and inRange(0, 1, 3600) does not.
    return value >= lowest && value <= highest;
}

// The range and colour rules of the floating-settings object, on the merged settings.
bool isValidFloatingSettings(const AppSettings& settings)
{
    // An unset flash count passes; only a set count outside 1-3 fails.
    if (settings.flashCount && !inRange(*settings.flashCount, 1, 3)) {
        return false;
    }
    if (!inRange(settings.intervalSeconds, 1, 3600) || !inRange(settings.windowOffsetX, -400, 400)
        || !inRange(settings.windowOffsetY, -400, 400) || !inRange(settings.fontSize, 8, 42)) {
        return false;
    }
    if (settings.meaningFontSize && !inRange(*settings.meaningFontSize, 8, 42)) {
        return false;
    }
    // An unset degree colour is tested as the default colour in its place.
    const std::string degree = settings.degreeColor.value_or(KVTClientSettingsSnapshot::defaultDegreeColor);
    // The pointers let one loop test the four colour fields and the local degree copy without
    // copying any strings.
    for (const std::string* color :
        {&settings.wordColor, &settings.phoneticColor, &settings.meaningColor, &degree, &settings.backgroundColor}) {
        if (!isHexColor(*color)) {
            return false;
        }
    }
    return true;
}

// The text form of the only member of an object payload named `name`; none when the payload is
// anything else.
std::optional<std::string> soleTextMember(const std::optional<JSONValue>& payload, std::string_view name)
{
    const JSONValue::Object* object = payload ? payload->asObject() : nullptr;
    // The payload must have exactly one member with this name: {"id": "a", "x": 1} and {} both
    // give none.
    if (!object || object->size() != 1 || object->begin()->first != name) {
        return std::nullopt;
    }
    return object->begin()->second.stringValue();
}

} // namespace

bool isEmptyPayload(const std::optional<JSONValue>& payload)
{
    // A missing payload and a JSON null both count as empty.
    if (!payload || payload->isNull()) {
        return true;
    }
    const JSONValue::Object* object = payload->asObject();
    // A payload that is not an object, such as an empty array or a text, is not empty.
    return object && object->empty();
}

std::optional<AppSettings> floatingSettings(const std::optional<JSONValue>& payload, const AppSettings& current)
{
    const JSONValue::Object* members = payload ? payload->objectValue() : nullptr;
    if (!members) {
        return std::nullopt;
    }
    // The merge starts from a copy of current, so fields whose member is absent or unreadable keep
    // their current values.
    AppSettings next = current;
    const auto member = [members](std::string_view key) -> const JSONValue* {
        const auto found = members->find(key);
        return found == members->end() ? nullptr : &found->second;
    };
    const auto readBool = [&](std::string_view key, bool& field) {
        if (const JSONValue* value = member(key)) {
            if (const auto flag = lenientBool(*value)) {
                field = *flag;
            }
        }
    };
    // This is generic on the field, so one lambda fills both plain and optional integer fields; a
    // set optional field can be replaced from a payload but never cleared, since null yields no
    // integer.
    const auto readInteger = [&](std::string_view key, auto& field) {
        if (const JSONValue* value = member(key)) {
            if (const auto number = value->intValue()) {
                field = *number;
            }
        }
    };
    // nonEmpty is used only for font_family: an empty "" keeps the current family, while an empty
    // colour text is taken and then fails the hex test in isValidFloatingSettings.
    const auto readText = [&](std::string_view key, std::string& field, bool nonEmpty) {
        if (const JSONValue* value = member(key)) {
            if (auto text = value->stringValue(); text && (!nonEmpty || !text->empty())) {
                field = std::move(*text);
            }
        }
    };

    readBool("floating_window_enabled", next.floatingWindowEnabled);
    readBool("follow_cursor", next.followCursor);
    readBool("flash_on_word_change", next.flashOnWordChange);
    readInteger("flash_count", next.flashCount);
    // This is written out because readBool takes a plain bool, and the values written back use
    // value_or on this field.
    if (const JSONValue* value = member("playback_controls_visible")) {
        if (const auto flag = lenientBool(*value)) {
            next.playbackControlsVisible = *flag;
        }
    }
    readBool("random_order", next.randomOrder);
    if (const JSONValue* value = member("display_mode")) {
        if (const auto text = value->stringValue()) {
            // An unknown mode text leaves the current mode in place and does not fail the read.
            if (const auto mode = floatingDisplayModeFromRawValue(*text)) {
                next.displayMode = *mode;
            }
        }
    }
    readInteger("interval_seconds", next.intervalSeconds);
    readInteger("window_offset_x", next.windowOffsetX);
    readInteger("window_offset_y", next.windowOffsetY);
    readText("font_family", next.fontFamily, true);
    readInteger("font_size", next.fontSize);
    readInteger("meaning_font_size", next.meaningFontSize);
    readText("word_color", next.wordColor, false);
    readText("phonetic_color", next.phoneticColor, false);
    readText("meaning_color", next.meaningColor, false);
    // Unlike readText, any text is taken here, including an empty one; the colour check below then
    // rejects anything that is not "#RRGGBB".
    if (const JSONValue* value = member("degree_color")) {
        if (auto text = value->stringValue()) {
            next.degreeColor = std::move(*text);
        }
    }
    readText("background_color", next.backgroundColor, false);

    // The rules are checked on the merged result, so {"font_size": 50} alone fails, and a payload
    // also fails when a field it leaves alone already breaks a rule in current.
    if (!isValidFloatingSettings(next)) {
        return std::nullopt;
    }
    return next;
}

JSONValue floatingSettingsPayload(const AppSettings& s)
{
    // Integers go out as JSON doubles, which hold every value in these ranges exactly.
    const auto number = [](std::int64_t value) { return JSONValue::number(static_cast<double>(value)); };
    // An unset flash count writes 3, and a stored 5 is clamped to 3.
    const std::int64_t flashCount = s.flashCount ? std::clamp<std::int64_t>(*s.flashCount, 1, 3) : 3;
    // With font size 20 and no meaning size, 17 is written; with font size 9, 6 is clamped up to
    // 8.
    const std::int64_t meaningFontSize = std::clamp<std::int64_t>(s.meaningFontSize.value_or(s.fontSize - 3), 8, 42);
    return JSONValue(JSONValue::Object{
        {"floating_window_enabled", s.floatingWindowEnabled},
        {"follow_cursor", s.followCursor},
        {"flash_on_word_change", s.flashOnWordChange},
        {"flash_count", number(flashCount)},
        {"playback_controls_visible", s.playbackControlsVisible.value_or(true)},
        {"random_order", s.randomOrder},
        {"display_mode", std::string(rawValue(s.displayMode))},
        {"interval_seconds", number(s.intervalSeconds)},
        {"window_offset_x", number(s.windowOffsetX)},
        {"window_offset_y", number(s.windowOffsetY)},
        {"font_family", s.fontFamily},
        {"font_size", number(s.fontSize)},
        {"meaning_font_size", number(meaningFontSize)},
        {"word_color", s.wordColor},
        {"phonetic_color", s.phoneticColor},
        {"meaning_color", s.meaningColor},
        {"degree_color", s.degreeColor.value_or(KVTClientSettingsSnapshot::defaultDegreeColor)},
        {"background_color", s.backgroundColor},
    });
}

std::optional<std::map<std::string, std::string>> desktopAPIQuery(const std::optional<JSONValue>& payload)
{
    const JSONValue* method = payload ? payload->find("method") : nullptr;
    const JSONValue* path = payload ? payload->find("path") : nullptr;
    const std::optional<std::string> methodText = method ? method->stringValue() : std::nullopt;
    const std::optional<std::string> pathText = path ? path->stringValue() : std::nullopt;
    // Qt upper-casing makes the compare case-insensitive: "get" and "Get" pass, while "POST" or a
    // method with no text form fails.
    if (!methodText || !pathText || QString::fromStdString(*methodText).toUpper() != QLatin1String("GET")) {
        return std::nullopt;
    }
    // Only the slashes at the ends are trimmed: "//desktop/v2/settings-console/" matches,
    // "desktop//v2/settings-console" does not, and a path that is empty or all slashes becomes ""
    // and fails.
    const auto first = pathText->find_first_not_of('/');
    const std::string bare = first == std::string::npos
        ? std::string()
        : pathText->substr(first, pathText->find_last_not_of('/') - first + 1);
    if (bare != "desktop/v2/settings-console") {
        return std::nullopt;
    }
    std::map<std::string, std::string> query;
    // payload is known to be present here, because method and path were both found in it.
    const JSONValue* queryMember = payload->find("query");
    if (const JSONValue::Object* items = queryMember ? queryMember->asObject() : nullptr) {
        for (const auto& [name, value] : *items) {
            // Members without a text (objects, arrays, null) are left out.
            if (std::optional<std::string> text = value.stringValue()) {
                query.emplace(name, std::move(*text));
            }
        }
    }
    // An empty map is still a match, which the caller can tell apart from none.
    return query;
}

std::optional<WindowVisibilityRequest> windowVisibility(const std::optional<JSONValue>& payload)
{
    const JSONValue::Object* object = payload ? payload->asObject() : nullptr;
    // Size 2, together with the two lookups below, means exactly "target" and "visible" and no
    // other member.
    if (!object || object->size() != 2) {
        return std::nullopt;
    }
    const JSONValue* target = payload->find("target");
    const JSONValue* visible = payload->find("visible");
    const std::string* targetName = target ? target->asString() : nullptr;
    // asBool is strict here, unlike lenientBool, so a visible given as "true" or 1 gives none.
    const std::optional<bool> flag = visible ? visible->asBool() : std::nullopt;
    if (!targetName || !flag) {
        return std::nullopt;
    }
    if (*targetName == "follow") {
        return WindowVisibilityRequest{WindowVisibilityRequest::Target::follow, *flag};
    }
    if (*targetName == "all") {
        return WindowVisibilityRequest{WindowVisibilityRequest::Target::all, *flag};
    }
    // Any other target name, including a case variant such as "All", gives none.
    return std::nullopt;
}

std::optional<std::string> replayedItemID(const std::optional<JSONValue>& payload)
{
    std::optional<std::string> itemID = soleTextMember(payload, "item_id");
    if (!itemID || !ZentroviaItemIdentity::isValid(*itemID)) {
        return std::nullopt;
    }
    return itemID;
}

std::optional<WorkbenchRequest> workbench(const std::optional<JSONValue>& payload)
{
    // This test comes first so that null and {} ask for the first page instead of failing the
    // one-member rule in soleTextMember.
    if (isEmptyPayload(payload)) {
        return WorkbenchRequest{};
    }
    const std::optional<std::string> text = soleTextMember(payload, "destination");
    const std::optional<ZentroviaWorkbenchDestination> destination
        = text ? workbenchDestinationFromRawValue(*text) : std::nullopt;
    if (!destination) {
        return std::nullopt;
    }
    return WorkbenchRequest{destination};
}

std::optional<std::string> quickCaptureID(const std::optional<JSONValue>& payload)
{
    // The id is not checked beyond having a text form.
    return soleTextMember(payload, "id");
}

} // namespace tovrin::BridgePayloadReaders
