#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <vector>

namespace tovrin {

// The outline that an arrow or a rectangle strokes, in editor space, kept as the subpaths it
// was built from. Unlike a QPainterPath, which drops a line to the point it starts from, it
// keeps every segment, so that a subpath without length stays one: a pen with round caps
// draws it as a dot of its width.
class CaptureStrokePath {
public:
    // Straight segments through `points` (never empty), and back to the first when `closed`.
    struct Subpath {
        std::vector<QPointF> points;
        bool closed = false;

        // Whether all its points coincide, so that none of its segments has a length.
        bool isDot() const;

        bool operator==(const Subpath&) const = default;
    };

    // Begins an open subpath at `point`.
    void moveTo(QPointF point);
    // A segment from the current point to `point`, kept even when the two coincide; begins a
    // subpath at `point` when there is none yet.
    void lineTo(QPointF point);
    // Closes the current subpath (nothing when there is none).
    void closeSubpath();

    const std::vector<Subpath>& subpaths() const noexcept { return subpaths_; }

    // The standardised rectangle spanning every point, dots included; (0, 0, 0, 0) for an empty
    // path.
    QRectF boundingRect() const;
    // The subpaths that have a length, for a pen to stroke.
    QPainterPath linePath() const;
    // The point of every subpath without length, in order.
    std::vector<QPointF> dots() const;
    // What a pen of `width` with round caps and round joins covers along the path: the stroke
    // of `linePath()` and a disc of diameter `width` on every dot (non-zero winding).
    QPainterPath outline(double width) const;

    bool operator==(const CaptureStrokePath&) const = default;

private:
    std::vector<Subpath> subpaths_;
};

} // namespace tovrin
