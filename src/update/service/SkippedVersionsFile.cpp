#include "update/service/SkippedVersionsFile.h"

#include "storage/FileManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovrin {

namespace {

// Closes a descriptor when it goes.
class Descriptor {
public:
    explicit Descriptor(int value)
        : value_(value)
    { }
    ~Descriptor()
    {
        if (value_ >= 0) {
            ::close(value_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const noexcept { return value_; }

private:
    int value_;
};

// Qt's INI text is read and written by its settings class, which works on files only: a copy
// in a private temporary folder stands in for the real file, which is never handed to it.
class ScratchSettings {
public:
    explicit ScratchSettings(const std::optional<QByteArray>& contents)
    {
        if (!folder_.isValid()) {
            throw FileError("no temporary folder for the settings text");
        }
        path_ = folder_.filePath(QStringLiteral("defaults.conf"));
        if (contents) {
            QFile copy(path_);
            if (!copy.open(QIODevice::WriteOnly) || copy.write(*contents) != contents->size() || !copy.flush()) {
                throw FileError("could not copy the settings text");
            }
        }
    }

    const QString& path() const noexcept { return path_; }

private:
    QTemporaryDir folder_;
    QString path_;
};

} // namespace

SkippedVersionsFile::SkippedVersionsFile(QString path)
    : path_(path.isEmpty() ? standardPath() : std::move(path))
{ }

QString SkippedVersionsFile::standardPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (folder.isEmpty()) {
        folder = QDir::homePath() + QStringLiteral("/.config");
    }
    return folder + QStringLiteral("/com.zentrovia.Tovrin.conf");
}

std::optional<QByteArray> SkippedVersionsFile::readRegularFile(const QString& path, std::int64_t limit)
{
    // Non-blocking: opening a FIFO for reading returns at once (and is refused below).
    const Descriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        return std::nullopt;
    }
    struct stat status { };
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > limit) {
        return std::nullopt;
    }
    // One byte more than the bound tells a file that grew past it since fstat.
    QByteArray data(static_cast<qsizetype>(limit) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < data.size()) {
        const ssize_t count = ::read(file.get(), data.data() + filled, static_cast<std::size_t>(data.size() - filled));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return std::nullopt;
        }
        if (count == 0) {
            break;
        }
        filled += count;
    }
    if (filled > limit) {
        return std::nullopt;
    }
    data.truncate(filled);
    return data;
}

SkippedVersionsFile::Versions SkippedVersionsFile::read(const char* key) const
{
    Versions versions;
    const std::optional<QByteArray> contents = readRegularFile(path_, maxFileSize);
    if (!contents) {
        return versions;
    }
    try {
        const ScratchSettings scratch(contents);
        const QSettings settings(scratch.path(), QSettings::IniFormat);
        for (const QString& version : settings.value(QString::fromLatin1(key)).toStringList()) {
            versions.insert(version.toStdString());
        }
    } catch (const FileError&) {
        // No copy to read: as unreadable.
    }
    return versions;
}

void SkippedVersionsFile::write(const char* key, const Versions& versions) const
{
    QStringList stored;
    for (const std::string& version : versions) {
        stored.append(QString::fromStdString(version));
    }
    const ScratchSettings scratch(readRegularFile(path_, maxFileSize));
    {
        QSettings settings(scratch.path(), QSettings::IniFormat);
        settings.setValue(QString::fromLatin1(key), stored);
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            throw FileError("could not encode " + path_.toStdString());
        }
    }
    const std::optional<QByteArray> text = readRegularFile(scratch.path(), maxFileSize);
    if (!text) {
        throw FileError("could not encode " + path_.toStdString());
    }
    const FileManager& files = *FileManager::standard();
    files.createDirectories(QFileInfo(path_).path());
    files.writeAtomically(path_, *text);
}

} // namespace tovrin
