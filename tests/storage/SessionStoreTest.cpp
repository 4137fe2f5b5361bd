/*
 * Tests SessionStore, which keeps three kinds of file under one root. These are a device record
 * (device.json), an active pointer (external-item-v2/active.json) naming one session, and session
 * candidates stored as external-item-v2/candidates/<lower-case UUID>.json. loadOrCreate picks the
 * newest valid candidate of this device, repairs the pointer and the device record, and retires
 * the credential slots of sessions it removes. loadExisting only reads, and
 * takeRetiredCredentialSlots hands those slots out once. The fixture plants files directly with
 * chosen modification times, and the store writes through an ObservedFileManager that records
 * writes and can make commits fail.
 */
#include "fakes/ObservedFileManager.h"

#include "model/Identifiers.h"
#include "model/JSONValue.h"
#include "storage/SessionStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace tovrin;
using tovrin::test::ObservedFileManager;

namespace {

// These are fixed lower-case UUIDs. kSessionA and kSessionB differ only in the last character, so
// B's file name sorts after A's.
const std::string kDevice = "5d7a0c2e-8f61-4b8a-a1c3-9e2f0d4b6a17";
const std::string kOtherDevice = "9b1e6f3a-2c47-4d85-b0e9-7a3c5d1f8e20";
const std::string kSessionA = "1a2b3c4d-0000-4000-8000-00000000000a";
const std::string kSessionB = "1a2b3c4d-0000-4000-8000-00000000000b";

// positionInBatch 4 and displayCount 3 differ from a fresh session's 1 and 0, so a test can tell a
// stored session from a newly made one.
ZentroviaSessionState session(const std::string& sessionID, const std::string& deviceID,
    std::optional<std::string> slot = std::nullopt, std::optional<std::string> pendingSlot = std::nullopt)
{
    ZentroviaSessionState state;
    state.sessionID = sessionID;
    state.deviceID = deviceID;
    state.credentialSlot = std::move(slot);
    state.pendingCredentialSlot = std::move(pendingSlot);
    state.positionInBatch = 4;
    state.displayCount = 3;
    return state;
}

class SessionStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString& relative) const { return QDir(root).filePath(relative); }
    // Builds the path of a candidate file in the current layout; tests pass arbitrary names here
    // to plant invalid files.
    QString candidate(const std::string& fileName) const
    {
        return path("external-item-v2/candidates/" + QString::fromStdString(fileName));
    }

    // Writes a file below the root; with `modified` (seconds since 1970) its modification time.
    void put(const QString& file, const std::string& text, std::optional<qint64> modified = std::nullopt) const
    {
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text.data(), static_cast<qint64>(text.size()));
        // The bytes must reach the file before its time is set: a later flush (at close)
        // would move the modification time to "now".
        out.close();
        ASSERT_EQ(out.error(), QFileDevice::NoError);
        if (modified) {
            const QDateTime time = QDateTime::fromSecsSinceEpoch(*modified, Qt::UTC);
            // The file is reopened only to set its time, because setFileTime works on an open
            // file. Read-only access leaves its bytes alone.
            ASSERT_TRUE(out.open(QIODevice::ReadOnly));
            ASSERT_TRUE(out.setFileTime(time, QFileDevice::FileModificationTime));
            out.close();
            // Reading the time back makes the ordering tests fail here, at the plant, if the file
            // system did not keep the time.
            ASSERT_EQ(QFileInfo(file).fileTime(QFileDevice::FileModificationTime), time) << file.toStdString();
        }
    }
    void putSession(const ZentroviaSessionState& state, std::optional<qint64> modified = std::nullopt,
        std::optional<std::string> fileName = std::nullopt) const
    {
        // The file name defaults to the session id, but a test can give another name to plant a
        // file whose name and content disagree.
        put(candidate(fileName.value_or(state.sessionID + ".json")), state.encode().dumpPretty(), modified);
    }
    void putDevice(const std::string& deviceID) const
    {
        put(path("device.json"), JSONValue(JSONValue::Object{{"deviceID", deviceID}}).dump());
    }
    void putPointer(const std::string& sessionID) const
    {
        put(path("external-item-v2/active.json"), JSONValue(JSONValue::Object{{"sessionID", sessionID}}).dump());
    }

    std::optional<JSONValue> json(const QString& file) const
    {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        // Returns nullopt both for a missing file and for text that does not parse, so callers
        // cannot tell the two apart.
        return JSONValue::tryParse(in.readAll().toStdString());
    }
    std::optional<std::string> text(const QString& file, const char* key) const
    {
        auto value = json(file);
        const JSONValue* member = value ? value->find(key) : nullptr;
        // Also nullopt when the key is absent or its value is not a string.
        return member && member->asString() ? std::optional<std::string>(*member->asString()) : std::nullopt;
    }
    std::optional<std::string> deviceOnDisk() const { return text(path("device.json"), "deviceID"); }
    std::optional<std::string> pointerOnDisk() const { return text(path("external-item-v2/active.json"), "sessionID"); }

    QTemporaryDir dir;
    // The root is a subfolder that does not exist yet, so the first loadOrCreate starts from
    // nothing.
    QString root = dir.filePath("session");
    // Every SessionStore a test builds shares this manager, so written() counts writes across
    // fresh instances.
    std::shared_ptr<ObservedFileManager> files = std::make_shared<ObservedFileManager>();
    // Declared last so that dir, root and files are initialized before the store is built from
    // them.
    SessionStore store{files, root};
};

