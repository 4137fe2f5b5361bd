#pragma once

#include "windows/KVTAudioPlaying.h"
#include "windows/KVTAudioSource.h"

#include <QFuture>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace tovrin {

// The one audio player of the client, owned on a thread of its own,
// "com.zentrovia.Tovrin.audio", which runs an event loop for it. Every operation is posted to
// that thread in the order of the calls and runs there alone; players are made, used and
// destroyed there. The playback keeps a generation: `play` raises it and refuses any
// generation that is not newer, a stop clears only for a generation at least as new, so late
// work of an older pronunciation never touches a newer one. The handle itself is confined to
// the thread that made it.
class KVTAudioPlayback {
public:
    // Makes a player for a source on the audio thread; may throw (the error then reaches the
    // caller of `play`).
    using MakePlayer = std::function<std::unique_ptr<KVTAudioPlaying>(const KVTAudioSource& source)>;
    // Set by the caller once its task is cancelled; read on the audio thread.
    using CancelFlag = std::shared_ptr<const std::atomic<bool>>;

    static constexpr const char* threadName = "com.zentrovia.Tovrin.audio";

    // Thrown by `play` when the caller's task was cancelled or its generation is not newer.
    class Cancelled : public std::exception {
    public:
        const char* what() const noexcept override { return "the audio playback was cancelled"; }
    };

    explicit KVTAudioPlayback(MakePlayer makePlayer);
    // Releases the playback (when not done yet), then ends the audio thread and waits for it.
    ~KVTAudioPlayback();
    KVTAudioPlayback(const KVTAudioPlayback&) = delete;
    KVTAudioPlayback& operator=(const KVTAudioPlayback&) = delete;

    // Makes, prepares and starts a player for `source` under `generation`. The future gives true
    // when it started, false when preparing or starting failed (the player is gone then), or
    // fails with Cancelled or the error of MakePlayer. `onFailure` is called on the audio thread,
    // at most once, when the started player reports a decode error or an end cut short while it
    // is still the current player; a cleared player's callback is dropped uncalled.
    QFuture<bool> play(
        KVTAudioSource source, std::uint64_t generation, std::function<void()> onFailure, CancelFlag cancelled);
    // The stop of `generation`: when it is at least the playback's generation, it becomes the
    // playback's generation and the current player is stopped and forgotten; otherwise a newer
    // play got there first and nothing happens. Returns at once.
    void stop(std::uint64_t generation);
    // Raises the generation to the largest value and forgets the player: every later `play` is
    // refused. Returns at once.
    void release();

private:
    class Actor;

    QThread thread_;
    // Lives on the audio thread; deleted there when the thread ends.
    Actor* actor_;
    bool released_ = false;
};

} // namespace tovrin
