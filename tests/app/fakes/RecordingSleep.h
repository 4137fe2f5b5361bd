#pragma once

#include "Deferred.h"

#include "app/RuntimeServices.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace tovrin::test {

// The runtime's sleep for tests: records every requested wait and lets none pass in real time.
// A wait ends when the test releases it, when the release rule matches it (then at once), or
// when its token is cancelled (then it answers false).
class RecordingSleep {
public:
    using Duration = std::chrono::milliseconds;

    struct Wait {
        Duration duration;
        Deferred<bool> ended;
    };

    // The function to put into `RuntimeServices::sleep`; it shares this object's records.
    RuntimeServices::SleepFunction function()
    {
        return [state = state_](Duration duration, CancelToken cancel) { return sleep(state, duration, cancel); };
    }

    // Waits for which the rule answers true end at once (also ones already waiting).
    void releaseWhen(std::function<bool(Duration)> rule)
    {
        state_->rule = std::move(rule);
        for (const auto& wait : state_->waits) {
            if (state_->rule(wait->duration)) {
                wait->ended.resolve(true);
            }
        }
    }

    // Ends every wait of this duration that still waits; answers how many.
    int release(Duration duration)
    {
        int count = 0;
        for (const auto& wait : state_->waits) {
            if (wait->duration == duration && !wait->ended.isResolved()) {
                wait->ended.resolve(true);
                ++count;
            }
        }
        return count;
    }

    // Every requested wait, in order.
    std::vector<Duration> requested() const
    {
        std::vector<Duration> durations;
        for (const auto& wait : state_->waits) {
            durations.push_back(wait->duration);
        }
        return durations;
    }
    // The requested waits other than `except` (the rotation's interval, say).
    std::vector<Duration> requestedExcept(Duration except) const
    {
        std::vector<Duration> durations;
        for (const auto& wait : state_->waits) {
            if (wait->duration != except) {
                durations.push_back(wait->duration);
            }
        }
        return durations;
    }

private:
    struct State {
        std::vector<std::shared_ptr<Wait>> waits;
        std::function<bool(Duration)> rule;
    };

    static QCoro::Task<bool> sleep(std::shared_ptr<State> state, Duration duration, CancelToken cancel)
    {
        auto wait = std::make_shared<Wait>(Wait{duration, {}});
        state->waits.push_back(wait);
        if (state->rule && state->rule(duration)) {
            wait->ended.resolve(true);
        }
        const auto registration = cancel.onCancel([ended = wait->ended] { ended.resolve(false); });
        co_return co_await wait->ended;
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace tovrin::test
