#include "capture/screenshot/model/CaptureAnnotation.h"
#include "capture/screenshot/model/CaptureTool.h"

#include <gtest/gtest.h>

#include <QLineF>

#include <cmath>
#include <numbers>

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
    const char* names[] = {"selection", "arrow", "text", "rectangle", "mosaic"};
    for (std::size_t index = 0; index < allCaptureTools.size(); ++index) {
        EXPECT_EQ(rawValue(allCaptureTools[index]), names[index]);
        EXPECT_EQ(captureToolFromRawValue(names[index]), allCaptureTools[index]);
    }
    for (const char* text : {"Arrow", "", "select", "rectangle ", "pen"}) {
        EXPECT_FALSE(captureToolFromRawValue(text)) << text;
    }
}

TEST(CaptureAnnotation, ArrowHeadsAreThirtyDegreesOffTheShaftWithClampedLength)
{
    const struct {
        double lineWidth;
        double headLength;
    } cases[] = {{2, 12}, {3, 12}, {3.43, 12.005}, {5, 17.5}, {6, 21}, {10, 24}, {40, 24}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(CaptureAnnotation::arrowHeadLength(c.lineWidth), c.headLength) << c.lineWidth;

        // A shaft pointing right: the heads end behind the tip, one above and one below.
        const auto path = annotation(CaptureTool::arrow, {10, 20}, {110, 20}, c.lineWidth).strokePath();
        ASSERT_TRUE(path);
        ASSERT_EQ(path->elementCount(), 6) << c.lineWidth;
        EXPECT_EQ(QPointF(path->elementAt(0)), QPointF(10, 20));
        EXPECT_EQ(QPointF(path->elementAt(1)), QPointF(110, 20));
        for (int head : {3, 5}) {
            EXPECT_TRUE(path->elementAt(head - 1).isMoveTo());
            EXPECT_EQ(QPointF(path->elementAt(head - 1)), QPointF(110, 20));
            const QLineF stroke(QPointF(110, 20), QPointF(path->elementAt(head)));
            EXPECT_NEAR(stroke.length(), c.headLength, 1e-9) << c.lineWidth;
            EXPECT_NEAR(std::abs(stroke.dy()) / stroke.length(), 0.5, 1e-9) << "sin 30°";
            EXPECT_LT(stroke.dx(), 0) << "behind the tip";
        }
        EXPECT_GT(path->elementAt(3).y, 20);
        EXPECT_LT(path->elementAt(5).y, 20);
    }
}

TEST(CaptureAnnotation, OnlyArrowsAndRectanglesHaveStrokePaths)
{
    const auto rectangle = annotation(CaptureTool::rectangle, {50, 40}, {10, 80}).strokePath();
    ASSERT_TRUE(rectangle);
    EXPECT_EQ(rectangle->boundingRect(), QRectF(10, 40, 40, 40));
    EXPECT_TRUE(rectangle->elementAt(0).isMoveTo());
    EXPECT_EQ(QPointF(rectangle->elementAt(0)), QPointF(rectangle->elementAt(rectangle->elementCount() - 1)))
        << "one closed subpath";
    for (const CaptureTool tool : {CaptureTool::text, CaptureTool::mosaic, CaptureTool::selection}) {
        EXPECT_FALSE(annotation(tool, {0, 0}, {30, 30}).strokePath()) << rawValue(tool);
    }
}

TEST(CaptureAnnotation, RectIsTheStandardisedSpan)
{
    EXPECT_EQ(annotation(CaptureTool::text, {120, 30}, {20, 90}).rect(), QRectF(20, 30, 100, 60));
    EXPECT_EQ(annotation(CaptureTool::mosaic, {5, 5}, {5, 5}).rect(), QRectF(5, 5, 0, 0));
}

TEST(CaptureAnnotation, DraftAcceptance)
{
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
