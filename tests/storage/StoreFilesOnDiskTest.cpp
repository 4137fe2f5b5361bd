// What every store does with the files at its paths: a save replaces a symbolic link planted
// there instead of writing through it, the first load removes exactly the store's own
// temporary files that interrupted saves left, also after a kill in the middle of a save, and
// a load reads only a regular file within the store's bound: a FIFO, a link to a device, a
// folder or an oversize file at a store path counts as unreadable and never holds the load.
// The settings store alone reads through a link at its path to a regular file (a settings
// file kept by a dotfile manager); the session store and the cursor file read no link.
#include "testsupport/ChildMode.h"

#include "model/Identifiers.h"
#include "model/JSONValue.h"
#include "storage/AppSettingsStore.h"
#include "storage/FileManager.h"
#include "storage/KVTLocalCursorFile.h"
#include "storage/SessionStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tovrin;

namespace {

const std::string kDeviceID = "5d7a0c2e-8f61-4b8a-a1c3-9e2f0d4b6a17";
const std::string kSession = "1a2b3c4d-0000-4000-8000-00000000000a";

KVTLocalCursor sampleCursor(std::int64_t sequence)
{
    KVTLocalCursor cursor;
    cursor.sessionID = kSession;
    cursor.deviceID = kDeviceID;
    cursor.serviceOrigin = "https://api.zentrovia.example";
    cursor.selectionRevision = 1;
    cursor.batchRequestID = "batch";
    cursor.currentItemID = "abcdefghij0123456789";
    cursor.displayCount = 1;
    cursor.cursorSequence = sequence;
    return cursor;
}

ZentroviaSessionState sampleSession()
{
    ZentroviaSessionState state;
    state.sessionID = kSession;
    state.deviceID = kDeviceID;
    state.positionInBatch = 1;
    return state;
}

// The layout of the stores below one root, as the program has it.
struct Layout {
    QString root;
    QString settingsFolder() const { return root + "/com.zentrovia.Tovrin"; }
    QString sessionRoot() const { return root + "/com.zentrovia.Tovrin/session"; }
    QString current() const { return sessionRoot() + "/external-item-v2"; }
    QString candidates() const { return current() + "/candidates"; }
    QString cursorPath() const { return current() + "/kvt-cursor.json"; }
};

void put(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(content), content.size());
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every file below the folder whose name has the temporary form of some file.
QStringList temporaryFilesBelow(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QFileInfo(path).fileName();
        if (name.startsWith('.') && name.size() > 12 && name.mid(name.size() - 11, 5) == ".tmp-") {
            found << QDir(folder).relativeFilePath(path);
        }
    }
    found.sort();
    return found;
}

// --- A save killed between its temporary file and the rename (child process) ---

constexpr const char* interruptedSaveArgument = "--store-save-interrupted";

// The real file manager that lets `passes` renames through, then announces the next one on
// standard output ("renaming <temporary path>") and stops there until it is killed.
class StallingFileManager : public FileManager {
public:
    explicit StallingFileManager(int passes)
        : passes_(passes)
    { }

protected:
    bool commit(const QString& temporaryPath, const QString& path) const override
    {
        if (passes_-- > 0) {
            return FileManager::commit(temporaryPath, path);
        }
        std::printf("renaming %s\n", temporaryPath.toUtf8().constData());
        std::fflush(stdout);
        for (;;) {
            ::pause();
        }
    }

private:
    mutable int passes_;
};

