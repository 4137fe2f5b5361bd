#include "app/launch/InstanceLock.h"

#include "platform/file/LocalFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovrin {

namespace {

// How often `take` opens the path again after it set something aside or found the path changed
// under its new lock, before it gives up.
constexpr int lockAttempts = 4;
// How long a start waits for the folder while another start sets something aside in it.
constexpr int setAsideWaitMs = 2000;

// What lies at a path, for a sentence on standard error.
const char* describeFileType(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFIFO:
        return "a FIFO";
    case S_IFDIR:
        return "a folder";
    case S_IFSOCK:
        return "a socket";
    case S_IFLNK:
        return "a symbolic link";
    case S_IFCHR:
    case S_IFBLK:
        return "a device";
    default:
        return "something";
    }
}

// Whether the open failed because something other than a regular file lies at the path: a
// folder, FIFO, socket or device (refused as such) or a symbolic link (ELOOP).
bool isNoLockFile(const platform::LocalFileError& error)
{
    using Reason = platform::LocalFileError::Reason;
    return error.reason() == Reason::notRegularFile
        || (error.reason() == Reason::cannotOpen && error.systemError() == ELOOP);
}

// Renames what lies at `path`, unless it is a regular file by now, to a fresh name beside it
// ("<name>.aside-<hex>", never replacing anything), told in one line on standard error; false
// when it cannot. Two starts never set aside one after the other (the second would move away
// the lock file the first has just made): each looks and moves under a lock on the folder.
bool setAside(const QString& path)
{
    const QByteArray from = QFile::encodeName(path);
    platform::FileDescriptor folder(
        ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) {
        // Held by another start only while it sets something aside; a folder that some other
        // program keeps locked delays the start but does not stop it.
        QElapsedTimer waited;
        waited.start();
        while (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR)
            && waited.elapsed() < setAsideWaitMs) {
            QThread::msleep(10);
        }
    }
    struct stat status { };
    if (::lstat(from.constData(), &status) != 0) {
        // Gone already (set aside by another start): the path is opened again.
        return errno == ENOENT;
    }
    if (S_ISREG(status.st_mode)) {
        return true;
    }
    int error = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QByteArray to
            = from + ".aside-" + QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0');
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
            qWarning("The instance lock's path held %s, not a regular file; it is set aside as %s.",
                describeFileType(status.st_mode), qPrintable(QFileInfo(QFile::decodeName(to)).fileName()));
            return true;
        }
        error = errno;
        if (error == ENOENT) {
            return true;
        }
        if (error != EEXIST) {
            break;
        }
    }
    qWarning("The instance lock's path holds %s, not a regular file, and it cannot be set aside: %s",
        describeFileType(status.st_mode), std::strerror(error));
    return false;
}

} // namespace

std::optional<FileIdentity> identityAtPath(const QString& path)
{
    struct stat status { };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return std::nullopt;
    }
    return FileIdentity{status.st_dev, status.st_ino};
}

InstanceLock::InstanceLock(QString path)
    : path_(std::move(path))
{ }

InstanceLock::Outcome InstanceLock::take()
{
    release();
    failure_.clear();
    const std::string path = QFile::encodeName(path_).toStdString();
    for (int attempt = 0; attempt < lockAttempts; ++attempt) {
        platform::RegularFile file;
        try {
            file = platform::openRegularFile(
                AT_FDCWD, path, platform::LinkAtPath::refused, platform::FileAccess::readWriteCreate, 0600);
        } catch (const platform::LocalFileError& error) {
            if (!isNoLockFile(error)) {
                failure_ = QString::fromLocal8Bit(error.what());
                return Outcome::failed;
            }
            if (!setAside(path_)) {
                failure_ = QStringLiteral("what lies at its path cannot be set aside");
                return Outcome::failed;
            }
            continue;
        }
        int locked = -1;
        do {
            locked = ::flock(file.descriptor.get(), LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            if (errno == EWOULDBLOCK) {
                return Outcome::held;
            }
            failure_ = QStringLiteral("cannot lock: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return Outcome::failed;
        }
        // The path may have been removed or replaced between the open and the lock (by a start
        // that set something aside, by a cleaner): a lock on a file no longer there keeps nobody
        // out, so the path is opened again.
        const FileIdentity identity{file.status.st_dev, file.status.st_ino};
        if (identityAtPath(path_) != identity) {
            continue;
        }
        file_ = std::move(file.descriptor);
        identity_ = identity;
        return Outcome::taken;
    }
    failure_ = QStringLiteral("its path keeps changing");
    return Outcome::failed;
}

bool InstanceLock::holds() const
{
    return file_ && identity_ && identityAtPath(path_) == identity_;
}

void InstanceLock::describeHolder()
{
    if (!file_) {
        return;
    }
    // QLockFile's lines, so that people and Qt read it alike; nothing here decides anything.
    const QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + '\n'
        + QCoreApplication::applicationName().toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
    if (::ftruncate(file_.get(), 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(file_.get(), text.constData(), std::size_t(text.size()), 0);
    }
}

void InstanceLock::release()
{
    file_ = platform::FileDescriptor();
    identity_.reset();
}

void InstanceLock::removeAndRelease()
{
    // Removed while still held: a start that has opened it meanwhile finds, once it holds it,
    // that it is no longer at the path and opens the path again.
    if (holds()) {
        ::unlink(QFile::encodeName(path_).constData());
    }
    release();
}

} // namespace tovrin
