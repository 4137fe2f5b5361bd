#pragma once

#include "windows/KVTPanelEdges.h"

#include <string>
#include <vector>

class QScreen;

namespace tovrin {

// One screen as the word windows' placement sees it, in screen coordinates (y upwards from the
// primary screen's bottom left, through ScreenSpace).
struct WordWindowScreen {
    // The screen's identifier (screenID).
    std::string id;
    // The whole screen (QScreen::geometry).
    PanelRect frame;
    // The part windows may use (QScreen::availableGeometry: without panels and docks).
    PanelRect visibleFrame;
    // The primary screen.
    bool isMain = false;

    // The application's screens in Qt's order; empty without a screen. Without
    // `withIdentifiers` the identifiers stay empty (for choices that never read them).
    static std::vector<WordWindowScreen> current(bool withIdentifiers = true);
    // Only the frames of the application's screens, in the same order (cheap enough for every
    // pointer sample).
    static std::vector<PanelRect> currentFrames();

    // The identifier of a screen: "manufacturer model serial" when the screen reports a serial
    // number, else its name (for example "screen" under Xvfb).
    static std::string screenID(const QScreen& screen);

    friend bool operator==(const WordWindowScreen&, const WordWindowScreen&) = default;
};

} // namespace tovrin
