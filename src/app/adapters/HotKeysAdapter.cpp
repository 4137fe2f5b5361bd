/*
 * Forwards the HotKeys port to one GlobalHotKeyService, which is created in the constructor and
 * lives as long as the adapter. `configure` hands over the three optional shortcuts and moves the
 * four actions. `unregisterAll` releases whatever the service holds. The destructor is defaulted,
 * so the service is destroyed together with the adapter.
 */
#include "app/adapters/HotKeysAdapter.h"

#include "windows/GlobalHotKeyService.h"

#include <utility>

namespace tovrin {

HotKeysAdapter::HotKeysAdapter()
    : service_(std::make_unique<GlobalHotKeyService>())
{ }

HotKeysAdapter::~HotKeysAdapter() = default;

bool HotKeysAdapter::configure(const std::optional<std::string>& followShortcut,
    const std::optional<std::string>& hideAllShortcut, const std::optional<std::string>& hideFollowShortcut,
    Action toggleVisible, Action toggleFollow, Action togglePause, Action toggleAllWindows,
    const FailureHandler& onFailure)
{
    return service_->configure(followShortcut, hideAllShortcut, hideFollowShortcut, std::move(toggleVisible),
        std::move(toggleFollow), std::move(togglePause), std::move(toggleAllWindows), onFailure);
}

void HotKeysAdapter::unregisterAll()
{
    service_->unregisterAll();
}

} // namespace tovrin
