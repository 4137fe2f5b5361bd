#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tovrin {

class JSONValue;

// A file-system failure of a store: creating a folder, encoding or writing a file.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file work of the stores. Stateless and safe to use from any thread; the stores take
// one so that tests can watch or break the writes.
class FileManager {
public:
    virtual ~FileManager() = default;

    // The shared default instance.
    static std::shared_ptr<const FileManager> standard();

    // The user's application data folder (~/.local/share), even when the system names none.
    static QString applicationDataFolder();

    // Creates the folder with every missing parent. Throws FileError.
    void createDirectories(const QString& path) const;

    bool fileExists(const QString& path) const;

    // The largest file any store writes or reads: a session file (see `SessionStore`).
    static constexpr qint64 largestStoreFile = 16 * 1024 * 1024;

    // Whether `read` follows a symbolic link at the path itself (links among the folders
    // above it are always followed).
    enum class LinkAtPath { refused, followed };

    // The whole file at `path` when it is a regular file of at most `maximumBytes` bytes;
    // none when it is missing, cannot be read, is larger, or is anything but a regular file
    // (a folder, a FIFO, a socket, a device, or a symbolic link unless `links` follows it).
    // The file is opened non-blocking, so nothing at the path can make the read wait for a
    // writer, and at most `maximumBytes` + 1 bytes are ever read, so nothing at the path can
    // make it run on or hold more than that.
    std::optional<QByteArray> read(
        const QString& path, qint64 maximumBytes = largestStoreFile, LinkAtPath links = LinkAtPath::refused) const;

    // Replaces the directory entry at `path` as a whole: writes the temporary file
    // `.<name>.tmp-XXXXXX` (six random letters and digits) beside it, flushes it to the disk
    // and renames it over `path` with rename(2). A crash leaves the old or the new file,
    // never a torn one, and a symbolic link at `path` is replaced, never written through;
    // the folder itself is used as it is (it may be a link). An existing regular file's
    // permission bits carry over. The folder must exist. Throws FileError.
    virtual void writeAtomically(const QString& path, const QByteArray& data) const;

    // As `writeAtomically`, for a file that is the user's alone: the new file is created
    // readable and writable by its owner only (0600), whatever lay at the path, so that its
    // text is never in a file others may open, not even before it is complete.
    void writeAtomicallyOwnerOnly(const QString& path, const QByteArray& data) const;

    // The file read as one JSON text (see `read`, a link at the path refused); none when it
    // is missing, unreadable, larger than `maximumBytes` or not JSON.
    std::optional<JSONValue> readJSON(const QString& path, qint64 maximumBytes = largestStoreFile) const;

    // Writes the value as the client's files are written (pretty-printed, sorted keys),
    // atomically as `writeAtomically`. A text longer than `maximumBytes` is not written, so
    // that no store writes a file that its own read would refuse. Throws FileError.
    void writeJSON(const QString& path, const JSONValue& value, qint64 maximumBytes = largestStoreFile) const;

    struct Entry {
        QString fileName;
        QString path;
        // The content modification time, when the system gives one.
        std::optional<QDateTime> modified;
    };
    // The entries of one folder (one level, hidden ones included) in the system's order;
    // an empty list when the folder cannot be listed.
    std::vector<Entry> list(const QString& folder) const;

    // Renames the entry at `path` (a link is moved, not followed); false when it fails.
    // Refuses to replace anything at `newPath`, a symbolic link that leads nowhere included.
    bool moveAside(const QString& path, const QString& newPath) const;

    // Removes a file; false when it fails or there was none.
    virtual bool remove(const QString& path) const;

    // True when `entryName` is a temporary file that `writeAtomically` makes for a file named
    // `fileName`: "." + fileName + ".tmp-" and six ASCII letters or digits.
    static bool isTemporaryFileOf(const QString& entryName, const QString& fileName);

    // Removes, in `folder` only, the regular files left by interrupted writes of the files
    // whose names `isOwnFile` accepts (see `isTemporaryFileOf`); links, folders and every
    // other name stay. Must not run while the same files are being written. Returns how
    // many it removed.
    int removeTemporaryLeftovers(const QString& folder, const std::function<bool(const QString&)>& isOwnFile) const;
    // The same for the one file at `path`.
    int removeTemporaryLeftovers(const QString& path) const;

private:
    // The atomic write; `ownerOnly` creates the file 0600, otherwise it has the system's
    // defaults or the permission bits of the regular file it replaces.
    void replaceWhole(const QString& path, const QByteArray& data, bool ownerOnly) const;

protected:
    // The last step of an atomic write: the finished temporary file replaces the target
    // (rename(2)). False leaves the target untouched; the temporary file is then removed.
    virtual bool commit(const QString& temporaryPath, const QString& path) const;
};

} // namespace tovrin
