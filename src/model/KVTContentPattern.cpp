/*
 * Wraps compiled ICU patterns so callers pass and get UTF-8 while matching runs on UTF-16 ICU
 * strings. Each call converts the text, makes its own matcher from the shared compiled pattern and
 * goes through find. find either lets ICU search forward or, when a start rule is given, tries
 * anchored matches only at the rule's candidates and skips ahead after each failure. With a start
 * rule, replacingAll rebuilds the output itself and expands the template through appendExpanded.
 * KVTContentPatterns hands out each pattern as a function-local static compiled on first use.
 */
#include "model/KVTContentPattern.h"

#include <algorithm>
#include <cstdlib>

namespace tovrin {

namespace {

icu::UnicodeString toUnicode(std::string_view text)
{
    // ICU lengths are 32-bit, so the size is cast down; every position in this file is a UTF-16
    // index into the converted string.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string toUTF8(const icu::UnicodeString& text, std::int32_t start, std::int32_t length)
{
    std::string out;
    // toUTF8String appends, so out starts empty to hold just this slice.
    text.tempSubString(start, length).toUTF8String(out);
    return out;
}

// Appends a replacement template: "$n" is group n, "\" takes the next character literally.
bool appendExpanded(icu::UnicodeString& out, const icu::RegexMatcher& matcher, const icu::UnicodeString& replacement)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length = replacement.length();
    for (std::int32_t i = 0; i < length; ++i) {
        const char16_t c = replacement.charAt(i);
        // A backslash as the last character has no next character and falls through to the final
        // branch, which appends it as is.
        if (c == u'\\' && i + 1 < length) {
            out.append(replacement.charAt(++i));
        } else if (c == u'$' && i + 1 < length && replacement.charAt(i + 1) >= u'0'
            && replacement.charAt(i + 1) <= u'9') {
            // Digits are read only while the group number stays within groupCount: with one group,
            // "$12" takes group 1 and then copies "2" as text. A "$" not followed by a digit is
            // copied as text.
            std::int32_t group = 0;
            while (i + 1 < length && replacement.charAt(i + 1) >= u'0' && replacement.charAt(i + 1) <= u'9'
                && group * 10 + (replacement.charAt(i + 1) - u'0') <= matcher.groupCount()) {
                group = group * 10 + (replacement.charAt(++i) - u'0');
            }
            // A failed group lookup sets status, which is reported only after the whole template
            // has been appended.
            out.append(matcher.group(group, status));
        } else {
            out.append(c);
        }
    }
    return U_SUCCESS(status);
}

// The first `stop` character or line feed at or after `from`, else the end of the text.
std::int32_t closing(const icu::UnicodeString& text, std::int32_t from, char16_t stop)
{
    const std::int32_t length = text.length();
    for (std::int32_t i = from; i < length; ++i) {
        const char16_t c = text.charAt(i);
        if (c == stop || c == u'\n') {
            return i;
        }
    }
    return length;
}

// For "[text](address)" forms: an attempt whose bracket text starts at `textStart` failed.
// Every attempt that starts before the point where it failed reads the same characters up
// to that point and fails there too.
std::int32_t resumeAfterBracketedFailure(const icu::UnicodeString& text, std::int32_t start, std::int32_t textStart)
{
    const std::int32_t length = text.length();
    // The bracket text may not contain "]", so the first "]" from the text's start is the one
    // every attempt at or after `start` but before it must close on.
    const std::int32_t close = closing(text, textStart, u']');
    if (close >= length || text.charAt(close) == u'\n') {
        return close; // no "]" on the line
    }
    if (close + 1 >= length || text.charAt(close + 1) != u'(') {
        return close; // "]" without "("
    }
    // Any attempt before `end` needs a ")" after this "](" or after its own, and none exists
    // before the line ends, so resuming at `end` skips only failing positions.
    const std::int32_t end = closing(text, close + 2, u')');
    if (end >= length || text.charAt(end) == u'\n') {
        return end; // "](" without ")" on the line
    }
    return start + 1; // not a failure this rule explains: skip nothing
}

// Images start only at "![" and may have empty bracket text, which begins two characters after the
// candidate.
const KVTContentPattern::StartRule imageStart{
    [](const icu::UnicodeString& text, std::int32_t from) { return text.indexOf(u"![", 2, from); },
    [](const icu::UnicodeString& text, std::int32_t start) {
        return resumeAfterBracketedFailure(text, start, start + 2);
    },
};

// Every "[" is a candidate; its bracket text starts one character after it and must not be empty.
const KVTContentPattern::StartRule linkStart{
    [](const icu::UnicodeString& text, std::int32_t from) { return text.indexOf(u'[', from); },
    [](const icu::UnicodeString& text, std::int32_t start) {
        if (start + 1 < text.length() && text.charAt(start + 1) == u']') {
            return start + 1; // "[]": the link text may not be empty
        }
        return resumeAfterBracketedFailure(text, start, start + 1);
    },
};

} // namespace

KVTContentPattern::KVTContentPattern(std::string_view pattern, std::optional<StartRule> startRule)
    : startRule_(startRule)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    // No flags are passed here; inline flags such as (?m) and (?i) in the pattern text set them.
    // pattern_ takes ownership of the compiled pattern.
    pattern_.reset(icu::RegexPattern::compile(toUnicode(pattern), 0, parseError, status));
    if (U_FAILURE(status) || !pattern_) {
        std::abort(); // the patterns are constants of the program
    }
}

