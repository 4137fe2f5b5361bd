#include "windows/KVTMediaPlayer.h"

#include <QFileInfo>
#include <QUrl>

namespace tovrin {

KVTMediaPlayer::KVTMediaPlayer(const KVTAudioSource& source)
    : source_(source)
{
    if (source_.kind == KVTAudioSource::Kind::file) {
        const QFileInfo file(source_.file);
        if (!file.isFile() || !file.isReadable()) {
            throw KVTAudioFileError("the recording file cannot be read");
        }
    } else {
        buffer_.setData(source_.data);
        buffer_.open(QIODevice::ReadOnly);
    }
    player_.setAudioOutput(&output_);
    connect(&player_, &QMediaPlayer::errorOccurred, this, [this] { reportDecodeError(); });
    connect(&player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::InvalidMedia) {
            reportDecodeError();
        } else if (status == QMediaPlayer::EndOfMedia && delegate_) {
            delegate_->audioPlayerDidFinishPlaying(*this, true);
        }
    });
}

KVTMediaPlayer::~KVTMediaPlayer()
{
    delegate_ = nullptr;
    player_.stop();
    // The player reads the buffer until it lets go of its source.
    player_.setSource(QUrl());
}

bool KVTMediaPlayer::prepareToPlay()
{
    if (!prepared_) {
        prepared_ = true;
        if (source_.kind == KVTAudioSource::Kind::file) {
            player_.setSource(QUrl::fromLocalFile(source_.file));
        } else {
            // A source device needs a name beside it; its type comes from the bytes.
            player_.setSourceDevice(&buffer_, QUrl(QStringLiteral("pronunciation")));
        }
    }
    return player_.error() == QMediaPlayer::NoError;
}

bool KVTMediaPlayer::play()
{
    if (!prepareToPlay()) {
        return false;
    }
    player_.play();
    return player_.error() == QMediaPlayer::NoError;
}

void KVTMediaPlayer::stop()
{
    player_.stop();
}

void KVTMediaPlayer::reportDecodeError()
{
    // A broken recording gives both an error and an invalid media status: one report.
    if (failureReported_) {
        return;
    }
    failureReported_ = true;
    if (delegate_) {
        delegate_->audioPlayerDecodeErrorDidOccur(*this);
    }
}

} // namespace tovrin
