#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovrin::launch {

// Reading of launch links from the raw text the desktop hands over, with one strict RFC 3986
// reader (a relative reference is read too; nothing is resolved or normalised). Pure functions.

// The scheme every launch link of the client carries, compared in lower case.
inline constexpr std::string_view scheme = "zentrovia";

// True when the text reads as a reference whose scheme, lower-cased, is "zentrovia".
bool hasClientScheme(std::string_view raw);

// The operation a link names: its host, lower-cased; without a host (or with an empty one) the
// first path segment after a leading "/", lower-cased; otherwise, or when the text does not
// read, the empty text.
std::string operationHost(std::string_view raw);

// The value of the first query item whose name equals `name` ignoring ASCII case,
// percent-decoded ("+" stays "+"), then trimmed of Unicode white space and line breaks at both
// ends (it may then be empty). None when no item has that name, when that item has no "=" or
// when the text does not read. Safe on any text.
std::optional<std::string> queryValue(std::string_view name, std::string_view raw);

} // namespace tovrin::launch
