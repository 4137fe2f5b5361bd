#include "model/RecentPlaybackHistory.h"

#include "model/Unicode.h"

#include <algorithm>

namespace tovrin {

bool operator==(const RecentPlaybackHistory::Entry& lhs, const RecentPlaybackHistory::Entry& rhs)
{
    return canonicallyEqual(lhs.itemID, rhs.itemID) && canonicallyEqual(lhs.title, rhs.title)
        && canonicallyEqual(lhs.phonetic, rhs.phonetic) && canonicallyEqual(lhs.meaning, rhs.meaning);
}

void RecentPlaybackHistory::record(std::string itemID, std::string title, std::string phonetic, std::string meaning)
{
    // Ids compare as exact texts.
    if (!items.empty() && items.front().itemID == itemID) {
        return;
    }
    std::erase_if(items, [&](const Entry& entry) { return entry.itemID == itemID; });
    items.insert(items.begin(), Entry{std::move(itemID), std::move(title), std::move(phonetic), std::move(meaning)});
    if (items.size() > capacity) {
        items.resize(capacity);
    }
}

JSONValue RecentPlaybackHistory::payload() const
{
    JSONValue::Array entries;
    entries.reserve(items.size());
    for (const auto& entry : items) {
        entries.emplace_back(JSONValue::Object{
            {"item_id", entry.itemID},
            {"title", entry.title},
            {"phonetic", entry.phonetic},
            {"meaning", entry.meaning},
        });
    }
    return JSONValue::Object{{"schema_version", 2}, {"items", std::move(entries)}};
}

} // namespace tovrin
