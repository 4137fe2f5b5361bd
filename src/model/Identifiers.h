#pragma once

#include <string>
#include <string_view>

namespace tovrin {

// A new random (version 4) UUID in lower-case text form, e.g. "3f2c…-…".
std::string makeLowercaseUUID();

// True for exactly the form `makeLowercaseUUID` makes: 8-4-4-4-12 lower-case hex digits.
bool isLowercaseUUID(std::string_view text) noexcept;

// True for a UUID text in either case (8-4-4-4-12 hex digits).
bool isUUID(std::string_view text) noexcept;

} // namespace tovrin
