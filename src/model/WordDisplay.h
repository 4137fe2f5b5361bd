#pragma once

#include <boost/url/url.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace tovrin {

// The word card: everything the word windows show for one item and everything the
// pronunciation needs to speak it.
struct WordDisplay {
    std::string word;
    // The IPA reading; empty when there is none.
    std::string phonetic;
    std::string meaning;
    // The familiarity label, or empty on placeholder cards.
    std::string familiarityLabel;
    std::string detailText;
    // Asks the runtime to pause timed rotation while the card is shown.
    bool prefersManualAdvance = false;
    // A language tag such as "en-US".
    std::optional<std::string> speechLanguage;
    // Degree level 1–5 of the item's learning state.
    std::optional<std::int64_t> degree;
    std::optional<boost::urls::url> pronunciationAudioURL;
    // Name of a pronunciation recording among the application's resources.
    std::optional<std::string> localPronunciationResource;
    // The untruncated meaning when `meaning` is shortened.
    std::optional<std::string> fullMeaning;

    // Placeholder cards, each made once on first use.
    static const WordDisplay& connecting();
    static const WordDisplay& waitingForContent();
    static const WordDisplay& signedOut();
    static const WordDisplay& contentUnavailable();

    // The card for a failure text: the part after its last full-width colon "：", trimmed
    // (the whole text when it has none), or the content-unavailable meaning when that is
    // empty. The word is "澄屿" with a credential and "Zentrovia" without.
    static WordDisplay unavailable(std::string_view reason, bool hasCredential);

    // Whether a newly shown card is to be spoken: enabled, a new non-empty item id, a word
    // that is not blank, and something to speak with (a speech language, a local recording
    // or an accepted audio address).
    bool shouldAutoPronounce(const std::optional<std::string>& previousItemID,
        const std::optional<std::string>& currentItemID, bool enabled) const;

    // Field by field; texts canonically, addresses by their exact text.
    friend bool operator==(const WordDisplay& lhs, const WordDisplay& rhs);
};

} // namespace tovrin
