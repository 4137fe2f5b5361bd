/*
 * Gatekeeps pronunciation audio. `url` decides whether a text may be fetched, and `accepts`
 * decides whether an HTTP answer may be played. `accepts` runs `url` again on the answer's final
 * address, so a redirect to a refused address is rejected.
 */
#include "model/KVTPronunciationAudioPolicy.h"

#include "model/StrictAddress.h"
#include "model/Unicode.h"

namespace tovrin {

std::optional<boost::urls::url> KVTPronunciationAudioPolicy::url(std::optional<std::string_view> text)
{
    if (!text) {
        return std::nullopt;
    }
    const auto parsed = parseStrictAddress(*text);
    if (!parsed) {
        return std::nullopt;
    }
    const boost::urls::url_view& view = *parsed;
    // The scheme is lower-cased first, so "HTTPS" passes; "http" and a missing scheme fail.
    if (!view.has_scheme() || lowercased(view.scheme()) != "https") {
        return std::nullopt;
    }
    if (!view.has_authority() || view.encoded_host().empty()) {
        return std::nullopt;
    }
    // The raw components: "@" alone is a present (empty) user, ":" inside it a password,
    // and a lone "#" a present (empty) fragment.
    if (view.has_userinfo() || view.has_password() || view.has_fragment()) {
        return std::nullopt;
    }
    return boost::urls::url(view);
}

bool KVTPronunciationAudioPolicy::accepts(const Response& response)
{
    // Any status outside 200–299 is refused, including the default 0.
    if (response.statusCode < 200 || response.statusCode > 299) {
        return false;
    }
    if (!response.url || !url(*response.url)) {
        return false;
    }
    // Unknown length (-1) passes, as does exactly 2'097'152; one byte more fails.
    if (response.expectedContentLength > maximumContentLength) {
        return false;
    }
    if (!response.mimeType) {
        return false;
    }
    // The media type is lower-cased, so "Audio/MPEG" passes; anything after the "audio/" prefix is
    // not examined.
    return lowercased(*response.mimeType).starts_with("audio/");
}

} // namespace tovrin
