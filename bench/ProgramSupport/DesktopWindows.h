#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace tovrin::bench {

// The X display DISPLAY names, read and told as a user's desktop would. Each call opens a
// connection of its own; all answer false or nothing when the display cannot be opened.

// True when a window manager announces itself on the root window (_NET_SUPPORTING_WM_CHECK).
bool hasWindowManager();

// The viewable top-level client windows whose _NET_WM_NAME (or WM_NAME) is `title`.
std::vector<std::uint32_t> viewableWindowsTitled(const QString& title);

// The titles of the viewable top-level dialogs (_NET_WM_WINDOW_TYPE_DIALOG: the program's alerts
// and message boxes).
std::vector<QString> viewableDialogs();

// Asks `window` to close as its title bar's close button does (WM_DELETE_WINDOW).
bool requestClose(std::uint32_t window);

} // namespace tovrin::bench
