/*
 * Tests how batch items and allocation items become display cards: which word, phonetic, speech
 * language, audio address, meaning and familiarity label a card shows. The helpers start from a
 * usable "apple" word item and patch single members, so each case differs from it only in what the
 * case names. Batch item cases cover where the reading and meaning come from and in what order.
 * Allocation item cases cover when the card's content is emptied and how the label is chosen.
 */
#include "model/ItemDisplayMapper.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tovrin;

namespace {

const std::string kItemID = "apple000000000000001";
const std::string kUKAudio = "https://audio.example.com/uk/apple.mp3";
const std::string kUSAudio = "https://audio.example.com/us/apple.mp3";
const std::string kGeneralAudio = "https://audio.example.com/general/apple.mp3";

// Values are spliced in as raw JSON string content, so any escapes in them are read by the JSON
// parser.
std::string pronunciation(const char* variant, const char* ipa, const std::string& audio)
{
    return std::string(R"({"variant":")") + variant + R"(","ipa":")" + ipa + R"(","audio_url":")" + audio + R"("})";
}

// A word payload for "apple"; `pronunciations` and `extra` are JSON texts.
std::string payload(
    const std::string& pronunciations = "", const std::string& extra = "", const std::string& definition = "n. 苹果")
{
    // extra is inserted after the resources member, so it must begin with a comma. The definition
    // is spliced raw, so a "\\n" in a caller's literal becomes a newline in the parsed text.
    return R"({"schema_version":2,"entry_type":"word","lemma":"apple","definition":")" + definition
        + R"(","pronunciations":[)" + pronunciations + R"(],"forms":{},"resources":[])" + extra + "}";
}

// A usable word item "apple" of schema "word_payload_v2"; members replaced (JSON text) or
// removed (none).
KVTBatchItem item(std::initializer_list<std::pair<std::string, std::optional<std::string>>> changes = {})
{
    auto json = JSONValue::parse(R"({"item_id":")" + kItemID
        + R"(","title":"apple","item_type":"word","content_schema":"word_payload_v2","payload":)" + payload() + "}");
    for (const auto& [key, value] : changes) {
        // A set value replaces the member with parsed JSON, so "null" stores a JSON null, which is
        // not the same as removing the key with nullopt.
        if (value) {
            (*json.asObject())[key] = JSONValue::parse(*value);
        } else {
            json.asObject()->erase(key);
        }
    }
    // decodeOrThrow makes malformed item JSON fail at setup.
    return KVTBatchItem::decodeOrThrow(json);
}

// A user state on the degree scale, which batch cards show as label number degree minus one.
std::string degreeState(int degree)
{
    return R"({"item_id":")" + kItemID + R"(","persisted":true,"familiarity":4,"state_key":"degree","degree":)"
        + std::to_string(degree) + "}";
}

std::optional<std::string> audioOf(const WordDisplay& card)
{
    if (!card.pronunciationAudioURL) {
        return std::nullopt;
    }
    return std::string(card.pronunciationAudioURL->buffer());
}

// An item_type other than "word" makes the batch item unusable, and that item maps to the fixed
// contentUnavailable card.
TEST(ItemDisplayMapper, UnusableItemGivesTheContentUnavailableCard)
{
    const auto unusable = item({{"item_type", R"("phrase")"}});
    ASSERT_FALSE(unusable.isUsable());
    const auto card = ItemDisplayMapper::display(unusable);
    EXPECT_EQ(card, WordDisplay::contentUnavailable());
    EXPECT_EQ(card.word, "Zentrovia");
    EXPECT_EQ(card.meaning, "学习内容暂时无法同步");
}

