/*
 * Tests GlobalHotKeyService against a private X display: the keys are typed with xdotool, and an
 * X11KeyFence press makes sure the service has handled every key before the counts are checked.
 * Each test sets up the service through configure(), which counts the four actions in Calls and
 * collects failure messages. The tests cover the fixed ctrl+alt+H and ctrl+alt+P keys, the lock
 * keys, repeats, grabs already held by another client, refused or unparsable shortcut texts,
 * releasing grabs, and the key-code table. The last test runs this same executable as a child on
 * the offscreen platform.
 */
#include "windows/GlobalHotKeyService.h"

#include "model/KeyboardShortcutSpec.h"

#include "fakes/PrivateDisplayEnvironment.h"
#include "fakes/X11TestClients.h"
#include "testsupport/ChildMode.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

namespace tovrin {
namespace {

using test::OtherXClient;
using test::X11KeyFence;
using test::xdotool;

// Registered during static initialisation, so the private display is up before any test;
// googletest takes ownership of the environment.
[[maybe_unused]] const auto* const privateDisplay
    = testing::AddGlobalTestEnvironment(new test::PrivateDisplayEnvironment);

constexpr std::uint16_t control = X11ModifierMap::controlMask;
// Mod1 is the modifier xdotool's "alt" sets; control | mod1 is ctrl+alt.
constexpr std::uint16_t mod1 = 1 << 3;

// How often each of the four actions ran.
struct Calls {
    int toggleVisible = 0;
    int toggleFollow = 0;
    int togglePause = 0;
    int toggleAllWindows = 0;

    // Compares all four counts, so one EXPECT_EQ covers every action at once.
    friend bool operator==(const Calls&, const Calls&) = default;
};

std::ostream& operator<<(std::ostream& out, const Calls& calls)
{
    return out << "{visible " << calls.toggleVisible << ", follow " << calls.toggleFollow << ", pause "
               << calls.togglePause << ", all " << calls.toggleAllWindows << "}";
}

class GlobalHotKeyServiceTest : public testing::Test {
protected:
    // The three shortcut texts are, in order, follow, hide-all and hide-card. A missing text
    // registers no shortcut for that action, while the fixed keys are always attempted.
    bool configure(std::optional<std::string> follow = std::nullopt, std::optional<std::string> hideAll = std::nullopt,
        std::optional<std::string> hideFollow = std::nullopt)
    {
        return service_->configure(
            follow, hideAll, hideFollow, [this] { ++calls.toggleVisible; }, [this] { ++calls.toggleFollow; },
            [this] { ++calls.togglePause; }, [this] { ++calls.toggleAllWindows; },
            [this](const std::string& message) { failures.push_back(message); });
    }

    // Presses each combination (xdotool's spelling) and waits until the service has seen them.
    void press(const QStringList& combinations)
    {
        for (const auto& combination : combinations) {
            xdotool({QStringLiteral("key"), combination});
        }
        // The fence's own press comes after all of these, so once it passes the service has
        // handled every earlier key.
        ASSERT_TRUE(fence_.pass());
    }