TEST_F(SessionStoreTest, AnEmptyRootGetsADeviceASessionAndAnActivePointer)
{
    const ZentroviaSessionState state = store.loadOrCreate();
    EXPECT_TRUE(isLowercaseUUID(state.sessionID));
    EXPECT_TRUE(isLowercaseUUID(state.deviceID));
    EXPECT_EQ(state.positionInBatch, 1);
    EXPECT_EQ(state.displayCount, 0);
    EXPECT_EQ(state.credentialSlot, std::nullopt);
    EXPECT_EQ(state.pendingCredentialSlot, std::nullopt);
    EXPECT_EQ(state.lastError, "");
    EXPECT_EQ(state.kvtBatchState, std::nullopt);

    EXPECT_EQ(deviceOnDisk(), state.deviceID);
    EXPECT_EQ(pointerOnDisk(), state.sessionID);
    const auto onDisk = json(candidate(state.sessionID + ".json"));
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(ZentroviaSessionState::decode(*onDisk), state);
    EXPECT_EQ(store.loadExisting(), state);
    EXPECT_EQ(store.takeRetiredCredentialSlots(), std::vector<std::string>{});

    // The next start finds the same session and writes nothing.
    const auto writes = files->written().size();
    SessionStore next{files, root};
    EXPECT_EQ(next.loadOrCreate(), state);
    EXPECT_EQ(files->written().size(), writes);
}

