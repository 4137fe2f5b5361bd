/*
 * Tests ZentroviaSessionState for its JSON form and for two state transitions. session() fills the
 * members with fixture values, and each test mutates that value or its encoding. Decoding is
 * strict: required keys have no defaults, nested parts must decode, unknown keys are dropped, and
 * lastSyncedAt is kept to whole seconds in UTC. replacingKVTBatchState swaps only the stored
 * batch, while isolatingIneligibleKVTBatch resets a batch that is unusable, forced out or matched
 * by a report, keeps its sync counters and sets requiresBootstrap.
 */
#include "testsupport/BatchFixtures.h"

#include "model/JSONReader.h"
#include "model/ZentroviaSessionState.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tovrin;
using namespace tovrin::test;

namespace {

// The lastError text that isolation writes, compared verbatim in IsolationMatrix.
const std::string kIsolated = "旧学习批次需要重新同步，暂不显示或上报其中的内容。";

ZentroviaItem library()
{
    // A library item with an empty sections list; the session does not inspect its contents.
    return {"library0000000000001", "library", "四级词汇", JSONValue::parse(R"({"sections":[]})")};
}

ZentroviaAllocation allocation()
{
    // Decoded from JSON so the session holds an allocation with id "a1" and one item, which
    // isUsable would refuse; the session stores it regardless.
    return ZentroviaAllocation::decodeOrThrow(JSONValue::parse(R"({"allocation_id":"a1","library_item_id":"l",
        "section_item_id":"s","batch_start_position":1,"batch_size_limit":2,"item_count":1,"items":[
        {"position_in_batch":1,"source_position":1,"item_id":"item0000000000000001","item_type":"word",
         "title":"run","payload":{"lemma":"run"}}]})"));
}

ZentroviaSessionState session()
{
    // Both credential slots, the library, the batch, the allocation and the sync time are set, so
    // the encoding carries the optional keys too.
    ZentroviaSessionState state;
    state.sessionID = kSessionID;
    state.deviceID = kDeviceID;
    state.credentialSlot = "slot-a";
    state.pendingCredentialSlot = "slot-b";
    state.currentLibrary = library();
    state.kvtBatchState = shownState();
    state.allocation = allocation();
    state.positionInBatch = 4;
    state.displayCount = 6;
    state.lastSyncedAt = syncTime();
    state.lastError = "";
    return state;
}

TEST(ZentroviaSessionState, RoundTripWritesOnlyWhatItKnowsInWholeSeconds)
{
    auto json = *session().encode().asObject();
    // Unknown keys are planted at the top level and inside three nested parts, and all must
    // disappear on re-encoding.
    json["futureKey"] = "dropped";
    (*json["kvtBatchState"].asObject())["futureKey"] = 1;
    (*json["currentLibrary"].asObject())["future_key"] = 2;
    (*json["allocation"].asObject())["future_key"] = 3;
    // A time with an offset is accepted and re-encoded as the same instant in UTC with a Z suffix.
    json["lastSyncedAt"] = "2025-12-14T09:13:20+01:00";

    const auto decoded = ZentroviaSessionState::decodeOrThrow(json);
    EXPECT_EQ(decoded, session());
    const auto written = decoded.encode();
    EXPECT_EQ(written, session().encode());
    EXPECT_FALSE(written.find("futureKey"));
    EXPECT_FALSE(written.find("kvtBatchState")->find("futureKey"));
    EXPECT_FALSE(written.find("currentLibrary")->find("future_key"));
    EXPECT_FALSE(written.find("allocation")->find("future_key"));
    EXPECT_EQ(*written.find("allocation"), allocation().encode());
    EXPECT_EQ(written.find("lastSyncedAt")->stringValue(), "2025-12-14T08:13:20Z");
    // The stored batch keeps its own keys, its scope and items their snake_case ones.
    EXPECT_TRUE(written.find("kvtBatchState")->find("selectionRevision"));
    EXPECT_TRUE(written.find("kvtBatchState")->find("context")->find("scope_path_item_ids"));

    auto precise = session();
    // 999,999 microseconds past syncTime() reads back as syncTime() itself, so fractions of a
    // second are truncated, not rounded.
    precise.lastSyncedAt = syncTime() + std::chrono::microseconds(999'999);
    const auto reread = ZentroviaSessionState::decodeOrThrow(precise.encode());
    EXPECT_EQ(reread.lastSyncedAt, syncTime());
}

TEST(ZentroviaSessionState, AbsentOptionalsStayAbsent)
{
    // Null optional members decode as absent, and currentLibrary, allocation and
    // pendingCredentialSlot may be left out entirely.
    const auto minimal = ZentroviaSessionState::decodeOrThrow(JSONValue::parse(R"({"sessionID":"s","deviceID":"d",
        "credentialSlot":null,"kvtBatchState":null,"lastSyncedAt":null,"positionInBatch":0,"displayCount":0,
        "lastError":""})"));
    EXPECT_FALSE(minimal.credentialSlot);
    EXPECT_FALSE(minimal.kvtBatchState);
    EXPECT_FALSE(minimal.lastSyncedAt);
    // Absent optionals are omitted from the encoding instead of being written as null.
    EXPECT_EQ(minimal.encode(),
        JSONValue::parse(R"({"sessionID":"s","deviceID":"d","positionInBatch":0,"displayCount":0,"lastError":""})"));
}

TEST(ZentroviaSessionState, DecodingFailsWithoutDefaults)
{
    struct Case {
        const char* what;
        const char* key;
        const char* json; // nullptr: removed
    };
    // Missing required keys, null or mistyped values, and nested parts that fail their own
    // decoding each reject the session instead of falling back to a default.
    const Case cases[] = {
        {"without lastError", "lastError", nullptr},
        {"lastError null", "lastError", "null"},
        {"without positionInBatch", "positionInBatch", nullptr},
        {"without displayCount", "displayCount", nullptr},
        {"without sessionID", "sessionID", nullptr},
        {"deviceID as number", "deviceID", "1"},
        {"credentialSlot as number", "credentialSlot", "1"},
        {"batch state that fails", "kvtBatchState", R"({"selectionRevision":1})"},
        {"library that fails", "currentLibrary", R"({"item_id":"x"})"},
        {"allocation that fails", "allocation", R"({"allocation_id":"x"})"},
        {"date that is no date", "lastSyncedAt", R"("soon")"},
        {"positionInBatch as text", "positionInBatch", R"("4")"},
    };
    for (const auto& c : cases) {
        // Each case removes or replaces one key of a freshly encoded valid session.
        auto json = *session().encode().asObject();
        if (c.json == nullptr) {
            json.erase(c.key);
        } else {
            json[c.key] = JSONValue::parse(c.json);
        }
        EXPECT_FALSE(ZentroviaSessionState::decode(json)) << c.what;
    }
}

TEST(ZentroviaSessionState, ReplacingTheBatchStateTouchesNothingElse)
{
    auto withError = session();
    withError.lastError = "网络不可用：";
    // Clearing the batch drops its key from the encoding but leaves lastError and the other
    // members as they were; putting the same batch back restores the original value.
    const auto without = withError.replacingKVTBatchState(std::nullopt);
    EXPECT_FALSE(without.kvtBatchState);
    EXPECT_FALSE(without.encode().find("kvtBatchState"));
    EXPECT_EQ(without.lastError, "网络不可用：");
    EXPECT_EQ(without.replacingKVTBatchState(shownState()), withError);

    // The given state is not checked.
    auto broken = shownState();
    // A selectionRevision of 0 is stored as given.
    broken.selectionRevision = 0;
    EXPECT_EQ(withError.replacingKVTBatchState(broken).kvtBatchState, broken);
}

KVTProgressRequest reportFor(const KVTBatchState& state)
{
    // Builds a progress report that matches the given batch by selectionRevision and
    // batchRequestID, with an absent request id turned into "".
    KVTProgressRequest report;
    report.reportID = "r";
    report.selectionRevision = state.selectionRevision;
    report.batchRequestID = state.batchRequestID.value_or("");
    report.currentItemID = itemID(1);
    report.progressSequence = 1;
    return report;
}

TEST(ZentroviaSessionState, IsolationMatrix)
{
    using BatchChange = std::function<void(std::optional<KVTBatchState>&)>;
    using ReportChange = std::function<void(std::optional<KVTProgressRequest>&)>;
    struct Case {
        const char* what;
        BatchChange batch;
        ReportChange report;
        bool force;
        bool isolates;
    };
    const auto keep = [](auto&) {};
    const auto noReport = [](std::optional<KVTProgressRequest>& r) { r.reset(); };
    const auto unusable = [](std::optional<KVTBatchState>& b) { b->displayCount = 9; };
    const auto bootstrapping = [](std::optional<KVTBatchState>& b) { b->requiresBootstrap = true; };
    // The cases imply that no batch, or a batch already requiring bootstrap, is never touched,
    // that an unusable batch is always isolated, and that a usable one is isolated only when
    // forced or when the report matches it. A report for another revision blocks even a forced
    // isolation, and a report for another batch request, or an empty request id against a batch
    // without one, does not match.
    const Case cases[] = {
        {"no batch, no report", [](auto& b) { b.reset(); }, noReport, false, false},
        {"no batch, forced", [](auto& b) { b.reset(); }, noReport, true, false},
        {"no batch, with a report", [](auto& b) { b.reset(); }, keep, true, false},
        {"usable batch, not forced", keep, noReport, false, false},
        {"usable batch, forced", keep, noReport, true, true},
        {"unusable batch, not forced", unusable, noReport, false, true},
        {"batch already requiring a bootstrap, forced", bootstrapping, noReport, true, false},
        {"batch already requiring a bootstrap, with its report", bootstrapping, keep, false, false},
        {"matching report empties a usable batch", keep, keep, false, true},
        {"matching report on an unusable batch", unusable, keep, false, true},
        {"report of another revision, forced", keep, [](auto& r) { r->selectionRevision = 9; }, true, false},
        {"report of another batch", keep, [](auto& r) { r->batchRequestID = "other"; }, false, false},
        {"report against a batch without a request id", [](auto& b) { b->batchRequestID.reset(); },
            [](auto& r) { r->batchRequestID = ""; }, false, false},
    };
    for (const auto& c : cases) {
        auto input = session();
        // A non-empty lastError that isolation must replace with kIsolated and that the no-op
        // cases must leave intact.
        input.lastError = "earlier";
        std::optional<KVTBatchState> batch = shownState();
        // Built from an unmodified batch, so the report matches unless a case alters the report's
        // revision or request id, or removes the batch's request id.
        std::optional<KVTProgressRequest> report = reportFor(shownState());
        c.batch(batch);
        c.report(report);
        input.kvtBatchState = batch;

        const auto result = input.isolatingIneligibleKVTBatch(report, c.force);
        if (!c.isolates) {
            EXPECT_EQ(result, input) << c.what;
            continue;
        }
        EXPECT_NE(result, input) << c.what;
        // The isolated batch starts from defaults and keeps only the revision, context, cursor and
        // progress sequences and sync time, so its items and display count are reset, and
        // requiresBootstrap is set.
        auto expectedBatch = KVTBatchState{};
        expectedBatch.selectionRevision = batch->selectionRevision;
        expectedBatch.context = batch->context;
        expectedBatch.cursorSequence = batch->cursorSequence;
        expectedBatch.progressSequence = batch->progressSequence;
        expectedBatch.lastSyncedAt = batch->lastSyncedAt;
        expectedBatch.requiresBootstrap = true;
        auto expected = input;
        expected.kvtBatchState = expectedBatch;
        expected.lastError = kIsolated;
        EXPECT_EQ(result, expected) << c.what;
        // A second isolation finds the batch already waiting for a fresh start.
        EXPECT_EQ(result.isolatingIneligibleKVTBatch(report, true), result) << c.what;
        EXPECT_EQ(result.isolatingIneligibleKVTBatch(std::nullopt, false), result) << c.what;
    }
}

TEST(ZentroviaSessionState, IsolatedBatchSurvivesTheSessionFile)
{
    // Forced isolation with no report, followed by a round trip through encode and decode.
    const auto isolated = session().isolatingIneligibleKVTBatch(std::nullopt, true);
    const auto reread = ZentroviaSessionState::decodeOrThrow(isolated.encode());
    EXPECT_EQ(reread, isolated);
    ASSERT_TRUE(reread.kvtBatchState);
    EXPECT_TRUE(reread.kvtBatchState->requiresBootstrap);
    EXPECT_FALSE(reread.kvtBatchState->isUsable());
    // requiresBootstrap survives the round trip, and the reread batch has no items and is not
    // usable.
    EXPECT_TRUE(reread.kvtBatchState->batchItems.empty());
}

} // namespace
