#pragma once

#include "model/JSONValue.h"

#include <array>
#include <optional>
#include <string_view>

namespace tovrin {

// Sensitivity of the quick-capture gesture. The text of each case is its name.
enum class KVTShakeSensitivity { high, medium, low, off };

inline constexpr std::array<KVTShakeSensitivity, 4> allShakeSensitivities{
    KVTShakeSensitivity::high, KVTShakeSensitivity::medium, KVTShakeSensitivity::low, KVTShakeSensitivity::off};

// "high", "medium", "low" or "off".
std::string_view rawValue(KVTShakeSensitivity sensitivity) noexcept;

// Strict form: the case whose text equals `text` exactly (case-sensitive), none otherwise.
// Readers that must refuse an unlisted value use this.
std::optional<KVTShakeSensitivity> shakeSensitivityFromRawValue(std::string_view text) noexcept;

// Lenient form of the stored and exchanged value: a string naming a case gives that case;
// any other string, and any value that is not a string, gives `high`.
KVTShakeSensitivity decodeShakeSensitivity(const JSONValue& value) noexcept;

// The case's text as one JSON string.
JSONValue encode(KVTShakeSensitivity sensitivity);

} // namespace tovrin
