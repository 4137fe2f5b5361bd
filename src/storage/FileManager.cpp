/*
 * Does the stores' file work with POSIX calls on Qt paths: bounded reads through the platform's
 * regular-file reader, whole-file replacement, listing, renaming and cleanup. Each atomic write
 * goes through replaceWhole, which creates an exclusive temporary file beside the target under the
 * name pattern that ownerOfTemporaryFile recognises, sets its permission bits, writes and flushes
 * it, and hands it to the virtual commit for the rename. The TemporaryFile guard removes that file
 * when a step fails. removeTemporaryLeftovers uses the same name pattern to delete what
 * interrupted writes left behind. The class keeps no state of its own.
 */
#include "storage/FileManager.h"

#include "model/Identifiers.h"
#include "model/JSONValue.h"
#include "platform/file/LocalFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovrin {

namespace {

// ".tmp-" and the six random characters that end a temporary file's name.
constexpr qsizetype temporarySuffixLength = 11;
// This must agree with the six characters counted in temporarySuffixLength, which is 5 for ".tmp-"
// plus 6.
constexpr int randomCharacters = 6;

// Checks code units by range, so non-ASCII letters and digits never pass.
bool isASCIILetterOrDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// The name of the file whose temporary file `entryName` is, or none.
std::optional<QString> ownerOfTemporaryFile(const QString& entryName)
{
    // Requires the leading dot and at least one character of owner name before the 11-character
    // suffix: ".b.tmp-abc123" (13 characters) passes the length test, and "..tmp-abc123" (12) does
    // not.
    if (entryName.size() <= temporarySuffixLength + 1 || !entryName.startsWith(QLatin1Char('.'))) {
        return std::nullopt;
    }
    const qsizetype suffixStart = entryName.size() - temporarySuffixLength;
    if (QStringView(entryName).mid(suffixStart, 5) != QLatin1String(".tmp-")) {
        return std::nullopt;
    }
    for (qsizetype i = suffixStart + 5; i < entryName.size(); ++i) {
        if (!isASCIILetterOrDigit(entryName[i])) {
            return std::nullopt;
        }
    }
    // For ".data.json.tmp-aB3x9Z" (21 characters) the suffix starts at index 10, and the owner is
    // the nine characters from index 1, "data.json".
    return entryName.mid(1, suffixStart - 1);
}

std::string systemError(int error)
{
    return std::strerror(error);
}

// Six random letters and digits.
QByteArray randomName()
{
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::array<std::uint8_t, randomCharacters> bytes{};
    // A failing random source becomes a FileError, which replaceWhole passes on as a failed write.
    if (fillSecureRandom(bytes) != 0) {
        throw FileError("no random source for a temporary file name");
    }
    QByteArray name;
    for (const std::uint8_t byte : bytes) {
        // sizeof counts the terminating NUL, so each byte is reduced modulo the 62 letters and
        // digits.
        name.append(alphabet[byte % (sizeof(alphabet) - 1)]);
    }
    return name;
}

// Closes the descriptor and removes the temporary file unless released.
class TemporaryFile {
public:
    TemporaryFile(int descriptor, QByteArray path)
        : descriptor_(descriptor)
        , path_(std::move(path))
    { }
    // Runs on every exit from replaceWhole once the guard exists: a throw closes the descriptor
    // and unlinks the unfinished temporary file.
    ~TemporaryFile()
    {
        close();
        if (!path_.isEmpty()) {
            ::unlink(path_.constData());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // 0, or the errno of the failed close.
    int close() noexcept
    {
        if (descriptor_ < 0) {
            return 0;
        }
        // The descriptor is marked closed even when close fails, so the destructor never closes it
        // a second time.
        const int result = ::close(descriptor_);
        descriptor_ = -1;
        return result == 0 ? 0 : errno;
    }
    // The file now belongs to its new name.
    void release() noexcept { path_.clear(); }

private:
    int descriptor_;
    QByteArray path_;
};

} // namespace

std::shared_ptr<const FileManager> FileManager::standard()
{
    // A function-local static is initialised once and thread-safely, so every caller shares the
    // same instance.
    static const auto shared = std::make_shared<const FileManager>();
    return shared;
}

QString FileManager::applicationDataFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (folder.isEmpty()) {
        // This is the fallback when Qt reports no writable location.
        folder = QDir::homePath() + QStringLiteral("/.local/share");
    }
    return folder;
}

void FileManager::createDirectories(const QString& path) const
{
    if (!QDir().mkpath(path)) {
        throw FileError("could not create the folder " + path.toStdString());
    }
}

std::optional<JSONValue> FileManager::readJSON(const QString& path, qint64 maximumBytes) const
{
    // read refuses a link at the path by default, so readJSON never parses a file reached through
    // one.
    const auto data = read(path, maximumBytes);
    if (!data) {
        return std::nullopt;
    }
    return JSONValue::tryParse(std::string_view(data->constData(), static_cast<std::size_t>(data->size())));
}

void FileManager::writeJSON(const QString& path, const JSONValue& value, qint64 maximumBytes) const
{
    const std::string text = value.dumpPretty();
    // The size is checked before any file is touched, so an oversized text leaves the existing
    // file as it was.
    if (text.size() > static_cast<std::size_t>(maximumBytes)) {
        throw FileError("could not write " + path.toStdString() + ": " + std::to_string(text.size())
            + " bytes, more than the " + std::to_string(maximumBytes) + " its reader takes");
    }
    writeAtomically(path, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

bool FileManager::fileExists(const QString& path) const
{
    return QFileInfo::exists(path);
}

std::optional<QByteArray> FileManager::read(const QString& path, qint64 maximumBytes, LinkAtPath links) const
{
    // A negative bound is refused here, because the cast to std::uint64_t below would turn it into
    // a huge limit.
    if (maximumBytes < 0) {
        return std::nullopt;
    }
    try {
        // Only platform::LocalFileError is turned into none. The path goes through
        // QFile::encodeName, so the system receives the name in its own file-name encoding.
        return platform::readRegularFile<QByteArray>(AT_FDCWD, QFile::encodeName(path).toStdString(),
            static_cast<std::uint64_t>(maximumBytes),
            links == LinkAtPath::refused ? platform::LinkAtPath::refused : platform::LinkAtPath::followed);
    } catch (const platform::LocalFileError&) {
        return std::nullopt;
    }
}

void FileManager::writeAtomically(const QString& path, const QByteArray& data) const
{
    replaceWhole(path, data, false);
}

void FileManager::writeAtomicallyOwnerOnly(const QString& path, const QByteArray& data) const
{
    replaceWhole(path, data, true);
}

void FileManager::replaceWhole(const QString& path, const QByteArray& data, bool ownerOnly) const
{
    const QFileInfo target(path);
    const std::string shownPath = path.toStdString();
    const QByteArray encodedTarget = QFile::encodeName(path);
    // For "/data/b.json" the prefix is "/data/.b.json.tmp-". The temporary file therefore sits in
    // the target's folder and on its file system, as rename(2) needs.
    const QByteArray prefix
        = QFile::encodeName(target.path() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".tmp-"));

    // A fresh name of our own; O_EXCL and O_NOFOLLOW never open what someone else put there.
    int descriptor = -1;
    QByteArray temporaryPath;
    // EEXIST means the random name was already taken, so a new name is drawn, up to 100 times.
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
        temporaryPath = prefix + randomName();
        descriptor = ::open(
            temporaryPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, ownerOnly ? 0600 : 0666);
        // Any open failure other than a taken name ends the write at once.
        if (const int error = errno; descriptor < 0 && error != EEXIST) {
            throw FileError("could not write " + shownPath + ": " + systemError(error));
        }
    }
    if (descriptor < 0) {
        throw FileError("could not write " + shownPath + ": no free temporary name");
    }
    // From here the guard owns the descriptor and the path, so every throw below closes and
    // unlinks the temporary file.
    TemporaryFile temporary(descriptor, temporaryPath);

    // The permission bits of the file being replaced (not of what a link there points to).
    // An owner-only file stays exactly 0600 (the creation mode is narrowed by the umask).
    struct stat existing { };
    // fchmod sets exactly 0600 and restores whatever the umask removed at creation. Otherwise
    // lstat looks at the target entry itself. Only a regular file lends its bits, masked to 07777
    // so the file-type bits are dropped. A failed copy is ignored and leaves the umask-narrowed
    // 0666.
    if (ownerOnly) {
        if (::fchmod(descriptor, 0600) != 0) {
            const int error = errno;
            throw FileError("could not write " + shownPath + ": " + systemError(error));
        }
    } else if (::lstat(encodedTarget.constData(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        ::fchmod(descriptor, existing.st_mode & 07777);
    }

    const char* bytes = data.constData();
    std::size_t left = static_cast<std::size_t>(data.size());
    // write(2) may accept fewer bytes than asked, so the loop advances by what was written, and
    // EINTR retries the same chunk.
    while (left > 0) {
        const ssize_t written = ::write(descriptor, bytes, left);
        if (written < 0) {
            const int error = errno;
            if (error == EINTR) {
                continue;
            }
            throw FileError("could not write " + shownPath + ": " + systemError(error));
        }
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
    // fsync comes before the rename, so the new name never points at data that is still only in
    // memory.
    if (::fsync(descriptor) != 0) {
        const int error = errno;
        throw FileError("could not write " + shownPath + ": " + systemError(error));
    }
    // A failed close can report a write error, so it fails the whole write.
    if (const int error = temporary.close(); error != 0) {
        throw FileError("could not write " + shownPath + ": " + systemError(error));
    }

    // errno is cleared because an overriding commit may fail without setting it, and the message
    // then carries no system text.
    errno = 0;
    if (!commit(QFile::decodeName(temporaryPath), path)) {
        const int error = errno;
        throw FileError("could not replace " + shownPath + (error != 0 ? ": " + systemError(error) : std::string()));
    }
    // After a successful rename the temporary name no longer exists, and releasing keeps the
    // destructor from unlinking that name. A failed commit throws before this point, so the
    // temporary file is removed.
    temporary.release();

    // The rename itself reaches the disk with the folder's entries.
    const int folder = ::open(QFile::encodeName(target.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure to open or flush the folder is ignored, because the replacement has already
    // happened.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

bool FileManager::commit(const QString& temporaryPath, const QString& path) const
{
    // rename(2) atomically replaces any entry at the target, a symbolic link included, without
    // following it.
    return ::rename(QFile::encodeName(temporaryPath).constData(), QFile::encodeName(path).constData()) == 0;
}

bool FileManager::isTemporaryFileOf(const QString& entryName, const QString& fileName)
{
    // A name that is not a temporary file yields none, which never equals a QString, so the answer
    // is false.
    return ownerOfTemporaryFile(entryName) == fileName;
}

int FileManager::removeTemporaryLeftovers(
    const QString& folder, const std::function<bool(const QString&)>& isOwnFile) const
{
    int removed = 0;
    // Hidden entries must be listed, because every temporary name begins with a dot.
    const QStringList names
        = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& name : names) {
        const auto owner = ownerOfTemporaryFile(name);
        if (!owner || !isOwnFile(*owner)) {
            continue;
        }
        const QString entry = QDir(folder).filePath(name);
        struct stat status { };
        // lstat does not follow links, so a matching name that is a link, a folder or anything
        // other than a regular file is skipped, as is an entry that has vanished.
        if (::lstat(QFile::encodeName(entry).constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
            continue;
        }
        // remove is virtual, and only the entries it reports as removed are counted.
        if (remove(entry)) {
            ++removed;
        }
    }
    return removed;
}

int FileManager::removeTemporaryLeftovers(const QString& path) const
{
    const QFileInfo file(path);
    const QString fileName = file.fileName();
    // Searches the folder part of the path and accepts only temporary files whose owner is exactly
    // this file's name.
    return removeTemporaryLeftovers(file.path(), [&fileName](const QString& owner) { return owner == fileName; });
}

std::vector<FileManager::Entry> FileManager::list(const QString& folder) const
{
    std::vector<Entry> entries;
    QDir dir(folder);
    // A folder that does not exist yields an empty list rather than an error.
    if (!dir.exists()) {
        return entries;
    }
    const QFileInfoList infos
        = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    entries.reserve(static_cast<std::size_t>(infos.size()));
    for (const QFileInfo& info : infos) {
        // An invalid time becomes none rather than an invalid QDateTime.
        const QDateTime modified = info.fileTime(QFileDevice::FileModificationTime);
        entries.push_back(
            {info.fileName(), info.filePath(), modified.isValid() ? std::optional<QDateTime>(modified) : std::nullopt});
    }
    return entries;
}

bool FileManager::moveAside(const QString& path, const QString& newPath) const
{
    // The entry itself moves, whatever it is (a link stays a link), and only when nothing at
    // all lies at the new name: a link there, even one that leads nowhere, is never replaced
    // or written through. (Qt's rename copies the file through such a link when it cannot
    // rename.)
    const QByteArray from = QFile::encodeName(path);
    const QByteArray to = QFile::encodeName(newPath);
    // RENAME_NOREPLACE makes the kernel refuse with EEXIST when anything occupies the new name,
    // and the check and the rename happen in one step.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // EINVAL or ENOSYS mean the file system or kernel lacks RENAME_NOREPLACE. Every other error,
    // EEXIST included, is a plain failure.
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // A file system that cannot refuse to replace: look first.
    struct stat existing { };
    // Only ENOENT from lstat shows the name is free. An existing entry (a dangling link included)
    // or any other lstat error refuses the move.
    if (::lstat(to.constData(), &existing) == 0 || errno != ENOENT) {
        return false;
    }
    return ::rename(from.constData(), to.constData()) == 0;
}

bool FileManager::remove(const QString& path) const
{
    // QFile::remove returns false when the file is missing or cannot be removed.
    return QFile::remove(path);
}

} // namespace tovrin
