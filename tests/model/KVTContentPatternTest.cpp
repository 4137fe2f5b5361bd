/*
 * Checks each KVTContentPattern against a reference that runs the same regex plainly through ICU.
 * For every pattern, thousands of texts are searched and replaced by both. The
 * before/matched/after split, isFound and the replace-all output must all agree. PlainPattern
 * compiles the textual regex, and texts supplies fixed edge cases plus seeded random strings built
 * from a per-pattern piece alphabet. A second test fixes how the link pattern reads replacement
 * templates.
 */
#include "model/KVTContentPattern.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

using namespace tovrin;

namespace {

// The plain ICU search and replace-all of a pattern, as the patterns' meaning is defined.
class PlainPattern {
public:
    explicit PlainPattern(const char* pattern)
    {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError{};
        // Flags 0 leave ICU's defaults, so ^ anchors only at the start of the whole text and case
        // matters unless the regex itself says (?i:).
        pattern_.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, parseError, status));
        EXPECT_TRUE(U_SUCCESS(status)) << pattern;
    }

    std::optional<KVTContentPattern::Match> search(const std::string& text) const
    {
        const auto input = icu::UnicodeString::fromUTF8(text);
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(input, status));
        if (!matcher->find(status)) {
            return std::nullopt;
        }
        // These offsets index UTF-16 code units of input, so the split is made on the
        // UnicodeString and each part is converted back to UTF-8, rather than cutting the byte
        // string.
        const auto start = matcher->start(status);
        const auto end = matcher->end(status);
        KVTContentPattern::Match match;
        input.tempSubString(0, start).toUTF8String(match.before);
        input.tempSubString(start, end - start).toUTF8String(match.matched);
        input.tempSubString(end).toUTF8String(match.after);
        return match;
    }

    std::string replacingAll(const std::string& text, const char* replacement) const
    {
        const auto input = icu::UnicodeString::fromUTF8(text);
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(input, status));
        std::string out;
        // replaceAll reads the replacement with ICU's template syntax ($n group references,
        // backslash escapes), which the patterns under test must reproduce.
        matcher->replaceAll(icu::UnicodeString::fromUTF8(replacement), status).toUTF8String(out);
        return out;
    }

private:
    std::unique_ptr<icu::RegexPattern> pattern_;
};

// Chosen texts, then random texts made of the given pieces (reproducible).
std::vector<std::string> texts(const std::vector<std::string>& pieces, unsigned seed)
{
    // Hand-picked texts: brackets left open across a line break, stacked or empty brackets, a bang
    // before a plain link, and heading or pronunciation lines with full-width colons, tabs and
    // ideographic space.
    std::vector<std::string> out = {
        "![a\n![b](c)",
        "![a](b\n![c](d)",
        "![a]x![b](c)",
        "[a\n[b](c)",
        "[a](b\n[c](d)",
        "[a]x[b](c)",
        "[[[a](b)",
        "[](x)[y](z)",
        "[][a](b)",
        "![]![a](b)",
        "![](x)![y](z)",
        "!![[a]](b)",
        "[a](b)(c)",
        "英 [ˈæpl]  美：/ˈæpl/\nx",
        "us  [a] \n uk:[b]x",
        "a  \t例句：x",
        "  例句 ：",
        "重点释义 ： \n",
        "例句\n：",
    };
    // A fixed seed per case makes every random text, and so every failure message, repeatable.
    std::mt19937 random(seed);
    // Each random text has 0 to 16 pieces, so empty and very short texts occur too.
    std::uniform_int_distribution<std::size_t> length(0, 16);
    // The upper bound pieces.size() - 1 needs a non-empty piece list.
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    for (int n = 0; n < 5000; ++n) {
        std::string text;
        for (std::size_t i = length(random); i > 0; --i) {
            text += pieces[piece(random)];
        }
        out.push_back(std::move(text));
    }
    return out;
}

