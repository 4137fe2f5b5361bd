/*
 * Rewrites the "shelf" and "learning" members of a home-data object from an optional batch state.
 * `apply` moves any existing shelf object out and sets its "current_library" from the batch's
 * library. It keeps the service's library object when its item_id matches the first id of the
 * batch scope path, and otherwise builds one with `placeholderLibraryTitle`. It then replaces
 * "learning" with a summary of the batch position. Without a usable batch, "current_library"
 * becomes null and "learning" takes the empty form. The helpers read only their arguments and
 * share no state.
 */
#include "model/KVTHomeDataOverlay.h"

namespace tovrin {

namespace {

// Same keys as `learning` gives, so the page always reads one shape whether or not a batch is
// usable.
JSONValue emptyLearning()
{
    return JSONValue::Object{
        {"section", nullptr},
        {"current_item", nullptr},
        {"source_position", 0},
        {"current_batch_item_count", 0},
        {"path_titles", JSONValue::Array{}},
    };
}

JSONValue currentLibrary(const JSONValue::Object& shelf, const std::string& libraryID)
{
    // The service's object survives only when it is an object whose "item_id" text equals the
    // batch's library id. Anything else is replaced by a new object with an empty cover address.
    if (const auto existing = shelf.find("current_library"); existing != shelf.end() && existing->second.asObject()) {
        const JSONValue* itemID = existing->second.find("item_id");
        if (itemID && itemID->stringValue() == libraryID) {
            return existing->second;
        }
    }
    return JSONValue::Object{
        {"item_id", libraryID},
        {"title", KVTHomeDataOverlay::placeholderLibraryTitle},
        {"cover_url", ""},
    };
}

JSONValue learning(const KVTBatchState& batch)
{
    const auto& items = batch.batchItems;
    const KVTBatchItem* current = nullptr;
    std::int64_t sourcePosition = 0;
    // A stored index inside the batch wins. A missing, negative or out-of-range index falls back
    // to the first item. The position is one-based: index 2 gives source_position 3. An empty
    // batch gives a null current item, position 0 and count 0.
    if (batch.currentIndex && *batch.currentIndex >= 0
        && static_cast<std::uint64_t>(*batch.currentIndex) < items.size()) {
        current = &items[static_cast<std::size_t>(*batch.currentIndex)];
        sourcePosition = *batch.currentIndex + 1;
    } else if (!items.empty()) {
        current = &items.front();
        sourcePosition = 1;
    }

    JSONValue::Array pathTitles;
    // Path titles are taken only from the chosen item; an item without them gives an empty array.
    if (current && current->pathTitles) {
        pathTitles.assign(current->pathTitles->begin(), current->pathTitles->end());
    }
    JSONValue currentItem = current
        ? JSONValue(JSONValue::Object{{"item_id", current->itemID}, {"title", current->title}})
        : JSONValue(nullptr);
    return JSONValue::Object{
        {"section", nullptr},
        {"current_item", std::move(currentItem)},
        {"source_position", sourcePosition},
        {"current_batch_item_count", static_cast<std::int64_t>(items.size())},
        {"path_titles", std::move(pathTitles)},
    };
}

} // namespace

JSONValue KVTHomeDataOverlay::apply(JSONValue homeData, const std::optional<KVTBatchState>& batch)
{
    JSONValue::Object* data = homeData.asObject();
    if (!data) {
        return homeData;
    }
    JSONValue::Object shelf;
    // A "shelf" that is not an object is dropped and rebuilt from an empty object. When it is an
    // object, its other members are kept and only "current_library" is rewritten.
    if (const auto found = data->find("shelf"); found != data->end()) {
        if (JSONValue::Object* existing = found->second.asObject()) {
            shelf = std::move(*existing);
        }
    }

    if (batch && batch->isUsable()) {
        // A usable batch has a usable scope, whose path is never empty.
        const std::string& libraryID = batch->context.scopePathItemIDs.front();
        JSONValue library = currentLibrary(shelf, libraryID);
        shelf["current_library"] = std::move(library);
        (*data)["learning"] = learning(*batch);
    } else {
        // Without a usable batch, the service's "current_library" is cleared rather than kept, so
        // the page never shows a library that the client is not learning.
        shelf["current_library"] = nullptr;
        (*data)["learning"] = emptyLearning();
    }
    (*data)["shelf"] = std::move(shelf);
    return homeData;
}

} // namespace tovrin
