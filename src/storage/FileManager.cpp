#include "storage/FileManager.h"

#include "model/JSONValue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace tovrin {

std::shared_ptr<const FileManager> FileManager::standard()
{
    static const auto shared = std::make_shared<const FileManager>();
    return shared;
}

QString FileManager::applicationDataFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (folder.isEmpty()) {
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

std::optional<JSONValue> FileManager::readJSON(const QString& path) const
{
    const auto data = read(path);
    if (!data) {
        return std::nullopt;
    }
    return JSONValue::tryParse(std::string_view(data->constData(), static_cast<std::size_t>(data->size())));
}

void FileManager::writeJSON(const QString& path, const JSONValue& value) const
{
    const std::string text = value.dumpPretty();
    writeAtomically(path, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

bool FileManager::fileExists(const QString& path) const
{
    return QFileInfo::exists(path);
}

std::optional<QByteArray> FileManager::read(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return data;
}

void FileManager::writeAtomically(const QString& path, const QByteArray& data) const
{
    QSaveFile file(path);
    // Never fall back to writing the target in place.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        throw FileError("could not write " + path.toStdString() + ": " + file.errorString().toStdString());
    }
    if (file.write(data) != data.size()) {
        const std::string why = file.errorString().toStdString();
        file.cancelWriting();
        throw FileError("could not write " + path.toStdString() + ": " + why);
    }
    if (!commit(file)) {
        throw FileError("could not replace " + path.toStdString() + ": " + file.errorString().toStdString());
    }
}

bool FileManager::commit(QSaveFile& file) const
{
    return file.commit();
}

std::vector<FileManager::Entry> FileManager::list(const QString& folder) const
{
    std::vector<Entry> entries;
    QDir dir(folder);
    if (!dir.exists()) {
        return entries;
    }
    const QFileInfoList infos
        = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    entries.reserve(static_cast<std::size_t>(infos.size()));
    for (const QFileInfo& info : infos) {
        const QDateTime modified = info.fileTime(QFileDevice::FileModificationTime);
        entries.push_back(
            {info.fileName(), info.filePath(), modified.isValid() ? std::optional<QDateTime>(modified) : std::nullopt});
    }
    return entries;
}

bool FileManager::moveAside(const QString& path, const QString& newPath) const
{
    return QFile::rename(path, newPath);
}

bool FileManager::remove(const QString& path) const
{
    return QFile::remove(path);
}

} // namespace tovrin