TEST_F(SessionStoreTest, TheDeviceRecordIsRecoveredFromTheBestSourceAtHand)
{
    struct Case {
        const char* name;
        std::optional<std::string> deviceFile;
        bool activeSessionOfOtherDevice;
        bool expectOtherDevice; // else a new id
    };
    // Recovery order: a usable device.json id, else the device of the active session, else a new
    // UUID. An empty string, a non-string or an unparsable record counts as no record, and each
    // case expects the chosen id written back to device.json.
    const Case cases[] = {
        {"no device record, an active session", std::nullopt, true, true},
        {"an empty device id, an active session", R"({"deviceID": ""})", true, true},
        {"an unreadable device record, an active session", "{", true, true},
        {"a device id of the wrong type, nothing else", R"({"deviceID": 7})", false, false},
        {"an empty device id, nothing else", R"({"deviceID": ""})", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty root. files is not reset, so write counts are not checked
        // here.
        QDir(root).removeRecursively();
        if (c.deviceFile) {
            put(path("device.json"), *c.deviceFile);
        }
        if (c.activeSessionOfOtherDevice) {
            putSession(session(kSessionA, kOtherDevice));
            putPointer(kSessionA);
        }
        SessionStore fresh{files, root};
        const ZentroviaSessionState state = fresh.loadOrCreate();
        if (c.expectOtherDevice) {
            EXPECT_EQ(state.deviceID, kOtherDevice);
            EXPECT_EQ(state.sessionID, kSessionA);
        } else {
            EXPECT_TRUE(isLowercaseUUID(state.deviceID));
            EXPECT_NE(state.deviceID, kOtherDevice);
        }
        EXPECT_EQ(deviceOnDisk(), state.deviceID);
    }
}

TEST_F(SessionStoreTest, DeviceIdsThatCannotBeSentInAHeaderCountAsAbsent)
{
    const std::string injected = "dev\r\nX-Injected: yes";
    const std::string older = "OLD-Device_01.mac"; // an older, visible form keeps working
    struct Case {
        const char* name;
        std::optional<std::string> deviceFile; // the device id in device.json
        std::optional<std::string> activeDevice; // the device id of the active session
        std::optional<std::string> legacyDevice; // the device id of an older-layout record
        std::optional<std::string> expected; // none: a new lower-case UUID
    };
    // Ids containing CR, LF, NUL, tab, DEL, a space or non-ASCII text count as absent, while a
    // visible ASCII id that is not a UUID is kept. The search falls through to the active session,
    // then to an older-layout record, then to a new UUID.
    const Case cases[] = {
        {"CR and LF in the device record", injected, std::nullopt, std::nullopt, std::nullopt},
        {"a NUL in the device record", std::string("dev\0ice", 7), std::nullopt, std::nullopt, std::nullopt},
        {"a tab in the device record", "dev\tice", std::nullopt, std::nullopt, std::nullopt},
        {"DEL in the device record", "dev\x7f", std::nullopt, std::nullopt, std::nullopt},
        {"a space in the device record", "dev ice", std::nullopt, std::nullopt, std::nullopt},
        {"non-ASCII in the device record", "设备", std::nullopt, std::nullopt, std::nullopt},
        {"an older visible id in the device record", older, std::nullopt, std::nullopt, older},
        {"a bad record, an older id in the active session", injected, older, std::nullopt, older},
        {"a bad record and active session, an older legacy id", injected, injected, older, older},
        {"bad ids everywhere", injected, "a\nb", "c\rd", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(root).removeRecursively();
        if (c.deviceFile) {
            putDevice(*c.deviceFile);
        }
        if (c.activeDevice) {
            putSession(session(kSessionA, *c.activeDevice));
            putPointer(kSessionA);
        }
        if (c.legacyDevice) {
            // Older-layout records sit in candidates/ directly under the root, not under
            // external-item-v2.
            put(path("candidates/legacy.json"),
                JSONValue(JSONValue::Object{{"sessionID", "legacy"}, {"deviceID", *c.legacyDevice}}).dump());
        }
        SessionStore fresh{files, root};
        const ZentroviaSessionState state = fresh.loadOrCreate();
        if (c.expected) {
            EXPECT_EQ(state.deviceID, *c.expected);
        } else {
            EXPECT_TRUE(isLowercaseUUID(state.deviceID)) << state.deviceID;
        }
        EXPECT_EQ(deviceOnDisk(), state.deviceID);
        // loadExisting after loadOrCreate must return the same state, which shows the repair was
        // written to disk and not only returned.
        EXPECT_EQ(fresh.loadExisting(), state);
    }

    // The active session that `loadExisting` hands out never carries such an id either.
    QDir(root).removeRecursively();
    putSession(session(kSessionA, injected));
    putPointer(kSessionA);
    // Without a device record, a session's own device id is normally accepted (see the
    // loadExisting test). The injected id still keeps this session from being handed out, and it
    // stays refused when device.json holds the same id.
    EXPECT_EQ(store.loadExisting(), std::nullopt);
    putDevice(injected);
    EXPECT_EQ(store.loadExisting(), std::nullopt);
}

TEST_F(SessionStoreTest, TheNewestValidCandidateWinsAndTiesGoToTheLaterName)
{
    putDevice(kDevice);
    putSession(session(kSessionA, kDevice, "slot-a"), 1000);
    putSession(session(kSessionB, kDevice, "slot-b"), 1000);
    // Both files carry time 1000, so the tie goes to the name that sorts later, kSessionB.
    EXPECT_EQ(store.loadOrCreate().sessionID, kSessionB);

    // A later modification time beats a later-sorting name.
    putSession(session(kSessionA, kDevice, "slot-a"), 2000);
    SessionStore next{files, root};
    EXPECT_EQ(next.loadOrCreate().sessionID, kSessionA);
}

TEST_F(SessionStoreTest, InvalidCandidatesAreNeitherChosenNorRemoved)
{
    putDevice(kDevice);
    const std::string upperCase = "1A2B3C4D-0000-4000-8000-0000000000CC";
    const std::string other = "1a2b3c4d-0000-4000-8000-0000000000dd";
    // Each newer than the one valid candidate.
    const std::vector<std::pair<std::string, ZentroviaSessionState>> invalid = {
        {other + ".json", session(kSessionB, kDevice)}, // name differs from its id
        {other + ".json.AbCdEf", session(other, kDevice)}, // two extensions: a torn write's leftover
        {kSessionB + ".json", session(kSessionB, kOtherDevice)}, // another device
        {upperCase + ".json", session(upperCase, kDevice)}, // not the form the store makes
        {"plain.json", session("plain", kDevice)},
    };
    // Every invalid file is newer (5000) than the valid one (1000), so choosing by time alone
    // would pick one of them.
    for (const auto& [name, state] : invalid) {
        putSession(state, 5000, name);
    }
    // Unparsable text and, below, an empty device id are two more invalid candidates with the
    // newer time.
    put(candidate("1a2b3c4d-0000-4000-8000-0000000000ee.json"), "{not json", 5000);
    ZentroviaSessionState emptyDevice = session("1a2b3c4d-0000-4000-8000-0000000000ff", "");
    putSession(emptyDevice, 5000);
    putSession(session(kSessionA, kDevice), 1000);
    putPointer(kSessionA);

    // The older valid candidate wins, and every invalid file stays untouched.
    EXPECT_EQ(store.loadOrCreate().sessionID, kSessionA);
    for (const auto& [name, state] : invalid) {
        EXPECT_TRUE(QFile::exists(candidate(name))) << name;
    }
    EXPECT_TRUE(QFile::exists(candidate(emptyDevice.sessionID + ".json")));
}

TEST_F(SessionStoreTest, ANewerCandidateTakesOverTheActivePointerAndRetiresTheOldSlots)
{
    putDevice(kDevice);
    // A's slots are slot-shared and slot-a-pending. B keeps slot-shared as its pending slot, so
    // only slot-a-pending is left unused.
    putSession(session(kSessionA, kDevice, "slot-shared", "slot-a-pending"), 1000);
    putSession(session(kSessionB, kDevice, "slot-b", "slot-shared"), 2000);
    putPointer(kSessionA);

    EXPECT_EQ(store.loadOrCreate().sessionID, kSessionB);
    EXPECT_EQ(pointerOnDisk(), kSessionB);
    EXPECT_FALSE(QFile::exists(candidate(kSessionA + ".json")));
    // The retired slots are those of the removed session minus any the winner still uses. The
    // second call is empty because taking clears the list.
    EXPECT_EQ(store.takeRetiredCredentialSlots(), std::vector<std::string>{"slot-a-pending"});
    EXPECT_EQ(store.takeRetiredCredentialSlots(), std::vector<std::string>{});
}

TEST_F(SessionStoreTest, AnActiveFileHoldingAnotherSessionIsRemovedWithoutRetiringItsSlots)
{
    putDevice(kDevice);
    // A's file holds B's content. It is removed, but slot-foreign is not retired, because a file
    // whose content names another session yields no slots.
    putSession(session(kSessionB, kDevice, "slot-foreign"), 1000, kSessionA + ".json");
    putSession(session(kSessionB, kDevice, "slot-b"), 2000);
    putPointer(kSessionA);

    EXPECT_EQ(store.loadOrCreate().sessionID, kSessionB);
    EXPECT_FALSE(QFile::exists(candidate(kSessionA + ".json")));
    EXPECT_EQ(store.takeRetiredCredentialSlots(), std::vector<std::string>{});
}

TEST_F(SessionStoreTest, APointerAtTheNewestCandidateWritesNothing)
{
    putDevice(kDevice);
    putSession(session(kSessionA, kDevice, "slot-a"), 1000);
    putSession(session(kSessionB, kDevice, "slot-b"), 2000);
    putPointer(kSessionB);

    // With the pointer already at the newest candidate there is nothing to repair, so there are no
    // writes and the older A stays.
    EXPECT_EQ(store.loadOrCreate(), session(kSessionB, kDevice, "slot-b"));
    EXPECT_TRUE(files->written().empty());
    EXPECT_TRUE(QFile::exists(candidate(kSessionA + ".json")));
    EXPECT_EQ(store.takeRetiredCredentialSlots(), std::vector<std::string>{});
}

TEST_F(SessionStoreTest, WithoutASessionOfThisDeviceAFreshOneRetiresTheActiveSession)
{
    putDevice(kDevice);
    // A belongs to another device, so no candidate qualifies. A new session takes over the
    // pointer, and A is removed with both its slots retired.
    putSession(session(kSessionA, kOtherDevice, "slot-1", "slot-0"));
    putPointer(kSessionA);

    const ZentroviaSessionState fresh = store.loadOrCreate();
    EXPECT_NE(fresh.sessionID, kSessionA);
    EXPECT_EQ(fresh.deviceID, kDevice);
    EXPECT_EQ(pointerOnDisk(), fresh.sessionID);
    EXPECT_FALSE(QFile::exists(candidate(kSessionA + ".json")));
    // The expected list is in ascending order here and in the rotation test, whichever field each
    // slot came from.
    EXPECT_EQ(store.takeRetiredCredentialSlots(), (std::vector<std::string>{"slot-0", "slot-1"}));
}

TEST_F(SessionStoreTest, TheOlderLayoutMigratesThisDevicesSlotsAndStaysInPlace)
{
    putDevice(kDevice);
    // A legacy session id need not be a UUID; the migrated state gets a fresh UUID instead.
    const std::string legacyID = "0ld5e55i0n";
    put(path("candidates/" + QString::fromStdString(legacyID) + ".json"),
        R"({"sessionID": "0ld5e55i0n", "deviceID": ")" + kDevice
            + R"(", "credentialSlot": "legacy-slot", "pendingCredentialSlot": null, "extra": 1})");
    // A legacy record of another device is ignored, so someone-elses never reaches the migrated
    // state.
    put(path("candidates/other.json"),
        R"({"sessionID": "other", "deviceID": ")" + kOtherDevice + R"(", "credentialSlot": "someone-elses"})");
    putSession(session(kSessionA, kOtherDevice, "active-slot"));
    putPointer(kSessionA);

    const ZentroviaSessionState migrated = store.loadOrCreate();
    EXPECT_EQ(migrated.credentialSlot, "legacy-slot");
    EXPECT_EQ(migrated.pendingCredentialSlot, std::nullopt);
    EXPECT_EQ(migrated.deviceID, kDevice);
    EXPECT_TRUE(isLowercaseUUID(migrated.sessionID));
    EXPECT_EQ(pointerOnDisk(), migrated.sessionID);
    EXPECT_TRUE(QFile::exists(path("candidates/0ld5e55i0n.json")));
    // Unlike a fresh session, migration leaves the other device's active file in place and retires
    // nothing.
    EXPECT_TRUE(QFile::exists(candidate(kSessionA + ".json")));
    EXPECT_EQ(store.takeRetiredCredentialSlots(), std::vector<std::string>{});
}

