/*
 * Fake audio players, plus the factory a playback calls to make them. Each factory call records
 * the requested source, numbers the player from 1, copies the current Script into it and adds it
 * to the living list; every player call is appended to a shared log. The first call also creates
 * audioContext_, which belongs to the thread that called the factory. Reports, fences and holds
 * are queued to that object, so they only work after a player exists. One mutex guards the script,
 * sources, log, living list and context, while player callbacks run outside it.
 */
#include "FakeAudioPlayer.h"

#include <QCoreApplication>
#include <QtCore/qtestsupport_core.h>

#include <algorithm>
#include <condition_variable>

namespace tovrin::test {

// Each player holds a shared_ptr to its owner, so the log and living list outlive every player.
class FakeAudioPlayers::Player final : public KVTAudioPlaying {
public:
    Player(std::shared_ptr<FakeAudioPlayers> players, int number, Script script)
        : players_(std::move(players))
        , number_(number)
        , script_(script)
    { }

    // Logs before taking the lock, because `add` locks the same non-recursive mutex. Removing
    // itself from `living_` keeps `isPlaying` and `reportToNewest` from finding a destroyed
    // player.
    ~Player() override
    {
        players_->add("destroyed " + std::to_string(number_));
        std::lock_guard lock(players_->mutex_);
        std::erase(players_->living_, this);
    }

    KVTAudioPlayerDelegate* delegate() const override { return delegate_; }
    void setDelegate(KVTAudioPlayerDelegate* delegate) override { delegate_ = delegate; }
    bool prepareToPlay() override
    {
        players_->add("prepare " + std::to_string(number_));
        return script_.prepares;
    }
    bool play() override
    {
        players_->add("play " + std::to_string(number_));
        return script_.plays;
    }
    void stop() override { players_->add("stop " + std::to_string(number_)); }

