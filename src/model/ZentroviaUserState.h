#pragma once

#include "model/JSONValue.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tovrin {

// The user's learning state of one item as the service sends it. The time stamps and
// counters are carried unchanged; only the level is checked and labelled.
struct ZentroviaUserState {
    std::string itemID;
    std::int64_t familiarity = 0;
    bool isFavorite = false;
    std::int64_t seenCount = 0;
    std::int64_t lastSeenAt = 0;
    std::int64_t remindAt = 0;
    bool persisted = false;
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;
    std::optional<std::int64_t> degree;
    std::optional<std::string> stateKey;

    // Tolerant decoder: defaults for the optional members, DecodingError otherwise.
    static ZentroviaUserState decodeOrThrow(const JSONValue& value);
    static std::optional<ZentroviaUserState> decode(const JSONValue& value);
    JSONValue encode() const;

    // The level lies on its scale: degree 1–5 when the state key is "degree", else
    // familiarity 0–5.
    bool hasValidLevel() const noexcept;
    // "熟悉度 N" of the degree scale only, else "未记录".
    std::string kvtDegreeLabel() const;
    // "熟悉度 N" of the degree scale, else of a persisted familiarity 1–5, else "未记录".
    std::string familiarityLabel() const;

    friend bool operator==(const ZentroviaUserState& lhs, const ZentroviaUserState& rhs);
};

// "熟悉度 " followed by level − 1.
std::string kvtFamiliarityLabelText(std::int64_t level);
inline constexpr const char* kvtNotRecordedLabel = "未记录";

} // namespace tovrin
