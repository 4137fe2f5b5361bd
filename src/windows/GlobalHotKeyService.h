#pragma once

#include "platform/x11/X11Display.h"
#include "platform/x11/X11KeyGrab.h"
#include "platform/x11/X11ModifierMap.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

class X11HotKeyEventFilter;
struct KeyboardShortcutSpec;

// The client's system-wide keyboard shortcuts: two fixed ones (control+option+KeyH shows or
// hides the follow card, control+option+KeyP pauses or resumes) and up to three the user
// configures. Each is a passive key grab on the X root window, so it fires whichever program
// has the focus; its action runs on the main thread while the key event is being handled.
// Main thread only; the service must be destroyed before the application object.
class GlobalHotKeyService {
public:
    using Action = std::function<void()>;
    using FailureHandler = std::function<void(const std::string& message)>;

    // Results of handling a hot-key press.
    static constexpr int noError = 0;
    static constexpr int eventNotHandled = -9874;
    // Status of an event handler that cannot be installed: not on an X11 display.
    static constexpr int handlerUnavailable = -1;

    GlobalHotKeyService();
    // Releases every hot key and the event handler.
    ~GlobalHotKeyService();
    GlobalHotKeyService(const GlobalHotKeyService&) = delete;
    GlobalHotKeyService& operator=(const GlobalHotKeyService&) = delete;

    // Replaces the whole registration: the fixed hot keys (ids 1 and 3) and the configured
    // ones given as canonical shortcut texts (none = not configured). Two equal texts or a
    // reserved one are refused before anything changes. Each failure goes to `onFailure` as a
    // finished message; answers true only when every registration attempted succeeded.
    bool configure(const std::optional<std::string>& followShortcut, const std::optional<std::string>& hideAllShortcut,
        const std::optional<std::string>& hideFollowShortcut, Action toggleVisible, Action toggleFollow,
        Action togglePause, Action toggleAllWindows, const FailureHandler& onFailure);

    // Releases every hot key (returning once the server has released them) and removes the event
    // handler; harmless when nothing is held.
    void unregisterAll();

    // The X key code of each of the 54 key names a shortcut may use: the key at that position
    // of a standard PC keyboard (Linux input code + 8). "Enter" is the main Return key.
    static const std::map<std::string, std::uint8_t, std::less<>>& keyCodes();

private:
    // What a shortcut's modifiers are made of, before the modifier map turns them into X bits.
    struct Modifiers {
        bool control = false;
        bool option = false;
        bool shift = false;
        bool command = false;
    };

    struct HotKeyRef {
        std::uint32_t id;
        X11KeyGrab grab;
    };

    // Registers one hot key; answers whether it succeeded.
    bool registerHotKey(std::uint32_t id, std::uint8_t keyCode, Modifiers modifiers, std::string_view label,
        Action action, const FailureHandler& onFailure);
    // Turns a shortcut into a key code and modifiers and registers it.
    bool registerHotKey(std::uint32_t id, const KeyboardShortcutSpec& shortcut, std::string_view label, Action action,
        const FailureHandler& onFailure);
    // Installs the event handler once, on the application's X connection.
    void installEventHandlerIfNeeded(const FailureHandler& onFailure);
    // Runs the action of a pressed hot key: noError, or eventNotHandled for an unknown id.
    int handle(std::uint32_t hotKeyID);
    std::uint16_t modifierMask(Modifiers modifiers) const;

    std::unique_ptr<X11HotKeyEventFilter> eventHandler_;
    std::vector<HotKeyRef> hotKeyRefs_;
    std::map<std::uint32_t, Action> actions_;
    // The connection the handler was installed on, and its modifier map read at `configure`.
    std::optional<X11Display> display_;
    X11ModifierMap modifierMap_;
};

} // namespace tovrin
