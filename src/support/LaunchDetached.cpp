#include "support/LaunchDetached.h"

namespace tovrin::support::detail {

QCoro::Task<void> runDetached(std::function<QCoro::Task<void>()> factory)
{
    try {
        co_await factory();
    } catch (...) {
        // A detached task has nobody to tell.
    }
}

} // namespace tovrin::support::detail
