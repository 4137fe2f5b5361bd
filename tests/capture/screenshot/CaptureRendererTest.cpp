#include "ScreenshotTestSupport.h"

#include "capture/screenshot/CaptureOutput.h"
#include "capture/screenshot/CaptureRenderer.h"
#include "capture/screenshot/GlimraPixelateRenderer.h"
#include "capture/screenshot/model/CapturePalette.h"

#include <gtest/gtest.h>

#include <QPainter>

using namespace tovrin;
using namespace tovrin::test;

namespace {

// A 400 × 300 point screen captured at a scale of 2, with one white marker pixel.
const QSizeF logical(400, 300);
const QPoint marker(250, 101);

QImage source()
{
    QImage image = gradientImage(QSize(800, 600));
    image.setPixel(marker, qRgb(255, 255, 255));
    return image;
}

CaptureAnnotation make(CaptureTool tool, QPointF start, QPointF end)
{
    CaptureAnnotation a;
    a.id = QUuid::createUuid();
    a.tool = tool;
    a.start = start;
    a.end = end;
    a.color = CapturePalette::blue();
    return a;
}

// Whether every pixel of `rect` in `image` equals the one of `reference` at the same place.
bool samePixels(const QImage& image, const QImage& reference, const QRect& rect)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (image.pixel(x, y) != reference.pixel(x, y)) {
                return false;
            }
        }
    }
    return true;
}

TEST(CaptureRenderer, CompositeWithoutAnnotationsIsTheSourceAtItsPixelSize)
{
    const QImage input = source();
    const auto composite = CaptureRenderer::composite(input, logical, {});
    ASSERT_TRUE(composite);
    EXPECT_EQ(composite->size(), input.size());
    EXPECT_EQ(composite->format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_TRUE(samePixels(*composite, input.convertToFormat(QImage::Format_ARGB32_Premultiplied), input.rect()));
    EXPECT_FALSE(CaptureRenderer::composite(input, QSizeF(0, 300), {}));
    EXPECT_FALSE(CaptureRenderer::composite(input, QSizeF(400, -1), {}));
    EXPECT_FALSE(CaptureRenderer::composite(QImage(), logical, {}));
}

TEST(CaptureRenderer, ExportCutsTheMirroredSelectionAtTheImageScale)
{
    const struct {
        const char* name;
        QRectF selection;
        QRect expected;
    } cases[] = {
        // y of 120..200 points from the bottom is rows (300 − 200) × 2 = 200 to 360 from the top.
        {"whole points", {100, 120, 120, 80}, {200, 200, 240, 160}},
        {"fractions grow outwards", {10.25, 10.25, 20.5, 20.5}, {20, 538, 42, 42}},
        {"partly outside is cut", {350, -20, 100, 70}, {700, 500, 100, 100}},
        {"outside gives nothing", {500, 10, 40, 40}, {}},
        {"whole screen", {0, 0, 400, 300}, {0, 0, 800, 600}},
    };
    const QImage input = source();
    const auto composite = CaptureRenderer::composite(input, logical, {});
    ASSERT_TRUE(composite);
    for (const auto& c : cases) {
        EXPECT_EQ(CaptureRenderer::exportRect(input.size(), logical, c.selection), c.expected) << c.name;
        const auto exported = CaptureRenderer::exportImage(input, logical, c.selection, {});
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(exported) << c.name;
            continue;
        }
        ASSERT_TRUE(exported) << c.name;
        EXPECT_EQ(exported->size(), c.expected.size()) << c.name;
        EXPECT_EQ(*exported, composite->copy(c.expected)) << c.name;
    }
    // The marker at image pixel (250, 101) lies inside the 20-point selection from (120, 240).
    const auto around = CaptureRenderer::exportImage(input, logical, QRectF(120, 240, 20, 20), {});
    ASSERT_TRUE(around);
    // Rows of the cut start at (300 − 260) × 2 = 80; the marker is 21 rows further down.
    EXPECT_EQ(around->pixel(marker.x() - 240, marker.y() - 80), qRgb(255, 255, 255));
}

