/*
 * Checks the progress report a client sends and the server's answer to it. KVTProgressRequest is
 * tested for its validity bounds, a seven-key JSON round trip that drops unknown keys, and
 * rejection of any missing, null or mistyped key. KVTProgressResponse is tested for a
 * "server_time" that must be present but may hold any JSON, null included. decode signals failure
 * by returning nothing, while decodeOrThrow throws DecodingError.
 */
#include "model/KVTProgress.h"
#include "model/JSONReader.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tovrin;

namespace {

const char* const kItem = "abcdefghij0123456789";

// Baseline report within every bound. Unlike the cursor, its progress sequence starts at 1,
// because 0 is rejected.
KVTProgressRequest usableReport()
{
    KVTProgressRequest report;
    report.schemaVersion = 1;
    report.reportID = "0f6a1c2e-6a4b-4c1e-9b7a-2b9f3d6e8a10";
    report.selectionRevision = 7;
    report.batchRequestID = "5b3b1f0e-2f0c-4d8a-a1f4-3c2d1e0f9a8b";
    report.currentItemID = kItem;
    report.currentIndex = 0;
    report.progressSequence = 1;
    return report;
}

TEST(KVTProgressRequest, UsableOnlyWithinEveryBound)
{
    struct Case {
        const char* name;
        std::function<void(KVTProgressRequest&)> change;
        bool usable;
    };
    // Schema must be exactly 1 and the report id only non-empty, with no trimming, so a single
    // space is valid. Revision must be positive, the item id lowercase, the index non-negative and
    // the sequence at least 1. INT64_MAX is accepted in each numeric field.
    const Case cases[] = {
        {"index 0, sequence 1", [](KVTProgressRequest&) {}, true},
        {"spaces count as a report id", [](KVTProgressRequest& r) { r.reportID = " "; }, true},
        {"large values",
            [](KVTProgressRequest& r) {
                r.selectionRevision = INT64_MAX;
                r.progressSequence = INT64_MAX;
                r.currentIndex = INT64_MAX;
            },
            true},
        {"schema 2", [](KVTProgressRequest& r) { r.schemaVersion = 2; }, false},
        {"schema 0", [](KVTProgressRequest& r) { r.schemaVersion = 0; }, false},
        {"empty report id", [](KVTProgressRequest& r) { r.reportID.clear(); }, false},
        {"revision 0", [](KVTProgressRequest& r) { r.selectionRevision = 0; }, false},
        {"negative revision", [](KVTProgressRequest& r) { r.selectionRevision = INT64_MIN; }, false},
        {"empty batch request id", [](KVTProgressRequest& r) { r.batchRequestID.clear(); }, false},
        {"upper-case letter in item id", [](KVTProgressRequest& r) { r.currentItemID = "abcdefghiJ0123456789"; },
            false},
        {"index -1", [](KVTProgressRequest& r) { r.currentIndex = -1; }, false},
        {"sequence 0", [](KVTProgressRequest& r) { r.progressSequence = 0; }, false},
    };
    for (const auto& c : cases) {
        auto report = usableReport();
        c.change(report);
        EXPECT_EQ(report.isUsable(), c.usable) << c.name;
    }
}

TEST(KVTProgressRequest, RoundTripsTheSevenKeysAndIgnoresOthers)
{
    // The "extra" key must not stop decoding and must not survive into the decoded report.
    const auto stored = JSONValue::parse(R"({"schema_version":1,"report_id":"r","selection_revision":3,
        "batch_request_id":"b","current_item_id":"abcdefghij0123456789","current_index":2,"progress_sequence":9,
        "extra":"dropped"})");
    const auto report = KVTProgressRequest::decodeOrThrow(stored);
    EXPECT_EQ(report.reportID, "r");
    EXPECT_EQ(report.selectionRevision, 3);
    EXPECT_EQ(report.batchRequestID, "b");
    EXPECT_EQ(report.currentIndex, 2);
    EXPECT_EQ(report.progressSequence, 9);

