#pragma once

#include "windows/KVTAudioPlayback.h"
#include "windows/KVTAudioPlaying.h"
#include "windows/KVTAudioSource.h"

#include <QObject>
#include <QString>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovrin::test {

// The players of one test: made by the playback on its audio thread, scripted and watched by
// the test on the main thread. Everything a player does is logged as "<verb> <n>" (the n-th
// player made, from 1): "prepare", "play", "stop", "destroyed".
class FakeAudioPlayers : public std::enable_shared_from_this<FakeAudioPlayers> {
public:
    // What the next players do.
    struct Script {
        bool throwOnMake = false;
        bool prepares = true;
        bool plays = true;
    };

    // The error a scripted player creation throws.
    struct MakeError : std::runtime_error {
        MakeError()
            : std::runtime_error("the player cannot be made")
        { }
    };

    ~FakeAudioPlayers();

    static std::shared_ptr<FakeAudioPlayers> create()
    {
        return std::shared_ptr<FakeAudioPlayers>(new FakeAudioPlayers);
    }

    // The factory to hand to the playback.
    KVTAudioPlayback::MakePlayer makePlayer();

    void setScript(Script script);
    // The sources of every player asked for, in order (also those whose creation threw).
    std::vector<KVTAudioSource> sources() const;
    std::vector<std::string> log() const;
    // Whether the n-th player exists and is neither stopped nor destroyed.
    bool isPlaying(int player) const;

    // Makes the newest living player report to its delegate, on the audio thread.
    void reportDecodeError();
    void reportFinished(bool successfully);
    // Waits until what was posted to the audio thread before has run there, and what that posted
    // back to the main thread has run too. Needs a player to have been made.
    [[nodiscard]] bool fence();

    // Holds the audio thread (after what was posted there before) until `release` is called, so
    // that the test can queue several calls behind one another. Needs a player to have been made.
    class Hold {
    public:
        void release();
        ~Hold() { release(); }

    private:
        friend class FakeAudioPlayers;
        struct Gate;
        std::shared_ptr<Gate> gate_;
    };
    [[nodiscard]] std::unique_ptr<Hold> holdAudioThread();

    // Deletes the audio thread's helper object once that thread has ended.
    void dropAudioContext();

private:
    class Player;
    FakeAudioPlayers() = default;
    void add(const std::string& entry);
    void reportToNewest(const std::function<void(KVTAudioPlaying&, KVTAudioPlayerDelegate&)>& report);

    mutable std::mutex mutex_;
    Script script_;
    std::vector<KVTAudioSource> sources_;
    std::vector<std::string> log_;
    std::vector<Player*> living_;
    // Lives on the audio thread; made with the first player.
    QObject* audioContext_ = nullptr;
};

} // namespace tovrin::test
