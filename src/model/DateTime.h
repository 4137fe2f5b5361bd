#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin {

// A point in time. Records keep dates in whole seconds when they are written.
using Date = std::chrono::system_clock::time_point;

// "2026-12-14T09:30:05Z": UTC, suffix "Z", whole seconds (the fraction is dropped, rounding
// towards the past).
std::string formatInternetDateTime(Date date);

// Reads an internet date-time "YYYY-MM-DDTHH:MM:SS" followed by "Z" or a "+HH:MM" /
// "-HH:MM" offset. Fractional seconds are refused, as are out-of-range fields.
std::optional<Date> parseInternetDateTime(std::string_view text);

// The date truncated to whole seconds (towards the past).
Date wholeSeconds(Date date);

} // namespace tovrin
