#pragma once

#include "model/AddressComponents.h"

#include <boost/url/url_view.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::launch {

// Shared helpers of the launch parsers (not for other callers).

// One query item: its name and value percent-decoded with "+" kept; no value without "=".
using QueryItem = AddressQueryItem;

// ASCII lower-casing and comparison; other bytes are compared as they are.
std::string lowerASCII(std::string_view text);
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b);

// The reference the raw text reads as (a URI or a relative reference), or none. The view
// points into `raw`.
std::optional<boost::urls::url_view> readReference(std::string_view raw);

// True when the reference's scheme is "zentrovia" and it has an authority whose host (as
// written) is `host`, both ignoring ASCII case.
bool hasSchemeAndHost(const boost::urls::url_view& url, std::string_view host);

// The query items in order, read from the raw query text; none without a query. An empty query
// ("?") is one item with an empty name, also before a fragment ("?#").
std::vector<QueryItem> queryItems(const boost::urls::url_view& url);

} // namespace tovrin::launch
