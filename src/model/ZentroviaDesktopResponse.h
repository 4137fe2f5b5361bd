#pragma once

#include "model/JSONValue.h"
#include "model/ZentroviaAllocation.h"
#include "model/ZentroviaItem.h"

#include <optional>

namespace tovrin {

// The answer of the bootstrap call and of the older next-words call: the user's current
// library and the older word allocation handed out for it, each optional. Nothing is
// checked beyond decoding: an unusable allocation is delivered as it came.
struct ZentroviaDesktopResponse {
    std::optional<ZentroviaItem> currentLibrary;
    std::optional<ZentroviaAllocation> allocation;

    // Absent or null gives none; a present value that does not decode fails the answer.
    static ZentroviaDesktopResponse decodeOrThrow(const JSONValue& value);
    static std::optional<ZentroviaDesktopResponse> decode(const JSONValue& value);
    JSONValue encode() const;

    friend bool operator==(const ZentroviaDesktopResponse& lhs, const ZentroviaDesktopResponse& rhs) = default;
};

} // namespace tovrin
