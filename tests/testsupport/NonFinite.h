#pragma once

#include <limits>

namespace tovrin::test {

// The values that are not finite numbers, by short names for tables of cases.
inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();
inline constexpr double infinity = std::numeric_limits<double>::infinity();

} // namespace tovrin::test