TEST_F(SessionStoreTest, LoadExistingReadsOnlyTheActiveSessionOfThisDevice)
{
    // Each step adds one file. Together they show that loadExisting needs a pointer and a session
    // of the recorded device, treats a missing device record as no constraint, and never writes.
    EXPECT_EQ(store.loadExisting(), std::nullopt);
    putSession(session(kSessionA, kDevice, "slot-a"));
    EXPECT_EQ(store.loadExisting(), std::nullopt) << "no active pointer";
    putPointer(kSessionA);
    EXPECT_EQ(store.loadExisting(), session(kSessionA, kDevice, "slot-a")) << "no device record";
    putDevice(kOtherDevice);
    EXPECT_EQ(store.loadExisting(), std::nullopt);
    putDevice(kDevice);
    EXPECT_EQ(store.loadExisting(), session(kSessionA, kDevice, "slot-a"));
    EXPECT_TRUE(files->written().empty());
}

TEST_F(SessionStoreTest, RotationMakesANewDeviceAndRetiresTheActiveSession)
{
    putDevice(kDevice);
    putSession(session(kSessionA, kDevice, "slot-a", "slot-a2"));
    putPointer(kSessionA);

    // Rotation writes a new device id and a new session together. The old active session is
    // removed and both its slots are retired.
    const ZentroviaSessionState rotated = store.rotateDeviceIdentity();
    EXPECT_NE(rotated.deviceID, kDevice);
    EXPECT_EQ(deviceOnDisk(), rotated.deviceID);
    EXPECT_EQ(pointerOnDisk(), rotated.sessionID);
    EXPECT_FALSE(QFile::exists(candidate(kSessionA + ".json")));
    EXPECT_EQ(store.takeRetiredCredentialSlots(), (std::vector<std::string>{"slot-a", "slot-a2"}));
    // loadOrCreate after rotation finds the rotated session, so it was stored as the newest valid
    // candidate of the new device.
    EXPECT_EQ(store.loadOrCreate(), rotated);
}

