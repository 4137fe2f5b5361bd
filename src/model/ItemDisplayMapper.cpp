/*
 * Turns a batch item or an allocation item into a WordDisplay card. For a batch item, the word
 * payload is decoded only under the word-payload schema. Text, compact body and senses come from
 * the item or the payload and are combined into the meaning and detail. Phonetic, speech language
 * and audio come from the item's own phonetic or the payload's pronunciations. An allocation item
 * sets only word, phonetic, meaning, label and degree.
 */
#include "model/ItemDisplayMapper.h"

#include "model/KVTCompact.h"
#include "model/KVTContentText.h"
#include "model/KVTPhoneticPresentation.h"
#include "model/KVTPronunciationAudioPolicy.h"
#include "model/Unicode.h"
#include "model/ZentroviaWordPayloadV2.h"

namespace tovrin {

namespace {

using Pronunciation = ZentroviaWordPayloadV2::Pronunciation;

constexpr const char* kItemProjectionSchema = "item_projection_v1";

// The degree of a learning state on the degree scale, when it lies from 1 to 5.
std::optional<std::int64_t> degreeOf(const std::optional<ZentroviaUserState>& state)
{
    if (!state || state->stateKey != "degree" || !state->degree || *state->degree < 1 || *state->degree > 5) {
        return std::nullopt;
    }
    return state->degree;
}

// The payload's pronunciation that belongs to the item's own reading.
std::optional<Pronunciation> matchingPronunciation(
    const ZentroviaWordPayloadV2& payload, const KVTPhoneticPresentation& presentation)
{
    for (const auto& pronunciation : payload.pronunciations) {
        // With no IPA in the item's phonetic, only a US pronunciation without IPA matches;
        // otherwise the variant text and the cleaned IPA must both agree, the IPA by canonical
        // equivalence.
        if (presentation.ipa.empty()) {
            if (pronunciation.variant == Pronunciation::Variant::us && pronunciation.ipa.empty()) {
                return pronunciation;
            }
        } else if (presentation.variant && Pronunciation::rawValue(pronunciation.variant) == *presentation.variant
            && canonicallyEqual(KVTPhoneticPresentation::cleanedIPA(pronunciation.ipa), presentation.ipa)) {
            return pronunciation;
        }
    }
    return std::nullopt;
}

} // namespace

WordDisplay ItemDisplayMapper::display(const KVTBatchItem& item)
{
    if (!item.isUsable()) {
        return WordDisplay::contentUnavailable();
    }
    const std::optional<ZentroviaWordPayloadV2> payload = item.contentSchema == KVTBatchItem::wordPayloadSchema
        ? ZentroviaWordPayloadV2::decode(item.payload, item.title)
        : std::nullopt;

    std::string plainText;
    // The projection schema takes plainTextProjection, empty when absent; any other schema takes
    // the payload's definition, or empty text when nothing decoded.
    if (item.contentSchema == kItemProjectionSchema) {
        plainText = item.plainTextProjection.value_or(std::string());
    } else if (payload) {
        plainText = payload->definition;
    }

    std::optional<std::string> compact;
    if (payload && payload->compactBody) {
        compact = payload->compactBody;
    } else if (const auto reader = KVTCompact::decode(item.payload.find("compact"))) {
        compact = reader->body;
    }

    std::optional<JSONValue> senses = item.senses;
    // Senses on the item win; the payload's senses are copied only when a payload decoded.
    if (!senses && payload) {
        if (const JSONValue* member = item.payload.find("senses")) {
            senses = *member;
        }
    }

    const std::optional<std::string> title = item.title;
    std::string fullMeaning = KVTContentText::fullWordMeaning(compact, plainText, senses, title);

    WordDisplay card;
    card.detailText = KVTContentText::wordDetail(compact, plainText, title);

    const KVTPhoneticPresentation presentation(item.phonetic);
    const std::optional<Pronunciation> preferred = payload ? payload->preferredPronunciation() : std::nullopt;
    const std::optional<Pronunciation> matching
        = payload ? matchingPronunciation(*payload, presentation) : std::nullopt;

    std::optional<std::string> audio;
    std::optional<std::string> fallbackLanguage;
    // With the item's own phonetic, only a matching pronunciation may lend audio. The preferred
    // pronunciation, and its variant's fallback language, apply only when the item has no
    // phonetic.
    if (item.phonetic) {
        card.phonetic = presentation.ipa;
        if (matching) {
            audio = matching->audioURL;
        }
    } else {
        if (preferred) {
            card.phonetic = KVTPhoneticPresentation::cleanedIPA(preferred->ipa);
            audio = preferred->audioURL;
            fallbackLanguage = preferred->variant == Pronunciation::Variant::uk ? "en-GB" : "en-US";
        } else if (matching) {
            audio = matching->audioURL;
        }
    }
    // A speech language from the item's phonetic takes precedence over the one derived from the
    // preferred variant.
    card.speechLanguage = presentation.speechLanguage ? presentation.speechLanguage : fallbackLanguage;

    // Length is counted and cut in grapheme clusters rather than bytes; a longer meaning keeps
    // maximumMeaningLength clusters plus an ellipsis.
    card.meaning = graphemeCount(fullMeaning) <= maximumMeaningLength
        ? fullMeaning
        : graphemePrefix(fullMeaning, maximumMeaningLength) + "\xE2\x80\xA6"; // "…"
    // Moved only after meaning has been built from it.
    card.fullMeaning = std::move(fullMeaning);
    card.word = item.title;
    card.familiarityLabel = item.userState ? item.userState->kvtDegreeLabel() : kvtNotRecordedLabel;
    card.degree = degreeOf(item.userState);
    // The chosen URL still passes through KVTPronunciationAudioPolicy, whose result is what the
    // card keeps.
    card.pronunciationAudioURL = KVTPronunciationAudioPolicy::url(audio);
    return card;
}

WordDisplay ItemDisplayMapper::display(const ZentroviaAllocationItem& item)
{
    WordDisplay card;
    // Another item type, or a payload that fails to decode, leaves word, phonetic and meaning at
    // the card's defaults.
    if (item.itemType == KVTBatchItem::wordItemType) {
        if (const auto payload = ZentroviaWordPayloadV2::decode(item.payload, item.title)) {
            card.word = payload->lemma;
            card.phonetic = payload->primaryIPA();
            card.meaning = payload->definition;
        }
    }
    card.familiarityLabel = item.userState ? item.userState->familiarityLabel() : kvtNotRecordedLabel;
    card.degree = degreeOf(item.userState);
    return card;
}

} // namespace tovrin
