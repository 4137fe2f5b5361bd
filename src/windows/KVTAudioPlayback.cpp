/*
 * Runs one audio player on a dedicated thread. The public handle posts play, stop and release as
 * queued calls to an Actor that lives on that thread, so they run there one at a time and in call
 * order. The Actor keeps a generation number that refuses stale work, plus a serial number for
 * each player so that failure reports from a replaced player are ignored. Results of `play` come
 * back through a QPromise shared with the posted call. The destructor releases the Actor, posts
 * its deletion together with the thread's quit, and waits.
 */
#include "windows/KVTAudioPlayback.h"

#include <QPointer>
#include <QPromise>

#include <limits>
#include <stdexcept>
#include <utility>

namespace tovrin {

namespace {

// Hands a player's reports to one callback. It touches no state itself: the callback posts the
// report to the playback.
class AudioDelegate final : public KVTAudioPlayerDelegate {
public:
    // The callback runs on whatever thread the player reports from; here it only posts to the
    // actor.
    explicit AudioDelegate(std::function<void()> onFailure)
        : onFailure_(std::move(onFailure))
    { }

    void audioPlayerDecodeErrorDidOccur(KVTAudioPlaying&) override { onFailure_(); }
    void audioPlayerDidFinishPlaying(KVTAudioPlaying&, bool successfully) override
    {
        // A recording played to its end stays with the playback until the next play or stop.
        if (!successfully) {
            onFailure_();
        }
    }

private:
    std::function<void()> onFailure_;
};

} // namespace

// The playback's state, on the audio thread only.
class KVTAudioPlayback::Actor : public QObject {
public:
    explicit Actor(MakePlayer makePlayer)
        : makePlayer_(std::move(makePlayer))
    { }

    // Clearing first stops the player and detaches the delegate before the members are destroyed.
    ~Actor() override { clearPlayer(); }

    bool play(const KVTAudioSource& source, std::uint64_t generation, std::function<void()> onFailure,
        const CancelFlag& cancelled)
    {
        // An equal generation is refused too: with generation_ at 3, play(3) throws and play(4)
        // goes on. After release generation_ is the largest value, so every play throws.
        if (*cancelled || generation <= generation_) {
            throw Cancelled();
        }
        // Raised before the player is made, so the generation stays raised even when making,
        // preparing or starting fails.
        generation_ = generation;
        // The previous player is stopped and forgotten before the new one is made.
        clearPlayer();

        std::unique_ptr<KVTAudioPlaying> player;
        try {
            player = makePlayer_(source);
        } catch (...) {
            clearPlayer();
            // The error of MakePlayer is rethrown; the posted call in `play` turns it into the
            // future's exception.
            throw;
        }
        if (!player) {
            throw std::runtime_error("no audio player was made");
        }
        // Cancellation is checked again after each step that may take time; here the new player is
        // still local and is destroyed by the throw.
        if (*cancelled) {
            clearPlayer();
            throw Cancelled();
        }

        // A report counts only while its player is still the current one. Players are told
        // apart by a serial number, never by an address a newer player may reuse.
        const std::uint64_t serial = ++playerSerial_;
        // Captures a QPointer and the serial, not the player. The inner check drops the report
        // when the actor was deleted between posting and running.
        auto delegate = std::make_unique<AudioDelegate>([actor = QPointer<Actor>(this), serial] {
            QMetaObject::invokeMethod(
                actor.data(),
                [actor, serial] {
                    if (actor) {
                        actor->playerFailed(serial);
                    }
                },
                Qt::QueuedConnection);
        });
        // The player holds a non-owning pointer; delegate_ owns the delegate for as long as
        // player_ lives.
        player->setDelegate(delegate.get());
        delegate_ = std::move(delegate);
        player_ = std::move(player);
        // Serials start at 1 and clearPlayer sets currentSerial_ to 0, so no report matches once
        // the player is cleared.
        currentSerial_ = serial;
        failure_ = std::move(onFailure);

        const bool prepared = player_->prepareToPlay();
        // Cancellation is checked before the prepare result, so a cancelled task throws Cancelled
        // even if preparing failed.
        if (*cancelled) {
            clearPlayer();
            throw Cancelled();
        }
        // A failed prepare or start is a false result, not an exception, and leaves no player.
        if (!prepared || !player_->play()) {
            clearPlayer();
            return false;
        }
        if (*cancelled) {
            clearPlayer();
            throw Cancelled();
        }
        return true;
    }

