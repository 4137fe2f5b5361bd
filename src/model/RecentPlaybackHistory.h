#pragma once

#include "model/JSONValue.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tovrin {

// The words recently shown, newest first, each item id at most once. Kept in memory only;
// the page reads its `payload`.
struct RecentPlaybackHistory {
    struct Entry {
        std::string itemID;
        std::string title;
        std::string phonetic;
        std::string meaning;

        friend bool operator==(const Entry& lhs, const Entry& rhs);
    };

    static constexpr std::size_t capacity = 8;

    std::vector<Entry> items;

    // Puts the word first. Recording the id that is already first changes nothing (its old
    // texts stay); an older entry of the id is removed; entries beyond `capacity` are
    // dropped. Texts are recorded unchecked.
    void record(std::string itemID, std::string title, std::string phonetic, std::string meaning);

    // {"schema_version": 2, "items": [{"item_id", "title", "phonetic", "meaning"}, …]}.
    JSONValue payload() const;

    friend bool operator==(const RecentPlaybackHistory& lhs, const RecentPlaybackHistory& rhs) = default;
};

} // namespace tovrin
