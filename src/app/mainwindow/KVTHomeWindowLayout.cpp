#include "app/mainwindow/KVTHomeWindowLayout.h"

#include <algorithm>
#include <cmath>

namespace tovrin::KVTHomeWindowLayout {

QRectF initialFrame(const QRectF& current, const QRectF& visible, double documentHeight, double viewportHeight,
    std::optional<double> preferredWidth)
{
    if (!std::isfinite(documentHeight) || documentHeight <= 0 || !std::isfinite(viewportHeight)
        || viewportHeight <= 0) {
        return current;
    }
    if (visible.width() <= 0 || visible.height() <= 0) {
        return current;
    }
    const double chrome = std::max(0.0, current.height() - viewportHeight);
    const double height = std::min(chrome + documentHeight, visible.height());
    const double preferred
        = preferredWidth && std::isfinite(*preferredWidth) && *preferredWidth > 0 ? *preferredWidth : current.width();
    const double width = std::min({visible.width(), current.width(), preferred});
    const double x = std::min(visible.x() + visible.width() - width, std::max(current.x(), visible.x()));
    // Downward y: the top edge is the smaller y. It stays unless it lay above the visible area;
    // the bottom edge never passes the visible bottom.
    const double top = std::max(visible.y(), current.y());
    const double y = std::min(visible.y() + visible.height() - height, top);
    return QRectF(x, y, width, height);
}

} // namespace tovrin::KVTHomeWindowLayout
