#pragma once

#include "capture/screenshot/model/CaptureStrokePath.h"
#include "capture/screenshot/model/CaptureTool.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <optional>

namespace tovrin {

// One mark the user put on the capture, in editor space (points, y upwards). Every
// annotation carries all four style values; an arrow and a rectangle use `color` and
// `lineWidth`, a text `color` and `fontSize`, a mosaic `pixelSize`. Never of kind
// `selection`.
struct CaptureAnnotation {
    QUuid id;
    CaptureTool tool = CaptureTool::arrow;
    // An arrow's tail and tip; for the other kinds two opposite corners.
    QPointF start;
    QPointF end;
    QColor color;
    double lineWidth = 3;
    double fontSize = 24;
    double pixelSize = 16;
    // The words of a text annotation; empty for the other kinds.
    QString text;

    // The standardised rectangle spanned by `start` and `end`; a text's box.
    QRectF rect() const;

    // The outline that an arrow or a rectangle strokes, none for the other kinds. An arrow is
    // three open subpaths: the shaft from `start` to `end` and two head strokes from `end`,
    // 30 degrees either side of the shaft, of `arrowHeadLength(lineWidth)`. A rectangle is one
    // closed subpath around `rect()`. Every subpath stays, also one without length (an arrow
    // whose `start` is its `end`, a rectangle of no size): it is drawn as a dot.
    std::optional<CaptureStrokePath> strokePath() const;

    // 3.5 × the line width, kept between 12 and 24.
    static double arrowHeadLength(double lineWidth);

    // Whether a drawn arrow, rectangle or mosaic is kept when the pointer lets go: `start` and
    // `end` at least 3 points apart and, for a kind other than arrow, a rectangle at least 3
    // points wide and high.
    bool isAcceptableDraft() const;

    // Whether a text annotation is kept: its words, trimmed of white space and line breaks at
    // both ends, are not empty.
    bool hasVisibleText() const;

    bool operator==(const CaptureAnnotation&) const = default;
};

} // namespace tovrin
