#pragma once

#include <string>

namespace tovrin {

// The outcome of one read of the selected text.
struct KVTTextSelection {
    enum class Kind {
        // `text` is the selection exactly as the application gave it (UTF-8, untrimmed).
        selected,
        // This program may not read other applications' selections.
        permissionRequired,
        // There is a selection, but it is empty or only white space and line breaks.
        noSelection,
        // Nothing usable could be read.
        unavailable,
        // The selection is longer than 100,000 UTF-16 code units.
        tooLong,
    };
    Kind kind = Kind::noSelection;
    std::string text;

    static KVTTextSelection selected(std::string text) { return {Kind::selected, std::move(text)}; }
    static KVTTextSelection permissionRequired() { return {Kind::permissionRequired, {}}; }
    static KVTTextSelection noSelection() { return {Kind::noSelection, {}}; }
    static KVTTextSelection unavailable() { return {Kind::unavailable, {}}; }
    static KVTTextSelection tooLong() { return {Kind::tooLong, {}}; }

    bool operator==(const KVTTextSelection&) const = default;
};

} // namespace tovrin
