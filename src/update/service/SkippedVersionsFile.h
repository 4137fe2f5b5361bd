#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace tovrin {

// The file of the update service's skipped versions: the user defaults "com.zentrovia.Tovrin",
// an INI text as Qt's settings write it (so files written by earlier builds keep reading), with
// the versions under one key as a list of texts. Read and written on the calling thread.
class SkippedVersionsFile {
public:
    using Versions = std::set<std::string, std::less<>>;

    // The largest file read. The real file holds one key with a list of version texts of about
    // 15 bytes each (well under 1 KiB in practice); 1 MiB would take some 60,000 skipped
    // versions, so a larger file is not ours and counts as unreadable.
    static constexpr std::int64_t maxFileSize = 1024 * 1024;

    // `path` empty: `standardPath()`.
    explicit SkippedVersionsFile(QString path = {});

    // "com.zentrovia.Tovrin.conf" in the user's configuration folder (~/.config), where Qt's
    // settings of that organisation live.
    static QString standardPath();

    const QString& path() const noexcept { return path_; }

    // The versions stored under `key`; empty when the file is missing or unreadable: anything
    // but a regular file (a FIFO, a device, a folder, also behind a symbolic link) or a file
    // larger than `maxFileSize`. Opens without blocking and reads at most the bound.
    Versions read(const char* key) const;

    // Stores `versions` under `key` as a list sorted in ascending text order, keeping the
    // other keys of a readable regular file at the path. The file is replaced as a whole by
    // the stores' atomic write (a temporary file beside it, flushed, renamed over it), made
    // readable by the user alone (0600): a symbolic link at the path is replaced, never
    // written through, and nothing of what it leads to is copied (the versions read through
    // it are what the caller passes). Creates the folder when missing. Throws FileError.
    void write(const char* key, const Versions& versions) const;

    // The bytes of the regular file at `path` (or that a symbolic link there leads to), read
    // without blocking and only up to `limit`; none when it is missing, not a regular file,
    // larger than `limit` or fails to read.
    static std::optional<QByteArray> readRegularFile(const QString& path, std::int64_t limit);

private:
    // The same for a regular file at `path` itself, never what a symbolic link there leads to.
    static std::optional<QByteArray> readOwnFile(const QString& path, std::int64_t limit);

    QString path_;
};

} // namespace tovrin
