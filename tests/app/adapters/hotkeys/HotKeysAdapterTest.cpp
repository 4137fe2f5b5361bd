#include "app/adapters/HotKeysAdapter.h"

#include "RuntimeHarness.h"
#include "fakes/PrivateDisplayEnvironment.h"
#include "fakes/X11TestClients.h"
#include "model/KVTClientSettingsSnapshot.h"
#include "windows/GlobalHotKeyService.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

namespace tovrin::test {
namespace {

[[maybe_unused]] const auto* const privateDisplay = testing::AddGlobalTestEnvironment(new PrivateDisplayEnvironment);

constexpr std::uint16_t control = X11ModifierMap::controlMask;
constexpr std::uint16_t alt = 1 << 3; // Mod1 holds Alt on the test server

// What the hot keys change in the runtime.
struct Visible {
    bool paused = false;
    bool followCard = true;
    bool allHidden = false;

    friend bool operator==(const Visible&, const Visible&) = default;
};

std::ostream& operator<<(std::ostream& out, const Visible& state)
{
    return out << "{paused " << state.paused << ", follow card " << state.followCard << ", all hidden "
               << state.allHidden << "}";
}

// The runtime with the program's own hot keys on a display of the test's own; keys are pressed
// by XTest as a user would press them in any program.
class HotKeysAdapterTest : public RuntimeTest {
protected:
    RuntimeHarness& makeStarted()
    {
        HarnessOptions options;
        options.recordingSleep = true;
        options.settingsFile = settingsWith([](AppSettings& settings) {
            settings.intervalSeconds = 600;
            settings.hideAllShortcut = "control+shift+KeyA";
        });
        options.makeHotKeys = [] { return std::make_unique<HotKeysAdapter>(); };
        RuntimeHarness& h = make(options);
        h.startAndSettle();
        return h;
    }

    Visible visible()
    {
        return {runtime().settings().paused, runtime().settings().floatingWindowEnabled, runtime().allWindowsHidden()};
    }

    // Presses each combination (xdotool's spelling) and waits until the application has seen
    // them all.
    void press(const QStringList& combinations)
    {
        for (const auto& combination : combinations) {
            xdotool({QStringLiteral("key"), combination});
        }
        ASSERT_TRUE(fence_.pass());
    }

    X11KeyFence fence_;
};

TEST_F(HotKeysAdapterTest, KeyPressesInAnyProgramReachTheRuntime)
{
    makeStarted();
    ASSERT_EQ(visible(), Visible{});
    const struct {
        const char* name;
        QStringList keys;
        Visible after;
    } steps[] = {
        {"pause", {"ctrl+alt+p"}, {.paused = true}},
        {"resume", {"ctrl+alt+p"}, {}},
        {"hide the follow card, which pauses", {"ctrl+alt+h"}, {.paused = true, .followCard = false}},
        {"show it again, which resumes", {"ctrl+alt+h"}, {}},
        {"the configured hide-all key", {"ctrl+shift+a"}, {.paused = true, .allHidden = true}},
        {"and back", {"ctrl+shift+a"}, {}},
        {"other combinations do nothing", {"ctrl+p", "alt+h", "ctrl+alt+shift+h", "ctrl+a"}, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        press(step.keys);
        EXPECT_EQ(visible(), step.after);
    }
}

TEST_F(HotKeysAdapterTest, AShortcutHeldByAnotherProgramIsRefusedAndTheOldKeysStay)
{
    RuntimeHarness& h = makeStarted();
    OtherXClient other;
    ASSERT_EQ(other.grabKey(GlobalHotKeyService::keyCodes().at("KeyK"), control | alt), 0);
    const AppSettings old = h->settings();

    JSONValue payload = KVTClientSettingsSnapshot(old).payload(11);
    (*payload.asObject())["hide_all_shortcut"] = "control+option+KeyK";
    const ClientSettingsOutcome outcome = awaitTask(h->applyClientSettings(payload));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, "快捷键已被系统占用或无法注册，请换一个组合。");
    EXPECT_EQ(h->settings(), old);

    // The key belongs to the other program; the runtime's own keys are the old ones again.
    press({"ctrl+alt+k"});
    EXPECT_EQ(visible(), Visible{});
    press({"ctrl+shift+a"});
    EXPECT_EQ(visible(), (Visible{.paused = true, .allHidden = true}));
    press({"ctrl+alt+p"});
    EXPECT_EQ(visible(), (Visible{.paused = false, .allHidden = true}));
}

TEST_F(HotKeysAdapterTest, QuittingReleasesEveryKey)
{
    RuntimeHarness& h = makeStarted();
    OtherXClient other;
    const auto& codes = GlobalHotKeyService::keyCodes();
    // While the runtime runs, its keys are taken.
    EXPECT_EQ(other.grabKey(codes.at("KeyH"), control | alt), XCB_ACCESS);
    ASSERT_TRUE(h.quitAndDrain());
    EXPECT_EQ(other.grabKey(codes.at("KeyH"), control | alt), 0);
    EXPECT_EQ(other.grabKey(codes.at("KeyP"), control | alt), 0);
    EXPECT_EQ(other.grabKey(codes.at("KeyA"), control | X11ModifierMap::shiftMask), 0);
}

} // namespace
} // namespace tovrin::test
