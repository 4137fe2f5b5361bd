#pragma once

#include <boost/url/url_view.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

// The query items and path segments of an address read from its raw text. Boost.URL 1.81's own
// views of them (`params()`, `segments()`) are not used: an empty query before a fragment
// ("x:?#") is counted there as two items, and walking them reads past the text. Pure
// functions; any text is safe to pass.

// One query item as written between two "&": the name before its first "=" and the rest as
// its value, each percent-decoded; no value when the item has no "=".
struct AddressQueryItem {
    std::string name;
    std::optional<std::string> value;
    friend bool operator==(const AddressQueryItem&, const AddressQueryItem&) = default;
};

// The text with every "%" followed by two hex digits replaced by the byte they name; "+" stays
// "+" and any other "%" stays as it is.
std::string percentDecoded(std::string_view encoded);

// The query items in order, empty ones kept: none without a query, one item with an empty
// name for an empty query ("?"), n + 1 items for a query with n "&".
std::vector<AddressQueryItem> addressQueryItems(const boost::urls::url_view& address);

// The path segments, percent-decoded, as RFC 3986 splits the path at "/": a leading "/" opens
// no segment ("/" alone has none, "/a/" has "a" and ""), and an empty path has none.
std::vector<std::string> addressPathSegments(const boost::urls::url_view& address);

} // namespace tovrin
