// Feeds arbitrary bytes as the stores' files, read the way the stores read them: the settings
// file, the session store's device record, active pointer, session files and files of the
// older layout, and the cursor file. Besides crashes and undefined behaviour it checks what the
// stores promise: the settings store loads a file exactly when it decodes and reads back what
// it writes; the session store never fails a read, takes no session the active pointer does
// not name and no device id a request header would lose; the cursor file reads as the cursor
// the text decodes to.
//
//   cmake --build build/fuzz --target fuzz_StoreFiles
//   build/fuzz/fuzz/fuzz_StoreFiles -max_len=8192 fuzz/corpus/StoreFiles

#include "FuzzSupport.h"

#include "model/AppSettings.h"
#include "model/Identifiers.h"
#include "model/JSONValue.h"
#include "model/KVTLocalCursor.h"
#include "model/ZentroviaSessionState.h"
#include "storage/AppSettingsStore.h"
#include "storage/FileManager.h"
#include "storage/KVTLocalCursorFile.h"
#include "storage/SessionStore.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {

using namespace tovrin;
using fuzz::require;

constexpr const char* sessionID = "3f2c8a1e-4b7d-4c2a-9e1f-0a1b2c3d4e5f";

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    require(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    require(file.write(bytes) == bytes.size());
}

std::optional<JSONValue> parsed(const QByteArray& bytes)
{
    return JSONValue::tryParse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

void readSettings(const QString& root, const QByteArray& bytes)
{
    const QString folder = root + QStringLiteral("/settings");
    require(QDir().mkpath(folder));
    writeFile(folder + QStringLiteral("/settings.json"), bytes);
    const AppSettingsStore store(FileManager::standard(), folder);
    const auto value = parsed(bytes);
    const auto decoded = value ? AppSettings::decode(*value) : std::nullopt;
    try {
        const AppSettings loaded = store.load();
        require(decoded && loaded == *decoded);
        FileManager::standard()->writeJSON(store.fileURL(), loaded.encode());
        require(store.load() == loaded);
    } catch (const FileError&) {
        require(!decoded);
    }
}

void checkSession(const std::optional<ZentroviaSessionState>& state)
{
    if (state) {
        require(SessionStore::isAcceptableDeviceID(state->deviceID));
        require(isLowercaseUUID(state->sessionID));
    }
}

void readSession(const QString& root, const QByteArray& bytes)
{
    const QString folder = root + QStringLiteral("/session");
    const QString current = folder + QStringLiteral("/external-item-v2");
    require(QDir().mkpath(current + QStringLiteral("/candidates")));
    require(QDir().mkpath(folder + QStringLiteral("/candidates")));
    writeFile(folder + QStringLiteral("/device.json"), bytes);
    writeFile(folder + QStringLiteral("/candidates/") + QLatin1String(sessionID) + QStringLiteral(".json"), bytes);
    writeFile(current + QStringLiteral("/candidates/") + QLatin1String(sessionID) + QStringLiteral(".json"), bytes);
    writeFile(current + QStringLiteral("/active.json"), QByteArrayLiteral(R"({"sessionID": ")") + sessionID + "\"}");
    {
        SessionStore store(FileManager::standard(), folder);
        const auto existing = store.loadExisting();
        checkSession(existing);
        require(!existing || existing->sessionID == sessionID);
    }
    // The pointer itself.
    writeFile(current + QStringLiteral("/active.json"), bytes);
    {
        SessionStore store(FileManager::standard(), folder);
        const auto existing = store.loadExisting();
        checkSession(existing);
        require(!existing || existing->sessionID == sessionID);
        try {
            const ZentroviaSessionState state = store.loadOrCreate();
            checkSession(state);
        } catch (const FileError&) {
            require(false);
        }
    }
}

void readCursor(const QString& root, const QByteArray& bytes)
{
    const QString path = root + QStringLiteral("/kvt-cursor.json");
    writeFile(path, bytes);
    KVTLocalCursorFile file(FileManager::standard(), path);
    const auto cursor = file.load();
    const auto value = parsed(bytes);
    require(cursor == (value ? KVTLocalCursor::decode(*value) : std::nullopt));
    if (cursor) {
        const auto again = KVTLocalCursor::decode(cursor->encode());
        require(again && *again == *cursor);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::ensureApplication();
    const QString root = fuzz::scratchFolder() + QStringLiteral("/stores");
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    readSettings(root, bytes);
    readSession(root, bytes);
    readCursor(root, bytes);
    require(QDir(root).removeRecursively());
    return 0;
}
