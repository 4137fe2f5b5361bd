/*
 * Decides when two snapshots are the same: flags and the retry date compare exactly, the display
 * by its own equality, and ids, titles, the error and path titles after NFC, so equivalent but
 * differently composed texts still match.
 */
#include "model/PlaybackSnapshot.h"

#include "model/Unicode.h"

namespace tovrin {

bool operator==(const PlaybackSnapshot& lhs, const PlaybackSnapshot& rhs)
{
    return lhs.display == rhs.display && canonicallyEqualOptional(lhs.currentItemID, rhs.currentItemID)
        && lhs.hasCredential == rhs.hasCredential && lhs.requiresUserLogin == rhs.requiresUserLogin
        && canonicallyEqual(lhs.libraryTitle, rhs.libraryTitle) && canonicallyEqual(lhs.lastError, rhs.lastError)
        && canonicallyEqualLists(lhs.pathTitles, rhs.pathTitles) && lhs.canRetryLearning == rhs.canRetryLearning
        && lhs.learningRetryAt == rhs.learningRetryAt && canonicallyEqualOptional(lhs.libraryItemID, rhs.libraryItemID)
        && lhs.localExperienceAvailable == rhs.localExperienceAvailable;
}

} // namespace tovrin
