/*
 * Keeps a bounded record of recently seen request ids: the set answers lookups, and the deque
 * keeps insertion order so the oldest id can be evicted first.
 */
#include "feed/KVTRequestIDDeduplicator.h"

namespace tovrin {

KVTRequestIDDeduplicator::KVTRequestIDDeduplicator(std::size_t capacity)
    : capacity_(capacity)
{ }

bool KVTRequestIDDeduplicator::insert(std::string id)
{
    if (values_.contains(id)) {
        return false;
    }
    values_.insert(id);
    ordered_.push_back(std::move(id));
    // With capacity 2 holding a and b, inserting c evicts a. With capacity 0 the new id is evicted
    // at once, yet insert still returns true.
    if (ordered_.size() > capacity_) {
        values_.erase(ordered_.front());
        ordered_.pop_front();
    }
    return true;
}

bool KVTRequestIDDeduplicator::contains(std::string_view id) const
{
    return values_.find(id) != values_.end();
}

} // namespace tovrin
