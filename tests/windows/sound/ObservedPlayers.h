#pragma once

#include "windows/KVTAudioPlayback.h"

#include <QObject>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tovrin::test {

// The program's own players (KVTMediaPlayer), watched: each report a player makes to the
// playback reaches `reports()` on the main thread after everything the report caused on the
// audio thread and, from there, on the main thread.
class ObservedPlayers : public std::enable_shared_from_this<ObservedPlayers> {
public:
    static std::shared_ptr<ObservedPlayers> create() { return std::shared_ptr<ObservedPlayers>(new ObservedPlayers); }
    ~ObservedPlayers();

    KVTAudioPlayback::MakePlayer makePlayer();
    // "decode error", "finished" or "cut short", in order. Main thread only.
    const std::vector<std::string>& reports() const noexcept { return reports_; }
    // Deletes the audio thread's helper object once that thread has ended.
    void dropAudioContext();

private:
    class Player;
    ObservedPlayers() = default;
    void announce(std::string report);

    std::mutex mutex_;
    QObject* audioContext_ = nullptr;
    std::vector<std::string> reports_;
};

} // namespace tovrin::test
