#include "model/KVTPhoneticPresentation.h"

#include <gtest/gtest.h>

using namespace tovrin;

namespace {

using P = KVTPhoneticPresentation;

std::string repeated(std::string_view piece, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

TEST(KVTPhoneticPresentation, CleanedIPA)
{
    struct Case {
        std::string text;
        std::string cleaned;
    };
    const Case cases[] = {
        {"/ˈæp.əl/", "ˈæp.əl"},
        {" [ ] ", ""},
        {"[ə]\n", "ə"},
        {"", ""},
        {"a / b", "a / b"}, // only the ends are trimmed
        {"[/ [a] /]", "a"}, // brackets and slashes in any mix
        {"\u00a0/a/\u3000", "a"}, // Unicode white space
        {"\u2028[a]\u2029\u0085", "a"}, // line breaks
        {"ə\u200dɪ", "əɪ"}, // a joiner (Cf) inside is removed
        {"\u200e/a/\u200f", "a"}, // marks go before the slashes are trimmed
        {std::string("a\0b\x7f", 4), "ab"}, // Cc anywhere
        {"\tk\u00adæt", "kæt"}, // soft hyphen is Cf
        {repeated("a", 200), repeated("a", 160)},
        {repeated("a", 160), repeated("a", 160)},
        // The bound counts user-perceived characters, not bytes or code points.
        {repeated("e\u0301", 170), repeated("e\u0301", 160)},
        {repeated("ə", 160) + "/", repeated("ə", 160)},
        {"[" + repeated("ʃ", 161) + "]", repeated("ʃ", 160)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(P::cleanedIPA(c.text), c.cleaned) << c.text;
    }
}

TEST(KVTPhoneticPresentation, BracketedIPA)
{
    EXPECT_EQ(P::bracketedIPA("/ə/"), "[ə]");
    EXPECT_EQ(P::bracketedIPA("[ə]"), "[ə]");
    EXPECT_EQ(P::bracketedIPA(" / / "), "");
    EXPECT_EQ(P::bracketedIPA("\u200d"), "");
    EXPECT_EQ(P::bracketedIPA(""), "");
    EXPECT_EQ(P::bracketedIPA(repeated("a", 170)), "[" + repeated("a", 160) + "]");
}

TEST(KVTPhoneticPresentation, DefaultIPA)
{
    struct Case {
        const char* phonetic;
        const char* ipa;
    };
    const Case cases[] = {
        // English order: us, general, uk, whatever the region or the list order.
        {R"({"language":"en-GB","readings":[{"variant":"uk","ipa":"/a/"},{"variant":"us","ipa":"/b/"}]})", "b"},
        {R"({"language":"en","readings":[{"variant":"uk","ipa":"u"},{"variant":"general","ipa":"g"}]})", "g"},
        {R"({"language":"en","readings":[{"variant":"uk","ipa":"/c/"}]})", "c"},
        {R"({"language":"EN","readings":[{"variant":"US","ipa":"a"}]})", ""},
        {R"({"language":"en","readings":[{"variant":"x","ipa":"a"}]})", ""},
        {R"({"language":" EN-us ","readings":[{"variant":"uk","ipa":"a"}]})", "a"},
        {R"({"language":"--en--","readings":[{"variant":"us","ipa":"a"}]})", "a"},
        // Readings that clean to nothing are no candidates.
        {R"({"language":"en","readings":[{"variant":"us","ipa":"[]"},{"variant":"uk","ipa":"/c/"}]})", "c"},
        {R"({"language":"en","readings":[{"variant":"uk","ipa":"[]"}]})", ""},
        // Other languages: "general", else the first candidate.
        {R"({"language":"fr","readings":[{"variant":"x","ipa":"a"},{"variant":"general","ipa":"b"}]})", "b"},
        {R"({"language":"fr","readings":[{"variant":"x","ipa":"a"}]})", "a"},
        {R"({"language":"fr","readings":[{"variant":"x","ipa":" / "},{"variant":"y","ipa":"b"}]})", "b"},
        {R"({"language":"fr","readings":[1,{},{"variant":1,"ipa":"a"},{"variant":"x","ipa":2},{"variant":"x"},
            {"variant":"y","ipa":"b"}]})",
            "b"},
        {R"({"language":"fr","readings":{"variant":"x","ipa":"a"}})", ""},
        {R"({"language":"fr"})", ""},
        // Languages without IPA, by primary subtag.
        {R"({"language":"zh-Hans","readings":[{"variant":"general","ipa":"a"}]})", ""},
        {R"({"language":"CMN","readings":[{"variant":"general","ipa":"a"}]})", ""},
        {R"({"language":"-yue-HK","readings":[{"variant":"general","ipa":"a"}]})", ""},
        {R"({"language":"und","readings":[{"variant":"general","ipa":"a"}]})", ""},
        {R"({"language":"mul","readings":[{"variant":"general","ipa":"a"}]})", ""},
        {R"({"language":"zxx","readings":[{"variant":"general","ipa":"a"}]})", ""},
        {R"({"language":"zhx","readings":[{"variant":"general","ipa":"a"}]})", "a"},
        // A hyphen carrying a combining mark separates nothing.
        {R"({"language":"zh-\u0301x","readings":[{"variant":"x","ipa":"a"}]})", "a"},
        // The language must be a non-empty JSON string with a primary subtag.
        {R"({"readings":[{"variant":"general","ipa":"a"}]})", ""},
        {R"({"language":1,"readings":[{"variant":"general","ipa":"a"}]})", ""},
        {R"({"language":"","readings":[{"variant":"general","ipa":"a"}]})", ""},
        {R"({"language":" - ","readings":[{"variant":"general","ipa":"a"}]})", ""},
        {R"({})", ""},
        {R"([{"language":"en"}])", ""},
        {R"("en")", ""},
        {"null", ""},
    };
    for (const auto& c : cases) {
        const auto value = JSONValue::parse(c.phonetic);
        EXPECT_EQ(P::defaultIPA(&value), c.ipa) << c.phonetic;
    }
    EXPECT_EQ(P::defaultIPA(nullptr), "");
}

