#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class QSaveFile;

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

    // The whole file, or none when it is missing or cannot be read.
    std::optional<QByteArray> read(const QString& path) const;

    // Replaces the file at `path` as a whole: writes a temporary file beside it and renames
    // it over the target, so that a crash leaves either the old or the new file, never a
    // torn one. The folder must exist. Throws FileError.
    virtual void writeAtomically(const QString& path, const QByteArray& data) const;

    // The file read as one JSON text; none when it is missing, unreadable or not JSON.
    std::optional<JSONValue> readJSON(const QString& path) const;

    // Writes the value as the client's files are written (pretty-printed, sorted keys),
    // atomically as `writeAtomically`. Throws FileError.
    void writeJSON(const QString& path, const JSONValue& value) const;

    struct Entry {
        QString fileName;
        QString path;
        // The content modification time, when the system gives one.
        std::optional<QDateTime> modified;
    };
    // The entries of one folder (one level, hidden ones included) in the system's order;
    // an empty list when the folder cannot be listed.
    std::vector<Entry> list(const QString& folder) const;

    // Renames a file; false when it fails. Refuses to replace an existing target.
    bool moveAside(const QString& path, const QString& newPath) const;

    // Removes a file; false when it fails or there was none.
    virtual bool remove(const QString& path) const;

protected:
    // The last step of an atomic write: the finished temporary file replaces the target.
    // False leaves the target untouched and the temporary file is thrown away.
    virtual bool commit(QSaveFile& file) const;
};

} // namespace tovrin
