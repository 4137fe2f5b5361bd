/*
 * Returns the feed's logout task when the build defines `TOVRIN_FEED_DEFINES_LOGOUT`; otherwise
 * returns a task that yields the feed's current snapshot unchanged.
 */
#include "app/FeedAccountLogout.h"

#include "feed/WordFeedService.h"

namespace tovrin {

QCoro::Task<PlaybackSnapshot> logoutFeedAccount(WordFeedService& feed)
{
#if TOVRIN_FEED_DEFINES_LOGOUT
    return feed.logoutCurrentAccount();
#else
    // The feed is a parameter, not a capture: parameters live in the coroutine frame, while this
    // temporary lambda is gone before the task finishes.
    return [](WordFeedService& stillSignedIn) -> QCoro::Task<PlaybackSnapshot> {
        co_return stillSignedIn.currentKVTSnapshot();
    }(feed);
#endif
}

} // namespace tovrin
