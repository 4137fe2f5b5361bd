#pragma once

#include "model/JSONValue.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

// The scope of a batch: a path of item ids, its root, and the item with which the service
// continues. Exchanged with the service and stored inside the batch state with these keys.
struct KVTBatchContext {
    std::vector<std::string> scopePathItemIDs;
    std::string scopeRootItemID;
    std::optional<std::string> nextItemID;

    // Strict: the path a list of strings, the root a string, the next item an optional
    // string. DecodingError otherwise.
    static KVTBatchContext decodeOrThrow(const JSONValue& value);
    static std::optional<KVTBatchContext> decode(const JSONValue& value);
    JSONValue encode() const;

    // A non-empty path of distinct item ids, a root on it, and a next item that is absent
    // or an item id (it need not lie on the path).
    bool isUsable() const;
    // The same check on the parts, for records that carry the scope in their own fields.
    static bool isUsable(const std::vector<std::string>& scopePathItemIDs, std::string_view scopeRootItemID,
        const std::optional<std::string>& nextItemID);

    friend bool operator==(const KVTBatchContext& lhs, const KVTBatchContext& rhs);
};

// A JSON array of strings, or DecodingError naming the key.
std::vector<std::string> decodeItemIDList(const JSONValue::Array& list, std::string_view context);
JSONValue encodeItemIDList(const std::vector<std::string>& ids);

} // namespace tovrin
