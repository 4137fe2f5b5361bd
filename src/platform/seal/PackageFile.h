#pragma once

#include "platform/seal/PackageManifest.h"
#include "platform/seal/SealKey.h"
#include "platform/seal/SealTrust.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tovrin::seal {

// The update package ".tovrinpkg": the magic "TOVRINPKG1\n", the manifest's length as four
// big-endian bytes (at most 16384), the manifest JSON, the Ed25519 signature of
// `signaturePrefix` followed by the manifest bytes, then the payload (a gzip-compressed tar
// whose one top-level item is "Tovrin.app/").
namespace PackageFile {

inline constexpr std::string_view magic = "TOVRINPKG1\n";
inline constexpr std::string_view signaturePrefix{"tovrin-package-v1\0", 18};
inline constexpr std::uint32_t largestManifest = 16384;

// A package whose signature verified under a trusted key and whose payload matched the
// manifest's size and SHA-256: where its payload starts in the file.
struct VerifiedPackage {
    PackageManifest manifest;
    std::uint64_t payloadOffset = 0;
};

// Reads the package open at `descriptor` from its start: magic, manifest length, manifest,
// signature under the trusted key its manifest names, payload size (the file's size less the
// header) and the payload's SHA-256, streamed. Throws SealError at the first check that fails.
// The descriptor's offset is left anywhere.
VerifiedPackage verify(int descriptor, const SealTrust& trust);

// Writes a package at `path` (temporary file + rename): the manifest text exactly as given,
// signed by `key`, followed by the bytes of the file `payloadPath`.
void writeSigned(
    const std::string& path, std::string_view manifestText, const std::string& payloadPath, const SealPrivateKey& key);

// Writes a package of the payload file with a manifest made from `manifest`, whose key id,
// payload size and payload SHA-256 are filled in here from `key` and the payload.
void write(
    const std::string& path, PackageManifest manifest, const std::string& payloadPath, const SealPrivateKey& key);

} // namespace PackageFile

} // namespace tovrin::seal
