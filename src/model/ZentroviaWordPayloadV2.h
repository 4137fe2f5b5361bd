#pragma once

#include "model/JSONValue.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

// The structured word payload of an item whose content schema is "word_payload_v2".
// `decode` is its only reader and is strict: the payload reads only when every key, type and
// value is exactly as expected; anything else gives none, without repair and without reason.
struct ZentroviaWordPayloadV2 {
    enum class EntryType { word, phrase };

    struct Pronunciation {
        enum class Variant { uk, us, general };

        Variant variant = Variant::general;
        std::string ipa; // trimmed, may be empty
        std::string audioURL; // trimmed, may be empty; not checked here

        // "uk", "us", "general" exactly; none for any other text.
        static std::optional<Variant> variantFromRawValue(std::string_view text) noexcept;
        static std::string_view rawValue(Variant variant) noexcept;
    };

    struct Sense {
        struct Example {
            std::string text;
            std::string translation;
        };

        std::string senseKey;
        std::string partOfSpeech;
        std::string definitionZH;
        std::string definitionEN;
        std::vector<Example> examples;
    };

    using KeySet = std::set<std::string, std::less<>>;

    std::int64_t schemaVersion = 2;
    EntryType entryType = EntryType::word;
    std::string lemma; // trimmed, never empty
    std::string definition; // trimmed, may be empty
    std::optional<std::string> compactBody;
    std::vector<Pronunciation> pronunciations;
    std::vector<Sense> senses;
    std::map<std::string, std::string> forms; // as sent
    std::vector<JSONValue> resources; // as sent, not interpreted

    // The typed payload, or none. When `title` is given, the trimmed title must equal the
    // trimmed lemma (canonically, case-sensitively).
    static std::optional<ZentroviaWordPayloadV2> decode(
        const JSONValue& payload, std::optional<std::string_view> title = std::nullopt);

    // Key sets and formats, built once per process and shared.
    static const KeySet& payloadKeys(); // required at the top level
    static const KeySet& documentKeys(); // optional at the top level
    static const KeySet& documentFormats(); // values of "b_format"
    static const KeySet& pronunciationKeys(); // exact keys of a pronunciation
    static const KeySet& senseKeys(); // exact keys of a sense
    static const KeySet& exampleKeys(); // exact keys of an example

    // "word", "phrase" exactly; none for any other text.
    static std::optional<EntryType> entryTypeFromRawValue(std::string_view text) noexcept;
    static std::string_view rawValue(EntryType type) noexcept;

    // The pronunciation for the card: variants tried in the order us, general, uk; within a
    // variant the first whose cleaned IPA is not empty; returned as stored.
    std::optional<Pronunciation> preferredPronunciation() const;
    // The stored IPA of the first pronunciation with a non-empty IPA, else the empty text.
    std::string primaryIPA() const;
};

} // namespace tovrin
