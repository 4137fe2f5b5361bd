#include "platform/seal/SealKey.h"

#include "platform/seal/SealError.h"
#include "platform/seal/Sha256.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>

namespace tovrin::seal {

namespace {

struct PKeyFree {
    void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct MDContextFree {
    void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};
using PKey = std::unique_ptr<EVP_PKEY, PKeyFree>;
using MDContext = std::unique_ptr<EVP_MD_CTX, MDContextFree>;

int hexValue(char c) noexcept
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

SealPublicKey SealPublicKey::fromHex(std::string_view hex)
{
    if (hex.size() != 64) {
        throw SealError("a public key is 64 hexadecimal digits");
    }
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = hexValue(hex[2 * i]);
        const int low = hexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            throw SealError("a public key is 64 hexadecimal digits");
        }
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return SealPublicKey(bytes);
}

std::string SealPublicKey::hex() const
{
    return hexText(bytes_);
}

std::string SealPublicKey::keyID() const
{
    return hexText(Sha256::of(bytes_)).substr(0, 16);
}

bool SealPublicKey::verify(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature) const
{
    if (signature.size() != 64) {
        return false;
    }
    PKey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes_.data(), bytes_.size()));
    MDContext context(EVP_MD_CTX_new());
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

bool SealPublicKey::verify(std::string_view message, std::span<const std::uint8_t> signature) const
{
    return verify(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()), signature);
}

struct SealPrivateKey::Key {
    PKey key;
};

SealPrivateKey::SealPrivateKey(std::unique_ptr<Key> key) noexcept
    : key_(std::move(key))
{ }

SealPrivateKey::~SealPrivateKey() = default;
SealPrivateKey::SealPrivateKey(SealPrivateKey&&) noexcept = default;
SealPrivateKey& SealPrivateKey::operator=(SealPrivateKey&&) noexcept = default;

SealPrivateKey SealPrivateKey::loadPEM(const std::string& path)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        throw SealError("cannot open the private key file " + path);
    }
    PKey key(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
        throw SealError("the private key file " + path + " holds no Ed25519 private key");
    }
    return SealPrivateKey(std::make_unique<Key>(Key{std::move(key)}));
}

SealPrivateKey SealPrivateKey::generate()
{
    PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key) {
        throw SealError("cannot make an Ed25519 key");
    }
    return SealPrivateKey(std::make_unique<Key>(Key{std::move(key)}));
}

SealPublicKey SealPrivateKey::publicKey() const
{
    std::array<std::uint8_t, 32> bytes{};
    std::size_t length = bytes.size();
    if (EVP_PKEY_get_raw_public_key(key_->key.get(), bytes.data(), &length) != 1 || length != bytes.size()) {
        throw SealError("cannot read the public half of the key");
    }
    return SealPublicKey(bytes);
}

SealSignature SealPrivateKey::sign(std::string_view message) const
{
    MDContext context(EVP_MD_CTX_new());
    SealSignature signature{};
    std::size_t length = signature.size();
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_->key.get()) != 1
        || EVP_DigestSign(context.get(), signature.data(), &length,
               reinterpret_cast<const unsigned char*>(message.data()), message.size())
            != 1
        || length != signature.size()) {
        throw SealError("signing failed");
    }
    return signature;
}

} // namespace tovrin::seal
