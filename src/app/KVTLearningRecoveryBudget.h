#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace tovrin {

// The retries of learning recovery since the last reset: at most three, after 3, 10 and 30
// seconds.
struct KVTLearningRecoveryBudget {
    // Retries scheduled since the last reset.
    std::int64_t attempt = 0;

    // The delay of the next retry, counting it; none once three were scheduled (then
    // `attempt` stays as it is).
    std::optional<std::chrono::seconds> nextDelay();

    friend bool operator==(const KVTLearningRecoveryBudget&, const KVTLearningRecoveryBudget&) = default;
};

} // namespace tovrin
