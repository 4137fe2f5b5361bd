/*
 * Builds usable service answers from the model types and wraps them as route handlers for the fake
 * service. Batch and progress answers echo the request id or report they answer. Allocations
 * number their words from 1, and the numbers can be changed afterwards. The library and allocation
 * then go into the data of a desktop answer. The responders parse each request body, answer a bare
 * status 400 when the id or report cannot be read, and otherwise wrap the built answer in an
 * envelope.
 */
#include "fakes/ServicePayloads.h"

#include "model/JSONReader.h"

namespace tovrin::test {

KVTBatchResponse batchAnswer(const std::string& requestID, int count, std::int64_t selectionRevision, int first)
{
    KVTBatchResponse response;
    response.schemaVersion = 2;
    response.requestID = requestID;
    response.selectionRevision = selectionRevision;
    // Items are numbered first to first+count-1; for example count 3 and first 1001 give words
    // 1001, 1002 and 1003. A count of 0 or less gives no items.
    for (int n = first; n < first + count; ++n) {
        response.batchItems.push_back(wordItem(n));
    }
    response.scopePathItemIDs = {kRootID, kSectionID};
    response.scopeRootItemID = kRootID;
    // Only a batch that has items points to a next item; a count of 0 or less gives the empty
    // reason instead.
    if (count > 0) {
        response.nextItemID = kNextID;
    } else {
        response.emptyReason = KVTBatchResponse::noEligibleItems;
    }
    response.serverTime = "2026-12-14T09:00:00Z";
    return response;
}

KVTProgressResponse progressAnswer(const KVTProgressRequest& report)
{
    KVTProgressResponse response;
    response.schemaVersion = 2;
    response.reportID = report.reportID;
    // The accepted sequence is copied from the report, so every report decoded as usable is
    // acknowledged as accepted.
    response.acceptedProgressSequence = report.progressSequence;
    response.serverTime = "2026-12-14T09:00:00Z";
    return response;
}

ZentroviaAllocation allocation(int count, std::int64_t start)
{
    ZentroviaAllocation result;
    // The allocation id is 64 copies of one letter; wordAllocation changes the letter to tell
    // allocations apart.
    result.allocationID = std::string(64, 'a');
    result.libraryItemID = itemID(9000);
    result.sectionItemID = itemID(9001);
    result.batchStartPosition = start;
    result.batchSizeLimit = count;
    result.itemCount = count;
    for (int n = 1; n <= count; ++n) {
        ZentroviaAllocationItem item;
        item.positionInBatch = n;
        // Source positions continue from start: count 2 and start 10 give source positions 10 and
        // 11 at batch positions 1 and 2.
        item.sourcePosition = start + n - 1;
        item.itemID = itemID(n);
        item.itemType = "word";
        item.title = "word" + std::to_string(n);
        item.payload = wordPayload(item.title);
        result.items.push_back(std::move(item));
    }
    return result;
}

ZentroviaAllocation wordAllocation(int count, int first, char idLetter)
{
    // allocation already creates count items, which are then renumbered in place; count 2 and
    // first 501 give itemID(501) "word501" and itemID(502) "word502". Positions stay 1…count.
    ZentroviaAllocation result = allocation(count);
    result.allocationID = std::string(64, idLetter);
    for (int n = 0; n < count; ++n) {
        auto& item = result.items[static_cast<std::size_t>(n)];
        item.itemID = itemID(first + n);
        item.title = "word" + std::to_string(first + n);
        item.payload = wordPayload(item.title);
    }
    return result;
}

ZentroviaItem libraryOf(const ZentroviaAllocation& allocation, std::string title)
{
    ZentroviaItem library;
    library.itemID = allocation.libraryItemID;
    library.itemType = "library";
    library.title = std::move(title);
    library.payload = JSONValue(JSONValue::Object{});
    return library;
}

JSONValue desktopAnswer(
    const std::optional<ZentroviaItem>& library, const std::optional<ZentroviaAllocation>& allocation)
{
    JSONValue::Object data;
    // A library or allocation that is not given is left out of the object, not written as null.
    if (library) {
        data.emplace("current_library", library->encode());
    }
    if (allocation) {
        data.emplace("allocation", allocation->encode());
    }
    return JSONValue(std::move(data));
}

std::function<ScriptedAnswer(const RecordedRequest&)> batchResponder(int count, std::int64_t selectionRevision)
{
    return [count, selectionRevision](const RecordedRequest& request) {
        const auto body = JSONValue::tryParse(request.body);
        // A body that does not parse, lacks request_id or holds a non-string there gets a 400
        // answer with no body built here.
        const auto* requestID = body ? body->find("request_id") : nullptr;
        if (!requestID || !requestID->asString()) {
            ScriptedAnswer bad;
            bad.status = 400;
            return bad;
        }
        return ScriptedAnswer::envelope(batchAnswer(*requestID->asString(), count, selectionRevision).encode());
    };
}

std::function<ScriptedAnswer(const RecordedRequest&)> progressResponder()
{
    return [](const RecordedRequest& request) {
        const auto body = JSONValue::tryParse(request.body);
        // KVTProgressRequest::decode decides which reports are usable; anything it rejects gets a
        // 400.
        const auto report = body ? KVTProgressRequest::decode(*body) : std::nullopt;
        if (!report) {
            ScriptedAnswer bad;
            bad.status = 400;
            return bad;
        }
        return ScriptedAnswer::envelope(progressAnswer(*report).encode());
    };
}

} // namespace tovrin::test
