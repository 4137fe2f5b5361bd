#pragma once

#include <QByteArray>
#include <QString>

#include <utility>

namespace tovrin {

// What a player is made from: downloaded bytes, or a recording file among the application's
// resources.
struct KVTAudioSource {
    enum class Kind { data, file };

    Kind kind = Kind::data;
    // The recording itself, for `data`.
    QByteArray data;
    // The recording's absolute file path, for `file`.
    QString file;

    static KVTAudioSource fromData(QByteArray bytes) { return {Kind::data, std::move(bytes), {}}; }
    static KVTAudioSource fromFile(QString path) { return {Kind::file, {}, std::move(path)}; }
};

} // namespace tovrin
