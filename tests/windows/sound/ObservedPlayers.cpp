/*
 * Wraps each player the playback makes so that its reports reach one shared ObservedPlayers. The
 * factory from makePlayer creates audioContext_ under the mutex when the first player is made,
 * then wraps the program's own player in Player. Player makes itself that player's delegate,
 * forwards the calls and hands each report first to the playback's delegate and then to announce.
 * announce queues a call to audioContext_, which in turn queues the push onto reports_ on the
 * application object.
 */
#include "ObservedPlayers.h"

#include "windows/KVTMediaPlayer.h"

#include <QCoreApplication>

namespace tovrin::test {

class ObservedPlayers::Player final : public KVTAudioPlaying, public KVTAudioPlayerDelegate {
public:
    Player(std::shared_ptr<ObservedPlayers> players, std::unique_ptr<KVTAudioPlaying> inner)
        : players_(std::move(players))
        , inner_(std::move(inner))
    {
        // The inner player reports to this wrapper, which relays to whatever delegate setDelegate
        // installs later.
        inner_->setDelegate(this);
    }

    KVTAudioPlayerDelegate* delegate() const override { return delegate_; }
    void setDelegate(KVTAudioPlayerDelegate* delegate) override { delegate_ = delegate; }
    bool prepareToPlay() override { return inner_->prepareToPlay(); }
    bool play() override { return inner_->play(); }
    void stop() override { inner_->stop(); }

    void audioPlayerDecodeErrorDidOccur(KVTAudioPlaying&) override
    {
        if (delegate_) {
            // The playback's delegate runs before announce, so anything it posts is queued ahead
            // of the report.
            delegate_->audioPlayerDecodeErrorDidOccur(*this);
        }
        players_->announce("decode error");
    }

    void audioPlayerDidFinishPlaying(KVTAudioPlaying&, bool successfully) override
    {
        if (delegate_) {
            delegate_->audioPlayerDidFinishPlaying(*this, successfully);
        }
        players_->announce(successfully ? "finished" : "cut short");
    }

private:
    std::shared_ptr<ObservedPlayers> players_;
    std::unique_ptr<KVTAudioPlaying> inner_;
    KVTAudioPlayerDelegate* delegate_ = nullptr;
};

ObservedPlayers::~ObservedPlayers() = default;

KVTAudioPlayback::MakePlayer ObservedPlayers::makePlayer()
{
    // The program's own players, sharing their output; it ends with the playback on its thread.
    return [players = shared_from_this(), makeInner = KVTMediaPlayer::factory()](
               const KVTAudioSource& source) -> std::unique_ptr<KVTAudioPlaying> {
        {
            std::lock_guard lock(players->mutex_);
            // A QObject belongs to the thread that creates it, so queued calls to it run on the
            // thread that called the factory.
            if (!players->audioContext_) {
                players->audioContext_ = new QObject;
            }
        }
        return std::make_unique<Player>(players, makeInner(source));
    };
}

void ObservedPlayers::announce(std::string report)
{
    // On the audio thread, after the playback's own handling of the report (posted there just
    // before), then on the main thread after what that handling posted there.
    QMetaObject::invokeMethod(
        audioContext_,
        [players = shared_from_this(), report = std::move(report)] {
            // The second hop runs on the main thread, after what the first thread's handling had
            // already queued there.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [players, report] { players->reports_.push_back(report); },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void ObservedPlayers::dropAudioContext()
{
    // The lock keeps the delete from racing a factory call that would create the object.
    std::lock_guard lock(mutex_);
    delete audioContext_;
    audioContext_ = nullptr;
}

} // namespace tovrin::test