TEST(CaptureRenderer, StrokesAndTextLandInEditorSpaceUpright)
{
    const QImage input = gradientImage(QSize(400, 300));
    CaptureAnnotation arrow = make(CaptureTool::arrow, {20, 280}, {200, 280});
    arrow.lineWidth = 6;
    CaptureAnnotation text = make(CaptureTool::text, {100, 20}, {300, 120});
    text.color = CapturePalette::white();
    text.fontSize = 36;
    text.text = QStringLiteral("Wo 我们 wrap wrap wrap wrap wrap wrap wrap wrap wrap wrap wrap wrap wrap wrap wrap");
    const auto composite = CaptureRenderer::composite(input, QSizeF(400, 300), {arrow, text});
    ASSERT_TRUE(composite);
    saveScreenshot(*composite, QStringLiteral("renderer-arrow-and-text"));

    // The arrow 280 points up is 20 rows from the top.
    EXPECT_EQ(composite->pixel(100, 20), CapturePalette::blue().rgb());
    EXPECT_NE(composite->pixel(100, 280), CapturePalette::blue().rgb());

    // The text box spans rows 180 to 280 from the top; its first line starts at the box's top
    // (row 180), every ink pixel stays inside it, and wrapping uses more than one line.
    int firstInkRow = -1;
    int lastInkRow = -1;
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 400; ++x) {
            if (composite->pixel(x, y) == qRgb(255, 255, 255)) {
                EXPECT_TRUE(QRect(100, 180, 200, 100).contains(x, y)) << x << "," << y;
                firstInkRow = firstInkRow < 0 ? y : firstInkRow;
                lastInkRow = y;
            }
        }
    }
    ASSERT_GE(firstInkRow, 0);
    EXPECT_LT(firstInkRow, 180 + 15) << "top-aligned, not mirrored to the bottom";
    EXPECT_GT(lastInkRow, 180 + 50) << "wrapped onto further lines";
}

TEST(CaptureRenderer, AStrokeWithoutLengthIsARoundDot)
{
    // A rectangle of no size at (100, 100) points, 10 wide: a disc of radius 5 around row 200
    // (300 − 100) and column 100 of a scale-1 image.
    const QImage input = gradientImage(QSize(400, 300));
    CaptureAnnotation dot = make(CaptureTool::rectangle, {100, 100}, {100, 100});
    dot.lineWidth = 10;
    const auto composite = CaptureRenderer::composite(input, QSizeF(400, 300), {dot});
    ASSERT_TRUE(composite);
    saveScreenshot(composite->copy(80, 180, 40, 40).scaled(320, 320), QStringLiteral("renderer-dot"));
    const QRgb blue = CapturePalette::blue().rgb();
    for (const QPoint inside :
        {QPoint(100, 200), QPoint(96, 200), QPoint(103, 200), QPoint(100, 196), QPoint(100, 203)}) {
        EXPECT_EQ(composite->pixel(inside), blue) << inside.x() << "," << inside.y();
    }
    for (const QPoint outside : {QPoint(106, 200), QPoint(100, 193), QPoint(104, 204), QPoint(95, 195)}) {
        EXPECT_NE(composite->pixel(outside), blue) << outside.x() << "," << outside.y();
        EXPECT_EQ(composite->pixel(outside), input.pixel(outside)) << outside.x() << "," << outside.y();
    }
}

