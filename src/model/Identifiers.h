#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tovrin {

// Fills the bytes from the kernel's secure random source; 0 on success, else the errno.
int fillSecureRandom(std::span<std::uint8_t> bytes) noexcept;

// The bytes as lower-case hexadecimal digits, two a byte.
std::string lowercaseHex(std::span<const std::uint8_t> bytes);

// A new random (version 4) UUID in lower-case text form, e.g. "3f2c…-…".
std::string makeLowercaseUUID();

// True for exactly the form `makeLowercaseUUID` makes: 8-4-4-4-12 lower-case hex digits.
bool isLowercaseUUID(std::string_view text) noexcept;

// True for a UUID text in either case (8-4-4-4-12 hex digits).
bool isUUID(std::string_view text) noexcept;

} // namespace tovrin
