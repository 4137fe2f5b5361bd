/*
 * Checks KVTTextCapture, a record of captured text, through its derived outputs. These are the
 * title, the source label with its timestamp, the escaped markdown document, the validation
 * message, and the JSON body that bundles them. Every record is built by capture() with a fixed
 * key, a fixed moment and a chosen time zone, so each expected string can be written out in full.
 * The cases are tables run in one loop, and each is tagged with a description that appears on
 * failure.
 */
#include "capture/KVTTextCapture.h"

#include "model/Identifiers.h"

#include <gtest/gtest.h>

#include <string>

using namespace tovrin;

namespace {

// 2025-03-07 01:05:02 UTC, which is 09:05:02 in Shanghai.
const Date morning = Date(std::chrono::seconds(1741309502));

// A fixed key and moment keep the outputs repeatable; only the text and the zone vary across the
// tests.
KVTTextCapture capture(std::string text, std::string timeZone = "Asia/Shanghai")
{
    return KVTTextCapture{
        "0f8fad5b-d9cb-469f-a165-70867728950e", std::move(text), morning, "session", std::move(timeZone)};
}

// With a multi-byte piece the result's length in characters differs from its length in bytes,
// which the cases below rely on.
std::string repeated(const std::string& piece, std::size_t count)
{
    std::string result;
    for (std::size_t i = 0; i < count; ++i) {
        result += piece;
    }
    return result;
}

TEST(KVTTextCapture, Title)
{
    struct Case {
        const char* what;
        std::string text;
        std::string title;
    };
    // Per these cases, only CR and LF breaks fold, together with blanks and tabs around them, into
    // a space, while trimming takes every Unicode white space; the title is then cut at 180
    // scalars. Example: 179 letters, two blanks and b make 182 scalars, cut to 179 letters and one
    // blank, then trimmed again to the 179 letters.
    const Case cases[] = {
        {"plain", "apple", "apple"},
        {"CRLF pairs", "a\r\n\r\nb", "a b"},
        {"blanks and tabs around a break", "  first line \t\n\t second line  ", "first line second line"},
        {"lone CR", "a\rb", "a b"},
        {"blanks without a break stay", "a  \t b", "a  \t b"},
        {"two runs split by a blank", "a\n \nb", "a  b"},
        {"other breaks are not folded", "a\u2028b", "a\u2028b"},
        {"vertical tab is not folded", "a\vb", "a\vb"},
        {"trimmed with every white space", "\u3000\u0085 word \u2029\t", "word"},
        {"only blanks and breaks", " \t\r\n \n\t ", ""},
        {"empty", "", ""},
        {"200 Chinese characters", repeated("词", 200), repeated("词", 180)},
        {"cut, then trimmed again", repeated("a", 179) + "  b", repeated("a", 179)},
        // Scalars, not grapheme clusters: e + combining acute counts as two.
        {"a cluster may be cut", repeated("a", 179) + "e\u0301", repeated("a", 179) + "e"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(capture(c.text).title(), c.title) << c.what;
    }
}

TEST(KVTTextCapture, SourceLabelIsWrittenInTheRecordsZone)
{
    // The same instant written in three zones: the label uses the record's zone, not the
    // machine's.
    EXPECT_EQ(capture("x", "Asia/Shanghai").sourceLabel(), "来自鼠标划圈取词 · 2025-03-07 09:05:02");
    EXPECT_EQ(capture("x", "UTC").sourceLabel(), "来自鼠标划圈取词 · 2025-03-07 01:05:02");
    EXPECT_EQ(capture("x", "America/New_York").sourceLabel(), "来自鼠标划圈取词 · 2025-03-06 20:05:02");

    // A fraction of a second is not rounded up.
    auto late = capture("x", "UTC");
    // 999 ms later still shows the same second, because the time is truncated, not rounded.
    late.capturedAt += std::chrono::milliseconds(999);
    EXPECT_EQ(late.sourceLabel(), "来自鼠标划圈取词 · 2025-03-07 01:05:02");

    EXPECT_FALSE(KVTTextCapture::systemTimeZone().empty());
}

TEST(KVTTextCapture, Markdown)
{
    // Every document starts with a quoted line holding the source label as a link with a colour
    // target, followed by a blank line.
    const std::string head = "> [来自鼠标划圈取词 · 2025-03-07 09:05:02](zv-color:#636e72)\n\n";
    struct Case {
        const char* what;
        std::string text;
        std::string escaped;
    };
    // Line endings become LF: CRLF is one break and a lone CR is one, so CR CR LF gives two. Each
    // ASCII punctuation mark gains a backslash while full-width ones do not, and unlike the title
    // nothing is trimmed.
    const Case cases[] = {
        {"letters and digits", "Apple 42", "Apple 42"},
        {"line breaks normalised", "a\r\n\r\nb", "a\n\nb"},
        {"lone CR", "a\rb", "a\nb"},
        {"CR CR LF", "a\r\r\nb", "a\n\nb"},
        {"tab stays", "a\tb", "a\tb"},
        {"markdown characters", ".*#-_[]\\", "\\.\\*\\#\\-\\_\\[\\]\\\\"},
        {"all ASCII punctuation", "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
            "\\!\\\"\\#\\$\\%\\&\\'\\(\\)\\*\\+\\,\\-\\.\\/\\:\\;\\<\\=\\>\\?\\@\\[\\\\\\]\\^\\_\\`\\{\\|\\}\\~"},
        {"full-width punctuation untouched", "词，＃。", "词，＃。"},
        {"not trimmed", "  a  \n", "  a  \n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(capture(c.text).markdown(), head + c.escaped) << c.what;
    }
}

TEST(KVTTextCapture, ValidationMessage)
{
    const std::string tooLong = "选中文字不能超过 10,000 字符，请缩小选区后重新收集。";
    const std::string nothing = "没有可收集的文字，请重新选择。";
    const std::string unsupported = "选区包含不支持的字符，请重新选择。";
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::string> message;
    };
    // The limit counts characters, not bytes: 10,000 Chinese characters pass although UTF-8 takes
    // three bytes for each. Length is checked before blankness, and a NUL or invalid UTF-8 is
    // unsupported even among blanks; the NUL strings pass an explicit length because a literal
    // would stop at its NUL.
    const Case cases[] = {
        {"a word", "apple", std::nullopt},
        {"exactly 10,000 letters", std::string(10'000, 'a'), std::nullopt},
        {"exactly 10,000 Chinese characters", repeated("词", 10'000), std::nullopt},
        {"10,001 letters", std::string(10'001, 'a'), tooLong},
        {"10,001 Chinese characters", repeated("词", 10'001), tooLong},
        {"too long wins over blank", std::string(10'001, ' '), tooLong},
        {"blank", " \t\r\n ", nothing},
        {"empty", "", nothing},
        {"NUL between blanks is no blank", std::string(" \0 ", 3), unsupported},
        {"NUL inside", std::string("a\0b", 3), unsupported},
        {"bytes that are no UTF-8", "a\xFF", unsupported},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(capture(c.text).validationMessage(), c.message) << c.what;
    }
}

TEST(KVTTextCapture, Body)
{
    const auto record = capture("  hello\nworld.  ");
    // The title in the body is folded and trimmed, while the document is escaped and left
    // untrimmed.
    const JSONValue body = record.body();
    const JSONValue expected(JSONValue::Object{
        {"idempotency_key", "0f8fad5b-d9cb-469f-a165-70867728950e"},
        {"title", "hello world."},
        {"b_format", "markdown_v1"},
        {"b_document", "> [来自鼠标划圈取词 · 2025-03-07 09:05:02](zv-color:#636e72)\n\n  hello\nworld\\.  "},
    });
    EXPECT_EQ(body, expected);
    ASSERT_NE(body.asObject(), nullptr);
    // Exactly four keys, so nothing else is sent.
    EXPECT_EQ(body.asObject()->size(), 4U);
    // A resent body carries the same key.
    EXPECT_EQ(record.body().dump(), body.dump());

    // Records that differ only in their zone differ in the document.
    EXPECT_NE(capture("x", "UTC").body(), capture("x", "Asia/Shanghai").body());
}

} // namespace
