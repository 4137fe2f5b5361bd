/*
 * Checks the batch-position state: the rule `isUsable` enforces, the transitions `moving`,
 * `allocatingProgress`, `restoring` and `discardingLegacyPendingProgress`, cutting a local cursor,
 * and the JSON encoding and decoding. Most tests are tables: each case builds a state from the
 * shared `freshState` or `shownState` fixture, applies one small change, and compares the result
 * with a hand-edited copy of the starting state. Because of that comparison, a transition that
 * touches any field beyond the ones named causes a mismatch. Transitions return an optional that
 * is empty on refusal. Several tests check that a leftover pending report is dropped rather than
 * carried into the new state.
 */
#include "testsupport/BatchFixtures.h"

#include "model/JSONReader.h"
#include "model/KVTBatchState.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace tovrin;
using namespace tovrin::test;

namespace {

// The largest value a sequence can hold. A transition that would add one to a sequence already at
// this value must be refused rather than overflow.
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();

using Change = std::function<void(KVTBatchState&)>;

// Each case builds one state and compares `isUsable` with the expected flag. The builders differ
// only in the fixture they start from.
TEST(KVTBatchState, Invariant)
{
    struct Case {
        const char* what;
        std::function<KVTBatchState()> make;
        bool usable;
    };
    // Returns a factory rather than a state, so each call to `make` starts from a new fixture. No
    // case can see another case's changes.
    const auto fresh = [](Change change) {
        return [change] {
            auto state = freshState();
            change(state);
            return state;
        };
    };
    const auto shown = [](Change change) {
        return [change] {
            auto state = shownState();
            change(state);
            return state;
        };
    };
    // Attaches a report built by `pendingReportOf` from the state itself before the change is
    // applied, so the untouched case is usable. Each later case then breaks exactly one link
    // between the report and the state.
    const auto withPending = [](Change change) {
        return [change] {
            auto state = shownState();
            state.pendingProgress = pendingReportOf(state);
            change(state);
            return state;
        };
    };
    // Taken together, the cases give the rule: `displayCount` lies in 0..item count, an index
    // exists exactly when something is shown, and an index lies inside the items. An empty batch
    // has no next item, index or count. `batchRequestID` may be absent but not empty. Both
    // sequences are non-negative, and revision 0 is refused. A pending report must agree with the
    // state's progress sequence, batch id, revision, index and current item.
    const Case cases[] = {
        {"fresh three-item batch", fresh([](auto&) {}), true},
        {"fresh batch showing one without an index", fresh([](auto& s) { s.displayCount = 1; }), false},
        {"shown batch", shown([](auto&) {}), true},
        {"shown batch, everything shown", shown([](auto& s) { s.displayCount = 3; }), true},
        {"display count beyond the items", shown([](auto& s) { s.displayCount = 4; }), false},
        {"index without anything shown", shown([](auto& s) { s.displayCount = 0; }), false},
        {"negative display count", fresh([](auto& s) { s.displayCount = -1; }), false},
        {"index past the items", shown([](auto& s) { s.currentIndex = 3; }), false},
        {"negative index", shown([](auto& s) { s.currentIndex = -1; }), false},
        {"requires bootstrap", shown([](auto& s) { s.requiresBootstrap = true; }), false},
        {"revision 0", shown([](auto& s) { s.selectionRevision = 0; }), false},
        {"unusable context", shown([](auto& s) { s.context.scopeRootItemID = kNextID; }), false},
        {"non-empty batch without a next item", shown([](auto& s) { s.context.nextItemID.reset(); }), false},
        {"unusable item", shown([](auto& s) { s.batchItems[2].title = " \n"; }), false},
        {"two items with one id", shown([](auto& s) { s.batchItems[2].itemID = s.batchItems[0].itemID; }), false},
        {"negative cursor sequence", shown([](auto& s) { s.cursorSequence = -1; }), false},
        {"negative progress sequence", shown([](auto& s) { s.progressSequence = -1; }), false},
        {"no batch request id", shown([](auto& s) { s.batchRequestID.reset(); }), true},
        {"empty batch request id", shown([](auto& s) { s.batchRequestID = ""; }), false},
        {"empty batch", [] { return freshState(0); }, true},
        {"empty batch with a next item",
            [] {
                auto s = freshState(0);
                s.context.nextItemID = kNextID;
                return s;
            },
            false},
        {"empty batch with an index",
            [] {
                auto s = freshState(0);
                s.currentIndex = 0;
                return s;
            },
            false},
        {"empty batch with a display count",
            [] {
                auto s = freshState(0);
                s.displayCount = 1;
                return s;
            },
            false},
        {"matching pending report", withPending([](auto&) {}), true},
        {"pending report of another sequence", withPending([](auto& s) { s.pendingProgress->progressSequence = 4; }),
            false},
        {"pending report of another batch", withPending([](auto& s) { s.pendingProgress->batchRequestID = "other"; }),
            false},
        {"pending report of another revision", withPending([](auto& s) { s.pendingProgress->selectionRevision = 2; }),
            false},
        {"pending report of another index", withPending([](auto& s) { s.pendingProgress->currentIndex = 0; }), false},
        {"pending report of another item", withPending([](auto& s) { s.pendingProgress->currentItemID = itemID(9); }),
            false},
        {"pending report without a batch request id", withPending([](auto& s) { s.batchRequestID.reset(); }), false},
        {"pending report without an index", withPending([](auto& s) {
             s.currentIndex.reset();
             s.displayCount = 0;
         }),
            false},
        {"unusable pending report", withPending([](auto& s) { s.pendingProgress->reportID = ""; }), false},
    };
    // Each failure names its case through `c.what`, since the table shares one assertion.
    for (const auto& c : cases) {
        EXPECT_EQ(c.make().isUsable(), c.usable) << c.what;
    }
}

// `moving(index, count)` is expected to yield a usable state that differs from the start only in
// index, count and a cursor sequence raised by one.
TEST(KVTBatchState, Moving)
{
    struct Case {
        const char* what;
        Change start;
        std::int64_t index;
        std::int64_t count;
        bool moves;
    };
    // The cases bound the arguments: index in 0..2 and count in 1..3 for the three-item fresh
    // batch. The cursor sequence may reach `kMax` but not go past it. For example, `kMax - 1`
    // moves to `kMax`, while `kMax` itself is refused.
    const Case cases[] = {
        {"first item of a fresh batch", [](auto&) {}, 0, 1, true},
        {"last item, all shown", [](auto&) {}, 2, 3, true},
        {"back to the first item",
            [](auto& s) {
                s.currentIndex = 2;
                s.displayCount = 3;
            },
            0, 3, true},
        {"index past the items", [](auto&) {}, 3, 3, false},
        {"negative index", [](auto&) {}, -1, 1, false},
        {"count 0", [](auto&) {}, 0, 0, false},
        {"count beyond the items", [](auto&) {}, 1, 4, false},
        {"cursor sequence at its largest", [](auto& s) { s.cursorSequence = kMax; }, 1, 2, false},
        {"cursor sequence one below its largest", [](auto& s) { s.cursorSequence = kMax - 1; }, 1, 2, true},
        {"unusable state", [](auto& s) { s.selectionRevision = 0; }, 1, 2, false},
        {"state requiring a bootstrap", [](auto& s) { s.requiresBootstrap = true; }, 1, 2, false},
    };
    for (const auto& c : cases) {
        auto state = freshState();
        c.start(state);
        const auto moved = state.moving(c.index, c.count);
        ASSERT_EQ(moved.has_value(), c.moves) << c.what;
        if (!moved) {
            continue;
        }
        EXPECT_TRUE(moved->isUsable()) << c.what;
        // The expected state is a copy of the start with only three fields changed. Any other
        // field that `moving` alters makes the equality fail.
        auto expected = state;
        expected.currentIndex = c.index;
        expected.displayCount = c.count;
        expected.cursorSequence = state.cursorSequence + 1;
        EXPECT_EQ(*moved, expected) << c.what;
    }
}

// A move drops a pending report without touching the progress sequence. The cursor sequence goes
// from the shown fixture's 5 to 6.
TEST(KVTBatchState, MovingDropsALegacyPendingReport)
{
    auto state = shownState();
    state.pendingProgress = pendingReportOf(state);
    const auto moved = state.moving(2, 3);
    ASSERT_TRUE(moved);
    EXPECT_FALSE(moved->pendingProgress);
    EXPECT_EQ(moved->progressSequence, state.progressSequence);
    EXPECT_EQ(moved->cursorSequence, 6);
}

// The report takes its revision, batch id, current item and index from the state. Its sequence is
// the state's progress sequence plus one: 5 gives 6. Index 1 maps to `itemID(2)`, because the
// fixtures number items from 1.
TEST(KVTBatchState, AllocatingProgress)
{
    const auto state = shownState();
    const auto allocated = state.allocatingProgress("report-7");
    ASSERT_TRUE(allocated);
    const auto& [next, report] = *allocated;
    EXPECT_EQ(report.schemaVersion, 1);
    EXPECT_EQ(report.reportID, "report-7");
    EXPECT_EQ(report.selectionRevision, 3);
    EXPECT_EQ(report.batchRequestID, kBatchRequestID);
    EXPECT_EQ(report.currentItemID, itemID(2));
    EXPECT_EQ(report.currentIndex, 1);
    EXPECT_EQ(report.progressSequence, 6);

    // The next state must equal the start with only the progress sequence raised. Allocating
    // leaves the cursor sequence and the position alone.
    auto expected = state;
    expected.progressSequence = 6;
    EXPECT_EQ(next, expected);

    struct Refusal {
        const char* what;
        Change change;
        const char* reportID;
    };
    // Allocation needs a current index, a non-empty report id, a batch request id, room to raise
    // the progress sequence, and a usable state. Each case removes exactly one of these.
    const Refusal refusals[] = {
        {"no current index",
            [](auto& s) {
                s.currentIndex.reset();
                s.displayCount = 0;
            },
            "r"},
        {"empty report id", [](auto&) {}, ""},
        {"no batch request id", [](auto& s) { s.batchRequestID.reset(); }, "r"},
        {"progress sequence at its largest", [](auto& s) { s.progressSequence = kMax; }, "r"},
        {"unusable state", [](auto& s) { s.displayCount = 4; }, "r"},
    };
    for (const auto& r : refusals) {
        auto refused = shownState();
        r.change(refused);
        EXPECT_FALSE(refused.allocatingProgress(r.reportID)) << r.what;
    }
}

// Replacing a pending report leaves the cursor sequence at 5. Only the progress sequence advances,
// to 6.
TEST(KVTBatchState, AllocatingProgressReplacesALegacyPendingReport)
{
    auto state = shownState();
    state.pendingProgress = pendingReportOf(state);
    const auto allocated = state.allocatingProgress("report-8");
    ASSERT_TRUE(allocated);
    EXPECT_FALSE(allocated->first.pendingProgress);
    EXPECT_EQ(allocated->first.cursorSequence, 5);
    EXPECT_EQ(allocated->second.progressSequence, 6);
}

// The state is made unusable only through its report, by giving it a sequence that differs from
// the state's. Discarding the report must give back exactly `shownState`.
TEST(KVTBatchState, DiscardingLegacyPendingProgressRepairsOnlyThat)
{
    auto state = shownState();
    state.pendingProgress = pendingReportOf(state);
    state.pendingProgress->progressSequence = 2;
    ASSERT_FALSE(state.isUsable());
    const auto repaired = state.discardingLegacyPendingProgress();
    EXPECT_TRUE(repaired.isUsable());
    EXPECT_EQ(repaired, shownState());

    // It checks nothing: a broken state stays broken, and one without a report is unchanged.
    auto broken = shownState();
    broken.requiresBootstrap = true;
    EXPECT_EQ(broken.discardingLegacyPendingProgress(), broken);
}

// Builds a cursor that matches the fixtures' session, device, origin, revision 3 and batch id. The
// item id follows the fixtures' 1-based numbering, so index 2 carries `itemID(3)`.
KVTLocalCursor cursorAt(
    std::int64_t index, std::int64_t count, std::int64_t cursorSequence, std::int64_t progressSequence)
{
    KVTLocalCursor cursor;
    cursor.sessionID = kSessionID;
    cursor.deviceID = kDeviceID;
    cursor.serviceOrigin = kOrigin;
    cursor.selectionRevision = 3;
    cursor.batchRequestID = kBatchRequestID;
    cursor.currentItemID = itemID(static_cast<int>(index) + 1);
    cursor.currentIndex = index;
    cursor.displayCount = count;
    cursor.cursorSequence = cursorSequence;
    cursor.progressSequence = progressSequence;
    return cursor;
}

// A cursor is restored only if its sequences are not behind the state's (equal is accepted) and it
// names the same session, device, origin, revision and batch. Its index must hold the item it
// names, and its count must fit the items. The result takes the cursor's index, count and both
// sequences.
TEST(KVTBatchState, Restoring)
{
    using CursorChange = std::function<void(KVTLocalCursor&)>;
    struct Case {
        const char* what;
        Change state;
        CursorChange cursor;
        bool restores;
    };
    const auto none = [](auto&) {};
    const Case cases[] = {
        {"ahead on both sequences", none, [](auto&) {}, true},
        {"equal sequences", none,
            [](auto& c) {
                c.cursorSequence = 5;
                c.progressSequence = 5;
            },
            true},
        {"cursor sequence behind", none, [](auto& c) { c.cursorSequence = 4; }, false},
        {"progress sequence behind", none, [](auto& c) { c.progressSequence = 4; }, false},
        {"another session", none, [](auto& c) { c.sessionID = "another"; }, false},
        {"another device", none, [](auto& c) { c.deviceID = "another"; }, false},
        {"another service origin", none, [](auto& c) { c.serviceOrigin = "https://other.example"; }, false},
        {"another revision", none, [](auto& c) { c.selectionRevision = 4; }, false},
        {"another batch request id", none, [](auto& c) { c.batchRequestID = "another"; }, false},
        {"state without a batch request id", [](auto& s) { s.batchRequestID.reset(); }, [](auto&) {}, false},
        {"index past the items", none,
            [](auto& c) {
                // The index and the item id move together here, so only the range check can refuse
                // this case, not an item mismatch.
                c.currentIndex = 3;
                c.currentItemID = itemID(4);
            },
            false},
        {"another item at the index", none, [](auto& c) { c.currentItemID = itemID(1); }, false},
        {"display count beyond the items", none, [](auto& c) { c.displayCount = 4; }, false},
        {"display count of all items", none, [](auto& c) { c.displayCount = 3; }, true},
        {"unusable cursor", none, [](auto& c) { c.displayCount = 0; }, false},
        {"unusable state", [](auto& s) { s.requiresBootstrap = true; }, [](auto&) {}, false},
    };
    for (const auto& c : cases) {
        auto state = shownState();
        c.state(state);
        // Against the shown fixture's sequences of 5, cursor sequence 9 and progress sequence 7
        // are ahead on both.
        auto cursor = cursorAt(2, 3, 9, 7);
        c.cursor(cursor);
        const auto restored = state.restoring(cursor, kSessionID, kDeviceID, kOrigin);
        ASSERT_EQ(restored.has_value(), c.restores) << c.what;
        if (!restored) {
            continue;
        }
        auto expected = state;
        expected.currentIndex = cursor.currentIndex;
        expected.displayCount = cursor.displayCount;
        expected.cursorSequence = cursor.cursorSequence;
        expected.progressSequence = cursor.progressSequence;
        EXPECT_EQ(*restored, expected) << c.what;
    }
}

TEST(KVTBatchState, RestoringAFreshBatchDropsALegacyReport)
{
    auto state = shownState();
    state.pendingProgress = pendingReportOf(state);
    // Cursor sequence 6 is ahead of 5 and progress sequence 5 is equal, so the restore is
    // accepted, and the pending report does not survive it.
    const auto restored = state.restoring(cursorAt(0, 3, 6, 5), kSessionID, kDeviceID, kOrigin);
    ASSERT_TRUE(restored);
    EXPECT_FALSE(restored->pendingProgress);
    EXPECT_EQ(restored->currentIndex, 0);

    // A batch taken but not yet shown takes the cursor's position too.
    const auto fromFresh = freshState().restoring(cursorAt(1, 2, 0, 0), kSessionID, kDeviceID, kOrigin);
    // A fresh state accepts cursor sequences of 0, which shows that equal sequences are enough
    // even when nothing has been shown yet.
    ASSERT_TRUE(fromFresh);
    EXPECT_EQ(fromFresh->currentIndex, 1);
    EXPECT_EQ(fromFresh->displayCount, 2);
}

// `localCursor` copies the state's position and sequences together with the given session, device
// and origin. The shown fixture yields index 1, count 2 and both sequences 5.
TEST(KVTBatchState, LocalCursorIsCutFromTheCurrentPositionAndReadBack)
{
    const auto state = shownState();
    const auto cursor = state.localCursor(kSessionID, kDeviceID, kOrigin);
    ASSERT_TRUE(cursor);
    EXPECT_EQ(*cursor, cursorAt(1, 2, 5, 5));
    // Read back at start it restores exactly the position it was cut from.
    EXPECT_EQ(state.restoring(*cursor, kSessionID, kDeviceID, kOrigin), state);

    struct Refusal {
        const char* what;
        Change change;
        std::string origin;
    };
    // A cursor is refused without a batch id, without a position, for an unusable state, or for an
    // origin string that has no scheme and host.
    const Refusal refusals[] = {
        {"no batch request id", [](auto& s) { s.batchRequestID.reset(); }, kOrigin},
        {"no current index",
            [](auto& s) {
                s.currentIndex.reset();
                s.displayCount = 0;
            },
            kOrigin},
        {"unusable state", [](auto& s) { s.requiresBootstrap = true; }, kOrigin},
        {"origin without a host", [](auto&) {}, "api.zentrovia.example"},
    };
    for (const auto& r : refusals) {
        auto refused = shownState();
        r.change(refused);
        EXPECT_FALSE(refused.localCursor(kSessionID, kDeviceID, r.origin)) << r.what;
    }
    // An empty session id is refused as well.
    EXPECT_FALSE(state.localCursor("", kDeviceID, kOrigin));
}

// Decoding fills a missing sequence with 0 and reads a null `requiresBootstrap` as false. The
// defaulted state is still usable.
TEST(KVTBatchState, DecodesTheOlderFormWithDefaults)
{
    auto json = *shownState().encode().asObject();
    json.erase("cursorSequence");
    json.erase("progressSequence");
    json["requiresBootstrap"] = nullptr;
    const auto state = KVTBatchState::decodeOrThrow(json);
    EXPECT_EQ(state.cursorSequence, 0);
    EXPECT_EQ(state.progressSequence, 0);
    EXPECT_FALSE(state.requiresBootstrap);
    EXPECT_TRUE(state.isUsable());
}

// The encoding writes `lastSyncedAt` in whole seconds, so the added 750 ms is lost. Nested objects
// use snake_case keys while top-level keys stay camelCase. The decoded state equals the original
// once its time is cut to the second.
TEST(KVTBatchState, RoundTripKeepsNestedSnakeCaseKeysAndWholeSeconds)
{
    auto state = shownState();
    state.pendingProgress = pendingReportOf(state);
    state.lastSyncedAt = syncTime() + std::chrono::milliseconds(750);
    const auto encoded = state.encode();

    EXPECT_EQ(encoded.find("lastSyncedAt")->stringValue(), "2025-12-14T08:13:20Z");
    EXPECT_TRUE(encoded.find("context")->find("scope_root_item_id"));
    EXPECT_TRUE(encoded.find("pendingProgress")->find("progress_sequence"));
    EXPECT_TRUE((*encoded.find("batchItems")->asArray())[0].find("content_schema"));

    const auto decoded = KVTBatchState::decodeOrThrow(encoded);
    EXPECT_EQ(decoded.lastSyncedAt, syncTime());
    auto expected = state;
    expected.lastSyncedAt = syncTime();
    EXPECT_EQ(decoded, expected);
    // Re-encoding the decoded state must give identical JSON, so the truncation is stable after
    // one pass.
    EXPECT_EQ(decoded.encode(), encoded);
}

// Optional members that are absent are left out of the encoding entirely. Sequences, the bootstrap
// flag and the display count are always written, even at zero or false.
TEST(KVTBatchState, AbsentOptionalsAreLeftOut)
{
    auto state = freshState();
    state.batchRequestID.reset();
    state.lastSyncedAt.reset();
    const auto encoded = state.encode();
    for (const char* key : {"batchRequestID", "currentIndex", "pendingProgress", "lastSyncedAt"}) {
        EXPECT_FALSE(encoded.find(key)) << key;
    }
    for (const char* key : {"cursorSequence", "progressSequence", "requiresBootstrap", "displayCount"}) {
        EXPECT_TRUE(encoded.find(key)) << key;
    }
}

// Each case removes or replaces one top-level key of a valid encoding and expects `decode` to
// return nothing instead of a partial state. A present optional field of the wrong type fails even
// though leaving it out would decode. A date with fractional seconds is refused, even though
// encoding only ever writes whole seconds.
TEST(KVTBatchState, DecodingFailures)
{
    const auto stored = *shownState().encode().asObject();
    struct Case {
        const char* what;
        const char* key;
        const char* json; // nullptr: removed
    };
    const Case cases[] = {
        {"without revision", "selectionRevision", nullptr},
        {"without context", "context", nullptr},
        {"without items", "batchItems", nullptr},
        {"without display count", "displayCount", nullptr},
        {"display count null", "displayCount", "null"},
        {"revision as text", "selectionRevision", R"("3")"},
        {"context as list", "context", "[]"},
        {"items as object", "batchItems", "{}"},
        {"an undecodable item", "batchItems", R"([{"item_id":"x"}])"},
        {"index as text", "currentIndex", R"("1")"},
        {"cursor sequence as text", "cursorSequence", R"("1")"},
        {"bootstrap mark as number", "requiresBootstrap", "0"},
        {"batch request id as number", "batchRequestID", "1"},
        {"pending report without its sequence", "pendingProgress",
            R"({"schema_version":1,"report_id":"r","selection_revision":3,"batch_request_id":"b",
             "current_item_id":"item0000000000000002","current_index":1})"},
        {"date with fractional seconds", "lastSyncedAt", R"("2025-12-14T08:13:20.5Z")"},
        {"date as number", "lastSyncedAt", "1765700000"},
        {"date not a date", "lastSyncedAt", R"("yesterday")"},
    };
    for (const auto& c : cases) {
        auto json = stored;
        if (c.json == nullptr) {
            json.erase(c.key);
        } else {
            json[c.key] = JSONValue::parse(c.json);
        }
        EXPECT_FALSE(KVTBatchState::decode(json)) << c.what;
    }
    // The unedited encoding must decode, so each failure above comes from its single edit.
    EXPECT_TRUE(KVTBatchState::decode(stored));
}

} // namespace
