#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovrin {

// The running system's version as three decimal numbers joined by "." ("12.0.0"): the
// distribution's version, else the kernel's, else "0.0.0". Read anew on every call.
std::string operatingSystemVersionText();

// The leading version numbers of a text ("22.04" -> "22.4.0", "6.1.0-13-amd64" -> "6.1.0"),
// at most three, missing ones written 0; none when the text does not begin with a number.
std::optional<std::string> versionNumbersText(std::string_view text);

} // namespace tovrin
