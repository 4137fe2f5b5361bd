/*
 * Reads and writes signed update packages laid out as a fixed head (magic plus a four-byte
 * big-endian manifest length), the manifest, a 64-byte signature and the payload. verify checks
 * them in file order, using nothing from the manifest but its key id until the signature over the
 * prefixed manifest bytes verifies, then decodes it and hashes the payload against the size and
 * digest it names. write measures and hashes the payload, records those results and the signer's
 * key id in the manifest, and hands the encoded text to writeSigned, which builds the file beside
 * its target and renames it into place.
 */
#include "platform/seal/PackageFile.h"

#include "platform/file/LocalFile.h"
#include "platform/seal/BundleTree.h"
#include "platform/seal/SealError.h"
#include "platform/seal/Sha256.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tovrin::seal::PackageFile {

namespace {

void readExactlyAt(int descriptor, void* buffer, std::size_t length, std::uint64_t offset)
{
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t count = platform::readAt(descriptor, bytes + done, length - done, offset + done);
        // A count of zero means the file ended before `length` bytes arrived; short reads continue
        // from where they stopped.
        if (count <= 0) {
            throw SealError("the package is cut short");
        }
        done += static_cast<std::size_t>(count);
    }
}

void writeAll(int descriptor, const void* buffer, std::size_t length)
{
    if (!platform::writeAll(descriptor, buffer, length)) {
        throw SealError(std::string("cannot write the package: ") + std::strerror(errno));
    }
}

struct PayloadFacts {
    std::uint64_t size = 0;
    std::string sha256;
};

PayloadFacts hashPayload(const std::string& payloadPath)
{
    const FileDescriptor payload(::open(payloadPath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status { };
    if (!payload || ::fstat(payload.get(), &status) != 0) {
        throw SealError("cannot open the payload " + payloadPath);
    }
    // The size comes from this open, the digest from hashFileAt reopening the path and checking
    // the inode and device match, so a payload replaced in between throws instead of pairing one
    // file's size with another's digest.
    return PayloadFacts{static_cast<std::uint64_t>(status.st_size), hashFileAt(AT_FDCWD, payloadPath, status).sha256};
}

} // namespace

VerifiedPackage verify(int descriptor, const SealTrust& trust)
{
    struct stat status { };
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        throw SealError("the package is not a regular file");
    }
    const auto fileSize = static_cast<std::uint64_t>(status.st_size);
    // Fifteen bytes: the eleven of the magic followed by the four length bytes.
    std::array<char, 15> head{};
    if (fileSize < head.size()) {
        throw SealError("the package is cut short");
    }
    readExactlyAt(descriptor, head.data(), head.size(), 0);
    if (std::string_view(head.data(), magic.size()) != magic) {
        throw SealError("the file is not a package");
    }
    const auto* lengthBytes = reinterpret_cast<const unsigned char*>(head.data() + magic.size());
    // Big-endian: the bytes 00 00 01 00 give a manifest of 256 bytes.
    const std::uint32_t manifestLength = (std::uint32_t{lengthBytes[0]} << 24) | (std::uint32_t{lengthBytes[1]} << 16)
        | (std::uint32_t{lengthBytes[2]} << 8) | std::uint32_t{lengthBytes[3]};
    if (manifestLength == 0 || manifestLength > largestManifest) {
        throw SealError("the package manifest has an impossible length");
    }
    // Head, manifest, then the 64-byte signature: a 1000-byte manifest puts the payload at 15 +
    // 1000 + 64 = 1079.
    const std::uint64_t payloadOffset = head.size() + manifestLength + 64;
    if (fileSize < payloadOffset) {
        throw SealError("the package is cut short");
    }
    std::string manifestText(manifestLength, '\0');
    readExactlyAt(descriptor, manifestText.data(), manifestText.size(), head.size());
    std::array<std::uint8_t, 64> signature{};
    readExactlyAt(descriptor, signature.data(), signature.size(), head.size() + manifestLength);

    // Only the key id is read before the signature is checked, and only to pick which trusted key
    // to try; full decoding waits until the bytes verified.
    std::string keyID;
    try {
        const auto document = nlohmann::json::parse(manifestText);
        if (document.is_object() && document.contains("key_id") && document["key_id"].is_string()) {
            keyID = document["key_id"].get<std::string>();
        }
    } catch (const nlohmann::json::exception&) {
        throw SealError("the package manifest is not JSON");
    }
    const SealPublicKey* key = trust.keyNamed(keyID);
    if (key == nullptr) {
        throw SealError("the package was signed by a key that is not trusted");
    }
    // The signed message is the prefix, its trailing zero byte included, followed by the manifest
    // bytes exactly as stored, the same message writeSigned signs.
    std::string message(signaturePrefix);
    message += manifestText;
    if (!key->verify(message, signature)) {
        throw SealError("the package signature does not verify");
    }
    auto manifest = PackageManifest::decode(manifestText);
    if (!manifest) {
        throw SealError("the package manifest is malformed");
    }
    // The payload runs to the end of the file, so any extra or missing byte after the signature
    // fails here.
    if (manifest->payloadSize != fileSize - payloadOffset) {
        throw SealError("the package payload has another size than its manifest says");
    }
    const FileHash payload = hashFile(descriptor, payloadOffset, manifest->payloadSize);
    // A hash covering fewer bytes than the manifest names means the file ended while it was read.
    if (payload.size < manifest->payloadSize) {
        throw SealError("the package is cut short");
    }
    if (payload.size != manifest->payloadSize || payload.sha256 != manifest->payloadSHA256) {
        throw SealError("the package payload does not match its digest");
    }
    return VerifiedPackage{std::move(*manifest), payloadOffset};
}