TEST_F(SessionStoreTest, SessionIdsThatAreNotTheStoresOwnFormNeverBecomeFileNames)
{
    putDevice(kDevice);
    // "candidates/../x.json" would be a file outside the candidates folder.
    const QString outside = path("external-item-v2/x.json");
    // This is where a pointer of "../x" would lead if the id were used as a file name.
    put(outside, session("../x", kDevice, "slot-x").encode().dumpPretty());
    putSession(session(kSessionA, kDevice));

    // Neither a traversal id nor the upper-case form of a real id is read through the pointer.
    for (const std::string& pointer : {std::string("../x"), std::string("1A2B3C4D-0000-4000-8000-00000000000A")}) {
        SCOPED_TRACE(pointer);
        putPointer(pointer);
        EXPECT_EQ(store.loadExisting(), std::nullopt);
    }

    putPointer("../x");
    // loadOrCreate ignores the bad pointer, picks A and rewrites the pointer to it. It leaves the
    // outside file alone and retires nothing.
    const ZentroviaSessionState state = store.loadOrCreate();
    EXPECT_EQ(state.sessionID, kSessionA);
    EXPECT_EQ(pointerOnDisk(), kSessionA);
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_EQ(store.takeRetiredCredentialSlots(), std::vector<std::string>{});

    // discard of an id the store does not accept is a no-op, while save and writeActivePointer
    // throw FileError and leave the pointer as it was.
    store.discard("../x");
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_THROW(store.save(session("../x", kDevice)), FileError);
    EXPECT_THROW(store.writeActivePointer("../x"), FileError);
    EXPECT_EQ(pointerOnDisk(), kSessionA);
}

