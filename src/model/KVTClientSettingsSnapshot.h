#pragma once

#include "model/AppSettings.h"
#include "model/FloatingDisplayMode.h"
#include "model/JSONValue.h"
#include "model/KVTShakeSensitivity.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tovrin {

// The validated form of the settings page's payload and the bridge between that payload
// and the settings record. The page's payload has grown over eleven schema versions; any
// of them is read, and schemas 8 to 11 are written.
class KVTClientSettingsSnapshot {
public:
    static constexpr std::int64_t latestSchema = 11;
    // Degree colour of a payload that predates it, and of a record that has none.
    static constexpr const char* defaultDegreeColor = "#72D6A7";

    FloatingDisplayMode displayMode = FloatingDisplayMode::twoLine;
    std::int64_t intervalSeconds = 0;
    bool followCursor = false;
    // This and the four optional values below are unset only when read from a payload whose
    // schema lacks their key; an unset value leaves the record's field as it was.
    std::optional<KVTShakeSensitivity> shakeSensitivity;
    bool randomOrder = false;
    bool flashOnWordChange = false;
    bool autoPlayPronunciation = false;
    std::optional<std::string> followToggleShortcut;
    std::optional<std::string> hideAllShortcut;
    std::optional<std::string> hideFollowShortcut;
    std::optional<bool> hideAllOnBottomLeftCorner;
    std::optional<bool> followDegreeVisible;
    std::optional<std::int64_t> followWindowTransparency;
    std::optional<std::int64_t> floatingWindowTransparency;
    std::int64_t flashCount = 0;
    bool playbackControlsVisible = false;
    std::int64_t windowOffsetX = 0;
    std::int64_t windowOffsetY = 0;
    std::int64_t fontSize = 0;
    std::int64_t meaningFontSize = 0;
    std::string wordColor;
    std::string phoneticColor;
    std::string meaningColor;
    std::string degreeColor;
    std::string backgroundColor;

    // The page-editable values of a record: unset values filled in, flash count, both
    // transparencies and the meaning font size brought into the page's ranges, everything
    // else copied unchecked.
    explicit KVTClientSettingsSnapshot(const AppSettings& settings);

    // The snapshot a payload of schema 1 to 11 describes; none when the payload breaks any
    // rule of its schema (key set, types, ranges, colours, shortcuts).
    static std::optional<KVTClientSettingsSnapshot> fromPayload(const JSONValue& payload);

    // The schema 11 payload, 26 keys.
    JSONValue payload() const;
    // The payload cut down to `schema` (11 or more: unchanged; 10; 9; 8 or less: schema 8).
    JSONValue payload(std::int64_t schema) const;

    // The schema to answer the page's read request in: 8 for no payload, null or an empty
    // object; 9, 10 or 11 for exactly {"schema_version": n}; none for anything else.
    static std::optional<std::int64_t> requestedSchema(const std::optional<JSONValue>& request);

    // `settings` with the snapshot written into it. Unset optional values leave the
    // record's fields; fields the page does not edit are never touched.
    AppSettings applying(AppSettings settings) const;

    friend bool operator==(const KVTClientSettingsSnapshot& lhs, const KVTClientSettingsSnapshot& rhs);

private:
    KVTClientSettingsSnapshot() = default;
};

} // namespace tovrin
