// What every store does with the files at its paths: a save replaces a symbolic link planted
// there instead of writing through it, and the first load removes exactly the store's own
// temporary files that interrupted saves left, also after a kill in the middle of a save.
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

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

using namespace tovrin;

namespace {

const std::string kDevice = "5d7a0c2e-8f61-4b8a-a1c3-9e2f0d4b6a17";
const std::string kSession = "1a2b3c4d-0000-4000-8000-00000000000a";

KVTLocalCursor sampleCursor(std::int64_t sequence)
{
    KVTLocalCursor cursor;
    cursor.sessionID = kSession;
    cursor.deviceID = kDevice;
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
    state.deviceID = kDevice;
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

} // namespace
