/*
 * Tests a playback that makes, prepares and plays players on its own audio thread through a
 * factory, using FakeAudioPlayers. Plays and stops carry generation numbers: a play no newer than
 * what the playback has seen is refused, and a stop older than the current play is ignored. Player
 * failures reach the caller's failure callback at most once, and reports from a replaced player
 * are dropped. `play` drives the returned QFuture through a coroutine to completion and gives back
 * its value or exception.
 */
#include "windows/KVTAudioPlayback.h"

#include "FakeAudioPlayer.h"
#include "fakes/TaskRunner.h"

#include <QThread>
#include <qcoro/qcorofuture.h>

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tovrin {
namespace {

using test::FakeAudioPlayers;
using Log = std::vector<std::string>;

class KVTAudioPlaybackTest : public testing::Test {
protected:
    // The playback goes first, so its audio thread has ended before the players' context on that
    // thread is deleted.
    ~KVTAudioPlaybackTest() override
    {
        playback_.reset();
        players_->dropAudioContext();
    }

    // A fresh playback with fresh players.
    void restart()
    {
        // Same order as the destructor: end the playback, drop the old context, then build new
        // players and a new playback on them.
        playback_.reset();
        players_->dropAudioContext();
        players_ = FakeAudioPlayers::create();
        playback_ = std::make_unique<KVTAudioPlayback>(players_->makePlayer());
    }

    // The outcome of one play: its value or the exception it ended with.
    test::TaskOutcome<bool> play(std::uint64_t generation, std::function<void()> onFailure = {})
    {
        // The coroutine turns the QFuture into a task that `runTask` can run to completion,
        // capturing the value or the thrown exception.
        return test::runTask([](QFuture<bool> future) -> QCoro::Task<bool> {
            co_return co_await future;
        }(playback_->play(KVTAudioSource::fromData("recording"), generation, std::move(onFailure), cancelled_)));
    }

    // Declared before `playback_`, whose initializer calls `players_->makePlayer()`; member order
    // makes that call valid.
    std::shared_ptr<FakeAudioPlayers> players_ = FakeAudioPlayers::create();
    std::unique_ptr<KVTAudioPlayback> playback_ = std::make_unique<KVTAudioPlayback>(players_->makePlayer());
    // Shared with every play; setting it to true makes later plays be refused.
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(KVTAudioPlaybackTest, PlaysOnTheAudioThread)
{
    QString threadName;
    auto makePlayer = players_->makePlayer();
    // Wraps the fake factory to record which thread it is called on, then makes the player as
    // usual.
    playback_ = std::make_unique<KVTAudioPlayback>([&](const KVTAudioSource& source) {
        threadName = QThread::currentThread()->objectName();
        return makePlayer(source);
    });
    const auto outcome = play(1);
    ASSERT_TRUE(outcome.value);
    EXPECT_TRUE(*outcome.value);
    EXPECT_EQ(threadName, "com.zentrovia.Tovrin.audio");
    EXPECT_EQ(players_->log(), (Log{"prepare 1", "play 1"}));
}

TEST_F(KVTAudioPlaybackTest, GenerationsDecideWhatStillCounts)
{
    // The playback's generation is now 5.
    ASSERT_EQ(play(5).value, true);
    // A stop older than the play that got there first leaves it playing.
    playback_->stop(4);
    ASSERT_TRUE(players_->fence());
    EXPECT_TRUE(players_->isPlaying(1));
    // A play no newer than the playback's generation is refused before anything is made.
    EXPECT_TRUE(play(5).errorAs<KVTAudioPlayback::Cancelled>());
    EXPECT_EQ(players_->sources().size(), 1u);
    // A stop at least as new clears the player; a play older than that stop is refused.
    playback_->stop(7);
    EXPECT_TRUE(play(6).errorAs<KVTAudioPlayback::Cancelled>());
    EXPECT_EQ(players_->log(), (Log{"prepare 1", "play 1", "stop 1", "destroyed 1"}));
    EXPECT_EQ(play(8).value, true);
    EXPECT_EQ(players_->sources().size(), 2u);
}

TEST_F(KVTAudioPlaybackTest, ReleasedPlaybackRefusesEveryPlay)
{
    ASSERT_EQ(play(1).value, true);
    playback_->release();
    // After `release`, even the largest generation is refused; the release also stopped and
    // destroyed player 1.
    EXPECT_TRUE(play(std::numeric_limits<std::uint64_t>::max()).errorAs<KVTAudioPlayback::Cancelled>());
    ASSERT_TRUE(players_->fence());
    EXPECT_EQ(players_->log(), (Log{"prepare 1", "play 1", "stop 1", "destroyed 1"}));
}

TEST_F(KVTAudioPlaybackTest, FailuresOfMakingPreparingAndStarting)
{
    const struct {
        const char* name;
        FakeAudioPlayers::Script script;
        bool throws;
        Log log; // of the player made, numbered 1
    } cases[] = {
        {"creation throws", {.throwOnMake = true}, true, {}},
        {"prepare answers false", {.prepares = false}, false, {"prepare 1", "stop 1", "destroyed 1"}},
        {"play answers false", {.plays = false}, false, {"prepare 1", "play 1", "stop 1", "destroyed 1"}},
    };
    // Each case restarts, so its player is always number 1 and the log holds only that case.
    std::uint64_t generation = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        players_->setScript(c.script);
        int failures = 0;
        // Setup failures come back in the outcome, never through the failure callback. A throwing
        // factory surfaces as MakeError, and a false answer as the value false. A player that
        // answers false is still stopped and destroyed.
        const auto outcome = play(++generation, [&] { ++failures; });
        if (c.throws) {
            EXPECT_TRUE(outcome.errorAs<FakeAudioPlayers::MakeError>());
        } else {
            EXPECT_EQ(outcome.value, false);
        }
        EXPECT_EQ(players_->log(), c.log);
        EXPECT_EQ(failures, 0);
    }
}

TEST_F(KVTAudioPlaybackTest, CancelledCallerGetsNothingPlayed)
{
    // A caller already cancelled is refused before the factory is asked for anything.
    cancelled_->store(true);
    EXPECT_TRUE(play(1).errorAs<KVTAudioPlayback::Cancelled>());
    EXPECT_TRUE(players_->sources().empty());
}

TEST_F(KVTAudioPlaybackTest, PlayerReportsReachTheCallerOnce)
{
    const struct {
        const char* name;
        std::function<void(FakeAudioPlayers&)> report;
        int failures;
        bool stillPlaying;
    } cases[] = {
        {"decode error", [](FakeAudioPlayers& p) { p.reportDecodeError(); }, 1, false},
        {"end cut short", [](FakeAudioPlayers& p) { p.reportFinished(false); }, 1, false},
        {"played to its end", [](FakeAudioPlayers& p) { p.reportFinished(true); }, 0, true},
        {"two decode errors",
            [](FakeAudioPlayers& p) {
                p.reportDecodeError();
                p.reportDecodeError();
            },
            1, false},
    };
    std::uint64_t generation = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> failures = 0;
        ASSERT_EQ(play(++generation, [&] { ++failures; }).value, true);
        // Each successful play makes exactly one player, so the source count is that player's
        // number.
        const int player = static_cast<int>(players_->sources().size());
        c.report(*players_);
        // Waits until the report has run on the audio thread and whatever it posted back has run
        // on the main thread.
        ASSERT_TRUE(players_->fence());
        EXPECT_EQ(failures, c.failures);
        // A successful finish does not log a stop, so the player still counts as playing. A
        // failure reaches the callback once and stops the player, even after two decode errors.
        EXPECT_EQ(players_->isPlaying(player), c.stillPlaying);
    }
}

TEST_F(KVTAudioPlaybackTest, ReportOfAReplacedPlayerIsDropped)
{
    std::atomic<int> firstFailures = 0;
    ASSERT_EQ(play(1, [&] { ++firstFailures; }).value, true);
    // The first player reports while a newer play is already queued behind the report: the
    // report is handled after the newer player has replaced it.
    auto hold = players_->holdAudioThread();
    players_->reportDecodeError();
    std::atomic<int> secondFailures = 0;
    QFuture<bool> second = playback_->play(
        KVTAudioSource::fromData("second"), 2, [&] { ++secondFailures; }, cancelled_);
    hold->release();
    const auto outcome
        = test::runTask([](QFuture<bool> future) -> QCoro::Task<bool> { co_return co_await future; }(second));
    ASSERT_EQ(outcome.value, true);
    ASSERT_TRUE(players_->fence());
    // The stale report reaches neither caller, and the second player is untouched.
    EXPECT_EQ(firstFailures, 0);
    EXPECT_EQ(secondFailures, 0);
    EXPECT_TRUE(players_->isPlaying(2));
}

} // namespace
} // namespace tovrin
