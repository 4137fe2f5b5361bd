#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin {

// A point in time. Records keep dates in whole seconds when they are written. The clock counts
// nanoseconds in 64 bits: it holds the whole seconds from 1677-09-21T00:12:44Z to
// 2262-04-11T23:47:16Z.
using Date = std::chrono::system_clock::time_point;

// "2026-12-14T09:30:05Z": UTC, suffix "Z", whole seconds (the fraction is dropped, rounding
// towards the past; within the clock's first second, up to its first whole second, so that
// every text written reads back).
std::string formatInternetDateTime(Date date);

// Reads an internet date-time "YYYY-MM-DDTHH:MM:SS" followed by "Z" or a "+HH:MM" /
// "-HH:MM" offset. Fractional seconds are refused, as are out-of-range fields and a date the
// clock does not hold.
std::optional<Date> parseInternetDateTime(std::string_view text);

// The date truncated to whole seconds, as formatInternetDateTime writes it.
Date wholeSeconds(Date date);

} // namespace tovrin
