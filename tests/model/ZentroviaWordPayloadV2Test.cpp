/*
 * Checks how Payload::decode reads version-2 word payloads from JSON by handing it variants of one
 * minimal accepted payload and comparing only whether a result comes back. The helpers rebuild
 * that payload for each case and set or remove single members, or splice sense objects into JSON
 * text, so each case differs from the accepted baseline in one place. Later tests read the decoded
 * fields. They pin which strings are trimmed and which are kept as sent, how an optional title
 * must match the lemma, how the preferred pronunciation and primary IPA are chosen, and that
 * enumeration raw texts convert both ways.
 */
#include "model/ZentroviaWordPayloadV2.h"

#include <gtest/gtest.h>

using namespace tovrin;

namespace {

using Payload = ZentroviaWordPayloadV2;
using Variant = Payload::Pronunciation::Variant;

// The smallest payload the decoder accepts. The "without" cases below show that each of its seven
// keys is required, and that an empty definition with empty containers is enough.
const std::string kMinimal = R"({"schema_version":2,"entry_type":"word","lemma":"run","definition":"",
    "pronunciations":[],"forms":{},"resources":[]})";

// One change to the minimal payload: the member set from JSON text, or removed.
struct Change {
    // Top-level member name, matched exactly, so a name spelled in another case adds an unknown
    // key instead of replacing a known one.
    std::string key;
    // JSON text parsed into the member's new value. std::nullopt removes the member instead, which
    // is not the same as setting it to JSON null.
    std::optional<std::string> json;
};

// Applies the changes in order to a freshly parsed copy of the minimal payload, so no case sees
// another case's edits; a later change to the same key replaces an earlier one.
JSONValue with(std::initializer_list<Change> changes)
{
    auto payload = JSONValue::parse(kMinimal);
    for (const auto& change : changes) {
        if (change.json) {
            (*payload.asObject())[change.key] = JSONValue::parse(*change.json);
        } else {
            payload.asObject()->erase(change.key);
        }
    }
    return payload;
}

// Replaces only the pronunciations list and leaves every required key in place.
JSONValue withPronunciations(const std::string& list)
{
    return with({{"pronunciations", list}});
}
JSONValue withSenses(const std::string& list)
{
    return with({{"senses", list}});
}

// Builds the JSON text of one sense with its five keys. `extra` is spliced after the examples list
// and before the closing brace, so it must start with a comma; with the defaults the sense has an
// empty examples list.
std::string sense(const std::string& extra = "", const std::string& examples = "[]")
{
    return R"({"sense_key":"k","part_of_speech":"v","definition_zh":"跑","definition_en":"run","examples":)" + examples
        + extra + "}";
}

// `what` names the case in failure messages; `accepted` says whether decode must return a value.
struct AcceptanceCase {
    const char* what;
    JSONValue payload;
    bool accepted;
};

void expectAcceptance(const std::vector<AcceptanceCase>& cases)
{
    for (const auto& c : cases) {
        // Only whether decoding succeeded is compared; the dumped payload in the message shows
        // which edit a failing case carried.
        EXPECT_EQ(Payload::decode(c.payload).has_value(), c.accepted) << c.what << ": " << c.payload.dump();
    }
}