// `<program> --store-save-interrupted <what> <root>`: starts the save that `what` names
// ("settings", "device", "session", "pointer" or "cursor") below the root and stalls it.
int interruptedSaveMode(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 2) {
        return 2;
    }
    const std::string& what = arguments[0];
    const Layout layout{QString::fromStdString(arguments[1])};
    if (what == "settings") {
        AppSettingsStore store{std::make_shared<StallingFileManager>(0), layout.settingsFolder()};
        AppSettings settings;
        settings.intervalSeconds = 99;
        store.enqueueSave(settings, [](const std::optional<FileError>&) {});
    } else if (what == "device" || what == "session" || what == "pointer") {
        // A first start writes the device record, the session file and the pointer, in turn.
        const int passes = what == "device" ? 0 : what == "session" ? 1 : 2;
        SessionStore store{std::make_shared<StallingFileManager>(passes), layout.sessionRoot()};
        store.loadOrCreate();
    } else if (what == "cursor") {
        KVTLocalCursorFile file{std::make_shared<StallingFileManager>(0), layout.cursorPath()};
        file.activate(kSession, "batch");
        file.enqueue(sampleCursor(2));
    } else {
        return 2;
    }
    for (;;) {
        ::pause();
    }
}

const test::ChildModeRegistration interruptedSave(interruptedSaveArgument, interruptedSaveMode);

// --- A load over whatever lies at a store path (child process: a load that hangs fails) ---

constexpr const char* storeLoadArgument = "--store-load";
const std::string kOtherSession = "1a2b3c4d-0000-4000-8000-00000000000b";

// `<program> --store-load <what> <root>`: runs the load that `what` names below the root and
// prints what it found as one line: "settings: unreadable" or "settings: interval N" (then
// saves other settings, which keeps an unreadable file aside), "session: <id or none>",
// "slot: <slot or none>" or "cursor: <sequence or none>".
int storeLoadMode(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 2) {
        return 2;
    }
    const std::string& what = arguments[0];
    const Layout layout{QString::fromStdString(arguments[1])};
    const auto standard = FileManager::standard();
    std::string line;
    if (what == "settings") {
        AppSettingsStore store{standard, layout.settingsFolder()};
        try {
            line = "settings: interval " + std::to_string(store.load().intervalSeconds);
        } catch (const FileError&) {
            line = "settings: unreadable";
        }
        AppSettings saved;
        saved.intervalSeconds = 42;
        store.enqueueSave(saved, [](const std::optional<FileError>&) {});
        store.queue().sync([] {});
    } else if (what == "existing") {
        const auto state = SessionStore(standard, layout.sessionRoot()).loadExisting();
        line = "session: " + (state ? state->sessionID : "none");
    } else if (what == "candidates") {
        line = "session: " + SessionStore(standard, layout.sessionRoot()).loadOrCreate().sessionID;
    } else if (what == "older") {
        const auto state = SessionStore(standard, layout.sessionRoot()).loadOrCreate();
        line = "slot: " + state.credentialSlot.value_or("none");
    } else if (what == "cursor") {
        const auto cursor = KVTLocalCursorFile(standard, layout.cursorPath()).load();
        line = "cursor: " + (cursor ? std::to_string(cursor->cursorSequence) : "none");
    } else {
        return 2;
    }
    std::printf("%s\n", line.c_str());
    return 0;
}

const test::ChildModeRegistration storeLoad(storeLoadArgument, storeLoadMode);

// Pads a JSON text with trailing white space to exactly `size` bytes: still the same value.
QByteArray paddedTo(QByteArray json, qint64 size)
{
    json.append(QByteArray(static_cast<qsizetype>(size - json.size()), ' '));
    return json;
}

class StoreFilesOnDisk : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QTemporaryDir dir;
    Layout layout{dir.filePath("data")};
    QString outside = dir.filePath("elsewhere");
};

