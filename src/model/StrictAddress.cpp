/*
 * Adds two checks on top of Boost.URL's generic reference parser: parseStrictAddress reads the
 * text and then runs hasStrictAddressForm, which can also vet addresses obtained elsewhere.
 */
#include "model/StrictAddress.h"

#include <boost/url/parse.hpp>

#include <algorithm>

namespace tovrin {

bool hasStrictAddressForm(boost::urls::url_view address) noexcept
{
    if (address.has_port()) {
        const auto port = address.port();
        // An empty port passes, since all_of holds on no characters; any non-digit fails.
        if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
    }
    // path-abempty: after "//authority" the path is empty or starts with "/".
    if (address.has_authority()) {
        const auto path = address.encoded_path();
        if (!path.empty() && path.front() != '/') {
            return false;
        }
    }
    return true;
}

std::optional<boost::urls::url_view> parseStrictAddress(std::string_view text)
{
    const auto parsed = boost::urls::parse_uri_reference(text);
    if (!parsed || !hasStrictAddressForm(*parsed)) {
        return std::nullopt;
    }
    return *parsed;
}

} // namespace tovrin