// The patterns that are run differently from their plain form (possessive quantifiers, a
// look-behind, a start rule) find and replace exactly what the plain form does.
TEST(KVTContentPattern, MatchesWhatThePlainFormMatches)
{
    struct Case {
        const char* what;
        const KVTContentPattern& pattern;
        PlainPattern plain;
        const char* replacement;
        std::vector<std::string> pieces;
    };
    // é (two UTF-8 bytes) and 𝒳 (four bytes, a surrogate pair in UTF-16) make byte, code unit and
    // code point offsets differ, so any offset mix-up shows in the split.
    const std::vector<std::string> bracketPieces = {"!", "[", "]", "(", ")", "a", " ", "\n", "é", "𝒳", "*"};
    // Replacement "" deletes every match; the link case uses "<$1>" so group 1, the link text,
    // must be captured the same way too.
    const Case cases[] = {
        {"pronunciation lines", KVTContentPatterns::pronunciationLines(),
            PlainPattern(
                R"re(^(?:\s*(?:英(?:音)?|美(?:音)?|通用(?:音)?|(?i:uk|us|general))\s*[:：]?\s*(?:\[[A-Za-z\u00C0-\u02FF\u0300-\u036F .:'ˈˌːˑ-]{1,160}\]|/[A-Za-z\u00C0-\u02FF\u0300-\u036F .:'ˈˌːˑ-]{1,160}/)\s*)+)re"),
            "",
            {"英", "美", "音", "通用", "uk", "US", "general", " ", "\t", "\n", "\u3000", ":", "：", "[", "]", "/", "a",
                "ˈ", "x", "."}},
        {"inline section", KVTContentPatterns::inlineSection(),
            PlainPattern(R"re(\s+(?:例句|用法|词源|相关词)\s*[:：])re"), "",
            {" ", "\t", "\n", "\u3000", "例句", "用法", "：", ":", "x", "句"}},
        {"lonely line", KVTContentPatterns::lonelyLine(),
            PlainPattern(R"re(^(?:(?:例句|用法|词源|相关词)\s*[:：]|重点释义\s*[:：]?\s*$))re"), "",
            {"例句", "重点释义", " ", "\n", "\r\n", ":", "：", "x"}},
        {"image", KVTContentPatterns::meaningLineStep(4).pattern, PlainPattern(R"re(!\[[^\]\n]*\]\([^\n)]*\))re"), "",
            bracketPieces},
        {"link", KVTContentPatterns::meaningLineStep(5).pattern, PlainPattern(R"re(\[([^\]\n]+)\]\([^\n)]*\))re"),
            "<$1>", bracketPieces},
    };
    // The seed rises per case, so each pattern gets its own random texts.
    unsigned seed = 1;
    for (const auto& c : cases) {
        for (const auto& text : texts(c.pieces, seed++)) {
            const auto expected = c.plain.search(text);
            const auto found = c.pattern.search(text);
            // ASSERT rather than EXPECT, because the comparisons below dereference expected
            // whenever found is set.
            ASSERT_EQ(found.has_value(), expected.has_value()) << c.what << ": " << text;
            EXPECT_EQ(c.pattern.isFound(text), expected.has_value()) << c.what << ": " << text;
            if (found) {
                EXPECT_EQ(found->before, expected->before) << c.what << ": " << text;
                EXPECT_EQ(found->matched, expected->matched) << c.what << ": " << text;
                EXPECT_EQ(found->after, expected->after) << c.what << ": " << text;
            }
            // Compared for every text, including texts with no match, where both sides must return
            // the text unchanged.
            EXPECT_EQ(c.pattern.replacingAll(text, c.replacement), c.plain.replacingAll(text, c.replacement))
                << c.what << ": " << text;
        }
    }
}

TEST(KVTContentPattern, ReplacementTemplates)
{
    const auto& link = KVTContentPatterns::meaningLineStep(5).pattern;
    struct Case {
        const char* text;
        const char* replacement;
        const char* expected;
    };
    // Traces: "\\$1" is an escaped dollar and stays literal, and a trailing "$" with no digit
    // stays literal, giving "$1=apple$". "$12" reads group 1 then a literal 2 because the pattern
    // has only one group. "[a](x" never closes, so nothing is replaced.
    const Case cases[] = {
        {"see [apple](x) and [pear](y)!", "$1", "see apple and pear!"},
        {"[apple](x)", "\\$1=$1$", "$1=apple$"},
        {"[apple](x)", "$0|$1|$12", "[apple](x)|apple|apple2"},
        {"[a](x", "$1", "[a](x"},
        {"", "$1", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(link.replacingAll(c.text, c.replacement), c.expected) << c.text << " / " << c.replacement;
    }
}

} // namespace
