/*
 * Drives the learning calls (next KVT batch, progress report, playback snapshot and next words)
 * against the fake service. It checks the request sent, the checks each answer must pass, and the
 * local refusal of content calls after a 429. The fixed request builders give every test the same
 * batch request ID and report, so answers built from them by the test helpers match.
 * expectInvalidResponse rethrows an outcome's error and requires an invalidResponse
 * ZentroviaAPIError.
 */
#include "ClientTestSupport.h"

#include "fakes/ServicePayloads.h"

namespace tovrin {
namespace {

using test::ClientOnFakeService;
using test::ScriptedAnswer;

// A batch answer must echo this ID. batchAnswer builds answers with it, and the otherRequest case
// shows a different ID being refused.
const std::string kRequestID = "7a6b5c4d-3e2f-4a1b-8c9d-0e1f2a3b4c5d";

class LearningEndpointsTest : public ClientOnFakeService {
protected:
    static KVTBatchRequest bootstrapRequest()
    {
        KVTBatchRequest request;
        request.requestID = kRequestID;
        return request;
    }

    // Every field is set and progressSequence is non-zero. The zero-sequence case changes only
    // that field to show it alone makes the report unusable.
    static KVTProgressRequest report()
    {
        KVTProgressRequest request;
        request.reportID = "report-1";
        request.selectionRevision = 3;
        request.batchRequestID = kRequestID;
        request.currentItemID = test::itemID(2);
        request.currentIndex = 1;
        request.progressSequence = 5;
        return request;
    }

