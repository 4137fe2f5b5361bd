/*
 * Tests the batch exchange with a server. KVTBatchContext is the scope a batch belongs to,
 * KVTBatchRequest is built by next from the previous state, and KVTBatchResponse is the decoded
 * answer, checked against the request id it must echo. Fixtures such as shownState, freshState,
 * wordItem, usableContext and the ids kRootID, kSectionID and kNextID come from BatchFixtures.
 * Each type is tested for strict decoding, encoding that round-trips, and isUsable. decodeChecked
 * must return the same response and verdict as decoding first and then calling isUsable.
 */
#include "testsupport/BatchFixtures.h"

#include "model/Identifiers.h"
#include "model/JSONReader.h"
#include "model/KVTBatchContext.h"
#include "model/KVTBatchRequest.h"
#include "model/KVTBatchResponse.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

using namespace tovrin;
using namespace tovrin::test;

namespace {

TEST(KVTBatchContext, Usability)
{
    struct Case {
        const char* what;
        KVTBatchContext context;
        bool usable;
    };
    // A context is usable when its path is not empty, repeats no id, holds only valid ids and
    // contains the root, and any next item is a valid id, which need not be on the path. The
    // capitalised "Section0000000000001", "root" and the empty text are invalid ids.
    const Case cases[] = {
        {"root on the path", {{kRootID, kSectionID}, kRootID, kNextID}, true},
        {"root at the end of the path", {{kRootID, kSectionID}, kSectionID, std::nullopt}, true},
        {"next item not on the path", {{kRootID}, kRootID, itemID(42)}, true},
        {"empty path", {{}, kRootID, std::nullopt}, false},
        {"path repeats an id", {{kRootID, kSectionID, kRootID}, kRootID, std::nullopt}, false},
        {"root not on the path", {{kSectionID}, kRootID, std::nullopt}, false},
        {"invalid id on the path", {{kRootID, "Section0000000000001"}, kRootID, std::nullopt}, false},
        {"invalid root", {{kRootID, "root"}, "root", std::nullopt}, false},
        {"invalid next item", {{kRootID}, kRootID, "next"}, false},
        {"empty next item", {{kRootID}, kRootID, ""}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.context.isUsable(), c.usable) << c.what;
    }
}

TEST(KVTBatchContext, CodingIsStrict)
{
    // Decoding ignores the unknown "x" and reads a null next item as absent, and encoding then
    // leaves next_item_id out entirely.
    const auto context = KVTBatchContext::decodeOrThrow(
        JSONValue::parse(R"({"scope_path_item_ids":["a","b"],"scope_root_item_id":"a","next_item_id":null,"x":1})"));
    EXPECT_EQ(context.scopePathItemIDs, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(context.nextItemID);
    EXPECT_EQ(context.encode(), JSONValue::parse(R"({"scope_path_item_ids":["a","b"],"scope_root_item_id":"a"})"));

    // The path and root are required, every path entry must be a string, and a present next item
    // must be a string or null.
    const char* const broken[] = {
        R"({"scope_root_item_id":"a"})",
        R"({"scope_path_item_ids":["a"]})",
        R"({"scope_path_item_ids":["a",1],"scope_root_item_id":"a"})",
        R"({"scope_path_item_ids":["a",null],"scope_root_item_id":"a"})",
        R"({"scope_path_item_ids":"a","scope_root_item_id":"a"})",
        R"({"scope_path_item_ids":["a"],"scope_root_item_id":"a","next_item_id":5})",
    };
    for (const char* text : broken) {
        // decode reports each failure as an empty result rather than throwing.
        EXPECT_FALSE(KVTBatchContext::decode(JSONValue::parse(text))) << text;
    }
}

TEST(KVTBatchRequest, BootstrapWithoutAUsableStateOrWhenForced)
{
    auto unusable = shownState();
    unusable.requiresBootstrap = true;
    // No state, a state flagged requiresBootstrap, or a forced request each produce a bootstrap
    // request.
    const std::pair<std::optional<KVTBatchState>, bool> cases[] = {
        {std::nullopt, false},
        {std::nullopt, true},
        {unusable, false},
        {shownState(), true},
    };
    for (const auto& [state, force] : cases) {
        const auto request = KVTBatchRequest::next(state, force);
        EXPECT_TRUE(request.isUsable());
        const auto encoded = request.encode();
        // A bootstrap request encodes only the schema version and a fresh lowercase UUID as
        // request_id.
        ASSERT_EQ(encoded.asObject()->size(), 2U) << encoded.dump();
        EXPECT_EQ(*encoded.find("schema_version"), JSONValue(1));
        EXPECT_TRUE(isLowercaseUUID(*encoded.find("request_id")->asString()));
    }
}

TEST(KVTBatchRequest, FollowUpRepeatsTheScopeAndWritesAMissingNextItemAsNull)
{
    const auto state = shownState();
    const auto request = KVTBatchRequest::next(state, false);
    ASSERT_TRUE(request.isUsable());
    // The request id is random, so it is erased before the rest is compared with fixed text.
    auto encoded = *request.encode().asObject();
    EXPECT_EQ(encoded.erase("request_id"), 1U);
    // The follow-up carries over the state's revision, scope path, root and next item.
    EXPECT_EQ(JSONValue(encoded), JSONValue::parse(R"({"schema_version":1,"selection_revision":3,
        "scope_path_item_ids":["root0000000000000001","section0000000000001"],
        "scope_root_item_id":"root0000000000000001","next_item_id":"next0000000000000001"})"));

    // An empty batch is usable only without a next item: the follow-up says so with null.
    const auto empty = freshState(0);
    ASSERT_TRUE(empty.isUsable());
    // Six members: the five above plus request_id, with next_item_id present as null rather than
    // omitted.
    const auto emptyRequest = KVTBatchRequest::next(empty, false).encode();
    ASSERT_NE(emptyRequest.find("next_item_id"), nullptr);
    EXPECT_TRUE(emptyRequest.find("next_item_id")->isNull());
    EXPECT_EQ(emptyRequest.asObject()->size(), 6U);
}

TEST(KVTBatchRequest, TwoRequestsFromOneStateDifferOnlyInTheirIDs)
{
    const auto state = shownState();
    auto first = KVTBatchRequest::next(state, false);
    auto second = KVTBatchRequest::next(state, false);
    // next draws a new request id on each call. Once the id is copied across, the two requests
    // compare equal, so nothing else differs.
    EXPECT_NE(first.requestID, second.requestID);
    EXPECT_NE(first, second);
    second.requestID = first.requestID;
    EXPECT_EQ(first, second);
}

TEST(KVTBatchRequest, Usability)
{
    using Change = std::function<void(KVTBatchRequest&)>;
    struct Case {
        const char* what;
        Change change;
        bool usable;
    };
    // The base request is a bootstrap holding only an id. Each case changes it and checks
    // isUsable.
    const auto bootstrap = [] {
        KVTBatchRequest r;
        r.requestID = "r";
        return r;
    };
    // A request is usable as a bootstrap with any non-empty id, even a blank one, or as a
    // follow-up when its revision is positive and its path and root form a usable scope. Partial
    // follow-up fields or a schema other than 1 make it unusable.
    const Case cases[] = {
        {"bootstrap", [](auto&) {}, true},
        {"bootstrap with a blank id", [](auto& r) { r.requestID = " "; }, true},
        {"bootstrap with an empty id", [](auto& r) { r.requestID = ""; }, false},
        {"schema 2", [](auto& r) { r.schemaVersion = 2; }, false},
        {"follow-up",
            [](auto& r) {
                r.selectionRevision = 1;
                r.scopePathItemIDs = {{kRootID}};
                r.scopeRootItemID = kRootID;
            },
            true},
        {"follow-up with revision 0",
            [](auto& r) {
                r.selectionRevision = 0;
                r.scopePathItemIDs = {{kRootID}};
                r.scopeRootItemID = kRootID;
            },
            false},
        {"follow-up with an unusable scope",
            [](auto& r) {
                r.selectionRevision = 1;
                r.scopePathItemIDs = {{kRootID}};
                r.scopeRootItemID = kSectionID;
            },
            false},
        {"root without a revision",
            [](auto& r) {
                r.scopePathItemIDs = {{kRootID}};
                r.scopeRootItemID = kRootID;
            },
            false},
        {"revision without a path",
            [](auto& r) {
                r.selectionRevision = 1;
                r.scopeRootItemID = kRootID;
            },
            false},
        {"revision alone", [](auto& r) { r.selectionRevision = 1; }, false},
        {"next item alone", [](auto& r) { r.nextItemID = kNextID; }, false},
    };
    for (const auto& c : cases) {
        auto request = bootstrap();
        c.change(request);
        EXPECT_EQ(request.isUsable(), c.usable) << c.what;
    }
}

// The lowercase UUID that answerJSON echoes and the tests pass to isUsable as the id of the
// request.
const std::string kRequestID = "0f6a1c2e-6a4b-4c1e-9b7a-2b9f3d6e8a10";

// Builds a schema 2 answer holding wordItem(1) up to wordItem(items). A non-empty batch names a
// next item, and an empty one gives the reason "no_eligible_items" instead, the two shapes
// isUsable accepts.
JSONValue answerJSON(int items = 2)
{
    JSONValue::Array list;
    for (int n = 1; n <= items; ++n) {
        list.push_back(wordItem(n).encode());
    }
    JSONValue::Object answer{
        {"schema_version", 2},
        {"request_id", kRequestID},
        {"selection_revision", 4},
        {"batch_items", std::move(list)},
        {"scope_path_item_ids", JSONValue::Array{kRootID, kSectionID}},
        {"scope_root_item_id", kRootID},
        {"server_time", "2026-12-14T09:30:05Z"},
    };
    if (items > 0) {
        answer.emplace("next_item_id", kNextID);
    } else {
        answer.emplace("empty_reason", "no_eligible_items");
    }
    return answer;
}

TEST(KVTBatchResponse, DecodesTheAnswerAndRoundTrips)
{
    auto json = *answerJSON().asObject();
    // rebase_reason is kept and encoded again, while the unknown member is dropped, which is why
    // it is erased before comparing with encode's output.
    json["rebase_reason"] = "scope moved";
    json["unknown"] = true;
    const auto answer = KVTBatchResponse::decodeOrThrow(json);
    EXPECT_EQ(answer.requestID, kRequestID);
    EXPECT_EQ(answer.selectionRevision, 4);
    ASSERT_EQ(answer.batchItems.size(), 2U);
    EXPECT_EQ(answer.batchItems[1], wordItem(2));
    EXPECT_EQ(answer.context(), usableContext());
    EXPECT_EQ(answer.rebaseReason, "scope moved");
    EXPECT_TRUE(answer.isUsable(kRequestID));
    // decodeChecked returns an empty result on a decoding failure, and otherwise the response
    // together with its verdict.
    const auto checked = KVTBatchResponse::decodeChecked(JSONValue(json), kRequestID);
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->response, answer);
    EXPECT_TRUE(checked->usable);

    json.erase("unknown");
    EXPECT_EQ(answer.encode(), JSONValue(json));
}

TEST(KVTBatchResponse, ServerTimeMustBePresentButMayBeNull)
{
    auto json = *answerJSON().asObject();
    // server_time must be present, but it may be null, and the null is written back.
    json["server_time"] = nullptr;
    const auto answer = KVTBatchResponse::decode(json);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->serverTime.isNull());
    EXPECT_TRUE(answer->encode().find("server_time")->isNull());
    json.erase("server_time");
    EXPECT_FALSE(KVTBatchResponse::decode(json));
}

