/*
 * Tests KVTBatchItem, one item of a batch, through decoding, the members it tolerates, encoding
 * and isUsable. itemJSON builds a usable word item and then replaces members with parsed JSON text
 * or removes them, so each case states only how it differs. wordPayload and userState build the
 * nested payload and learning state as raw text. Decoding is strict on the core members and on
 * user_state, but lenient on display members such as item_type, path_titles and phonetic, which it
 * normalises or drops instead of failing.
 */
#include "model/KVTBatchItem.h"
#include "model/JSONReader.h"

#include <gtest/gtest.h>

using namespace tovrin;

namespace {

// Twenty lowercase letters and digits. The IsUsable cases show that a shorter id or one in
// capitals is refused.
const std::string kItemID = "abcdefghij0123456789";

std::string wordPayload(const std::string& lemma = "run", const std::string& extra = "")
{
    // extra is spliced as raw text before the closing brace, so it must begin with a comma.
    return R"({"schema_version":2,"entry_type":"word","lemma":")" + lemma
        + R"(","definition":"","pronunciations":[],"forms":{},"resources":[])" + extra + "}";
}

// A usable word item without "item_type", its members replaced (JSON text) or removed (none).
JSONValue itemJSON(std::initializer_list<std::pair<std::string, std::optional<std::string>>> changes = {})
{
    // The title equals the payload's lemma and the schema is word_payload_v2, the combination
    // isUsable accepts without an item_type.
    auto item = JSONValue::parse(R"({"item_id":")" + kItemID
        + R"(","title":"run","content_schema":"word_payload_v2","payload":)" + wordPayload() + "}");
    // A change that holds text is parsed and set as the member, and an empty optional erases the
    // member.
    for (const auto& [key, json] : changes) {
        if (json) {
            (*item.asObject())[key] = JSONValue::parse(*json);
        } else {
            item.asObject()->erase(key);
        }
    }
    return item;
}

std::string userState(const std::string& itemID, const std::string& extra = R"("familiarity":2)")
{
    // extra is spliced after "persisted", so it may hold one member or several.
    return R"({"item_id":")" + itemID + R"(","persisted":true,)" + extra + "}";
}

