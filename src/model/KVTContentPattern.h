#pragma once

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin {

// One ICU regular expression of the content text rules, compiled once and shared by every
// thread (a compiled pattern is immutable; each use makes its own matcher). Texts go in and
// out as UTF-8; positions inside are UTF-16 indexes of ICU strings.
class KVTContentPattern {
public:
    // Where attempts may start, for a pattern whose plain search would rescan the same text
    // from many start positions. Attempts are made only at candidates, and after a failed
    // attempt no candidate before `resumeAfterFailure` is tried: the rule must only skip
    // positions at which the pattern cannot match.
    struct StartRule {
        // The first position at or after `from` where a match may start; -1 when none.
        std::int32_t (*nextCandidate)(const icu::UnicodeString& text, std::int32_t from);
        // After an attempt at `start` failed: the first position where one may succeed.
        std::int32_t (*resumeAfterFailure)(const icu::UnicodeString& text, std::int32_t start);
    };

    explicit KVTContentPattern(std::string_view pattern, std::optional<StartRule> startRule = std::nullopt);

    struct Match {
        std::string before;
        std::string matched;
        std::string after;
    };

    // The first (leftmost) match.
    std::optional<Match> search(std::string_view text) const;
    bool isFound(std::string_view text) const;
    // Every non-overlapping match, left to right, replaced by the template ("$1" is the text
    // of the first group, "\" takes the next character literally). The text comes back
    // unchanged when the engine gives up on it.
    std::string replacingAll(std::string_view text, std::string_view replacement) const;

private:
    // The first match at or after `from`: its start and end, or none.
    std::optional<std::pair<std::int32_t, std::int32_t>> find(
        icu::RegexMatcher& matcher, const icu::UnicodeString& text, std::int32_t from) const;

    std::unique_ptr<icu::RegexPattern> pattern_;
    std::optional<StartRule> startRule_;
};

// The patterns of the content text rules.
struct KVTContentPatterns {
    KVTContentPatterns() = delete;

    static const KVTContentPattern& han();
    static const KVTContentPattern& lookupMarker();
    static const KVTContentPattern& pronunciationLines();
    static const KVTContentPattern& partOfSpeech();
    static const KVTContentPattern& keyMeaningHeading();
    static const KVTContentPattern& meaningSection();
    static const KVTContentPattern& detailSection();
    static const KVTContentPattern& bareDetailHeading();
    static const KVTContentPattern& inlineSection();
    static const KVTContentPattern& keyMeaningLine();
    static const KVTContentPattern& keyMeaningStart();
    static const KVTContentPattern& lonelyLine();

    struct Replacement {
        const KVTContentPattern& pattern;
        std::string_view replacement;
    };
    static constexpr std::size_t meaningLineStepCount = 6;
    // Markdown markup removed from a meaning line, step by step in this order.
    static Replacement meaningLineStep(std::size_t index);
};

} // namespace tovrin