TEST(GlimraPixelateRenderer, RegionMapping)
{
    const QImage image(800, 600, QImage::Format_RGB32);
    const struct {
        const char* name;
        QRectF source;
        QRectF destination;
        std::optional<QRectF> clipped;
        QRectF mappedDestination;
        QRect pixels;
    } cases[] = {
        {"inside", {100, 100, 50, 40}, {100, 100, 50, 40}, QRectF(100, 100, 50, 40), {100, 100, 50, 40},
            {200, 320, 100, 80}},
        {"partly off the bottom left", {-50, -50, 100, 100}, {-50, -50, 100, 100}, QRectF(0, 0, 50, 50), {0, 0, 50, 50},
            {0, 500, 100, 100}},
        {"partly off, destination elsewhere and larger", {-50, 0, 100, 100}, {200, 0, 200, 100}, QRectF(0, 0, 50, 100),
            {300, 0, 100, 100}, {0, 400, 100, 200}},
        {"fractional edges grow to whole pixels", {10.25, 10.25, 10.25, 10.25}, {0, 0, 1, 1},
            QRectF(10.25, 10.25, 10.25, 10.25), {0, 0, 1, 1}, {20, 559, 21, 21}},
        {"outside", {500, 0, 20, 20}, {500, 0, 20, 20}, std::nullopt, {}, {}},
        {"no width", {10, 10, 0, 20}, {10, 10, 0, 20}, std::nullopt, {}, {}},
        {"only touching the bounds", {400, 10, 20, 20}, {400, 10, 20, 20}, std::nullopt, {}, {}},
    };
    for (const auto& c : cases) {
        const auto mapping = GlimraPixelateRenderer::makeRegionMapping(logical, image, c.source, c.destination);
        ASSERT_EQ(mapping.has_value(), c.clipped.has_value()) << c.name;
        if (!mapping) {
            continue;
        }
        EXPECT_EQ(mapping->scaleX, 2) << c.name;
        EXPECT_EQ(mapping->scaleY, 2) << c.name;
        EXPECT_EQ(mapping->clippedSourceRect, *c.clipped) << c.name;
        EXPECT_EQ(mapping->destinationRect, c.mappedDestination) << c.name;
        EXPECT_EQ(mapping->pixelRect, c.pixels) << c.name;
    }
    EXPECT_FALSE(GlimraPixelateRenderer::makeRegionMapping(QSizeF(0, 300), image, {0, 0, 10, 10}, {0, 0, 10, 10}));
}

// The colours of a mosaic's blocks: every pixel of a block has its block's colour.
TEST(GlimraPixelateRenderer, MosaicIsBlocksOfTheSourceDrawnOverEarlierAnnotations)
{
    const QImage input = source();
    // A thick blue rectangle outline runs through the mosaic; the mosaic covers it with the
    // pixels of the capture, not of the outline.
    CaptureAnnotation outline = make(CaptureTool::rectangle, {90, 90}, {170, 170});
    outline.lineWidth = 20;
    CaptureAnnotation mosaic = make(CaptureTool::mosaic, {80, 80}, {176, 176});
    mosaic.pixelSize = 16;
    const auto composite = CaptureRenderer::composite(input, logical, {outline, mosaic});
    ASSERT_TRUE(composite);
    saveScreenshot(*composite, QStringLiteral("renderer-mosaic-over-rectangle"));

    // The region is rows (300 − 176) × 2 = 248 to 440 and columns 160 to 352: 192 pixels,
    // six blocks of 32 (16 points at a scale of 2).
    const QRect region(160, 248, 192, 192);
    for (int by = 0; by < 6; ++by) {
        for (int bx = 0; bx < 6; ++bx) {
            const QRect block(region.x() + bx * 32, region.y() + by * 32, 32, 32);
            const QRgb colour = composite->pixel(block.topLeft());
            EXPECT_EQ(composite->pixel(block.bottomRight()), colour) << bx << "," << by;
            EXPECT_EQ(composite->pixel(block.center()), colour) << bx << "," << by;
            // The average of the gradient under the block: red follows x, green follows y.
            const QRgb middle = input.pixel(block.center());
            EXPECT_NEAR(qRed(colour), qRed(middle), 3) << bx << "," << by;
            EXPECT_NEAR(qGreen(colour), qGreen(middle), 3) << bx << "," << by;
            EXPECT_NE(colour, CapturePalette::blue().rgb());
        }
    }
    // Just outside the region the outline is still there (it reaches 180 points); farther
    // away the capture is untouched.
    EXPECT_EQ(composite->pixel(region.right() + 3, 300), CapturePalette::blue().rgb());
    EXPECT_EQ(composite->pixel(400, 300), input.pixel(400, 300));
}

