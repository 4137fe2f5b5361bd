/*
 * Tests KVTLocalCursorFile, which accepts cursors only after activate names a session and batch,
 * keeps the last accepted one and writes it to a JSON file through a shared file manager. The
 * fixture points it at a path whose folders do not exist yet, and uses ObservedFileManager to hold
 * writes at a gate, record the texts written and fail commits. drain runs an empty sync on the
 * writer's queue so that pending writes reach the disk before onDisk reads the file directly. The
 * tests cover sequence ordering, coalescing of a burst behind a running write, races with an
 * ending write loop, failed writes and the context text.
 */
#include "fakes/ObservedFileManager.h"

#include "model/JSONValue.h"
#include "storage/KVTLocalCursorFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace tovrin;
using tovrin::test::ObservedFileManager;

namespace {

// Every field is fixed except the two sequences, so equality checks compare those; the session and
// batch match what activateFor passes.
KVTLocalCursor cursor(std::int64_t cursorSequence, std::int64_t progressSequence = 0)
{
    KVTLocalCursor c;
    c.sessionID = "0f8e3f4c-5b0a-4f7e-9d53-2b0c1a9e7d61";
    c.deviceID = "5d7a0c2e-8f61-4b8a-a1c3-9e2f0d4b6a17";
    c.serviceOrigin = "https://api.zentrovia.example";
    c.selectionRevision = 3;
    c.batchRequestID = "batch-request-1";
    c.currentItemID = "abcdefghij0123456789";
    c.currentIndex = 2;
    c.displayCount = 3;
    c.cursorSequence = cursorSequence;
    c.progressSequence = progressSequence;
    return c;
}

class KVTLocalCursorFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root.isValid()); }

    // The cursor the file holds now, read directly.
    std::optional<KVTLocalCursor> onDisk() const
    {
        // Reads the file without going through the writer, so the check does not depend on load.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        return KVTLocalCursor::decode(JSONValue::parse(file.readAll().toStdString()));
    }

    void activateFor(const KVTLocalCursor& c) { writer.activate(c.sessionID, c.batchRequestID); }
    void drain()
    {
        // An empty task run synchronously on the writer's queue returns only after the work queued
        // before it has run.
        writer.queue().sync([] {});
    }

    QTemporaryDir root;
    // The folder does not exist yet: every write creates it.
    QString path = root.filePath("session/external-item-v2/kvt-cursor.json");
    // Shared with the writer so that the test can steer and inspect the writes it makes.
    std::shared_ptr<ObservedFileManager> files = std::make_shared<ObservedFileManager>();
    KVTLocalCursorFile writer{files, path};
};

// Before activate, enqueue is dropped: no file appears and load gives nothing; after it the same
// cursor is taken.
TEST_F(KVTLocalCursorFileTest, NothingIsAcceptedBeforeTheFirstActivation)
{
    writer.enqueue(cursor(1));
    drain();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(writer.load(), std::nullopt);

    activateFor(cursor(1));
    writer.enqueue(cursor(1));
    // No drain before load: load waits for accepted writes itself.
    EXPECT_EQ(writer.load(), cursor(1));
}

// With the gate closed, the write of 4 starts and is held; 5, 6 and 7 arrive meanwhile, and only
// the last is written next, so exactly two texts reach the file manager.
TEST_F(KVTLocalCursorFileTest, ABurstBehindARunningWriteIsWrittenAsItsLastCursorOnly)
{
    activateFor(cursor(4));
    files->closeGate();
    writer.enqueue(cursor(4));
    files->waitForWritesStarted(1); // the write of 4 is under way, held at the gate
    writer.enqueue(cursor(5));
    writer.enqueue(cursor(6));
    writer.enqueue(cursor(7));
    files->openGate();

    // The wait at quit: returns only once the last accepted cursor is on disk.
    drain();
    EXPECT_EQ(onDisk(), cursor(7));
    const auto written = files->written();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(KVTLocalCursor::decode(JSONValue::parse(written[0].toStdString())), cursor(4));
    EXPECT_EQ(KVTLocalCursor::decode(JSONValue::parse(written[1].toStdString())), cursor(7));
}

TEST_F(KVTLocalCursorFileTest, LoadWaitsForTheWritesAcceptedBeforeIt)
{
    EXPECT_EQ(writer.load(), std::nullopt);
    activateFor(cursor(1));
    // Twenty enqueues with no drain in between; load must still see the twentieth.
    for (int i = 1; i <= 20; ++i) {
        writer.enqueue(cursor(i));
    }
    EXPECT_EQ(writer.load(), cursor(20));
}

TEST_F(KVTLocalCursorFileTest, TheLastAcceptedCursorIsNeverLeftUnwrittenWhileWritesRace)
{
    // Offers race the ending write loop: a cursor accepted just as the loop finds nothing
    // pending must start a new loop or be seen by the old one.
    activateFor(cursor(1));
    // Five rounds, each drained and checked, so an ending loop that missed its last cursor shows
    // as a stale file in some round.
    for (int round = 1; round <= 5; ++round) {
        // Round 2, for example, enqueues 401 to 800 and expects 800 on disk.
        const int last = round * 400;
        for (int i = last - 399; i <= last; ++i) {
            writer.enqueue(cursor(i));
        }
        drain();
        EXPECT_EQ(onDisk(), cursor(last));
    }
}

