#include "platform/seal/Sha256.h"

#include "platform/file/LocalFile.h"
#include "platform/seal/SealError.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <stdexcept>

namespace tovrin::seal {

struct Sha256::Context {
    EVP_MD_CTX* context = nullptr;
    ~Context() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256()
    : context_(std::make_unique<Context>())
{
    context_->context = EVP_MD_CTX_new();
    if (context_->context == nullptr || EVP_DigestInit_ex(context_->context, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::uint8_t> bytes)
{
    if (!bytes.empty() && EVP_DigestUpdate(context_->context, bytes.data(), bytes.size()) != 1) {
        throw std::runtime_error("SHA-256 update failed");
    }
}

void Sha256::update(std::string_view bytes)
{
    update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Sha256::Digest Sha256::finish()
{
    Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->context, digest.data(), &length) != 1 || length != digest.size()) {
        throw std::runtime_error("SHA-256 finish failed");
    }
    return digest;
}

Sha256::Digest Sha256::of(std::span<const std::uint8_t> bytes)
{
    Sha256 hash;
    hash.update(bytes);
    return hash.finish();
}

Sha256::Digest Sha256::of(std::string_view bytes)
{
    Sha256 hash;
    hash.update(bytes);
    return hash.finish();
}

FileHash hashFile(int descriptor, std::uint64_t offset, std::uint64_t limit,
    const std::function<void(std::span<const std::uint8_t>)>& copy)
{
    Sha256 hash;
    FileHash result;
    std::vector<std::uint8_t> buffer(1 << 20);
    while (result.size <= limit) {
        const ssize_t count = platform::readAt(descriptor, buffer.data(), buffer.size(), offset + result.size);
        if (count < 0) {
            throw SealError(std::string("cannot read a file: ") + std::strerror(errno));
        }
        if (count == 0) {
            break;
        }
        const std::span<const std::uint8_t> block(buffer.data(), static_cast<std::size_t>(count));
        hash.update(block);
        if (copy) {
            copy(block);
        }
        result.size += static_cast<std::uint64_t>(count);
    }
    result.sha256 = hexText(hash.finish());
    return result;
}

std::string hexText(std::span<const std::uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const auto byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

bool isLowercaseHex(std::string_view text, std::size_t length) noexcept
{
    if (text.size() != length) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

} // namespace tovrin::seal