TEST(ItemDisplayMapper, BatchItemCard)
{
    // Under this schema, the payload's pronunciations and senses are not read, and the meaning
    // comes from plain_text_projection; without one, it is empty.
    const std::string plain = R"("item_projection_v1")";
    const auto payloadWith = [](const std::string& pronunciations) { return payload(pronunciations); };
    // The meaning is taken from the payload's compact body first, then the item's senses, then the
    // payload's senses, then the definition. An item senses member set to null hides the payload
    // senses.
    struct Case {
        const char* what;
        KVTBatchItem item;
        std::string phonetic;
        std::optional<std::string> speechLanguage;
        std::optional<std::string> audio;
        std::string fullMeaning;
    };
    // Payload readings prefer us over uk, general gives en-US, and slashes or brackets around the
    // IPA are dropped. A pronunciation is preferred only if it has IPA, and the audio comes from
    // it, or from the us one when none has IPA. A phonetic member, even null, replaces the payload
    // readings, and audio then comes only from a payload pronunciation whose variant and cleaned
    // IPA both match.
    const Case cases[] = {
        {"no reading anywhere", item(), "", std::nullopt, std::nullopt, "n. 苹果"},
        {"payload uk only", item({{"payload", payloadWith(pronunciation("uk", "/ˈæp.əl/", kUKAudio))}}), "ˈæp.əl",
            "en-GB", kUKAudio, "n. 苹果"},
        {"payload general only", item({{"payload", payloadWith(pronunciation("general", "[ˈæpl]", kGeneralAudio))}}),
            "ˈæpl", "en-US", kGeneralAudio, "n. 苹果"},
        {"payload prefers us over uk",
            item({{"payload",
                payloadWith(pronunciation("uk", "ˈæpəl", kUKAudio) + "," + pronunciation("us", "ˈæpl", kUSAudio))}}),
            "ˈæpl", "en-US", kUSAudio, "n. 苹果"},
        {"preferred pronunciation with an empty address has no audio",
            item(
                {{"payload", payloadWith(pronunciation("us", "", kUSAudio) + "," + pronunciation("uk", "ˈæpəl", ""))}}),
            "ˈæpəl", "en-GB", std::nullopt, "n. 苹果"},
        {"without a preferred one, the us pronunciation without IPA gives the audio",
            item({{"payload",
                payloadWith(pronunciation("uk", "", kUKAudio) + "," + pronunciation("us", "", kUSAudio))}}),
            "", std::nullopt, kUSAudio, "n. 苹果"},
        {"refused address", item({{"payload", payloadWith(pronunciation("uk", "ˈæpəl", "http://a.example/x.mp3"))}}),
            "ˈæpəl", "en-GB", std::nullopt, "n. 苹果"},
        {"phonetic member names its language whatever the payload holds",
            item({{"phonetic", R"({"language":"en","readings":[{"variant":"us","ipa":"/ˈæpl/"}]})"},
                {"payload",
                    payloadWith(
                        pronunciation("uk", "ˈæpəl", kUKAudio) + "," + pronunciation("us", "[ˈæpl]", kUSAudio))}}),
            "ˈæpl", "en-US", kUSAudio, "n. 苹果"},
        {"phonetic member without a language: no speech language, no IPA, so no matching audio",
            item({{"phonetic", R"({"readings":[{"variant":"us","ipa":"ˈæpl"}]})"},
                {"payload", payloadWith(pronunciation("us", "ˈæpl", kUSAudio))}}),
            "", std::nullopt, std::nullopt, "n. 苹果"},
        {"phonetic IPA matching no pronunciation gives no audio",
            item({{"phonetic", R"({"language":"en","readings":[{"variant":"us","ipa":"ˈæpɫ"}]})"},
                {"payload", payloadWith(pronunciation("us", "ˈæpl", kUSAudio))}}),
            "ˈæpɫ", "en-US", std::nullopt, "n. 苹果"},
        {"phonetic variant must match too",
            item({{"phonetic", R"({"language":"en","readings":[{"variant":"uk","ipa":"ˈæpl"}]})"},
                {"payload", payloadWith(pronunciation("us", "ˈæpl", kUSAudio))}}),
            "ˈæpl", "en-GB", std::nullopt, "n. 苹果"},
        {"phonetic with empty IPA takes the us pronunciation without IPA",
            item({{"phonetic", R"({"language":"en","readings":[{"variant":"uk","ipa":"[]"}]})"},
                {"payload",
                    payloadWith(
                        pronunciation("general", "ˈæpl", kGeneralAudio) + "," + pronunciation("us", "", kUSAudio))}}),
            "", "en-GB", kUSAudio, "n. 苹果"},
        {"phonetic null is a phonetic member",
            item({{"phonetic", "null"}, {"payload", payloadWith(pronunciation("uk", "ˈæpəl", kUKAudio))}}), "",
            std::nullopt, std::nullopt, "n. 苹果"},
        {"projection: plain text, no payload pronunciations",
            item({{"content_schema", plain}, {"payload", payloadWith(pronunciation("uk", "ˈæpəl", kUKAudio))},
                {"plain_text_projection", R"("英 [ˈæpəl]\nv. 吃\nv. 吃")"}}),
            "", std::nullopt, std::nullopt, "v. 吃"},
        {"projection without plain text", item({{"content_schema", plain}}), "", std::nullopt, std::nullopt, ""},
        {"payload compact body before senses and definition",
            item({{"payload", payload("", R"(,"compact":{"body":"**重点释义**：苹果；苹果\n例句：An apple."})")},
                {"senses", R"([{"part_of_speech":"n.","definition_zh":"苹果树"}])"}}),
            "", std::nullopt, std::nullopt, "苹果"},
        {"compact member of a payload that is no word payload",
            item({{"content_schema", plain}, {"payload", R"({"compact":{"body":"香蕉"}})"}}), "", std::nullopt,
            std::nullopt, "香蕉"},
        {"item senses before the definition",
            item({{"senses", R"([{"part_of_speech":"n.","definition_zh":"苹果树"}])"}}), "", std::nullopt, std::nullopt,
            "n. 苹果树"},
        {"payload senses when the item has none",
            item({{"payload", payload("", R"(,"senses":[{"sense_key":"s1","part_of_speech":"v.","definition_zh":"吃",
                                          "definition_en":"eat","examples":[]}])")}}),
            "", std::nullopt, std::nullopt, "v. 吃"},
        {"item senses null hide the payload senses",
            item({{"senses", "null"},
                {"payload", payload("", R"(,"senses":[{"sense_key":"s1","part_of_speech":"v.","definition_zh":"吃",
                                          "definition_en":"eat","examples":[]}])")}}),
            "", std::nullopt, std::nullopt, "n. 苹果"},
        {"payload senses are not read without a word payload",
            item(
                {{"content_schema", plain}, {"payload", R"({"senses":[{"part_of_speech":"v.","definition_zh":"吃"}]})"},
                    {"plain_text_projection", R"("n. 梨")"}}),
            "", std::nullopt, std::nullopt, "n. 梨"},
    };
    // In every case the title is the word, meaning equals fullMeaning because each meaning is
    // short, and neither manual advance nor a local resource is set.
    for (const auto& c : cases) {
        ASSERT_TRUE(c.item.isUsable()) << c.what;
        const auto card = ItemDisplayMapper::display(c.item);
        EXPECT_EQ(card.word, "apple") << c.what;
        EXPECT_EQ(card.phonetic, c.phonetic) << c.what;
        EXPECT_EQ(card.speechLanguage, c.speechLanguage) << c.what;
        EXPECT_EQ(audioOf(card), c.audio) << c.what;
        EXPECT_EQ(card.fullMeaning, c.fullMeaning) << c.what;
        EXPECT_EQ(card.meaning, c.fullMeaning) << c.what;
        EXPECT_FALSE(card.prefersManualAdvance) << c.what;
        EXPECT_FALSE(card.localPronunciationResource) << c.what;
    }
}

// Length is counted in characters, not scalars: 29 two-scalar characters plus one more make 30,
// which is kept whole. A 31st character cuts meaning to the first 30 plus an ellipsis, while
// fullMeaning keeps all of it.
TEST(ItemDisplayMapper, MeaningIsCutAtThirtyCharacters)
{
    const std::string accented = "e\xCC\x81"; // one character of two scalars
    std::string thirty;
    for (int i = 0; i < 29; ++i) {
        thirty += accented;
    }
    thirty += "果";
    const auto sense = [](const std::string& definition) { return R"([{"definition_zh":")" + definition + R"("}])"; };

    const auto whole = ItemDisplayMapper::display(item({{"senses", sense(thirty)}}));
    EXPECT_EQ(whole.meaning, thirty);
    EXPECT_EQ(whole.fullMeaning, thirty);

    const auto cut = ItemDisplayMapper::display(item({{"senses", sense(thirty + "树")}}));
    EXPECT_EQ(cut.meaning, thirty + "…");
    EXPECT_EQ(cut.fullMeaning, thirty + "树");
}

TEST(ItemDisplayMapper, WordTitleDetailAndLearningState)
{
    // Under the word schema the title is shown untrimmed, plain_text_projection is ignored, and
    // detailText joins the definition's lines with a space.
    const auto spaced = ItemDisplayMapper::display(item({{"title", R"("  apple ")"},
        {"plain_text_projection", R"("ignored")"}, {"payload", payload("", "", "n. 苹果\\nv. 咬")}}));
    EXPECT_EQ(spaced.word, "  apple ");
    EXPECT_EQ(spaced.detailText, "n. 苹果 v. 咬");

    struct Case {
        const char* what;
        std::optional<std::string> state;
        std::string label;
        std::optional<std::int64_t> degree;
    };
    // A degree d shows as label number d - 1, so 3 gives 2. A familiarity-scale state, or a degree
    // under another state_key, gets the no-record label and no degree.
    const Case cases[] = {
        {"no state", std::nullopt, "未记录", std::nullopt},
        {"degree 3", degreeState(3), "熟悉度 2", 3},
        {"degree 1", degreeState(1), "熟悉度 0", 1},
        {"degree 5", degreeState(5), "熟悉度 4", 5},
        {"familiarity scale", R"({"item_id":")" + kItemID + R"(","persisted":true,"familiarity":4})", "未记录",
            std::nullopt},
        {"other state key with a degree",
            R"({"item_id":")" + kItemID + R"(","persisted":true,"familiarity":4,"state_key":"x","degree":3})", "未记录",
            std::nullopt},
    };
    for (const auto& c : cases) {
        const auto card = ItemDisplayMapper::display(c.state ? item({{"user_state", *c.state}}) : item());
        EXPECT_EQ(card.familiarityLabel, c.label) << c.what;
        EXPECT_EQ(card.degree, c.degree) << c.what;
    }
}

// Allocation items follow other rules. The title is trimmed, the phonetic is the stored IPA
// trimmed but with its slashes kept, the meaning is not shortened, and a familiarity of 3 shows
// label 2. No speech language, audio, detail text or fullMeaning is filled.
TEST(ItemDisplayMapper, AllocationItemCard)
{
    const auto state = [](const char* json) { return ZentroviaUserState::decodeOrThrow(JSONValue::parse(json)); };
    const std::string longDefinition = "n. 苹果；苹果树的果实，一种常见的水果，味甜或略酸，富含维生素与膳食纤维";
    // The first uk pronunciation has no IPA, so the phonetic comes from the second.
    const auto wordPayload = JSONValue::parse(payload(
        pronunciation("uk", "", kUKAudio) + "," + pronunciation("uk", " /ˈæpəl/ ", kUKAudio), "", longDefinition));

    ZentroviaAllocationItem word{
        1, 1, kItemID, "word", " apple ", wordPayload, state(R"({"item_id":"x","persisted":true,"familiarity":3})")};
    const auto card = ItemDisplayMapper::display(word);
    EXPECT_EQ(card.word, "apple");
    EXPECT_EQ(card.phonetic, "/ˈæpəl/") << "stored IPA, trimmed by the payload reader, not cleaned";
    EXPECT_EQ(card.meaning, longDefinition) << "not shortened";
    EXPECT_EQ(card.familiarityLabel, "熟悉度 2") << "the familiarity scale counts here";
    EXPECT_FALSE(card.degree);
    EXPECT_EQ(card.detailText, "");
    EXPECT_FALSE(card.speechLanguage);
    EXPECT_FALSE(card.pronunciationAudioURL);
    EXPECT_FALSE(card.fullMeaning);

    struct Case {
        const char* what;
        std::function<void(ZentroviaAllocationItem&)> change;
        std::string label;
        std::optional<std::int64_t> degree;
    };
    // Each change alone empties word, phonetic and meaning: an item type other than exactly
    // "word", a title that differs from the lemma, or a payload that is not a word payload. The
    // label still follows the state: degree 4 shows 3, while degree 9 or no state gives the
    // no-record label.
    const Case cases[] = {
        {"phrase",
            [&](auto& i) {
                i.itemType = "phrase";
                i.userState = state(R"({"item_id":"x","persisted":true,
            "state_key":"degree","degree":4})");
            },
            "熟悉度 3", 4},
        {"title differs from the lemma", [](auto& i) { i.title = "pear"; }, "熟悉度 2", std::nullopt},
        {"payload is no word payload", [](auto& i) { i.payload = JSONValue(); }, "熟悉度 2", std::nullopt},
        {"degree 9",
            [&](auto& i) {
                // Capitalised, so it is not "word".
                i.itemType = "Word";
                i.userState = state(R"({"item_id":"x","persisted":true,
            "state_key":"degree","degree":9})");
            },
            "未记录", std::nullopt},
        {"no state",
            [](auto& i) {
                i.itemType = "";
                i.userState.reset();
            },
            "未记录", std::nullopt},
    };
    for (const auto& c : cases) {
        // Each case patches a fresh copy, so changes don't carry over between cases.
        auto other = word;
        c.change(other);
        const auto empty = ItemDisplayMapper::display(other);
        EXPECT_EQ(empty.word, "") << c.what;
        EXPECT_EQ(empty.phonetic, "") << c.what;
        EXPECT_EQ(empty.meaning, "") << c.what;
        EXPECT_EQ(empty.familiarityLabel, c.label) << c.what;
        EXPECT_EQ(empty.degree, c.degree) << c.what;
    }
}

} // namespace
