#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tovrin::seal {

// An incremental SHA-256 over OpenSSL's EVP interface. Feed bytes with `update`, then call
// `finish` once; a hash that was finished cannot be fed again.
class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // Adds bytes to the hash.
    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view bytes);

    // The digest of everything added.
    Digest finish();

    // The digest of one block of bytes.
    static Digest of(std::span<const std::uint8_t> bytes);
    static Digest of(std::string_view bytes);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// The bytes as lower-case hexadecimal digits, two a byte.
std::string hexText(std::span<const std::uint8_t> bytes);

// True when the text is exactly `length` lower-case hexadecimal digits.
bool isLowercaseHex(std::string_view text, std::size_t length) noexcept;

} // namespace tovrin::seal
