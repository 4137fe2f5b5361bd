// The word feed's session as the bridge compares it.

#include "app/AppRuntime.h"

#include "feed/WordFeedService.h"

namespace tovrin {

std::string AppRuntime::feedSessionID() const
{
    const auto& state = wordFeed_->sessionState();
    return state ? state->sessionID : std::string();
}

} // namespace tovrin
