#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tovrin::platform {

// Bounds of one extraction: at most this many archive entries and file bytes.
struct ExtractionLimits {
    // Hard caps whatever a manifest says.
    static constexpr std::uint64_t largestEntryCount = 100000;
    static constexpr std::uint64_t largestByteCount = std::uint64_t{1} << 30;
    static constexpr std::size_t longestPath = 1024;
    static constexpr std::size_t deepestPath = 32;

    std::uint64_t entries = largestEntryCount;
    std::uint64_t bytes = largestByteCount;
};

// Unpacks a gzip-compressed tar into the empty folder `folder`, admitting only folders,
// regular files and relative links that stay inside "Tovrin.app/"; every path must lie under
// "Tovrin.app/" without "." or ".." parts, at most `longestPath` bytes and `deepestPath`
// components. Modes become 0755 (folders, executable files) or 0644; owners, permissions,
// ACLs, extended attributes and flags of the archive are not restored, and nothing is written
// through a link. More entries or bytes than `limits` allow fail. On failure everything
// extracted is removed and PlatformError is thrown.
//
// The archive is read from the descriptor's current offset to its end.
void extractPayload(int descriptor, const std::string& folder, const ExtractionLimits& limits);
// The same for an archive held in memory.
void extractPayload(const void* bytes, std::size_t size, const std::string& folder, const ExtractionLimits& limits);

} // namespace tovrin::platform