std::optional<std::pair<std::int32_t, std::int32_t>> KVTContentPattern::find(
    icu::RegexMatcher& matcher, const icu::UnicodeString& text, std::int32_t from) const
{
    UErrorCode status = U_ZERO_ERROR;
    // Without a start rule, ICU's find resets the matcher and searches forward from `from`.
    if (!startRule_) {
        if (!matcher.find(from, status) || U_FAILURE(status)) {
            return std::nullopt;
        }
    } else {
        const std::int32_t length = text.length();
        bool found = false;
        // The loop ends when the rule reports no candidate (-1) or one at the end of the text, so
        // no attempt is made at the very end.
        for (std::int32_t candidate = startRule_->nextCandidate(text, from); candidate >= 0 && candidate < length;) {
            // The region makes lookingAt an attempt anchored at the candidate; the callers'
            // transparent bounds let look-arounds see the text outside the region, and turning
            // anchoring bounds off keeps "^" from matching at the region's start.
            matcher.region(candidate, length, status);
            if (U_FAILURE(status)) {
                return std::nullopt;
            }
            if (matcher.lookingAt(status)) {
                found = true;
                break;
            }
            if (U_FAILURE(status)) {
                return std::nullopt;
            }
            // Taking at least candidate + 1 keeps the loop moving even when the rule answers with
            // a position at or before the failed candidate, as its "skip nothing" answer does.
            const std::int32_t resume = std::max(candidate + 1, startRule_->resumeAfterFailure(text, candidate));
            candidate = startRule_->nextCandidate(text, resume);
        }
        if (!found) {
            return std::nullopt;
        }
    }
    // Both values are UTF-16 indexes into the whole text, not offsets inside the region.
    const std::int32_t start = matcher.start(status);
    const std::int32_t end = matcher.end(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return std::pair{start, end};
}

std::optional<KVTContentPattern::Match> KVTContentPattern::search(std::string_view text) const
{
    const icu::UnicodeString input = toUnicode(text);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(input, status));
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // These bounds matter on find's start-rule path, where each region begins at a candidate.
    matcher->useTransparentBounds(true).useAnchoringBounds(false);
    const auto range = find(*matcher, input, 0);
    if (!range) {
        return std::nullopt;
    }
    const auto [start, end] = *range;
    // The three pieces go back to UTF-8 and together make up the whole input again.
    return Match{toUTF8(input, 0, start), toUTF8(input, start, end - start), toUTF8(input, end, input.length() - end)};
}

bool KVTContentPattern::isFound(std::string_view text) const
{
    const icu::UnicodeString input = toUnicode(text);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(input, status));
    if (U_FAILURE(status)) {
        return false;
    }
    matcher->useTransparentBounds(true).useAnchoringBounds(false);
    return find(*matcher, input, 0).has_value();
}

