#pragma once

// The screens every test of this program runs with (TwoScreens.cpp), in screen coordinates
// (y upwards from the primary screen's bottom left).

#include "windows/KVTPanelEdges.h"

namespace tovrin::test::twoScreens {

// The primary screen, "left": 1440 × 900 at the origin.
constexpr PanelRect left{0, 0, 1440, 900};
// "right", 2560 × 1440, to the right of "left" with the same top edge.
constexpr PanelRect right{1440, 900 - 1440, 2560, 1440};

} // namespace tovrin::test::twoScreens
