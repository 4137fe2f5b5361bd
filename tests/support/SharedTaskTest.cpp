#include "support/SharedTask.h"

#include "fakes/TaskRunner.h"
#include "support/CancelToken.h"
#include "support/SleepFor.h"

#include <QEventLoop>
#include <QObject>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tovrin::support {
namespace {

// The body of the shared task: notes that it started, waits until `release` is cancelled, then
// answers 42 or throws.
QCoro::Task<int> body(std::vector<std::string>* log, CancelToken release, bool fail)
{
    log->push_back("body started");
    co_await sleepFor(std::chrono::hours(1), release);
    if (fail) {
        throw std::runtime_error("body failed");
    }
    co_return 42;
}

// One party awaiting the shared outcome, noting what it got.
QCoro::Task<void> party(SharedTask<int> task, std::string name, std::vector<std::string>* log)
{
    try {
        const int value = co_await task;
        log->push_back(name + ":" + std::to_string(value));
    } catch (const std::runtime_error& error) {
        log->push_back(name + ":" + error.what());
    }
}

// Lets the event loop run the calls posted so far (posted calls run in posting order).
void processPostedCalls()
{
    QEventLoop loop;
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    loop.exec();
}

struct Case {
    const char* name;
    bool fail;
    const char* outcome;
};

TEST(SharedTaskTest, PartiesBeforeAndAfterTheEndGetTheOutcomeInAwaitOrder)
{
    const Case cases[] = {
        {"value", false, "42"},
        {"exception", true, "body failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QObject context;
        std::vector<std::string> log;
        CancelToken release;
        auto shared = SharedTask<int>::start(&context, [&log, release, c] { return body(&log, release, c.fail); });
        // The body starts only after a turn of the event loop: the handle is stored first.
        EXPECT_TRUE(log.empty());
        EXPECT_TRUE(shared.isValid());

        auto early1 = party(shared, "early1", &log);
        auto early2 = party(shared, "early2", &log);
        processPostedCalls();
        ASSERT_EQ(log, (std::vector<std::string>{"body started"}));

        release.cancel();
        test::awaitTask(party(shared, "joining", &log));
        EXPECT_TRUE(shared.isFinished());
        // After the end, a late party still gets the same outcome.
        test::awaitTask(party(shared, "late", &log));

        const std::string o = c.outcome;
        EXPECT_EQ(
            log, (std::vector<std::string>{"body started", "early1:" + o, "early2:" + o, "joining:" + o, "late:" + o}));
    }
}

} // namespace
} // namespace tovrin::support