std::string KVTContentPattern::replacingAll(std::string_view text, std::string_view replacement) const
{
    const icu::UnicodeString input = toUnicode(text);
    const icu::UnicodeString replacementText = toUnicode(replacement);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(input, status));
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    icu::UnicodeString replaced;
    if (!startRule_) {
        // ICU's own replaceAll expands "$n" groups and "\" escapes in the template.
        replaced = matcher->replaceAll(replacementText, status);
        if (U_FAILURE(status)) {
            return std::string(text);
        }
    } else {
        matcher->useTransparentBounds(true).useAnchoringBounds(false);
        const std::int32_t length = input.length();
        std::int32_t copied = 0;
        std::int32_t from = 0;
        // The loop may run with `from` equal to the length so a match at the very end is still
        // looked for; with a start rule find gives none there.
        while (from <= length) {
            const auto range = find(*matcher, input, from);
            if (!range) {
                break;
            }
            const auto [start, end] = *range;
            // Copies the untouched text between the previous match's end and this match's start.
            replaced.append(input, copied, start - copied);
            if (!appendExpanded(replaced, *matcher, replacementText)) {
                return std::string(text);
            }
            copied = end;
            // An empty match would be found again at the same place, so the search moves one
            // position on while copying still resumes at end.
            from = end > start ? end : end + 1;
        }
        // Appends the tail after the last match; with no match at all this is the whole input.
        replaced.append(input, copied, length - copied);
    }
    std::string out;
    replaced.toUTF8String(out);
    return out;
}

// The patterns. Three of them carry possessive quantifiers ("*+", "++") and one a
// look-behind that the plain form does not: they match exactly the same text, but without
// trying every way of splitting a long run of white space, which made the plain forms take
// time quadratic in the run's length. The two bracket patterns keep their plain form and
// get a start rule instead.

const KVTContentPattern& KVTContentPatterns::han()
{
    // A function-local static is built once, on the first call, and C++ makes that initialization
    // thread-safe.
    static const KVTContentPattern pattern(R"re(\p{Han})re");
    return pattern;
}

const KVTContentPattern& KVTContentPatterns::lookupMarker()
{
    // An optional "[" may precede the marker; the look-ahead needs white space, an ASCII or
    // full-width colon, "]" or the end after it without consuming it, so search's `before` holds
    // just the text ahead of the marker.
    static const KVTContentPattern pattern(R"re(\[?点击单词查询(?=\s|[:：\]]|$))re");
    return pattern;
}

const KVTContentPattern& KVTContentPatterns::pronunciationLines()
{
    // Anchored at the input's start without a multiline flag, so replacingAll removes at most one
    // leading run; each repetition needs a label (case-insensitive in its Latin forms), an
    // optional colon and one bracketed or slashed transcription of 1 to 160 characters.
    static const KVTContentPattern pattern(
        R"re(^(?:\s*+(?:英(?:音)?|美(?:音)?|通用(?:音)?|(?i:uk|us|general))\s*+[:：]?\s*+)re"
        R"re((?:\[[A-Za-z\u00C0-\u02FF\u0300-\u036F .:'ˈˌːˑ-]{1,160}\]|/[A-Za-z\u00C0-\u02FF\u0300-\u036F .:'ˈˌːˑ-]{1,160}/)\s*+)+)re");
    return pattern;
}

const KVTContentPattern& KVTContentPatterns::partOfSpeech()
{
    // The abbreviation and its dot must open the text and be followed by white space or a Han
    // character: "n. apple" matches, "n.apple" does not.
    static const KVTContentPattern pattern(
        R"re(^(?i:n|v|vt|vi|adj|adv|prep|pron|conj|interj|art|aux|num|det|abbr|phr)\.(?:\s|\p{Han}))re");
    return pattern;
}

const KVTContentPattern& KVTContentPatterns::keyMeaningHeading()
{
    // With (?m) every line is tested; the heading may be indented, follow heading hashes and sit
    // in bold markers, and must be followed by a colon or the line's end. The line feed is not
    // consumed, so a heading-only line becomes an empty line.
    static const KVTContentPattern pattern(
        R"re((?m)^[ \t]*(?:#{1,6}[ \t]+)?(?:\*\*|__)?重点释义(?:\*\*|__)?[ \t]*(?:[:：](?:\*\*|__)?[ \t]*|$))re");
    return pattern;
}

