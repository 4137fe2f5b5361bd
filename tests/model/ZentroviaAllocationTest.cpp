/*
 * Checks ZentroviaAllocation from four sides: which single-field changes isUsable accepts or
 * refuses, how batch numbering behaves at the ends of the 64-bit range, which fields
 * hasSamePlaybackTopology compares, and how decode, decodeOrThrow and encode treat the JSON form.
 * Every table case starts from a fresh usableAllocation() or its encoding and applies one lambda,
 * so a failure message names exactly one change. The helpers build ids and word payloads that
 * already meet the identity and payload rules, so any refusal traces back to the change the case
 * makes.
 */
#include "model/ZentroviaAllocation.h"
#include "model/JSONReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace tovrin;

namespace {

// Bounds of std::int64_t, used to probe overflow in the start, count and limit fields and in
// source positions.
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

// Sixty-four lowercase hex digits, the shape isUsable demands of an allocation id.
const std::string kAllocationID = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// Twenty lowercase letters and digits, the item identity format; the section id has the same
// shape, which the upper-case variant in IsUsable breaks.
const std::string kLibraryID = "library0000000000001";
const std::string kSectionID = "section0000000000001";

std::string itemID(int n)
{
    // Four letters, fifteen zeros and the number, so itemID(1) is "word0000000000000001", twenty
    // characters; any n of 10 or more gives twenty-one characters and no longer matches the
    // identity format.
    return "word" + std::string(15, '0') + std::to_string(n);
}

JSONValue wordPayload(const std::string& lemma)
{
    // A word payload with schema_version 2; the lemma is set afterwards so it can match the item
    // title, which isUsable compares it against.
    auto payload = JSONValue::parse(R"({"schema_version":2,"entry_type":"word","definition":"",
        "pronunciations":[],"forms":{},"resources":[]})");
    (*payload.asObject())["lemma"] = lemma;
    return payload;
}

ZentroviaAllocationItem word(std::int64_t position, std::int64_t source, int n)
{
    // Title and lemma are both "word<n>", so word(2, 2, 2) has title and lemma "word2", id
    // itemID(2) and no user state.
    const std::string title = "word" + std::to_string(n);
    return {position, source, itemID(n), "word", title, wordPayload(title), std::nullopt};
}

// Start 1, limit 3, count 3, three readable words at 1, 2, 3.
ZentroviaAllocation usableAllocation()
{
    return {kAllocationID, kLibraryID, kSectionID, 1, 3, 3, {word(1, 1, 1), word(2, 2, 2), word(3, 3, 3)}};
}

// persisted is true, so the familiarity given here counts as recorded.
ZentroviaUserState stateOf(const std::string& id, std::int64_t familiarity)
{
    ZentroviaUserState state;
    state.itemID = id;
    state.familiarity = familiarity;
    state.persisted = true;
    return state;
}

