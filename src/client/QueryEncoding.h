#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovrin {

// One query item of a request address.
struct QueryItem {
    std::string name;
    std::string value;
};

// A query component from the items, in order: "name=value" joined by "&". Every byte of a
// name or value other than the unreserved characters (A-Z a-z 0-9 - . _ ~) is percent-encoded,
// so no "&", "=", "+", "#" or "%" in a value can change what the query says.
std::string encodedQuery(const std::vector<QueryItem>& items);
std::string percentEncodedQueryPart(std::string_view text);

} // namespace tovrin
