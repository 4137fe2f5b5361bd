#include "fakes/ObservedFileManager.h"

#include "model/JSONValue.h"
#include "storage/AppSettingsStore.h"
#include "storage/KVTLocalCursorFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace tovrin;
using tovrin::test::ObservedFileManager;

namespace {

// Waits until every block queued on the store has run, then delivers the completions they
// sent back to this thread.
void settle(const AppSettingsStore& store)
{
    store.queue().sync([] {});
    QCoreApplication::sendPostedEvents();
}

class AppSettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root.isValid()); }

    QByteArray contents(const QString& name) const
    {
        QFile file(QDir(folder).filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void put(const QByteArray& content) const
    {
        QDir().mkpath(folder);
        QFile file(store.fileURL());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    // Queues a save and waits for its completion; gives its failure, if any.
    std::optional<FileError> save(const AppSettings& settings)
    {
        std::optional<FileError> failure;
        store.enqueueSave(settings, [&](const std::optional<FileError>& result) { failure = result; });
        settle(store);
        return failure;
    }
    QStringList filesInFolder() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    static AppSettings changed()
    {
        AppSettings settings;
        settings.intervalSeconds = 9;
        settings.wordColor = "#112233";
        settings.requiresExplicitLogin = true;
        settings.meaningWindowX = 120.5;
        return settings;
    }

    QTemporaryDir root;
    QString folder = root.filePath("com.zentrovia.Tovrin");
    std::shared_ptr<ObservedFileManager> files = std::make_shared<ObservedFileManager>();
    AppSettingsStore store{files, folder};
};

TEST_F(AppSettingsStoreTest, AMissingFileGivesTheDefaultsAndCreatesNothing)
{
    EXPECT_EQ(store.fileURL(), QDir(folder).filePath("settings.json"));
    EXPECT_EQ(store.load(), AppSettings{});
    EXPECT_FALSE(QDir(folder).exists());
}

TEST_F(AppSettingsStoreTest, ASavedRecordLoadsBackEqual)
{
    EXPECT_EQ(save(changed()), std::nullopt);
    EXPECT_EQ(store.load(), changed());
    // A second store on the same folder, as at the next start.
    AppSettingsStore next{FileManager::standard(), folder};
    EXPECT_EQ(next.load(), changed());
}

TEST_F(AppSettingsStoreTest, SavesAndFlushesCompleteInTheOrderTheyWereQueued)
{
    std::mutex mutex;
    std::vector<std::string> events;
    auto note = [&](std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    };
    AppSettings first;
    first.intervalSeconds = 5;
    AppSettings second;
    second.intervalSeconds = 7;
    QThread* const asking = QThread::currentThread();
    store.enqueueSave(first, [&](const std::optional<FileError>& failure) {
        note(failure ? "first failed" : "first saved");
        EXPECT_EQ(QThread::currentThread(), asking);
    });
    store.enqueueSave(
        second, [&](const std::optional<FileError>& failure) { note(failure ? "second failed" : "second saved"); });
    store.flush([&] {
        note("flushed");
        EXPECT_EQ(QThread::currentThread(), asking);
    });
    // Done on the queue, but reported only when this thread's event loop turns.
    store.queue().sync([] {});
    EXPECT_TRUE(events.empty());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(events, (std::vector<std::string>{"first saved", "second saved", "flushed"}));
    EXPECT_EQ(store.load(), second);
}

TEST_F(AppSettingsStoreTest, CompletionsComeBackToTheThreadThatAsked)
{
    // A thread with an event loop of its own asks; its completions run there, in order.
    QThread asker;
    asker.start();
    QObject onAsker;
    onAsker.moveToThread(&asker);

    std::mutex mutex;
    std::vector<std::pair<std::string, QThread*>> seen;
    auto note = [&](std::string what) {
        std::lock_guard lock(mutex);
        seen.emplace_back(std::move(what), QThread::currentThread());
    };
    std::atomic<bool> done = false;
    QMetaObject::invokeMethod(
        &onAsker,
        [&] {
            store.enqueueSave(
                changed(), [&](const std::optional<FileError>& failure) { note(failure ? "failed" : "saved"); });
            store.flush([&] {
                note("flushed");
                done = true;
                done.notify_all();
            });
        },
        Qt::QueuedConnection);
    done.wait(false);
    asker.quit();
    asker.wait();

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(std::string("saved"), static_cast<QThread*>(&asker)));
    EXPECT_EQ(seen[1], std::make_pair(std::string("flushed"), static_cast<QThread*>(&asker)));
    EXPECT_EQ(store.load(), changed());
}

TEST_F(AppSettingsStoreTest, AnUnreadableFileIsReportedOnceAndKeptBesideTheFirstSave)
{
    const QByteArray unreadable[] = {
        "{\"intervalSeconds\": 4,", // torn JSON
        "[]", // not an object
        "{\"requiresExplicitLogin\": \"yes\"}", // the one field that fails the record
        "\xff\xfe not text", // not UTF-8
    };
    for (const QByteArray& content : unreadable) {
        SCOPED_TRACE(content.toStdString());
        QDir(folder).removeRecursively();
        put(content);
        AppSettingsStore fresh{files, folder};
        EXPECT_THROW(fresh.load(), FileError);
        // Nothing is touched until a save.
        EXPECT_EQ(contents("settings.json"), content);

        std::optional<FileError> failure;
        fresh.enqueueSave(changed(), [&](const std::optional<FileError>& result) { failure = result; });
        AppSettings later = changed();
        later.intervalSeconds = 11;
        fresh.enqueueSave(later, [](const std::optional<FileError>&) {});
        settle(fresh);
        EXPECT_EQ(failure, std::nullopt);

        // The old bytes are kept once, beside the new file; the later save replaces only the file.
        EXPECT_EQ(filesInFolder(), (QStringList{"settings.json", "settings.json.unreadable"}));
        EXPECT_EQ(contents("settings.json.unreadable"), content);
        EXPECT_EQ(fresh.load(), later);
    }
}

TEST_F(AppSettingsStoreTest, AKeptFileIsNeverOverwrittenByTheNextOne)
{
    put("first broken file");
    AppSettingsStore first{files, folder};
    EXPECT_THROW(first.load(), FileError);
    std::optional<FileError> failure;
    first.enqueueSave(changed(), [&](const std::optional<FileError>& result) { failure = result; });
    settle(first);
    ASSERT_EQ(failure, std::nullopt);

    put("second broken file");
    AppSettingsStore second{files, folder};
    EXPECT_THROW(second.load(), FileError);
    second.enqueueSave(changed(), [](const std::optional<FileError>&) {});
    settle(second);

    EXPECT_EQ(
        filesInFolder(), (QStringList{"settings.json", "settings.json.unreadable", "settings.json.unreadable-2"}));
    EXPECT_EQ(contents("settings.json.unreadable"), "first broken file");
    EXPECT_EQ(contents("settings.json.unreadable-2"), "second broken file");
}

// A link planted at the name the unreadable file is kept under, even one that leads nowhere,
// is neither replaced nor written through: the file is kept under the next free name.
TEST_F(AppSettingsStoreTest, AKeptFileNeverGoesThroughALinkAtTheNameItTakes)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString target = outside.filePath("written-through");
    put("broken file");
    ASSERT_TRUE(QFile::link(target, QDir(folder).filePath("settings.json.unreadable")));
    EXPECT_THROW(store.load(), FileError);

    EXPECT_EQ(save(changed()), std::nullopt);

    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(QFileInfo(QDir(folder).filePath("settings.json.unreadable")).symLinkTarget(), target);
    EXPECT_EQ(contents("settings.json.unreadable-2"), "broken file");
    EXPECT_EQ(store.load(), changed());
}

