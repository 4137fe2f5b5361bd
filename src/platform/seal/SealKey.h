#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tovrin::seal {

// The 64-byte Ed25519 signature.
using SealSignature = std::array<std::uint8_t, 64>;

// An Ed25519 public key: 32 raw bytes, named by its key id.
class SealPublicKey {
public:
    explicit SealPublicKey(const std::array<std::uint8_t, 32>& bytes) noexcept
        : bytes_(bytes)
    { }

    // The key from 64 hexadecimal digits (either case); throws SealError on any other text.
    static SealPublicKey fromHex(std::string_view hex);

    const std::array<std::uint8_t, 32>& bytes() const noexcept { return bytes_; }
    // The key as 64 lower-case hexadecimal digits.
    std::string hex() const;
    // The first 16 lower-case hexadecimal digits of the SHA-256 of the 32 key bytes.
    std::string keyID() const;

    // True when `signature` is this key's Ed25519 signature of exactly `message`.
    bool verify(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature) const;
    bool verify(std::string_view message, std::span<const std::uint8_t> signature) const;

    friend bool operator==(const SealPublicKey&, const SealPublicKey&) = default;

private:
    std::array<std::uint8_t, 32> bytes_;
};

// An Ed25519 private key that signs seals and packages. Only the build tools and the tests
// hold one; the programs never do.
class SealPrivateKey {
public:
    ~SealPrivateKey();
    SealPrivateKey(SealPrivateKey&&) noexcept;
    SealPrivateKey& operator=(SealPrivateKey&&) noexcept;

    // Reads a PEM private key file; throws SealError when it cannot be read or is not Ed25519.
    static SealPrivateKey loadPEM(const std::string& path);
    // A new random key.
    static SealPrivateKey generate();

    SealPublicKey publicKey() const;
    // The Ed25519 signature of exactly `message`.
    SealSignature sign(std::string_view message) const;

private:
    struct Key;
    explicit SealPrivateKey(std::unique_ptr<Key> key) noexcept;
    std::unique_ptr<Key> key_;
};

} // namespace tovrin::seal
