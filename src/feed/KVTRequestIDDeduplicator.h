#pragma once

#include <cstddef>
#include <deque>
#include <set>
#include <string>
#include <string_view>

namespace tovrin {

// A bounded first-in, first-out set of request ids: it remembers the last `capacity` new ids,
// forgetting the oldest first. A plain value.
class KVTRequestIDDeduplicator {
public:
    explicit KVTRequestIDDeduplicator(std::size_t capacity);

    // True when the id was new: it is then remembered, and the oldest id is forgotten when
    // more than `capacity` are held. An id already held answers false and changes nothing.
    bool insert(std::string id);

    bool contains(std::string_view id) const;
    std::size_t capacity() const noexcept { return capacity_; }
    // The ids held, oldest first.
    const std::deque<std::string>& ordered() const noexcept { return ordered_; }

private:
    std::size_t capacity_;
    std::deque<std::string> ordered_;
    std::set<std::string, std::less<>> values_;
};

} // namespace tovrin
