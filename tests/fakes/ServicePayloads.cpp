#include "fakes/ServicePayloads.h"

#include "model/JSONReader.h"

namespace tovrin::fakes {

std::string itemID(int n)
{
    std::string digits = std::to_string(n);
    return "item" + std::string(16 - std::min<std::size_t>(16, digits.size()), '0') + digits;
}

JSONValue wordPayload(const std::string& lemma)
{
    return JSONValue(JSONValue::Object{
        {"schema_version", 2},
        {"entry_type", "word"},
        {"lemma", lemma},
        {"definition", ""},
        {"pronunciations", JSONValue::Array{}},
        {"forms", JSONValue::Object{}},
        {"resources", JSONValue::Array{}},
    });
}

KVTBatchItem wordItem(int n)
{
    KVTBatchItem item;
    item.itemID = itemID(n);
    item.title = "word" + std::to_string(n);
    item.contentSchema = KVTBatchItem::wordPayloadSchema;
    item.payload = wordPayload(item.title);
    item.itemType = std::string(KVTBatchItem::wordItemType);
    return item;
}

KVTBatchResponse batchAnswer(const std::string& requestID, int count, std::int64_t selectionRevision, int first)
{
    KVTBatchResponse response;
    response.schemaVersion = 2;
    response.requestID = requestID;
    response.selectionRevision = selectionRevision;
    for (int n = first; n < first + count; ++n) {
        response.batchItems.push_back(wordItem(n));
    }
    response.scopePathItemIDs = {scopeRootID, scopeSectionID};
    response.scopeRootItemID = scopeRootID;
    if (count > 0) {
        response.nextItemID = scopeNextID;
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
    response.acceptedProgressSequence = report.progressSequence;
    response.serverTime = "2026-12-14T09:00:00Z";
    return response;
}

ZentroviaAllocation allocation(int count, std::int64_t start)
{
    ZentroviaAllocation result;
    result.allocationID = std::string(64, 'a');
    result.libraryItemID = itemID(9000);
    result.sectionItemID = itemID(9001);
    result.batchStartPosition = start;
    result.batchSizeLimit = count;
    result.itemCount = count;
    for (int n = 1; n <= count; ++n) {
        ZentroviaAllocationItem item;
        item.positionInBatch = n;
        item.sourcePosition = start + n - 1;
        item.itemID = itemID(n);
        item.itemType = "word";
        item.title = "word" + std::to_string(n);
        item.payload = wordPayload(item.title);
        result.items.push_back(std::move(item));
    }
    return result;
}

std::function<ScriptedAnswer(const RecordedRequest&)> batchResponder(int count, std::int64_t selectionRevision)
{
    return [count, selectionRevision](const RecordedRequest& request) {
        const auto body = JSONValue::tryParse(request.body);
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
        const auto report = body ? KVTProgressRequest::decode(*body) : std::nullopt;
        if (!report) {
            ScriptedAnswer bad;
            bad.status = 400;
            return bad;
        }
        return ScriptedAnswer::envelope(progressAnswer(*report).encode());
    };
}

} // namespace tovrin::fakes
