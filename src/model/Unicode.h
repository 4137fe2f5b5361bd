#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Unicode rules shared by every record: texts are UTF-8 std::strings.
namespace tovrin {

// True when both texts are canonically equivalent (equal after NFC), case-sensitively.
bool canonicallyEqual(std::string_view a, std::string_view b);
// Both absent, or both present and canonically equivalent.
bool canonicallyEqualOptional(const std::optional<std::string>& a, const std::optional<std::string>& b);
// Both lists hold canonically equivalent texts in the same order.
bool canonicallyEqualLists(const std::vector<std::string>& a, const std::vector<std::string>& b);
bool canonicallyEqualLists(
    const std::optional<std::vector<std::string>>& a, const std::optional<std::vector<std::string>>& b);

// The text in Normalization Form C. Invalid UTF-8 is returned unchanged.
std::string normalizedNFC(std::string_view text);

bool isValidUTF8(std::string_view text) noexcept;

// White space is the tab and Unicode category Zs; line breaks are U+000A to U+000D,
// U+0085, U+2028 and U+2029.
bool isWhitespace(char32_t c) noexcept;
bool isLineBreak(char32_t c) noexcept;
inline bool isWhitespaceOrLineBreak(char32_t c) noexcept
{
    return isWhitespace(c) || isLineBreak(c);
}

bool isASCII(std::string_view text) noexcept;

// Decodes one code point at `offset` and advances it; invalid sequences give U+FFFD and
// advance by one byte.
char32_t decodeUTF8(std::string_view text, std::size_t& offset) noexcept;
void appendUTF8(std::string& out, char32_t c);

// The text without the code points for which `trim` holds, at both ends only.
template <typename Predicate>
std::string_view trimmedView(std::string_view text, Predicate trim)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t next = start;
        if (!trim(decodeUTF8(text, next))) {
            break;
        }
        start = next;
    }
    std::size_t end = start;
    std::size_t offset = start;
    while (offset < text.size()) {
        if (!trim(decodeUTF8(text, offset))) {
            end = offset;
        }
    }
    return text.substr(start, end - start);
}

// The text without white space and line breaks at both ends.
std::string_view trimmedView(std::string_view text) noexcept;
std::string trimmed(std::string_view text);
// Empty after trimming.
bool isBlank(std::string_view text) noexcept;

// Length in user-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view text);
// The text split into its grapheme clusters, in order.
std::vector<std::string> graphemeClusters(std::string_view text);
// The first `count` grapheme clusters of the text (all of it when it is shorter).
std::string graphemePrefix(std::string_view text, std::size_t count);

// Number of Unicode scalar values (code points) of valid UTF-8.
std::size_t scalarCount(std::string_view text) noexcept;

// Locale-independent (root) lower-casing.
std::string lowercased(std::string_view text);

} // namespace tovrin
