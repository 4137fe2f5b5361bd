#pragma once

#include "platform/file/FileDescriptor.h"
#include "platform/seal/Sha256.h"

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::seal {

// One item of a bundle as its seal lists it. Paths are relative to the bundle's root folder
// ("Contents/MacOS/Tovrin"); `executable` is the owner's execute bit of a file.
struct BundleItem {
    enum class Type { directory, file, symlink };

    std::string path;
    Type type = Type::file;
    bool executable = false;
    std::uint64_t size = 0;
    std::string sha256;
    std::string target;

    friend bool operator==(const BundleItem&, const BundleItem&) = default;
};

// Text of an item type as the seal writes it, and back (none for any other text).
const char* bundleItemTypeText(BundleItem::Type type) noexcept;
bool bundleItemTypeFromText(std::string_view text, BundleItem::Type& type) noexcept;

// An open descriptor, closed when it goes out of scope.
using FileDescriptor = platform::FileDescriptor;

// Opens a folder below `directory` without following a symbolic link at `name`; throws
// SealError when it is no folder or cannot be opened.
FileDescriptor openDirectoryAt(int directory, const std::string& name);

// The names in a folder (without "." and ".."), sorted bytewise.
std::vector<std::string> directoryEntries(int directory);

// What a walk hands its visitor: the folder holding the item, its name, its path relative to
// the walk's root and its own status (symbolic links not followed).
struct TreeEntry {
    int parent;
    const std::string& name;
    const std::string& path;
    const struct stat& status;
};

// Visits every item below the folder `root` in sorted order, a folder before its contents,
// never following a symbolic link. The visitor returns false to leave a folder's contents out.
// Paths start with `prefix` ("Contents" gives "Contents/MacOS"). Folders deeper than
// `maximumDepth` throw SealError.
void walkTree(
    int root, const std::string& prefix, const std::function<bool(const TreeEntry&)>& visit, int maximumDepth = 64);

// Reads the regular file `name` below `directory` without following a link, hashing while
// reading. Throws SealError when it is no longer the file `expected` describes.
FileHash hashFileAt(int directory, const std::string& name, const struct stat& expected);

// Whether a relative link at `linkPath` (relative to the bundle root) pointing to `target`
// stays inside the bundle when read as a path: not absolute, never above the root.
bool symlinkStaysInside(std::string_view linkPath, std::string_view target) noexcept;

} // namespace tovrin::seal
