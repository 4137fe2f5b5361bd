#include "model/Unicode.h"
#include "model/DateTime.h"
#include "model/Identifiers.h"

#include <gtest/gtest.h>

#include <set>

using namespace tovrin;

namespace {

TEST(Unicode, GraphemeCountCountsUserPerceivedCharacters)
{
    struct Case {
        const char* text;
        std::size_t count;
    };
    const Case cases[] = {
        {"", 0}, {"word", 4}, {"\r\n", 1}, {"a\r\nb", 3}, {"e\xcc\x81", 1}, // e + combining acute
        {"a\xcc\x81\xcc\xa3z", 2}, // two combining marks on one base
        {"单词", 2}, {"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", 1}, // thumbs up + skin tone
        {"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", 1}, // family ZWJ sequence
        {"\xf0\x9f\x87\xa8\xf0\x9f\x87\xb3", 1}, // regional indicator pair
        {"\xea\xb0\x80", 1}, // precomposed Hangul syllable
        {"\xe1\x84\x80\xe1\x85\xa1", 1}, // conjoining jamo
    };
    for (const auto& c : cases) {
        EXPECT_EQ(graphemeCount(c.text), c.count) << c.text;
    }
}

TEST(Unicode, GraphemePrefixNeverSplitsACluster)
{
    EXPECT_EQ(graphemePrefix("abc", 2), "ab");
    EXPECT_EQ(graphemePrefix("abc", 5), "abc");
    EXPECT_EQ(graphemePrefix("e\xcc\x81x", 1), "e\xcc\x81");
    EXPECT_EQ(graphemePrefix("\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd!", 1), "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd");
    EXPECT_EQ(graphemePrefix("单词本", 0), "");
}

TEST(Unicode, TrimRemovesWhitespaceAndLineBreaksAtBothEndsOnly)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"  word  ", "word"},
        {"\t\n\r\v\fword\n", "word"},
        {"\xc2\x85word\xc2\x85", "word"}, // U+0085 NEXT LINE
        {"\xe2\x80\xa8word\xe2\x80\xa9", "word"}, // U+2028, U+2029
        {"\xe3\x80\x80word\xc2\xa0", "word"}, // ideographic space, no-break space (Zs)
        {"a  b", "a  b"},
        {"\xe2\x80\x8bword", "\xe2\x80\x8bword"}, // zero-width space is Cf, kept
        {"", ""},
        {" \n ", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimmed(c.text), c.expected) << c.text;
    }
    EXPECT_TRUE(isBlank(" \xe2\x80\xa8\t"));
    EXPECT_FALSE(isBlank(" x "));
}

TEST(Unicode, CanonicalEquivalence)
{
    EXPECT_TRUE(canonicallyEqual("caf\xc3\xa9", "cafe\xcc\x81"));
    EXPECT_TRUE(canonicallyEqual("\xe1\xba\xa1\xcc\x82", "a\xcc\xa3\xcc\x82")); // mark order normalised
    EXPECT_FALSE(canonicallyEqual("caf\xc3\xa9", "CAF\xc3\x89"));
    EXPECT_FALSE(canonicallyEqual("\xef\xac\x81", "fi")); // ligature is only compatibility-equivalent
    EXPECT_FALSE(canonicallyEqual("a", "b"));
    EXPECT_TRUE(canonicallyEqualOptional(std::optional<std::string>{}, std::optional<std::string>{}));
    EXPECT_FALSE(canonicallyEqualOptional(std::optional<std::string>{""}, std::optional<std::string>{}));
}

TEST(Unicode, ScalarsAndLowerCase)
{
    EXPECT_EQ(scalarCount("e\xcc\x81"), 2u);
    EXPECT_EQ(scalarCount("单词"), 2u);
    EXPECT_EQ(lowercased("ÀBC Straße İ"), "àbc straße i\xcc\x87");
    EXPECT_TRUE(isValidUTF8("单词"));
    EXPECT_FALSE(isValidUTF8("\xc3"));
    EXPECT_FALSE(isValidUTF8("\xed\xa0\x80")); // encoded surrogate
}

TEST(DateTime, InternetDateTimeRoundTripsInWholeSeconds)
{
    const auto parsed = parseInternetDateTime("2026-12-14T09:30:05Z");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(formatInternetDateTime(*parsed), "2026-12-14T09:30:05Z");
    EXPECT_EQ(formatInternetDateTime(*parsed + std::chrono::milliseconds(999)), "2026-12-14T09:30:05Z");
    EXPECT_EQ(formatInternetDateTime(Date{}), "1970-01-01T00:00:00Z");
    EXPECT_EQ(formatInternetDateTime(Date{} - std::chrono::milliseconds(1)), "1969-12-31T23:59:59Z");
    EXPECT_EQ(parseInternetDateTime("2026-12-14T17:30:05+08:00"), parsed);
    EXPECT_EQ(parseInternetDateTime("2026-12-14T04:00:05-05:30"), parsed);
    EXPECT_EQ(wholeSeconds(*parsed + std::chrono::milliseconds(500)), *parsed);
}

TEST(DateTime, RefusesOtherForms)
{
    const char* cases[] = {
        "2026-12-14T09:30:05.123Z",
        "2026-12-14T09:30:05",
        "2026-12-14 09:30:05Z",
        "2026-02-30T00:00:00Z",
        "2026-12-14T24:00:00Z",
        "2026-12-14T09:60:00Z",
        "2026-12-14T09:30:05+0800",
        "26-12-14T09:30:05Z",
        "",
        "2026-12-14T09:30:05Zjunk",
    };
    for (const char* text : cases) {
        EXPECT_FALSE(parseInternetDateTime(text).has_value()) << text;
    }
}

TEST(Identifiers, UUIDsAreLowerCaseVersion4AndDistinct)
{
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const auto id = makeLowercaseUUID();
        EXPECT_TRUE(isLowercaseUUID(id)) << id;
        EXPECT_EQ(id[14], '4');
        EXPECT_TRUE(seen.insert(id).second);
    }
    EXPECT_FALSE(isLowercaseUUID("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    EXPECT_TRUE(isUUID("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    EXPECT_FALSE(isLowercaseUUID("../x"));
    EXPECT_FALSE(isLowercaseUUID("3f2504e0-4f89-11d3-9a0c-0305e82c330"));
    EXPECT_FALSE(isLowercaseUUID("3f2504e0x4f89-11d3-9a0c-0305e82c3301"));
    EXPECT_FALSE(isLowercaseUUID("3f2504e0-4f89-11d3-9a0c-0305e82c330g"));
}

} // namespace
