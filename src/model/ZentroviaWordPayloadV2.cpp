/*
 * Checks a raw word payload against schema version 2 and turns it into a typed
 * ZentroviaWordPayloadV2, giving none at the first rule it breaks. decode first checks the
 * top-level key sets and then each top-level member in turn. Only after that does it read the
 * nested pronunciations, senses and examples through the local readers, each of which demands its
 * exact key set. The texts it keeps are trimmed, but form values are copied untrimmed and
 * resources are copied as raw JSON. The two pronunciation accessors choose from the decoded list
 * in different ways.
 */
#include "model/ZentroviaWordPayloadV2.h"

#include "model/KVTCompact.h"
#include "model/KVTPhoneticPresentation.h"
#include "model/Unicode.h"

#include <algorithm>
#include <array>

namespace tovrin {

namespace {

using Object = JSONValue::Object;
using KeySet = ZentroviaWordPayloadV2::KeySet;
using Pronunciation = ZentroviaWordPayloadV2::Pronunciation;
using Sense = ZentroviaWordPayloadV2::Sense;

// The object's keys are exactly the set's.
bool hasExactKeys(const Object& object, const KeySet& keys)
{
    // The object's members are paired with the set's keys in iteration order, so this depends on
    // both iterating their keys in the same order. For example, {ipa, variant} against {audio_url,
    // ipa, variant} fails on size alone.
    return object.size() == keys.size()
        && std::equal(object.begin(), object.end(), keys.begin(),
            [](const auto& member, const std::string& key) { return member.first == key; });
}

// The member when present (null included), nullptr when absent.
const JSONValue* member(const Object& object, std::string_view key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

// The member of a key known to be present, as a string; nullptr for another type.
const std::string* stringMember(const Object& object, std::string_view key)
{
    const JSONValue* value = member(object, key);
    // A present null or a value of another type gives nullptr just as absence does, so the callers
    // treat all of them as failures.
    return value != nullptr ? value->asString() : nullptr;
}

std::optional<Pronunciation> readPronunciation(const JSONValue& value)
{
    const auto* object = value.asObject();
    // Any missing or extra key rejects the pronunciation, so all three keys are required.
    if (object == nullptr || !hasExactKeys(*object, ZentroviaWordPayloadV2::pronunciationKeys())) {
        return std::nullopt;
    }
    const auto* variantText = stringMember(*object, "variant");
    const auto* ipa = stringMember(*object, "ipa");
    const auto* audioURL = stringMember(*object, "audio_url");
    if (variantText == nullptr || ipa == nullptr || audioURL == nullptr) {
        return std::nullopt;
    }
    // The variant is matched after trimming, so " us " is accepted, but a different case or
    // spelling is not.
    const auto variant = Pronunciation::variantFromRawValue(trimmedView(*variantText));
    if (!variant) {
        return std::nullopt;
    }
    // ipa and audio_url are trimmed and may be empty; the accessors judge emptiness later.
    return Pronunciation{*variant, trimmed(*ipa), trimmed(*audioURL)};
}

std::optional<Sense::Example> readExample(const JSONValue& value)
{
    const auto* object = value.asObject();
    if (object == nullptr || !hasExactKeys(*object, ZentroviaWordPayloadV2::exampleKeys())) {
        return std::nullopt;
    }
    const auto* text = stringMember(*object, "text");
    const auto* translation = stringMember(*object, "translation");
    if (text == nullptr || translation == nullptr) {
        return std::nullopt;
    }
    // Both texts may be empty; only their type is checked.
    return Sense::Example{trimmed(*text), trimmed(*translation)};
}

std::optional<Sense> readSense(const JSONValue& value)
{
    const auto* object = value.asObject();
    if (object == nullptr || !hasExactKeys(*object, ZentroviaWordPayloadV2::senseKeys())) {
        return std::nullopt;
    }
    const auto* senseKey = stringMember(*object, "sense_key");
    const auto* partOfSpeech = stringMember(*object, "part_of_speech");
    const auto* definitionZH = stringMember(*object, "definition_zh");
    const auto* definitionEN = stringMember(*object, "definition_en");
    // member cannot give nullptr here, because hasExactKeys has already shown the key is present.
    const auto* examples = member(*object, "examples")->asArray();
    if (senseKey == nullptr || partOfSpeech == nullptr || definitionZH == nullptr || definitionEN == nullptr
        || examples == nullptr) {
        return std::nullopt;
    }
    Sense sense{trimmed(*senseKey), trimmed(*partOfSpeech), trimmed(*definitionZH), trimmed(*definitionEN), {}};
    sense.examples.reserve(examples->size());
    // One bad example rejects the whole sense, and with it the whole payload.
    for (const auto& element : *examples) {
        auto example = readExample(element);
        if (!example) {
            return std::nullopt;
        }
        sense.examples.push_back(std::move(*example));
    }
    return sense;
}

// "b_format" and "b_document" come as a pair: a known format and a document without NUL.
bool hasAcceptableDocument(const Object& object)
{
    // Both keys absent passes; one alone, or either one not a string, fails.
    const JSONValue* format = member(object, "b_format");
    const JSONValue* document = member(object, "b_document");
    if (format == nullptr && document == nullptr) {
        return true;
    }
    if (format == nullptr || document == nullptr || format->asString() == nullptr || document->asString() == nullptr) {
        return false;
    }
    // The format is compared after trimming, while the document is not trimmed.
    if (!ZentroviaWordPayloadV2::documentFormats().contains(trimmedView(*format->asString()))) {
        return false;
    }
    // NUL is no white space, so the trimmed document holds one exactly when the whole does.
    return document->asString()->find('\0') == std::string::npos;
}

} // namespace

// These are the seven keys every payload must carry; decode rejects any key that is in neither
// this set nor documentKeys.
const KeySet& ZentroviaWordPayloadV2::payloadKeys()
{
    static const KeySet keys{
        "schema_version", "entry_type", "lemma", "definition", "pronunciations", "forms", "resources"};
    return keys;
}

const KeySet& ZentroviaWordPayloadV2::documentKeys()
{
    // These keys are optional, and each is checked only when present.
    static const KeySet keys{"b_format", "b_document", "senses", "source", "compact"};
    return keys;
}

const KeySet& ZentroviaWordPayloadV2::documentFormats()
{
    static const KeySet formats{"plain_text_v1", "rich_html_v1", "markdown_v1"};
    return formats;
}

const KeySet& ZentroviaWordPayloadV2::pronunciationKeys()
{
    static const KeySet keys{"variant", "ipa", "audio_url"};
    return keys;
}

const KeySet& ZentroviaWordPayloadV2::senseKeys()
{
    static const KeySet keys{"sense_key", "part_of_speech", "definition_zh", "definition_en", "examples"};
    return keys;
}

const KeySet& ZentroviaWordPayloadV2::exampleKeys()
{
    static const KeySet keys{"text", "translation"};
    return keys;
}

std::optional<ZentroviaWordPayloadV2::EntryType> ZentroviaWordPayloadV2::entryTypeFromRawValue(
    std::string_view text) noexcept
{
    if (text == "word") {
        return EntryType::word;
    }
    if (text == "phrase") {
        return EntryType::phrase;
    }
    return std::nullopt;
}

std::string_view ZentroviaWordPayloadV2::rawValue(EntryType type) noexcept
{
    // Every type other than phrase is written as "word".
    return type == EntryType::phrase ? "phrase" : "word";
}

std::optional<Pronunciation::Variant> Pronunciation::variantFromRawValue(std::string_view text) noexcept
{
    if (text == "uk") {
        return Variant::uk;
    }
    if (text == "us") {
        return Variant::us;
    }
    if (text == "general") {
        return Variant::general;
    }
    return std::nullopt;
}

std::string_view Pronunciation::rawValue(Variant variant) noexcept
{
    switch (variant) {
    case Variant::uk:
        return "uk";
    case Variant::us:
        return "us";
    case Variant::general:
        break;
    }
    // The return after the switch gives "general" for general and for any value outside the three
    // enumerators.
    return "general";
}

std::optional<ZentroviaWordPayloadV2> ZentroviaWordPayloadV2::decode(
    const JSONValue& payload, std::optional<std::string_view> title)
{
    const auto* object = payload.asObject();
    if (object == nullptr) {
        return std::nullopt;
    }
    // A null value counts as present here; types are checked further down.
    for (const auto& key : payloadKeys()) {
        if (!object->contains(key)) {
            return std::nullopt;
        }
    }
    // An unknown key fails the payload instead of being ignored, for example an extra "notes" key.
    for (const auto& [key, value] : *object) {
        if (!payloadKeys().contains(key) && !documentKeys().contains(key)) {
            return std::nullopt;
        }
    }

    ZentroviaWordPayloadV2 result;
    // member cannot give nullptr for a required key here. Anything that asInteger does not read as
    // exactly 2 fails, null included.
    if (member(*object, "schema_version")->asInteger() != std::optional<std::int64_t>(2)) {
        return std::nullopt;
    }

    const auto* entryType = stringMember(*object, "entry_type");
    // The entry type is trimmed before matching; a non-string and an unknown text both give none.
    const auto type = entryType != nullptr ? entryTypeFromRawValue(trimmedView(*entryType)) : std::nullopt;
    if (!type) {
        return std::nullopt;
    }
    result.entryType = *type;

    const auto* lemma = stringMember(*object, "lemma");
    // A blank lemma fails, while the definition below may be empty after trimming.
    if (lemma == nullptr || isBlank(*lemma)) {
        return std::nullopt;
    }
    result.lemma = trimmed(*lemma);

    const auto* definition = stringMember(*object, "definition");
    if (definition == nullptr) {
        return std::nullopt;
    }
    result.definition = trimmed(*definition);

    // The required members are used without a nullptr check. "senses" is optional, so it may be
    // absent, but a present value that is not an array fails.
    const auto* pronunciations = member(*object, "pronunciations")->asArray();
    const JSONValue* sensesMember = member(*object, "senses");
    const auto* senses = sensesMember != nullptr ? sensesMember->asArray() : nullptr;
    const auto* forms = member(*object, "forms")->asObject();
    const auto* resources = member(*object, "resources")->asArray();
    if (pronunciations == nullptr || (sensesMember != nullptr && senses == nullptr) || forms == nullptr
        || resources == nullptr) {
        return std::nullopt;
    }

    // member gives nullptr when "compact" is absent. KVTCompact::decode decides what that means,
    // and its failure rejects the payload.
    const auto compact = KVTCompact::decode(member(*object, "compact"));
    if (!compact) {
        return std::nullopt;
    }
    result.compactBody = compact->body;

    const JSONValue* source = member(*object, "source");
    // source must be an object when present, but it is not copied into the result.
    if (source != nullptr && source->asObject() == nullptr) {
        return std::nullopt;
    }
    // The b_format and b_document pair is checked, but decode does not copy it into the result.
    if (!hasAcceptableDocument(*object)) {
        return std::nullopt;
    }
    // When a title is given, the trimmed title is compared with the already trimmed lemma; for
    // example, " run " and "run\n" both trim to "run".
    if (title && !canonicallyEqual(trimmedView(*title), result.lemma)) {
        return std::nullopt;
    }

    // The nested lists are read only after every top-level check has passed, and any one bad
    // element fails the whole payload.
    result.pronunciations.reserve(pronunciations->size());
    for (const auto& element : *pronunciations) {
        auto pronunciation = readPronunciation(element);
        if (!pronunciation) {
            return std::nullopt;
        }
        result.pronunciations.push_back(std::move(*pronunciation));
    }
    if (senses != nullptr) {
        result.senses.reserve(senses->size());
        for (const auto& element : *senses) {
            auto sense = readSense(element);
            if (!sense) {
                return std::nullopt;
            }
            result.senses.push_back(std::move(*sense));
        }
    }
    for (const auto& [key, value] : *forms) {
        const auto* text = value.asString();
        // Each form needs a non-empty key and a string value; the value is kept untrimmed.
        if (key.empty() || text == nullptr) {
            return std::nullopt;
        }
        result.forms.emplace(key, *text);
    }
    // The resources are copied as raw JSON, and their elements are not checked.
    result.resources = *resources;
    return result;
}

std::optional<Pronunciation> ZentroviaWordPayloadV2::preferredPronunciation() const
{
    // Variant order wins over list order: a usable us entry is chosen even when a general or uk
    // entry comes before it in the list.
    constexpr std::array order{Pronunciation::Variant::us, Pronunciation::Variant::general, Pronunciation::Variant::uk};
    for (const auto variant : order) {
        for (const auto& pronunciation : pronunciations) {
            // An entry whose IPA cleans to empty is skipped, so a us entry with only stray marks
            // falls through to general.
            if (pronunciation.variant == variant && !KVTPhoneticPresentation::cleanedIPA(pronunciation.ipa).empty()) {
                return pronunciation;
            }
        }
    }
    return std::nullopt;
}

std::string ZentroviaWordPayloadV2::primaryIPA() const
{
    // This takes the first non-empty IPA in list order, of any variant and uncleaned, and gives
    // the empty text when there is none.
    for (const auto& pronunciation : pronunciations) {
        if (!pronunciation.ipa.empty()) {
            return pronunciation.ipa;
        }
    }
    return {};
}

} // namespace tovrin
