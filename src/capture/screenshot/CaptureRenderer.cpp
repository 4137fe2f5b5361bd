/*
 * Renders the editor's result. `composite` paints the source scaled from logical points to its own
 * pixels, flips to y-up space and draws the annotations. `exportRect` turns a y-up selection into
 * a top-down pixel rectangle. `exportImage` runs the two in that order and crops.
 */
#include "capture/screenshot/CaptureRenderer.h"

#include "capture/screenshot/GlimraAnnotationDrawing.h"
#include "capture/screenshot/model/EditorRect.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tovrin {

std::optional<QImage> CaptureRenderer::composite(
    const QImage& source, const QSizeF& logicalSize, const std::vector<CaptureAnnotation>& annotations)
{
    const double width = logicalSize.width();
    const double height = logicalSize.height();
    // Written as negated tests so that NaN sizes are rejected too.
    if (!(width > 0) || !(height > 0)) {
        return std::nullopt;
    }
    QImage image(source.size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return std::nullopt;
    }
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (!painter.isActive()) {
        return std::nullopt;
    }
    // Maps logical points to source pixels: 1440 by 900 points over a 2880 by 1800 image scale by
    // 2.
    painter.scale(image.width() / width, image.height() / height);
    painter.drawImage(QRectF(0, 0, width, height), source);
    // From here on the painter draws in editor space: y upwards.
    painter.translate(0, height);
    painter.scale(1, -1);
    for (const CaptureAnnotation& annotation : annotations) {
        GlimraAnnotationDrawing::draw(annotation, painter, source, logicalSize);
    }
    painter.end();
    return image;
}

QRect CaptureRenderer::exportRect(const QSize& pixelSize, const QSizeF& logicalSize, const QRectF& selection)
{
    using namespace editor;
    const double w = pixelSize.width();
    const double h = pixelSize.height();
    // Pixel rows count from the top, so y uses the distance from the logical top. Example: 2880 by
    // 1800 pixels, 1440 by 900 points and a selection of x 100..300, y 200..400 give x 200..600
    // and y 1000..1400, which is QRect(200, 1000, 400, 400).
    const double x0 = std::floor(minX(selection) * w / logicalSize.width());
    const double y0 = std::floor((logicalSize.height() - maxY(selection)) * h / logicalSize.height());
    const double x1 = std::ceil(maxX(selection) * w / logicalSize.width());
    const double y1 = std::ceil((logicalSize.height() - minY(selection)) * h / logicalSize.height());
    const double left = std::max(0.0, x0);
    const double top = std::max(0.0, y0);
    const double right = std::min(w, x1);
    const double bottom = std::min(h, y1);
    // The negated tests also turn NaN edges into an empty rectangle.
    if (!(right > left) || !(bottom > top)) {
        return {};
    }
    return QRect(
        static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left), static_cast<int>(bottom - top));
}

std::optional<QImage> CaptureRenderer::exportImage(const QImage& source, const QSizeF& logicalSize,
    const QRectF& selection, const std::vector<CaptureAnnotation>& annotations)
{
    const auto image = composite(source, logicalSize, annotations);
    if (!image) {
        return std::nullopt;
    }
    // Measured on the composite, which has the source's pixel size.
    const QRect crop = exportRect(image->size(), logicalSize, selection);
    if (crop.isEmpty()) {
        return std::nullopt;
    }
    return image->copy(crop);
}

} // namespace tovrin
