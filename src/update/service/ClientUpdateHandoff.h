#pragma once

#include <functional>

namespace tovrin {

// A prepared installer, waiting for the client's word. Main thread only.
struct ClientUpdateHandoff {
    // Authorises the installer and then quits the client; throws (and does not quit) when the
    // installer is gone or cannot be told.
    std::function<void()> commit;
    // Releases the installer, which then gives up without showing anything.
    std::function<void()> cancel;
};

} // namespace tovrin
