#pragma once

#include "app/ports/HotKeys.h"

#include <memory>

namespace tovrin {

class GlobalHotKeyService;

// The runtime's hot keys as X11 key grabs on the root window (GlobalHotKeyService): they fire
// whichever program has the focus. Needs the application object on the "xcb" platform; on
// another platform `configure` reports that hot keys are unavailable and answers false.
// Main thread only; must be destroyed before the application object (it releases its grabs
// on the application's X connection).
class HotKeysAdapter : public HotKeys {
public:
    HotKeysAdapter();
    // Releases every grab.
    ~HotKeysAdapter() override;
    HotKeysAdapter(const HotKeysAdapter&) = delete;
    HotKeysAdapter& operator=(const HotKeysAdapter&) = delete;

    bool configure(const std::optional<std::string>& followShortcut, const std::optional<std::string>& hideAllShortcut,
        const std::optional<std::string>& hideFollowShortcut, Action toggleVisible, Action toggleFollow,
        Action togglePause, Action toggleAllWindows, const FailureHandler& onFailure) override;
    void unregisterAll() override;

private:
    std::unique_ptr<GlobalHotKeyService> service_;
};

} // namespace tovrin
