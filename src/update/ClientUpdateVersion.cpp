/*
 * Reads version texts as exactly three dot-separated decimal parts and judges them. parts splits
 * and converts each piece, keeping both its number and its written digits. isValidTarget checks
 * the shape an offer must have, and isNewer compares the number triples in order, first part
 * first.
 */
#include "update/ClientUpdateVersion.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>

namespace tovrin {

namespace {

constexpr std::size_t maximumVersionLength = 64;

struct VersionParts {
    std::array<std::uint64_t, 3> numbers{};
    std::array<std::string_view, 3> pieces{};
};

// The digit loop refuses signs, spaces and other characters up front, so a from_chars failure here
// can only mean a value above 2^64 - 1, such as "18446744073709551616".
std::optional<std::uint64_t> readPiece(std::string_view piece) noexcept
{
    if (piece.empty()) {
        return std::nullopt;
    }
    for (const char c : piece) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (error != std::errc() || end != piece.data() + piece.size()) {
        return std::nullopt; // out of the unsigned 64-bit range
    }
    return value;
}

std::optional<VersionParts> parts(std::string_view text) noexcept
{
    // Anything longer than the limit is refused; a text that passes the digit check below
    // is ASCII, so its byte count is its character count.
    if (text.size() > maximumVersionLength) {
        return std::nullopt;
    }
    VersionParts result;
    std::size_t index = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        // Without a further dot the piece runs to the end: "6.20250315.2" gives "6", "20250315",
        // then "2", while a trailing dot leaves an empty piece that readPiece refuses.
        const std::string_view piece = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
        if (index == result.pieces.size()) {
            return std::nullopt; // more than three pieces
        }
        const auto number = readPiece(piece);
        if (!number) {
            return std::nullopt;
        }
        result.pieces[index] = piece;
        result.numbers[index] = *number;
        ++index;
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    // Fewer than three pieces, as in "6.1", ends here.
    if (index != result.pieces.size()) {
        return std::nullopt;
    }
    return result;
}

} // namespace

bool ClientUpdateVersion::isValidTarget(std::string_view version) noexcept
{
    const auto read = parts(version);
    // The second part is judged by its written width, not its value: "6.00000001.1" passes, while
    // "6.020250315.1" fails.
    return read && read->numbers[0] == 6 && read->pieces[1].size() == 8 && read->numbers[2] != 0;
}

bool ClientUpdateVersion::isNewer(std::string_view candidate, std::string_view current) noexcept
{
    if (!isValidTarget(candidate)) {
        return false;
    }
    const auto currentParts = parts(current);
    if (!currentParts) {
        return false;
    }
    // std::array compares lexicographically, so 6.20250316.0 beats 6.20250315.9. Parsing the
    // candidate again cannot fail, because isValidTarget already read it.
    return parts(candidate)->numbers > currentParts->numbers;
}

} // namespace tovrin
