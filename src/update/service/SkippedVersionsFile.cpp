#include "update/service/SkippedVersionsFile.h"

#include "storage/FileManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

namespace tovrin {

namespace {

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
    // Older versions wrote this file through Qt's settings, which follow a link at its path:
    // a link to a regular file is still read.
    return FileManager::standard()->read(path, limit, FileManager::LinkAtPath::followed);
}

std::optional<QByteArray> SkippedVersionsFile::readOwnFile(const QString& path, std::int64_t limit)
{
    return FileManager::standard()->read(path, limit, FileManager::LinkAtPath::refused);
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
    // The other keys come only from the file at the path itself: what a link there leads to is
    // not ours, and none of its text is copied into the file that replaces the link.
    const ScratchSettings scratch(readOwnFile(path_, maxFileSize));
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
    files.writeAtomicallyOwnerOnly(path_, *text);
}

} // namespace tovrin
