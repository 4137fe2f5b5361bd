/*
 * Removes, write-protects and flushes folder trees with the *at calls on open folder descriptors,
 * so each step below the starting point works in a folder already opened instead of resolving a
 * path again. The public functions open a parent or the folder itself and pass its descriptor and
 * a name to recursive helpers: removeAt and removeInside call each other depth first, and
 * makeReadOnlyAt calls itself. Failures become PlatformError with the errno text, and SealError
 * from listing a folder is converted to it.
 */
#include "platform/linux/FileTree.h"

#include "platform/linux/PlatformError.h"
#include "platform/seal/BundleTree.h"
#include "platform/seal/SealError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tovrin::platform {

using seal::FileDescriptor;

// Reads errno, so it must run right after the failing call, before anything else can change it.
void failWithErrno(const std::string& what)
{
    throw PlatformError(what + ": " + std::strerror(errno));
}

FileDescriptor openFolderAt(int parent, const std::string& name)
{
    FileDescriptor folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        failWithErrno("cannot open " + name);
    }
    return folder;
}

namespace {

void removeInside(int folder);

// An item that is gone at the lookup or at the unlink counts as removed, so a tree shrinking while
// this runs is no error.
void removeAt(int parent, const std::string& name)
{
    struct stat status { };
    if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return;
        }
        failWithErrno("cannot read " + name);
    }
    if (S_ISDIR(status.st_mode)) {
        const FileDescriptor folder = openFolderAt(parent, name);
        // Owner write and search bits come back first: a folder left read-only, as makeReadOnly
        // leaves it, would refuse the removal of its entries.
        if (::fchmod(folder.get(), 0700) != 0) {
            failWithErrno("cannot make " + name + " writable");
        }
        removeInside(folder.get());
        if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            failWithErrno("cannot remove " + name);
        }
    } else if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT) {
        failWithErrno("cannot remove " + name);
    }
}

void removeInside(int folder)
{
    try {
        for (const auto& name : seal::directoryEntries(folder)) {
            removeAt(folder, name);
        }
    } catch (const seal::SealError& error) {
        throw PlatformError(error.what());
    }
}

void makeReadOnlyAt(int parent, const std::string& name)
{
    struct stat status { };
    if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        failWithErrno("cannot read " + name);
    }
    // Links are skipped, so nothing outside the tree is reached through one.
    if (S_ISLNK(status.st_mode)) {
        return;
    }
    const bool isFolder = S_ISDIR(status.st_mode);
    // For anything but a folder, O_NONBLOCK keeps a FIFO in the tree from blocking the open.
    const FileDescriptor item(
        ::openat(parent, name.c_str(), (isFolder ? O_DIRECTORY : O_NONBLOCK) | O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!item) {
        failWithErrno("cannot open " + name);
    }
    if (isFolder) {
        try {
            for (const auto& child : seal::directoryEntries(item.get())) {
                makeReadOnlyAt(item.get(), child);
            }
        } catch (const seal::SealError& error) {
            throw PlatformError(error.what());
        }
        // The mask 07555 keeps the special, read and execute bits and drops every write bit: 0755
        // becomes 0555 and 0644 becomes 0444.
        if (::fchmod(item.get(), status.st_mode & 07555) != 0) {
            failWithErrno("cannot make " + name + " read-only");
        }
    } else if (::fchmod(item.get(), status.st_mode & 07555) != 0) {
        failWithErrno("cannot make " + name + " read-only");
    }
}

} // namespace

std::string parentPath(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    // "a" gives ".", "/a" gives "/" and "/a/b" gives "/a".
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

std::string lastComponent(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void removeTree(const std::string& path)
{
    // Only the last component is kept from being followed; the parent opens as its path resolves.
    // A missing parent leaves nothing to remove.
    const FileDescriptor parent(::open(parentPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) {
        if (errno == ENOENT) {
            return;
        }
        failWithErrno("cannot open the folder of " + path);
    }
    removeAt(parent.get(), lastComponent(path));
}

void removeContents(const std::string& path)
{
    // O_NOFOLLOW refuses a link at the path itself, so the contents of a link's target are never
    // removed.
    const FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        failWithErrno("cannot open " + path);
    }
    removeInside(folder.get());
}

void makeReadOnly(const std::string& path)
{
    const FileDescriptor parent(::open(parentPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) {
        failWithErrno("cannot open the folder of " + path);
    }
    makeReadOnlyAt(parent.get(), lastComponent(path));
}

void syncDirectory(const std::string& path)
{
    const FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder || ::fsync(folder.get()) != 0) {
        failWithErrno("cannot flush " + path);
    }
}

} // namespace tovrin::platform
