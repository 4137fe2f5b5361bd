#pragma once

#include "client/ZentroviaWorkbenchDestination.h"
#include "model/AppSettings.h"
#include "model/JSONValue.h"

#include <map>
#include <optional>
#include <string>

namespace tovrin::BridgePayloadReaders {

// Readers of the payloads the hosted pages send with the bridge's commands. Pure functions:
// each takes the payload as the page sent it (none when the message had no payload) and never
// throws for any payload.

// Absent, null, or an object without members.
bool isEmptyPayload(const std::optional<JSONValue>& payload);

// The floating-settings object ("applyFloatingSettingsLocal", "saveFloatingSettings") merged
// onto `current`. The payload must be an object; each known member it holds replaces its field
// when readable and is skipped otherwise: flags as a bool, a non-zero number or the texts
// "true"/"false"; numbers as exact integers (also as text); texts as text (numbers and flags in
// their text form), "font_family" only when not empty; "display_mode" only as a known mode.
// Unknown members are ignored, and fields without a member keep their value from `current`.
// None when the payload is not an object or the merged settings break the range and colour
// rules (interval 1-3600 s, offsets -400-400, font sizes 8-42, flash count 1-3, every colour
// "#RRGGBB" with the default degree colour standing in for an unset one).
std::optional<AppSettings> floatingSettings(const std::optional<JSONValue>& payload, const AppSettings& current);

// The floating-settings object the client gives the pages: every field floatingSettings reads,
// numbers as JSON numbers; a flash count clamped to 1-3 (3 when unset), the meaning font size
// clamped to 8-42 (the font size less 3 when unset), controls shown and the default degree
// colour when unset. Written of settings that keep the rules floatingSettings holds and have a
// font family, it reads back onto any settings as settings that write it again.
JSONValue floatingSettingsPayload(const AppSettings& settings);

// The query of a "desktopApi" request: the payload's "method" must read as text equal to "GET"
// in any case, and its "path" as text that is "desktop/v2/settings-console" with any number of
// '/' before and after; then the text form of every member of an object "query" (members that
// have none, objects, arrays and null, are left out; no query or one that is not an object is
// an empty query). None for any other payload.
std::optional<std::map<std::string, std::string>> desktopAPIQuery(const std::optional<JSONValue>& payload);

// The windows a "setWindowVisibility" request shows or hides.
struct WindowVisibilityRequest {
    enum class Target { follow, all };
    Target target;
    bool visible;
    friend bool operator==(const WindowVisibilityRequest&, const WindowVisibilityRequest&) = default;
};

// Exactly the two members "target" (the text "follow" or "all") and "visible" (a bool); none for
// any other payload.
std::optional<WindowVisibilityRequest> windowVisibility(const std::optional<JSONValue>& payload);

// The item of a "replayRecentWord" request: the text form of the only member "item_id" when it
// is a valid item identity; none for any other payload.
std::optional<std::string> replayedItemID(const std::optional<JSONValue>& payload);

// The page an "openZentroviaWorkbench" request opens.
struct WorkbenchRequest {
    // None: the workbench's own first page.
    std::optional<ZentroviaWorkbenchDestination> destination;
    friend bool operator==(const WorkbenchRequest&, const WorkbenchRequest&) = default;
};

// An empty payload (see isEmptyPayload) asks for no destination; otherwise the text form of the
// only member "destination" must name one. None for any other payload.
std::optional<WorkbenchRequest> workbench(const std::optional<JSONValue>& payload);

// The capture a "getKVTQuickCapture" or "submitKVTQuickCapture" request names: the text form of
// the only member "id"; none for any other payload.
std::optional<std::string> quickCaptureID(const std::optional<JSONValue>& payload);

} // namespace tovrin::BridgePayloadReaders
