/*
 * Turns an item's phonetic JSON member into the IPA to show, a reading variant and a speech
 * language. `defaultIPA` and the constructor walk the same "readings" array separately, with
 * different rules. `defaultIPA` demands JSON strings, trims the language down to its primary
 * subtag and skips readings whose cleaned IPA is empty. The constructor reads members through
 * `stringValue`, only lower-cases the language and skips readings with blank IPA. Both share the
 * variant order tables, and `cleanedIPA` does the character-level cleaning with ICU categories and
 * grapheme clusters.
 */
#include "model/KVTPhoneticPresentation.h"

#include "model/Unicode.h"

#include <unicode/uchar.h>

#include <array>
#include <vector>

namespace tovrin {

namespace {

// Primary subtags for which no IPA is ever shown.
constexpr std::array<std::string_view, 6> languagesWithoutIPA{"zh", "cmn", "yue", "und", "mul", "zxx"};
// Preference order for English; an English reading of any other variant is never chosen.
constexpr std::array<std::string_view, 3> englishVariantOrder{"us", "general", "uk"};
constexpr std::array<std::string_view, 1> otherVariantOrder{"general"};

// ICU general categories Cc and Cf.
bool isControl(char32_t c) noexcept
{
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

bool isTrimmedAroundIPA(char32_t c) noexcept
{
    return isWhitespaceOrLineBreak(c) || c == U'[' || c == U']' || c == U'/';
}

// The first non-empty piece of the tag split at every "-" that stands as a character of
// its own (a hyphen carrying a combining mark is no separator); empty when there is none.
std::string primarySubtag(std::string_view tag)
{
    // ASCII fast path: split bytes at "-" and skip the empty pieces left by leading or doubled
    // hyphens, so "-en--us" gives "en" and "---" gives empty.
    if (isASCII(tag)) {
        std::size_t start = 0;
        while (start < tag.size()) {
            const std::size_t hyphen = tag.find('-', start);
            const std::size_t end = hyphen == std::string_view::npos ? tag.size() : hyphen;
            if (end > start) {
                return std::string(tag.substr(start, end - start));
            }
            start = end + 1;
        }
        return {};
    }
    std::string piece;
    // A hyphen followed by a combining mark forms a cluster that is not "-", so it stays inside
    // the piece.
    for (std::string& cluster : graphemeClusters(tag)) {
        if (cluster == "-") {
            if (!piece.empty()) {
                return piece;
            }
            continue;
        }
        piece += cluster;
    }
    return piece;
}

// "en-" as a prefix of whole characters: the hyphen must not carry a combining mark.
bool startsWithEnglishPrefix(std::string_view language)
{
    if (!language.starts_with("en-")) {
        return false;
    }
    // An ASCII byte after the hyphen cannot combine with it, so the byte prefix is enough.
    // Otherwise the three-character grapheme prefix equals "en-" only when the hyphen stands
    // alone.
    if (language.size() == 3 || static_cast<unsigned char>(language[3]) < 0x80) {
        return true;
    }
    return graphemePrefix(language, 3) == "en-";
}

template <typename Order>
bool contains(const Order& order, std::string_view text)
{
    for (const auto& entry : order) {
        if (entry == text) {
            return true;
        }
    }
    return false;
}

// Null, non-object and empty object all give nullptr, so callers treat {} like an absent member.
const JSONValue::Object* nonEmptyObject(const JSONValue* value) noexcept
{
    const auto* object = value != nullptr ? value->asObject() : nullptr;
    return object != nullptr && !object->empty() ? object : nullptr;
}

const JSONValue::Array* readingsOf(const JSONValue::Object& phonetic) noexcept
{
    const auto readings = phonetic.find("readings");
    return readings == phonetic.end() ? nullptr : readings->second.asArray();
}

struct Reading {
    std::string variant;
    std::string ipa;
};

} // namespace

std::string KVTPhoneticPresentation::cleanedIPA(std::string_view text)
{
    std::string visible;
    visible.reserve(text.size());
    std::size_t offset = 0;
    // `decodeUTF8` advances `offset` past one code point, and the byte range of each kept code
    // point is copied as is.
    while (offset < text.size()) {
        const std::size_t start = offset;
        if (!isControl(decodeUTF8(text, offset))) {
            visible.append(text.substr(start, offset - start));
        }
    }
    const std::string_view kept = trimmedView(visible, isTrimmedAroundIPA);
    // Byte length at most the limit implies character count at most the limit, so grapheme
    // counting is skipped. Longer text keeps its first 160 grapheme clusters.
    if (kept.size() <= maximumIPALength) {
        // Never more characters than bytes.
        return std::string(kept);
    }
    return graphemePrefix(kept, maximumIPALength);
}

std::string KVTPhoneticPresentation::bracketedIPA(std::string_view text)
{
    const std::string cleaned = cleanedIPA(text);
    if (cleaned.empty()) {
        return {};
    }
    return "[" + cleaned + "]";
}

std::string KVTPhoneticPresentation::defaultIPA(const JSONValue* phonetic)
{
    const auto* object = nonEmptyObject(phonetic);
    if (object == nullptr) {
        return {};
    }
    const auto language = object->find("language");
    if (language == object->end() || language->second.asString() == nullptr) {
        return {};
    }
    // Lower-cased, trimmed, then reduced to the primary subtag: " EN-us " gives "en". A missing or
    // non-string language, or an empty subtag, gives empty IPA.
    const std::string primary = primarySubtag(trimmedView(lowercased(*language->second.asString())));
    if (primary.empty() || contains(languagesWithoutIPA, primary)) {
        return {};
    }

    std::vector<Reading> candidates;
    if (const auto* readings = readingsOf(*object)) {
        for (const auto& element : *readings) {
            const auto* reading = nonEmptyObject(&element);
            if (reading == nullptr) {
                continue;
            }
            const auto variant = reading->find("variant");
            const auto ipa = reading->find("ipa");
            if (variant == reading->end() || ipa == reading->end() || variant->second.asString() == nullptr
                || ipa->second.asString() == nullptr) {
                continue;
            }
            std::string cleaned = cleanedIPA(*ipa->second.asString());
            // Readings whose IPA cleans to nothing are not candidates, so a later reading of the
            // same variant can still win.
            if (!cleaned.empty()) {
                candidates.push_back({*variant->second.asString(), std::move(cleaned)});
            }
        }
    }

    const bool english = primary == "en";
    // Variants are matched exactly and case-sensitively. The first wanted variant in order wins,
    // and within it the first reading. English readings "uk" then "us" give the "us" IPA, and
    // English with only "ca" gives empty. A non-English item with no "general" reading takes the
    // first candidate.
    auto pick = [&](const auto& order) -> std::string {
        for (const auto& wanted : order) {
            for (const auto& candidate : candidates) {
                if (candidate.variant == wanted) {
                    return candidate.ipa;
                }
            }
        }
        if (english || candidates.empty()) {
            return {};
        }
        return candidates.front().ipa;
    };
    return english ? pick(englishVariantOrder) : pick(otherVariantOrder);
}

KVTPhoneticPresentation::KVTPhoneticPresentation(const JSONValue* phonetic)
    : ipa(defaultIPA(phonetic))
{
    const auto* object = nonEmptyObject(phonetic);
    if (object == nullptr) {
        return;
    }
    std::string language;
    if (const auto member = object->find("language"); member != object->end()) {
        if (auto text = member->second.stringValue()) {
            // Only lower-cased, not trimmed or split: " en" is not English here, although
            // `defaultIPA` treats it as English.
            language = lowercased(*text);
        }
    }

    // The variants of the usable readings, in order; the IPA only decides usability here.
    std::vector<std::string> variants;
    if (const auto* elements = readingsOf(*object)) {
        for (const auto& element : *elements) {
            const auto* reading = nonEmptyObject(&element);
            if (reading == nullptr) {
                continue;
            }
            const auto variantMember = reading->find("variant");
            const auto ipaMember = reading->find("ipa");
            if (variantMember == reading->end() || ipaMember == reading->end()) {
                continue;
            }
            auto variantText = variantMember->second.stringValue();
            const auto ipaText = ipaMember->second.stringValue();
            // The IPA only has to be non-blank; uncleaned control characters still count as
            // content here.
            if (!variantText || !ipaText || isBlank(*ipaText)) {
                continue;
            }
            variants.push_back(std::move(*variantText));
        }
    }

    // "en" itself, or "en-" as whole characters; "eng" is not English.
    const bool english = language == "en" || startsWithEnglishPrefix(language);
    const std::string* chosen = nullptr;
    auto firstOf = [&](std::string_view wanted) -> const std::string* {
        for (const auto& candidate : variants) {
            if (candidate == wanted) {
                return &candidate;
            }
        }
        return nullptr;
    };
    // English with no "us", "general" or "uk" reading leaves both variant and speech language
    // absent.
    if (english) {
        for (const auto& wanted : englishVariantOrder) {
            if ((chosen = firstOf(wanted)) != nullptr) {
                break;
            }
        }
    } else if (!variants.empty()) {
        chosen = firstOf(otherVariantOrder.front());
        if (chosen == nullptr) {
            // Non-English with no "general" reading takes the first usable reading.
            chosen = &variants.front();
        }
    }
    if (chosen == nullptr) {
        return;
    }
    variant = *chosen;
    // The variant is kept even without a language, but the speech language then stays absent.
    if (language.empty()) {
        return;
    }
    if (english) {
        // Only "uk" maps to "en-GB"; "us" and "general" both speak as "en-US". Other languages
        // speak with the lower-cased tag as written.
        speechLanguage = *chosen == "uk" ? "en-GB" : "en-US";
    } else {
        speechLanguage = language;
    }
}

} // namespace tovrin
