#pragma once

// Small usable records shared by the tests: item ids, word items, batches and reports.

#include "model/DateTime.h"
#include "model/JSONValue.h"
#include "model/KVTBatchItem.h"
#include "model/KVTBatchState.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace tovrin::test {

inline const std::string kSessionID = "9d0c7f5e-1b2a-4c3d-8e9f-0a1b2c3d4e5f";
inline const std::string kDeviceID = "1e2d3c4b-5a69-4788-9a0b-c1d2e3f4a5b6";
inline const std::string kOrigin = "https://api.zentrovia.example";
inline const std::string kBatchRequestID = "7a6b5c4d-3e2f-4a1b-8c9d-0e1f2a3b4c5d";
inline const std::string kRootID = "root0000000000000001";
inline const std::string kSectionID = "section0000000000001";
inline const std::string kNextID = "next0000000000000001";

// A valid item id: "item" followed by the number in 16 digits.
inline std::string itemID(int n)
{
    std::string digits = std::to_string(n);
    return "item" + std::string(16 - std::min<std::size_t>(16, digits.size()), '0') + digits;
}

// A word payload that the word payload reader accepts for the title `lemma`.
inline JSONValue wordPayload(const std::string& lemma)
{
    auto payload = JSONValue::parse(R"({"schema_version":2,"entry_type":"word","definition":"",
        "pronunciations":[],"forms":{},"resources":[]})");
    (*payload.asObject())["lemma"] = lemma;
    return payload;
}

// A usable word item.
inline KVTBatchItem wordItem(int n)
{
    KVTBatchItem item;
    item.itemID = itemID(n);
    item.title = "word" + std::to_string(n);
    item.contentSchema = KVTBatchItem::wordPayloadSchema;
    item.payload = wordPayload(item.title);
    item.itemType = std::string(KVTBatchItem::wordItemType);
    return item;
}

inline KVTBatchContext usableContext()
{
    return {{kRootID, kSectionID}, kRootID, kNextID};
}

inline Date syncTime()
{
    return Date(std::chrono::seconds(1'765'700'000));
}

// A freshly taken batch of `count` items: no current index, nothing shown yet.
inline KVTBatchState freshState(int count = 3)
{
    KVTBatchState state;
    state.selectionRevision = 3;
    state.context = usableContext();
    for (int n = 1; n <= count; ++n) {
        state.batchItems.push_back(wordItem(n));
    }
    state.batchRequestID = kBatchRequestID;
    state.lastSyncedAt = syncTime();
    if (count == 0) {
        state.context.nextItemID.reset();
    }
    return state;
}

// A three-item batch standing on its second item, second shown, with both sequences at 5.
inline KVTBatchState shownState()
{
    auto state = freshState(3);
    state.currentIndex = 1;
    state.displayCount = 2;
    state.cursorSequence = 5;
    state.progressSequence = 5;
    return state;
}

// The pending report an older form of `state` kept for its current item.
inline KVTProgressRequest pendingReportOf(const KVTBatchState& state)
{
    KVTProgressRequest report;
    report.reportID = "report-1";
    report.selectionRevision = state.selectionRevision;
    report.batchRequestID = state.batchRequestID.value_or("");
    report.currentIndex = state.currentIndex.value_or(0);
    report.currentItemID = state.batchItems.at(static_cast<std::size_t>(report.currentIndex)).itemID;
    report.progressSequence = state.progressSequence;
    return report;
}

} // namespace tovrin::test
