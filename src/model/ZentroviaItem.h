#pragma once

#include "model/JSONValue.h"

#include <optional>
#include <string>

namespace tovrin {

// One item of the service in its general form; the user's current library arrives as one.
// Nothing is checked or trimmed here: users check what they rely on.
struct ZentroviaItem {
    std::string itemID;
    std::string itemType;
    std::string title;
    JSONValue payload; // any JSON value, null included

    // All four keys are required; a text key that is null or of another type fails, and
    // "payload" may be any value but must be present. DecodingError otherwise.
    static ZentroviaItem decodeOrThrow(const JSONValue& value);
    static std::optional<ZentroviaItem> decode(const JSONValue& value);
    JSONValue encode() const;

    friend bool operator==(const ZentroviaItem& lhs, const ZentroviaItem& rhs);
};

} // namespace tovrin
