#pragma once

#include "model/JSONValue.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin {

// The phonetic member of a learning item ({"language": …, "readings": [{"variant", "ipa"}…]})
// read into what a word card needs: the IPA to show, the language tag for speech and the
// variant of the reading chosen for speech.
//
// The IPA comes from `defaultIPA` (JSON strings only, language trimmed, IPA cleaned), while
// the variant and the speech language come from the presentation's own, looser choice
// (members read as text, language only lower-cased). Both are deliberate; a card shows the
// one and speaks with the other.
struct KVTPhoneticPresentation {
    // Cleaned IPA of the default reading, without brackets; may be empty.
    std::string ipa;
    std::optional<std::string> speechLanguage;
    std::optional<std::string> variant;

    // Longest IPA shown, in user-perceived characters.
    static constexpr std::size_t maximumIPALength = 160;

    // The presentation of an item without phonetic member.
    KVTPhoneticPresentation() = default;
    // `phonetic` is the item's phonetic member, nullptr when it has none. Never fails:
    // whatever cannot be used gives empty or absent fields.
    explicit KVTPhoneticPresentation(const JSONValue* phonetic);
    explicit KVTPhoneticPresentation(const std::optional<JSONValue>& phonetic)
        : KVTPhoneticPresentation(phonetic ? &*phonetic : nullptr)
    { }

    // Control characters (Cc, Cf) removed anywhere; white space, line breaks, "[", "]" and
    // "/" trimmed from both ends; at most `maximumIPALength` characters kept.
    static std::string cleanedIPA(std::string_view text);
    // The cleaned IPA of the default reading: empty for languages without IPA ("zh", "cmn",
    // "yue", "und", "mul", "zxx"); English prefers "us", then "general", then "uk" and takes
    // nothing else; other languages prefer "general", else the first reading.
    static std::string defaultIPA(const JSONValue* phonetic);
    static std::string defaultIPA(const std::optional<JSONValue>& phonetic)
    {
        return defaultIPA(phonetic ? &*phonetic : nullptr);
    }
    // "[" + cleaned IPA + "]", or the empty text when the cleaned IPA is empty.
    static std::string bracketedIPA(std::string_view text);
};

} // namespace tovrin
