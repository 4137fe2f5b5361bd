/*
 * Tests the selected-text reader against real X clients on the test display. Either a
 * SelectionOwner thread in this process or an xclip child owns PRIMARY and answers as scripted.
 * Each read is awaited to completion with awaitTask. The cases cover encodings, INCR transfers,
 * size limits, blank text, stalled owners, selections owned by another process, and cancellation
 * before and during a request.
 */
#include "capture/quick/KVTSelectedTextReader.h"

#include "SelectionOwner.h"
#include "fakes/PrivateDesktop.h"
#include "fakes/TaskRunner.h"

#include <QProcess>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include <unistd.h>

namespace tovrin {
namespace {

using test::SelectionOwner;
using Answer = SelectionOwner::Answer;

// The default flag is a fresh one that is not cancelled.
KVTTextSelection readSelection(KVTSelectedTextReader& reader, std::int32_t processID,
    KVTSelectedTextReader::CancelFlag cancelled = std::make_shared<std::atomic<bool>>(false))
{
    return test::awaitTask(reader.read(processID, std::move(cancelled)));
}

// Builds count copies of unit, reserving the full length first.
std::string repeated(std::string_view unit, std::size_t count)
{
    std::string text;
    text.reserve(unit.size() * count);
    for (std::size_t i = 0; i < count; ++i) {
        text += unit;
    }
    return text;
}

TEST(KVTSelectedTextReader, AnswersByHowTheOwnerAnswers)
{
    const std::string word = "  hello 世界 😀  ";
    // With a 50,000-byte chunk, the 30,000 three-byte characters (90,000 bytes) arrive as chunks
    // of 50,000, 40,000 and an empty end. The limits are set at over 300,000 bytes and over
    // 100,000 UTF-16 units: 50,000 emoji are 200,000 bytes but exactly 100,000 units, so one more
    // 'a' crosses the unit limit.
    const struct {
        const char* name;
        std::string text;
        Answer answer;
        KVTTextSelection expected;
    } cases[] = {
        {"at once", word, Answer::utf8, KVTTextSelection::selected(word)},
        {"refused", word, Answer::refuse, KVTTextSelection::unavailable()},
        {"as STRING", "hello", Answer::string, KVTTextSelection::unavailable()},
        {"invalid UTF-8", "caf\xc3", Answer::utf8, KVTTextSelection::unavailable()},
        {"surrogate in UTF-8", "\xed\xa0\x80", Answer::utf8, KVTTextSelection::unavailable()},
        {"in chunks", repeated("块", 30000), Answer::incremental, KVTTextSelection::selected(repeated("块", 30000))},
        {"300,001 bytes", repeated("a", 300001), Answer::utf8, KVTTextSelection::tooLong()},
        {"300,001 bytes in chunks", repeated("a", 300001), Answer::incremental, KVTTextSelection::tooLong()},
        {"100,000 UTF-16 units", repeated("😀", 50000), Answer::utf8, KVTTextSelection::selected(repeated("😀", 50000))},
        {"100,001 UTF-16 units", repeated("😀", 50000) + "a", Answer::utf8, KVTTextSelection::tooLong()},
        {"three spaces and a line feed", "   \n", Answer::utf8, KVTTextSelection::noSelection()},
        {"empty", "", Answer::utf8, KVTTextSelection::noSelection()},
        {"a word with spaces kept", "  word  ", Answer::utf8, KVTTextSelection::selected("  word  ")},
    };
    // One reader serves every case; each iteration constructs a new owner, which takes PRIMARY
    // before the read.
    KVTSelectedTextReader reader;
    for (const auto& c : cases) {
        SelectionOwner owner(c.text, c.answer, 50000);
        const auto answer = readSelection(reader, getpid());
        // The kind is checked on its own before the whole value, and every case must send exactly
        // one request to the owner.
        EXPECT_EQ(answer.kind, c.expected.kind) << c.name;
        EXPECT_TRUE(answer == c.expected) << c.name;
        EXPECT_EQ(owner.requests(), 1) << c.name;
    }
}

TEST(KVTSelectedTextReader, AnOwnerThatStallsRunsOutTheBudget)
{
    KVTSelectedTextReader reader;
    // With stall, the owner thread blocks inside its answer, so no reply ever comes.
    SelectionOwner owner("late", Answer::stall);
    // The owner never answers before it is released, which happens only after the read.
    EXPECT_EQ(readSelection(reader, getpid()), KVTTextSelection::unavailable());
    EXPECT_EQ(owner.requests(), 1);
    owner.release();
    // The late answer goes to the first read's window: the next read is not confused by it.
    SelectionOwner next("fresh", Answer::utf8);
    EXPECT_EQ(readSelection(reader, getpid()), KVTTextSelection::selected("fresh"));
}

TEST(KVTSelectedTextReader, NoOwnerIsNoSelectionAndAnotherProcesssIsUnavailable)
{
    KVTSelectedTextReader reader;
    // With no owner at all, the result is noSelection rather than unavailable.
    EXPECT_EQ(readSelection(reader, getpid()), KVTTextSelection::noSelection()) << "nobody owns PRIMARY";
    SelectionOwner owner("elsewhere", Answer::utf8);
    // The owner's process is compared with the requested ID before anything is asked, so getpid()
    // + 1 gets unavailable and no request is sent.
    EXPECT_EQ(readSelection(reader, getpid() + 1), KVTTextSelection::unavailable())
        << "PRIMARY belongs to a process other than the front application";
    EXPECT_EQ(owner.requests(), 0) << "another process's selection is never asked for";
}

TEST(KVTSelectedTextReader, CancelledReadsAnswerUnavailable)
{
    KVTSelectedTextReader reader;
    SelectionOwner owner("text", Answer::utf8);
    auto cancelled = std::make_shared<std::atomic<bool>>(true);
    // A flag that is already set ends the read before any request reaches the owner.
    EXPECT_EQ(readSelection(reader, getpid(), cancelled), KVTTextSelection::unavailable());
    EXPECT_EQ(owner.requests(), 0);

    // Cancelled while the owner holds the request.
    SelectionOwner stalled("text", Answer::stall);
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // The read starts uncancelled and the test waits until the owner holds its request; setting
    // the flag then ends the read as unavailable without any answer.
    auto task = reader.read(getpid(), flag);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stalled.requests() == 1; }, 30000));
    flag->store(true);
    EXPECT_EQ(test::awaitTask(std::move(task)), KVTTextSelection::unavailable());
}

