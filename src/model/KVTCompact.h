#pragma once

#include "model/JSONValue.h"

#include <optional>
#include <string>

namespace tovrin {

// The compact member of a learning item: a short markdown body, read strictly.
// `decode` has three answers:
// - a compact with a body: the member holds a non-blank "body" text (kept exactly as sent);
// - a compact without a body: the member is absent or null, an empty object, or an object
//   whose "body" is absent, null or blank;
// - none: the member is unacceptable (not an object, a key other than "body", or a "body"
//   that is neither text nor null). Callers treat the item or payload as invalid.
struct KVTCompact {
    std::optional<std::string> body;

    // `member` is the item's compact member, nullptr when the item has none.
    static std::optional<KVTCompact> decode(const JSONValue* member);
    static std::optional<KVTCompact> decode(const std::optional<JSONValue>& member)
    {
        return decode(member ? &*member : nullptr);
    }
};

} // namespace tovrin
