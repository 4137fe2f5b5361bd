#pragma once

#include "model/JSONValue.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tovrin {

// One position report: which item of the current batch is shown. Allocated by the batch
// state, sent to the progress endpoint and, in an older form of the stored batch, kept as
// its pending report (same snake_case keys there).
struct KVTProgressRequest {
    std::int64_t schemaVersion = 1;
    std::string reportID;
    std::int64_t selectionRevision = 0;
    std::string batchRequestID;
    std::string currentItemID;
    std::int64_t currentIndex = 0;
    std::int64_t progressSequence = 0;

    // Every key required; absent, null or another JSON type throws DecodingError.
    static KVTProgressRequest decodeOrThrow(const JSONValue& value);
    static std::optional<KVTProgressRequest> decode(const JSONValue& value);
    JSONValue encode() const;

    // Schema 1, non-empty ids (untrimmed), revision ≥ 1, a valid item id, index ≥ 0,
    // sequence ≥ 1.
    bool isUsable() const noexcept;

    friend bool operator==(const KVTProgressRequest& lhs, const KVTProgressRequest& rhs);
};

// The service's acknowledgement of a position report. Judged by the progress endpoint,
// which compares it with the report it sent.
struct KVTProgressResponse {
    std::int64_t schemaVersion = 0;
    std::string reportID;
    std::int64_t acceptedProgressSequence = 0;
    // The service's time as sent; a JSON null is kept as the null value.
    JSONValue serverTime;

    // Every key required ("server_time" may be null, not absent).
    static KVTProgressResponse decodeOrThrow(const JSONValue& value);
    static std::optional<KVTProgressResponse> decode(const JSONValue& value);
    JSONValue encode() const;

    friend bool operator==(const KVTProgressResponse& lhs, const KVTProgressResponse& rhs);
};

} // namespace tovrin
