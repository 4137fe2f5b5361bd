#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tovrin::test {

// One entry of a hand-made tar archive, written as given (no checks).
struct CraftedEntry {
    enum class Kind { folder, file, symlink, hardlink, characterDevice, fifo };

    Kind kind = Kind::file;
    std::string path;
    std::string contents;
    // Link target (symlink) or linked path (hard link).
    std::string target;
    mode_t permissions = 0644;
    // Bytes of zeros appended to the contents (a large file that compresses to little).
    std::uint64_t zeros = 0;
};

// Writes the entries as a gzip-compressed tar to `path`.
void writeCraftedArchive(const std::string& path, const std::vector<CraftedEntry>& entries);

} // namespace tovrin::test
