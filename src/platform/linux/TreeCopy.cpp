/*
 * Copies a folder tree through descriptors. copyTree opens the source and the destination's parent
 * and creates the destination; copyFolder then walks each level with calls relative to open
 * folders, so no path is resolved through a link. Files are recreated with fresh modes, and links
 * are recreated from their target text. A throw anywhere inside makes copyTree remove the
 * destination and rethrow.
 */
#include "platform/linux/TreeCopy.h"

#include "platform/file/LocalFile.h"
#include "platform/linux/FileTree.h"
#include "platform/linux/PlatformError.h"
#include "platform/seal/BundleTree.h"
#include "platform/seal/SealError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace tovrin::platform {

using seal::FileDescriptor;

namespace {

void copyFile(int sourceFolder, int destinationFolder, const std::string& name, const struct stat& status)
{
    RegularFile in;
    try {
        in = openRegularFile(sourceFolder, name);
    } catch (const LocalFileError& failure) {
        throw PlatformError(failure.what());
    }
    // The name was stat'ed without following links and then opened; a different inode or device
    // means the item was replaced in between, so the copy stops.
    if (in.status.st_ino != status.st_ino || in.status.st_dev != status.st_dev) {
        throw PlatformError("cannot open " + name + ": it changed while it was copied");
    }
    // Only the owner's execute bit decides: a 0750 file becomes 0755, and a 0640 file becomes
    // 0644.
    const mode_t mode = (status.st_mode & S_IXUSR) != 0 ? 0755 : 0644;
    const FileDescriptor out(
        ::openat(destinationFolder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    // The mode given to openat is reduced by the umask, so fchmod sets it exactly; O_EXCL and
    // O_NOFOLLOW refuse an existing item or a link at the name.
    if (!out || ::fchmod(out.get(), mode) != 0) {
        failWithErrno("cannot make " + name);
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t count = ::read(in.descriptor.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            failWithErrno("cannot read " + name);
        }
        if (count == 0) {
            break;
        }
        if (!writeAll(out.get(), buffer.data(), static_cast<std::size_t>(count))) {
            failWithErrno("cannot write " + name);
        }
    }
    // The file's data reaches the disk before copyFolder flushes the folder holding it.
    if (::fsync(out.get()) != 0) {
        failWithErrno("cannot flush " + name);
    }
}

void copyFolder(int source, int destination)
{
    std::vector<std::string> names;
    try {
        names = seal::directoryEntries(source);
    } catch (const seal::SealError& error) {
        throw PlatformError(error.what());
    }
    for (const auto& name : names) {
        struct stat status { };
        if (::fstatat(source, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            failWithErrno("cannot read " + name);
        }
        if (S_ISDIR(status.st_mode)) {
            // mkdirat fails on an existing name, so a folder is never merged into one already in
            // the destination.
            if (::mkdirat(destination, name.c_str(), 0755) != 0) {
                failWithErrno("cannot make " + name);
            }
            const FileDescriptor from = openFolderAt(source, name);
            const FileDescriptor to = openFolderAt(destination, name);
            // As with files, fchmod undoes the umask's effect on the 0755 given to mkdirat.
            if (::fchmod(to.get(), 0755) != 0) {
                failWithErrno("cannot make " + name);
            }
            copyFolder(from.get(), to.get());
        } else if (S_ISREG(status.st_mode)) {
            copyFile(source, destination, name, status);
        } else if (S_ISLNK(status.st_mode)) {
            std::vector<char> target(4096);
            const ssize_t length = ::readlinkat(source, name.c_str(), target.data(), target.size());
            // An empty target, or one of 4096 bytes or more, fails; readlinkat writes no
            // terminating zero, so one is placed after the length read.
            if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
                failWithErrno("cannot read the link " + name);
            }
            target[static_cast<std::size_t>(length)] = '\0';
            if (::symlinkat(target.data(), destination, name.c_str()) != 0) {
                failWithErrno("cannot make the link " + name);
            }
        } else {
            throw PlatformError("the item " + name + " is no folder, file or link");
        }
    }
    // Flushing the folder after all its entries are made makes their names durable.
    if (::fsync(destination) != 0) {
        failWithErrno("cannot flush a folder");
    }
}

} // namespace

void copyTree(const std::string& source, const std::string& destination)
{
    const FileDescriptor from(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!from) {
        failWithErrno("cannot open " + source);
    }
    const FileDescriptor parent(::open(parentPath(destination).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) {
        failWithErrno("cannot open the folder of " + destination);
    }
    const std::string name = lastComponent(destination);
    // This runs before the try block: when the destination already exists it fails with nothing to
    // clean up, so an existing folder is never removed.
    if (::mkdirat(parent.get(), name.c_str(), 0755) != 0) {
        failWithErrno("cannot make " + destination);
    }
    try {
        const FileDescriptor to = openFolderAt(parent.get(), name);
        if (::fchmod(to.get(), 0755) != 0) {
            failWithErrno("cannot make " + destination);
        }
        copyFolder(from.get(), to.get());
        // Flushing the parent makes the new destination's own name durable.
        if (::fsync(parent.get()) != 0) {
            failWithErrno("cannot flush the folder of " + destination);
        }
    } catch (...) {
        try {
            removeTree(destination);
        } catch (const PlatformError&) {
            // The copy failed already; what is left stays in the staging folder.
        }
        throw;
    }
}

} // namespace tovrin::platform
