#include "model/KVTBatchItem.h"

#include "model/JSONReader.h"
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
    auto* object = payload.asObject();
    if (object == nullptr || object->empty()) {
        return;
    }
    const auto compact = object->find("compact");
    if (compact == object->end()) {
        return;
    }
    const auto read = KVTCompact::decode(&compact->second);
    if (read && !read->body) {
        object->erase(compact);
    }
}

// The path titles when they are a list of at most 128 non-blank texts; none otherwise.
std::optional<std::vector<std::string>> readPathTitles(const JSONValue* value)
{
    const auto* list = value != nullptr ? value->asArray() : nullptr;
    if (list == nullptr || list->size() > KVTBatchItem::maximumPathTitles) {
        return std::nullopt;
    }
    std::vector<std::string> titles;
    titles.reserve(list->size());
    for (const auto& entry : *list) {
        const auto* text = entry.asString();
        if (text == nullptr || isBlank(*text)) {
            return std::nullopt;
        }
        titles.push_back(*text);
    }
    return titles;
}

bool equalTexts(const std::optional<std::vector<std::string>>& lhs, const std::optional<std::vector<std::string>>& rhs)
{
    if (lhs.has_value() != rhs.has_value()) {
        return false;
    }
    if (!lhs) {
        return true;
    }
    if (lhs->size() != rhs->size()) {
        return false;
    }
    for (std::size_t i = 0; i < lhs->size(); ++i) {
        if (!canonicallyEqual((*lhs)[i], (*rhs)[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

KVTBatchItem KVTBatchItem::decodeOrThrow(const JSONValue& value)
{
    const JSONReader reader(value, "batch_item");
    const auto& object = reader.object();
    KVTBatchItem item;
    item.itemID = reader.requiredString("item_id");
    item.title = reader.requiredString("title");
    item.contentSchema = reader.requiredString("content_schema");

    const auto payload = object.find("payload");
    if (payload == object.end()) {
        reader.fail("payload", "missing");
    }
    item.payload = payload->second;
    dropEmptyCompact(item.payload);

    if (const JSONValue* state = reader.present("user_state")) {
        item.userState = ZentroviaUserState::decodeOrThrow(*state);
    }
    if (const auto phonetic = object.find("phonetic"); phonetic != object.end()) {
        item.phonetic = phonetic->second;
    }
    if (const auto senses = object.find("senses"); senses != object.end()) {
        item.senses = senses->second;
    }
    if (const auto itemType = object.find("item_type"); itemType != object.end()) {
        const auto* text = itemType->second.asString();
        item.itemType = text != nullptr ? *text : std::string();
    }
    item.plainTextProjection = reader.optionalString("plain_text_projection");
    const auto pathTitles = object.find("path_titles");
    item.pathTitles = readPathTitles(pathTitles != object.end() ? &pathTitles->second : nullptr);
    return item;
}

std::optional<KVTBatchItem> KVTBatchItem::decode(const JSONValue& value)
{
    return decodeOrNone([&] { return decodeOrThrow(value); });
}

JSONValue KVTBatchItem::encode() const
{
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
    const bool wordItem = itemType ? *itemType == wordItemType : wordSchema && readsAsWordPayload();
    if (!wordItem) {
        return false;
    }
    if (isBlank(title) || isBlank(contentSchema)) {
        return false;
    }
    if (wordSchema && !readsAsWordPayload()) {
        return false;
    }
    if (const auto* object = payload.asObject()) {
        if (const auto compact = object->find("compact"); compact != object->end()) {
            if (!KVTCompact::decode(&compact->second)) {
                return false;
            }
        }
    }
    if (userState && (!canonicallyEqual(userState->itemID, itemID) || !userState->hasValidLevel())) {
        return false;
    }
    return true;
}

bool operator==(const KVTBatchItem& lhs, const KVTBatchItem& rhs)
{
    return canonicallyEqual(lhs.itemID, rhs.itemID) && canonicallyEqual(lhs.title, rhs.title)
        && canonicallyEqual(lhs.contentSchema, rhs.contentSchema) && lhs.payload == rhs.payload
        && lhs.userState == rhs.userState && lhs.phonetic == rhs.phonetic && lhs.senses == rhs.senses
        && canonicallyEqualOptional(lhs.itemType, rhs.itemType)
        && canonicallyEqualOptional(lhs.plainTextProjection, rhs.plainTextProjection)
        && equalTexts(lhs.pathTitles, rhs.pathTitles);
}

} // namespace tovrin
