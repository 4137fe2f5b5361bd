#include "client/QueryEncoding.h"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

namespace tovrin {

std::string percentEncodedQueryPart(std::string_view text)
{
    // Every byte but the unreserved characters, so that "&", "=", "+" and "#" stay data.
    return boost::urls::encode(text, boost::urls::unreserved_chars);
}

std::string encodedQuery(const std::vector<QueryItem>& items)
{
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) {
            out.push_back('&');
        }
        out += percentEncodedQueryPart(item.name);
        out.push_back('=');
        out += percentEncodedQueryPart(item.value);
    }
    return out;
}

} // namespace tovrin