TEST(KVTBatchItem, DecodingFailsOnlyWhereStrict)
{
    struct Case {
        const char* what;
        JSONValue json;
        bool decodes;
    };
    // item_id, title, content_schema and payload must be present with the right kind, though
    // payload may be null. A non-null user_state must decode, which needs "persisted".
    // plain_text_projection must be a string or null. item_type, path_titles, phonetic and unknown
    // keys never fail decoding.
    const Case cases[] = {
        {"complete", itemJSON(), true},
        {"without item_id", itemJSON({{"item_id", std::nullopt}}), false},
        {"item_id null", itemJSON({{"item_id", "null"}}), false},
        {"item_id as number", itemJSON({{"item_id", "7"}}), false},
        {"without title", itemJSON({{"title", std::nullopt}}), false},
        {"title as array", itemJSON({{"title", "[]"}}), false},
        {"without content_schema", itemJSON({{"content_schema", std::nullopt}}), false},
        {"without payload", itemJSON({{"payload", std::nullopt}}), false},
        {"payload null", itemJSON({{"payload", "null"}}), true},
        {"user_state null", itemJSON({{"user_state", "null"}}), true},
        {"user_state without persisted", itemJSON({{"user_state", R"({"item_id":"x","familiarity":1})"}}), false},
        {"user_state as text", itemJSON({{"user_state", R"("x")"}}), false},
        {"plain_text_projection as number", itemJSON({{"plain_text_projection", "1"}}), false},
        {"plain_text_projection null", itemJSON({{"plain_text_projection", "null"}}), true},
        {"item_type as number", itemJSON({{"item_type", "7"}}), true},
        {"item_type null", itemJSON({{"item_type", "null"}}), true},
        {"path_titles as text", itemJSON({{"path_titles", R"("a")"}}), true},
        {"phonetic as number", itemJSON({{"phonetic", "1"}}), true},
        {"unknown key", itemJSON({{"extra", R"({"a":1})"}}), true},
        {"not an object", JSONValue::parse("[]"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KVTBatchItem::decode(c.json).has_value(), c.decodes) << c.what;
    }
    // decodeOrThrow turns the same failure that decode reports as empty into a DecodingError.
    EXPECT_THROW(KVTBatchItem::decodeOrThrow(itemJSON({{"title", std::nullopt}})), DecodingError);
}

TEST(KVTBatchItem, ToleratedMembers)
{
    const auto decode = [](std::initializer_list<std::pair<std::string, std::optional<std::string>>> changes) {
        return KVTBatchItem::decodeOrThrow(itemJSON(changes));
    };
    // item_type: absent is none; a text unchanged; anything else the empty text.
    EXPECT_EQ(decode({}).itemType, std::nullopt);
    EXPECT_EQ(decode({{"item_type", R"(" Word ")"}}).itemType, " Word ");
    EXPECT_EQ(decode({{"item_type", "7"}}).itemType, "");
    EXPECT_EQ(decode({{"item_type", "null"}}).itemType, "");
    EXPECT_EQ(decode({{"item_type", R"({"a":"word"})"}}).itemType, "");

    // phonetic and senses: present null stays a present null.
    EXPECT_EQ(decode({}).phonetic, std::nullopt);
    EXPECT_EQ(decode({{"phonetic", "null"}}).phonetic, JSONValue());
    EXPECT_EQ(decode({{"senses", "null"}}).senses, JSONValue());
    EXPECT_EQ(decode({{"senses", "[1]"}}).senses, JSONValue::parse("[1]"));
    EXPECT_EQ(decode({{"payload", "null"}}).payload, JSONValue());

    // The projection keeps its surrounding spaces. A null projection and a null user_state both
    // decode as absent.
    EXPECT_EQ(decode({{"plain_text_projection", R"(" p ")"}}).plainTextProjection, " p ");
    EXPECT_EQ(decode({{"plain_text_projection", "null"}}).plainTextProjection, std::nullopt);
    EXPECT_EQ(decode({{"user_state", "null"}}).userState, std::nullopt);
}

// Joins count copies of entry into a JSON array, so lists can be made on either side of the length
// limit.
std::string titles(int count, const std::string& entry = R"("t")")
{
    std::string list = "[";
    for (int i = 0; i < count; ++i) {
        list += (i == 0 ? "" : ",") + entry;
    }
    return list + "]";
}

TEST(KVTBatchItem, PathTitlesAreKeptOnlyWhenAllUsable)
{
    using Titles = std::optional<std::vector<std::string>>;
    struct Case {
        std::string json; // empty: member absent
        Titles expected;
    };
    // path_titles is kept only as an array of at most 128 strings that are not blank. 128 titles
    // are kept and 129 are dropped. Any other shape, or a single blank, empty, numeric or null
    // entry, drops the whole member without failing decoding. Spaces and newlines inside a
    // non-blank title are kept.
    const Case cases[] = {
        {"", std::nullopt},
        {"null", std::nullopt},
        {R"("a")", std::nullopt},
        {"{}", std::nullopt},
        {"[]", std::vector<std::string>{}},
        {R"([" 书 ","b\n"])", std::vector<std::string>{" 书 ", "b\n"}},
        {titles(128), std::vector<std::string>(128, "t")},
        {titles(129), std::nullopt},
        {R"(["a"," \n "])", std::nullopt},
        {R"(["a",""])", std::nullopt},
        {R"(["a",1])", std::nullopt},
        {R"(["a",null])", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto json = c.json.empty() ? itemJSON() : itemJSON({{"path_titles", c.json}});
        const auto item = KVTBatchItem::decodeOrThrow(json);
        EXPECT_EQ(item.pathTitles, c.expected) << c.json;
        // What was dropped is not written back.
        EXPECT_EQ(item.encode().find("path_titles") != nullptr, c.expected.has_value()) << c.json;
    }
}

TEST(KVTBatchItem, CompactWithoutBodyIsDroppedAtDecodeAndEncode)
{
    struct Case {
        const char* compact;
        bool kept;
        bool usable;
    };
    // A compact that is null, an empty object, or an object whose body is null or blank is removed
    // at decoding, and the item stays usable. Any other compact is kept, and it is usable only as
    // an object whose single member is a non-blank string body.
    const Case cases[] = {
        {"null", false, true},
        {"{}", false, true},
        {R"({"body":null})", false, true},
        {R"({"body":" \n"})", false, true},
        {R"({"body":" b "})", true, true},
        {R"("x")", true, false},
        {R"({"body":1})", true, false},
        {R"({"body":"b","x":1})", true, false},
    };
    for (const auto& c : cases) {
        const auto payload = wordPayload("run", std::string(R"(,"compact":)") + c.compact);
        const auto item = KVTBatchItem::decodeOrThrow(itemJSON({{"payload", payload}}));
        EXPECT_EQ(item.payload.find("compact") != nullptr, c.kept) << c.compact;
        EXPECT_EQ(item.encode().find("payload")->find("compact") != nullptr, c.kept) << c.compact;
        EXPECT_EQ(item.isUsable(), c.usable) << c.compact;
        // Of an item typed "word" too, whatever its schema.
        auto typed
            = KVTBatchItem::decodeOrThrow(itemJSON({{"item_type", R"("word")"}, {"content_schema", R"("note_v1")"},
                {"payload", std::string(R"({"text":"x","compact":)") + c.compact + "}"}}));
        EXPECT_EQ(typed.isUsable(), c.usable) << c.compact;
    }

    // Encoding applies the rule again to a payload set after decoding, and leaves the
    // item's own payload alone.
    auto item = KVTBatchItem::decodeOrThrow(itemJSON());
    item.payload = JSONValue::parse(R"({"text":"x","compact":{"body":""}})");
    // The blank-body compact is removed from the encoded payload, while the text member stays.
    EXPECT_EQ(item.encode().find("payload")->dump(), R"({"text":"x"})");
    EXPECT_NE(item.payload.find("compact"), nullptr);
    // A payload holding nothing but an empty compact member becomes an empty object.
    item.payload = JSONValue::parse(R"({"compact":null})");
    EXPECT_EQ(item.encode().find("payload")->dump(), "{}");
}

TEST(KVTBatchItem, IsUsable)
{
    using Changes = std::initializer_list<std::pair<std::string, std::optional<std::string>>>;
    struct Case {
        const char* what;
        JSONValue json;
        bool usable;
    };
    // The item is marked a word by item_type, with another schema and an empty payload, so its
    // usability cannot come from a word payload.
    const Changes typedWord = {{"item_type", R"("word")"}, {"content_schema", R"("note_v1")"}, {"payload", "{}"}};
    const auto typed = [&](Changes more) {
        auto json = itemJSON(typedWord);
        for (const auto& [key, value] : more) {
            (*json.asObject())[key] = JSONValue::parse(*value);
        }
        return json;
    };
    // Without item_type, an item is a word only with schema word_payload_v2 and a payload that
    // reads as a word payload. With item_type, the value must be exactly "word". Schema
    // word_payload_v2 still needs a readable payload and a title equal to the lemma once spaces
    // are trimmed, even when typed. " word_payload_v2" is another schema, so that typed item
    // passes. A state must name the item's own id: familiarity 2 and degree 5 pass, while
    // familiarity 6 or -1 and degree 0 fail.
    const Case cases[] = {
        {"word payload without item type", itemJSON(), true},
        {"typed word with any schema", typed({}), true},
        {"typed word with a payload that is no object", typed({{"payload", "null"}}), true},
        {"typed word with a word payload", itemJSON({{"item_type", R"("word")"}}), true},
        // The item id rule comes first.
        {"short item id", itemJSON({{"item_id", R"("abc")"}}), false},
        {"item id in capitals", itemJSON({{"item_id", R"("ABCDEFGHIJ0123456789")"}}), false},
        // Word items only.
        {"no item type and another schema", itemJSON({{"content_schema", R"("note_v1")"}}), false},
        {"no item type and an unreadable payload", itemJSON({{"payload", "{}"}}), false},
        {"item type 7", typed({{"item_type", "7"}}), false},
        {"item type null", typed({{"item_type", "null"}}), false},
        {"item type phrase", typed({{"item_type", R"("phrase")"}}), false},
        {"item type Word", typed({{"item_type", R"("Word")"}}), false},
        {"item type word with spaces", typed({{"item_type", R"(" word")"}}), false},
        // Blank title or schema.
        {"blank title", typed({{"title", R"(" \n\u3000")"}}), false},
        {"blank schema", typed({{"content_schema", R"("  ")"}}), false},
        {"empty schema", typed({{"content_schema", R"("")"}}), false},
        // The word payload schema is compared exactly, and binds typed items as well.
        {"schema with a leading space", typed({{"content_schema", R"(" word_payload_v2")"}}), true},
        {"typed word, schema v2, payload unreadable", typed({{"content_schema", R"("word_payload_v2")"}}), false},
        {"title differs from lemma", itemJSON({{"title", R"("Run")"}}), false},
        {"typed word, title differs from lemma", itemJSON({{"item_type", R"("word")"}, {"title", R"("walk")"}}), false},
        {"title with spaces around the lemma", itemJSON({{"title", R"(" run ")"}}), true},
        // Learning state.
        {"own state", typed({{"user_state", userState(kItemID)}}), true},
        {"state of another item", typed({{"user_state", userState("abcdefghij0123456788")}}), false},
        {"familiarity 6", typed({{"user_state", userState(kItemID, R"("familiarity":6)")}}), false},
        {"familiarity -1", typed({{"user_state", userState(kItemID, R"("familiarity":-1)")}}), false},
        {"degree 0", typed({{"user_state", userState(kItemID, R"("state_key":"degree","degree":0)")}}), false},
        {"degree 5", typed({{"user_state", userState(kItemID, R"("state_key":"degree","degree":5)")}}), true},
    };
    for (const auto& c : cases) {
        // Every case must decode, so each one tests isUsable alone.
        const auto item = KVTBatchItem::decodeOrThrow(c.json);
        EXPECT_EQ(item.isUsable(), c.usable) << c.what;
    }
}

TEST(KVTBatchItem, EncodesWhatItDecodedAndRoundTrips)
{
    // Every optional member is set to a known value. The unknown "extra" is the only member that
    // is not written back.
    const auto json = itemJSON({{"user_state", userState(kItemID)}, {"phonetic", "null"},
        {"senses", R"([{"definition":"跑"}])"}, {"item_type", R"("word")"}, {"plain_text_projection", R"("run: 跑")"},
        {"path_titles", R"(["书","第一章"])"}, {"extra", "1"}});
    const auto item = KVTBatchItem::decodeOrThrow(json);
    const auto encoded = item.encode();
    auto expected = json;
    expected.asObject()->erase("extra");
    (*expected.asObject())["user_state"] = item.userState->encode();
    EXPECT_EQ(encoded, expected);
    EXPECT_TRUE(encoded.find("phonetic")->isNull());
    EXPECT_EQ(KVTBatchItem::decodeOrThrow(encoded), item);

    // Only the four required keys for an item without optionals.
    const auto bare = KVTBatchItem::decodeOrThrow(itemJSON());
    // An item without optionals encodes only item_id, title, content_schema and payload.
    EXPECT_EQ(bare.encode().asObject()->size(), 4U);
    EXPECT_EQ(KVTBatchItem::decodeOrThrow(bare.encode()), bare);
}

TEST(KVTBatchItem, EqualityComparesEveryField)
{
    const auto base = KVTBatchItem::decodeOrThrow(itemJSON({{"path_titles", R"(["caf\u00e9"])"}}));
    // Path titles compare under canonical equivalence, so the composed and decomposed spellings
    // give equal items.
    EXPECT_EQ(base, KVTBatchItem::decodeOrThrow(itemJSON({{"path_titles", R"(["cafe\u0301"])"}})));
    // Each case starts from path titles equal to base's and then changes one member, so only that
    // member can make the two items differ.
    const std::pair<std::string, std::string> differences[] = {
        {"title", R"("Run")"},
        {"path_titles", R"(["cafe"])"},
        {"phonetic", "null"},
        {"senses", "[]"},
        {"item_type", R"("word")"},
        {"plain_text_projection", R"("")"},
        {"user_state", userState(kItemID)},
        {"payload", wordPayload("walk")},
    };
    for (const auto& [key, json] : differences) {
        EXPECT_NE(base, KVTBatchItem::decodeOrThrow(itemJSON({{"path_titles", R"(["café"])"}, {key, json}}))) << key;
    }
}

} // namespace