    // Any exception other than a ZentroviaAPIError is recorded as a failure.
    static void expectInvalidResponse(const std::exception_ptr& error)
    {
        try {
            std::rethrow_exception(error);
        } catch (const ZentroviaAPIError& e) {
            EXPECT_EQ(e.kind(), ZentroviaAPIError::Kind::invalidResponse);
        } catch (...) {
            ADD_FAILURE() << "not a ZentroviaAPIError";
        }
    }
};

// batchResponder(3) answers from the request it receives. The result must equal
// batchAnswer(kRequestID, 3). Only the bearer goes out, with no device or ticket header, and the
// body is exactly the encoded request.
TEST_F(LearningEndpointsTest, NextBatchSendsTheRequestAndReturnsAUsableAnswer)
{
    service.routeHandler("POST", "/api/desktop/v2/kvt/batches/next", test::batchResponder(3));
    const auto outcome = test::runTask(client->nextKVTBatch(bootstrapRequest(), "A"));
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(*outcome.value, test::batchAnswer(kRequestID, 3));

    const auto sent = service.requests().at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/api/desktop/v2/kvt/batches/next");
    EXPECT_EQ(sent.header("Authorization"), "Bearer A");
    EXPECT_FALSE(sent.header("X-Device-Id"));
    EXPECT_FALSE(sent.header("X-Zentrovia-Ticket"));
    EXPECT_EQ(sent.json(), bootstrapRequest().encode());
}

TEST_F(LearningEndpointsTest, NextBatchRefusesUnusableRequestsAndAnswers)
{
    auto unusable = bootstrapRequest();
    unusable.requestID.clear();
    // An empty request ID is refused before sending (request count stays 0). The refusal takes the
    // same invalidResponse form as a bad answer.
    expectInvalidResponse(test::runTask(client->nextKVTBatch(unusable, "A")).error);
    EXPECT_EQ(service.requestCount(), 0u);

    auto otherRequest = test::batchAnswer("another-request-id", 3);
    auto oldSchema = test::batchAnswer(kRequestID, 3);
    oldSchema.schemaVersion = 1;
    auto duplicateItems = test::batchAnswer(kRequestID, 2);
    // Copying item 0 over item 1 gives a batch with two equal items.
    duplicateItems.batchItems[1] = duplicateItems.batchItems[0];
    // An empty batch that still names a next item is refused. The same empty batch without
    // nextItemID is accepted below.
    auto emptyWithNext = test::batchAnswer(kRequestID, 0);
    emptyWithNext.nextItemID = test::kNextID;
    for (const auto& answer : {otherRequest, oldSchema, duplicateItems, emptyWithNext}) {
        service.route("POST", "/api/desktop/v2/kvt/batches/next", ScriptedAnswer::envelope(answer.encode()));
        expectInvalidResponse(test::runTask(client->nextKVTBatch(bootstrapRequest(), "A")).error);
    }

    service.route("POST", "/api/desktop/v2/kvt/batches/next",
        ScriptedAnswer::envelope(test::batchAnswer(kRequestID, 0).encode()));
    const auto empty = test::runTask(client->nextKVTBatch(bootstrapRequest(), "A"));
    ASSERT_TRUE(empty.value);
    EXPECT_TRUE(empty.value->batchItems.empty());
}

// A report with sequence 0 is refused locally. An answer must have the current schema, this
// report's ID, and an acceptedProgressSequence equal to the sent one; 4 and 6 are both refused for
// sequence 5.
TEST_F(LearningEndpointsTest, ProgressAnswerMustAcknowledgeExactlyThisReport)
{
    auto unusable = report();
    unusable.progressSequence = 0;
    expectInvalidResponse(test::runTask(client->reportKVTProgress(unusable, "A")).error);
    EXPECT_EQ(service.requestCount(), 0u);

    struct Case {
        const char* name;
        std::function<void(KVTProgressResponse&)> change;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"matching", [](KVTProgressResponse&) {}, true},
        {"server time null", [](KVTProgressResponse& r) { r.serverTime = JSONValue(); }, true},
        {"schema 1", [](KVTProgressResponse& r) { r.schemaVersion = 1; }, false},
        {"other report", [](KVTProgressResponse& r) { r.reportID = "report-2"; }, false},
        {"sequence one below", [](KVTProgressResponse& r) { --r.acceptedProgressSequence; }, false},
        {"sequence one above", [](KVTProgressResponse& r) { ++r.acceptedProgressSequence; }, false},
    };
    for (const auto& c : cases) {
        auto answer = test::progressAnswer(report());
        // serverTime is set to free text to show the client keeps it as sent without parsing it.
        // Null is accepted too.
        answer.serverTime = "server's own notation";
        c.change(answer);
        service.route("POST", "/api/desktop/v2/kvt/progress", ScriptedAnswer::envelope(answer.encode()));
        const auto outcome = test::runTask(client->reportKVTProgress(report(), "A"));
        if (c.accepted) {
            ASSERT_TRUE(outcome.value) << c.name;
            EXPECT_EQ(*outcome.value, answer) << c.name;
            EXPECT_EQ(outcome.value->serverTime, answer.serverTime) << c.name;
        } else {
            expectInvalidResponse(outcome.error);
        }
    }
    // The log is not cleared in the loop, but every round sends the same report, so the first
    // request stands for all.
    const auto sent = service.requests().at(0);
    EXPECT_EQ(sent.path, "/api/desktop/v2/kvt/progress");
    EXPECT_EQ(sent.json(), report().encode());
    EXPECT_EQ(sent.header("Authorization"), "Bearer A");
}

TEST_F(LearningEndpointsTest, SnapshotReportSendsThePlaceAndTheTimeOfSending)
{
    // allocation(2, 41) gives two items. items[1] is sent as position_in_batch 2, which is its
    // index plus one, with source_position 42.
    const auto allocation = test::allocation(2, 41);
    // Null, a number and an empty array as data all let the snapshot complete. Its answer data is
    // not read.
    for (const auto& data : {JSONValue(), JSONValue(3), JSONValue(JSONValue::Array{})}) {
        service.clearLog();
        service.route("POST", "/api/desktop/v2/playback/snapshot", ScriptedAnswer::envelope(data));
        ASSERT_TRUE(test::runTask(client->reportSnapshot(allocation, allocation.items[1], "A")).finished)
            << data.dump();
    }
    const auto sent = service.requests().at(0);
    EXPECT_EQ(sent.path, "/api/desktop/v2/playback/snapshot");
    EXPECT_EQ(sent.header("Authorization"), "Bearer A");
    EXPECT_EQ(sent.json(),
        JSONValue(JSONValue::Object{
            {"allocation_id", allocation.allocationID},
            {"position_in_batch", 2},
            {"item_id", test::itemID(2)},
            {"source_position", 42},
            {"observed_at", formatInternetDateTime(clockNow)},
        }));

    // HTTP 200 with a bare {"ok":false,"status":404} still fails, and the error takes its status
    // from the body.
    service.route("POST", "/api/desktop/v2/playback/snapshot",
        ScriptedAnswer::json(JSONValue(JSONValue::Object{{"ok", false}, {"status", 404}})));
    const auto failed = test::runTask(client->reportSnapshot(allocation, allocation.items[0], "A"));
    ASSERT_NE(failed.errorAs<ZentroviaAPIError>(), nullptr);
    EXPECT_EQ(failed.errorAs<ZentroviaAPIError>()->status(), 404);
}

// Without an allocation ID, nextWords sends exactly "{}". With one, the body holds only
// allocation_id.
TEST_F(LearningEndpointsTest, NextWordsBodyAndAnswer)
{
    const auto allocation = test::allocation(2);
    service.route("POST", "/api/desktop/v2/words/next",
        ScriptedAnswer::envelope(JSONValue(JSONValue::Object{{"allocation", allocation.encode()}})));
    const auto without = test::runTask(client->nextWords(std::nullopt, "A"));
    ASSERT_TRUE(without.value);
    EXPECT_EQ(without.value->allocation, allocation);
    const auto with = test::runTask(client->nextWords(allocation.allocationID, "A"));
    ASSERT_TRUE(with.value);

    const auto log = service.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].body, "{}");
    EXPECT_EQ(log[1].json(), JSONValue(JSONValue::Object{{"allocation_id", allocation.allocationID}}));
}