    int number() const noexcept { return number_; }

private:
    std::shared_ptr<FakeAudioPlayers> players_;
    int number_;
    Script script_;
    KVTAudioPlayerDelegate* delegate_ = nullptr;
};

FakeAudioPlayers::~FakeAudioPlayers() = default;

KVTAudioPlayback::MakePlayer FakeAudioPlayers::makePlayer()
{
    // Captures `shared_from_this`, so the owner must already belong to a shared_ptr, which
    // `create` ensures.
    return [players = shared_from_this()](const KVTAudioSource& source) -> std::unique_ptr<KVTAudioPlaying> {
        Script script;
        int number = 0;
        {
            std::lock_guard lock(players->mutex_);
            if (!players->audioContext_) {
                players->audioContext_ = new QObject;
            }
            // The source is stored and the number taken before the throw check. A creation that
            // throws therefore still uses up a number and appears in `sources()`.
            players->sources_.push_back(source);
            number = static_cast<int>(players->sources_.size());
            // The script is copied under the lock, so a later `setScript` cannot change a player
            // already being made.
            script = players->script_;
        }
        if (script.throwOnMake) {
            throw MakeError();
        }
        auto player = std::make_unique<Player>(players, number, script);
        std::lock_guard lock(players->mutex_);
        // This is a second lock section, because the first one ended before the possible throw and
        // the construction.
        players->living_.push_back(player.get());
        return player;
    };
}

void FakeAudioPlayers::setScript(Script script)
{
    std::lock_guard lock(mutex_);
    script_ = script;
}

std::vector<KVTAudioSource> FakeAudioPlayers::sources() const
{
    std::lock_guard lock(mutex_);
    return sources_;
}

std::vector<std::string> FakeAudioPlayers::log() const
{
    std::lock_guard lock(mutex_);
    return log_;
}

bool FakeAudioPlayers::isPlaying(int player) const
{
    std::lock_guard lock(mutex_);
    // Requires the player to be alive, to have logged "play n" and never "stop n". Each log entry
    // is compared whole, so "play 1" does not match "play 12".
    const auto living = std::any_of(living_.begin(), living_.end(), [&](Player* p) { return p->number() == player; });
    const std::string suffix = " " + std::to_string(player);
    const auto happened
        = [&](const std::string& verb) { return std::find(log_.begin(), log_.end(), verb + suffix) != log_.end(); };
    return living && happened("play") && !happened("stop");
}

void FakeAudioPlayers::add(const std::string& entry)
{
    std::lock_guard lock(mutex_);
    log_.push_back(entry);
}

void FakeAudioPlayers::reportToNewest(const std::function<void(KVTAudioPlaying&, KVTAudioPlayerDelegate&)>& report)
{
    QObject* context = nullptr;
    {
        std::lock_guard lock(mutex_);
        context = audioContext_;
    }
    // Posted to the audio thread; the newest player is looked up only when the lambda runs there.
    // A player made by work queued ahead of this report is therefore the one chosen.
    QMetaObject::invokeMethod(
        context,
        [players = shared_from_this(), report] {
            Player* newest = nullptr;
            {
                std::lock_guard lock(players->mutex_);
                if (!players->living_.empty()) {
                    newest = players->living_.back();
                }
            }
            // With no living player, or one without a delegate, the report is dropped.
            if (newest && newest->delegate()) {
                report(*newest, *newest->delegate());
            }
        },
        Qt::QueuedConnection);
}

void FakeAudioPlayers::reportDecodeError()
{
    reportToNewest([](KVTAudioPlaying& player, KVTAudioPlayerDelegate& delegate) {
        delegate.audioPlayerDecodeErrorDidOccur(player);
    });
}

void FakeAudioPlayers::reportFinished(bool successfully)
{
    reportToNewest([successfully](KVTAudioPlaying& player, KVTAudioPlayerDelegate& delegate) {
        delegate.audioPlayerDidFinishPlaying(player, successfully);
    });
}

bool FakeAudioPlayers::fence()
{
    QObject* context = nullptr;
    {
        std::lock_guard lock(mutex_);
        context = audioContext_;
    }
    // Without a context there is no audio thread to wait for, so this answers false at once.
    if (!context) {
        return false;
    }
    // Twice on the audio thread: what the first hop finds queued may queue more there.
    auto done = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        context,
        [context, done] {
            QMetaObject::invokeMethod(
                context,
                [done] {
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(), [done] { *done = true; }, Qt::QueuedConnection);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    // Spins the main event loop for up to 30 s until the last hop, which is queued to the
    // application object, has run.
    return QTest::qWaitFor([&] { return *done; }, 30000);
}

struct FakeAudioPlayers::Hold::Gate {
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
};

void FakeAudioPlayers::Hold::release()
{
    // Releasing twice is harmless: `gate_` is cleared after the first release, so the destructor's
    // call does nothing.
    if (!gate_) {
        return;
    }
    {
        std::lock_guard lock(gate_->mutex);
        // `open` is set under the gate's mutex before notifying, so the waiting predicate cannot
        // miss the change.
        gate_->open = true;
    }
    gate_->released.notify_all();
    gate_.reset();
}

std::unique_ptr<FakeAudioPlayers::Hold> FakeAudioPlayers::holdAudioThread()
{
    auto hold = std::make_unique<Hold>();
    hold->gate_ = std::make_shared<Hold::Gate>();
    QObject* context = nullptr;
    {
        std::lock_guard lock(mutex_);
        context = audioContext_;
    }
    QMetaObject::invokeMethod(
        context,
        [gate = hold->gate_] {
            std::unique_lock lock(gate->mutex);
            gate->released.wait(lock, [&] { return gate->open; });
        },
        Qt::QueuedConnection);
    return hold;
}

void FakeAudioPlayers::dropAudioContext()
{
    std::lock_guard lock(mutex_);
    // Deletes the object directly. The header requires the audio thread to have ended first.
    delete audioContext_;
    audioContext_ = nullptr;
}

} // namespace tovrin::test
