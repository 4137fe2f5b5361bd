#pragma once

#include "model/AppSettings.h"
#include "windows/KVTPanelEdges.h"

#include <string>

namespace tovrin {

// Where the user left the floating control window: its frame (screen coordinates, origin at the
// frame's bottom left), its layout, the screen it is on and its place within that screen's
// visible frame (0 at the left or bottom edge, 1 when the window touches the right or top edge).
struct FloatingWindowPlacement {
    PanelPoint origin;
    PanelSize size;
    bool isExpanded = false;
    std::string screenID;
    double relativeX = 0;
    double relativeY = 0;

    // Copies the placement into the saved placement fields of `settings`: the origin, screen and
    // relative place, and the size into the expanded or the compact pair by the layout.
    void writeInto(AppSettings& settings) const;

    friend bool operator==(const FloatingWindowPlacement&, const FloatingWindowPlacement&) = default;
};

} // namespace tovrin
