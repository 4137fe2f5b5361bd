/*
 * Reads, writes and checks the scope record of a batch. `decodeOrThrow` reads the path through
 * `decodeItemIDList` and the root and next item as texts, and `decode` turns any failure into
 * none. `encode` writes the same snake_case keys and reads back through `decodeOrThrow`. The
 * static `isUsable` holds the scope rules in one place, so that records carrying the scope in
 * their own fields check it the same way.
 */
#include "model/KVTBatchContext.h"

#include "model/JSONReader.h"
#include "model/Unicode.h"
#include "model/ZentroviaItemIdentity.h"

#include <algorithm>
#include <unordered_set>

namespace tovrin {

// Fails on the first entry that is not a string, with `context` as the message prefix; an empty
// array gives an empty list. Example: ["a", 3] throws "ctx: expected a list of strings".
std::vector<std::string> decodeItemIDList(const JSONValue::Array& list, std::string_view context)
{
    std::vector<std::string> ids;
    ids.reserve(list.size());
    for (const auto& entry : list) {
        const auto* text = entry.asString();
        if (text == nullptr) {
            throw DecodingError(std::string(context) + ": expected a list of strings");
        }
        ids.push_back(*text);
    }
    return ids;
}

JSONValue encodeItemIDList(const std::vector<std::string>& ids)
{
    JSONValue::Array list;
    list.reserve(ids.size());
    for (const auto& id : ids) {
        list.emplace_back(id);
    }
    return list;
}

KVTBatchContext KVTBatchContext::decodeOrThrow(const JSONValue& value)
{
    const JSONReader reader(value, "context");
    KVTBatchContext context;
    context.scopePathItemIDs
        = decodeItemIDList(reader.requiredArray("scope_path_item_ids"), "context.scope_path_item_ids");
    context.scopeRootItemID = reader.requiredString("scope_root_item_id");
    context.nextItemID = reader.optionalString("next_item_id");
    return context;
}

std::optional<KVTBatchContext> KVTBatchContext::decode(const JSONValue& value)
{
    return decodeOrNone([&] { return decodeOrThrow(value); });
}

JSONValue KVTBatchContext::encode() const
{
    JSONValue::Object out{
        {"scope_path_item_ids", encodeItemIDList(scopePathItemIDs)},
        {"scope_root_item_id", scopeRootItemID},
    };
    // An absent next item writes no key at all, so `decodeOrThrow` reads it back as absent.
    if (nextItemID) {
        out.emplace("next_item_id", *nextItemID);
    }
    return out;
}

bool KVTBatchContext::isUsable() const
{
    return isUsable(scopePathItemIDs, scopeRootItemID, nextItemID);
}

bool KVTBatchContext::isUsable(const std::vector<std::string>& scopePathItemIDs, std::string_view scopeRootItemID,
    const std::optional<std::string>& nextItemID)
{
    // An empty path is refused before any id is looked at, so it also has no root on it.
    if (scopePathItemIDs.empty()) {
        return false;
    }
    // Valid ids are ASCII, so byte equality is canonical equality here.
    std::unordered_set<std::string_view> seen;
    seen.reserve(scopePathItemIDs.size());
    for (const auto& id : scopePathItemIDs) {
        // One invalid or repeated id refuses the whole scope. Example: ["a", "b", "a"] fails at
        // the third entry.
        if (!ZentroviaItemIdentity::isValid(id) || !seen.insert(id).second) {
            return false;
        }
    }
    // The root must be one of the path ids; the set built above serves as the lookup.
    if (!ZentroviaItemIdentity::isValid(scopeRootItemID) || !seen.contains(scopeRootItemID)) {
        return false;
    }
    return !nextItemID || ZentroviaItemIdentity::isValid(*nextItemID);
}

bool operator==(const KVTBatchContext& lhs, const KVTBatchContext& rhs)
{
    // Texts compare canonically rather than byte for byte.
    return canonicallyEqualLists(lhs.scopePathItemIDs, rhs.scopePathItemIDs)
        && canonicallyEqual(lhs.scopeRootItemID, rhs.scopeRootItemID)
        && canonicallyEqualOptional(lhs.nextItemID, rhs.nextItemID);
}

} // namespace tovrin