    X11KeyFence fence_;
    // Kept behind a pointer so that one test can destroy the service partway through.
    std::unique_ptr<GlobalHotKeyService> service_ = std::make_unique<GlobalHotKeyService>();
    Calls calls;
    std::vector<std::string> failures;
};

TEST_F(GlobalHotKeyServiceTest, FixedHotKeysWithoutConfiguredShortcuts)
{
    ASSERT_TRUE(configure());
    // Only the exact combinations count: a missing or an extra modifier is another key.
    press({"ctrl+alt+h", "ctrl+h", "alt+h", "ctrl+alt+shift+h", "super+ctrl+alt+h", "ctrl+alt+p", "ctrl+p"});
    // Of the seven combinations, only exact ctrl+alt+h and ctrl+alt+p count; missing, extra shift
    // or extra super modifiers are other keys.
    EXPECT_EQ(calls, (Calls{.toggleVisible = 1, .togglePause = 1}));
}

TEST_F(GlobalHotKeyServiceTest, LockKeysDoNotChangeTheCombination)
{
    ASSERT_TRUE(configure());
    const struct {
        const char* name;
        QStringList locks;
    } cases[] = {
        {"Num Lock on", {"Num_Lock"}},
        {"Caps Lock on", {"Caps_Lock"}},
        {"both on", {"Num_Lock", "Caps_Lock"}},
    };
    int expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Toggles the lock on, presses, then toggles it off again, so the next case starts with no
        // lock on.
        press(c.locks);
        press({"ctrl+alt+h"});
        press(c.locks); // off again
        EXPECT_EQ(calls.toggleVisible, ++expected);
    }
    EXPECT_TRUE(failures.empty());
}

TEST_F(GlobalHotKeyServiceTest, HeldCombinationFiresOnce)
{
    ASSERT_TRUE(configure());
    // The server repeats the held H for a second; none of the repeats counts.
    xdotool({"keydown", "ctrl+alt+h", "sleep", "1", "keyup", "ctrl+alt+h"});
    // An empty press only passes the fence, after the keydown, the repeats and the keyup typed
    // above.
    press({});
    EXPECT_EQ(calls.toggleVisible, 1);
    // Released and pressed again is a new press.
    press({"ctrl+alt+h"});
    EXPECT_EQ(calls.toggleVisible, 2);
}

TEST_F(GlobalHotKeyServiceTest, CombinationHeldByAnotherProgram)
{
    OtherXClient other;
    // A result of 0 means the other client now holds ctrl+alt+P.
    ASSERT_EQ(other.grabKey(GlobalHotKeyService::keyCodes().at("KeyP"), control | mod1), 0);

    // Only the pause grab fails: configure returns false and reports one message, but every other
    // hot key stays registered.
    EXPECT_FALSE(configure("control+option+KeyF"));
    EXPECT_EQ(failures, std::vector<std::string>{"快捷键“暂停/继续”注册失败，其他功能仍可使用。"});
    // The other hot keys work.
    press({"ctrl+alt+h", "ctrl+alt+f"});
    EXPECT_EQ(calls.toggleVisible, 1);
    EXPECT_EQ(calls.toggleFollow, 1);
    EXPECT_EQ(calls.togglePause, 0);
}

TEST_F(GlobalHotKeyServiceTest, ConfiguredShortcutsRunTheirActions)
{
    // control, option, command and shift in the texts match xdotool's ctrl, alt, super and shift;
    // the hide-card shortcut runs the same action as ctrl+alt+h.
    ASSERT_TRUE(configure("control+option+KeyF", "shift+command+Digit7", "option+F3"));
    EXPECT_TRUE(failures.empty());
    press({"ctrl+alt+f", "super+shift+7", "alt+F3"});
    EXPECT_EQ(calls, (Calls{.toggleVisible = 1, .toggleFollow = 1, .toggleAllWindows = 1}));
}

TEST_F(GlobalHotKeyServiceTest, RefusedConfigurationsKeepTheHotKeysBefore)
{
    const struct {
        const char* name;
        std::optional<std::string> follow;
        std::optional<std::string> hideAll;
        std::optional<std::string> hideFollow;
        const char* message;
    } cases[] = {
        {"two equal texts", "control+option+KeyA", "control+option+KeyA", std::nullopt, "不同动作不能使用相同快捷键。"},
        {"equal texts among three", "control+option+KeyA", "control+option+KeyB", "control+option+KeyA",
            "不同动作不能使用相同快捷键。"},
        {"a fixed combination", "control+option+KeyH", std::nullopt, std::nullopt,
            "该快捷键属于系统或客户端保留组合，请换一个组合。"},
        {"a reserved desktop combination", "control+option+KeyA", std::nullopt, "command+KeyQ",
            "该快捷键属于系统或客户端保留组合，请换一个组合。"},
        {"equal texts before a reserved one", "control+KeyQ", "control+KeyQ", "control+option+KeyP",
            "不同动作不能使用相同快捷键。"},
    };
    // The baseline every case must leave whole: follow on ctrl+alt+F plus the fixed keys.
    ASSERT_TRUE(configure("control+option+KeyF"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls = {};
        failures.clear();
        // Each refused text is checked before anything is grabbed, and equal texts are reported
        // ahead of a reserved combination (last case).
        EXPECT_FALSE(configure(c.follow, c.hideAll, c.hideFollow));
        EXPECT_EQ(failures, std::vector<std::string>{c.message});
        // The registration before stays whole; nothing of the refused one was grabbed.
        press({"ctrl+alt+f", "ctrl+alt+h", "ctrl+alt+a", "ctrl+alt+b", "ctrl+q"});
        // The old follow key and the fixed hide key still fire once each, and none of the refused
        // combinations (a, b, ctrl+q) runs the hide-all action.
        EXPECT_EQ(calls.toggleFollow, 1);
        EXPECT_EQ(calls.toggleVisible, 1);
        EXPECT_EQ(calls.toggleAllWindows, 0);
    }
}

TEST_F(GlobalHotKeyServiceTest, UnparsableTextStopsTheRegistrationThere)
{
    const struct {
        const char* name;
        std::optional<std::string> follow;
        std::optional<std::string> hideAll;
        std::optional<std::string> hideFollow;
        const char* message;
        // Texts are registered in order follow, hide-all, hide-card, and the first one that fails
        // to parse stops the rest. Fixed keys and the texts before it stay, so "hide card" keeps
        // follow and hide-all.
        Calls pressed; // after pressing every combination once
    } cases[] = {
        {"follow", "control+KeyF+", "control+option+KeyA", "control+option+KeyB", "跟随/固定快捷键格式无效。",
            {.toggleVisible = 1, .togglePause = 1}},
        {"hide all", "control+option+KeyF", "option+control+KeyA", "control+option+KeyB",
            "隐藏/显示悬浮窗和跟随窗快捷键格式无效。", {.toggleVisible = 1, .toggleFollow = 1, .togglePause = 1}},
        {"hide card", "control+option+KeyF", "control+option+KeyA", "shift+KeyB", "隐藏/显示跟随窗快捷键格式无效。",
            {.toggleVisible = 1, .toggleFollow = 1, .togglePause = 1, .toggleAllWindows = 1}},
        {"an empty text", std::nullopt, "", std::nullopt, "隐藏/显示悬浮窗和跟随窗快捷键格式无效。",
            {.toggleVisible = 1, .togglePause = 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls = {};
        failures.clear();
        EXPECT_FALSE(configure(c.follow, c.hideAll, c.hideFollow));
        EXPECT_EQ(failures, std::vector<std::string>{c.message});
        press({"ctrl+alt+h", "ctrl+alt+p", "ctrl+alt+f", "ctrl+alt+a", "ctrl+alt+b", "shift+b"});
        EXPECT_EQ(calls, c.pressed);
    }
}

TEST_F(GlobalHotKeyServiceTest, EnterIsTheMainReturnKey)
{
    // "Enter" names key code 36 only, so ctrl+KP_Enter does not fire and only ctrl+Return runs
    // follow.
    ASSERT_TRUE(configure("control+Enter"));
    // Key code 36 is what was grabbed: another program can no longer take it.
    OtherXClient other;
    // XCB_ACCESS shows the combination is already grabbed by the service.
    EXPECT_EQ(other.grabKey(36, control), XCB_ACCESS);
    press({"ctrl+KP_Enter", "ctrl+Return"});
    EXPECT_EQ(calls.toggleFollow, 1);
}

TEST_F(GlobalHotKeyServiceTest, UnregisterAllReleasesEveryKey)
{
    ASSERT_TRUE(configure("control+option+KeyF"));
    service_->unregisterAll();
    // A second call must do nothing and fail nothing.
    service_->unregisterAll();
    press({"ctrl+alt+h", "ctrl+alt+p", "ctrl+alt+f"});
    EXPECT_EQ(calls, Calls{});

    OtherXClient other;
    const std::uint16_t numLock = X11ModifierMap::read(other.connection()).numLock;
    for (const char* key : {"KeyH", "KeyP", "KeyF"}) {
        SCOPED_TRACE(key);
        // Every lock-key variant of ctrl+alt must be free again, not just the bare combination.
        for (const auto modifiers : X11KeyGrab::lockVariants(control | mod1, numLock)) {
            EXPECT_EQ(other.grabKey(GlobalHotKeyService::keyCodes().at(key), modifiers), 0);
        }
    }
}

TEST_F(GlobalHotKeyServiceTest, DestroyingTheServiceReleasesEveryKey)
{
    ASSERT_TRUE(configure());
    // Destroying the service without unregisterAll must still release the grabs.
    service_.reset();
    press({"ctrl+alt+h"});
    EXPECT_EQ(calls.toggleVisible, 0);
    OtherXClient other;
    EXPECT_EQ(other.grabKey(GlobalHotKeyService::keyCodes().at("KeyH"), control | mod1), 0);
}

TEST_F(GlobalHotKeyServiceTest, ActionMayReconfigureTheHotKeys)
{
    const auto reconfigure = [this] {
        ++calls.toggleVisible;
        // Reconfiguring from inside a running action: the second press must reach the new
        // callback, and no failure may be reported.
        service_->configure(
            std::nullopt, std::nullopt, std::nullopt, [this] { ++calls.toggleVisible; }, [] {}, [] {}, [] {},
            [this](const std::string& message) { failures.push_back(message); });
    };
    ASSERT_TRUE(service_->configure(
        std::nullopt, std::nullopt, std::nullopt, reconfigure, [] {}, [] {}, [] {}, {}));
    press({"ctrl+alt+h", "ctrl+alt+h"});
    EXPECT_EQ(calls.toggleVisible, 2);
    EXPECT_TRUE(failures.empty());
}

// The key codes of the 54 names against the key map of the X server.
TEST_F(GlobalHotKeyServiceTest, KeyCodesAreThoseOfTheKeysNamed)
{
    OtherXClient other;
    const xcb_setup_t* setup = xcb_get_setup(other.connection());
    // Asks for the whole key-code range the server reports in one request.
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    auto* reply = xcb_get_keyboard_mapping_reply(
        other.connection(), xcb_get_keyboard_mapping(other.connection(), setup->min_keycode, count), nullptr);
    ASSERT_NE(reply, nullptr);
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply);
    const auto keysymOf
        = [&](std::uint8_t keyCode) { return keysyms[(keyCode - setup->min_keycode) * reply->keysyms_per_keycode]; };

    std::map<std::string, xcb_keysym_t> expected = {{"ArrowLeft", 0xFF51}, {"ArrowUp", 0xFF52}, {"ArrowRight", 0xFF53},
        {"ArrowDown", 0xFF54}, {"Space", 0x20}, {"Enter", 0xFF0D}};
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        expected[std::string("Key") + letter] = static_cast<xcb_keysym_t>(letter - 'A' + 'a');
    }
    for (char digit = '0'; digit <= '9'; ++digit) {
        expected[std::string("Digit") + digit] = static_cast<xcb_keysym_t>(digit);
    }
    for (int f = 1; f <= 12; ++f) {
        // F1 is 0xFFBE and each following key adds 1, so F12 is 0xFFC9.
        expected["F" + std::to_string(f)] = static_cast<xcb_keysym_t>(0xFFBE + f - 1);
    }

    const auto& keyCodes = GlobalHotKeyService::keyCodes();
    // 4 arrows, Space, Enter, 26 letters, 10 digits and 12 function keys make 54.
    EXPECT_EQ(keyCodes.size(), 54u);
    for (const auto& name : KeyboardShortcutSpec::allowedKeyCodeNames()) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(keyCodes.contains(name));
        EXPECT_EQ(keysymOf(keyCodes.at(name)), expected.at(name));
    }
    std::free(reply);
}

// Off an X11 display the hot keys cannot be installed: one message, no hot key.
int configureOffscreen(const std::vector<std::string>&)
{
    // Must be set before the QGuiApplication below is built, which reads the platform when it is
    // created.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "offscreen";
    // argc and argv outlive the application, as QGuiApplication requires.
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    std::vector<std::string> failures;
    GlobalHotKeyService service;
    const bool configured = service.configure(
        "control+option+KeyF", std::nullopt, std::nullopt, [] {}, [] {}, [] {}, [] {},
        [&](const std::string& message) { failures.push_back(message); });
    // Passes only on a false result together with exactly one message carrying -1; the exit code
    // tells the parent the outcome.
    const bool expected = !configured && failures == std::vector<std::string>{"全局快捷键监听不可用（-1）。"};
    return expected ? 0 : 1;
}

// Pairs the flag with configureOffscreen; the test below starts this same executable with that
// flag.
const test::ChildModeRegistration offscreenMode("--configure-offscreen", configureOffscreen);

TEST(GlobalHotKeyServiceOffscreen, ReportsTheHandlerUnavailable)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--configure-offscreen")});
    // A child that hangs fails here instead of blocking the test run.
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
}

} // namespace
} // namespace tovrin
