#include "platform/seal/PackageManifest.h"

#include "platform/seal/Sha256.h"

#include <nlohmann/json.hpp>

namespace tovrin::seal {

using nlohmann::json;

std::string PackageManifest::encode() const
{
    const json document{
        {"identifier", identifier},
        {"key_id", keyID},
        {"version", version},
        {"platform", platform},
        {"arch", arch},
        {"payload_size", payloadSize},
        {"payload_sha256", payloadSHA256},
        {"unpacked_bytes", unpackedBytes},
        {"entries", entries},
    };
    return document.dump();
}

std::optional<PackageManifest> PackageManifest::decode(std::string_view text)
{
    json document;
    try {
        document = json::parse(text);
    } catch (const json::exception&) {
        return std::nullopt;
    }
    if (!document.is_object()) {
        return std::nullopt;
    }
    const auto text_ = [&](const char* key) -> std::optional<std::string> {
        const auto found = document.find(key);
        if (found == document.end() || !found->is_string()) {
            return std::nullopt;
        }
        return found->get<std::string>();
    };
    const auto count = [&](const char* key) -> std::optional<std::uint64_t> {
        const auto found = document.find(key);
        if (found == document.end() || !found->is_number_unsigned()) {
            return std::nullopt;
        }
        return found->get<std::uint64_t>();
    };
    PackageManifest manifest;
    const auto identifier = text_("identifier");
    const auto keyID = text_("key_id");
    const auto version = text_("version");
    const auto platform = text_("platform");
    const auto arch = text_("arch");
    const auto payloadSHA256 = text_("payload_sha256");
    const auto payloadSize = count("payload_size");
    const auto unpackedBytes = count("unpacked_bytes");
    const auto entries = count("entries");
    if (!identifier || !keyID || !version || !platform || !arch || !payloadSHA256 || !payloadSize || !unpackedBytes
        || !entries || !isLowercaseHex(*keyID, 16) || !isLowercaseHex(*payloadSHA256, 64)) {
        return std::nullopt;
    }
    return PackageManifest{
        *identifier, *keyID, *version, *platform, *arch, *payloadSize, *payloadSHA256, *unpackedBytes, *entries};
}

} // namespace tovrin::seal
