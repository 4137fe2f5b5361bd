#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tovrin {

// Layout of the floating word window. The text of each case is its JSON form and identity.
enum class FloatingDisplayMode { single, twoLine, split };

inline constexpr std::array<FloatingDisplayMode, 3> allFloatingDisplayModes{
    FloatingDisplayMode::single, FloatingDisplayMode::twoLine, FloatingDisplayMode::split};

// "single", "two-line" or "split".
std::string_view rawValue(FloatingDisplayMode mode) noexcept;

// Exactly one of the three texts (case-sensitive); none for any other text.
std::optional<FloatingDisplayMode> floatingDisplayModeFromRawValue(std::string_view text) noexcept;

} // namespace tovrin