TEST(GlimraPixelateRenderer, MosaicEdgeCases)
{
    const QImage input = source();
    const QImage reference = input.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const struct {
        const char* name;
        QPointF start;
        QPointF end;
        double pixelSize;
        // What the rows and columns of `checked` show: the capture unchanged, or blocks.
        QRect checked;
        bool unchanged;
    } cases[] = {
        {"zero width draws nothing", {100, 100}, {100, 200}, 16, {190, 190, 20, 220}, true},
        {"block below 1 works as 1", {100, 100}, {140, 140}, 0.2, {200, 320, 80, 80}, true},
        {"partly off the image pixelates the part inside", {-40, -40}, {40, 40}, 16, {0, 520, 80, 80}, false},
    };
    for (const auto& c : cases) {
        CaptureAnnotation mosaic = make(CaptureTool::mosaic, c.start, c.end);
        mosaic.pixelSize = c.pixelSize;
        const auto composite = CaptureRenderer::composite(input, logical, {mosaic});
        ASSERT_TRUE(composite) << c.name;
        EXPECT_EQ(samePixels(*composite, reference, c.checked), c.unchanged) << c.name;
    }
    // The part inside of a mosaic hanging off the bottom left corner: 40 × 40 points are 80
    // pixels at the image's bottom left, shrunk to 3 × 3 blocks (32-pixel blocks, rounded up)
    // stretched back over the 80 pixels.
    CaptureAnnotation hanging = make(CaptureTool::mosaic, {-40, -40}, {40, 40});
    hanging.pixelSize = 16;
    const auto composite = CaptureRenderer::composite(input, logical, {hanging});
    ASSERT_TRUE(composite);
    EXPECT_EQ(composite->pixel(0, 520), composite->pixel(25, 545));
    EXPECT_NE(composite->pixel(0, 520), composite->pixel(28, 520));
    EXPECT_TRUE(samePixels(*composite, reference, QRect(80, 500, 40, 100))) << "nothing beside it";
}

TEST(CaptureOutput, PngRoundTrip)
{
    const QImage input = source();
    const auto png = CaptureOutput::pngData(input);
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->startsWith("\x89PNG\r\n\x1a\n"));
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(*png, "PNG"));
    EXPECT_EQ(decoded.convertToFormat(QImage::Format_RGB32), input.convertToFormat(QImage::Format_RGB32));
    EXPECT_FALSE(CaptureOutput::pngData(QImage()));
}

TEST(CaptureRenderer, EveryAnnotationKindTogether)
{
    const QImage input = source();
    CaptureAnnotation arrow = make(CaptureTool::arrow, {30, 40}, {150, 120});
    arrow.color = CapturePalette::red();
    CaptureAnnotation rectangle = make(CaptureTool::rectangle, {170, 30}, {260, 110});
    rectangle.color = CapturePalette::yellow();
    rectangle.lineWidth = 6;
    CaptureAnnotation mosaic = make(CaptureTool::mosaic, {280, 30}, {380, 130});
    mosaic.pixelSize = 8;
    CaptureAnnotation text = make(CaptureTool::text, {30, 160}, {300, 260});
    text.color = CapturePalette::green();
    text.text = QStringLiteral("截图标注 Annotation text wraps inside its box");
    const auto composite = CaptureRenderer::composite(input, logical, {arrow, rectangle, mosaic, text});
    ASSERT_TRUE(composite);
    saveScreenshot(*composite, QStringLiteral("renderer-every-annotation-kind"));
    EXPECT_EQ(composite->size(), input.size());
}

} // namespace
