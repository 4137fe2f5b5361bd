#pragma once

#include <boost/url/url_view.hpp>

#include <optional>
#include <string_view>

namespace tovrin {

// The one reader of address texts behind every address rule of the client (audio addresses,
// update download addresses, the cursor's service origin): a URI reference by the generic
// syntax of RFC 3986, read with Boost.URL plus the two rules its reference parser (1.81)
// leaves out: a port holds digits only, and after an authority the path is empty or begins
// with "/". Without them "https://a.example:abc/x" would read as an empty port and the path
// "abc/x". None when the text is no such reference. The view points into `text`.
std::optional<boost::urls::url_view> parseStrictAddress(std::string_view text);

// True when an address already read keeps the two rules above (an address built with
// Boost.URL's own setters, or read by another parser, may not).
bool hasStrictAddressForm(boost::urls::url_view address) noexcept;

} // namespace tovrin
