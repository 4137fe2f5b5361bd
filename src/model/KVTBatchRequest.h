#pragma once

#include "model/JSONValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovrin {

struct KVTBatchState;

// The request for the next batch. A bootstrap request names no scope, so the service
// chooses; a follow-up request repeats the scope and revision of the stored batch. Written,
// never read.
struct KVTBatchRequest {
    std::int64_t schemaVersion = 1;
    std::string requestID;
    std::optional<std::int64_t> selectionRevision;
    std::optional<std::vector<std::string>> scopePathItemIDs;
    std::optional<std::string> scopeRootItemID;
    std::optional<std::string> nextItemID;

    // The request to send after the stored state, with a new lower-case UUID: the follow-up
    // request when the state is present and usable and no fresh start is forced, else the
    // bootstrap request.
    static KVTBatchRequest next(const KVTBatchState* after, bool forceBootstrap);
    static KVTBatchRequest next(const std::optional<KVTBatchState>& after, bool forceBootstrap);

    // "schema_version" and "request_id"; with a revision, path and root also the scope,
    // "next_item_id" written as null when there is no next item.
    JSONValue encode() const;

    // Schema 1, a non-empty request id, and either none of the scope fields (bootstrap) or
    // a revision ≥ 1 with a usable scope (follow-up).
    bool isUsable() const;
    bool isBootstrap() const noexcept;

    friend bool operator==(const KVTBatchRequest& lhs, const KVTBatchRequest& rhs);
};

} // namespace tovrin