TEST_F(SessionStoreTest, AnActiveFileHoldingAnotherSessionIdIsNeverAdopted)
{
    // The active pointer names A; A's file holds the id of the row (none: a file that is no
    // JSON at all, the unreadable session the other rows must be handled like).
    struct Case {
        const char* name;
        std::optional<std::string> sessionID;
    };
    const Case cases[] = {
        {"another session's id", kSessionB},
        {"a text that is no UUID", "x"},
        {"a path out of the folder", "../x"},
        {"the file's own id in upper case", "1A2B3C4D-0000-4000-8000-00000000000A"},
        {"an empty id", ""},
        {"no JSON at all", std::nullopt},
    };
    for (const Case& c : cases) {
        // The feed reads the stored session before its start (a position report), or starts.
        for (const bool readFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (readFirst ? ", read before the start" : ", at the start"));
            QDir(root).removeRecursively();
            putDevice(kDevice);
            const std::string content
                = c.sessionID ? session(*c.sessionID, kDevice, "slot-foreign").encode().dumpPretty() : "{not json";
            put(candidate(kSessionA + ".json"), content);
            putPointer(kSessionA);
            SessionStore fresh{files, root};

            std::optional<ZentroviaSessionState> existing;
            if (readFirst) {
                existing = fresh.loadExisting();
                // The streamed message is evaluated only when the expectation fails, which is when
                // existing holds a value, so the dereference is reached only then.
                EXPECT_EQ(existing, std::nullopt) << "adopted the session id \"" << existing->sessionID << '"';
            }
            // The session the store hands out moves on and is saved.
            ZentroviaSessionState state = existing ? *existing : fresh.loadOrCreate();
            EXPECT_TRUE(isLowercaseUUID(state.sessionID)) << state.sessionID;
            EXPECT_NE(state.credentialSlot, "slot-foreign");
            state.positionInBatch = 9;
            state.displayCount = 7;
            // The new positions must survive both the save and a reload by a fresh store.
            EXPECT_NO_THROW(fresh.save(state));

            EXPECT_EQ(pointerOnDisk(), state.sessionID);
            const auto saved = json(candidate(state.sessionID + ".json"));
            EXPECT_EQ(saved ? ZentroviaSessionState::decode(*saved) : std::nullopt, state) << "the positions were lost";
            // A fresh store must pick the saved session again, not the planted file A.
            EXPECT_EQ(SessionStore(files, root).loadOrCreate(), state);
            EXPECT_EQ(fresh.takeRetiredCredentialSlots(), std::vector<std::string>{});
            // The unreadable file is kept aside as it was.
            QFile kept(candidate(kSessionA + ".json"));
            EXPECT_EQ(
                kept.open(QIODevice::ReadOnly) ? std::optional(kept.readAll().toStdString()) : std::nullopt, content);

            // Nothing but the store's own files, each in its own folder.
            QDirIterator all(dir.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (all.hasNext()) {
                const QString file = QDir(dir.path()).relativeFilePath(all.next());
                const QString candidates = QStringLiteral("session/external-item-v2/candidates/");
                // chopped(5) drops ".json", so the rest of the name must be a lower-case UUID. Any
                // stray temporary or outside file fails the check below.
                const bool sessionFile = file.startsWith(candidates) && file.endsWith(QStringLiteral(".json"))
                    && isLowercaseUUID(file.mid(candidates.size()).chopped(5).toStdString());
                EXPECT_TRUE(sessionFile || file == QStringLiteral("session/device.json")
                    || file == QStringLiteral("session/external-item-v2/active.json"))
                    << file.toStdString();
            }
        }
    }
}

