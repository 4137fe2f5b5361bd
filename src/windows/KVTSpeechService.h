#pragma once

#include "model/WordDisplay.h"
#include "support/CancelToken.h"
#include "windows/KVTAudioPlayback.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <boost/url/url.hpp>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tovrin {

// Speaks the pronunciation of a word card: a recording among the application's resources when
// the card names one, else the card's recording address, downloaded. Plays one pronunciation
// at a time; a newer speak or a stop ends the one before without a word. A failure reaches the
// owner once per speak, as a finished message on the main thread, never as an exception.
// Main thread only.
class KVTSpeechService : public QObject {
    Q_OBJECT
public:
    // Downloads a recording; throws when it cannot. Cancelling the token ends the download.
    using LoadAudio = std::function<QCoro::Task<QByteArray>(boost::urls::url address, CancelToken cancel)>;
    using MakePlayer = KVTAudioPlayback::MakePlayer;

    // `experienceAudioFolders`: where local recordings are looked up, in order (the
    // "ExperienceAudio" folder of the main bundle's resources, then of the resource bundle).
    // Without `loadAudio` recordings are downloaded by KVTPronunciationAudioLoader; without
    // `makePlayer` they are played by KVTMediaPlayer.
    explicit KVTSpeechService(QStringList experienceAudioFolders, LoadAudio loadAudio = {}, MakePlayer makePlayer = {},
        QObject* parent = nullptr);
    // Cancels what is loading and releases the playback: nothing plays or reports afterwards.
    ~KVTSpeechService() override;

    // Receives each failure message; set by the owner.
    std::function<void(const std::string& message)> onAudioFailure;

    // Stops what plays, then starts loading and playing the card's pronunciation: true when it
    // started, false for a blank word (no message) or a card without a usable recording (the
    // failure is reported before it returns).
    bool speak(const WordDisplay& card);
    // Stops whatever is loading or playing; returns at once.
    void stop();

private:
    struct PendingAudio {
        CancelToken cancel;
    };

    // The file of a local recording, or none when no folder holds a file of that plain name.
    std::optional<QString> resourceFile(const std::string& name) const;
    // Stops, then hands the card's failure message to the owner.
    void reportFailure(const WordDisplay& card);
    static QCoro::Task<void> loadAndPlay(QPointer<KVTSpeechService> service, std::optional<QString> file,
        WordDisplay card, LoadAudio loadAudio, std::uint64_t generation, std::shared_ptr<KVTAudioPlayback> playback,
        CancelToken cancel);

    QStringList experienceAudioFolders_;
    std::optional<PendingAudio> pendingAudio_;
    // Advanced by every stop and every started speak (wrapping); a task's results count only
    // while it still holds the task's value.
    std::uint64_t generation_ = 0;
    LoadAudio loadAudio_;
    std::shared_ptr<KVTAudioPlayback> playback_;
};

} // namespace tovrin
