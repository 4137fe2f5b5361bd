/*
 * Reads, writes and checks one batch item. The two decoders run the same steps in the same order:
 * one copies out of a const value, the other moves the texts and JSON out of an rvalue. Both pass
 * the payload through `dropEmptyCompact` and the path titles through the all-or-nothing readers
 * below. `encode` applies `dropEmptyCompact` again, so a written item never carries a bodyless
 * compact member. `isUsable` decodes the word payload at most once, and only when a rule needs it.
 */
#include "model/KVTBatchItem.h"

#include "model/JSONReader.h"
#include "model/JSONTake.h"
#include "model/KVTCompact.h"
#include "model/Unicode.h"
#include "model/ZentroviaItemIdentity.h"
#include "model/ZentroviaWordPayloadV2.h"

namespace tovrin {

namespace {

// Drops the payload's "compact" member when the compact reader finds no body in it; a body
// or an unacceptable member stays, so that `isUsable` can still refuse the latter.
void dropEmptyCompact(JSONValue& payload)
{
    // A value that is not an object, or an empty object, has no compact member to look at.
    auto* object = payload.asObject();
    if (object == nullptr || object->empty()) {
        return;
    }
    const auto compact = object->find("compact");
    if (compact == object->end()) {
        return;
    }
    // Only a decode that succeeds without a body removes the member; a member that fails to decode
    // stays, and `isUsable` later refuses the item for it.
    const auto read = KVTCompact::decode(&compact->second);
    if (read && !read->body) {
        object->erase(compact);
    }
}

// The path titles when they are a list of at most 128 non-blank texts; none otherwise.
std::optional<std::vector<std::string>> readPathTitles(const JSONValue* value)
{
    const auto* list = value != nullptr ? value->asArray() : nullptr;
    // Absent, non-array, or longer than `maximumPathTitles` gives none. Exactly 128 entries is
    // accepted; 129 is not.
    if (list == nullptr || list->size() > KVTBatchItem::maximumPathTitles) {
        return std::nullopt;
    }
    std::vector<std::string> titles;
    titles.reserve(list->size());
    for (const auto& entry : *list) {
        const auto* text = entry.asString();
        // One blank or non-string entry discards the whole list, not just that entry.
        if (text == nullptr || isBlank(*text)) {
            return std::nullopt;
        }
        titles.push_back(*text);
    }
    return titles;
}

// As `readPathTitles`, the texts moved out of a list that the decoder owns.
std::optional<std::vector<std::string>> takePathTitles(const JSONValue* value)
{
    // The whole list is checked first by copying it, so nothing is moved out of `value` unless
    // every entry is a non-blank string.
    if (!readPathTitles(value).has_value()) {
        return std::nullopt;
    }
    std::vector<std::string> titles;
    titles.reserve(value->asArray()->size());
    for (const auto& entry : *value->asArray()) {
        // The cast allows the move; the entries belong to the value that the rvalue decoder was
        // given.
        titles.push_back(std::move(*const_cast<std::string*>(entry.asString())));
    }
    return titles;
}

} // namespace

KVTBatchItem KVTBatchItem::decodeOrThrow(JSONValue&& value)
{
    // The steps of the copying decoder below, in its order.
    const JSONReader reader(value, "batch_item");
    KVTBatchItem item;
    item.itemID = takeRequiredString(reader, "item_id");
    item.title = takeRequiredString(reader, "title");
    item.contentSchema = takeRequiredString(reader, "content_schema");

    item.payload = takeValue(reader.requiredMember("payload"));
    // The payload is taken whole and only then loses a bodyless compact member.
    dropEmptyCompact(item.payload);

    if (const JSONValue* state = reader.present("user_state")) {
        item.userState = ZentroviaUserState::decodeOrThrow(*state);
    }
    if (const JSONValue* phonetic = reader.member("phonetic")) {
        item.phonetic = takeValue(*phonetic);
    }
    if (const JSONValue* senses = reader.member("senses")) {
        item.senses = takeValue(*senses);
    }
    if (const JSONValue* itemType = reader.member("item_type")) {
        const auto* text = itemType->asString();
        // A non-text "item_type" becomes the empty text rather than failing. The empty text then
        // fails `isUsable`, because it is not "word".
        item.itemType = text != nullptr ? std::move(*const_cast<std::string*>(text)) : std::string();
    }
    item.plainTextProjection = takeOptionalString(reader, "plain_text_projection");
    // Unusable path titles become none instead of throwing.
    item.pathTitles = takePathTitles(reader.member("path_titles"));
    return item;
}

KVTBatchItem KVTBatchItem::decodeOrThrow(const JSONValue& value)
{
    const JSONReader reader(value, "batch_item");
    KVTBatchItem item;
    item.itemID = reader.requiredString("item_id");
    item.title = reader.requiredString("title");
    item.contentSchema = reader.requiredString("content_schema");

    item.payload = reader.requiredMember("payload");
    dropEmptyCompact(item.payload);

    if (const JSONValue* state = reader.present("user_state")) {
        item.userState = ZentroviaUserState::decodeOrThrow(*state);
    }
    if (const JSONValue* phonetic = reader.member("phonetic")) {
        item.phonetic = *phonetic;
    }
    if (const JSONValue* senses = reader.member("senses")) {
        item.senses = *senses;
    }
    if (const JSONValue* itemType = reader.member("item_type")) {
        const auto* text = itemType->asString();
        item.itemType = text != nullptr ? *text : std::string();
    }
    item.plainTextProjection = reader.optionalString("plain_text_projection");
    item.pathTitles = readPathTitles(reader.member("path_titles"));
    return item;
}

std::optional<KVTBatchItem> KVTBatchItem::decode(const JSONValue& value)
{
    return decodeOrNone([&] { return decodeOrThrow(value); });
}

JSONValue KVTBatchItem::encode() const
{
    // Works on a copy so that `encode` stays const. An item built in code with a bodyless compact
    // member is still written without it.
    JSONValue written = payload;
    dropEmptyCompact(written);
    JSONValue::Object out{
        {"item_id", itemID},
        {"title", title},
        {"content_schema", contentSchema},
        {"payload", std::move(written)},
    };
    if (userState) {
        out.emplace("user_state", userState->encode());
    }
    if (phonetic) {
        out.emplace("phonetic", *phonetic);
    }
    if (senses) {
        out.emplace("senses", *senses);
    }
    if (itemType) {
        out.emplace("item_type", *itemType);
    }
    if (plainTextProjection) {
        out.emplace("plain_text_projection", *plainTextProjection);
    }
    if (pathTitles) {
        JSONValue::Array titles(pathTitles->begin(), pathTitles->end());
        out.emplace("path_titles", std::move(titles));
    }
    return out;
}

bool KVTBatchItem::isUsable() const
{
    if (!ZentroviaItemIdentity::isValid(itemID)) {
        return false;
    }
    // The word payload is read at most once, and only when a rule needs it.
    std::optional<bool> payloadReads;
    auto readsAsWordPayload = [&] {
        if (!payloadReads) {
            payloadReads = ZentroviaWordPayloadV2::decode(payload, title).has_value();
        }
        return *payloadReads;
    };
    const bool wordSchema = contentSchema == wordPayloadSchema;
    // An explicit item type decides on its own; only without one do the word schema and a readable
    // payload make a word item. Example: item type "word" with schema "other" passes here, while
    // no item type, schema "word_payload_v2" and an unreadable payload fails.
    const bool wordItem = itemType ? *itemType == wordItemType : wordSchema && readsAsWordPayload();
    if (!wordItem) {
        return false;
    }
    if (isBlank(title) || isBlank(contentSchema)) {
        return false;
    }
    // With the word schema the payload must read even when the item type alone made this a word
    // item. The lambda reuses the result if the line above already decoded it.
    if (wordSchema && !readsAsWordPayload()) {
        return false;
    }
    if (const auto* object = payload.asObject()) {
        if (const auto compact = object->find("compact"); compact != object->end()) {
            // A compact member that does not decode refuses the item. One that decodes, with or
            // without a body, passes.
            if (!KVTCompact::decode(&compact->second)) {
                return false;
            }
        }
    }
    // A learning state must carry this item's id and a valid level; no state at all is accepted.
    if (userState && (!canonicallyEqual(userState->itemID, itemID) || !userState->hasValidLevel())) {
        return false;
    }
    return true;
}

bool operator==(const KVTBatchItem& lhs, const KVTBatchItem& rhs)
{
    // The payload, state, phonetic and senses compare as values; the texts compare canonically.
    return canonicallyEqual(lhs.itemID, rhs.itemID) && canonicallyEqual(lhs.title, rhs.title)
        && canonicallyEqual(lhs.contentSchema, rhs.contentSchema) && lhs.payload == rhs.payload
        && lhs.userState == rhs.userState && lhs.phonetic == rhs.phonetic && lhs.senses == rhs.senses
        && canonicallyEqualOptional(lhs.itemType, rhs.itemType)
        && canonicallyEqualOptional(lhs.plainTextProjection, rhs.plainTextProjection)
        && canonicallyEqualLists(lhs.pathTitles, rhs.pathTitles);
}

} // namespace tovrin