TEST_F(StoreFilesOnDisk, ASaveReplacesALinkAtEveryStorePathAndLeavesItsTargetAlone)
{
    const auto standard = FileManager::standard();
    struct Case {
        const char* what;
        QString path;
        std::function<void()> save;
    };
    const std::vector<Case> cases = {
        {"settings.json", layout.settingsFolder() + "/settings.json",
            [&] {
                AppSettingsStore store{standard, layout.settingsFolder()};
                std::optional<FileError> failure = FileError("not run");
                store.enqueueSave(AppSettings{}, [&](const std::optional<FileError>& result) { failure = result; });
                store.queue().sync([] {});
                QCoreApplication::sendPostedEvents(); // the completion comes back to this thread
                ASSERT_EQ(failure, std::nullopt);
            }},
        {"device.json", layout.sessionRoot() + "/device.json",
            [&] { SessionStore(standard, layout.sessionRoot()).loadOrCreate(); }},
        {"active.json", layout.current() + "/active.json",
            [&] { SessionStore(standard, layout.sessionRoot()).loadOrCreate(); }},
        {"a session file", layout.candidates() + "/" + QString::fromStdString(kSession) + ".json",
            [&] { SessionStore(standard, layout.sessionRoot()).save(sampleSession()); }},
        {"kvt-cursor.json", layout.cursorPath(),
            [&] {
                KVTLocalCursorFile file{standard, layout.cursorPath()};
                file.activate(kSession, "batch");
                file.enqueue(sampleCursor(1));
                file.queue().sync([] {});
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(dir.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(c.path).path()));
        const QString target = QDir(outside).filePath("precious.json");
        put(target, "precious");
        ASSERT_TRUE(QFile::link(target, c.path));

        c.save();

        EXPECT_EQ(contents(target), "precious");
        EXPECT_FALSE(QFileInfo(c.path).isSymLink());
        EXPECT_TRUE(JSONValue::tryParse(contents(c.path).toStdString())) << contents(c.path).toStdString();
        EXPECT_EQ(QDir(outside).entryList(QDir::Files | QDir::Hidden), QStringList{"precious.json"});
    }
}

TEST_F(StoreFilesOnDisk, TheFirstLoadRemovesExactlyEachStoresOwnLeftovers)
{
    const QString upper = "1A2B3C4D-0000-4000-8000-00000000000A";
    const QString session = QString::fromStdString(kSession);
    const QStringList leftovers = {
        layout.settingsFolder() + "/.settings.json.tmp-AbCd01",
        layout.sessionRoot() + "/.device.json.tmp-AbCd02",
        layout.current() + "/.active.json.tmp-AbCd03",
        layout.candidates() + "/." + session + ".json.tmp-AbCd04",
        layout.cursorPath().replace("kvt-cursor.json", ".kvt-cursor.json.tmp-AbCd05"),
    };
    const QStringList others = {
        layout.settingsFolder() + "/settings.json.AbCdEf", layout.settingsFolder() + "/.settings.json.tmp-AbCd0",
        layout.settingsFolder() + "/.device.json.tmp-AbCd06", layout.sessionRoot() + "/.active.json.tmp-AbCd07",
        layout.sessionRoot() + "/.settings.json.tmp-AbCd08", layout.current() + "/.device.json.tmp-AbCd09",
        layout.candidates() + "/" + session + ".json.AbCdEf", layout.candidates() + "/." + upper + ".json.tmp-AbCd10",
        layout.candidates() + "/.plain.json.tmp-AbCd11", layout.candidates() + "/." + session + ".tmp-AbCd12",
        layout.candidates() + "/.active.json.tmp-AbCd13",
        layout.sessionRoot() + "/candidates/." + session + ".json.tmp-AbCd14", // the older layout is only read
    };
    for (const QString& path : leftovers + others) {
        put(path, "{");
    }
    const auto standard = FileManager::standard();

    AppSettingsStore settings{standard, layout.settingsFolder()};
    EXPECT_EQ(settings.load(), AppSettings{});
    SessionStore sessions{standard, layout.sessionRoot()};
    sessions.loadOrCreate();
    EXPECT_TRUE(QFile::exists(leftovers[4])) << "the cursor file's leftovers are its writer's";
    EXPECT_EQ(sessions.cursorFile()->load(), std::nullopt);

    for (const QString& path : leftovers) {
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    }
    for (const QString& path : others) {
        EXPECT_EQ(contents(path), "{") << path.toStdString();
    }
}

TEST_F(StoreFilesOnDisk, ASaveKilledBeforeItsRenameLeavesTheOldFileAndItsLeftoverGoesAtTheNextLoad)
{
    const auto standard = FileManager::standard();
    struct Case {
        const char* what;
        // Files as the previous run left them; what the next start's load shows.
        std::function<void()> before;
        std::function<void()> nextStart;
    };
    AppSettings old;
    old.intervalSeconds = 7;
    const std::vector<Case> cases = {
        {"settings",
            [&] {
                AppSettingsStore store{standard, layout.settingsFolder()};
                store.enqueueSave(old, [](const std::optional<FileError>&) {});
                store.queue().sync([] {});
            },
            [&] { EXPECT_EQ(AppSettingsStore(standard, layout.settingsFolder()).load(), old); }},
        {"device", [] {},
            [&] {
                EXPECT_TRUE(isLowercaseUUID(SessionStore(standard, layout.sessionRoot()).loadOrCreate().deviceID));
            }},
        {"session", [] {},
            [&] {
                EXPECT_TRUE(isLowercaseUUID(SessionStore(standard, layout.sessionRoot()).loadOrCreate().sessionID));
            }},
        {"pointer", [] {},
            [&] {
                EXPECT_TRUE(isLowercaseUUID(SessionStore(standard, layout.sessionRoot()).loadOrCreate().sessionID));
            }},
        {"cursor",
            [&] {
                KVTLocalCursorFile file{standard, layout.cursorPath()};
                file.activate(kSession, "batch");
                file.enqueue(sampleCursor(1));
                file.queue().sync([] {});
            },
            [&] { EXPECT_EQ(KVTLocalCursorFile(standard, layout.cursorPath()).load(), sampleCursor(1)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(layout.root).removeRecursively();
        c.before();

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
            {QString::fromLatin1(interruptedSaveArgument), QString::fromLatin1(c.what), layout.root});
        ASSERT_TRUE(child.waitForStarted());
        QByteArray announced;
        while (!announced.contains('\n') && child.waitForReadyRead(30'000)) {
            announced += child.readAllStandardOutput();
        }
        ASSERT_TRUE(announced.startsWith("renaming ")) << announced.toStdString();
        const QString temporary = QString::fromUtf8(announced.mid(9).trimmed());
        child.kill(); // SIGKILL: nothing of the child runs after it
        ASSERT_TRUE(child.waitForFinished(30'000));

        // The kill landed inside the save: its complete temporary file is still there.
        ASSERT_TRUE(QFileInfo(temporary).isFile()) << temporary.toStdString();
        EXPECT_EQ(temporaryFilesBelow(layout.root), QStringList{QDir(layout.root).relativeFilePath(temporary)});

        c.nextStart();
        EXPECT_EQ(temporaryFilesBelow(layout.root), QStringList{});
    }
}

// Each store's load over what can lie at one of its paths. The files are planted by the test;
// the load runs in a child process that must end and print its finding. A load that waits on
// what it opened never ends; the limit only has to be far above the slowest real load (a
// file of 16 MiB read and parsed under the sanitizers, which takes seconds, and several times
// that on a loaded machine).
TEST_F(StoreFilesOnDisk, ALoadTakesOnlyARegularFileWithinTheBoundAndNeverWaitsOnOne)
{
    constexpr int loadLimitMilliseconds = 180'000;
    const auto standard = FileManager::standard();
    const QString session = QString::fromStdString(kSession);
    const QString other = QString::fromStdString(kOtherSession);
    struct Store {
        const char* what;
        // The path the test plants at, and the load that reads it.
        QString path;
        const char* load;
        qint64 bound;
        // The files around it; then the content planted (a valid file whose reading shows).
        std::function<void()> arrange;
        std::function<QByteArray()> content;
        // The child's line when the planted file is read, and when it counts as unreadable.
        std::string whenRead;
        std::string whenUnreadable;
        // Whether a link at the path to a regular file is read, and the line when nothing
        // but a link that leads nowhere lies at the path.
        bool followsLink = false;
        std::string whenDangling = whenUnreadable;
    };
    const auto sessionFile = [&](const std::string& id, const std::string& device, const char* slot) {
        ZentroviaSessionState state = sampleSession();
        state.sessionID = id;
        state.deviceID = device;
        if (slot != nullptr) {
            state.credentialSlot = slot;
        }
        const std::string text = state.encode().dumpPretty();
        return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
    };
    const auto json = [](const JSONValue& value) { return QByteArray::fromStdString(value.dumpPretty()); };
    const auto existingSession = [&] {
        SessionStore store{standard, layout.sessionRoot()};
        store.save(sampleSession());
        store.writeActivePointer(kSession);
        put(layout.sessionRoot() + "/device.json", json(JSONValue::Object{{"deviceID", kDeviceID}}));
    };
    AppSettings seven;
    seven.intervalSeconds = 7;
    const std::vector<Store> stores = {
        {"settings.json", layout.settingsFolder() + "/settings.json", "settings", AppSettingsStore::maximumFileBytes,
            [] {}, [&] { return json(seven.encode()); }, "settings: interval 7", "settings: unreadable", true,
            "settings: interval " + std::to_string(AppSettings{}.intervalSeconds)},
        // Unreadable, the device record counts as absent and the active session is returned.
        {"device.json", layout.sessionRoot() + "/device.json", "existing", SessionStore::maximumFileBytes,
            existingSession,
            [&] {
                return json(JSONValue::Object{{"deviceID", "another-device"}});
            },
            "session: none", "session: " + kSession},
        {"active.json", layout.current() + "/active.json", "existing", SessionStore::maximumFileBytes, existingSession,
            [&] {
                return json(JSONValue::Object{{"sessionID", kSession}});
            },
            "session: " + kSession, "session: none"},
        {"the active session file", layout.candidates() + "/" + session + ".json", "existing",
            SessionStore::maximumFileBytes, existingSession, [&] { return sessionFile(kSession, kDeviceID, nullptr); },
            "session: " + kSession, "session: none"},
        // A newer candidate of this device, read, takes over from the active session.
        {"a candidate", layout.candidates() + "/" + other + ".json", "candidates", SessionStore::maximumFileBytes,
            existingSession, [&] { return sessionFile(kOtherSession, kDeviceID, nullptr); },
            "session: " + kOtherSession, "session: " + kSession},
        // This device's identity in the older layout brings its slot into the new session.
        {"a file of the older layout", layout.sessionRoot() + "/candidates/" + other + ".json", "older",
            SessionStore::maximumFileBytes,
            [&] {
                put(layout.sessionRoot() + "/device.json", json(JSONValue::Object{{"deviceID", kDeviceID}}));
            },
            [&] { return sessionFile(kOtherSession, kDeviceID, "older-slot"); }, "slot: older-slot", "slot: none"},
        {"kvt-cursor.json", layout.cursorPath(), "cursor", KVTLocalCursorFile::maximumFileBytes, [] {},
            [&] { return json(sampleCursor(5).encode()); }, "cursor: 5", "cursor: none"},
    };
    enum class Planted {
        fifo,
        linkToZero,
        folder,
        linkToFile,
        linkToFifo,
        linkToFolder,
        linkToOversize,
        danglingLink,
        oversize,
        atTheBound
    };
    const std::vector<std::pair<Planted, const char*>> plantings = {
        {Planted::fifo, "a FIFO"},
        {Planted::linkToZero, "a link to /dev/zero"},
        {Planted::folder, "a folder"},
        {Planted::linkToFile, "a link to a file"},
        {Planted::linkToFifo, "a link to a FIFO"},
        {Planted::linkToFolder, "a link to a folder"},
        {Planted::linkToOversize, "a link to a file one byte over the bound"},
        {Planted::danglingLink, "a link that leads nowhere"},
        {Planted::oversize, "a file one byte over the bound"},
        {Planted::atTheBound, "a file of exactly the bound"},
    };
    for (const Store& store : stores) {
        for (const auto& [planted, name] : plantings) {
            SCOPED_TRACE(std::string(store.what) + " is " + name);
            QDir(dir.path()).removeRecursively();
            store.arrange();
            ASSERT_TRUE(QDir().mkpath(QFileInfo(store.path).path()));
            QFile::remove(store.path);
            const QByteArray content = store.content();
            const QString linked = QDir(outside).filePath("linked.json");
            switch (planted) {
            case Planted::fifo:
                ASSERT_EQ(::mkfifo(QFile::encodeName(store.path).constData(), 0600), 0);
                break;
            case Planted::linkToZero:
                ASSERT_TRUE(QFile::link("/dev/zero", store.path));
                break;
            case Planted::folder:
                ASSERT_TRUE(QDir().mkpath(store.path));
                break;
            case Planted::linkToFile:
                put(linked, content);
                ASSERT_TRUE(QFile::link(linked, store.path));
                break;
            case Planted::linkToFifo:
                ASSERT_TRUE(QDir().mkpath(outside));
                ASSERT_EQ(::mkfifo(QFile::encodeName(linked).constData(), 0600), 0);
                ASSERT_TRUE(QFile::link(linked, store.path));
                break;
            case Planted::linkToFolder:
                ASSERT_TRUE(QDir().mkpath(linked));
                ASSERT_TRUE(QFile::link(linked, store.path));
                break;
            case Planted::linkToOversize:
                put(linked, paddedTo(content, store.bound + 1));
                ASSERT_TRUE(QFile::link(linked, store.path));
                break;
            case Planted::danglingLink:
                ASSERT_TRUE(QFile::link(linked, store.path));
                break;
            case Planted::oversize:
                put(store.path, paddedTo(content, store.bound + 1));
                break;
            case Planted::atTheBound:
                put(store.path, paddedTo(content, store.bound));
                break;
            }
            if (std::string_view(store.load) == "candidates") {
                // Newer than the active session, so that it wins when it is read.
                const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(60);
                const QByteArray encoded = QFile::encodeName(store.path);
                const struct timespec times[2] = {{later.toSecsSinceEpoch(), 0}, {later.toSecsSinceEpoch(), 0}};
                ASSERT_EQ(::utimensat(AT_FDCWD, encoded.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
            }
            struct stat before { };
            ASSERT_EQ(::lstat(QFile::encodeName(store.path).constData(), &before), 0);

            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(storeLoadArgument), QString::fromLatin1(store.load), layout.root});
            ASSERT_TRUE(child.waitForStarted());
            if (!child.waitForFinished(loadLimitMilliseconds)) {
                child.kill();
                child.waitForFinished();
                ADD_FAILURE() << "the load did not end within " << loadLimitMilliseconds / 1000 << " s";
                continue;
            }
            EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(child.exitCode(), 0);
            const std::string line = child.readAllStandardOutput().trimmed().toStdString();
            const bool read = planted == Planted::atTheBound || (planted == Planted::linkToFile && store.followsLink);
            EXPECT_EQ(line,
                read                                   ? store.whenRead
                    : planted == Planted::danglingLink ? store.whenDangling
                                                       : store.whenUnreadable);

            if (std::string_view(store.load) == "settings" && (read || planted == Planted::danglingLink)) {
                // The save replaced the link, or the file, with its own file and wrote nothing
                // through the link.
                EXPECT_FALSE(QFileInfo(store.path).isSymLink());
                EXPECT_FALSE(QFileInfo::exists(store.path + ".unreadable"));
                EXPECT_EQ(AppSettingsStore(standard, layout.settingsFolder()).load().intervalSeconds, 42);
                if (planted == Planted::linkToFile) {
                    EXPECT_EQ(contents(linked), content);
                }
                if (planted == Planted::danglingLink) {
                    EXPECT_FALSE(QFileInfo::exists(linked));
                }
            } else if (std::string_view(store.load) == "settings") {
                // The first save kept the unreadable entry aside, as it was, and wrote a new file.
                struct stat kept { };
                EXPECT_EQ(::lstat(QFile::encodeName(store.path + ".unreadable").constData(), &kept), 0);
                EXPECT_EQ(kept.st_mode & S_IFMT, before.st_mode & S_IFMT);
                EXPECT_EQ(kept.st_ino, before.st_ino);
                EXPECT_EQ(AppSettingsStore(standard, layout.settingsFolder()).load().intervalSeconds, 42);
            }
        }
    }
}

} // namespace
