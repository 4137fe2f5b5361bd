/*
 * Keeps the recent-word list and renders it for the page. record rebuilds the vector rather than
 * editing it in place, and payload turns the current entries, newest first, into a versioned JSON
 * object.
 */
#include "model/RecentPlaybackHistory.h"

#include "model/Unicode.h"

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
    // A fresh vector bounded by capacity keeps the new entry first and drops the tail in one pass;
    // e.g. with 8 entries and a new id, 7 old entries are copied and the oldest is left out.
    std::vector<Entry> updated;
    updated.reserve(capacity);
    updated.push_back(Entry{std::move(itemID), std::move(title), std::move(phonetic), std::move(meaning)});
    for (auto& entry : items) {
        if (updated.size() == capacity) {
            break;
        }
        // Skips the older copy of the same id, so that word moves to the front instead of
        // appearing twice.
        if (entry.itemID != updated.front().itemID) {
            updated.push_back(std::move(entry));
        }
    }
    items = std::move(updated);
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
