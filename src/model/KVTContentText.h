#pragma once

#include "model/JSONValue.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin {

// Display text of word items from their compact markdown body, their structured senses or
// their plain text: the full meaning, the detail text and a meaning on one line. Pure
// functions; nothing fails, every input gives a text (possibly empty).
class KVTContentText {
public:
    KVTContentText() = delete;

    // The plain text looked at when neither a compact body nor senses give a meaning, in
    // user-perceived characters.
    static constexpr std::size_t fallbackTextLimit = 24'000;

    // The meaning of the compact body without its detail sections; when that is blank, the
    // meaning of the senses; when that is empty, the meaning lines of the plain text.
    static std::string fullWordMeaning(const std::optional<std::string>& compact, std::string_view plainText,
        const std::optional<JSONValue>& senses, const std::optional<std::string>& title);
    // The cleaned compact body with its lines, or the cleaned plain text on one line.
    static std::string wordDetail(
        const std::optional<std::string>& compact, std::string_view plainText, const std::optional<std::string>& title);
    // The text collapsed to one line with single spaces.
    static std::string multilineMeaning(std::string_view text);

    // The steps the operations above are made of.

    // Removes the legacy "点击单词查询" marker (and a title line right after it).
    static std::string withoutLegacyLookup(std::string_view text, const std::optional<std::string>& title);
    // Drops a Chinese meaning repeated between semicolons or words.
    static std::string deduplicatingMeaning(std::string_view text);
    // Removes the key-meaning heading and repeated meaning lines; keeps the lines.
    static std::string cleanedWordBody(std::string_view text, const std::optional<std::string>& title);
    // The text before its first detail section (examples, usage, etymology, …).
    static std::string withoutDetailSections(std::string_view text);
    // "part_of_speech definition_zh" lines of a senses array joined with "；".
    static std::string senseMeaning(const std::optional<JSONValue>& senses);
    // One body line without markdown markup, look-up marker or inline section.
    static std::string meaningLine(std::string_view line);
    // Meaning lines picked from the first `fallbackTextLimit` characters of a plain text.
    static std::string fallbackMeaning(std::string_view text, const std::optional<std::string>& title);
};

} // namespace tovrin
