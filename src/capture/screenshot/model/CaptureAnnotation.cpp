/*
 * Derives an annotation's geometry: its box from the two points, the stroke outline for arrows and
 * rectangles, and the size checks that decide whether a drag or a text entry is kept.
 */
#include "capture/screenshot/model/CaptureAnnotation.h"

#include "capture/screenshot/model/EditorRect.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tovrin {

QRectF CaptureAnnotation::rect() const
{
    return editor::spanned(start, end);
}

double CaptureAnnotation::arrowHeadLength(double lineWidth)
{
    // Example: width 3 gives 10.5, raised to 12; width 5 gives 17.5; width 8 gives 28, cut to 24.
    double length = 3.5 * lineWidth;
    if (length <= 12) {
        length = 12;
    }
    return std::min(length, 24.0);
}

std::optional<CaptureStrokePath> CaptureAnnotation::strokePath() const
{
    switch (tool) {
    case CaptureTool::arrow: {
        CaptureStrokePath path;
        path.moveTo(start);
        path.lineTo(end);
        // Each head stroke runs back from the tip; for tail (0, 0), tip (10, 0) and length 12 the
        // two ends are about (-0.39, 6) and (-0.39, -6).
        const double angle = std::atan2(end.y() - start.y(), end.x() - start.x());
        const double length = arrowHeadLength(lineWidth);
        for (const double side : {angle - std::numbers::pi / 6, angle + std::numbers::pi / 6}) {
            path.moveTo(end);
            path.lineTo({end.x() - length * std::cos(side), end.y() - length * std::sin(side)});
        }
        return path;
    }
    case CaptureTool::rectangle: {
        const QRectF box = rect();
        CaptureStrokePath path;
        path.moveTo({editor::minX(box), editor::minY(box)});
        path.lineTo({editor::maxX(box), editor::minY(box)});
        path.lineTo({editor::maxX(box), editor::maxY(box)});
        path.lineTo({editor::minX(box), editor::maxY(box)});
        path.closeSubpath();
        return path;
    }
    case CaptureTool::selection:
    case CaptureTool::text:
    case CaptureTool::mosaic:
        break;
    }
    return std::nullopt;
}

bool CaptureAnnotation::isAcceptableDraft() const
{
    // Checked first for every kind; a text draft also goes through the box test below. Example:
    // corners (0, 0) and (10, 2) pass here but fail the 3-point height, while an arrow with those
    // ends is kept.
    if (QLineF(start, end).length() < 3) {
        return false;
    }
    if (tool == CaptureTool::arrow) {
        return true;
    }
    const QRectF box = rect();
    return box.width() >= 3 && box.height() >= 3;
}

bool CaptureAnnotation::hasVisibleText() const
{
    return !text.trimmed().isEmpty();
}

} // namespace tovrin
