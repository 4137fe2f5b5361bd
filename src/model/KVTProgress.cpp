/*
 * JSON coding, validity and equality for a position report and the service's acknowledgement of
 * it. Both decoders go through JSONReader, labelled "progress_request" and "progress_response",
 * with snake_case keys. Each `decode` wraps its `decodeOrThrow` in `decodeOrNone`. The matching
 * `encode` writes the same keys, so encoding and then decoding gives back the same fields. Only
 * the request has a usability check; equality compares ids through `canonicallyEqual` and numbers
 * exactly.
 */
#include "model/KVTProgress.h"

#include "model/JSONReader.h"
#include "model/Unicode.h"
#include "model/ZentroviaItemIdentity.h"

namespace tovrin {

KVTProgressRequest KVTProgressRequest::decodeOrThrow(const JSONValue& value)
{
    // Keys are read in field order; the first absent or mistyped key ends the decoding.
    const JSONReader reader(value, "progress_request");
    KVTProgressRequest request;
    request.schemaVersion = reader.requiredInt("schema_version");
    request.reportID = reader.requiredString("report_id");
    request.selectionRevision = reader.requiredInt("selection_revision");
    request.batchRequestID = reader.requiredString("batch_request_id");
    request.currentItemID = reader.requiredString("current_item_id");
    request.currentIndex = reader.requiredInt("current_index");
    request.progressSequence = reader.requiredInt("progress_sequence");
    return request;
}

std::optional<KVTProgressRequest> KVTProgressRequest::decode(const JSONValue& value)
{
    return decodeOrNone([&] { return decodeOrThrow(value); });
}

JSONValue KVTProgressRequest::encode() const
{
    return JSONValue::Object{
        {"schema_version", schemaVersion},
        {"report_id", reportID},
        {"selection_revision", selectionRevision},
        {"batch_request_id", batchRequestID},
        {"current_item_id", currentItemID},
        {"current_index", currentIndex},
        {"progress_sequence", progressSequence},
    };
}

bool KVTProgressRequest::isUsable() const noexcept
{
    // The schema must be exactly 1, so a later schema is refused rather than read. A sequence of 0
    // is refused, and the index may be 0.
    return schemaVersion == 1 && !reportID.empty() && selectionRevision >= 1 && !batchRequestID.empty()
        && ZentroviaItemIdentity::isValid(currentItemID) && currentIndex >= 0 && progressSequence >= 1;
}

bool operator==(const KVTProgressRequest& lhs, const KVTProgressRequest& rhs)
{
    // The three ids go through `canonicallyEqual`; schema, revision, index and sequence must match
    // exactly.
    return lhs.schemaVersion == rhs.schemaVersion && canonicallyEqual(lhs.reportID, rhs.reportID)
        && lhs.selectionRevision == rhs.selectionRevision && canonicallyEqual(lhs.batchRequestID, rhs.batchRequestID)
        && canonicallyEqual(lhs.currentItemID, rhs.currentItemID) && lhs.currentIndex == rhs.currentIndex
        && lhs.progressSequence == rhs.progressSequence;
}

KVTProgressResponse KVTProgressResponse::decodeOrThrow(const JSONValue& value)
{
    // Unlike the request, nothing here checks the schema or the sequence range; a decoded response
    // is only a reading of the fields.
    const JSONReader reader(value, "progress_response");
    KVTProgressResponse response;
    response.schemaVersion = reader.requiredInt("schema_version");
    response.reportID = reader.requiredString("report_id");
    response.acceptedProgressSequence = reader.requiredInt("accepted_progress_sequence");
    // Required, but null is a value here: only absence fails.
    response.serverTime = reader.requiredMember("server_time");
    return response;
}

std::optional<KVTProgressResponse> KVTProgressResponse::decode(const JSONValue& value)
{
    return decodeOrNone([&] { return decodeOrThrow(value); });
}

JSONValue KVTProgressResponse::encode() const
{
    return JSONValue::Object{
        {"schema_version", schemaVersion},
        {"report_id", reportID},
        {"accepted_progress_sequence", acceptedProgressSequence},
        {"server_time", serverTime},
    };
}

bool operator==(const KVTProgressResponse& lhs, const KVTProgressResponse& rhs)
{
    // `serverTime` is compared with JSONValue's own equality, so a null is equal only to a null.
    return lhs.schemaVersion == rhs.schemaVersion && canonicallyEqual(lhs.reportID, rhs.reportID)
        && lhs.acceptedProgressSequence == rhs.acceptedProgressSequence && lhs.serverTime == rhs.serverTime;
}

} // namespace tovrin