TEST(ZentroviaWordPayloadV2, TopLevelKeysTypesAndValues)
{
    // 18446744073709551618 is 2^64 + 2, which reduces to 2 modulo 2^64, so it catches a reader
    // that wraps large integers, and "2.0" shows that the version must be written as an integer.
    // Entry type and b_format are trimmed before comparison but stay case-sensitive. A blank lemma
    // is refused while a blank definition is not. b_format and b_document are accepted only as a
    // pair of strings, and a document holding NUL is refused even when the NUL sits at its end
    // after a space.
    expectAcceptance({
        {"minimal", with({}), true},
        // Key sets.
        {"unknown key", with({{"extra", "1"}}), false},
        {"unknown key with null", with({{"extra", "null"}}), false},
        {"known key in another case", with({{"Source", "{}"}}), false},
        {"without schema_version", with({{"schema_version", std::nullopt}}), false},
        {"without entry_type", with({{"entry_type", std::nullopt}}), false},
        {"without lemma", with({{"lemma", std::nullopt}}), false},
        {"without definition", with({{"definition", std::nullopt}}), false},
        {"without pronunciations", with({{"pronunciations", std::nullopt}}), false},
        {"without forms", with({{"forms", std::nullopt}}), false},
        {"without resources", with({{"resources", std::nullopt}}), false},
        {"every optional key",
            with({{"b_format", R"("plain_text_v1")"}, {"b_document", R"("x")"}, {"senses", "[]"}, {"source", "{}"},
                {"compact", "{}"}}),
            true},
        // schema_version: the integer 2 only.
        {"schema 1", with({{"schema_version", "1"}}), false},
        {"schema 3", with({{"schema_version", "3"}}), false},
        {"schema as text", with({{"schema_version", R"("2")"}}), false},
        {"schema as number", with({{"schema_version", "2.0"}}), false},
        {"schema null", with({{"schema_version", "null"}}), false},
        {"schema beyond 64 bits", with({{"schema_version", "18446744073709551618"}}), false},
        // entry_type.
        {"phrase with spaces", with({{"entry_type", R"(" phrase ")"}}), true},
        {"Word", with({{"entry_type", R"("Word")"}}), false},
        {"entry type as number", with({{"entry_type", "1"}}), false},
        {"unknown entry type", with({{"entry_type", R"("idiom")"}}), false},
        // lemma and definition.
        {"blank lemma", with({{"lemma", R"(" \n\u3000")"}}), false},
        {"lemma as number", with({{"lemma", "1"}}), false},
        {"lemma null", with({{"lemma", "null"}}), false},
        {"definition null", with({{"definition", "null"}}), false},
        {"definition as array", with({{"definition", "[]"}}), false},
        {"blank definition", with({{"definition", R"("  ")"}}), true},
        // Containers.
        {"pronunciations null", with({{"pronunciations", "null"}}), false},
        {"pronunciations as object", with({{"pronunciations", "{}"}}), false},
        {"forms null", with({{"forms", "null"}}), false},
        {"forms as array", with({{"forms", "[]"}}), false},
        {"resources as object", with({{"resources", "{}"}}), false},
        {"resources of any kind", with({{"resources", R"([1,"a",null,{"k":[]}])"}}), true},
        {"senses null", with({{"senses", "null"}}), false},
        {"senses as object", with({{"senses", "{}"}}), false},
        {"source null", with({{"source", "null"}}), false},
        {"source as text", with({{"source", R"("book")"}}), false},
        {"source empty", with({{"source", "{}"}}), true},
        {"source with members", with({{"source", R"({"book":1})"}}), true},
        // compact.
        {"compact null", with({{"compact", "null"}}), true},
        {"compact empty", with({{"compact", "{}"}}), true},
        {"compact blank body", with({{"compact", R"({"body":" "})"}}), true},
        {"compact as text", with({{"compact", R"("x")"}}), false},
        {"compact body as number", with({{"compact", R"({"body":1})"}}), false},
        {"compact with extra key", with({{"compact", R"({"body":"x","more":1})"}}), false},
        // b_format and b_document come together.
        {"markdown document", with({{"b_format", R"("markdown_v1")"}, {"b_document", R"("# a")"}}), true},
        {"format trimmed", with({{"b_format", R"(" rich_html_v1\n")"}, {"b_document", R"("")"}}), true},
        {"format alone", with({{"b_format", R"("markdown_v1")"}}), false},
        {"document alone", with({{"b_document", R"("x")"}}), false},
        {"format html", with({{"b_format", R"("html")"}, {"b_document", R"("x")"}}), false},
        {"format in capitals", with({{"b_format", R"("MARKDOWN_V1")"}, {"b_document", R"("x")"}}), false},
        {"format null", with({{"b_format", "null"}, {"b_document", R"("x")"}}), false},
        {"document null", with({{"b_format", R"("markdown_v1")"}, {"b_document", "null"}}), false},
        {"both null", with({{"b_format", "null"}, {"b_document", "null"}}), false},
        {"document as object", with({{"b_format", R"("markdown_v1")"}, {"b_document", "{}"}}), false},
        {"document with NUL", with({{"b_format", R"("markdown_v1")"}, {"b_document", R"("a\u0000b")"}}), false},
        {"document ending in NUL", with({{"b_format", R"("markdown_v1")"}, {"b_document", R"("a \u0000")"}}), false},
        // Not an object at all.
        {"array", JSONValue::parse("[" + kMinimal + "]"), false},
        {"null", JSONValue(), false},
        {"text", JSONValue("run"), false},
    });
}

TEST(ZentroviaWordPayloadV2, PronunciationsSensesAndForms)
{
    // In these cases the variant is trimmed but stays case-sensitive. A pronunciation must have
    // exactly variant, ipa and audio_url, all strings, and one bad entry rejects the whole list. A
    // sense needs all five keys, and each example needs exactly text and translation. Form keys
    // may be blank but not empty, and form values must be strings.
    expectAcceptance({
        {"pronunciation", withPronunciations(R"([{"variant":"us","ipa":"/a/","audio_url":"https://x/a.mp3"}])"), true},
        {"empty ipa and address", withPronunciations(R"([{"variant":"uk","ipa":"","audio_url":""}])"), true},
        {"variant trimmed", withPronunciations(R"([{"variant":" uk ","ipa":"a","audio_url":""}])"), true},
        {"variant in capitals", withPronunciations(R"([{"variant":"UK","ipa":"a","audio_url":""}])"), false},
        {"unknown variant", withPronunciations(R"([{"variant":"au","ipa":"a","audio_url":""}])"), false},
        {"variant as number", withPronunciations(R"([{"variant":1,"ipa":"a","audio_url":""}])"), false},
        {"fourth key", withPronunciations(R"([{"variant":"us","ipa":"a","audio_url":"","lang":"en"}])"), false},
        {"missing audio_url", withPronunciations(R"([{"variant":"us","ipa":"a"}])"), false},
        {"ipa null", withPronunciations(R"([{"variant":"us","ipa":null,"audio_url":""}])"), false},
        {"audio_url as number", withPronunciations(R"([{"variant":"us","ipa":"a","audio_url":1}])"), false},
        {"pronunciation as text", withPronunciations(R"(["us"])"), false},
        {"second pronunciation bad",
            withPronunciations(R"([{"variant":"us","ipa":"a","audio_url":""},{"variant":"us","ipa":"a"}])"), false},

        {"senses absent", with({}), true},
        {"sense", withSenses("[" + sense() + "]"), true},
        {"sense with example", withSenses("[" + sense("", R"([{"text":"a","translation":"b"}])") + "]"), true},
        {"sense with sixth key", withSenses("[" + sense(R"(,"note":"")") + "]"), false},
        {"sense without examples", withSenses(R"([{"sense_key":"k","part_of_speech":"v","definition_zh":"",
            "definition_en":""}])"),
            false},
        {"sense text as number", withSenses(R"([{"sense_key":1,"part_of_speech":"v","definition_zh":"",
            "definition_en":"","examples":[]}])"),
            false},
        {"examples null", withSenses("[" + sense("", "null") + "]"), false},
        {"example with only text", withSenses("[" + sense("", R"([{"text":"a"}])") + "]"), false},
        {"example with third key", withSenses("[" + sense("", R"([{"text":"a","translation":"b","c":""}])") + "]"),
            false},
        {"example translation null", withSenses("[" + sense("", R"([{"text":"a","translation":null}])") + "]"), false},
        {"sense as array", withSenses("[[]]"), false},

        {"forms", with({{"forms", R"({"plural":"runs"})"}}), true},
        {"form key of one space", with({{"forms", R"({" ":"x"})"}}), true},
        {"empty form key", with({{"forms", R"({"":"x"})"}}), false},
        {"form value as number", with({{"forms", R"({"plural":1})"}}), false},
        {"form value null", with({{"forms", R"({"plural":null})"}}), false},
    });
}

TEST(ZentroviaWordPayloadV2, LemmaMustMatchTheTitle)
{
    // The lemma has spaces on both sides, so the cases below show that lemma and title are both
    // trimmed before they are compared.
    const auto payload = with({{"lemma", R"("  run  ")"}});
    struct Case {
        std::optional<std::string> title;
        bool accepted;
    };
    // No title skips the check. Otherwise the comparison is case-sensitive and inner spaces count,
    // and an empty title is refused rather than treated as absent.
    const Case cases[] = {
        {std::nullopt, true},
        {"run", true},
        {"\trun\n", true},
        {"Run", false},
        {"ru n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // Builds a view into the case's own string, which outlives the decode call.
        const auto title = c.title ? std::optional<std::string_view>(*c.title) : std::nullopt;
        EXPECT_EQ(Payload::decode(payload, title).has_value(), c.accepted) << c.title.value_or("(no title)");
    }
    // Canonically equivalent spellings match.
    const auto composed = with({{"lemma", R"("caf\u00e9")"}});
    // U+00E9 is the composed é, while the title spells it as e followed by a combining acute
    // accent; the literal converts to the title view.
    EXPECT_TRUE(Payload::decode(composed, "cafe\u0301"));
    // The decoded lemma is stored trimmed even when no title is given.
    EXPECT_EQ(Payload::decode(with({{"lemma", R"("  run  ")"}}))->lemma, "run");
}

TEST(ZentroviaWordPayloadV2, KeepsTheValuesTrimmedOrAsSent)
{
    // Every string is padded with spaces, so each field shows whether it is stored trimmed or as
    // sent.
    const auto payload = JSONValue::parse(R"({
        "schema_version": 2, "entry_type": " phrase ", "lemma": " take off ", "definition": " 起飞 \n",
        "pronunciations": [{"variant": " us ", "ipa": " /teɪk ɒf/ ", "audio_url": " https://a.example/t.mp3 "}],
        "senses": [{"sense_key": " s1 ", "part_of_speech": " phr ", "definition_zh": " 起飞 ", "definition_en": " leave ",
                    "examples": [{"text": " It took off. ", "translation": " 它起飞了。 "}]}],
        "forms": {" past ": " took off "},
        "resources": [{"kind": "image"}, 3],
        "compact": {"body": " **起飞** "},
        "source": {"book": "x"},
        "b_format": "markdown_v1", "b_document": "# take off"
    })");
    const auto read = Payload::decode(payload, "take off");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->schemaVersion, 2);
    EXPECT_EQ(read->entryType, Payload::EntryType::phrase);
    EXPECT_EQ(read->lemma, "take off");
    EXPECT_EQ(read->definition, "起飞");
    // compactBody keeps its spaces, unlike definition and the sense texts.
    EXPECT_EQ(read->compactBody, " **起飞** ");
    ASSERT_EQ(read->pronunciations.size(), 1U);
    EXPECT_EQ(read->pronunciations[0].variant, Variant::us);
    EXPECT_EQ(read->pronunciations[0].ipa, "/teɪk ɒf/");
    EXPECT_EQ(read->pronunciations[0].audioURL, "https://a.example/t.mp3");
    ASSERT_EQ(read->senses.size(), 1U);
    EXPECT_EQ(read->senses[0].senseKey, "s1");
    EXPECT_EQ(read->senses[0].partOfSpeech, "phr");
    EXPECT_EQ(read->senses[0].definitionZH, "起飞");
    EXPECT_EQ(read->senses[0].definitionEN, "leave");
    ASSERT_EQ(read->senses[0].examples.size(), 1U);
    EXPECT_EQ(read->senses[0].examples[0].text, "It took off.");
    EXPECT_EQ(read->senses[0].examples[0].translation, "它起飞了。");
    // Form keys and values are both kept as sent, spaces included.
    EXPECT_EQ(read->forms, (std::map<std::string, std::string>{{" past ", " took off "}}));
    ASSERT_EQ(read->resources.size(), 2U);
    // Resources are kept as JSON values whatever their kind; the bare number 3 still counts as the
    // second element.
    EXPECT_EQ(read->resources[0], JSONValue::parse(R"({"kind":"image"})"));

    // Without the optional members the decoder gives empty lists, no compact body, an empty
    // primary IPA and no preferred pronunciation.
    const auto minimal = Payload::decode(with({}));
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->entryType, Payload::EntryType::word);
    EXPECT_TRUE(minimal->senses.empty());
    EXPECT_TRUE(minimal->pronunciations.empty());
    EXPECT_FALSE(minimal->compactBody);
    EXPECT_EQ(minimal->primaryIPA(), "");
    EXPECT_FALSE(minimal->preferredPronunciation());
}

