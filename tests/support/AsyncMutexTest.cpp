#include "support/AsyncMutex.h"

#include "fakes/TaskRunner.h"

#include <QObject>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tovrin::support {
namespace {

// Takes the lock, notes the name, and holds the lock until `release` is set and the event loop
// turns once more.
QCoro::Task<void> takeAndNote(AsyncMutex& mutex, std::string name, std::vector<std::string>& order)
{
    auto guard = co_await mutex.lock();
    order.push_back(name);
}

QCoro::Task<void> throwWhileHolding(AsyncMutex& mutex)
{
    auto guard = co_await mutex.lock();
    throw std::runtime_error("failed while holding");
}

TEST(AsyncMutexTest, WaitersAreServedInArrivalOrderAndALateCallerQueuesBehind)
{
    QObject owner;
    AsyncMutex mutex(&owner);
    std::vector<std::string> order;

    auto holder
        = test::awaitTask([](AsyncMutex& m) -> QCoro::Task<AsyncMutex::Guard> { co_return co_await m.lock(); }(mutex));
    ASSERT_TRUE(mutex.isLocked());

    // Two waiters queue while the lock is held.
    auto first = takeAndNote(mutex, "first", order);
    auto second = takeAndNote(mutex, "second", order);
    EXPECT_EQ(mutex.waiterCount(), 2u);
    EXPECT_TRUE(order.empty());

    // Released: the lock passes to "first" without being dropped, and "first" is resumed only
    // by a posted call, so a caller arriving right now must queue behind both.
    holder.unlock();
    EXPECT_TRUE(mutex.isLocked());
    EXPECT_TRUE(order.empty());
    auto late = takeAndNote(mutex, "late", order);
    EXPECT_TRUE(order.empty());

    test::awaitTask(std::move(late));
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "late"}));
    EXPECT_FALSE(mutex.isLocked());
    EXPECT_EQ(mutex.waiterCount(), 0u);
}

TEST(AsyncMutexTest, AFreeLockIsTakenAtOnceAndReleasedOnEveryPath)
{
    QObject owner;
    AsyncMutex mutex(&owner);
    std::vector<std::string> order;

    // Taken without a turn of the event loop.
    auto task = takeAndNote(mutex, "only", order);
    EXPECT_EQ(order, (std::vector<std::string>{"only"}));
    EXPECT_FALSE(mutex.isLocked());

    // An exception leaves through the guard, which releases.
    auto failed = test::runTask(throwWhileHolding(mutex));
    EXPECT_NE(failed.errorAs<std::runtime_error>(), nullptr);
    EXPECT_FALSE(mutex.isLocked());

    // An explicit unlock and then the destructor release once.
    auto guard
        = test::awaitTask([](AsyncMutex& m) -> QCoro::Task<AsyncMutex::Guard> { co_return co_await m.lock(); }(mutex));
    EXPECT_TRUE(guard.holds(mutex));
    AsyncMutex::Guard moved = std::move(guard);
    EXPECT_FALSE(guard.holds(mutex));
    moved.unlock();
    moved.unlock();
    EXPECT_FALSE(mutex.isLocked());
}

} // namespace
} // namespace tovrin::support