TEST(KVTSelectedTextReader, ReadsWhatXclipOwns)
{
    // xclip in the foreground (-quiet) is the process that owns the selection.
    QProcess xclip;
    xclip.start(
        QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("primary")});
    // xclip reads the text from its standard input once the write channel is closed, then takes
    // PRIMARY; the wait below covers that delay.
    ASSERT_TRUE(xclip.waitForStarted());
    const QByteArray text = QByteArrayLiteral("  hello 世界 😀  ");
    xclip.write(text);
    xclip.closeWriteChannel();
    test::TestXConnection x;
    ASSERT_TRUE(QTest::qWaitFor([&] { return x.selectionOwner("PRIMARY") != XCB_NONE; }, 30000));

    KVTSelectedTextReader reader;
    // QProcess gives a 64-bit process ID, which is narrowed to the reader's 32-bit one.
    EXPECT_EQ(readSelection(reader, static_cast<std::int32_t>(xclip.processId())),
        KVTTextSelection::selected(text.toStdString()));
    // Asked for this test's process while xclip holds PRIMARY: another process's selection.
    EXPECT_EQ(readSelection(reader, getpid()), KVTTextSelection::unavailable());
    // xclip in the foreground keeps running while it owns PRIMARY, so it is killed and reaped
    // here.
    xclip.kill();
    xclip.waitForFinished();
}

} // namespace
} // namespace tovrin
