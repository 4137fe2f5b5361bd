#pragma once

namespace tovrin {

class KVTAudioPlaying;

// What a player reports after it has started: both may come from the player's own thread at
// any time while it plays.
class KVTAudioPlayerDelegate {
public:
    virtual ~KVTAudioPlayerDelegate() = default;
    // The recording cannot be decoded or read any further.
    virtual void audioPlayerDecodeErrorDidOccur(KVTAudioPlaying& player) = 0;
    // Playing ended: at the recording's end (`successfully`) or cut short.
    virtual void audioPlayerDidFinishPlaying(KVTAudioPlaying& player, bool successfully) = 0;
};

// An audio player of one recording. Made, used and destroyed on the thread of the audio
// playback.
class KVTAudioPlaying {
public:
    virtual ~KVTAudioPlaying() = default;

    // The receiver of the player's reports, not owned; none at first.
    virtual KVTAudioPlayerDelegate* delegate() const = 0;
    virtual void setDelegate(KVTAudioPlayerDelegate* delegate) = 0;
    // Gets ready to play; false when the player already knows it cannot.
    virtual bool prepareToPlay() = 0;
    // Starts playing; false when it cannot start.
    virtual bool play() = 0;
    // Stops playing; harmless when not playing.
    virtual void stop() = 0;
};

} // namespace tovrin
