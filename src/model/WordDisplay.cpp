/*
 * Provides the card's fixed placeholder cards, the card made from a failure text, the decision
 * whether to speak a new card, and card equality. Placeholders are function-local statics built
 * once by the placeholder helper, which sets only the word and meaning, so every other field keeps
 * its default.
 */
#include "model/WordDisplay.h"

#include "model/KVTPronunciationAudioPolicy.h"
#include "model/Unicode.h"

#include <string_view>

namespace tovrin {

namespace {

constexpr std::string_view kFullWidthColon = "\xEF\xBC\x9A"; // U+FF1A

WordDisplay placeholder(std::string word, std::string meaning)
{
    WordDisplay card;
    card.word = std::move(word);
    card.meaning = std::move(meaning);
    return card;
}

// Addresses compare by their stored text, so two that differ only in spelling, such as the letter
// case of the scheme, are unequal.
bool equalURL(const std::optional<boost::urls::url>& lhs, const std::optional<boost::urls::url>& rhs)
{
    if (lhs.has_value() != rhs.has_value()) {
        return false;
    }
    return !lhs || lhs->buffer() == rhs->buffer();
}

} // namespace

const WordDisplay& WordDisplay::connecting()
{
    static const WordDisplay card = placeholder("Zentrovia", "正在连接服务器");
    return card;
}

const WordDisplay& WordDisplay::waitingForContent()
{
    static const WordDisplay card = placeholder("Zentrovia", "暂无可播放的学习内容");
    return card;
}

const WordDisplay& WordDisplay::signedOut()
{
    static const WordDisplay card = placeholder("澄屿", "请登录后继续学习");
    return card;
}

const WordDisplay& WordDisplay::contentUnavailable()
{
    static const WordDisplay card = placeholder("Zentrovia", "学习内容暂时无法同步");
    return card;
}

WordDisplay WordDisplay::unavailable(std::string_view reason, bool hasCredential)
{
    // The last non-empty piece between full-width colons.
    std::string_view last;
    std::size_t start = 0;
    // The <= lets a colon at the very end yield one more, empty, piece; e.g. A：B： gives the pieces
    // A, B and empty, and last stays B. A text without colons is one piece, the whole text.
    while (start <= reason.size()) {
        const std::size_t end = reason.find(kFullWidthColon, start);
        const std::string_view piece
            = reason.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!piece.empty()) {
            last = piece;
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + kFullWidthColon.size();
    }
    // A last piece of only white space trims to empty and so also falls back to the
    // content-unavailable meaning.
    std::string meaning = trimmed(last);
    if (meaning.empty()) {
        meaning = contentUnavailable().meaning;
    }
    return placeholder(hasCredential ? "澄屿" : "Zentrovia", std::move(meaning));
}

bool WordDisplay::shouldAutoPronounce(const std::optional<std::string>& previousItemID,
    const std::optional<std::string>& currentItemID, bool enabled) const
{
    if (!enabled) {
        return false;
    }
    if (!currentItemID || currentItemID->empty()) {
        return false;
    }
    // The same item id again means the card is not new, so it is not spoken twice; with no
    // previous id any current id counts as new.
    if (previousItemID && *previousItemID == *currentItemID) {
        return false;
    }
    if (isBlank(word)) {
        return false;
    }
    // Sources are tried in order: speech language, then a local recording, then a remote address
    // that KVTPronunciationAudioPolicy accepts from its text.
    if (speechLanguage && !speechLanguage->empty()) {
        return true;
    }
    if (localPronunciationResource && !isBlank(*localPronunciationResource)) {
        return true;
    }
    return pronunciationAudioURL
        && KVTPronunciationAudioPolicy::url(std::string_view(pronunciationAudioURL->buffer())).has_value();
}

bool operator==(const WordDisplay& lhs, const WordDisplay& rhs)
{
    return canonicallyEqual(lhs.word, rhs.word) && canonicallyEqual(lhs.phonetic, rhs.phonetic)
        && canonicallyEqual(lhs.meaning, rhs.meaning) && canonicallyEqual(lhs.familiarityLabel, rhs.familiarityLabel)
        && canonicallyEqual(lhs.detailText, rhs.detailText) && lhs.prefersManualAdvance == rhs.prefersManualAdvance
        && canonicallyEqualOptional(lhs.speechLanguage, rhs.speechLanguage) && lhs.degree == rhs.degree
        && equalURL(lhs.pronunciationAudioURL, rhs.pronunciationAudioURL)
        && canonicallyEqualOptional(lhs.localPronunciationResource, rhs.localPronunciationResource)
        && canonicallyEqualOptional(lhs.fullMeaning, rhs.fullMeaning);
}

} // namespace tovrin