TEST(ZentroviaAllocation, IsUsable)
{
    using Change = std::function<void(ZentroviaAllocation&)>;
    // Each case holds a label for the failure message, one mutation of the allocation and the
    // expected isUsable result.
    struct Case {
        const char* what;
        Change change;
        bool usable;
    };
    // The cases below imply that the item count must equal the number of items and lie between 1
    // and the limit, that the limit and the start must be at least 1, that positions in batch run
    // 1, 2, 3 in order, and that each source position equals the start plus the item's index.
    const Case cases[] = {
        {"as built", [](auto&) {}, true},
        // Allocation id: 64 bytes of 0-9 and a-f.
        {"id with a capital letter", [](auto& a) { a.allocationID[10] = 'A'; }, false},
        {"id of 63 characters", [](auto& a) { a.allocationID.pop_back(); }, false},
        {"id of 65 characters", [](auto& a) { a.allocationID += "0"; }, false},
        {"id with g", [](auto& a) { a.allocationID[0] = 'g'; }, false},
        {"id with a non-ASCII character", [](auto& a) { a.allocationID = a.allocationID.substr(0, 62) + "\u00e9"; },
            false},
        {"library id invalid", [](auto& a) { a.libraryItemID = "library"; }, false},
        {"section id invalid", [](auto& a) { a.sectionItemID = "SECTION0000000000001"; }, false},
        // Numbers.
        {"limit 2 with count 3", [](auto& a) { a.batchSizeLimit = 2; }, false},
        {"limit 5 with count 3", [](auto& a) { a.batchSizeLimit = 5; }, true},
        {"limit at the largest value", [](auto& a) { a.batchSizeLimit = kMax; }, true},
        {"count 4 with three items", [](auto& a) { a.itemCount = 4, a.batchSizeLimit = 4; }, false},
        {"count 2 with three items", [](auto& a) { a.itemCount = 2; }, false},
        {"count 0 without items", [](auto& a) { a.itemCount = 0, a.items.clear(); }, false},
        {"count -1", [](auto& a) { a.itemCount = -1; }, false},
        {"count at the largest value", [](auto& a) { a.itemCount = kMax, a.batchSizeLimit = kMax; }, false},
        {"start 0", [](auto& a) { a.batchStartPosition = 0; }, false},
        {"start at the smallest value", [](auto& a) { a.batchStartPosition = kMin; }, false},
        {"limit 0", [](auto& a) { a.batchSizeLimit = 0; }, false},
        // Numbering of the items.
        {"start 41 with sources 41 to 43",
            [](auto& a) {
                // Start 41 with sources 41, 42, 43 is accepted, so sources are checked against the
                // start plus each index, not against fixed values.
                a.batchStartPosition = 41;
                for (std::size_t i = 0; i < a.items.size(); ++i) {
                    a.items[i].sourcePosition = 41 + static_cast<std::int64_t>(i);
                }
            },
            true},
        {"start 41 with sources 1 to 3", [](auto& a) { a.batchStartPosition = 41; }, false},
        {"positions 2 and 1 in that order",
            [](auto& a) {
                // Positions 2, 1, 3 form the same set as 1, 2, 3 yet are refused, so the order of
                // the vector counts.
                a.items = {word(2, 2, 2), word(1, 1, 1), word(3, 3, 3)};
            },
            false},
        {"positions counted from 0",
            [](auto& a) {
                // Turns positions 1, 2, 3 into 0, 1, 2; refused, so numbering within the batch
                // starts at 1.
                for (auto& item : a.items) {
                    --item.positionInBatch;
                }
            },
            false},
        // Every item a readable word.
        {"item id invalid", [](auto& a) { a.items[1].itemID = "x"; }, false},
        {"type Word", [](auto& a) { a.items[2].itemType = "Word"; }, false},
        {"type phrase", [](auto& a) { a.items[0].itemType = "phrase"; }, false},
        {"schema version 3", [](auto& a) { (*a.items[2].payload.asObject())["schema_version"] = 3; }, false},
        {"title differs from lemma", [](auto& a) { a.items[1].title = "other"; }, false},
        {"payload null", [](auto& a) { a.items[0].payload = JSONValue(); }, false},
        // Learning states: own id, familiarity 0 to 5 whatever the scale.
        {"own state", [](auto& a) { a.items[0].userState = stateOf(itemID(1), 5); }, true},
        {"state of another item", [](auto& a) { a.items[0].userState = stateOf(itemID(2), 1); }, false},
        {"familiarity 6", [](auto& a) { a.items[1].userState = stateOf(itemID(2), 6); }, false},
        {"familiarity -1", [](auto& a) { a.items[1].userState = stateOf(itemID(2), -1); }, false},
        {"degree 9 with familiarity 0",
            [](auto& a) {
                // A degree of 9 is outside the degree scale, yet the allocation stays usable
                // because familiarity 0 lies in range.
                auto state = stateOf(itemID(3), 0);
                state.stateKey = "degree";
                state.degree = 9;
                a.items[2].userState = state;
            },
            true},
    };
    for (const auto& c : cases) {
        // A fresh copy per case keeps one change from leaking into the next.
        auto allocation = usableAllocation();
        c.change(allocation);
        EXPECT_EQ(allocation.isUsable(), c.usable) << c.what;
    }
}

