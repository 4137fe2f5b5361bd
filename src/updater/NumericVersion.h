#pragma once

#include <string>
#include <string_view>

namespace tovrin {

// Compares two version texts from the left: each run of decimal digits as one number by
// value, every other character as a character; where one text runs out first it is the
// smaller ("6.10.1" > "6.9.9", "14.0" < "14.0.0"). Negative, zero or positive as `a` is
// smaller than, equal to or greater than `b`.
int compareNumericVersions(std::string_view a, std::string_view b) noexcept;

// The running C library's version as major.minor.patch ("2.36" gives "2.36.0"): the system
// version a bundle's minimum is compared with.
std::string runningSystemVersion();

} // namespace tovrin