const KVTContentPattern& KVTContentPatterns::meaningSection()
{
    // Used on one collapsed line at a time; without a multiline flag "^" is that line's start.
    static const KVTContentPattern pattern(
        R"re(^(?:#{1,6}\s+)?(?:\*\*|__)?(?:例句|用法|词源|相关词)(?:\*\*|__)?\s*[:：])re");
    return pattern;
}

const KVTContentPattern& KVTContentPatterns::detailSection()
{
    // (?im) makes it case-insensitive and tests every line; the look-ahead accepts the word only
    // when a colon, the line's end or closing markup follows, so a line beginning "Usage of" is
    // not cut there.
    static const KVTContentPattern pattern(
        R"re((?im)^[ \t]*(?:#{1,6}[ \t]+|>[ \t]*)?(?:\*\*|__|`)?)re"
        R"re((?:例句|例子|示例|用法|词源|相关词|搭配|Examples?|Usage|Etymology|Collocations?))re"
        R"re((?=[ \t]*(?:[:：\r\n]|$)|\*\*|__|`))re");
    return pattern;
}

const KVTContentPattern& KVTContentPatterns::bareDetailHeading()
{
    static const KVTContentPattern pattern(
        R"re((?i)^(?:例句|例子|示例|用法|词源|相关词|搭配|Examples?|Usage|Etymology|Collocations?)$)re");
    return pattern;
}

const KVTContentPattern& KVTContentPatterns::inlineSection()
{
    // The look-behind keeps a match from starting inside a white-space run, so it starts at the
    // run's first character and `before` ends with the non-space text ahead of it.
    static const KVTContentPattern pattern(R"re((?<!\s)\s++(?:例句|用法|词源|相关词)\s*+[:：])re");
    return pattern;
}

const KVTContentPattern& KVTContentPatterns::keyMeaningLine()
{
    // Needs the colon; search's `after` gives the meaning that follows it on the same line.
    static const KVTContentPattern pattern(R"re(^重点释义\s*[:：]\s*)re");
    return pattern;
}

const KVTContentPattern& KVTContentPatterns::keyMeaningStart()
{
    // The colon is optional, so any line opening with the heading counts as a new key-meaning
    // start.
    static const KVTContentPattern pattern(R"re(^重点释义\s*[:：]?)re");
    return pattern;
}

const KVTContentPattern& KVTContentPatterns::lonelyLine()
{
    // Either a section label with a colon at the line's start, or a line holding nothing but the
    // key-meaning heading and an optional colon.
    static const KVTContentPattern pattern(R"re(^(?:(?:例句|用法|词源|相关词)\s*+[:：]|重点释义\s*+[:：]?\s*+$))re");
    return pattern;
}

KVTContentPatterns::Replacement KVTContentPatterns::meaningLineStep(std::size_t index)
{
    // Block markers at the line's start go first, and images are removed before links so the link
    // step never turns "![a](b)" into "!a". The double-underscore step strips markers only when
    // they wrap the whole text.
    static const KVTContentPattern steps[meaningLineStepCount] = {
        KVTContentPattern(R"re(^\s{0,3}(?:#{1,6}\s+|>\s*|[-*+]\s+))re"),
        KVTContentPattern(R"re(\*\*([^*\n]+)\*\*)re"),
        KVTContentPattern(R"re(^__([^\n]+)__$)re"),
        KVTContentPattern(R"re(`([^`\n]+)`)re"),
        KVTContentPattern(R"re(!\[[^\]\n]*\]\([^\n)]*\))re", imageStart),
        KVTContentPattern(R"re(\[([^\]\n]+)\]\([^\n)]*\))re", linkStart),
    };
    // Index-aligned with steps: "" deletes the match and "$1" keeps its first group. Both arrays
    // are indexed directly, so index must be below meaningLineStepCount.
    static constexpr std::string_view replacements[meaningLineStepCount] = {"", "$1", "$1", "$1", "", "$1"};
    return {steps[index], replacements[index]};
}

} // namespace tovrin
