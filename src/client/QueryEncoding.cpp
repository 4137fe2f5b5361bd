#include "client/QueryEncoding.h"

namespace tovrin {

std::string percentEncodedQueryPart(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')
            || (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (unreserved) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0x0F]);
        }
    }
    return out;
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