TEST_F(SessionStoreTest, SaveDiscardAndTheActivePointerDoWhatTheFeedAsks)
{
    // A fresh store makes the first session. save then replaces its file, and loadExisting reads
    // the change back, non-ASCII text included.
    const ZentroviaSessionState first = store.loadOrCreate();
    ZentroviaSessionState changed = first;
    changed.lastError = "网络错误：";
    changed.credentialSlot = "slot-new";
    store.save(changed);
    EXPECT_EQ(store.loadExisting(), changed);

    const ZentroviaSessionState replacement = session(makeLowercaseUUID(), first.deviceID, "slot-r");
    store.save(replacement);
    // The pointer is moved before the old session is discarded, so between the two calls it never
    // names a deleted file.
    store.writeActivePointer(replacement.sessionID);
    store.discard(first.sessionID);
    store.discard(first.sessionID); // already gone: no failure
    EXPECT_FALSE(QFile::exists(candidate(first.sessionID + ".json")));
    EXPECT_EQ(store.loadExisting(), replacement);
    // The cursor file lives next to active.json under external-item-v2.
    EXPECT_EQ(store.cursorFile()->fileURL(), path("external-item-v2/kvt-cursor.json"));
}

TEST_F(SessionStoreTest, AWriteInterruptedBeforeTheRenameLeavesTheOldFile)
{
    ZentroviaSessionState state = store.loadOrCreate();
    ZentroviaSessionState changed = state;
    changed.displayCount = 99;

    // The next commit fails, so the save stops before its rename and the session file keeps its
    // old bytes.
    files->failCommits(1);
    EXPECT_THROW(store.save(changed), FileError);
    EXPECT_EQ(files->failedCommits(), 1);
    EXPECT_EQ(store.loadExisting(), state);
    // Listing hidden files as well shows that no leftover sits beside the one session file.
    EXPECT_EQ(QDir(store.sessionsURL()).entryList(QDir::Files | QDir::Hidden),
        QStringList{QString::fromStdString(state.sessionID) + ".json"});
}

TEST_F(SessionStoreTest, ANewSessionCutShortBeforeItsPointerIsFinishedAtTheNextStart)
{
    putDevice(kDevice);
    putSession(session(kSessionA, kOtherDevice, "slot-a"));
    putPointer(kSessionA);

    // The new session file is written, then the write of the active pointer is cut short.
    files->failCommits(1, /*after*/ 1);
    EXPECT_THROW(store.loadOrCreate(), FileError);
    EXPECT_EQ(pointerOnDisk(), kSessionA);
    EXPECT_TRUE(QFile::exists(candidate(kSessionA + ".json")));
    // Nothing is retired yet, because A is still on disk and the pointer still names it.
    EXPECT_EQ(store.takeRetiredCredentialSlots(), std::vector<std::string>{});

    SessionStore next{files, root};
    // The next start completes the switch: the pointer moves, A is removed, and slot-a is retired
    // only then.
    const ZentroviaSessionState state = next.loadOrCreate();
    EXPECT_NE(state.sessionID, kSessionA);
    EXPECT_EQ(state.deviceID, kDevice);
    EXPECT_EQ(pointerOnDisk(), state.sessionID);
    EXPECT_FALSE(QFile::exists(candidate(kSessionA + ".json")));
    EXPECT_EQ(next.takeRetiredCredentialSlots(), std::vector<std::string>{"slot-a"});
}

} // namespace
