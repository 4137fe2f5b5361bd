#pragma once

#include <QRectF>
#include <QSize>

#include <optional>

namespace tovrin::KVTHomeWindowLayout {

// The main window's size before anything is known about the page.
inline constexpr QSize defaultSize{1036, 980};

// The window frame that fits the home page, in Qt's screen coordinates (y grows downward):
// `current` is the window's frame, `visible` the available area of its screen. The height
// becomes the window chrome (frame height minus viewport height, at least 0) plus the
// document height, at most the visible height; the width never grows (visible width, current
// width and a usable `preferredWidth`, whichever is smallest); the top edge stays where it is
// unless it lay above the visible area, and the frame is kept inside the visible area. An
// unusable document or viewport height, or an empty visible area, answers `current`.
QRectF initialFrame(const QRectF& current, const QRectF& visible, double documentHeight, double viewportHeight,
    std::optional<double> preferredWidth);

} // namespace tovrin::KVTHomeWindowLayout
