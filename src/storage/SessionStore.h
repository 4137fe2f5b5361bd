#pragma once

#include "model/ZentroviaSessionState.h"
#include "storage/FileManager.h"
#include "storage/KVTLocalCursorFile.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

// Everything the client keeps on disk about its identity with the service, below the root
// "com.zentrovia.Tovrin/session" of the user's application data folder:
//
//   device.json                         the device record {"deviceID"}
//   candidates/*                        the older layout, only ever read (migration)
//   external-item-v2/active.json        the active pointer {"sessionID"}
//   external-item-v2/candidates/<id>.json   one session file per session
//   external-item-v2/kvt-cursor.json    the cursor file, written by `cursorFile()`
//
// Every operation reads its files afresh; reads never fail (an unreadable file counts as
// absent, an unlistable folder as empty), while folder creation and writes fail the
// operation with FileError, leaving what it already wrote. Writes are atomic replacements.
//
// A device id is sent in a request header: wherever the store reads one (device record,
// active session, candidates, older layout), an id that is empty or holds anything but
// visible ASCII counts as absent, so a new lower-case UUID takes its place. Older ids of
// another visible form keep working.
//
// A save never writes through a symbolic link at a file's path (the link itself is replaced,
// see `FileManager::writeAtomically`); the first load removes the temporary files that
// interrupted saves left, each only in its own folder: ".device.json.tmp-XXXXXX" in the root,
// ".active.json.tmp-XXXXXX" beside the active pointer and ".<session id>.json.tmp-XXXXXX" in
// the candidates folder. The cursor file's are its writer's (`KVTLocalCursorFile::load`).
//
// Every file is read only when it is a regular file (not a link, folder, FIFO, socket or
// device) of at most `maximumFileBytes`, opened non-blocking (`FileManager::read`); anything
// else at a path counts as an unreadable file: absent for the device record, the active
// pointer and the active session, a skipped entry among the candidates. A save whose text
// exceeds the bound fails with FileError and leaves the old file, so the store never writes
// what it would not read back.
//
// Session ids become file names only in the lower-case UUID form the store itself makes: an
// active pointer or a session file naming any other id counts as absent, and `save`,
// `writeActivePointer` and `discard` refuse such an id, so no text read from disk can lead a
// read, a write or a removal out of the candidates folder. A session file whose content holds
// another id than its name (the active session's included) is an unreadable file: the id it
// holds would name the files written next.
//
// Used from one thread (the word feed's); only `cursorFile()` may be used from others.
class SessionStore {
public:
    // The default root when `rootURL` is none. Touches no file.
    explicit SessionStore(std::shared_ptr<const FileManager> fileManager = FileManager::standard(),
        std::optional<QString> rootURL = std::nullopt);

    SessionStore(const SessionStore&) = delete;
    SessionStore& operator=(const SessionStore&) = delete;

    // The session of this computer: the newest valid candidate of this device, else one
    // migrated from the older layout, else a new one. As the store's first load it first
    // removes the leftovers of interrupted saves. Throws FileError.
    ZentroviaSessionState loadOrCreate();
    // The session that the active pointer names, when it belongs to this device (or no
    // device record exists) and its device id is acceptable. Creates and writes nothing; as
    // the store's first load it removes the leftovers of interrupted saves.
    std::optional<ZentroviaSessionState> loadExisting();
    // A new device id and a fresh session under it; the old active session is retired.
    // Throws FileError.
    ZentroviaSessionState rotateDeviceIdentity();
    // Removes the session's file; never fails.
    void discard(const std::string& sessionID);
    // Writes the session file named by the state's session id. Throws FileError.
    void save(const ZentroviaSessionState& state);
    // Makes that session the active one. Throws FileError.
    void writeActivePointer(const std::string& sessionID);
    // The keychain slots of replaced sessions, ascending; the set is emptied.
    std::vector<std::string> takeRetiredCredentialSlots();

    const std::shared_ptr<KVTLocalCursorFile>& cursorFile() const noexcept { return cursorFile_; }

    const QString& sessionsURL() const noexcept { return sessionsURL_; }
    const QString& activePointerURL() const noexcept { return activePointerURL_; }
    const QString& deviceRecordURL() const noexcept { return deviceRecordURL_; }
    const QString& legacySessionsURL() const noexcept { return legacySessionsURL_; }

    // The default root folder.
    static QString defaultRootURL();

    // The bound of every file of the store, set by its largest file, a session file. The
    // largest real one, with a batch of 500 word items, is about 1.2 MB. A session holds what
    // two answers of the service brought (its batch state and its allocation), each at most
    // `ZentroviaAPIClient::maximumAnswerBytes` (4 MiB) as compact JSON; written pretty-printed,
    // such records grow to about twice that, so 16 MiB holds two of the largest answers. The
    // device record and the active pointer hold one id each (a device id may come from a
    // session file, so they share the bound).
    static constexpr qint64 maximumFileBytes = FileManager::largestStoreFile;

    // True for a device id the store accepts from disk: not empty, and every byte a visible
    // ASCII character ("!" to "~"; no space, which a header would lose at either end).
    static bool isAcceptableDeviceID(std::string_view deviceID) noexcept;

private:
    struct LegacyIdentityState {
        std::string sessionID;
        std::string deviceID;
        std::optional<std::string> credentialSlot;
        std::optional<std::string> pendingCredentialSlot;
    };
    template <typename Record>
    struct Candidate {
        Record record;
        QDateTime modified;
        QString fileName;
    };

    void prepareDirectory();
    // The first time only: the temporary files that interrupted saves left.
    void removeLeftoversOnce();
    std::string loadOrRecoverDeviceID();
    ZentroviaSessionState installInitialState(const std::string& deviceID, std::optional<std::string> slot,
        std::optional<std::string> pendingSlot, const std::optional<ZentroviaSessionState>& retiring);
    std::optional<ZentroviaSessionState> latestCandidate(const std::optional<std::string>& deviceID) const;
    std::optional<LegacyIdentityState> legacyIdentityState(const std::optional<std::string>& deviceID) const;
    void retireCredentialSlots(const ZentroviaSessionState& retired, const std::optional<ZentroviaSessionState>& kept);

    std::optional<std::string> readDeviceID() const;
    std::optional<std::string> readActivePointer() const;
    // The session file at `path`, whose name gives the session id `nameID`: its state only when
    // it holds that very id in the store's lower-case UUID form, else none (an unreadable file).
    std::optional<ZentroviaSessionState> readSessionFile(const QString& path, std::string_view nameID) const;
    std::optional<ZentroviaSessionState> readActiveState(const std::optional<std::string>& pointer) const;
    QString sessionFileURL(const std::string& sessionID) const;

    std::shared_ptr<const FileManager> fileManager_;
    QString sessionsURL_;
    QString activePointerURL_;
    QString deviceRecordURL_;
    QString legacySessionsURL_;
    std::shared_ptr<KVTLocalCursorFile> cursorFile_;
    std::set<std::string> retiredCredentialSlots_;
    bool leftoversRemoved_ = false;
};

} // namespace tovrin
