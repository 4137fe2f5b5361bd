/*
 * Plays one pronunciation at a time for a word card, either from a named recording file in the
 * configured folders or by downloading the card's address. `speak` checks the card, advances
 * `generation_`, records a cancel token in `pendingAudio_` and starts the `loadAndPlay` coroutine,
 * which loads the bytes, hands them to the shared `KVTAudioPlayback` and reports back only while
 * its generation is still current. `stop` and `reportFailure` both advance the generation and
 * cancel the pending token, so results from older tasks and their delayed failure callbacks are
 * dropped. The coroutine reaches the service only through a `QPointer`, so it may outlive the
 * service.
 */
#include "windows/KVTSpeechService.h"

#include "model/KVTPronunciationAudioPolicy.h"
#include "model/Unicode.h"
#include "windows/KVTMediaPlayer.h"
#include "windows/KVTPronunciationAudioLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <atomic>
#include <utility>

namespace tovrin {

namespace {

// Quotes the word and picks one of two texts, depending on whether the card names a local
// recording.
std::string failureMessage(const WordDisplay& card)
{
    return "“" + card.word
        + (card.localPronunciationResource ? "”的本地发音缺失或无法播放。" : "”没有可用的发音音频或播放失败。");
}

// A name that can only mean a file directly in the folder.
bool isPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

// Used when the constructor receives an empty `LoadAudio`; forwards the address and token to
// `KVTPronunciationAudioLoader::load`.
KVTSpeechService::LoadAudio defaultLoader()
{
    return [](boost::urls::url address, CancelToken cancel) {
        return KVTPronunciationAudioLoader::load(std::move(address), std::move(cancel));
    };
}

} // namespace

// Empty loaders or player factories are replaced by defaults, so `loadAudio_` and `playback_` are
// always set. The playback is shared because every task keeps its own reference to it.
KVTSpeechService::KVTSpeechService(
    QStringList experienceAudioFolders, LoadAudio loadAudio, MakePlayer makePlayer, QObject* parent)
    : QObject(parent)
    , experienceAudioFolders_(std::move(experienceAudioFolders))
    , loadAudio_(loadAudio ? std::move(loadAudio) : defaultLoader())
    , playback_(std::make_shared<KVTAudioPlayback>(makePlayer ? std::move(makePlayer) : KVTMediaPlayer::factory()))
{ }

KVTSpeechService::~KVTSpeechService()
{
    // Cancelling the token makes a task that resumes later take its early `co_return` without
    // touching the service.
    if (pendingAudio_) {
        pendingAudio_->cancel.cancel();
        pendingAudio_.reset();
    }
    playback_->release();
}

bool KVTSpeechService::speak(const WordDisplay& card)
{
    // Advancing the generation here first means any earlier task and its queued failure callback
    // find a stale value and stay silent.
    stop();
    // A blank word returns without reporting a failure, but it has still stopped what was playing.
    if (isBlank(card.word)) {
        return false;
    }

    std::optional<QString> file;
    if (card.localPronunciationResource) {
        file = resourceFile(*card.localPronunciationResource);
        if (!file) {
            // The card's address is not tried in place of its own recording.
            reportFailure(card);
            return false;
        }
    } else {
        std::optional<std::string_view> address;
        // A card without an address passes `nullopt` to the policy. Anything the policy rejects is
        // reported at once, and no task starts.
        if (card.pronunciationAudioURL) {
            address = card.pronunciationAudioURL->buffer();
        }
        if (!KVTPronunciationAudioPolicy::url(address)) {
            reportFailure(card);
            return false;
        }
    }

    // Example: `generation_` is 4, the `stop` above makes it 5 and this line makes it 6; the task
    // carries 6, and its results count only while the service still holds 6.
    const std::uint64_t generation = ++generation_;
    CancelToken cancel;
    pendingAudio_ = PendingAudio{cancel};
    // The card is passed by value and the file is moved in (`nullopt` for a download), so the task
    // owns everything it uses after `speak` returns.
    loadAndPlay(QPointer<KVTSpeechService>(this), std::move(file), card, loadAudio_, generation, playback_, cancel);
    return true;
}

void KVTSpeechService::stop()
{
    // The generation is advanced before cancelling, so any code resumed by the cancellation
    // already sees a mismatched value.
    const std::uint64_t generation = ++generation_;
    if (pendingAudio_) {
        pendingAudio_->cancel.cancel();
        pendingAudio_.reset();
    }
    playback_->stop(generation);
}

std::optional<QString> KVTSpeechService::resourceFile(const std::string& name) const
{
    if (!isPlainFileName(name)) {
        return std::nullopt;
    }
    const QString fileName = QString::fromStdString(name);
    // Folders are tried in their given order and the first regular file wins; directories of that
    // name are skipped by `isFile`.
    for (const QString& folder : experienceAudioFolders_) {
        const QFileInfo file(QDir(folder).filePath(fileName));
        if (file.isFile()) {
            return file.absoluteFilePath();
        }
    }
    return std::nullopt;
}

void KVTSpeechService::reportFailure(const WordDisplay& card)
{
    // Stopping first advances the generation. Example: a failure callback queued with 6 runs and
    // makes it 7, so a second callback for the same task compares 7 with 6 and does nothing,
    // keeping to one message per speak.
    stop();
    const std::string message = failureMessage(card);
    if (onAudioFailure) {
        onAudioFailure(message);
    }
}

// Static, so after each suspension it must re-check the `QPointer` before using any member.
QCoro::Task<void> KVTSpeechService::loadAndPlay(QPointer<KVTSpeechService> service, std::optional<QString> file,
    WordDisplay card, LoadAudio loadAudio, std::uint64_t generation, std::shared_ptr<KVTAudioPlayback> playback,
    CancelToken cancel)
{
    // Starts after `speak` has returned, as a task of the event loop: a failure never reaches
    // the owner from inside `speak`.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));

    // The playback thread sees cancellation through a flag of its own.
    const auto cancelled = std::make_shared<std::atomic<bool>>(cancel.isCancelled());
    // The registration lives as long as the coroutine frame. The flag starts from `isCancelled()`,
    // which covers a token cancelled before the task first ran.
    const auto cancelRegistration = cancel.onCancel([cancelled] { cancelled->store(true); });

    bool started = false;
    bool failed = false;
    try {
        KVTAudioSource source;
        if (file) {
            source = KVTAudioSource::fromFile(*file);
        } else {
            // No file is set only on the download branch of `speak`, where the card's address
            // passed the policy check.
            QByteArray bytes = co_await loadAudio(*card.pronunciationAudioURL, cancel);
            // Empty or oversized data is thrown as invalid audio, so the single catch below treats
            // it like a loader failure.
            if (bytes.isEmpty() || bytes.size() > KVTPronunciationAudioLoader::maximumLength) {
                throw KVTPronunciationAudioLoader::Failure(KVTPronunciationAudioLoader::Failure::Kind::invalidAudio);
            }
            source = KVTAudioSource::fromData(std::move(bytes));
        }
        // A stop that came during the download ends the task here, before anything reaches the
        // playback.
        if (cancel.isCancelled()) {
            throw KVTAudioPlayback::Cancelled();
        }
        // Called on the audio thread when the started player fails later.
        auto onFailure = [service, generation, card] {
            // Runs the check on the main thread through a queued call on the application object,
            // and reports only if that speak is still the current one.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [service, generation, card] {
                    if (service && service->generation_ == generation) {
                        service->reportFailure(card);
                    }
                },
                Qt::QueuedConnection);
        };
        started = co_await playback->play(std::move(source), generation, std::move(onFailure), cancelled);
    } catch (...) {
        failed = true;
    }

    // A cancelled or superseded task ends quietly, so a cancellation never counts as a failure.
    if (cancel.isCancelled() || !service || service->generation_ != generation) {
        // A newer stop or speak has taken over, or the service is gone.
        co_return;
    }
    // Only the current task clears the token; a playback that has started is still ended by `stop`
    // through the generation.
    service->pendingAudio_.reset();
    if (failed || !started) {
        service->reportFailure(card);
    }
}

} // namespace tovrin
