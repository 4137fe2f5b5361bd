/*
 * Tests ZentroviaItem's JSON handling and equality. Decoding requires item_id, item_type and title
 * as strings and payload as any JSON value, null included; it neither trims nor checks the id
 * format, and extra keys are dropped. Encoding writes exactly the four keys, and equality compares
 * payloads as JSON values and titles by canonical Unicode equivalence.
 */
#include "model/ZentroviaItem.h"
#include "model/JSONReader.h"

#include <gtest/gtest.h>

using namespace tovrin;

namespace {

TEST(ZentroviaItem, DecodesFourRequiredKeysWithoutChecking)
{
    struct Case {
        const char* json;
        bool decodes;
    };
    // "short" and empty strings decode, so length and content are not checked here; a missing
    // payload or a null or non-string text field fails.
    const Case cases[] = {
        {R"({"item_id":"short","item_type":"library","title":"","payload":{}})", true},
        {R"({"item_id":" x ","item_type":"","title":" t ","payload":null})", true},
        {R"({"item_id":"x","item_type":"library","title":"t","payload":[1,"a"],"extra":true})", true},
        {R"({"item_id":"x","item_type":"library","title":"t"})", false},
        {R"({"item_id":"x","item_type":"library","payload":{}})", false},
        {R"({"item_id":"x","item_type":"library","title":null,"payload":{}})", false},
        {R"({"item_id":"x","item_type":1,"title":"t","payload":{}})", false},
        {R"({"item_id":null,"item_type":"library","title":"t","payload":{}})", false},
        {R"({"item_type":"library","title":"t","payload":{}})", false},
        {R"([{"item_id":"x","item_type":"library","title":"t","payload":{}}])", false},
        {"null", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZentroviaItem::decode(JSONValue::parse(c.json)).has_value(), c.decodes) << c.json;
    }
    EXPECT_THROW(ZentroviaItem::decodeOrThrow(JSONValue::parse(R"({"item_id":"x","item_type":"t","title":"t"})")),
        DecodingError);
}

TEST(ZentroviaItem, EncodesAllFourKeysAndNothingElse)
{
    const auto item = ZentroviaItem::decodeOrThrow(
        JSONValue::parse(R"({"item_id":" x ","item_type":"library","title":"书","payload":null,"extra":1})"));
    // Surrounding spaces in the id are kept as sent.
    EXPECT_EQ(item.itemID, " x ");
    EXPECT_TRUE(item.payload.isNull());
    const auto encoded = item.encode();
    EXPECT_EQ(encoded, JSONValue::parse(R"({"item_id":" x ","item_type":"library","title":"书","payload":null})"));
    EXPECT_EQ(ZentroviaItem::decodeOrThrow(encoded), item);
}

TEST(ZentroviaItem, Equality)
{
    const auto item = [](const char* title, const char* payload) {
        return ZentroviaItem{"x", "library", title, JSONValue::parse(payload)};
    };
    // Key order inside a payload object does not matter, but array element order does.
    EXPECT_EQ(item("t", R"({"a":1,"b":[1,2]})"), item("t", R"({"b":[1,2],"a":1})"));
    EXPECT_NE(item("t", R"({"b":[1,2]})"), item("t", R"({"b":[2,1]})"));
    // A precomposed é and an e followed by a combining acute accent compare equal, while letter
    // case still matters.
    EXPECT_EQ(item("caf\u00e9", "null"), item("cafe\u0301", "null"));
    EXPECT_NE(item("T", "null"), item("t", "null"));
    // A null payload differs from an empty object, and a different item type alone breaks
    // equality.
    EXPECT_NE(item("t", "null"), item("t", "{}"));
    auto other = item("t", "null");
    other.itemType = "word";
    EXPECT_NE(other, item("t", "null"));
}

} // namespace
