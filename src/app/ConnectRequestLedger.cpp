/*
 * Keeps recent request ids in a deque, oldest first, each stamped with the time from the given
 * clock when it was recorded; `take` looks up an id, removes it and judges its age.
 */
#include "app/ConnectRequestLedger.h"

#include <algorithm>

namespace tovrin {

ConnectRequestLedger::ConnectRequestLedger(std::function<Clock::time_point()> now)
    : now_(std::move(now))
{ }

void ConnectRequestLedger::record(std::string requestID)
{
    if (requestID.empty()) {
        return;
    }
    // Drops an earlier copy of the same id, so it moves to the newest position and never appears
    // twice.
    std::erase_if(entries_, [&](const Entry& entry) { return entry.requestID == requestID; });
    entries_.push_back(Entry{std::move(requestID), now_()});
    while (entries_.size() > capacity) {
        entries_.pop_front();
    }
}

bool ConnectRequestLedger::take(std::string_view requestID)
{
    if (requestID.empty()) {
        return false;
    }
    const auto found = std::find_if(
        entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.requestID == requestID; });
    if (found == entries_.end()) {
        return false;
    }
    const auto age = now_() - found->recordedAt;
    entries_.erase(found);
    // The entry is already erased, so even an expired id is forgotten. A negative age (clock
    // running backwards) is refused. Recorded at 0 and taken at exactly 30 minutes, the id passes;
    // at 30 minutes and one second it fails.
    return age >= Clock::duration::zero() && age <= lifetime;
}

} // namespace tovrin
