/*
 * Checks KVTLocalCursor's validity rules, its JSON form of exactly ten keys, strict decoding of
 * each key, and equality that compares texts after canonical Unicode normalisation. Every case
 * starts from one baseline cursor that is valid on every bound and changes a single field. That
 * way each failure points at one rule.
 */
#include "model/KVTLocalCursor.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tovrin;

namespace {

// Baseline within every bound: non-empty ids, a 20-character item id, revision 4, index 0 with
// display count 1, and both sequences at their lowest allowed value 0.
KVTLocalCursor usableCursor()
{
    KVTLocalCursor cursor;
    cursor.sessionID = "9d0c7f5e-1b2a-4c3d-8e9f-0a1b2c3d4e5f";
    cursor.deviceID = "1e2d3c4b-5a69-4788-9a0b-c1d2e3f4a5b6";
    cursor.serviceOrigin = "https://api.zentrovia.example";
    cursor.selectionRevision = 4;
    cursor.batchRequestID = "7a6b5c4d-3e2f-4a1b-8c9d-0e1f2a3b4c5d";
    cursor.currentItemID = "abcdefghij0123456789";
    cursor.currentIndex = 0;
    cursor.displayCount = 1;
    cursor.cursorSequence = 0;
    cursor.progressSequence = 0;
    return cursor;
}

TEST(KVTLocalCursor, UsableOnlyWithinEveryBound)
{
    struct Case {
        const char* name;
        std::function<void(KVTLocalCursor&)> change;
        bool usable;
    };
    // The origin must be an address with a scheme and a non-empty host, with an optional numeric
    // port and any path. Revision must be at least 1, the item id exactly 20 characters, the index
    // and sequences non-negative, and the display count at least 1.
    const Case cases[] = {
        {"sequences 0 and 0", [](KVTLocalCursor&) {}, true},
        {"origin with port and path", [](KVTLocalCursor& c) { c.serviceOrigin = "http://127.0.0.1:8080/api/"; }, true},
        {"origin with an IPv6 host", [](KVTLocalCursor& c) { c.serviceOrigin = "https://[::1]"; }, true},
        {"empty session id", [](KVTLocalCursor& c) { c.sessionID.clear(); }, false},
        {"empty device id", [](KVTLocalCursor& c) { c.deviceID.clear(); }, false},
        {"host name without a scheme", [](KVTLocalCursor& c) { c.serviceOrigin = "api.zentrovia.example"; }, false},
        {"scheme without a host", [](KVTLocalCursor& c) { c.serviceOrigin = "https://"; }, false},
        {"address without an authority", [](KVTLocalCursor& c) { c.serviceOrigin = "mailto:someone"; }, false},
        {"file address with an empty host", [](KVTLocalCursor& c) { c.serviceOrigin = "file:///tmp/x"; }, false},
        {"not an address", [](KVTLocalCursor& c) { c.serviceOrigin = "https://exa mple"; }, false},
        {"empty origin", [](KVTLocalCursor& c) { c.serviceOrigin.clear(); }, false},
        {"origin with a port of letters", [](KVTLocalCursor& c) { c.serviceOrigin = "https://a.example:api"; }, false},
        {"origin with letters after the port", [](KVTLocalCursor& c) { c.serviceOrigin = "http://127.0.0.1:8080api"; },
            false},
        {"revision 0", [](KVTLocalCursor& c) { c.selectionRevision = 0; }, false},
        {"empty batch request id", [](KVTLocalCursor& c) { c.batchRequestID.clear(); }, false},
        {"19-character item id", [](KVTLocalCursor& c) { c.currentItemID = "abcdefghij012345678"; }, false},
        {"index -1", [](KVTLocalCursor& c) { c.currentIndex = -1; }, false},
        {"display count 0", [](KVTLocalCursor& c) { c.displayCount = 0; }, false},
        {"cursor sequence -1", [](KVTLocalCursor& c) { c.cursorSequence = -1; }, false},
        {"progress sequence -1", [](KVTLocalCursor& c) { c.progressSequence = -1; }, false},
    };
    for (const auto& c : cases) {
        auto cursor = usableCursor();
        c.change(cursor);
        EXPECT_EQ(cursor.isUsable(), c.usable) << c.name;
    }
}

TEST(KVTLocalCursor, RoundTripsTheTenKeys)
{
    auto cursor = usableCursor();
    cursor.currentIndex = 3;
    cursor.displayCount = 4;
    // INT64_MAX checks that the largest sequence survives encoding as an exact integer rather than
    // a rounded number.
    cursor.cursorSequence = INT64_MAX;
    cursor.progressSequence = 12;
    const auto encoded = cursor.encode();
    ASSERT_EQ(encoded.asObject()->size(), 10U);
    EXPECT_EQ(*encoded.find("cursorSequence"), JSONValue(INT64_MAX));
    EXPECT_EQ(KVTLocalCursor::decodeOrThrow(encoded), cursor);

    // An unknown key is accepted on decode and dropped, so re-encoding gives the original ten
    // keys.
    auto withExtra = *encoded.asObject();
    withExtra["note"] = "ignored";
    EXPECT_EQ(KVTLocalCursor::decodeOrThrow(withExtra).encode(), encoded);
}

TEST(KVTLocalCursor, EveryKeyIsRequiredWithItsType)
{
    const auto full = usableCursor().encode();
    // Removing any one key, nulling it, or changing its JSON type must each make decode return
    // nothing.
    for (const auto& [key, ignored] : *full.asObject()) {
        auto missing = *full.asObject();
        missing.erase(key);
        EXPECT_FALSE(KVTLocalCursor::decode(missing)) << "without " << key;

        auto null = *full.asObject();
        null[key] = nullptr;
        EXPECT_FALSE(KVTLocalCursor::decode(null)) << key << " null";

        auto wrongType = *full.asObject();
        // String members are swapped for a boolean and all other members for a string, so the type
        // always changes.
        wrongType[key] = wrongType[key].asString() ? JSONValue(true) : JSONValue("1");
        EXPECT_FALSE(KVTLocalCursor::decode(wrongType)) << key << " of another type";
    }
}

TEST(KVTLocalCursor, EqualityComparesTextsCanonically)
{
    // "é" as one code point and as "e" plus a combining acute accent count as the same device id.
    auto composed = usableCursor();
    composed.deviceID = "caf\xc3\xa9";
    auto decomposed = usableCursor();
    decomposed.deviceID = "cafe\xcc\x81";
    EXPECT_EQ(composed, decomposed);
    // Canonical text comparison must not hide a difference in a numeric field.
    decomposed.progressSequence = 1;
    EXPECT_NE(composed, decomposed);
}

} // namespace