TEST(KVTBatchResponse, DecodingFailures)
{
    struct Case {
        const char* what;
        const char* key;
        const char* json; // nullptr: removed
    };
    // Each case removes the member (json is nullptr) or replaces it with the parsed text, and each
    // change must make decoding fail.
    const Case cases[] = {
        {"without schema", "schema_version", nullptr},
        {"schema as text", "schema_version", R"("2")"},
        {"without request id", "request_id", nullptr},
        {"request id null", "request_id", "null"},
        {"without revision", "selection_revision", nullptr},
        {"without items", "batch_items", nullptr},
        {"items null", "batch_items", "null"},
        {"an item that does not decode", "batch_items", R"([{"item_id":"x","title":"t"}])"},
        {"without path", "scope_path_item_ids", nullptr},
        {"path with a number", "scope_path_item_ids", "[1]"},
        {"without root", "scope_root_item_id", nullptr},
        {"next item as number", "next_item_id", "1"},
        {"rebase reason as object", "rebase_reason", "{}"},
        {"empty reason as bool", "empty_reason", "true"},
    };
    for (const auto& c : cases) {
        auto json = *answerJSON().asObject();
        if (c.json == nullptr) {
            json.erase(c.key);
        } else {
            json[c.key] = JSONValue::parse(c.json);
        }
        EXPECT_FALSE(KVTBatchResponse::decode(json)) << c.what;
        EXPECT_FALSE(KVTBatchResponse::decodeChecked(JSONValue(json), kRequestID)) << c.what;
    }
    // Optional texts may be null.
    auto json = *answerJSON().asObject();
    json["rebase_reason"] = nullptr;
    json["empty_reason"] = nullptr;
    // rebase_reason and empty_reason may be null without failing decoding.
    EXPECT_TRUE(KVTBatchResponse::decode(json));
}