void writeSigned(
    const std::string& path, std::string_view manifestText, const std::string& payloadPath, const SealPrivateKey& key)
{
    if (manifestText.empty() || manifestText.size() > largestManifest) {
        throw SealError("the package manifest has an impossible length");
    }
    std::string message(signaturePrefix);
    message += manifestText;
    const SealSignature signature = key.sign(message);

    const FileDescriptor payload(::open(payloadPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!payload) {
        throw SealError("cannot open the payload " + payloadPath);
    }
    const std::string temporary = path + ".partial";
    ::unlink(temporary.c_str());
    const FileDescriptor out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!out) {
        throw SealError("cannot write the package " + path + ": " + std::strerror(errno));
    }
    // The cast keeps every bit: the length was checked against largestManifest above.
    const auto length = static_cast<std::uint32_t>(manifestText.size());
    const unsigned char lengthBytes[4]
        = {static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
            static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
    writeAll(out.get(), magic.data(), magic.size());
    writeAll(out.get(), lengthBytes, sizeof lengthBytes);
    writeAll(out.get(), manifestText.data(), manifestText.size());
    writeAll(out.get(), signature.data(), signature.size());
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t count = ::read(payload.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            throw SealError("cannot read the payload " + payloadPath);
        }
        if (count == 0) {
            break;
        }
        writeAll(out.get(), buffer.data(), static_cast<std::size_t>(count));
    }
    // fsync comes before rename so the file that appears at `path` already holds all its bytes; on
    // failure the partial file stays at `temporary`.
    if (::fsync(out.get()) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        throw SealError("cannot write the package " + path + ": " + std::strerror(errno));
    }
}

void write(const std::string& path, PackageManifest manifest, const std::string& payloadPath, const SealPrivateKey& key)
{
    const PayloadFacts facts = hashPayload(payloadPath);
    // Set before encoding so the signed manifest carries the signer's id and the payload's
    // measured size and digest.
    manifest.keyID = key.publicKey().keyID();
    manifest.payloadSize = facts.size;
    manifest.payloadSHA256 = facts.sha256;
    writeSigned(path, manifest.encode(), payloadPath, key);
}

} // namespace tovrin::seal::PackageFile
