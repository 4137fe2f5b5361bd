/*
 * Opens, reads and writes local files through descriptors, retrying each call cut short by a
 * signal. openRegularFile opens relative to a folder descriptor, checks the result with fstat and
 * returns the owned descriptor together with that status; readBounded in the header sizes its
 * first read from that status. Failures leave as LocalFileError, whose reason callers branch on,
 * and the two detail throwers let that header template throw without building the messages there.
 */
#include "platform/file/LocalFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tovrin::platform {

RegularFile openRegularFile(int directory, const std::string& name, LinkAtPath links, FileAccess access, mode_t mode)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one; O_CREAT is added only for write access, so mode
    // matters only then.
    int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    flags |= access == FileAccess::read ? O_RDONLY : O_RDWR | O_CREAT;
    if (links == LinkAtPath::refused) {
        flags |= O_NOFOLLOW;
    }
    int descriptor = -1;
    do {
        descriptor = ::openat(directory, name.c_str(), flags, mode);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        const int error = errno;
        // A folder opened for writing answers EISDIR, a socket ENXIO: something else is there.
        const auto reason = error == EISDIR || error == ENXIO ? LocalFileError::Reason::notRegularFile
                                                              : LocalFileError::Reason::cannotOpen;
        throw LocalFileError(reason, error, "cannot open " + name + ": " + std::strerror(error));
    }
    RegularFile file;
    // The descriptor is owned before fstat, so either throw below closes it.
    file.descriptor = FileDescriptor(descriptor);
    if (::fstat(descriptor, &file.status) != 0) {
        const int error = errno;
        throw LocalFileError(
            LocalFileError::Reason::cannotOpen, error, "cannot open " + name + ": " + std::strerror(error));
    }
    if (!S_ISREG(file.status.st_mode)) {
        throw LocalFileError(LocalFileError::Reason::notRegularFile, 0, name + " is no regular file");
    }
    return file;
}

ssize_t readAt(int descriptor, void* bytes, std::size_t length, std::uint64_t offset) noexcept
{
    ssize_t count = -1;
    do {
        // pread leaves the descriptor's own offset where it is, so this can be called at any
        // offset without a seek.
        count = ::pread(descriptor, bytes, length, static_cast<off_t>(offset));
    } while (count < 0 && errno == EINTR);
    return count;
}

bool writeAll(int descriptor, const void* bytes, std::size_t length) noexcept
{
    const auto* next = static_cast<const char*>(bytes);
    while (length > 0) {
        const ssize_t count = ::write(descriptor, next, length);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            // A write that writes nothing leaves errno unset, so EIO is set for the caller to
            // read.
            if (count == 0) {
                errno = EIO;
            }
            return false;
        }
        next += count;
        length -= static_cast<std::size_t>(count);
    }
    return true;
}

namespace detail {

void throwTooLarge(std::uint64_t limit)
{
    throw LocalFileError(
        LocalFileError::Reason::tooLarge, 0, "the file holds more than " + std::to_string(limit) + " bytes");
}

void throwCannotRead(int error)
{
    throw LocalFileError(
        LocalFileError::Reason::cannotRead, error, std::string("cannot read: ") + std::strerror(error));
}

} // namespace detail

} // namespace tovrin::platform
