#pragma once

#include "windows/KVTPanelEdges.h"

namespace tovrin::test {

// The panel's edges by their initials, as zones are spelled in the tests (L | T: the top left
// corner).
inline constexpr int L = KVTPanelEdges::left;
inline constexpr int R = KVTPanelEdges::right;
inline constexpr int B = KVTPanelEdges::bottom;
inline constexpr int T = KVTPanelEdges::top;

} // namespace tovrin::test
