/*
 * Registers system-wide hot keys on X11. configure first validates the user's shortcut texts, then
 * drops every earlier grab, installs a single X11HotKeyEventFilter on the application's display,
 * and grabs the two fixed keys and each configured one. Each grab is an X11KeyGrab held in
 * hotKeyRefs_, and its action is stored in actions_ under a numeric id that the filter reports
 * back through handle. The modifier map, read when the filter is installed, turns control, option,
 * shift and command into X modifier bits. unregisterAll clears the grabs, the actions, the filter
 * and the display together, and the destructor calls it.
 */
#include "windows/GlobalHotKeyService.h"

#include "model/KeyboardShortcutSpec.h"
#include "platform/x11/X11HotKeyEventFilter.h"

#include <set>
#include <utility>

namespace tovrin {

namespace {

using Modifier = KeyboardShortcutSpec::Modifier;

// The ids tie a grab to its action in actions_ and in the filter; hideFollowID runs the same
// toggleVisible action as toggleVisibleID, but through a grab of its own.
constexpr std::uint32_t toggleVisibleID = 1;
constexpr std::uint32_t toggleFollowID = 2;
constexpr std::uint32_t togglePauseID = 3;
constexpr std::uint32_t toggleAllWindowsID = 4;
constexpr std::uint32_t hideFollowID = 5;

std::string registrationFailure(std::string_view label)
{
    return "快捷键“" + std::string(label) + "”注册失败，其他功能仍可使用。";
}

std::string unsupportedKey(std::string_view label)
{
    return "快捷键“" + std::string(label) + "”不受当前系统支持。";
}

// Without a handler the message is dropped.
void report(const GlobalHotKeyService::FailureHandler& onFailure, const std::string& message)
{
    if (onFailure) {
        onFailure(message);
    }
}

} // namespace

// A function-local static, built on the first call; std::less<> allows lookups without building a
// std::string key.
const std::map<std::string, std::uint8_t, std::less<>>& GlobalHotKeyService::keyCodes()
{
    // X key codes of the keys' positions: the Linux input event code + 8, which is what the
    // X servers of Linux (evdev and the virtual framebuffer alike) number keys by.
    static const std::map<std::string, std::uint8_t, std::less<>> codes = {
        {"KeyA", 38},
        {"KeyB", 56},
        {"KeyC", 54},
        {"KeyD", 40},
        {"KeyE", 26},
        {"KeyF", 41},
        {"KeyG", 42},
        {"KeyH", 43},
        {"KeyI", 31},
        {"KeyJ", 44},
        {"KeyK", 45},
        {"KeyL", 46},
        {"KeyM", 58},
        {"KeyN", 57},
        {"KeyO", 32},
        {"KeyP", 33},
        {"KeyQ", 24},
        {"KeyR", 27},
        {"KeyS", 39},
        {"KeyT", 28},
        {"KeyU", 30},
        {"KeyV", 55},
        {"KeyW", 25},
        {"KeyX", 53},
        {"KeyY", 29},
        {"KeyZ", 52},
        {"Digit1", 10},
        {"Digit2", 11},
        {"Digit3", 12},
        {"Digit4", 13},
        {"Digit5", 14},
        {"Digit6", 15},
        {"Digit7", 16},
        {"Digit8", 17},
        {"Digit9", 18},
        {"Digit0", 19},
        {"ArrowLeft", 113},
        {"ArrowRight", 114},
        {"ArrowUp", 111},
        {"ArrowDown", 116},
        {"Space", 65},
        {"Enter", 36},
        {"F1", 67},
        {"F2", 68},
        {"F3", 69},
        {"F4", 70},
        {"F5", 71},
        {"F6", 72},
        {"F7", 73},
        {"F8", 74},
        {"F9", 75},
        {"F10", 76},
        {"F11", 95},
        {"F12", 96},
    };
    return codes;
}

GlobalHotKeyService::GlobalHotKeyService() = default;

GlobalHotKeyService::~GlobalHotKeyService()
{
    unregisterAll();
}

bool GlobalHotKeyService::configure(const std::optional<std::string>& followShortcut,
    const std::optional<std::string>& hideAllShortcut, const std::optional<std::string>& hideFollowShortcut,
    Action toggleVisible, Action toggleFollow, Action togglePause, Action toggleAllWindows,
    const FailureHandler& onFailure)
{
    std::vector<std::string> configured;
    // Iterates over the addresses of the optionals so that only the configured texts are
    // collected.
    for (const auto* text : {&followShortcut, &hideAllShortcut, &hideFollowShortcut}) {
        if (*text) {
            configured.push_back(**text);
        }
    }
    // A set smaller than the list means two texts are equal, e.g. follow and hide-all both set to
    // one text give a set of 1 against a list of 2; the fixed keys are not part of this check.
    if (std::set<std::string>(configured.begin(), configured.end()).size() < configured.size()) {
        report(onFailure, "不同动作不能使用相同快捷键。");
        return false;
    }
    const auto& reserved = KeyboardShortcutSpec::reservedCanonicalValues();
    for (const auto& text : configured) {
        if (reserved.contains(text)) {
            report(onFailure, "该快捷键属于系统或客户端保留组合，请换一个组合。");
            return false;
        }
    }

    // Both refusals above return before this point, so a refused configuration leaves the earlier
    // grabs in place.
    unregisterAll();
    // If no handler can be installed, each registerHotKey below returns false without a message of
    // its own.
    installEventHandlerIfNeeded(onFailure);

    const Modifiers controlOption{.control = true, .option = true};
    // The fixed keys are registered first; a failure of one does not stop the others.
    const bool visibleRegistered = registerHotKey(
        toggleVisibleID, keyCodes().at("KeyH"), controlOption, "隐藏/显示跟随窗", toggleVisible, onFailure);
    const bool pauseRegistered
        = registerHotKey(togglePauseID, keyCodes().at("KeyP"), controlOption, "暂停/继续", togglePause, onFailure);
    bool allRegistered = visibleRegistered && pauseRegistered;

    // The entries bind references to this call's arguments and live only during the call.
    const struct {
        const std::optional<std::string>& text;
        std::uint32_t id;
        const char* label;
        const char* invalidMessage;
        const Action& action;
    } configurable[] = {
        {followShortcut, toggleFollowID, "跟随/固定", "跟随/固定快捷键格式无效。", toggleFollow},
        {hideAllShortcut, toggleAllWindowsID, "隐藏/显示悬浮窗和跟随窗", "隐藏/显示悬浮窗和跟随窗快捷键格式无效。",
            toggleAllWindows},
        {hideFollowShortcut, hideFollowID, "隐藏/显示跟随窗", "隐藏/显示跟随窗快捷键格式无效。", toggleVisible},
    };
    for (const auto& entry : configurable) {
        if (!entry.text) {
            continue;
        }
        const auto shortcut = KeyboardShortcutSpec::fromCanonicalValue(*entry.text);
        if (!shortcut) {
            report(onFailure, entry.invalidMessage);
            // An invalid text returns at once; hot keys already registered in this call stay
            // registered.
            return false;
        }
        // The registration is evaluated before the && so that an earlier failure does not skip the
        // later keys.
        allRegistered = registerHotKey(entry.id, *shortcut, entry.label, entry.action, onFailure) && allRegistered;
    }
    return allRegistered;
}

void GlobalHotKeyService::unregisterAll()
{
    // Destroying a reference releases its grab and waits until the server has done so: another
    // program can take the keys as soon as this returns.
    hotKeyRefs_.clear();
    actions_.clear();
    // The handler and the display are dropped together, since installEventHandlerIfNeeded sets
    // them together.
    if (eventHandler_) {
        eventHandler_.reset();
        display_.reset();
    }
}

void GlobalHotKeyService::installEventHandlerIfNeeded(const FailureHandler& onFailure)
{
    if (eventHandler_) {
        return;
    }
    // Empty when the application is not on an X11 display; the handler is then left uninstalled.
    display_ = X11Display::ofApplication();
    if (!display_) {
        report(onFailure, "全局快捷键监听不可用（" + std::to_string(handlerUnavailable) + "）。");
        return;
    }
    // The service outlives its handler: unregisterAll() and the destructor remove it.
    eventHandler_ = std::make_unique<X11HotKeyEventFilter>([this](std::uint32_t id) { return handle(id) == noError; });
    // Read once for each installed handler, which configure recreates after every unregisterAll.
    modifierMap_ = X11ModifierMap::read(display_->connection);
    // Caps Lock and Num Lock are ignored, so a hot key fires whichever of them is on.
    eventHandler_->setIgnoredModifiers(X11ModifierMap::capsLockMask | modifierMap_.numLock);
}

bool GlobalHotKeyService::registerHotKey(std::uint32_t id, std::uint8_t keyCode, Modifiers modifiers,
    std::string_view label, Action action, const FailureHandler& onFailure)
{
    if (!eventHandler_) {
        // The handler's failure has been reported already.
        return false;
    }
    const std::uint16_t mask = modifierMask(modifiers);
    auto grab = X11KeyGrab::grab(display_->connection, display_->root, keyCode, mask, modifierMap_.numLock);
    if (!grab) {
        report(onFailure, registrationFailure(label));
        return false;
    }
    // A later registration under the same id replaces the stored action.
    actions_[id] = std::move(action);
    // The grab is moved into the ref; clearing hotKeyRefs_ releases it.
    hotKeyRefs_.push_back(HotKeyRef{id, std::move(*grab)});
    eventHandler_->add(id, keyCode, mask);
    return true;
}

bool GlobalHotKeyService::registerHotKey(std::uint32_t id, const KeyboardShortcutSpec& shortcut, std::string_view label,
    Action action, const FailureHandler& onFailure)
{
    // A key name missing from the table is reported as unsupported rather than as a failed grab.
    const auto keyCode = keyCodes().find(shortcut.keyCodeName);
    if (keyCode == keyCodes().end()) {
        report(onFailure, unsupportedKey(label));
        return false;
    }
    const Modifiers modifiers{
        .control = shortcut.modifiers.contains(Modifier::control),
        .option = shortcut.modifiers.contains(Modifier::option),
        .shift = shortcut.modifiers.contains(Modifier::shift),
        .command = shortcut.modifiers.contains(Modifier::command),
    };
    return registerHotKey(id, keyCode->second, modifiers, label, std::move(action), onFailure);
}

int GlobalHotKeyService::handle(std::uint32_t hotKeyID)
{
    const auto it = actions_.find(hotKeyID);
    if (it == actions_.end()) {
        return eventNotHandled;
    }
    // The action may reconfigure the hot keys, which replaces `actions_`: run a copy.
    const Action action = it->second;
    // An empty action still counts as handled.
    if (action) {
        action();
    }
    return noError;
}

// Control and shift have fixed X masks, while option and command take whatever bits the modifier
// map found for alt and super; e.g. control+option gives controlMask | modifierMap_.alt.
std::uint16_t GlobalHotKeyService::modifierMask(Modifiers modifiers) const
{
    std::uint16_t mask = 0;
    if (modifiers.control) {
        mask |= X11ModifierMap::controlMask;
    }
    if (modifiers.option) {
        mask |= modifierMap_.alt;
    }
    if (modifiers.shift) {
        mask |= X11ModifierMap::shiftMask;
    }
    if (modifiers.command) {
        mask |= modifierMap_.super;
    }
    return mask;
}

} // namespace tovrin
