/*
 * Makes random bytes and UUID texts and checks their shape. makeLowercaseUUID takes sixteen bytes
 * from getrandom through fillSecureRandom, stamps the version and variant bits, hex-encodes them
 * with lowercaseHex and inserts hyphens. isLowercaseUUID and isUUID share one shape check that
 * differs only in whether upper-case digits pass.
 */
#include "model/Identifiers.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace tovrin {

namespace {

bool hasUUIDShape(std::string_view text, bool lowerOnly) noexcept
{
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Offsets 8, 13, 18 and 23 are the four hyphens of the 8-4-4-4-12 layout.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') {
                return false;
            }
            continue;
        }
        const bool digit = c >= '0' && c <= '9';
        const bool lower = c >= 'a' && c <= 'f';
        const bool upper = c >= 'A' && c <= 'F';
        if (!(digit || lower || (!lowerOnly && upper))) {
            return false;
        }
    }
    return true;
}

} // namespace

int fillSecureRandom(std::span<std::uint8_t> bytes) noexcept
{
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom blocks only until the pool is initialised at boot; a short read can only
        // follow an interrupting signal.
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            // An interrupted call is retried from where filling stopped; any other error returns
            // at once and leaves the bytes partly filled.
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        filled += static_cast<std::size_t>(got);
    }
    return 0;
}

std::string lowercaseHex(std::span<const std::uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
    return out;
}

std::string makeLowercaseUUID()
{
    std::array<std::uint8_t, 16> bytes{};
    if (fillSecureRandom(bytes) != 0) {
        throw std::runtime_error("no random source");
    }
    // The high nibble of byte 6 becomes 4, for version 4; the top two bits of byte 8 become binary
    // 10, for the variant.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    const std::string hex = lowercaseHex(bytes);
    // Hyphens after hex digits 8, 12, 16 and 20 give the 36-character form that isLowercaseUUID
    // accepts.
    return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' + hex.substr(16, 4) + '-'
        + hex.substr(20);
}

bool isLowercaseUUID(std::string_view text) noexcept
{
    return hasUUIDShape(text, true);
}

bool isUUID(std::string_view text) noexcept
{
    return hasUUIDShape(text, false);
}

} // namespace tovrin
