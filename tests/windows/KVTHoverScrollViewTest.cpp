/*
 * Drives a hover scroll view as a real frameless window. A height set by the test decides whether
 * the content overflows the viewport. The pointer position the view reads through its locator
 * decides whether the overlay scroller shows. Scroll offsets are read back through the scroll bar,
 * the overlay scroller and the content's y. updateContent lays the content out again, and its ID
 * decides whether the offset is kept or goes back to the top; a separate height reader is checked
 * on its own for which measured heights count as changes.
 */
#include "windows/KVTHoverScrollView.h"

#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace tovrin;

namespace {

// Content whose height at any width is set by the test.
class SizedContent : public QWidget {
public:
    // The height returned for every width, read at the next layout; change it, then call
    // updateContent to see it take effect.
    int contentHeight = 50;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int) const override { return contentHeight; }
    QSize sizeHint() const override { return {100, contentHeight}; }
};

// A scroll view of 200 × 100 shown as its own window, with a pointer the test places.
struct ScrollWindow {
    std::unique_ptr<KVTHoverScrollView> view = std::make_unique<KVTHoverScrollView>();
    SizedContent* content = new SizedContent;
    // The global position the view asks for through its locator; the test sets it before sending
    // the matching mouse or leave event, so the event and the locator agree.
    std::optional<QPoint> pointer;

    explicit ScrollWindow(int contentHeight, QSize size = {200, 100})
    {
        content->contentHeight = contentHeight;
        // The lambda captures this, so a ScrollWindow must stay where it was built: a copy or move
        // would leave the view reading the old object's pointer.
        view->setPointerLocator([this] { return pointer; });
        view->setContent(content);
        view->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        view->setGeometry(QRect(QPoint(700, 300), size));
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // The first layout uses the ID "first", which the offset tests reuse when they want their
        // offset kept.
        view->updateContent("first");
    }

    void pointerEnters()
    {
        // geometry() of a top-level window is in screen coordinates, so its centre is a global
        // point inside the view; the mouse move then makes the view consult the locator.
        pointer = view->geometry().center();
        QTest::mouseMove(view->windowHandle(), view->rect().center());
    }

    // The pointer moves away; the window hears it leave.
    void pointerLeaves()
    {
        pointer = view->geometry().bottomRight() + QPoint(50, 50);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(view.get(), &leave);
    }

    void setContentHeight(int height, const QString& contentID)
    {
        content->contentHeight = height;
        view->updateContent(contentID);
    }
};

TEST(KVTContentHeightReader, ReportsOnlyRealChanges)
{
    KVTContentHeightReader reader;
    // Zero, negative and non-finite heights are never reported. After 100 is reported, 100.5 and
    // 99.5 (a change of 0.5) are not, 100.6 is, and a repeat of 100.6 is not.
    const struct {
        double height;
        bool reported;
    } steps[] = {
        {0, false},
        {-5, false},
        {std::numeric_limits<double>::infinity(), false},
        {std::numeric_limits<double>::quiet_NaN(), false},
        {100, true},
        {100.5, false},
        {99.5, false},
        {100.6, true},
        {100.6, false},
        {40, true},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(reader.accept(step.height), step.reported) << step.height;
    }
    EXPECT_EQ(reader.lastReportedHeight, 40);
}

TEST(KVTHoverScrollView, OverflowAndScrollerVisibility)
{
    // The viewport is 100 high. Content up to 101 does not overflow, and from 102 it does. Shorter
    // content is stretched to the viewport's height, and the content keeps the full width of 200
    // because the scroller lies over it.
    const struct {
        const char* name;
        int contentHeight;
        int documentHeight;
        bool overflows;
    } cases[] = {
        {"shorter than the viewport", 60, 100, false},
        {"taller by 1: not overflowing", 101, 101, false},
        {"taller by 2: overflowing", 102, 102, true},
        {"much taller", 400, 400, true},
    };
    for (const auto& c : cases) {
        ScrollWindow window(c.contentHeight);
        EXPECT_EQ(window.content->size(), QSize(200, c.documentHeight)) << c.name;
        EXPECT_EQ(window.view->contentOverflows(), c.overflows) << c.name;
        EXPECT_EQ(window.view->scrollOffset(), 0) << c.name;
        EXPECT_FALSE(window.view->overlayScroller()->isVisible()) << c.name << ": pointer outside";

        // The scroller shows only while the pointer is inside and the content overflows.
        window.pointerEnters();
        EXPECT_TRUE(window.view->pointerInside()) << c.name;
        EXPECT_EQ(window.view->overlayScroller()->isVisible(), c.overflows) << c.name;

        window.pointerLeaves();
        EXPECT_FALSE(window.view->pointerInside()) << c.name;
        EXPECT_FALSE(window.view->overlayScroller()->isVisible()) << c.name;
    }
}

TEST(KVTHoverScrollView, NewContentStartsAtTheTopOtherwiseTheOffsetSurvives)
{
    ScrollWindow window(400);
    // Content 400 in a viewport of 100 allows offsets 0 to 300.
    window.view->verticalScrollBar()->setValue(250);
    ASSERT_EQ(window.view->scrollOffset(), 250);

    // The same article laid out again: the offset is kept.
    window.setContentHeight(400, "first");
    EXPECT_EQ(window.view->scrollOffset(), 250);
    EXPECT_EQ(window.content->y(), -250);
    // The same article, shorter: the offset is clamped to the new end.
    window.setContentHeight(300, "first");
    // Content 300 leaves a maximum of 300 − 100 = 200, so 250 drops to 200.
    EXPECT_EQ(window.view->scrollOffset(), 200);
    // The deferred second pass keeps it too.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.view->scrollOffset(), 200);

    // A new word: the top.
    window.setContentHeight(300, "second");
    EXPECT_EQ(window.view->scrollOffset(), 0);
    EXPECT_EQ(window.content->y(), 0);
    EXPECT_EQ(window.view->contentID(), QString("second"));
}

