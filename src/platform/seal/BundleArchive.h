#pragma once

#include <cstdint>
#include <string>

namespace tovrin::seal {

// Writes the payload of an update package: a gzip-compressed tar of the bundle folder at
// `bundlePath` whose one top-level item is "Tovrin.app/" (whatever the folder is called), with
// folders 0755, files 0755 or 0644 by their executable bit, links as links, no owners and
// fixed times. Throws SealError for anything else in the bundle.
struct BundleArchiveSummary {
    // Items in the archive, the top-level folder included.
    std::uint64_t entries = 0;
    // Bytes of all files together.
    std::uint64_t unpackedBytes = 0;
};
BundleArchiveSummary writeBundleArchive(const std::string& bundlePath, const std::string& payloadPath);

} // namespace tovrin::seal