    // Encoding writes back exactly the seven known keys, so "extra" is gone.
    const auto encoded = report.encode();
    EXPECT_EQ(encoded, JSONValue::parse(R"({"schema_version":1,"report_id":"r","selection_revision":3,
        "batch_request_id":"b","current_item_id":"abcdefghij0123456789","current_index":2,"progress_sequence":9})"));
    EXPECT_EQ(KVTProgressRequest::decodeOrThrow(encoded), report);
}

TEST(KVTProgressRequest, EveryKeyIsRequiredWithItsType)
{
    const auto full = usableReport().encode();
    for (const auto& [key, ignored] : *full.asObject()) {
        auto missing = *full.asObject();
        missing.erase(key);
        EXPECT_FALSE(KVTProgressRequest::decode(missing)) << "without " << key;

        auto null = *full.asObject();
        null[key] = nullptr;
        EXPECT_FALSE(KVTProgressRequest::decode(null)) << key << " null";

        auto wrongType = *full.asObject();
        // String members become the number 5 and numeric ones the string "5", so each key gets a
        // type it must refuse.
        wrongType[key] = wrongType[key].asString() ? JSONValue(5) : JSONValue("5");
        EXPECT_FALSE(KVTProgressRequest::decode(wrongType)) << key << " of another type";
    }
    // Input that is not an object fails decode, and decodeOrThrow reports that failure as a
    // DecodingError.
    EXPECT_FALSE(KVTProgressRequest::decode(JSONValue::Array{}));
    EXPECT_THROW(KVTProgressRequest::decodeOrThrow(JSONValue("report")), DecodingError);
}

TEST(KVTProgressResponse, ServerTimeMustBePresentButMayBeNull)
{
    const auto withNull = KVTProgressResponse::decode(
        JSONValue::parse(R"({"schema_version":2,"report_id":"r","accepted_progress_sequence":4,"server_time":null})"));
    ASSERT_TRUE(withNull);
    EXPECT_TRUE(withNull->serverTime.isNull());
    // Written back as an explicit null, so it reads again.
    EXPECT_EQ(withNull->encode().find("server_time")->kind(), JSONValue::Kind::null);
    EXPECT_EQ(KVTProgressResponse::decode(withNull->encode()), withNull);

    EXPECT_FALSE(KVTProgressResponse::decode(
        JSONValue::parse(R"({"schema_version":2,"report_id":"r","accepted_progress_sequence":4})")));
}

TEST(KVTProgressResponse, KeepsAnyServerTimeAndRequiresTheRest)
{
    // The response schema here is 2, and a structured "server_time" is stored verbatim.
    const auto answer = KVTProgressResponse::decodeOrThrow(JSONValue::parse(
        R"({"schema_version":2,"report_id":"r","accepted_progress_sequence":4,"server_time":{"unix":1765700000}})"));
    EXPECT_EQ(answer.schemaVersion, 2);
    EXPECT_EQ(answer.reportID, "r");
    EXPECT_EQ(answer.acceptedProgressSequence, 4);
    EXPECT_EQ(answer.serverTime, JSONValue::parse(R"({"unix":1765700000})"));

    // Each text breaks one rule: missing schema, schema as a string, null report id, fractional
    // accepted sequence, missing accepted sequence. A numeric "server_time" of 1 is itself
    // acceptable.
    const char* const broken[] = {
        R"({"report_id":"r","accepted_progress_sequence":4,"server_time":1})",
        R"({"schema_version":"2","report_id":"r","accepted_progress_sequence":4,"server_time":1})",
        R"({"schema_version":2,"report_id":null,"accepted_progress_sequence":4,"server_time":1})",
        R"({"schema_version":2,"report_id":"r","accepted_progress_sequence":4.5,"server_time":1})",
        R"({"schema_version":2,"report_id":"r","server_time":1})",
    };
    for (const char* text : broken) {
        EXPECT_FALSE(KVTProgressResponse::decode(JSONValue::parse(text))) << text;
    }
}

} // namespace
