// The learning endpoints: next batch, position report, and the older allocation's next
// words and playback snapshot.
#include "client/ZentroviaAPIClient.h"

#include "model/DateTime.h"

namespace tovrin {

QCoro::Task<KVTBatchResponse> ZentroviaAPIClient::nextKVTBatch(
    KVTBatchRequest request, std::string credential, CancelToken cancel)
{
    // A broken stored state is never sent.
    if (!request.isUsable()) {
        throw ZentroviaAPIError::invalidResponse();
    }
    // Decoded and checked against the request in one pass, taking the texts out of the parse.
    auto checked = co_await sendData<KVTBatchResponse::Checked>(
        post("desktop/v2/kvt/batches/next", std::move(credential), request.encode(), std::move(cancel)),
        // By reference (the request lives in this frame across the wait): a capture that must
        // be destroyed trips the compiler's handling of temporaries in a co_await.
        [&requestID = request.requestID](
            JSONValue& value) { return KVTBatchResponse::decodeChecked(std::move(value), requestID); });
    if (!checked.usable) {
        throw ZentroviaAPIError::invalidResponse();
    }
    co_return std::move(checked.response);
}

QCoro::Task<KVTProgressResponse> ZentroviaAPIClient::reportKVTProgress(
    KVTProgressRequest request, std::string credential, CancelToken cancel)
{
    if (!request.isUsable()) {
        throw ZentroviaAPIError::invalidResponse();
    }
    auto response = co_await sendData<KVTProgressResponse>(
        post("desktop/v2/kvt/progress", std::move(credential), request.encode(), std::move(cancel)),
        [](const JSONValue& value) { return KVTProgressResponse::decode(value); });
    if (response.schemaVersion != 2 || response.reportID != request.reportID
        || response.acceptedProgressSequence != request.progressSequence) {
        throw ZentroviaAPIError::invalidResponse();
    }
    co_return response;
}

QCoro::Task<void> ZentroviaAPIClient::reportSnapshot(
    ZentroviaAllocation allocation, ZentroviaAllocationItem item, std::string credential, CancelToken cancel)
{
    const JSONValue body(JSONValue::Object{
        {"allocation_id", allocation.allocationID},
        {"position_in_batch", item.positionInBatch},
        {"item_id", item.itemID},
        {"source_position", item.sourcePosition},
        {"observed_at", formatInternetDateTime(now())},
    });
    co_await sendJSON(post("desktop/v2/playback/snapshot", std::move(credential), body, std::move(cancel)));
}

QCoro::Task<ZentroviaDesktopResponse> ZentroviaAPIClient::nextWords(
    std::optional<std::string> allocationID, std::string credential, CancelToken cancel)
{
    JSONValue::Object body;
    if (allocationID) {
        body.emplace("allocation_id", std::move(*allocationID));
    }
    co_return co_await sendData<ZentroviaDesktopResponse>(
        post("desktop/v2/words/next", std::move(credential), JSONValue(std::move(body)), std::move(cancel)),
        [](const JSONValue& value) { return ZentroviaDesktopResponse::decode(value); });
}

} // namespace tovrin
