#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace tovrin {

// The connect pages this client opened itself, remembered by their position request id: a
// login link that carries one of these ids answers a page the user just saw from this client
// and may be accepted without asking. Keeps the last `capacity` ids; each may be taken once,
// within `lifetime` of being recorded. Main thread only; nothing is stored on disk.
class ConnectRequestLedger {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t capacity = 8;
    static constexpr std::chrono::minutes lifetime{30};

    // `now` tells the time (the steady clock unless a test gives its own).
    explicit ConnectRequestLedger(std::function<Clock::time_point()> now = &Clock::now);

    // Notes an id the client has just put into a connect page it opened. An id already noted
    // starts again as the newest; past `capacity` the oldest is forgotten. An empty id is
    // ignored.
    void record(std::string requestID);

    // True once for an id noted at most `lifetime` ago; the id is forgotten either way. An id
    // that was never noted, was forgotten or has expired answers false.
    bool take(std::string_view requestID);

    // How many ids are remembered (expired ones included until they are taken or pushed out).
    std::size_t size() const noexcept { return entries_.size(); }

private:
    struct Entry {
        std::string requestID;
        Clock::time_point recordedAt;
    };

    std::function<Clock::time_point()> now_;
    // Oldest first.
    std::deque<Entry> entries_;
};

} // namespace tovrin
