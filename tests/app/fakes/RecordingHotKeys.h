#pragma once

#include "app/ports/HotKeys.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tovrin::test {

// Hot keys that record each registration and keep its actions, so the test can press them.
// Shortcut texts listed in `refused` fail to register.
class RecordingHotKeys : public HotKeys {
public:
    struct Registration {
        std::optional<std::string> followShortcut;
        std::optional<std::string> hideAllShortcut;
        std::optional<std::string> hideFollowShortcut;

        friend bool operator==(const Registration&, const Registration&) = default;
    };

    bool configure(const std::optional<std::string>& followShortcut, const std::optional<std::string>& hideAllShortcut,
        const std::optional<std::string>& hideFollowShortcut, Action toggleVisible, Action toggleFollow,
        Action togglePause, Action toggleAllWindows, const FailureHandler& onFailure) override
    {
        configured.push_back({followShortcut, hideAllShortcut, hideFollowShortcut});
        active.clear();
        // The fixed ones first, then the configured ones in order; a failure stops there.
        active[1] = toggleVisible;
        active[3] = togglePause;
        const std::vector<std::pair<const std::optional<std::string>*, std::pair<int, Action>>> configurable{
            {&followShortcut, {2, toggleFollow}}, {&hideAllShortcut, {4, toggleAllWindows}},
            {&hideFollowShortcut, {5, toggleVisible}}};
        for (const auto& [shortcut, entry] : configurable) {
            if (!*shortcut) {
                continue;
            }
            if (refused.contains(**shortcut)) {
                onFailure("refused: " + **shortcut);
                return false;
            }
            active[entry.first] = entry.second;
        }
        return true;
    }
    void unregisterAll() override
    {
        ++unregistrations;
        active.clear();
    }

    // Presses the hot key of this id; false when none is registered under it.
    bool press(int id)
    {
        const auto found = active.find(id);
        if (found == active.end() || !found->second) {
            return false;
        }
        const Action action = found->second;
        action();
        return true;
    }

    std::set<std::string> refused;
    std::vector<Registration> configured;
    std::map<int, Action> active;
    int unregistrations = 0;
};

} // namespace tovrin::test
