/*
 * Checks launchDetached, which runs a task built by a factory without the caller awaiting it. The
 * first test shows that the task starts only on a later turn of the event loop and that its
 * exception does not escape. The second shows that destroying the context object before that turn
 * drops the task unrun.
 */
#include "support/LaunchDetached.h"

#include "fakes/TaskRunner.h"

#include <QEventLoop>
#include <QObject>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovrin::support {
namespace {

QCoro::Task<void> note(std::vector<std::string>* log, std::string text, bool fail)
{
    log->push_back(text);
    if (fail) {
        throw std::runtime_error("detached failure");
    }
    co_return;
}

// Lets the event loop run the calls posted so far (posted calls run in posting order).
void turnEventLoop()
{
    // The quit call is queued behind every call posted earlier, so exec returns only after those
    // have run.
    QEventLoop loop;
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    loop.exec();
}

TEST(LaunchDetachedTest, StartsAfterTheLaunchingCodeAndSwallowsItsFailure)
{
    QObject context;
    std::vector<std::string> log;
    launchDetached(&context, [&log] { return note(&log, "detached", true); });
    log.push_back("launcher done");
    EXPECT_EQ(log, (std::vector<std::string>{"launcher done"}));
    turnEventLoop();
    EXPECT_EQ(log, (std::vector<std::string>{"launcher done", "detached"}));
}

TEST(LaunchDetachedTest, IsDroppedWhenTheContextIsGone)
{
    auto context = std::make_unique<QObject>();
    std::vector<std::string> log;
    launchDetached(context.get(), [&log] { return note(&log, "detached", false); });
    context.reset();
    turnEventLoop();
    EXPECT_TRUE(log.empty());
}

} // namespace
} // namespace tovrin::support
