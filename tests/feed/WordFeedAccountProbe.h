#pragma once

#include "feed/WordFeedService.h"

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>

namespace tovrin::test {

// The feed's inner steps of login, the allocation mode and the page facade, for tests that
// drive them directly.
class WordFeedAccountProbe {
public:
    explicit WordFeedAccountProbe(WordFeedService& feed)
        : feed_(feed)
    { }

    QCoro::Task<void> fetchAndCommitAllocation(std::optional<std::string> allocationID)
    {
        return feed_.fetchAndCommitAllocation(std::move(allocationID));
    }
    QCoro::Task<PlaybackSnapshot> restoreOrDisplayFirstLegacy(bool randomOrder)
    {
        return feed_.restoreOrDisplayFirstLegacy(randomOrder);
    }
    QCoro::Task<void> refreshBootstrap() { return feed_.refreshBootstrap(); }
    std::optional<WordDisplay> currentDisplay() const { return feed_.currentDisplay(); }
    PlaybackSnapshot allocationSnapshot(std::optional<WordDisplay> display)
    {
        return feed_.allocationSnapshot(std::move(display));
    }

private:
    WordFeedService& feed_;
};

} // namespace tovrin::test
