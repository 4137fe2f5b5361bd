#pragma once

#include "capture/screenshot/model/CaptureAnnotation.h"

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSizeF>

#include <functional>

namespace tovrin {

// Draws one annotation. The painter's transform maps editor space (points, y upwards) onto
// its device; images and text still come out upright.
class GlimraAnnotationDrawing {
public:
    // Draws `annotation` with `painter`: an arrow or a rectangle stroked in its colour and
    // line width with round caps and joins; a text in the application font at `fontSize`
    // pixels, word-wrapped and clipped to its box; a mosaic of `source` (the captured image
    // of a screen of `size` points) over its rectangle. Leaves the painter's state as it was.
    static void draw(const CaptureAnnotation& annotation, QPainter& painter, const QImage& source, const QSizeF& size);

    // Runs `draw` with the painter turned so that `box` (in editor space) reads as the
    // rectangle (0, 0, width, height) with y downwards, for images and text.
    static void drawUpright(QPainter& painter, const QRectF& box,
        const std::function<void(QPainter& upright, const QRectF& localBox)>& draw);

    // The font a text annotation of `fontSize` is drawn with.
    static QFont textFont(double fontSize);
};

} // namespace tovrin
