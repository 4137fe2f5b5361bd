#pragma once

#include "model/JSONValue.h"
#include "model/KVTBatchContext.h"
#include "model/KVTBatchItem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

// The service's answer to a batch request: the items of the batch and the scope they were
// chosen from. Taken only when `isUsable(expectedRequestID)` holds.
struct KVTBatchResponse {
    std::int64_t schemaVersion = 0;
    std::string requestID;
    std::int64_t selectionRevision = 0;
    std::vector<KVTBatchItem> batchItems;
    std::vector<std::string> scopePathItemIDs;
    std::string scopeRootItemID;
    std::optional<std::string> nextItemID;
    std::optional<std::string> rebaseReason; // carried, read nowhere
    std::optional<std::string> emptyReason;
    JSONValue serverTime; // as sent; a JSON null is kept as the null value

    // The one reason for an empty batch that the client accepts.
    static constexpr const char* noEligibleItems = "no_eligible_items";

    // Strict: every required key present with its type, every item decodable; optional
    // texts may be absent or null; "server_time" must be present and may be null.
    static KVTBatchResponse decodeOrThrow(const JSONValue& value);
    static std::optional<KVTBatchResponse> decode(const JSONValue& value);
    JSONValue encode() const;

    // An answer decoded and checked against its request in one pass (below).
    struct Checked;
    // `decode(value)` and its `isUsable(expectedRequestID)`, worked out together: each item
    // is checked as soon as it is decoded, and the texts and payloads are taken out of
    // `value` instead of being copied (`value` is left valid but unspecified). None when the
    // answer does not decode.
    static std::optional<Checked> decodeChecked(JSONValue&& value, std::string_view expectedRequestID);

    // The scope of this batch as a context record.
    KVTBatchContext context() const;

    // Schema 2, the request id of the request sent, revision ≥ 1, a usable scope, usable
    // items with distinct ids, and either items with a next item and no empty reason, or no
    // items, no next item and the empty reason "no_eligible_items".
    bool isUsable(std::string_view expectedRequestID) const;

    friend bool operator==(const KVTBatchResponse& lhs, const KVTBatchResponse& rhs);
};

struct KVTBatchResponse::Checked {
    KVTBatchResponse response;
    // `response.isUsable(expectedRequestID)`.
    bool usable = false;
};

} // namespace tovrin
