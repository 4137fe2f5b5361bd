/*
 * Splits an address's raw query and path text by hand and percent-decodes each piece. split keeps
 * empty pieces, so the counts of items and segments follow the separators exactly.
 */
#include "model/AddressComponents.h"

#include "model/HexDigit.h"

namespace tovrin {

namespace {

// The pieces of `text` between the separators, empty pieces kept; one piece for an empty text.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        // The last piece runs to the end of the text: "a&" gives "a" and "", and "" gives one
        // empty piece.
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

std::string percentDecoded(std::string_view encoded)
{
    std::string decoded;
    decoded.reserve(encoded.size());
    for (std::size_t index = 0; index < encoded.size(); ++index) {
        // Two characters must follow the "%", so a trailing "%4" is copied as it stands.
        if (encoded[index] == '%' && index + 2 < encoded.size()) {
            const int high = hexDigitValue(encoded[index + 1]);
            const int low = hexDigitValue(encoded[index + 2]);
            if (high >= 0 && low >= 0) {
                // The two digits make one byte: "%2F" gives 2 * 16 + 15 = 47, which is "/".
                decoded.push_back(char(high * 16 + low));
                index += 2;
                continue;
            }
        }
        decoded.push_back(encoded[index]);
    }
    return decoded;
}

std::vector<AddressQueryItem> addressQueryItems(const boost::urls::url_view& address)
{
    std::vector<AddressQueryItem> items;
    if (!address.has_query()) {
        return items;
    }
    const std::string_view query(address.encoded_query().data(), address.encoded_query().size());
    for (const std::string_view piece : split(query, '&')) {
        AddressQueryItem item;
        // Only the first "=" splits: "a=b=c" gives the name "a" and the value "b=c".
        const std::size_t equals = piece.find('=');
        item.name = percentDecoded(piece.substr(0, equals));
        if (equals != std::string_view::npos) {
            item.value = percentDecoded(piece.substr(equals + 1));
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<std::string> addressPathSegments(const boost::urls::url_view& address)
{
    std::vector<std::string> segments;
    std::string_view path(address.encoded_path().data(), address.encoded_path().size());
    // Only one leading "/" is dropped: "/a/b" gives "a" and "b", while "//a" still gives "" and
    // "a".
    if (!path.empty() && path.front() == '/') {
        path.remove_prefix(1);
    }
    if (path.empty()) {
        return segments;
    }
    for (const std::string_view piece : split(path, '/')) {
        segments.push_back(percentDecoded(piece));
    }
    return segments;
}

} // namespace tovrin