TEST_F(AppSettingsStoreTest, AFailedSaveReportsToItsCompletionAndLeavesThePreviousFile)
{
    ASSERT_EQ(save(changed()), std::nullopt);
    const QByteArray before = contents("settings.json");

    // Interrupted after the temporary file and before the rename.
    files->failCommits(1);
    AppSettings other;
    other.intervalSeconds = 60;
    EXPECT_NE(save(other), std::nullopt);
    EXPECT_EQ(files->failedCommits(), 1);
    EXPECT_EQ(contents("settings.json"), before);
    EXPECT_EQ(filesInFolder(), QStringList{"settings.json"});
    EXPECT_EQ(store.load(), changed());

    // The next save writes the whole record again.
    EXPECT_EQ(save(other), std::nullopt);
    EXPECT_EQ(store.load(), other);
}

TEST_F(AppSettingsStoreTest, ASaveWhoseFolderCannotBeMadeFails)
{
    QFile blocker(root.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AppSettingsStore blocked{files, root.filePath("blocker/com.zentrovia.Tovrin")};
    std::optional<FileError> failure;
    blocked.enqueueSave(changed(), [&](const std::optional<FileError>& result) { failure = result; });
    settle(blocked);
    EXPECT_NE(failure, std::nullopt);
}

TEST_F(AppSettingsStoreTest, AFlushCompletionCanWaitForThePendingCursorWritesAtQuit)
{
    // As at quit: the flush completion, on the settings queue, waits on the cursor queue.
    const QString cursorPath = root.filePath("session/external-item-v2/kvt-cursor.json");
    KVTLocalCursorFile cursorFile{files, cursorPath};
    KVTLocalCursor cursor;
    cursor.sessionID = "0f8e3f4c-5b0a-4f7e-9d53-2b0c1a9e7d61";
    cursor.deviceID = "5d7a0c2e-8f61-4b8a-a1c3-9e2f0d4b6a17";
    cursor.serviceOrigin = "https://api.zentrovia.example";
    cursor.selectionRevision = 1;
    cursor.batchRequestID = "batch";
    cursor.currentItemID = "abcdefghij0123456789";
    cursor.displayCount = 1;
    cursorFile.activate(cursor.sessionID, cursor.batchRequestID);

    files->closeGate();
    cursor.cursorSequence = 1;
    cursorFile.enqueue(cursor);
    files->waitForWritesStarted(1);
    cursor.cursorSequence = 2;
    cursorFile.enqueue(cursor);

    std::optional<KVTLocalCursor> onDiskAtTermination;
    store.enqueueSave(changed(), [](const std::optional<FileError>&) {});
    store.flush([&] {
        cursorFile.queue().sync([] {});
        QFile file(cursorPath);
        if (file.open(QIODevice::ReadOnly)) {
            onDiskAtTermination = KVTLocalCursor::decode(JSONValue::parse(file.readAll().toStdString()));
        }
    });
    files->openGate();
    settle(store);
    EXPECT_EQ(onDiskAtTermination, cursor);
}

} // namespace
