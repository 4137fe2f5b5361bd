#pragma once

#include "model/FloatingDisplayMode.h"
#include "model/JSONValue.h"
#include "model/KVTShakeSensitivity.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tovrin {

// The user's settings: a plain value whose JSON keys are the field names. No range or
// format is checked here; each value is bounded where it is used.
struct AppSettings {
    bool floatingWindowEnabled = true;
    bool followCursor = true;
    std::optional<KVTShakeSensitivity> shakeSensitivity = KVTShakeSensitivity::off;
    bool randomOrder = false;
    bool paused = false;
    bool flashOnWordChange = true;
    std::optional<bool> autoPlayPronunciation;
    std::optional<std::string> followToggleShortcut;
    std::optional<std::string> hideAllShortcut;
    std::optional<std::string> hideFollowShortcut;
    bool hideAllOnBottomLeftCorner = true;
    bool followDegreeVisible = false;
    std::optional<std::int64_t> followWindowTransparency;
    std::optional<std::int64_t> floatingWindowTransparency;
    std::optional<std::int64_t> flashCount = 2;
    std::optional<bool> playbackControlsVisible;
    FloatingDisplayMode displayMode = FloatingDisplayMode::twoLine;
    std::int64_t intervalSeconds = 3;
    std::int64_t windowOffsetX = 50;
    std::int64_t windowOffsetY = 40;
    std::string fontFamily = ".AppleSystemUIFont";
    std::int64_t fontSize = 22;
    std::optional<std::int64_t> meaningFontSize;
    std::string wordColor = "#FFD769";
    std::string phoneticColor = "#8BB4F8";
    std::string meaningColor = "#E8ECF1";
    std::optional<std::string> degreeColor;
    std::string backgroundColor = "#1C2026";
    std::optional<double> meaningWindowX;
    std::optional<double> meaningWindowY;
    std::optional<std::string> meaningWindowScreenID;
    std::optional<double> meaningWindowRelativeX;
    std::optional<double> meaningWindowRelativeY;
    std::optional<double> floatingWindowCompactWidth;
    std::optional<double> floatingWindowCompactHeight;
    std::optional<double> floatingWindowExpandedWidth;
    std::optional<double> floatingWindowExpandedHeight;
    bool automaticUpdateChecks = true;
    std::optional<bool> requiresExplicitLogin;

    // What the lenient decoder puts into a field whose key is absent, null or unreadable,
    // where that differs from the default above.
    static constexpr std::int64_t windowOffsetXFallback = 18;
    static constexpr std::int64_t windowOffsetYFallback = 22;

    // Lenient decoder: every absent, null or unreadable field takes its fallback, an
    // unreadable shake sensitivity reads as high. Throws DecodingError only when the value
    // is not an object or `requiresExplicitLogin` holds something other than a boolean or null.
    static AppSettings decodeOrThrow(const JSONValue& value);
    static std::optional<AppSettings> decode(const JSONValue& value);
    // Every non-optional field, and each optional one that is set; never a null.
    JSONValue encode() const;

    bool resolvedAutoPlayPronunciation() const noexcept { return autoPlayPronunciation.value_or(true); }
    bool resolvedRequiresExplicitLogin() const noexcept { return requiresExplicitLogin.value_or(false); }

    friend bool operator==(const AppSettings& lhs, const AppSettings& rhs);
};

} // namespace tovrin