// A 429 with Retry-After 90 sets retryAt to clockNow + 90 s. After that, next words, bootstrap and
// next batch under credential A are refused locally with code ZENTROVIA_CONTENT_RATE_LIMITED.
// Progress and snapshot reports are still sent.
TEST_F(LearningEndpointsTest, RateLimitedContentIsRefusedButReportsAreSent)
{
    ScriptedAnswer limited;
    limited.status = 429;
    limited.headers = {{"Retry-After", "90"}};
    service.route("POST", "/api/desktop/v2/kvt/batches/next", limited);
    service.route("POST", "/api/desktop/v2/words/next", ScriptedAnswer::envelope(JSONValue::Object{}));
    service.routeHandler("POST", "/api/desktop/v2/kvt/progress", test::progressResponder());
    service.route("POST", "/api/desktop/v2/playback/snapshot", ScriptedAnswer::envelope(JSONValue()));
    service.route("GET", "/api/desktop/v2/bootstrap", ScriptedAnswer::envelope(JSONValue::Object{}));

    const auto first = test::runTask(client->nextKVTBatch(bootstrapRequest(), "A"));
    ASSERT_NE(first.errorAs<ZentroviaAPIError>(), nullptr);
    EXPECT_EQ(first.errorAs<ZentroviaAPIError>()->retryAt(), clockNow + std::chrono::seconds(90));
    service.clearLog();

    for (const auto& outcome : {test::runTask(client->nextWords(std::nullopt, "A")).error,
             test::runTask(client->bootstrap("device-1", "A")).error,
             test::runTask(client->nextKVTBatch(bootstrapRequest(), "A")).error}) {
        try {
            std::rethrow_exception(outcome);
        } catch (const ZentroviaAPIError& e) {
            EXPECT_EQ(e.code(), "ZENTROVIA_CONTENT_RATE_LIMITED");
        }
    }
    // No request reached the service during the refusals.
    EXPECT_EQ(service.requestCount(), 0u);

    EXPECT_TRUE(test::runTask(client->reportKVTProgress(report(), "A")).value);
    const auto allocation = test::allocation(1);
    EXPECT_TRUE(test::runTask(client->reportSnapshot(allocation, allocation.items[0], "A")).finished);
    // The same call under credential B is sent, so the limit is kept per credential. The count of
    // 3 covers the two reports plus this call.
    EXPECT_TRUE(test::runTask(client->nextWords(std::nullopt, "B")).value);
    EXPECT_EQ(service.requestCount(), 3u);
}

} // namespace
} // namespace tovrin
