/*
 * Hands out the fixed delays in order, one per call, and advances `attempt` only when a delay is
 * returned.
 */
#include "app/KVTLearningRecoveryBudget.h"

#include <array>

namespace tovrin {

std::optional<std::chrono::seconds> KVTLearningRecoveryBudget::nextDelay()
{
    static constexpr std::array<std::chrono::seconds, 3> delays{
        std::chrono::seconds(3), std::chrono::seconds(10), std::chrono::seconds(30)};
    // A negative `attempt` also yields no delay, so such a value never indexes the array.
    if (attempt < 0 || attempt >= static_cast<std::int64_t>(delays.size())) {
        return std::nullopt;
    }
    return delays[static_cast<std::size_t>(attempt++)];
}

} // namespace tovrin
