/*
 * Accepts only the learning-start link: no query, user part, port or fragment, and the path
 * "/start" as written.
 */
#include "app/launch/KVTStartURLParser.h"

#include "app/launch/LaunchURLReader.h"

namespace tovrin {

bool KVTStartURLParser::accepts(std::string_view raw)
{
    const auto url = launch::readReference(raw);
    return url && launch::hasSchemeAndHost(*url, "kvt") && !url->has_userinfo() && !url->has_port()
        && std::string_view(url->encoded_path()) == "/start" && !url->has_query() && !url->has_fragment();
}

} // namespace tovrin
