#pragma once

#include "windows/KVTAudioPlayback.h"
#include "windows/KVTAudioPlaying.h"
#include "windows/KVTAudioSource.h"
#include "windows/KVTSoundOutput.h"

#include <memory>
#include <stdexcept>

namespace tovrin {

// The recording file of a source cannot be opened.
class KVTAudioFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The program's audio player: one recording, from its file or from the bytes it holds, played
// through the shared output (KVTSoundOutput) to the system's default audio output. The player
// itself is light: it holds its source and speaks for it to the output. Decoding happens after
// `play()` has returned, so a recording that cannot be decoded reaches the delegate as a decode
// error (once). Made, used and destroyed on the output's thread.
class KVTMediaPlayer final : public KVTAudioPlaying, private KVTSoundOutput::Listener {
public:
    // Throws KVTAudioFileError when the source is a file that cannot be read.
    KVTMediaPlayer(const KVTAudioSource& source, std::shared_ptr<KVTSoundOutput> output);
    // Stops what it plays.
    ~KVTMediaPlayer() override;
    KVTMediaPlayer(const KVTMediaPlayer&) = delete;
    KVTMediaPlayer& operator=(const KVTMediaPlayer&) = delete;

    // Makes the program's players on the audio thread; the output they share is made with the
    // first of them (the first pronunciation) and ends with the returned function, so the
    // function must end on that thread too (the playback's actor keeps it there).
    static KVTAudioPlayback::MakePlayer factory();

    KVTAudioPlayerDelegate* delegate() const override { return delegate_; }
    void setDelegate(KVTAudioPlayerDelegate* delegate) override { delegate_ = delegate; }
    // True: what the recording holds is known only once it is decoded.
    bool prepareToPlay() override;
    // Hands the recording to the output (once): true.
    bool play() override;
    void stop() override;

private:
    void soundDecodeFailed() override;
    void soundFinished(bool successfully) override;

    KVTAudioSource source_;
    std::shared_ptr<KVTSoundOutput> output_;
    KVTAudioPlayerDelegate* delegate_ = nullptr;
    bool started_ = false;
};

} // namespace tovrin
