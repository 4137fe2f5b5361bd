#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::seal {

// The signed description at the head of an update package: which bundle and version it
// carries, for which platform and architecture, signed by which key, and the payload's size,
// SHA-256, entry count and unpacked bytes.
struct PackageManifest {
    std::string identifier;
    std::string keyID;
    std::string version;
    std::string platform;
    std::string arch;
    std::uint64_t payloadSize = 0;
    std::string payloadSHA256;
    std::uint64_t unpackedBytes = 0;
    std::uint64_t entries = 0;

    // The manifest as compact JSON under the keys "identifier", "key_id", "version",
    // "platform", "arch", "payload_size", "payload_sha256", "unpacked_bytes", "entries".
    std::string encode() const;
    // The manifest from that JSON; none when a key is missing or of the wrong type, or the
    // digest or key id is not lower-case hex of its length. Other keys are ignored.
    static std::optional<PackageManifest> decode(std::string_view text);

    friend bool operator==(const PackageManifest&, const PackageManifest&) = default;
};

} // namespace tovrin::seal