// Each case starts a new writer on the same file that first accepts cursor(10, 5). The next is
// taken when its cursor sequence is larger, or equal with a larger progress sequence; sequences
// count only within one device, service origin and selection revision. A display count of 0 or
// another batch is refused even when ahead.
TEST_F(KVTLocalCursorFileTest, AcceptsOnlyCursorsAheadOfTheLastAcceptedOne)
{
    struct Case {
        const char* name;
        KVTLocalCursor next;
        bool accepted;
    };
    auto with = [](auto change) {
        KVTLocalCursor c = cursor(10, 5);
        change(c);
        return c;
    };
    const Case cases[] = {
        {"same sequences", cursor(10, 5), false},
        {"older cursor sequence", cursor(9, 9), false},
        {"same cursor sequence, larger progress sequence", cursor(10, 6), true},
        {"larger cursor sequence, smaller progress sequence", cursor(11, 0), true},
        {"older sequences of another device", with([](auto& c) {
             c.deviceID = "another-device";
             c.cursorSequence = 1;
         }),
            true},
        {"older sequences of another service origin", with([](auto& c) {
             c.serviceOrigin = "https://eu.zentrovia.example";
             c.cursorSequence = 1;
         }),
            true},
        {"older sequences of another selection revision", with([](auto& c) {
             c.selectionRevision = 4;
             c.cursorSequence = 1;
         }),
            true},
        {"ahead but unusable (display count 0)", with([](auto& c) {
             c.cursorSequence = 11;
             c.displayCount = 0;
         }),
            false},
        {"ahead but of another batch", with([](auto& c) {
             c.batchRequestID = "batch-request-2";
             c.cursorSequence = 11;
         }),
            false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KVTLocalCursorFile fresh{files, path};
        fresh.activate(cursor(0).sessionID, cursor(0).batchRequestID);
        fresh.enqueue(cursor(10, 5));
        fresh.enqueue(c.next);
        EXPECT_EQ(fresh.load(), c.accepted ? c.next : cursor(10, 5));
    }
}

// Activating with the same session and batch keeps the last accepted cursor; another batch resets
// it, so lower sequences are taken while the old batch's cursors are refused.
TEST_F(KVTLocalCursorFileTest, ANewContextForgetsTheLastAcceptedCursorAndTheSameOneKeepsIt)
{
    activateFor(cursor(10));
    writer.enqueue(cursor(10));
    EXPECT_EQ(writer.load(), cursor(10));

    // The same pair again changes nothing: an older cursor is still refused.
    activateFor(cursor(10));
    writer.enqueue(cursor(3));
    EXPECT_EQ(writer.load(), cursor(10));

    // Another batch: its cursors start afresh, lower sequences included.
    KVTLocalCursor nextBatch = cursor(2);
    nextBatch.batchRequestID = "batch-request-2";
    writer.activate(nextBatch.sessionID, nextBatch.batchRequestID);
    writer.enqueue(cursor(11)); // of the old batch
    writer.enqueue(nextBatch);
    EXPECT_EQ(writer.load(), nextBatch);

    // Without a batch request id nothing is accepted until the next full activation.
    writer.activate(nextBatch.sessionID, std::nullopt);
    // Sequence 3 is refused without a batch id, so load still gives the sequence-2 cursor; the
    // field is set back to 2 only to build the expected value.
    nextBatch.cursorSequence = 3;
    writer.enqueue(nextBatch);
    nextBatch.cursorSequence = 2;
    EXPECT_EQ(writer.load(), nextBatch);
    // After the full activation, sequence 4 is accepted again.
    writer.activate(nextBatch.sessionID, nextBatch.batchRequestID);
    nextBatch.cursorSequence = 4;
    writer.enqueue(nextBatch);
    EXPECT_EQ(writer.load(), nextBatch);
}

// Only the write of 2 fails: the file keeps 1, and 3 is then written normally, so one failure does
// not stop later writes.
TEST_F(KVTLocalCursorFileTest, AFailedWriteLosesOnlyThatCursorAndLeavesTheOldFile)
{
    activateFor(cursor(1));
    writer.enqueue(cursor(1));
    drain();

    files->failCommits(1);
    writer.enqueue(cursor(2));
    drain();
    EXPECT_EQ(files->failedCommits(), 1);
    EXPECT_EQ(onDisk(), cursor(1));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kvt-cursor.json"});

    writer.enqueue(cursor(3));
    drain();
    EXPECT_EQ(onDisk(), cursor(3));
}

TEST_F(KVTLocalCursorFileTest, LoadGivesNoneForAFileThatIsNotACursor)
{
    // The folders are made here because this test writes the file itself, not through the writer.
    QDir().mkpath(QFileInfo(path).path());
    const QByteArray contents[] = {"", "not json", "[]", R"({"sessionID": "s"})"};
    for (const QByteArray& content : contents) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        // Empty text, text that is not JSON, a JSON array and an object lacking most fields all
        // load as nothing; a throw would fail the test.
        EXPECT_EQ(writer.load(), std::nullopt) << content.toStdString();
    }
}

TEST(KVTLocalCursorFileContext, TheLengthPrefixKeepsDifferentPairsApart)
{
    // The session id is prefixed with its length and a colon, so ("ab", "c") gives "2:abc" and
    // ("a", "bc") gives "1:abc", and empty inputs still give "0:".
    EXPECT_EQ(KVTLocalCursorFile::contextText("0f8e3f4c-5b0a-4f7e-9d53-2b0c1a9e7d61", "b1"),
        "36:0f8e3f4c-5b0a-4f7e-9d53-2b0c1a9e7d61b1");
    EXPECT_NE(KVTLocalCursorFile::contextText("ab", "c"), KVTLocalCursorFile::contextText("a", "bc"));
    EXPECT_EQ(KVTLocalCursorFile::contextText("", ""), "0:");
}

} // namespace
