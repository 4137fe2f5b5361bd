#pragma once

#include "model/AppSettings.h"
#include "model/WordDisplay.h"

#include <functional>
#include <string>

namespace tovrin {

// The two word windows (the control window and the follow card) as the runtime drives them.
// Main thread only. The runtime sets the callbacks once, right after it took the windows; each
// callback may be empty and is then not called.
class WordWindows {
public:
    // Where the user left the control window: its frame, whether it is expanded, the screen it
    // is on and its place relative to that screen (0…1 on each axis).
    struct Placement {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
        bool isExpanded = false;
        std::string screenID;
        double relativeX = 0;
        double relativeY = 0;
    };

    virtual ~WordWindows() = default;

    // Takes a copy of the settings and updates both windows from it (layout, colours, fonts,
    // visibility, opacity). Never fails.
    virtual void apply(const AppSettings& settings) = 0;
    // Hides both windows while true whatever the settings say; no-op when unchanged. Hiding
    // cancels a flash.
    virtual void setTemporarilyHidden(bool hidden) = 0;
    // Shows the card on both windows; look-up is offered only when `canLookup` and the trimmed
    // word is not empty. Unless hidden, moves the follow card to the pointer when it follows it
    // and flashes it when `flash` and the settings allow.
    virtual void show(const WordDisplay& card, bool flash, bool canLookup) = 0;
    // Orders both windows in or out from the hidden flag and the settings copy.
    virtual void updateVisibility() = 0;

    // The control window was moved or resized.
    std::function<void(const Placement&)> onFloatingWindowFrameChanged;
    // The buttons of the control window.
    std::function<void()> onOpenMainWindow;
    std::function<void()> onPrevious;
    std::function<void()> onTogglePause;
    std::function<void()> onNext;
    std::function<void()> onToggleFollowVisibility;
    std::function<void()> onSpeak;
    std::function<void()> onLookup;
};

} // namespace tovrin