TEST(ZentroviaAllocation, NumberingAtTheLimitsOf64Bits)
{
    struct Case {
        const char* what;
        std::int64_t start;
        std::vector<std::int64_t> sources;
        bool usable;
    };
    // From a start of kMax a second item would need source kMax + 1, which does not exist; kMin,
    // the value two's-complement wrapping would give, is refused. "sources one short" starts at
    // kMax - 2 against a start of kMax - 1.
    const Case cases[] = {
        {"one item at the largest start", kMax, {kMax}, true},
        {"two items past the largest value", kMax, {kMax, kMin}, false},
        {"two items ending at the largest value", kMax - 1, {kMax - 1, kMax}, true},
        {"three items past the largest value", kMax - 1, {kMax - 1, kMax, kMin}, false},
        {"sources one short", kMax - 1, {kMax - 2, kMax - 1}, false},
    };
    for (const auto& c : cases) {
        // The limit is kMax so it never fails, and the count equals the number of sources, leaving
        // source numbering as the only rule that varies.
        ZentroviaAllocation allocation{
            kAllocationID, kLibraryID, kSectionID, c.start, kMax, static_cast<std::int64_t>(c.sources.size()), {}};
        for (std::size_t i = 0; i < c.sources.size(); ++i) {
            // Positions in batch run 1, 2, 3 in every case, so they are always correct.
            const int n = static_cast<int>(i) + 1;
            allocation.items.push_back(word(n, c.sources[i], n));
        }
        EXPECT_EQ(allocation.isUsable(), c.usable) << c.what;
    }
}

TEST(ZentroviaAllocation, PlaybackTopology)
{
    const auto base = usableAllocation();

    // Changes only title, type, payload and user state; topology still matches both ways while
    // usability and equality see the change, so topology ignores these four fields.
    auto relabelled = base;
    for (auto& item : relabelled.items) {
        item.title = "other";
        item.itemType = "phrase";
        item.payload = JSONValue();
        item.userState = stateOf(item.itemID, 4);
    }
    EXPECT_TRUE(base.hasSamePlaybackTopology(relabelled));
    EXPECT_TRUE(relabelled.hasSamePlaybackTopology(base));
    EXPECT_FALSE(relabelled.isUsable());
    EXPECT_NE(base, relabelled);

    using Change = std::function<void(ZentroviaAllocation&)>;
    // Each mutation alters one identifying, counting or numbering field, and each must break
    // topology.
    const std::pair<const char*, Change> breaks[] = {
        {"item id", [](auto& a) { a.items[1].itemID = itemID(9); }},
        {"source position", [](auto& a) { a.items[2].sourcePosition = 4; }},
        {"position in batch", [](auto& a) { a.items[0].positionInBatch = 2; }},
        {"item count", [](auto& a) { a.itemCount = 4; }},
        {"allocation id", [](auto& a) { a.allocationID[63] = 'e'; }},
        {"library id", [](auto& a) { a.libraryItemID = "library0000000000002"; }},
        {"section id", [](auto& a) { a.sectionItemID = "section0000000000002"; }},
        {"start", [](auto& a) { a.batchStartPosition = 2; }},
        {"limit", [](auto& a) { a.batchSizeLimit = 4; }},
        {"one item fewer", [](auto& a) { a.items.pop_back(); }},
    };
    // Both directions are checked for each change, so the comparison has to be symmetric.
    for (const auto& [what, change] : breaks) {
        auto other = base;
        change(other);
        EXPECT_FALSE(base.hasSamePlaybackTopology(other)) << what;
        EXPECT_FALSE(other.hasSamePlaybackTopology(base)) << what;
    }
}

// The encoding of the usable allocation, the known-good input each decode case mutates.
JSONValue allocationJSON()
{
    return usableAllocation().encode();
}

