/*
 * Walks a bundle folder through open descriptors rather than paths. directoryEntries lists a
 * folder in sorted order, and walkTree recurses through walkFolder, handing each item's unfollowed
 * status to a visitor. openDirectoryAt and hashFileAt reopen an item without following a link, and
 * the callers compare its device and inode with what the walk saw, so an item swapped in between
 * throws SealError. symlinkStaysInside judges a link target as text only.
 */
#include "platform/seal/BundleTree.h"

#include "platform/file/LocalFile.h"
#include "platform/seal/SealError.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tovrin::seal {

const char* bundleItemTypeText(BundleItem::Type type) noexcept
{
    switch (type) {
    case BundleItem::Type::directory:
        return "directory";
    case BundleItem::Type::file:
        return "file";
    case BundleItem::Type::symlink:
        return "symlink";
    }
    // Reached only for a value outside the three enumerators, which is then written as a file.
    return "file";
}

bool bundleItemTypeFromText(std::string_view text, BundleItem::Type& type) noexcept
{
    if (text == "directory") {
        type = BundleItem::Type::directory;
    } else if (text == "file") {
        type = BundleItem::Type::file;
    } else if (text == "symlink") {
        type = BundleItem::Type::symlink;
    } else {
        return false;
    }
    return true;
}

FileDescriptor openDirectoryAt(int directory, const std::string& name)
{
    // O_NOFOLLOW makes a link at `name` fail to open rather than lead elsewhere, and O_DIRECTORY
    // makes anything but a folder fail.
    FileDescriptor descriptor(::openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!descriptor) {
        throw SealError("cannot open the folder " + name + ": " + std::strerror(errno));
    }
    return descriptor;
}

std::vector<std::string> directoryEntries(int directory)
{
    // A second descriptor for the same folder, because fdopendir takes over the descriptor it gets
    // and closedir closes it; the caller's `directory` stays open with its position untouched.
    const int copy = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) {
        throw SealError(std::string("cannot list a folder: ") + std::strerror(errno));
    }
    DIR* stream = ::fdopendir(copy);
    if (stream == nullptr) {
        ::close(copy);
        throw SealError(std::string("cannot list a folder: ") + std::strerror(errno));
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure, so errno is cleared before each call
    // and read afterwards to tell the two apart.
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
        errno = 0;
    }
    const int error = errno;
    ::closedir(stream);
    if (error != 0) {
        throw SealError(std::string("cannot list a folder: ") + std::strerror(error));
    }
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

void walkFolder(int folder, const std::string& prefix, const std::function<bool(const TreeEntry&)>& visit, int depth,
    int maximumDepth)
{
    // The root is depth 1, so with the default of 64 a folder 65 levels down throws.
    if (depth > maximumDepth) {
        throw SealError("folders nest too deeply at " + prefix);
    }
    for (const auto& name : directoryEntries(folder)) {
        struct stat status { };
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            throw SealError("cannot read " + prefix + "/" + name + ": " + std::strerror(errno));
        }
        const std::string path = prefix + "/" + name;
        const bool descend = visit(TreeEntry{folder, name, path, status});
        if (descend && S_ISDIR(status.st_mode)) {
            const FileDescriptor child = openDirectoryAt(folder, name);
            struct stat opened { };
            // The folder could be replaced between fstatat and openat; matching inode and device
            // ensures the recursion reads the folder the visitor was shown.
            if (::fstat(child.get(), &opened) != 0 || opened.st_ino != status.st_ino
                || opened.st_dev != status.st_dev) {
                throw SealError("the folder " + path + " changed while it was read");
            }
            walkFolder(child.get(), path, visit, depth + 1, maximumDepth);
        }
    }
}

} // namespace

void walkTree(int root, const std::string& prefix, const std::function<bool(const TreeEntry&)>& visit, int maximumDepth)
{
    walkFolder(root, prefix, visit, 1, maximumDepth);
}

FileHash hashFileAt(int directory, const std::string& name, const struct stat& expected)
{
    platform::RegularFile file;
    try {
        file = platform::openRegularFile(directory, name);
    } catch (const platform::LocalFileError& failure) {
        if (failure.reason() == platform::LocalFileError::Reason::notRegularFile) {
            throw SealError("the file " + name + " changed while it was read");
        }
        // Any other open failure keeps its message but becomes a SealError.
        throw SealError(failure.what());
    }
    // The file is reopened by name, so it must still be the one the walk recorded or the digest
    // would describe another file.
    if (file.status.st_ino != expected.st_ino || file.status.st_dev != expected.st_dev) {
        throw SealError("the file " + name + " changed while it was read");
    }
    return hashFile(file.descriptor.get());
}

bool symlinkStaysInside(std::string_view linkPath, std::string_view target) noexcept
{
    if (target.empty() || target.front() == '/') {
        return false;
    }
    // The folder that holds the link, as a count of components below the root.
    std::size_t depth = static_cast<std::size_t>(std::count(linkPath.begin(), linkPath.end(), '/'));
    std::size_t start = 0;
    // The link's own folder starts the depth; "..", empty and "." components move it up, nowhere
    // and nowhere, others one down. For "Contents/Frameworks/A" depth starts at 2: "../../x"
    // passes, while "../../../x" meets depth 0 at its third ".." and fails. The `<=` keeps the
    // component after the last slash.
    while (start <= target.size()) {
        const std::size_t end = std::min(target.find('/', start), target.size());
        const std::string_view component = target.substr(start, end - start);
        if (component == "..") {
            if (depth == 0) {
                return false;
            }
            --depth;
        } else if (!component.empty() && component != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

} // namespace tovrin::seal
