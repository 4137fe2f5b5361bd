/*
 * Covers how the application delegate routes launch link lists, reopens and termination over a
 * harness runtime. The fixture builds a fresh runtime for each use and wraps it in a delegate. It
 * counts calls to the reveal and hide hooks and to the router's open-settings handler. Table rows
 * drive a cold or hot launch, then openURLs and a settle. Each row then compares the started
 * state, the position-sync launch flag, the three counts and whether the status text names an
 * unknown operation.
 */
#include "RuntimeHarness.h"

#include "app/ApplicationDelegate.h"

#include <string>
#include <vector>

namespace tovrin::test {
namespace {

// One fixed request id is shared by every position link built below.
constexpr const char* requestID = "0f8fad5b-d9cb-469f-a165-70867728950e";

std::string positionRequest(bool activate, const std::string& schemeAndHost = "zentrovia://kvt")
{
    return schemeAndHost + "/sync-position?v=1&request_id=" + requestID + (activate ? "&activate=1" : "");
}

// The delegate over a harness runtime, with the main window's hooks and the router's open
// action counted.
class ApplicationDelegateTest : public RuntimeTest {
protected:
    int reveals = 0;
    int hides = 0;
    int opens = 0;
    std::unique_ptr<ApplicationDelegate> delegate;

    // With installOpenAction false the router has no handler yet, so a pending open request stays
    // observable.
    RuntimeHarness& makeDelegate(bool installOpenAction = true)
    {
        HarnessOptions options;
        options.settingsFile = slowRotation();
        RuntimeHarness& h = make(options);
        delegate = std::make_unique<ApplicationDelegate>(*h);
        delegate->revealPendingProtocolLaunch = [this] { ++reveals; };
        delegate->hideMainWindow = [this] { ++hides; };
        if (installOpenAction) {
            h.router.installOpenSettingsHandler([this] { ++opens; });
        }
        return h;
    }
    // The delegate is destroyed before the base tear-down, so it never outlives the runtime it was
    // built over.
    void TearDown() override
    {
        delegate.reset();
        RuntimeTest::TearDown();
    }
};

TEST_F(ApplicationDelegateTest, RoutesEachKindOfLaunchList)
{
    struct Case {
        const char* name;
        // Started before the list arrives.
        bool hot;
        std::vector<std::string> urls;
        bool started;
        bool positionSyncLaunch;
        int reveals;
        int hides;
        int opens;
        // The status line names an unknown operation (a link reached the runtime's handler).
        bool unknownOperation;
    };
    // Fields after the list are: started, position-sync launch, reveals, hides, opens, unknown
    // operation. For example, a cold position-only list gives no start, the position-sync flag,
    // one hide and no reveal.
    const Case cases[] = {
        {"empty list starts like a launch", false, {}, true, false, 1, 0, 0, false},
        {"mixed list takes the ordinary road", false, {positionRequest(false), "zentrovia://open"}, true, false, 1, 0,
            1, false},
        {"position only, cold: no start, window hidden", false, {positionRequest(false)}, false, true, 0, 1, 0, false},
        // The activation itself (once the report is through) starts the runtime and opens the window.
        {"position only, cold, activating: revealed, then activated", false,
            {positionRequest(false), positionRequest(true)}, true, true, 1, 0, 1, false},
        {"position only, hot: nothing changes", true, {positionRequest(true)}, true, false, 0, 0, 0, false},
        {"upper-case scheme and host still count", false, {positionRequest(false, "ZENTROVIA://KVT")}, false, true, 0,
            1, 0, false},
        {"a capitalised path is an ordinary link", false, {"zentrovia://kvt/Sync-position?v=1"}, true, false, 1, 0, 0,
            false},
        {"links of other schemes are dropped", false, {"https://www.zentrovia.example/open", "zentrovia"}, true, false,
            1, 0, 0, false},
        {"an unknown operation reaches the runtime", false, {"ZENTROVIA://No-Such"}, true, false, 1, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeHarness& h = makeDelegate();
        // A hot case finishes launching with no pending links first. It then zeroes the reveal
        // from that launch so only the list's effect is counted.
        if (c.hot) {
            delegate->applicationDidFinishLaunching(false);
            reveals = 0;
        } else {
            // A cold case tells the delegate whether links are pending, as a launch that carried
            // the list would.
            delegate->applicationDidFinishLaunching(!c.urls.empty());
        }
        delegate->openURLs(c.urls);
        settle();
        // The open can come after settle, once the service has answered, so the count is polled
        // first.
        if (c.opens > 0) {
            // An activating position request opens the window once the service answered.
            EXPECT_TRUE(waitUntil([&] { return opens >= c.opens; }));
        }
        EXPECT_EQ(h->hasStarted(), c.started);
        EXPECT_EQ(delegate->launchedForPositionSync(), c.positionSyncLaunch);
        EXPECT_EQ(reveals, c.reveals);
        EXPECT_EQ(hides, c.hides);
        EXPECT_EQ(opens, c.opens);
        // This holds only when the status text equals that exact message.
        EXPECT_EQ(h->statusText() == QStringLiteral("无法识别这个 Zentrovia 操作。"), c.unknownOperation);
        // The counters are fixture members, so they are zeroed before the next row.
        reveals = hides = opens = 0;
    }
}

// Here links arrive before the launch finishes. The runtime stays unstarted and unrevealed until a
// reopen starts it, clears the position-sync flag, reveals once and opens once.
TEST_F(ApplicationDelegateTest, AFinishedLaunchAfterAPositionOnlyListStaysInTheBackgroundUntilReopened)
{
    RuntimeHarness& h = makeDelegate();
    delegate->openURLs({positionRequest(false)});
    delegate->applicationDidFinishLaunching(false);
    EXPECT_FALSE(h->hasStarted());
    EXPECT_EQ(reveals, 0);

    EXPECT_TRUE(delegate->applicationShouldHandleReopen());
    EXPECT_TRUE(h->hasStarted());
    EXPECT_FALSE(delegate->launchedForPositionSync());
    EXPECT_EQ(reveals, 1);
    EXPECT_EQ(opens, 1);
}

// A hand-off with no links starts the runtime and leaves an open request pending. Installing the
// handler serves that request at once and clears it.
TEST_F(ApplicationDelegateTest, AReopenBeforeTheOpenActionExistsWaitsForIt)
{
    RuntimeHarness& h = makeDelegate(false);
    delegate->receiveHandOff({}, "");
    EXPECT_TRUE(h->hasStarted());
    EXPECT_TRUE(h.router.hasPendingOpenSettingsRequest);
    h.router.installOpenSettingsHandler([this] { ++opens; });
    EXPECT_EQ(opens, 1);
    EXPECT_FALSE(h.router.hasPendingOpenSettingsRequest);

    // A hand-over with links routes them as an open request would.
    delegate->receiveHandOff({"zentrovia:/open"}, "");
    // Routing the link is not done by the time the hand-off returns, so the test settles before
    // counting.
    settle();
    EXPECT_EQ(opens, 2);
}

// Asking to terminate sets the runtime quitting, and it later emits readyToExit.
TEST_F(ApplicationDelegateTest, TerminationIsTheRuntimesQuit)
{
    RuntimeHarness& h = makeDelegate();
    delegate->applicationDidFinishLaunching(false);
    bool exited = false;
    QObject::connect(&*h, &AppRuntime::readyToExit, [&] { exited = true; });
    delegate->applicationShouldTerminate();
    EXPECT_TRUE(h->isQuitting());
    EXPECT_TRUE(waitUntil([&] { return exited; }));
}

} // namespace
} // namespace tovrin::test