TEST(ZentroviaAllocation, DecodesAllSevenKeysStrictly)
{
    using Change = std::function<void(JSONValue::Object&)>;
    struct Case {
        const char* what;
        Change change;
        bool decodes;
    };
    // Returns a reference into the i-th object of the "items" array so a case can edit it in
    // place; at() throws if the index is out of range.
    auto item = [](JSONValue::Object& a, std::size_t i) -> JSONValue::Object& {
        return *a["items"].asArray()->at(i).asObject();
    };
    // Decoding checks presence and JSON types only: unknown keys are ignored, an empty items array
    // and counts of kMax or kMin decode although isUsable would refuse them, and 1e19 fails
    // because it does not fit in 64 bits. payload and user_state may be null, but payload may not
    // be missing, and an empty user_state object fails because its own required keys are absent.
    const Case cases[] = {
        {"as encoded", [](auto&) {}, true},
        {"unknown key", [](auto& a) { a["extra"] = 1; }, true},
        {"without allocation_id", [](auto& a) { a.erase("allocation_id"); }, false},
        {"library_item_id null", [](auto& a) { a["library_item_id"] = nullptr; }, false},
        {"section_item_id as number", [](auto& a) { a["section_item_id"] = 1; }, false},
        {"start as text", [](auto& a) { a["batch_start_position"] = "1"; }, false},
        {"limit beyond 64 bits", [](auto& a) { a["batch_size_limit"] = JSONValue::number(1e19); }, false},
        {"count at the largest value", [](auto& a) { a["item_count"] = kMax; }, true},
        {"count at the smallest value", [](auto& a) { a["item_count"] = kMin; }, true},
        {"without items", [](auto& a) { a.erase("items"); }, false},
        {"items null", [](auto& a) { a["items"] = nullptr; }, false},
        {"items as object", [](auto& a) { a["items"] = JSONValue::Object{}; }, false},
        {"no items", [](auto& a) { a["items"] = JSONValue::Array{}; }, true},
        {"item as number", [](auto& a) { a["items"].asArray()->push_back(1); }, false},
        {"item without payload", [&](auto& a) { item(a, 1).erase("payload"); }, false},
        {"item payload null", [&](auto& a) { item(a, 1)["payload"] = nullptr; }, true},
        {"item without title", [&](auto& a) { item(a, 2).erase("title"); }, false},
        {"item type null", [&](auto& a) { item(a, 0)["item_type"] = nullptr; }, false},
        {"item position as text", [&](auto& a) { item(a, 0)["position_in_batch"] = "1"; }, false},
        {"item without source", [&](auto& a) { item(a, 0).erase("source_position"); }, false},
        {"item state null", [&](auto& a) { item(a, 0)["user_state"] = nullptr; }, true},
        {"item state empty", [&](auto& a) { item(a, 0)["user_state"] = JSONValue::Object{}; }, false},
    };
    for (const auto& c : cases) {
        auto json = allocationJSON();
        c.change(*json.asObject());
        EXPECT_EQ(ZentroviaAllocation::decode(json).has_value(), c.decodes) << c.what;
    }
    // The same missing-items case through decodeOrThrow, which raises DecodingError where decode
    // returns an empty optional.
    auto json = allocationJSON();
    json.asObject()->erase("items");
    EXPECT_THROW(ZentroviaAllocation::decodeOrThrow(json), DecodingError);
}

TEST(ZentroviaAllocation, EncodesAndRoundTrips)
{
    auto allocation = usableAllocation();
    allocation.items[1].userState = stateOf(itemID(2), 3);
    const auto encoded = allocation.encode();
    // Seven top-level keys; an item without state has six, so an absent user_state is omitted
    // rather than written as null.
    EXPECT_EQ(encoded.asObject()->size(), 7U);
    const auto& items = *encoded.find("items")->asArray();
    EXPECT_EQ(items[0].find("user_state"), nullptr);
    EXPECT_EQ(items[0].asObject()->size(), 6U);
    // A present state is written as that state's own encoding.
    EXPECT_EQ(*items[1].find("user_state"), allocation.items[1].userState->encode());
    EXPECT_EQ(*items[2].find("source_position"), JSONValue(3));
    // An allocation carrying one state survives the round trip unchanged.
    EXPECT_EQ(ZentroviaAllocation::decodeOrThrow(encoded), allocation);

    // "user_state": null reads as no state and is not written back.
    auto json = encoded;
    (*(*json.asObject())["items"].asArray()->at(0).asObject())["user_state"] = nullptr;
    const auto decoded = ZentroviaAllocation::decodeOrThrow(json);
    EXPECT_FALSE(decoded.items[0].userState);
    EXPECT_EQ(decoded.items[0].encode().find("user_state"), nullptr);

    // Item order is part of equality.
    auto reordered = allocation;
    std::swap(reordered.items[0], reordered.items[1]);
    EXPECT_NE(reordered, allocation);
}

} // namespace
