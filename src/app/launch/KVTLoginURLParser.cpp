/*
 * Parses the link once, rejects a user part, port, fragment or any path but "/", then checks item
 * names exactly before reading values through case-blind `queryValue`.
 */
#include "app/launch/KVTLoginURLParser.h"

#include "app/launch/LaunchURL.h"
#include "app/launch/LaunchURLReader.h"
#include "model/Identifiers.h"

namespace tovrin {

std::optional<KVTLoginURLParser::Form> KVTLoginURLParser::read(std::string_view raw)
{
    const auto url = launch::readReference(raw);
    if (!url || url->has_userinfo() || url->has_port() || url->has_fragment()) {
        return std::nullopt;
    }
    const std::string_view path(url->encoded_path());
    if (!path.empty() && path != "/") {
        return std::nullopt;
    }
    const auto items = launch::queryItems(*url);
    // The id is looked up ignoring case, as the code is; the names themselves must be exact.
    const auto positionRequestID = launch::queryValue("position_request_id", raw);
    // An id item without "=" gives none here, so "code=a&position_request_id" has two items
    // against one expected and is rejected; so is a second "code".
    if (items.size() != (positionRequestID ? 2U : 1U)) {
        return std::nullopt;
    }
    std::size_t codes = 0;
    for (const auto& item : items) {
        if (item.name == "code") {
            ++codes;
        } else if (item.name != "position_request_id") {
            return std::nullopt;
        }
    }
    if (codes != 1 || (positionRequestID && !isLowercaseUUID(*positionRequestID))) {
        return std::nullopt;
    }
    // After the checks, only one item matches "code" ignoring case, so this reads it; with no "="
    // the code is empty.
    return Form{launch::queryValue("code", raw).value_or(std::string()), positionRequestID};
}

} // namespace tovrin
