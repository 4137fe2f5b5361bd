/*
 * Shared helpers for the launch-link readers: one parse of the raw text into a Boost.URL view,
 * ASCII-only letter case for schemes, hosts and names, and query items read from the raw query
 * text. The view refers to the caller's text, so that text must outlive it.
 */
#include "app/launch/LaunchURL.h"

#include "app/launch/LaunchURLReader.h"

#include "model/Unicode.h"

#include <boost/url/parse.hpp>

#include <algorithm>

namespace tovrin::launch {

std::string lowerASCII(std::string_view text)
{
    std::string lowered(text);
    // Only A to Z change; bytes of UTF-8 sequences pass unchanged.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return lowered;
}

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b)
{
    // The size check skips both copies when the lengths differ.
    return a.size() == b.size() && lowerASCII(a) == lowerASCII(b);
}

std::optional<boost::urls::url_view> readReference(std::string_view raw)
{
    auto parsed = boost::urls::parse_uri_reference(boost::core::string_view(raw.data(), raw.size()));
    if (!parsed) {
        return std::nullopt;
    }
    return *parsed;
}

bool hasSchemeAndHost(const boost::urls::url_view& url, std::string_view host)
{
    // The host is compared encoded, so "k%76t" does not match "kvt"; "zentrovia:kvt" has no
    // authority and fails.
    return url.has_scheme() && equalsIgnoringASCIICase(std::string_view(url.scheme()), scheme) && url.has_authority()
        && equalsIgnoringASCIICase(std::string_view(url.encoded_host()), host);
}

std::vector<QueryItem> queryItems(const boost::urls::url_view& url)
{
    // Read from the raw query text, never through Boost.URL's parameter view (see
    // AddressComponents.h); "+" is an ordinary character in these links, never a space.
    return addressQueryItems(url);
}

bool hasClientScheme(std::string_view raw)
{
    const auto url = readReference(raw);
    return url && url->has_scheme() && equalsIgnoringASCIICase(std::string_view(url->scheme()), scheme);
}

std::string operationHost(std::string_view raw)
{
    const auto url = readReference(raw);
    if (!url) {
        return {};
    }
    if (url->has_authority() && !url->encoded_host().empty()) {
        return lowerASCII(std::string_view(url->encoded_host()));
    }
    const std::string_view path(url->encoded_path());
    if (path.empty() || path.front() != '/') {
        return {};
    }
    const std::string_view rest = path.substr(1);
    return lowerASCII(rest.substr(0, rest.find('/')));
}

std::optional<std::string> queryValue(std::string_view name, std::string_view raw)
{
    const auto url = readReference(raw);
    if (!url) {
        return std::nullopt;
    }
    for (const auto& item : queryItems(*url)) {
        if (equalsIgnoringASCIICase(item.name, name)) {
            // Only the first matching item counts: "code&code=a" yields none, not "a".
            if (!item.value) {
                return std::nullopt;
            }
            return trimmed(*item.value);
        }
    }
    return std::nullopt;
}

} // namespace tovrin::launch
