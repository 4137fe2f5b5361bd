#pragma once

#include <utility>

namespace tovrin::support {

// Runs its action once when it goes out of scope, on every path (exceptions included), unless
// dismissed. The action must not throw.
template <typename Action>
class [[nodiscard]] ScopeExit {
public:
    explicit ScopeExit(Action action)
        : action_(std::move(action))
    { }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit()
    {
        if (armed_) {
            action_();
        }
    }

    // The action will not run.
    void dismiss() noexcept { armed_ = false; }

private:
    Action action_;
    bool armed_ = true;
};

} // namespace tovrin::support
