// The runtime's dispatch of launch links that drive the word feed, over the real word feed and
// the fake service: links act in the order they arrived, also around the moment start-up
// settles.

#include "RuntimeHarness.h"

#include "app/ApplicationDelegate.h"
#include "fakes/Deferred.h"
#include "fakes/ServicePayloads.h"
#include "support/ScopeExit.h"

#include <string>
#include <vector>

namespace tovrin::test {
namespace {

class AppRuntimeLaunchTest : public RuntimeTest { };

// The requests of the learning start ("batch"), the playback sync ("bootstrap") and the
// allocation report ("snapshot") the service received from the `from`th request of its log on.
std::vector<std::string> linkRequestsSince(const StatefulZentroviaService& service, std::size_t from)
{
    std::vector<std::string> seen;
    const auto requests = service.http().requests();
    for (std::size_t index = from; index < requests.size(); ++index) {
        const std::string& path = requests[index].path;
        if (path == StatefulZentroviaService::batchPath) {
            seen.emplace_back("batch");
        } else if (path == StatefulZentroviaService::bootstrapPath) {
            seen.emplace_back("bootstrap");
        } else if (path == StatefulZentroviaService::playbackSnapshotPath) {
            seen.emplace_back("snapshot");
        }
    }
    return seen;
}

// Two links in a row: the first waits in the ready chain (behind start-up, or behind an
// operation queued before it) when the second arrives, with start-up already settled.
TEST_F(AppRuntimeLaunchTest, TwoLinksInARowActInTheOrderTheyArrived)
{
    struct Case {
        const char* name;
        std::string first;
        std::string second;
        // What the service is asked for, in order, once both links have acted.
        std::vector<std::string> requests;
    };
    const Case cases[] = {
        {"a learning start, then a playback sync", "zentrovia://kvt/start", "zentrovia://sync", {"batch", "bootstrap"}},
        {"a playback sync, then a learning start", "zentrovia://sync", "zentrovia://kvt/start", {"bootstrap", "batch"}},
        // Only a playback sync enters the allocation mode that the report reports from.
        {"a playback sync, then an allocation report", "zentrovia://sync", "zentrovia://snapshot",
            {"bootstrap", "snapshot"}},
    };
    enum class Behind { startUp, earlierOperation };
    for (const Behind behind : {Behind::startUp, Behind::earlierOperation}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name)
                + (behind == Behind::startUp ? ", the first behind start-up" : ", the first behind an operation"));
            HarnessOptions options;
            options.settingsFile = slowRotation();
            RuntimeHarness& h = make(options);
            service.setBootstrapAnswer(
                desktopAnswer(libraryOf(wordAllocation(3, 501, 'a')), wordAllocation(3, 501, 'a')));
            ApplicationDelegate delegate(*h);
            delegate.revealPendingProtocolLaunch = [] {};

            bool settledWhenSecondArrived = false;
            bool secondPosted = false;
            std::size_t requestsBeforeSecond = 0;
            const auto handOverSecond = [&] {
                settledWhenSecondArrived = h.probe().initializationFinished();
                requestsBeforeSecond = service.http().requests().size();
                delegate.receiveHandOff({c.second}, "");
            };
            Deferred<bool> earlierMayEnd;
            const support::ScopeExit endEarlier([earlierMayEnd] { earlierMayEnd.resolve(true); });
            if (behind == Behind::startUp) {
                // The second arrives right as start-up has settled, before the first had its turn:
                // its call is posted from start-up's last step.
                QObject::connect(&*h, &AppRuntime::settingsWebReloadTokenChanged, &*h, [&] {
                    if (!secondPosted) {
                        secondPosted = true;
                        QMetaObject::invokeMethod(&*h, handOverSecond, Qt::QueuedConnection);
                    }
                });
                delegate.applicationDidFinishLaunching(true);
                delegate.openURLs({c.first});
                ASSERT_TRUE(waitUntil([&] { return requestsBeforeSecond > 0; }));
            } else {
                // An operation queued before the first link holds the chain.
                h->enqueueReadyOperation([earlierMayEnd](QPointer<AppRuntime>, CancelToken) -> QCoro::Task<void> {
                    co_await earlierMayEnd;
                });
                delegate.openURLs({c.first});
                ASSERT_TRUE(waitUntil([&] { return h.probe().initializationFinished(); }));
                handOverSecond();
                earlierMayEnd.resolve(true);
            }
            ASSERT_TRUE(settledWhenSecondArrived);
            // Whatever the links queued, and what that queued in turn, has had its turn.
            for (int round = 0; round < 3; ++round) {
                const auto marker = h->enqueueReadyOperation(
                    [](QPointer<AppRuntime>, CancelToken) -> QCoro::Task<void> { co_return; });
                ASSERT_TRUE(waitUntil([&] { return marker.isFinished(); }));
            }
            EXPECT_EQ(linkRequestsSince(service, requestsBeforeSecond), c.requests);
            EXPECT_FALSE(h.probe().pendingWebSelection());
        }
    }
}

} // namespace
} // namespace tovrin::test
