#pragma once

#include "platform/file/FileDescriptor.h"

#include <QString>

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>

namespace tovrin {

// The device and inode of a file: what a path leads to, told apart from what it says.
using FileIdentity = std::pair<dev_t, ino_t>;

// The instance lock: an advisory lock (flock) held on a regular file at a fixed path. The kernel
// decides who holds it and drops it when its holder ends, so nothing the file says (a process
// id, a host) is ever read or believed, and no file is taken over by its age. Qt's QLockFile
// holds flock on its file too, so a holder of that kind is seen as the holder as well. Anything
// but a regular file at the path (a FIFO, a folder, a socket, a symbolic link) is set aside
// beside it first.
class InstanceLock {
public:
    // How `take` ended.
    enum class Outcome {
        // This process holds the lock on the file now at the path.
        taken,
        // A live process holds it.
        held,
        // No lock can be taken there (no folder, no access, nothing can be set aside).
        failed,
    };

    // The lock of the file at `path`.
    explicit InstanceLock(QString path);

    // Opens the file at the path without following a link or blocking (made with mode 0600 when
    // missing) and locks it without waiting; anything but a regular file there is set aside
    // first, with one line on standard error. Lets go of a lock held before.
    Outcome take();
    // Why the last `take` failed, for people.
    QString failure() const { return failure_; }
    // Whether this process holds the lock and the path still leads to the file it holds.
    bool holds() const;
    // Writes who holds the lock into its file, for people only: process id, program and host.
    void describeHolder();
    // Lets go of the lock; the file stays.
    void release();
    // Removes the file when the path still leads to it, then lets go of the lock.
    void removeAndRelease();

private:
    QString path_;
    platform::FileDescriptor file_;
    // The held file's identity, as it was opened.
    std::optional<FileIdentity> identity_;
    QString failure_;
};

// The identity of what lies at `path` itself (a link is not followed), or none.
std::optional<FileIdentity> identityAtPath(const QString& path);

} // namespace tovrin
