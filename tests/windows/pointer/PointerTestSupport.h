#pragma once

#include "fakes/PrivateDesktop.h"
#include "fakes/XTestPointer.h"
#include "windows/KVTPanelEdges.h"

#include <ostream>

namespace tovrin {

inline std::ostream& operator<<(std::ostream& out, const PanelPoint& point)
{
    return out << "(" << point.x << ", " << point.y << ")";
}

namespace test {

// The private display is 800 × 600: screen coordinates are (x, 600 − y).
inline PanelPoint screenPoint(int x, int y)
{
    return {static_cast<double>(x), 600.0 - y};
}

} // namespace test
} // namespace tovrin
