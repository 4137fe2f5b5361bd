/*
 * Both functions read text with the strict address reader before building a QUrl from it.
 * `contains` reduces an address to its scheme, host and port and compares that with the origin.
 * `resolve` joins a reference onto the origin with Boost.URL and checks the result again before
 * returning it.
 */
#include "app/bridge/WebOrigin.h"

#include "client/BuildConfiguration.h"
#include "model/StrictAddress.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <string>

namespace tovrin::WebOrigin {

bool contains(const QUrl& origin, const QUrl& address)
{
    const std::string text = address.toString(QUrl::FullyEncoded).toStdString();
    const auto parsed = parseStrictAddress(text);
    if (!parsed || !parsed->has_scheme() || !parsed->has_authority() || parsed->encoded_host().empty()) {
        return false;
    }
    // Only scheme, host and port are compared; the user part never counts as the host.
    const std::string components = std::string(parsed->scheme()) + "://" + std::string(parsed->encoded_host_and_port());
    const QUrl reduced(QString::fromStdString(components), QUrl::StrictMode);
    if (!reduced.isValid() || reduced.host().isEmpty()) {
        return false;
    }
    return BuildConfiguration::sameOrigin(origin, reduced);
}

std::optional<QUrl> resolve(const QUrl& origin, std::string_view reference)
{
    const auto parsedReference = parseStrictAddress(reference);
    if (!parsedReference) {
        return std::nullopt;
    }
    const std::string originText = origin.toString(QUrl::FullyEncoded).toStdString();
    const auto base = boost::urls::parse_absolute_uri(originText);
    if (!base) {
        return std::nullopt;
    }
    boost::urls::url resolved;
    // Resolution itself can fail, and even a resolved address must still pass the strict form
    // check before it is accepted.
    if (!boost::urls::resolve(*base, *parsedReference, resolved) || !hasStrictAddressForm(resolved)) {
        return std::nullopt;
    }
    QUrl url(QString::fromStdString(std::string(resolved.buffer())), QUrl::StrictMode);
    // A result that Qt reads as relative is refused, so a caller always gets an absolute address.
    if (!url.isValid() || url.isRelative()) {
        return std::nullopt;
    }
    return url;
}

} // namespace tovrin::WebOrigin