TEST(KVTHoverScrollView, ScrollerGeometryAndValue)
{
    // The scroller sits at x = view width − 16, is 10 wide and is inset 4 at the top and bottom. A
    // height of 100 gives 92 and 240 gives 232, while a 5-pixel view gives 0 rather than a
    // negative height.
    const struct {
        QSize size;
        QRect scroller;
    } cases[] = {
        {{200, 100}, {184, 4, 10, 92}},
        {{300, 240}, {284, 4, 10, 232}},
        {{200, 5}, {184, 4, 10, 0}},
    };
    for (const auto& c : cases) {
        ScrollWindow window(1000, c.size);
        EXPECT_EQ(window.view->overlayScroller()->geometry(), c.scroller) << c.size.height();
        EXPECT_EQ(window.view->overlayScroller()->objectName(), "KVTMeaningScroller");
    }
    ScrollWindow window(400);
    KVTOverlayScroller& scroller = *window.view->overlayScroller();
    // The maximum is content minus viewport (400 − 100), and the page step is the viewport height.
    EXPECT_EQ(scroller.maximum(), 300);
    EXPECT_EQ(scroller.pageStep(), 100);
    // Knob: a quarter of the track (100 of 400), inset 2 on both sides.
    EXPECT_EQ(scroller.knobRect(), QRectF(2, 0, 6, 23));
    window.view->verticalScrollBar()->setValue(300);
    EXPECT_EQ(scroller.value(), 300);
    // At the maximum the knob ends at the track's end: 92 − 23 = 69.
    EXPECT_EQ(scroller.knobRect(), QRectF(2, 69, 6, 23));
}

TEST(KVTHoverScrollView, PageClicksAndKnobDrags)
{
    // Content 350 gives a maximum of 250 and a page of 100.
    ScrollWindow window(350);
    window.pointerEnters();
    KVTOverlayScroller& scroller = *window.view->overlayScroller();
    ASSERT_TRUE(scroller.isVisible());

    // Taking the ceiling of the knob's bottom and adding 1 puts the click strictly below the knob
    // even when its edge is fractional.
    const auto clickBelowKnob = [&] {
        const QRectF knob = scroller.knobRect();
        QTest::mouseClick(&scroller, Qt::LeftButton, {}, QPoint(5, static_cast<int>(std::ceil(knob.bottom())) + 1));
    };
    // Truncating the knob's top and stepping 2 up keeps the click above it.
    const auto clickAboveKnob = [&] {
        QTest::mouseClick(&scroller, Qt::LeftButton, {}, QPoint(5, static_cast<int>(scroller.knobRect().top()) - 2));
    };
    // Maximum 250, page 100: 100, 200, then the end, and never past it.
    for (int expected : {100, 200, 250, 250}) {
        clickBelowKnob();
        EXPECT_EQ(window.view->scrollOffset(), expected);
        EXPECT_EQ(window.content->y(), -expected);
    }
    for (int expected : {150, 50, 0}) {
        clickAboveKnob();
        EXPECT_EQ(window.view->scrollOffset(), expected);
    }

    // Dragging the knob maps its travel onto 0...M.
    const QRectF knob = scroller.knobRect();
    const QPoint grab(5, static_cast<int>(knob.center().y()));
    QTest::mousePress(&scroller, Qt::LeftButton, {}, grab);
    // Moving far past the track clamps to the maximum.
    QTest::mouseMove(&scroller, QPoint(5, scroller.height() + 40));
    EXPECT_EQ(window.view->scrollOffset(), 250);
    // For 350 the knob is about 92 × 100 / 350 ≈ 26 high, which leaves about 66 pixels of travel
    // for 250 of offset.
    const double travel = scroller.height() - knob.height();
    QTest::mouseMove(&scroller, QPoint(5, grab.y() + static_cast<int>(travel / 2)));
    // Integer mouse positions make the halfway offset approximate, hence the tolerance of 3.
    EXPECT_NEAR(window.view->scrollOffset(), 125, 3);
    QTest::mouseMove(&scroller, QPoint(5, -40));
    EXPECT_EQ(window.view->scrollOffset(), 0);
    QTest::mouseRelease(&scroller, Qt::LeftButton, {}, QPoint(5, 0));
}

TEST(KVTHoverScrollView, TheWheelScrolls)
{
    ScrollWindow window(400);
    const QPoint inside = window.view->viewport()->rect().center();
    // An angle delta of −120 on y is one wheel notch towards the user, which in Qt scrolls the
    // content down, so the offset grows.
    QWheelEvent down(inside, window.view->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window.view->viewport(), &down);
    EXPECT_GT(window.view->scrollOffset(), 0);
    // The overlay scroller mirrors the scroll bar's value.
    EXPECT_EQ(window.view->overlayScroller()->value(), window.view->scrollOffset());
}

TEST(KVTHoverScrollView, ReportedHeightsMustBeUsable)
{
    ScrollWindow window(50);
    window.view->reportContentHeight(300);
    EXPECT_EQ(window.view->measuredContentHeight(), 300);
    // 0, −10 and infinity are ignored, so the last usable report, 300, stays.
    for (double unusable : {0.0, -10.0, std::numeric_limits<double>::infinity()}) {
        window.view->reportContentHeight(unusable);
        EXPECT_EQ(window.view->measuredContentHeight(), 300) << unusable;
    }
}

} // namespace
