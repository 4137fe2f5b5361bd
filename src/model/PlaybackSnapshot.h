#pragma once

#include "model/DateTime.h"
#include "model/WordDisplay.h"

#include <optional>
#include <string>
#include <vector>

namespace tovrin {

// The word feed's answer to every learning operation: the runtime's only view of its state.
// `display` to `lastError` describe the state when the snapshot was made; the rest may be
// filled in afterwards.
struct PlaybackSnapshot {
    // None when the feed has no card; the runtime then shows a placeholder.
    std::optional<WordDisplay> display;
    std::optional<std::string> currentItemID;
    bool hasCredential = false;
    bool requiresUserLogin = false;
    std::string libraryTitle;
    // Empty when there is no failure.
    std::string lastError;

    std::vector<std::string> pathTitles;
    bool canRetryLearning = false;
    std::optional<Date> learningRetryAt;
    // The first item of the batch scope path.
    std::optional<std::string> libraryItemID;
    bool localExperienceAvailable = false;

    // Field by field; texts canonically.
    friend bool operator==(const PlaybackSnapshot& lhs, const PlaybackSnapshot& rhs);
};

} // namespace tovrin
