/*
 * Maps the four sensitivity cases to their texts and back. The strict lookup scans
 * `allShakeSensitivities` through `rawValue`. The lenient decoder falls back to `high`, and
 * `encode` writes the text as a JSON string.
 */
#include "model/KVTShakeSensitivity.h"

namespace tovrin {

std::string_view rawValue(KVTShakeSensitivity sensitivity) noexcept
{
    switch (sensitivity) {
    case KVTShakeSensitivity::high:
        return "high";
    case KVTShakeSensitivity::medium:
        return "medium";
    case KVTShakeSensitivity::low:
        return "low";
    case KVTShakeSensitivity::off:
        return "off";
    }
    // Reached only for a value outside the four cases, which then reads as "high".
    return "high";
}

std::optional<KVTShakeSensitivity> shakeSensitivityFromRawValue(std::string_view text) noexcept
{
    for (const auto sensitivity : allShakeSensitivities) {
        // Exact comparison: "High" or " high" gives none.
        if (rawValue(sensitivity) == text) {
            return sensitivity;
        }
    }
    return std::nullopt;
}

KVTShakeSensitivity decodeShakeSensitivity(const JSONValue& value) noexcept
{
    // A non-string, or a string naming no case, falls through to `high`.
    if (const auto* text = value.asString()) {
        if (const auto sensitivity = shakeSensitivityFromRawValue(*text)) {
            return *sensitivity;
        }
    }
    return KVTShakeSensitivity::high;
}

JSONValue encode(KVTShakeSensitivity sensitivity)
{
    return JSONValue(rawValue(sensitivity));
}

} // namespace tovrin
