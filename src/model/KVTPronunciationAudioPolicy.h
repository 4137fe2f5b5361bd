#pragma once

#include <boost/url/url.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin {

// Which pronunciation recordings the client will ever request, and which answers it will
// ever play.
class KVTPronunciationAudioPolicy {
public:
    KVTPronunciationAudioPolicy() = delete;

    // The largest announced answer length, inclusive (2 MiB).
    static constexpr std::int64_t maximumContentLength = 2'097'152;

    // What the policy reads of an HTTP answer.
    struct Response {
        std::int64_t statusCode = 0;
        // The absolute text of the answer's address (after redirects); none when unknown.
        std::optional<std::string> url;
        // The announced length in bytes; -1 when unknown.
        std::int64_t expectedContentLength = -1;
        std::optional<std::string> mimeType;
    };

    // The address to fetch: a text that `parseStrictAddress` reads as an absolute "https"
    // address (scheme compared case-insensitively) with a non-empty host and without user,
    // password or fragment. A delimiter with nothing after it ("https://@host", a trailing
    // "#") counts as the component being present. Port, path and query are not looked at
    // beyond the reader's own rules.
    static std::optional<boost::urls::url> url(std::optional<std::string_view> text);

    // A 2xx answer from an accepted address, announcing at most `maximumContentLength`
    // bytes (or nothing), with an "audio/" media type.
    static bool accepts(const Response& response);
};

} // namespace tovrin
