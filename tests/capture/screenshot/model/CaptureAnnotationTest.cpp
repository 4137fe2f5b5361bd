/*
 * Checks the annotation model's geometry and text rules. Tool names map both ways, and no other
 * string parses. Arrows get a shaft and two heads whose length depends on line width, while
 * rectangles get one closed subpath. Subpaths of zero length become dots that stroke as round
 * discs. Drafts below a minimum size are rejected, and text needs a character that is not
 * whitespace. Every case builds its annotation with the local helper, which sets only the tool,
 * the endpoints, the line width and a fresh id.
 */
#include "capture/screenshot/model/CaptureAnnotation.h"
#include "capture/screenshot/model/CaptureTool.h"

#include <gtest/gtest.h>

#include <QLineF>

#include <cmath>
#include <numbers>
#include <vector>

using namespace tovrin;

namespace {

CaptureAnnotation annotation(CaptureTool tool, QPointF start, QPointF end, double lineWidth = 3)
{
    CaptureAnnotation a;
    a.id = QUuid::createUuid();
    a.tool = tool;
    a.start = start;
    a.end = end;
    a.lineWidth = lineWidth;
    return a;
}

TEST(CaptureTool, RawValuesAreTheNamesAndNothingElseParses)
{
    // Listed in the order of allCaptureTools, and each index is checked both ways.
    const char* names[] = {"selection", "arrow", "text", "rectangle", "mosaic"};
    for (std::size_t index = 0; index < allCaptureTools.size(); ++index) {
        EXPECT_EQ(rawValue(allCaptureTools[index]), names[index]);
        EXPECT_EQ(captureToolFromRawValue(names[index]), allCaptureTools[index]);
    }
    // Parsing is exact: a change of case, a prefix or a trailing space each fail.
    for (const char* text : {"Arrow", "", "select", "rectangle ", "pen"}) {
        EXPECT_FALSE(captureToolFromRawValue(text)) << text;
    }
}

TEST(CaptureAnnotation, ArrowHeadsAreThirtyDegreesOffTheShaftWithClampedLength)
{
    // The cases fit 3.5 times the line width, clamped to 12..24: 2 gives 7, raised to 12; 5 gives
    // 17.5; 10 gives 35, cut to 24.
    const struct {
        double lineWidth;
        double headLength;
    } cases[] = {{2, 12}, {3, 12}, {3.43, 12.005}, {5, 17.5}, {6, 21}, {10, 24}, {40, 24}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(CaptureAnnotation::arrowHeadLength(c.lineWidth), c.headLength) << c.lineWidth;

        // A shaft pointing right: the heads end behind the tip, one above and one below.
        const auto path = annotation(CaptureTool::arrow, {10, 20}, {110, 20}, c.lineWidth).strokePath();
        ASSERT_TRUE(path);
        const auto& subpaths = path->subpaths();
        ASSERT_EQ(subpaths.size(), 3u) << c.lineWidth;
        EXPECT_EQ(subpaths[0], (CaptureStrokePath::Subpath{{{10, 20}, {110, 20}}, false}));
        for (const std::size_t head : {1u, 2u}) {
            ASSERT_EQ(subpaths[head].points.size(), 2u);
            EXPECT_FALSE(subpaths[head].closed);
            EXPECT_EQ(subpaths[head].points[0], QPointF(110, 20));
            const QLineF stroke(subpaths[head].points[0], subpaths[head].points[1]);
            EXPECT_NEAR(stroke.length(), c.headLength, 1e-9) << c.lineWidth;
            // The sine of 30° is 0.5, so each head rises or falls by half its length.
            EXPECT_NEAR(std::abs(stroke.dy()) / stroke.length(), 0.5, 1e-9) << "sin 30°";
            EXPECT_LT(stroke.dx(), 0) << "behind the tip";
        }
        // The first head ends below the shaft (larger y) and the second ends above it.
        EXPECT_GT(subpaths[1].points[1].y(), 20);
        EXPECT_LT(subpaths[2].points[1].y(), 20);
    }
}

TEST(CaptureAnnotation, OnlyArrowsAndRectanglesHaveStrokePaths)
{
    const auto rectangle = annotation(CaptureTool::rectangle, {50, 40}, {10, 80}).strokePath();
    ASSERT_TRUE(rectangle);
    // Start (50,40) and end (10,80) normalise to x 10..50 and y 40..80, with the corners listed
    // clockwise from the top left.
    EXPECT_EQ(rectangle->boundingRect(), QRectF(10, 40, 40, 40));
    ASSERT_EQ(rectangle->subpaths().size(), 1u);
    EXPECT_EQ(
        rectangle->subpaths().front(), (CaptureStrokePath::Subpath{{{10, 40}, {50, 40}, {50, 80}, {10, 80}}, true}))
        << "one closed subpath";
    EXPECT_TRUE(rectangle->dots().empty());
    for (const CaptureTool tool : {CaptureTool::text, CaptureTool::mosaic, CaptureTool::selection}) {
        // Selection, text and mosaic annotations give no stroke path.
        EXPECT_FALSE(annotation(tool, {0, 0}, {30, 30}).strokePath()) << rawValue(tool);
    }
}

TEST(CaptureAnnotation, SubpathsWithoutLengthStayAsDots)
{
    // An arrow whose tip is its tail: the shaft is a dot, the heads point back along the x axis.
    const auto arrow = annotation(CaptureTool::arrow, {40, 30}, {40, 30}, 2).strokePath();
    ASSERT_TRUE(arrow);
    ASSERT_EQ(arrow->subpaths().size(), 3u);
    EXPECT_EQ(arrow->subpaths()[0], (CaptureStrokePath::Subpath{{{40, 30}, {40, 30}}, false}));
    EXPECT_TRUE(arrow->subpaths()[0].isDot());
    for (const std::size_t head : {1u, 2u}) {
        EXPECT_FALSE(arrow->subpaths()[head].isDot());
        EXPECT_NEAR(QLineF(arrow->subpaths()[head].points[0], arrow->subpaths()[head].points[1]).length(), 12, 1e-9);
    }
    // The dot list holds the point of each zero-length subpath, which here is only the shaft.
    EXPECT_EQ(arrow->dots(), std::vector<QPointF>{QPointF(40, 30)});

    // A rectangle of no size: one closed subpath, all four corners at one point.
    const auto rectangle = annotation(CaptureTool::rectangle, {70, 60}, {70, 60}).strokePath();
    ASSERT_TRUE(rectangle);
    ASSERT_EQ(rectangle->subpaths().size(), 1u);
    EXPECT_EQ(
        rectangle->subpaths().front(), (CaptureStrokePath::Subpath{{{70, 60}, {70, 60}, {70, 60}, {70, 60}}, true}));
    EXPECT_EQ(rectangle->boundingRect(), QRectF(70, 60, 0, 0));
    // Every subpath is a dot, so nothing is left to stroke as a line.
    EXPECT_TRUE(rectangle->linePath().isEmpty());
    EXPECT_EQ(rectangle->dots(), std::vector<QPointF>{QPointF(70, 60)});

    // A pen of width 10 covers a disc of radius 5 there: round, not square.
    const QPainterPath covered = rectangle->outline(10);
    // (74.5,60) and (70,55.5) are 4.5 from (70,60), inside the radius-5 disc. (74,64) is √32 ≈
    // 5.66 away and (75.5,60) is 5.5 away, so both lie outside.
    EXPECT_TRUE(covered.contains(QPointF(74.5, 60)));
    EXPECT_TRUE(covered.contains(QPointF(70, 55.5)));
    EXPECT_FALSE(covered.contains(QPointF(74, 64))) << "outside the disc, inside its square";
    EXPECT_FALSE(covered.contains(QPointF(75.5, 60)));

    // A flat rectangle keeps its length: stroked along it, no dot.
    const auto flat = annotation(CaptureTool::rectangle, {10, 60}, {40, 60}).strokePath();
    ASSERT_TRUE(flat);
    EXPECT_TRUE(flat->dots().empty());
    // Half the pen width is 5, so at x = 25 the covered band runs from y 55 to 65: 64 is inside
    // and 66 is outside.
    EXPECT_TRUE(flat->outline(10).contains(QPointF(25, 64)));
    EXPECT_FALSE(flat->outline(10).contains(QPointF(25, 66)));
}

TEST(CaptureAnnotation, RectIsTheStandardisedSpan)
{
    // Start (120,30) and end (20,90) give left 20, top 30, width 100 and height 60.
    EXPECT_EQ(annotation(CaptureTool::text, {120, 30}, {20, 90}).rect(), QRectF(20, 30, 100, 60));
    EXPECT_EQ(annotation(CaptureTool::mosaic, {5, 5}, {5, 5}).rect(), QRectF(5, 5, 0, 0));
}

TEST(CaptureAnnotation, DraftAcceptance)
{
    // The cases fit a minimum of 3: arrows are measured by length, rectangles and mosaics by each
    // side taken as an absolute value. (2, 2.3) is √9.29 ≈ 3.05 long and passes; (2, 2) is ≈ 2.83
    // and fails.
    const struct {
        const char* name;
        CaptureTool tool;
        QPointF end;
        bool accepted;
    } cases[] = {
        {"arrow 3 long, 3 by 0", CaptureTool::arrow, {3, 0}, true},
        {"rectangle 3 by 0", CaptureTool::rectangle, {3, 0}, false},
        {"mosaic 3 by 0", CaptureTool::mosaic, {3, 0}, false},
        {"arrow 2 long", CaptureTool::arrow, {2, 0}, false},
        {"arrow 3.05 diagonal", CaptureTool::arrow, {2, 2.3}, true},
        {"arrow just under 3", CaptureTool::arrow, {2, 2}, false},
        {"rectangle 3 by 3", CaptureTool::rectangle, {3, 3}, true},
        {"rectangle 3 by 2.9", CaptureTool::rectangle, {3, 2.9}, false},
        {"mosaic 40 by 3", CaptureTool::mosaic, {40, -3}, true},
        {"rectangle click", CaptureTool::rectangle, {0, 0}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(annotation(c.tool, {0, 0}, c.end).isAcceptableDraft(), c.accepted) << c.name;
    }
}

TEST(CaptureAnnotation, TextIsKeptWhenSomethingRemainsAfterTrimming)
{
    // U+3000, the ideographic space, counts as whitespace too.
    const struct {
        const char* text;
        bool visible;
    } cases[] = {{"", false}, {"   ", false}, {" \n\t \r\n", false}, {"\u3000", false}, {" a ", true},
        {"\n中文\n", true}, {".", true}};
    for (const auto& c : cases) {
        CaptureAnnotation a = annotation(CaptureTool::text, {0, 0}, {10, 10});
        a.text = QString::fromUtf8(c.text);
        EXPECT_EQ(a.hasVisibleText(), c.visible) << c.text;
    }
}

} // namespace