TEST(KVTPhoneticPresentation, ChoosesReadingForSpeech)
{
    struct Case {
        const char* phonetic;
        const char* ipa;
        std::optional<std::string> variant;
        std::optional<std::string> speechLanguage;
    };
    const Case cases[] = {
        {R"({"language":"en","readings":[{"variant":"general","ipa":"/a/"}]})", "a", "general", "en-US"},
        {R"({"language":"en","readings":[{"variant":"us","ipa":"a"}]})", "a", "us", "en-US"},
        {R"({"language":"EN-gb","readings":[{"variant":"uk","ipa":"b"},{"variant":"us","ipa":"a"}]})", "a", "us",
            "en-US"},
        {R"({"language":"en-au","readings":[{"variant":"uk","ipa":"b"}]})", "b", "uk", "en-GB"},
        // A reading whose IPA cleans to nothing still counts for speech.
        {R"({"language":"en","readings":[{"variant":"uk","ipa":"[]"}]})", "", "uk", "en-GB"},
        {R"({"language":"en","readings":[{"variant":"x","ipa":"a"}]})", "", std::nullopt, std::nullopt},
        {R"({"language":"fr","readings":[{"variant":"x","ipa":"a"}]})", "a", "x", "fr"},
        {R"({"language":"FR-ca","readings":[{"variant":"x","ipa":"a"},{"variant":"general","ipa":"b"}]})", "b",
            "general", "fr-ca"},
        // Not trimmed for the choice: " en" is no English tag here, yet the IPA follows the
        // English order of the default reading.
        {R"({"language":" en","readings":[{"variant":"uk","ipa":"a"},{"variant":"general","ipa":"b"}]})", "b",
            "general", " en"},
        // "en-" is a prefix of whole characters: a hyphen carrying a combining mark is none.
        {R"({"language":"en-\u0301x","readings":[{"variant":"uk","ipa":"a"},{"variant":"general","ipa":"b"}]})", "b",
            "general", "en-\u0301x"},
        {R"({"language":"eng","readings":[{"variant":"uk","ipa":"a"},{"variant":"us","ipa":"b"}]})", "a", "uk", "eng"},
        // Members read as text.
        {R"({"language":"fr","readings":[{"variant":1,"ipa":"a"}]})", "", "1", "fr"},
        {R"({"language":5,"readings":[{"variant":"x","ipa":2.5}]})", "", "x", "5"},
        {R"({"language":true,"readings":[{"variant":"x","ipa":"a"}]})", "", "x", "true"},
        // No language: a reading is chosen, but there is nothing to speak with.
        {R"({"readings":[{"variant":"general","ipa":"a"}]})", "", "general", std::nullopt},
        {R"({"language":null,"readings":[{"variant":"general","ipa":"a"}]})", "", "general", std::nullopt},
        // Readings without usable members are skipped; an IPA of white space is unusable.
        {R"({"language":"fr","readings":[{"variant":"general","ipa":" \n"},{"variant":"general"},
            {"variant":"general","ipa":null},{"variant":null,"ipa":"a"},{},[],{"variant":"x","ipa":"/"}]})",
            "", "x", "fr"},
        {R"({"language":"fr","readings":[]})", "", std::nullopt, std::nullopt},
        {R"({"language":"zh","readings":[{"variant":"general","ipa":"a"}]})", "", "general", "zh"},
        {R"({})", "", std::nullopt, std::nullopt},
        {R"("en")", "", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto value = JSONValue::parse(c.phonetic);
        const P presentation(&value);
        EXPECT_EQ(presentation.ipa, c.ipa) << c.phonetic;
        EXPECT_EQ(presentation.variant, c.variant) << c.phonetic;
        EXPECT_EQ(presentation.speechLanguage, c.speechLanguage) << c.phonetic;
    }
}

TEST(KVTPhoneticPresentation, NoMemberGivesEmptyPresentation)
{
    const P none(std::optional<JSONValue>{});
    EXPECT_EQ(none.ipa, "");
    EXPECT_FALSE(none.variant);
    EXPECT_FALSE(none.speechLanguage);
}

} // namespace
