/*
 * Pins down the KVTContentText cleaning rules as a table of named rows, each a lambda calling one
 * static operation and the exact string it must return. The rows cover folding neighbouring
 * repeated meanings, dropping the legacy look-up marker, cleaning a word body and cutting detail
 * sections. They also cover reading structured senses from JSON, cleaning one meaning line and
 * picking meaning lines out of a plain text, then combining these in fullWordMeaning, wordDetail
 * and multilineMeaning. A second test checks that the plain-text fallback reads only the first
 * fallbackTextLimit characters, counted as clusters rather than bytes.
 */
#include "model/KVTContentText.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tovrin;

namespace {

using Title = std::optional<std::string>;

// Every worked example of the content rules, one row each.
TEST(KVTContentText, Examples)
{
    struct Case {
        const char* what;
        // Deferred call, so each row runs inside the loop and its failure is reported under its
        // own label.
        std::function<std::string()> run;
        std::string expected;
    };
    using T = KVTContentText;
    const Case cases[] = {
        // Meanings repeated between semicolons or words.
        {"dedup 苹果；苹果", [] { return T::deduplicatingMeaning("苹果；苹果"); }, "苹果"},
        {"dedup keeps Latin repeats", [] { return T::deduplicatingMeaning("apple; apple"); }, "apple; apple"},
        {"dedup repeated words", [] { return T::deduplicatingMeaning("苹果 苹果"); }, "苹果"},
        {"dedup only neighbours", [] { return T::deduplicatingMeaning("苹果；香蕉；苹果"); }, "苹果；香蕉；苹果"},
        {"dedup mixed separators", [] { return T::deduplicatingMeaning("苹果; 苹果 ；香蕉"); }, "苹果；香蕉"},
        {"dedup collapses without a change", [] { return T::deduplicatingMeaning(" 苹果 ;\n香蕉 "); }, "苹果 ; 香蕉"},

        // The legacy look-up marker.
        {"lookup marker and title line",
            [] { return T::withoutLegacyLookup("apple\n[点击单词查询]\napple", Title("apple")); }, "apple"},
        {"lookup marker absent: unchanged, untrimmed",
            [] { return T::withoutLegacyLookup("  apple \n", Title("apple")); }, "  apple \n"},
        {"lookup marker at the end of a line",
            [] { return T::withoutLegacyLookup("苹果 点击单词查询\n  apple \n香蕉", Title("apple")); }, "苹果\n\n香蕉"},
        {"lookup marker needs a boundary", [] { return T::withoutLegacyLookup("点击单词查询吧", Title()); },
            "点击单词查询吧"},

        // Cleaning a word body.
        {"key-meaning heading and a repeated line",
            [] { return T::cleanedWordBody("**重点释义**：苹果；苹果\n苹果", Title()); }, "苹果"},
        {"repeats after an example heading stay",
            [] { return T::cleanedWordBody("苹果\n苹果\n例句：\n苹果\n苹果", Title()); }, "苹果\n例句：\n苹果\n苹果"},
        {"a body without changes comes back as it was",
            [] { return T::cleanedWordBody(" n. 苹果\n\nv. 吃 ", Title()); }, " n. 苹果\n\nv. 吃 "},
        {"a non-Han line forgets the previous meaning",
            [] { return T::cleanedWordBody("苹果；苹果\napple\n苹果", Title()); }, "苹果\napple\n苹果"},

        // Detail sections.
        {"examples cut", [] { return T::withoutDetailSections("苹果\n例句：I eat an apple."); }, "苹果"},
        {"bare heading at the end stays", [] { return T::withoutDetailSections("苹果\nUsage"); }, "苹果\nUsage"},
        {"markdown heading cuts", [] { return T::withoutDetailSections("苹果\n## Usage"); }, "苹果"},
        {"bold heading cuts", [] { return T::withoutDetailSections("苹果\n**Examples**\nI eat."); }, "苹果"},
        {"heading word inside a line does not cut", [] { return T::withoutDetailSections("apple usage: x"); },
            "apple usage: x"},
        {"no section: unchanged", [] { return T::withoutDetailSections(" 苹果 \n"); }, " 苹果 \n"},

        // Structured senses.
        {"senses repeated line",
            [] {
                // The second sense trims to the same part of speech and definition as the first,
                // so it is counted once.
                return T::senseMeaning(JSONValue::parse(R"([{"part_of_speech":"n.","definition_zh":"苹果"},
                                               {"part_of_speech":" n. ","definition_zh":" 苹果 "}])"));
            },
            "n. 苹果"},
        {"senses with the part of speech already given",
            [] { return T::senseMeaning(JSONValue::parse(R"([{"part_of_speech":"n.","definition_zh":"n. 苹果"}])")); },
            "n. 苹果"},
        {"sense whose definition is a number is skipped",
            [] {
                // Skipped: the numeric definition, the empty object, the string, null and the
                // blank definition. The non-string part of speech only loses its prefix, so 咬
                // stands alone, joined to 吃 with a full-width semicolon.
                return T::senseMeaning(JSONValue::parse(R"([{"part_of_speech":"n.","definition_zh":3},
                                               {"part_of_speech":"v.","definition_zh":"吃"}, {}, "x", null,
                                               {"definition_zh":"  "}, {"part_of_speech":7,"definition_zh":"咬"}])"));
            },
            "v. 吃；咬"},
        {"senses that are an object", [] { return T::senseMeaning(JSONValue::parse(R"({"definition_zh":"苹果"})")); },
            ""},
        {"no senses", [] { return T::senseMeaning(std::nullopt); }, ""},

        // One meaning line.
        {"meaning line markup", [] { return T::meaningLine("- **n.** [apple](x)"); }, "n. apple"},
        {"meaning line inline example", [] { return T::meaningLine("n. 苹果 例句：An apple."); }, "n. 苹果"},
        {"meaning line image, code and underscores", [] { return T::meaningLine("  __`n.` 苹果![pic](a.png)__ "); },
            "n. 苹果"},
        {"meaning line lookup marker", [] { return T::meaningLine("> 苹果 [点击单词查询]"); }, "苹果"},

        // Meaning lines from a plain text.
        {"fallback key meaning with following parts of speech",
            [] {
                // The pronunciation line is dropped, the key-meaning heading opens the collection,
                // n. 苹果树 continues it and the example heading ends it.
                return T::fallbackMeaning(
                    "英 [ˈæpl] 美 [ˈæpəl]\n重点释义：n. 苹果\nn. 苹果树\n例句：An apple a day.", Title());
            },
            "n. 苹果\nn. 苹果树"},
        {"fallback two lines without a part of speech", [] { return T::fallbackMeaning("苹果\n香蕉", Title()); }, ""},
        {"fallback lone key-meaning heading", [] { return T::fallbackMeaning("重点释义", Title()); }, ""},
        {"fallback parts of speech", [] { return T::fallbackMeaning("n. 苹果\nv. 吃", Title()); }, "n. 苹果\nv. 吃"},
        {"fallback drops the title line first",
            [] { return T::fallbackMeaning("apple\n苹果；苹果", Title("  apple ")); }, "苹果"},
        {"fallback key meaning stops at a line without part of speech",
            [] { return T::fallbackMeaning("重点释义：n. 苹果\nn. 苹果\n香蕉\nv. 吃", Title()); }, "n. 苹果"},
        {"fallback key meaning stops at a second heading",
            [] { return T::fallbackMeaning("重点释义：\nn. 苹果\n重点释义\nv. 吃", Title()); }, "n. 苹果"},
        {"fallback repeated lines count once",
            [] { return T::fallbackMeaning("n. 苹果\r\nn. 苹果\u2028v. 吃", Title()); }, "n. 苹果\nv. 吃"},
        {"fallback single example line", [] { return T::fallbackMeaning("用法：常用", Title()); }, ""},

        // The public operations.
        {"full meaning falls from a blank compact body to the senses",
            [] {
                // After the marker and the title line are removed, the compact body is blank, so
                // the senses win over the plain text n. 香蕉.
                return T::fullWordMeaning(std::string("[点击单词查询]\napple\n  "), "n. 香蕉",
                    JSONValue::parse(R"([{"part_of_speech":"n.","definition_zh":"苹果"}])"), Title("apple"));
            },
            "n. 苹果"},
        {"full meaning falls from a blank compact body and no senses to the plain text",
            [] { return T::fullWordMeaning(std::string("  \n "), "n. 香蕉", JSONValue::parse("[]"), Title()); },
            "n. 香蕉"},
        {"full meaning from a compact body without its examples",
            [] {
                // The ## 例句 heading cuts everything after it; the heading prefix goes and the
                // repeated 苹果 folds to one.
                return T::fullWordMeaning(
                    std::string("重点释义：苹果；苹果\n\n## 例句\nAn apple."), "n. 香蕉", std::nullopt, Title());
            },
            "苹果"},
        {"detail of a plain text is one line",
            [] { return T::wordDetail(std::nullopt, "英 [ˈæpl]\nn. 苹果\n\nv.  吃", Title()); }, "n. 苹果 v. 吃"},
        {"detail of a compact body keeps its lines",
            [] { return T::wordDetail(std::string("苹果\n例句：\nAn apple."), "ignored", Title()); },
            "苹果\n例句：\nAn apple."},
        {"multi-line meaning", [] { return T::multilineMeaning(" a\n\nb  c "); }, "a b c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.run(), c.expected) << c.what;
    }
}

TEST(KVTContentText, FallbackLooksOnlyAtTheFirstCharacters)
{
    // A meaning line that starts beyond the limit is never seen, one that ends at it is.
    // The filler leaves room for five characters.
    const std::string filler = std::string(KVTContentText::fallbackTextLimit - 6, ' ') + "\n";
    // The filler takes limit − 5 characters (limit − 6 spaces and a line break); n. 苹果 is exactly
    // five characters, so it fits whole.
    EXPECT_EQ(KVTContentText::fallbackMeaning(filler + "n. 苹果", std::nullopt), "n. 苹果");
    // n. 苹果树 is six characters; the sixth, 树, lies beyond the limit and is cut.
    EXPECT_EQ(KVTContentText::fallbackMeaning(filler + "n. 苹果树", std::nullopt), "n. 苹果");
    // Only 12345 of the seventh-length line fits; v. 吃 lies wholly beyond the limit and is never
    // read.
    EXPECT_EQ(KVTContentText::fallbackMeaning(filler + "1234567\nv. 吃", std::nullopt), "12345");
    // A cluster of a letter and a combining mark counts once.
    EXPECT_EQ(KVTContentText::fallbackMeaning(filler + "e\u0301e\u0301e\u0301e\u0301e\u0301e", std::nullopt),
        "e\u0301e\u0301e\u0301e\u0301e\u0301");

    // Characters, not bytes: 23,999 Han characters and a line break leave room for none.
    std::string han;
    // Each 果 is one character but three UTF-8 bytes.
    for (int i = 0; i < 23'999; ++i) {
        han += "果";
    }
    // The first line is n. plus 23,996 Han characters, 23,999 characters in all, and its line
    // break reaches the limit. The expected 3 + 23,996 × 3 bytes shows the limit counted
    // characters, since a byte limit would have cut the line far earlier.
    EXPECT_EQ(KVTContentText::fallbackMeaning("n. " + han.substr(3 * 3) + "\nv. 吃", std::nullopt).size(),
        3 + (23'999 - 3) * 3)
        << "the first line keeps 23,999 − 3 Han characters, the second is beyond the limit";
}

} // namespace
