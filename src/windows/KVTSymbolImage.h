#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QStringList>
#include <QStringView>

class QPainter;

namespace tovrin {

// The symbol images of the word windows, drawn as our own vector glyphs so that they tint with
// any colour and look the same on every machine. Keyed by the names the windows use:
// "macwindow", "backward.fill", "play.fill", "pause.fill", "forward.fill", "eye.fill",
// "eye.slash.fill", "magnifyingglass", "speaker.wave.2".
namespace KVTSymbolImage {

// Side of the square design grid the glyph paths are drawn in.
inline constexpr double designSize = 24;

// Every name that has a glyph.
QStringList names();

// The glyph as a path to fill (odd-even) in the 24 × 24 design grid; empty for an unknown name.
QPainterPath path(QStringView name);

// Fills the glyph `name`, scaled uniformly to fit `box` and centred in it, with `color`.
// Draws nothing for an unknown name.
void paint(QPainter& painter, QStringView name, const QRectF& box, const QColor& color);

} // namespace KVTSymbolImage

} // namespace tovrin
