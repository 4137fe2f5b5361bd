/*
 * Plays one recording through a KVTSoundOutput shared with other players. The constructor rejects
 * an unreadable file source, play hands the source to the output once, and the output's
 * decode-failure and finish callbacks go on to the delegate when one is set.
 */
#include "windows/KVTMediaPlayer.h"

#include <QFileInfo>

#include <utility>

namespace tovrin {

KVTMediaPlayer::KVTMediaPlayer(const KVTAudioSource& source, std::shared_ptr<KVTSoundOutput> output)
    : source_(source)
    , output_(std::move(output))
{
    if (source_.kind == KVTAudioSource::Kind::file) {
        const QFileInfo file(source_.file);
        if (!file.isFile() || !file.isReadable()) {
            throw KVTAudioFileError("the recording file cannot be read");
        }
    }
}

KVTMediaPlayer::~KVTMediaPlayer()
{
    // Cleared before stopping, so no callback the output makes during the stop reaches a delegate.
    delegate_ = nullptr;
    output_->stop(this);
}

KVTAudioPlayback::MakePlayer KVTMediaPlayer::factory()
{
    // Shared by every copy of the function; filled on the audio thread by the first player.
    auto output = std::make_shared<std::shared_ptr<KVTSoundOutput>>();
    // Every copy of the returned function captures the same slot, so the output made on the first
    // call is reused by every later player.
    return [output](const KVTAudioSource& source) -> std::unique_ptr<KVTAudioPlaying> {
        if (!*output) {
            *output = std::make_shared<KVTSoundOutput>();
        }
        return std::make_unique<KVTMediaPlayer>(source, *output);
    };
}

bool KVTMediaPlayer::prepareToPlay()
{
    return true;
}

bool KVTMediaPlayer::play()
{
    if (!started_) {
        started_ = true;
        output_->play(source_, this);
    }
    return true;
}

void KVTMediaPlayer::stop()
{
    output_->stop(this);
}

void KVTMediaPlayer::soundDecodeFailed()
{
    if (delegate_) {
        delegate_->audioPlayerDecodeErrorDidOccur(*this);
    }
}

void KVTMediaPlayer::soundFinished(bool successfully)
{
    if (delegate_) {
        delegate_->audioPlayerDidFinishPlaying(*this, successfully);
    }
}

} // namespace tovrin
