#pragma once

#include "windows/KVTAudioPlaying.h"
#include "windows/KVTAudioSource.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QMediaPlayer>
#include <QObject>

#include <stdexcept>

namespace tovrin {

// The recording file of a source cannot be opened.
class KVTAudioFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The program's audio player: Qt Multimedia playing one recording, from its file or from the
// bytes it holds, to the system's default audio output. Decoding happens after `play()` has
// returned, so a recording that cannot be decoded reaches the delegate as a decode error (once).
// Lives on the thread that made it, which must run an event loop.
class KVTMediaPlayer final : public QObject, public KVTAudioPlaying {
    Q_OBJECT
public:
    // Throws KVTAudioFileError when the source is a file that cannot be read.
    explicit KVTMediaPlayer(const KVTAudioSource& source);
    ~KVTMediaPlayer() override;

    KVTAudioPlayerDelegate* delegate() const override { return delegate_; }
    void setDelegate(KVTAudioPlayerDelegate* delegate) override { delegate_ = delegate; }
    // Hands the recording to the player: true when it took it without an error.
    bool prepareToPlay() override;
    // Starts playing (preparing first when needed): true when no error is known yet.
    bool play() override;
    void stop() override;

private:
    void reportDecodeError();

    KVTAudioSource source_;
    // The player uses both until it is gone: declared first, destroyed last.
    QBuffer buffer_;
    QAudioOutput output_;
    QMediaPlayer player_;
    KVTAudioPlayerDelegate* delegate_ = nullptr;
    bool prepared_ = false;
    bool failureReported_ = false;
};

} // namespace tovrin
