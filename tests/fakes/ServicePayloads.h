#pragma once

#include "fakes/FakeZentroviaService.h"
#include "model/JSONValue.h"
#include "model/KVTBatchItem.h"
#include "model/KVTBatchResponse.h"
#include "model/KVTProgress.h"
#include "model/ZentroviaAllocation.h"
#include "model/ZentroviaItem.h"
#include "testsupport/BatchFixtures.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Valid service answers for the fake service: word payloads, batches, progress
// acknowledgements and older allocations, built from the client's own records.
namespace tovrin::test {

// A usable answer to the batch request with this id: items word<first>…, the scope
// root → section, and a next item; with `count` 0 the empty batch "no_eligible_items".
KVTBatchResponse batchAnswer(
    const std::string& requestID, int count = 3, std::int64_t selectionRevision = 1, int first = 1);
// The acknowledgement the service gives a usable report.
KVTProgressResponse progressAnswer(const KVTProgressRequest& report);
// A usable older allocation of `count` words starting at source position `start`.
ZentroviaAllocation allocation(int count = 2, std::int64_t start = 1);
// An allocation of `count` words numbered from `first` ("word<first>"…, ids itemID(first)…),
// with the allocation id of 64 times `idLetter`: its item ids differ from those of the KVT
// batches the fake hands out (1…3, 1001…).
ZentroviaAllocation wordAllocation(int count, int first = 501, char idLetter = 'a');
// The library an allocation belongs to: of type "library", with the allocation's library id.
ZentroviaItem libraryOf(const ZentroviaAllocation& allocation, std::string title = "四级词书");
// The data of a bootstrap or next-words answer: the library and the allocation, each when given.
JSONValue desktopAnswer(
    const std::optional<ZentroviaItem>& library, const std::optional<ZentroviaAllocation>& allocation);

// Route handlers that answer every request with a usable answer made for it (in an "ok"
// envelope): the batch route reads the request id of the body, the progress route the report.
std::function<ScriptedAnswer(const RecordedRequest&)> batchResponder(int count = 3, std::int64_t selectionRevision = 1);
std::function<ScriptedAnswer(const RecordedRequest&)> progressResponder();

} // namespace tovrin::test
