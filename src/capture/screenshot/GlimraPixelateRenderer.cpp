/*
 * Turns a logical region of a captured screen image into a mosaic drawn into a destination
 * rectangle. drawPixelatedRegion asks makeRegionMapping to clip the region to the screen's logical
 * bounds and convert it to an image pixel rectangle, flipping y because the region has y upwards
 * while image rows run from the top. It then crops that rectangle and hands it to drawPixelated,
 * which shrinks it and stretches the result back without smoothing. Every failure after the size
 * check paints black instead, so the region is never drawn unpixelated.
 */
#include "capture/screenshot/GlimraPixelateRenderer.h"

#include "capture/screenshot/GlimraAnnotationDrawing.h"
#include "capture/screenshot/model/EditorRect.h"

#include <algorithm>
#include <cmath>

namespace tovrin {

using namespace editor;

void GlimraPixelateRenderer::drawPixelatedRegion(QPainter& painter, const QImage& source, const QSizeF& sourceSize,
    const QRectF& sourceRect, const QRectF& destRect, double pixelSize)
{
    // This is checked before normalizing, so a rectangle with negative width or height also draws
    // nothing rather than black.
    if (sourceRect.width() <= 0 || sourceRect.height() <= 0 || destRect.width() <= 0 || destRect.height() <= 0) {
        return;
    }
    const auto mapping = makeRegionMapping(sourceSize, source, sourceRect, destRect);
    if (!mapping) {
        painter.fillRect(destRect, Qt::black);
        return;
    }
    const QImage cropped = source.copy(mapping->pixelRect);
    if (cropped.isNull()) {
        painter.fillRect(destRect, Qt::black);
        return;
    }
    // The block size is given in points; multiplying by the larger pixel-per-point scale turns it
    // into image pixels, so 6 points on a 2× image makes 12-pixel blocks.
    drawPixelated(painter, cropped, mapping->destinationRect, std::max(mapping->scaleX, mapping->scaleY) * pixelSize);
}

std::optional<GlimraPixelateRenderer::RegionMapping> GlimraPixelateRenderer::makeRegionMapping(
    const QSizeF& sourceSize, const QImage& image, const QRectF& sourceRect, const QRectF& destRect)
{
    const QRectF source = sourceRect.normalized();
    const QRectF destination = destRect.normalized();
    if (!(sourceSize.width() > 0 && sourceSize.height() > 0) || !(source.width() > 0 && source.height() > 0)
        || !(destination.width() > 0 && destination.height() > 0) || image.isNull()) {
        return std::nullopt;
    }
    const double logicalWidth = sourceSize.width();
    const double logicalHeight = sourceSize.height();
    const QRectF clipped = intersection(source, QRectF(0, 0, logicalWidth, logicalHeight));
    if (isEmpty(clipped)) {
        return std::nullopt;
    }

    RegionMapping mapping;
    mapping.clippedSourceRect = clipped;
    // When clipping cut the region, the destination shrinks in proportion: source (-10, 0, 40, 20)
    // clipped to (0, 0, 30, 20) with destination (0, 0, 80, 40) gives ratio 2 and destination (20,
    // 0, 60, 40).
    if (clipped == source) {
        mapping.destinationRect = destination;
    } else {
        const double ratioX = destination.width() / source.width();
        const double ratioY = destination.height() / source.height();
        mapping.destinationRect = QRectF(minX(destination) + (minX(clipped) - minX(source)) * ratioX,
            minY(destination) + (minY(clipped) - minY(source)) * ratioY, clipped.width() * ratioX,
            clipped.height() * ratioY);
    }

    const double pixelWidth = image.width();
    const double pixelHeight = image.height();
    mapping.scaleX = pixelWidth / logicalWidth;
    mapping.scaleY = pixelHeight / logicalHeight;
    // The y axis is flipped here: with 100 × 50 points on a 200 × 100 image, clipped (10, 5, 20,
    // 10) gives left 20, right 60, top floor(2 × (50 − 15)) = 70 and bottom ceil(2 × (50 − 5)) =
    // 90. Rounding outwards keeps every partly covered pixel.
    const double left = std::max(0.0, std::floor(mapping.scaleX * minX(clipped)));
    const double top = std::max(0.0, std::floor(mapping.scaleY * (logicalHeight - maxY(clipped))));
    const double right = std::min(pixelWidth, std::ceil(mapping.scaleX * maxX(clipped)));
    const double bottom = std::min(pixelHeight, std::ceil(mapping.scaleY * (logicalHeight - minY(clipped))));
    if (right - left < 1 || bottom - top < 1) {
        return std::nullopt;
    }
    mapping.pixelRect = QRect(
        static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left), static_cast<int>(bottom - top));
    return mapping;
}

void GlimraPixelateRenderer::drawPixelated(
    QPainter& painter, const QImage& cropped, const QRectF& destRect, double blockSize)
{
    // For example, a 40 × 20 crop with 8-pixel blocks shrinks to ceil(5) × ceil(2.5) = 5 × 3
    // pixels, each smoothly scaled from its block.
    const double block = std::max(blockSize, 1.0);
    const int smallWidth = std::max(1, static_cast<int>(std::ceil(cropped.width() / block)));
    const int smallHeight = std::max(1, static_cast<int>(std::ceil(cropped.height() / block)));
    const QImage small = cropped.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                             .scaled(smallWidth, smallHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (small.isNull()) {
        painter.fillRect(destRect, Qt::black);
        return;
    }
    painter.save();
    painter.setClipRect(destRect, Qt::IntersectClip);
    // Both hints are off so the stretched small image keeps hard block edges; the save and restore
    // keep these hints and the clip from reaching later drawing.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    GlimraAnnotationDrawing::drawUpright(
        painter, destRect, [&small](QPainter& upright, const QRectF& box) { upright.drawImage(box, small); });
    painter.restore();
}

} // namespace tovrin
