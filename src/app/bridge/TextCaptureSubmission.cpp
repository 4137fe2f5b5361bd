// The submission of collected text until the quick-capture hand-off provides its own, and the
// word feed's session as the bridge compares it.

#include "app/AppRuntime.h"

#include "feed/WordFeedService.h"

#include <stdexcept>

namespace tovrin {

std::string AppRuntime::feedSessionID() const
{
    const auto& state = wordFeed_->sessionState();
    return state ? state->sessionID : std::string();
}

#if !TOVRIN_APP_DEFINES_CAPTURE_SUBMISSION
QCoro::Task<JSONValue> AppRuntime::submitTextCapture(KVTTextCapture)
{
    // Nothing is sent: the page hears that the collection is not confirmed and may retry.
    throw std::runtime_error("collected text cannot be submitted by this build");
    co_return JSONValue();
}
#endif

} // namespace tovrin
