#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace tovrin {

// Draws a region of the captured image as coarse blocks (the mosaic). The painter draws in
// editor space (points, y upwards); the image is in pixels with rows from the top.
class GlimraPixelateRenderer {
public:
    // A logical region mapped onto the image.
    struct RegionMapping {
        // Image pixels per point, horizontally and vertically.
        double scaleX = 1;
        double scaleY = 1;
        // The region cut to the logical bounds (0, 0, logical width, logical height).
        QRectF clippedSourceRect;
        // The part of the destination that the clipped region stands for.
        QRectF destinationRect;
        // The clipped region in image pixels (rows from the top): whole pixels, inside the
        // image, at least 1 × 1.
        QRect pixelRect;
    };

    // Draws `sourceRect` of the image (a logical region of a screen of `sourceSize` points)
    // into `destRect` as blocks of `pixelSize` points. Nothing for a region without width
    // or height; black over `destRect` when the region cannot be mapped onto the image.
    static void drawPixelatedRegion(QPainter& painter, const QImage& source, const QSizeF& sourceSize,
        const QRectF& sourceRect, const QRectF& destRect, double pixelSize);

    // Maps a logical region onto the image: the part inside the logical bounds, the matching
    // part of the destination (shrunk in proportion when the region was cut) and its pixel
    // rectangle. None for a non-positive size or region, a region outside the bounds, or a
    // pixel rectangle thinner than one pixel.
    static std::optional<RegionMapping> makeRegionMapping(
        const QSizeF& sourceSize, const QImage& image, const QRectF& sourceRect, const QRectF& destRect);

    // Shrinks `cropped` to one averaged pixel per block of `blockSize` image pixels (at least
    // 1) and draws it stretched over `destRect` as sharp blocks, clipped to `destRect`.
    static void drawPixelated(QPainter& painter, const QImage& cropped, const QRectF& destRect, double blockSize);
};

} // namespace tovrin