    void stop(std::uint64_t generation)
    {
        // With generation_ at 5, stop(5) or stop(6) clears the player; stop(4) is ignored because
        // a newer play already ran.
        if (generation >= generation_) {
            generation_ = generation;
            clearPlayer();
        }
    }

    void release()
    {
        // The largest value makes `generation <= generation_` true for every later play.
        generation_ = std::numeric_limits<std::uint64_t>::max();
        clearPlayer();
    }

private:
    void clearPlayer()
    {
        if (player_) {
            // Stopping and detaching happen before the delegate is destroyed, so the player is
            // never left pointing at a freed delegate. Resetting failure_ drops the callback
            // uncalled.
            player_->stop();
            player_->setDelegate(nullptr);
        }
        player_.reset();
        delegate_.reset();
        failure_ = nullptr;
        currentSerial_ = 0;
    }

    void playerFailed(std::uint64_t serial)
    {
        // A late report from an earlier player carries an old serial, for example 1 while
        // currentSerial_ is 2, and is ignored.
        if (!player_ || serial != currentSerial_) {
            return;
        }
        // Moved out first because clearPlayer nulls failure_. The callback then runs once, after
        // the player is gone.
        const std::function<void()> failure = std::move(failure_);
        clearPlayer();
        if (failure) {
            failure();
        }
    }

    MakePlayer makePlayer_;
    std::unique_ptr<KVTAudioPlaying> player_;
    std::unique_ptr<AudioDelegate> delegate_;
    std::function<void()> failure_;
    std::uint64_t generation_ = 0;
    std::uint64_t playerSerial_ = 0;
    std::uint64_t currentSerial_ = 0;
};

KVTAudioPlayback::KVTAudioPlayback(MakePlayer makePlayer)
    : actor_(new Actor(std::move(makePlayer)))
{
    thread_.setObjectName(QString::fromLatin1(threadName));
    actor_->moveToThread(&thread_);
    thread_.start();
}

KVTAudioPlayback::~KVTAudioPlayback()
{
    // This posts actor->release ahead of the shutdown call below.
    release();
    // Posted last: every call posted before has run when the thread ends, and the actor (with
    // whatever player it still holds) is destroyed on its own thread as it ends.
    QMetaObject::invokeMethod(
        actor_,
        [actor = actor_] {
            actor->deleteLater();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    // Blocks until the thread has finished, so the actor is gone before thread_ is destroyed.
    thread_.wait();
}

QFuture<bool> KVTAudioPlayback::play(
    KVTAudioSource source, std::uint64_t generation, std::function<void()> onFailure, CancelFlag cancelled)
{
    // Shared so that the posted call keeps the promise alive after this method returns.
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    // After release the future fails with Cancelled at once, and nothing is posted.
    if (released_) {
        promise->setException(std::make_exception_ptr(Cancelled()));
        promise->finish();
        return future;
    }
    QMetaObject::invokeMethod(
        actor_,
        [actor = actor_, promise, source = std::move(source), generation, onFailure = std::move(onFailure),
            cancelled = std::move(cancelled)]() mutable {
            // Any exception, including Cancelled and errors from MakePlayer, becomes the future's
            // exception; the promise is finished either way.
            try {
                promise->addResult(actor->play(source, generation, std::move(onFailure), cancelled));
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        },
        Qt::QueuedConnection);
    return future;
}

void KVTAudioPlayback::stop(std::uint64_t generation)
{
    // released_ is read and written only on the calling thread.
    if (released_) {
        return;
    }
    QMetaObject::invokeMethod(
        actor_, [actor = actor_, generation] { actor->stop(generation); }, Qt::QueuedConnection);
}

void KVTAudioPlayback::release()
{
    if (released_) {
        return;
    }
    // Set before posting, so later calls on this thread return without posting.
    released_ = true;
    QMetaObject::invokeMethod(
        actor_, [actor = actor_] { actor->release(); }, Qt::QueuedConnection);
}

} // namespace tovrin
