#pragma once

#include "model/JSONValue.h"
#include "model/ZentroviaUserState.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tovrin {

// One learning item of a batch. The decoder tolerates three kinds of untidy data instead of
// failing: a "compact" payload member that holds no body is dropped, an "item_type" that is
// no text becomes the empty text, and unusable "path_titles" become none. Everything else
// is strict. `isUsable` decides whether the item may be shown at all.
struct KVTBatchItem {
    std::string itemID;
    std::string title;
    std::string contentSchema;
    JSONValue payload;
    std::optional<ZentroviaUserState> userState;
    std::optional<JSONValue> phonetic; // present null stays a present `null`
    std::optional<JSONValue> senses; // present null stays a present `null`
    std::optional<std::string> itemType;
    std::optional<std::string> plainTextProjection;
    std::optional<std::vector<std::string>> pathTitles;

    static constexpr std::size_t maximumPathTitles = 128;
    static constexpr const char* wordItemType = "word";
    static constexpr const char* wordPayloadSchema = "word_payload_v2";

    // DecodingError for a missing or mistyped required member, a mistyped
    // "plain_text_projection" or an undecodable "user_state".
    static KVTBatchItem decodeOrThrow(const JSONValue& value);
    // The same, taking the texts and the payload out of `value` instead of copying them;
    // `value` is left valid but unspecified, also when it throws.
    static KVTBatchItem decodeOrThrow(JSONValue&& value);
    static std::optional<KVTBatchItem> decode(const JSONValue& value);
    // Snake_case keys; optional members only when present. A "compact" payload member that
    // holds no body is left out.
    JSONValue encode() const;

    // The item id is valid, it is a word item, title and schema are not blank, a word payload
    // reads with the item's title, the compact member is acceptable and the learning state
    // belongs to the item with a valid level.
    bool isUsable() const;

    friend bool operator==(const KVTBatchItem& lhs, const KVTBatchItem& rhs);
};

} // namespace tovrin
