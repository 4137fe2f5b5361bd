#include "model/PlaybackSnapshot.h"

#include "model/Unicode.h"

#include <algorithm>

namespace tovrin {

bool operator==(const PlaybackSnapshot& lhs, const PlaybackSnapshot& rhs)
{
    const auto sameTitles = std::equal(lhs.pathTitles.begin(), lhs.pathTitles.end(), rhs.pathTitles.begin(),
        rhs.pathTitles.end(), [](const std::string& a, const std::string& b) { return canonicallyEqual(a, b); });
    return lhs.display == rhs.display && canonicallyEqualOptional(lhs.currentItemID, rhs.currentItemID)
        && lhs.hasCredential == rhs.hasCredential && lhs.requiresUserLogin == rhs.requiresUserLogin
        && canonicallyEqual(lhs.libraryTitle, rhs.libraryTitle) && canonicallyEqual(lhs.lastError, rhs.lastError)
        && sameTitles && lhs.canRetryLearning == rhs.canRetryLearning && lhs.learningRetryAt == rhs.learningRetryAt
        && canonicallyEqualOptional(lhs.libraryItemID, rhs.libraryItemID)
        && lhs.localExperienceAvailable == rhs.localExperienceAvailable;
}

} // namespace tovrin
