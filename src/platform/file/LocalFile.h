#pragma once

#include "platform/file/FileDescriptor.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace tovrin::platform {

// Whether a symbolic link at the last component of a path is followed when a file is opened.
enum class LinkAtPath { refused, followed };

// How a file is opened: to read it, or to read and write it, made (with `openRegularFile`'s
// mode) when nothing is at the path.
enum class FileAccess { read, readWriteCreate };

// Why a local file was not opened or read.
class LocalFileError : public std::runtime_error {
public:
    enum class Reason {
        // The system refused the open (nothing there, no access, a link where none is taken…).
        cannotOpen,
        // Something other than a regular file is there: a folder, FIFO, socket or device.
        notRegularFile,
        // The file holds more than the reader's bound.
        tooLarge,
        // A read failed.
        cannotRead,
    };

    LocalFileError(Reason reason, int systemError, const std::string& what)
        : std::runtime_error(what)
        , reason_(reason)
        , systemError_(systemError)
    { }

    Reason reason() const noexcept { return reason_; }
    // The errno of the failed call; 0 when the file itself was refused.
    int systemError() const noexcept { return systemError_; }

private:
    Reason reason_;
    int systemError_;
};

// A regular file open on a descriptor, with its status as it was opened.
struct RegularFile {
    FileDescriptor descriptor;
    struct stat status { };
};

// Opens `name` (relative to the open folder `directory`, or to the working folder with
// AT_FDCWD) without ever blocking: a FIFO, socket or device at the path is neither waited for
// nor read. A symbolic link at the path is refused unless `links` says it is followed, and
// anything but a regular file is refused. With `FileAccess::readWriteCreate` a missing file is
// made with `mode` (narrowed by the umask). Throws LocalFileError (cannotOpen, notRegularFile).
RegularFile openRegularFile(int directory, const std::string& name, LinkAtPath links = LinkAtPath::refused,
    FileAccess access = FileAccess::read, mode_t mode = 0600);

// Reads up to `length` bytes at `offset` of the descriptor, again after an interruption: the
// count read, 0 at the file's end, or -1 with errno set.
ssize_t readAt(int descriptor, void* bytes, std::size_t length, std::uint64_t offset) noexcept;

// Writes all `length` bytes at the descriptor's offset, again after an interruption or a short
// write: true once all are written, false (errno set) when a write fails or writes nothing.
bool writeAll(int descriptor, const void* bytes, std::size_t length) noexcept;

// The whole content of the open regular file, from its start, when it holds at most `limit`
// bytes; throws LocalFileError (tooLarge, also for a file that grew past the bound since it
// was opened; cannotRead). `Buffer` is a byte container with `resize`, `data` and `size`
// (std::string, QByteArray).
template <typename Buffer>
Buffer readBounded(const RegularFile& file, std::uint64_t limit);

// Opens the regular file and reads it whole within `limit` (`openRegularFile`, `readBounded`).
template <typename Buffer>
Buffer readRegularFile(
    int directory, const std::string& name, std::uint64_t limit, LinkAtPath links = LinkAtPath::refused)
{
    return readBounded<Buffer>(openRegularFile(directory, name, links), limit);
}

namespace detail {
[[noreturn]] void throwTooLarge(std::uint64_t limit);
[[noreturn]] void throwCannotRead(int error);
} // namespace detail

template <typename Buffer>
Buffer readBounded(const RegularFile& file, std::uint64_t limit)
{
    using Size = decltype(Buffer().size());
    const auto announced = static_cast<std::uint64_t>(file.status.st_size);
    if (announced > limit) {
        detail::throwTooLarge(limit);
    }
    // One byte past the bound tells a file that grew beyond it since it was opened.
    Buffer data;
    data.resize(static_cast<Size>(announced + 1));
    std::uint64_t length = 0;
    while (length <= limit) {
        if (length == static_cast<std::uint64_t>(data.size())) {
            data.resize(static_cast<Size>(std::min<std::uint64_t>(2 * length, limit + 1)));
        }
        const ssize_t count = readAt(file.descriptor.get(), data.data() + length,
            static_cast<std::size_t>(static_cast<std::uint64_t>(data.size()) - length), length);
        if (count < 0) {
            detail::throwCannotRead(errno);
        }
        if (count == 0) {
            break;
        }
        length += static_cast<std::uint64_t>(count);
    }
    if (length > limit) {
        detail::throwTooLarge(limit);
    }
    data.resize(static_cast<Size>(length));
    return data;
}

} // namespace tovrin::platform
