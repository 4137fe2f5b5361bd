/*
 * Decodes the compact member strictly: absent, null or empty input gives a compact without a body,
 * any key but "body" or a non-text body rejects it, and a blank body counts as none.
 */
#include "model/KVTCompact.h"

#include "model/Unicode.h"

namespace tovrin {

std::optional<KVTCompact> KVTCompact::decode(const JSONValue* member)
{
    if (member == nullptr || member->isNull()) {
        return KVTCompact{};
    }
    const auto* object = member->asObject();
    if (object == nullptr) {
        return std::nullopt;
    }
    // Keys are checked before "body" is looked up, so a valid body next to any other key still
    // rejects the member.
    for (const auto& [key, value] : *object) {
        if (key != "body") {
            return std::nullopt;
        }
    }
    const auto body = object->find("body");
    if (body == object->end() || body->second.isNull()) {
        return KVTCompact{};
    }
    const auto* text = body->second.asString();
    if (text == nullptr) {
        return std::nullopt;
    }
    if (isBlank(*text)) {
        return KVTCompact{};
    }
    return KVTCompact{*text};
}

} // namespace tovrin
