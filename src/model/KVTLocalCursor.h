#pragma once

#include "model/JSONValue.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tovrin {

// Where the client stands in its current batch, written to a small file of its own after
// every move. It names the session, device and service it belongs to, so that a cursor of
// another identity is never applied. Its keys are its field names, all required.
struct KVTLocalCursor {
    std::string sessionID;
    std::string deviceID;
    std::string serviceOrigin;
    std::int64_t selectionRevision = 0;
    std::string batchRequestID;
    std::string currentItemID;
    std::int64_t currentIndex = 0;
    std::int64_t displayCount = 0;
    std::int64_t cursorSequence = 0;
    std::int64_t progressSequence = 0;

    static KVTLocalCursor decodeOrThrow(const JSONValue& value);
    static std::optional<KVTLocalCursor> decode(const JSONValue& value);
    JSONValue encode() const;

    // Non-empty session, device and batch request ids (untrimmed), a service origin that is
    // an address with a host, revision ≥ 1, a valid item id, index ≥ 0, display count ≥ 1 and
    // sequences ≥ 0. Whether the position fits a batch is judged by the batch state.
    bool isUsable() const;

    friend bool operator==(const KVTLocalCursor& lhs, const KVTLocalCursor& rhs);
};

} // namespace tovrin
