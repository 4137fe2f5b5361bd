// A learning start refused because the built-in sample is on screen, over the real runtime and
// word feed: the sample keeps rotating, whichever road the link came by.

#include "RuntimeHarness.h"

#include "app/ApplicationDelegate.h"

#include <optional>
#include <string>

namespace tovrin::test {
namespace {

class LaunchLinksSampleTest : public RuntimeTest { };

TEST_F(LaunchLinksSampleTest, ALearningStartRefusedForTheSampleLeavesItsRotationRunning)
{
    const QString signInFirst = QStringLiteral("请先登录 Zentrovia，再启动澄屿。");
    struct Case {
        const char* name;
        // The link starts the program instead of being handed over to the running one.
        bool givenAtStart;
    };
    const Case cases[] = {
        {"handed over to the running program", false},
        {"given at start", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HarnessOptions options;
        // A pass every second, in real time.
        options.settingsFile = settingsWith([](AppSettings& settings) { settings.intervalSeconds = 1; });
        options.allowsLocalExperience = true;
        options.sampleWords = sampleWords(3);
        RuntimeHarness& h = make(options);
        ApplicationDelegate delegate(*h);
        delegate.revealPendingProtocolLaunch = [] {};
        // The sample word on screen at the moment the link was refused.
        std::optional<std::optional<std::string>> refusedOn;
        QObject::connect(&*h, &AppRuntime::statusTextChanged, &*h, [&] {
            if (!refusedOn && h->statusText() == signInFirst) {
                refusedOn = h.probe().currentItemID();
            }
        });
        if (c.givenAtStart) {
            delegate.applicationDidFinishLaunching(true);
            delegate.openURLs({"zentrovia://kvt/start"});
        } else {
            delegate.applicationDidFinishLaunching(false);
            ASSERT_TRUE(
                waitUntil([&] { return h.probe().initializationFinished() && h.probe().isShowingLocalExperience(); }));
            delegate.receiveHandOff({"zentrovia://kvt/start"}, "");
        }
        ASSERT_TRUE(waitUntil([&] { return refusedOn.has_value(); })) << h->statusText().toStdString();
        EXPECT_TRUE(h.probe().isShowingLocalExperience());
        EXPECT_FALSE(h.probe().pendingWebSelection());
        EXPECT_FALSE(h->settings().paused);
        // The next word comes within one interval; the limit only guards against a hang.
        EXPECT_TRUE(waitUntil([&] { return h.probe().currentItemID() != *refusedOn; }))
            << "the sample stayed on " << refusedOn->value_or("nothing");
        EXPECT_TRUE(h.probe().isShowingLocalExperience());
        EXPECT_TRUE(h.probe().hasRotationTask() && !h.probe().rotationCancelled());
    }
}

} // namespace
} // namespace tovrin::test
