#pragma once

#include "capture/screenshot/model/CaptureAnnotation.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace tovrin {

// Draws the captured image with its annotations at the image's own pixel size, and cuts out
// the selection.
class CaptureRenderer {
public:
    // The source (`logicalSize` points of screen, any pixel size) with every annotation drawn
    // over it in list order, as an image of the source's pixel size. None for a logical size
    // that is not positive or an image that cannot be made.
    static std::optional<QImage> composite(
        const QImage& source, const QSizeF& logicalSize, const std::vector<CaptureAnnotation>& annotations);

    // The composite cut to `selection` (editor space, y upwards): the selection scaled to
    // pixels, rows mirrored to count from the top, grown outwards to whole pixels and kept
    // inside the image. None when the composite fails or the cut is empty.
    static std::optional<QImage> exportImage(const QImage& source, const QSizeF& logicalSize, const QRectF& selection,
        const std::vector<CaptureAnnotation>& annotations);

    // The pixel rectangle `exportImage` cuts from an image of `pixelSize`; empty when the
    // selection lies outside it.
    static QRect exportRect(const QSize& pixelSize, const QSizeF& logicalSize, const QRectF& selection);
};

} // namespace tovrin