TEST(ZentroviaWordPayloadV2, PreferredPronunciationAndPrimaryIPA)
{
    struct Case {
        const char* what;
        const char* pronunciations;
        std::optional<std::string> preferredIPA; // as stored
        std::optional<Variant> preferredVariant;
        const char* primaryIPA;
    };
    // From these cases: a usable us IPA is preferred wherever it stands in the list. When no us
    // IPA is usable, the first case shows general chosen over an earlier usable uk entry. Within a
    // variant, the first usable IPA wins. An IPA that is empty or holds only brackets, slashes or
    // an invisible joiner is passed over. primaryIPA is always the IPA of the first entry as
    // stored, even when that IPA is unusable.
    const Case cases[] = {
        {"us IPA of only brackets", R"([{"variant":"uk","ipa":"a","audio_url":""},
            {"variant":"us","ipa":"[ ]","audio_url":""},{"variant":"general","ipa":"g","audio_url":""}])",
            "g", Variant::general, "a"},
        {"uk when us is empty", R"([{"variant":"uk","ipa":"/u/","audio_url":""},
            {"variant":"us","ipa":"","audio_url":""}])",
            "/u/", Variant::uk, "/u/"},
        {"us first whatever the order", R"([{"variant":"general","ipa":"g","audio_url":""},
            {"variant":"uk","ipa":"u","audio_url":""},{"variant":"us","ipa":"/s/","audio_url":""}])",
            "/s/", Variant::us, "g"},
        {"first usable of a variant", R"([{"variant":"us","ipa":"//","audio_url":""},
            {"variant":"us","ipa":"s2","audio_url":""}])",
            "s2", Variant::us, "//"},
        {"nothing usable", R"([{"variant":"us","ipa":"\u200d","audio_url":""},
            {"variant":"uk","ipa":"","audio_url":""}])",
            std::nullopt, std::nullopt, "\u200d"},
    };
    for (const auto& c : cases) {
        const auto read = Payload::decode(withPronunciations(c.pronunciations));
        ASSERT_TRUE(read) << c.what;
        const auto preferred = read->preferredPronunciation();
        EXPECT_EQ(preferred ? std::optional(preferred->ipa) : std::nullopt, c.preferredIPA) << c.what;
        EXPECT_EQ(preferred ? std::optional(preferred->variant) : std::nullopt, c.preferredVariant) << c.what;
        EXPECT_EQ(read->primaryIPA(), c.primaryIPA) << c.what;
    }
}

TEST(ZentroviaWordPayloadV2, EnumerationsReadOnlyTheirRawTexts)
{
    using P = Payload::Pronunciation;
    for (const auto variant : {Variant::uk, Variant::us, Variant::general}) {
        EXPECT_EQ(P::variantFromRawValue(P::rawValue(variant)), variant);
    }
    for (const auto type : {Payload::EntryType::word, Payload::EntryType::phrase}) {
        EXPECT_EQ(Payload::entryTypeFromRawValue(Payload::rawValue(type)), type);
    }
    // Conversion from raw text is exact, with no case folding and no trimming, unlike decode,
    // which accepts " uk " and " phrase ".
    EXPECT_FALSE(P::variantFromRawValue("US"));
    EXPECT_FALSE(P::variantFromRawValue(" us"));
    EXPECT_FALSE(Payload::entryTypeFromRawValue("words"));
}

} // namespace