TEST(KVTBatchResponse, AnswerMatchesItsRequest)
{
    using Change = std::function<void(KVTBatchResponse&)>;
    struct Case {
        const char* what;
        int items;
        Change change;
        bool usable;
    };
    // A usable answer has schema 2, the exact request id, a positive revision, its root on its
    // path, and only usable items with distinct ids. It then either has items with a next item and
    // no empty reason, or no items, no next item and the empty reason exactly "no_eligible_items".
    // server_time and rebase_reason do not count.
    const Case cases[] = {
        {"two items with a next item", 2, [](auto&) {}, true},
        {"schema 1", 2, [](auto& a) { a.schemaVersion = 1; }, false},
        {"another request id", 2, [](auto& a) { a.requestID = makeLowercaseUUID(); }, false},
        {"request id in upper case", 2,
            [](auto& a) {
                for (auto& c : a.requestID) {
                    // Uppercasing gives the same UUID in other letters, and it is refused, so the
                    // id must match exactly, with case.
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                }
            },
            false},
        {"revision 0", 2, [](auto& a) { a.selectionRevision = 0; }, false},
        {"root not on the path", 2, [](auto& a) { a.scopeRootItemID = kNextID; }, false},
        {"an unusable item", 2, [](auto& a) { a.batchItems[1].itemType = "phrase"; }, false},
        {"two usable items with one id", 2, [](auto& a) { a.batchItems[1] = a.batchItems[0]; }, false},
        {"items without a next item", 2, [](auto& a) { a.nextItemID.reset(); }, false},
        {"items with an empty reason", 2, [](auto& a) { a.emptyReason = "no_eligible_items"; }, false},
        {"empty with the accepted reason", 0, [](auto&) {}, true},
        {"empty with a next item", 0, [](auto& a) { a.nextItemID = kNextID; }, false},
        {"empty with another reason", 0, [](auto& a) { a.emptyReason = "scope_finished"; }, false},
        {"empty with the reason padded", 0, [](auto& a) { a.emptyReason = "no_eligible_items "; }, false},
        {"empty without a reason", 0, [](auto& a) { a.emptyReason.reset(); }, false},
        {"server time and rebase reason play no part", 2,
            [](auto& a) {
                a.serverTime = JSONValue::Array{};
                a.rebaseReason = "";
            },
            true},
    };
    for (const auto& c : cases) {
        auto answer = KVTBatchResponse::decodeOrThrow(answerJSON(c.items));
        c.change(answer);
        EXPECT_EQ(answer.isUsable(kRequestID), c.usable) << c.what;

        // Decoded and checked in one pass, the same answer and the same verdict.
        const auto checked = KVTBatchResponse::decodeChecked(answer.encode(), kRequestID);
        ASSERT_TRUE(checked) << c.what;
        EXPECT_EQ(checked->response, answer) << c.what;
        EXPECT_EQ(checked->usable, c.usable) << c.what;
    }
}

} // namespace
