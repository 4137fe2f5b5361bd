/*
 * Keeps the client's device id and session files on disk: it recovers the device id, chooses which
 * session file is current, migrates from the older layout, and writes the device record, the
 * active pointer and the session files through the shared FileManager. `loadOrCreate` is the main
 * path: it removes leftovers once, makes sure the candidates folder exists, settles the device id,
 * then prefers the newest candidate of that device, moving the active pointer to it, before it
 * falls back to a migrated or a fresh session. Replaced sessions give their credential slots to
 * `retiredCredentialSlots_` until `takeRetiredCredentialSlots` empties it. That set and the
 * once-only leftover flag are the only state kept between calls.
 */
#include "storage/SessionStore.h"

#include "model/Identifiers.h"
#include "model/JSONReader.h"
#include "model/JSONValue.h"

#include <QDir>

#include <algorithm>

namespace tovrin {

namespace {

// The one required text member of the device record and the active pointer.
std::optional<std::string> readRequiredText(const std::optional<JSONValue>& value, std::string_view key)
{
    if (!value) {
        return std::nullopt;
    }
    return decodeOrNone([&] { return JSONReader(*value).requiredString(key); });
}

// The file name without its last extension.
QString baseName(const QString& fileName)
{
    const auto dot = fileName.lastIndexOf(QLatin1Char('.'));
    // `dot > 0` keeps a name whose only dot comes first unchanged: ".json" stays ".json", while
    // "a.b.json" gives "a.b".
    return dot > 0 ? fileName.left(dot) : fileName;
}

// A later modification time wins; on equal times the later-sorting name; on equal names the
// entry found first stays.
template <typename C>
bool replaces(const C& next, const std::optional<C>& best)
{
    if (!best) {
        return true;
    }
    if (next.modified != best->modified) {
        return next.modified > best->modified;
    }
    // Names are compared as byte strings, so on equal times "b.json" beats "a.json"; because > is
    // strict, an equal name keeps the entry found first.
    return next.fileName.toStdString() > best->fileName.toStdString();
}

QDateTime distantPast()
{
    // A listed entry with no modification time gets this fixed time, well before the epoch, so any
    // entry with a known later time replaces it, and among such entries the name decides.
    return QDateTime::fromSecsSinceEpoch(-62135596800LL, Qt::UTC);
}

} // namespace

QString SessionStore::defaultRootURL()
{
    return FileManager::applicationDataFolder() + QStringLiteral("/com.zentrovia.Tovrin/session");
}

SessionStore::SessionStore(std::shared_ptr<const FileManager> fileManager, std::optional<QString> rootURL)
    : fileManager_(std::move(fileManager))
{
    // The session files, the active pointer and the cursor file live under external-item-v2, while
    // the device record and the older candidates folder stay directly under the root.
    const QDir root(rootURL ? *rootURL : defaultRootURL());
    const QDir current(root.filePath(QStringLiteral("external-item-v2")));
    sessionsURL_ = current.filePath(QStringLiteral("candidates"));
    activePointerURL_ = current.filePath(QStringLiteral("active.json"));
    deviceRecordURL_ = root.filePath(QStringLiteral("device.json"));
    legacySessionsURL_ = root.filePath(QStringLiteral("candidates"));
    cursorFile_
        = std::make_shared<KVTLocalCursorFile>(fileManager_, current.filePath(QStringLiteral("kvt-cursor.json")));
}

void SessionStore::prepareDirectory()
{
    // Called before every write that goes into the candidates folder, so the folder exists even if
    // it was removed after construction.
    fileManager_->createDirectories(sessionsURL_);
}

bool SessionStore::isAcceptableDeviceID(std::string_view deviceID) noexcept
{
    // "a1-b2" passes, "a b" fails on the space, and any non-ASCII byte fails whether char is
    // signed or not.
    return !deviceID.empty()
        && std::all_of(deviceID.begin(), deviceID.end(), [](char c) { return c >= '!' && c <= '~'; });
}

void SessionStore::removeLeftoversOnce()
{
    if (leftoversRemoved_) {
        return;
    }
    // The flag is set before the removals, so later calls skip the sweep even if this one is
    // interrupted by an exception.
    leftoversRemoved_ = true;
    fileManager_->removeTemporaryLeftovers(deviceRecordURL_);
    fileManager_->removeTemporaryLeftovers(activePointerURL_);
    // In the candidates folder, only leftovers of files named "<lower-case UUID>.json" are
    // removed; `chopped(5)` drops ".json" before the UUID test.
    fileManager_->removeTemporaryLeftovers(sessionsURL_, [](const QString& fileName) {
        return fileName.endsWith(QStringLiteral(".json")) && isLowercaseUUID(fileName.chopped(5).toStdString());
    });
}

QString SessionStore::sessionFileURL(const std::string& sessionID) const
{
    return QDir(sessionsURL_).filePath(QString::fromStdString(sessionID) + QStringLiteral(".json"));
}

std::optional<std::string> SessionStore::readDeviceID() const
{
    // An id that breaks the visible-ASCII rule reads like a missing record, which makes
    // `loadOrRecoverDeviceID` replace it.
    auto deviceID = readRequiredText(fileManager_->readJSON(deviceRecordURL_, maximumFileBytes), "deviceID");
    if (deviceID && !isAcceptableDeviceID(*deviceID)) {
        return std::nullopt;
    }
    return deviceID;
}

std::optional<std::string> SessionStore::readActivePointer() const
{
    auto sessionID = readRequiredText(fileManager_->readJSON(activePointerURL_, maximumFileBytes), "sessionID");
    // A pointer that is not a lower-case UUID reads as absent, so it can never become part of a
    // file path.
    if (sessionID && !isLowercaseUUID(*sessionID)) {
        return std::nullopt;
    }
    return sessionID;
}

std::optional<ZentroviaSessionState> SessionStore::readSessionFile(const QString& path, std::string_view nameID) const
{
    const auto value = fileManager_->readJSON(path, maximumFileBytes);
    auto state = value ? ZentroviaSessionState::decode(*value) : std::nullopt;
    // The file "x.json" is read only when it holds the session id x in lower-case UUID form; a
    // copy renamed to another id reads as none.
    if (state && (!isLowercaseUUID(state->sessionID) || state->sessionID != nameID)) {
        return std::nullopt;
    }
    return state;
}

std::optional<ZentroviaSessionState> SessionStore::readActiveState(const std::optional<std::string>& pointer) const
{
    if (!pointer) {
        return std::nullopt;
    }
    return readSessionFile(sessionFileURL(*pointer), *pointer);
}

std::optional<ZentroviaSessionState> SessionStore::latestCandidate(const std::optional<std::string>& deviceID) const
{
    std::optional<Candidate<ZentroviaSessionState>> best;
    for (const FileManager::Entry& entry : fileManager_->list(sessionsURL_)) {
        auto state = readSessionFile(entry.path, baseName(entry.fileName).toStdString());
        // Skipped: unreadable files, files whose id disagrees with their name, and unacceptable
        // device ids. When a device id is given, other devices' sessions are skipped too; with
        // nullopt, sessions of every device compete.
        if (!state || !isAcceptableDeviceID(state->deviceID) || (deviceID && state->deviceID != *deviceID)) {
            continue;
        }
        Candidate<ZentroviaSessionState> candidate{
            std::move(*state), entry.modified.value_or(distantPast()), entry.fileName};
        if (replaces(candidate, best)) {
            best = std::move(candidate);
        }
    }
    if (!best) {
        return std::nullopt;
    }
    return std::move(best->record);
}

std::optional<SessionStore::LegacyIdentityState> SessionStore::legacyIdentityState(
    const std::optional<std::string>& deviceID) const
{
    std::optional<Candidate<LegacyIdentityState>> best;
    for (const FileManager::Entry& entry : fileManager_->list(legacySessionsURL_)) {
        const auto value = fileManager_->readJSON(entry.path, maximumFileBytes);
        if (!value) {
            continue;
        }
        auto legacy = decodeOrNone([&] {
            JSONReader reader(*value);
            return LegacyIdentityState{reader.requiredString("sessionID"), reader.requiredString("deviceID"),
                reader.optionalString("credentialSlot"), reader.optionalString("pendingCredentialSlot")};
        });
        // An older-layout entry needs only a non-empty session id equal to its file's base name,
        // with no UUID rule, because that id is only compared here and never becomes a path.
        if (!legacy || legacy->sessionID.empty() || !isAcceptableDeviceID(legacy->deviceID)
            || baseName(entry.fileName).toStdString() != legacy->sessionID
            || (deviceID && legacy->deviceID != *deviceID)) {
            continue;
        }
        Candidate<LegacyIdentityState> candidate{
            std::move(*legacy), entry.modified.value_or(distantPast()), entry.fileName};
        if (replaces(candidate, best)) {
            best = std::move(candidate);
        }
    }
    if (!best) {
        return std::nullopt;
    }
    return std::move(best->record);
}

void SessionStore::retireCredentialSlots(
    const ZentroviaSessionState& retired, const std::optional<ZentroviaSessionState>& kept)
{
    // Slots the kept session still holds are left out, so a slot carried into the newer session is
    // not retired; empty slot names are never collected.
    std::set<std::string> keep;
    if (kept) {
        for (const auto& slot : {kept->credentialSlot, kept->pendingCredentialSlot}) {
            if (slot) {
                keep.insert(*slot);
            }
        }
    }
    for (const auto& slot : {retired.credentialSlot, retired.pendingCredentialSlot}) {
        if (slot && !slot->empty() && !keep.contains(*slot)) {
            retiredCredentialSlots_.insert(*slot);
        }
    }
}

// Every source must pass the visible-ASCII rule: the active session's id is checked here, and
// candidates and older entries in their readers. The id chosen is written back, so the next call
// finds it in the record; that write can throw FileError.
std::string SessionStore::loadOrRecoverDeviceID()
{
    if (auto deviceID = readDeviceID()) {
        return *deviceID;
    }
    std::string deviceID;
    // Without a pointer, `readActiveState` gives none; the two fallbacks with nullopt accept a
    // session of any device.
    if (auto active = readActiveState(readActivePointer()); active && isAcceptableDeviceID(active->deviceID)) {
        deviceID = active->deviceID;
    } else if (auto latest = latestCandidate(std::nullopt)) {
        deviceID = latest->deviceID;
    } else if (auto legacy = legacyIdentityState(std::nullopt)) {
        deviceID = legacy->deviceID;
    } else {
        deviceID = makeLowercaseUUID();
    }
    JSONValue::Object record;
    record.emplace("deviceID", deviceID);
    fileManager_->writeJSON(deviceRecordURL_, JSONValue(std::move(record)), maximumFileBytes);
    return deviceID;
}

// The new session is saved before the pointer names it, so the pointer never names a file that was
// not written. Only after that are the retiring session's slots collected, with nothing kept, and
// its file removed; the id comparison keeps the file just saved from being removed.
ZentroviaSessionState SessionStore::installInitialState(const std::string& deviceID, std::optional<std::string> slot,
    std::optional<std::string> pendingSlot, const std::optional<ZentroviaSessionState>& retiring)
{
    ZentroviaSessionState state;
    state.sessionID = makeLowercaseUUID();
    state.deviceID = deviceID;
    state.credentialSlot = std::move(slot);
    state.pendingCredentialSlot = std::move(pendingSlot);
    state.positionInBatch = 1;
    state.displayCount = 0;
    save(state);
    writeActivePointer(state.sessionID);
    if (retiring) {
        retireCredentialSlots(*retiring, std::nullopt);
        if (retiring->sessionID != state.sessionID) {
            discard(retiring->sessionID);
        }
    }
    return state;
}

ZentroviaSessionState SessionStore::loadOrCreate()
{
    removeLeftoversOnce();
    prepareDirectory();
    const std::string deviceID = loadOrRecoverDeviceID();
    const auto pointer = readActivePointer();
    const auto active = readActiveState(pointer);

    if (auto latest = latestCandidate(deviceID)) {
        // When the newest candidate is not the session the pointer names, the pointer moves to it
        // first. Then the old session's slots, except those the newest still holds, are retired
        // and its file is removed; if the old file did not read, only the removal happens.
        if (!pointer || *pointer != latest->sessionID) {
            writeActivePointer(latest->sessionID);
            if (pointer) {
                if (active) {
                    retireCredentialSlots(*active, latest);
                }
                discard(*pointer);
            }
        }
        return std::move(*latest);
    }
    // Slots from the older layout move into a fresh session; on this path, the active session read
    // earlier, if any, is neither retired nor removed.
    if (auto legacy = legacyIdentityState(deviceID)) {
        return installInitialState(deviceID, legacy->credentialSlot, legacy->pendingCredentialSlot, std::nullopt);
    }
    // Otherwise a fresh session replaces the active session read earlier, if any, whose slots are
    // all retired and whose file is removed.
    return installInitialState(deviceID, std::nullopt, std::nullopt, active);
}

std::optional<ZentroviaSessionState> SessionStore::loadExisting()
{
    removeLeftoversOnce();
    const auto deviceID = readDeviceID();
    auto state = readActiveState(readActivePointer());
    // A missing device record does not reject the session; a missing pointer or session file, an
    // unacceptable device id, or another device's session does.
    if (!state || !isAcceptableDeviceID(state->deviceID) || (deviceID && state->deviceID != *deviceID)) {
        return std::nullopt;
    }
    return state;
}

ZentroviaSessionState SessionStore::rotateDeviceIdentity()
{
    removeLeftoversOnce();
    prepareDirectory();
    const auto active = readActiveState(readActivePointer());
    // The record is rewritten before the fresh session is saved, and since the fresh session keeps
    // no slots, every slot of the old active session is retired.
    const std::string deviceID = makeLowercaseUUID();
    JSONValue::Object record;
    record.emplace("deviceID", deviceID);
    fileManager_->writeJSON(deviceRecordURL_, JSONValue(std::move(record)), maximumFileBytes);
    return installInitialState(deviceID, std::nullopt, std::nullopt, active);
}

void SessionStore::discard(const std::string& sessionID)
{
    // An id not in lower-case UUID form is ignored without notice, so nothing outside the
    // candidates folder is removed.
    if (isLowercaseUUID(sessionID)) {
        fileManager_->remove(sessionFileURL(sessionID));
    }
}

void SessionStore::save(const ZentroviaSessionState& state)
{
    if (!isLowercaseUUID(state.sessionID)) {
        // The refusal comes before any folder is created or any file is written.
        throw FileError("refusing a session file for the session id \"" + state.sessionID + "\"");
    }
    prepareDirectory();
    fileManager_->writeJSON(sessionFileURL(state.sessionID), state.encode(), maximumFileBytes);
}

void SessionStore::writeActivePointer(const std::string& sessionID)
{
    if (!isLowercaseUUID(sessionID)) {
        throw FileError("refusing an active pointer to the session id \"" + sessionID + "\"");
    }
    prepareDirectory();
    JSONValue::Object pointer;
    pointer.emplace("sessionID", sessionID);
    fileManager_->writeJSON(activePointerURL_, JSONValue(std::move(pointer)), maximumFileBytes);
}

std::vector<std::string> SessionStore::takeRetiredCredentialSlots()
{
    // Iterating a std::set gives ascending order without duplicates, and clearing it hands each
    // slot out only once.
    std::vector<std::string> taken(retiredCredentialSlots_.begin(), retiredCredentialSlots_.end());
    retiredCredentialSlots_.clear();
    return taken;
}

} // namespace tovrin
