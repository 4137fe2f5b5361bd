#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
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

// What a hash of a file's bytes found: how many bytes were read and their SHA-256 as
// lower-case hexadecimal digits.
struct FileHash {
    std::uint64_t size = 0;
    std::string sha256;
};

// Hashes what the descriptor holds from `offset` to its end (positioned reads; the descriptor's
// own offset is left alone). Reading stops once more than `limit` bytes came, so a file that
// keeps growing ends the hash with a `size` above the limit. Each block read is also handed to
// `copy` when one is given, before the next is read. Throws SealError when a read fails.
FileHash hashFile(int descriptor, std::uint64_t offset = 0, std::uint64_t limit = UINT64_MAX,
    const std::function<void(std::span<const std::uint8_t>)>& copy = {});

// The bytes as lower-case hexadecimal digits, two a byte.
std::string hexText(std::span<const std::uint8_t> bytes);

// True when the text is exactly `length` lower-case hexadecimal digits.
bool isLowercaseHex(std::string_view text, std::size_t length) noexcept;

} // namespace tovrin::seal
