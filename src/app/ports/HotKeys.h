#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tovrin {

// The system-wide hot keys: two fixed ones (control+option+KeyH shows or hides the follow
// card, control+option+KeyP pauses or resumes) and up to three the user configures. Main thread
// only; the actions run on the main thread.
class HotKeys {
public:
    using Action = std::function<void()>;
    using FailureHandler = std::function<void(const std::string& message)>;

    virtual ~HotKeys() = default;

    // Replaces the whole registration with the fixed hot keys and the configured ones given as
    // canonical shortcut texts (none = not configured). Duplicates and reserved combinations
    // are refused before anything changes. Each failure goes to `onFailure`; true only when
    // every registration succeeded (a failed one leaves what was registered before it).
    virtual bool configure(const std::optional<std::string>& followShortcut,
        const std::optional<std::string>& hideAllShortcut, const std::optional<std::string>& hideFollowShortcut,
        Action toggleVisible, Action toggleFollow, Action togglePause, Action toggleAllWindows,
        const FailureHandler& onFailure)
        = 0;
    // Releases every hot key; harmless when nothing is held.
    virtual void unregisterAll() = 0;
};

} // namespace tovrin
