/*
 * Exercises the resizable host around the floating control view through mouse events on its real
 * window. The host maps a point to edge zones and leaves out zones covered by the control bar, its
 * buttons or a shown overlay scroller. It shows the matching resize cursor. A press in a zone
 * resizes from the pressed point until release, and the began and ended callbacks run once each.
 * Compact panels have a fixed size and no resizing, so every click reaches the controls; geometry
 * is checked in Qt's y-down screen coordinates.
 */
#include "windows/KVTResizablePanelHost.h"

#include "PanelEdgeNames.h"
#include "windows/FloatingControlView.h"

#include "WindowTestSupport.h"

#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace tovrin;
using namespace tovrin::test;

namespace {

using test::B;
using test::L;
using test::R;
using test::T;

// The floating window: a host around a control view, 280 × 160 at (100, 100) when expanded,
// driven by mouse events on its window as the display server would deliver them.
struct Panel {
    // Declared first so it is destroyed last, after the host that was built around a view given a
    // pointer to it.
    FloatingControlModel model;
    std::vector<std::string> calls;
    FloatingControlView* view = nullptr;
    std::unique_ptr<KVTResizablePanelHost> host;
    int began = 0;
    int ended = 0;

    explicit Panel(bool expanded, QRect geometry = {100, 100, 280, 160})
    {
        AppSettings settings;
        settings.displayMode = FloatingDisplayMode::split;
        model.setSettings(settings);
        model.setTitle("apple");
        model.setMeaning(QString("n. a round fruit of a tree of the rose family\n").repeated(12));
        model.setCanLookup(true);
        model.setIsExpanded(expanded);
        // Each action is a lambda that appends its name to calls, so a test can tell which control
        // a click reached; the names are string literals and outlive the lambdas.
        const auto log = [this](const char* name) { return [this, name] { calls.emplace_back(name); }; };
        view = new FloatingControlView(&model,
            {log("menu"), log("previous"), log("togglePause"), log("next"), log("toggleFollow"), log("speak"),
                log("lookup")});
        host = std::make_unique<KVTResizablePanelHost>(view);
        host->setOnResizeBegan([this] { ++began; });
        host->setOnResizeEnded([this] { ++ended; });
        host->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        // Only an expanded panel gets a size range and resizing; a compact one is fixed at 177 ×
        // 32 whatever geometry was asked for.
        if (expanded) {
            host->setMinimumSize(177, 112);
            host->setMaximumSize(800, 600);
        } else {
            geometry.setSize({177, 32});
            host->setFixedSize(177, 32);
        }
        host->setResizable(expanded);
        host->setGeometry(geometry);
        host->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }

    QWindow* window() const { return host->windowHandle(); }
    // A global point in the window's current coordinates.
    QPoint local(const QPoint& global) const { return global - window()->mapToGlobal(QPoint(0, 0)); }

    void press(const QPoint& at) { QTest::mousePress(window(), Qt::LeftButton, {}, at); }
    void move(const QPoint& at) { QTest::mouseMove(window(), at); }
    void release(const QPoint& at) { QTest::mouseRelease(window(), Qt::LeftButton, {}, at); }
};

TEST(KVTResizablePanelHost, EdgeZonesLeaveTheControlsAlone)
{
    Panel panel(true);
    // The bar is 177 wide and centred in 280: (280 − 177) / 2 = 51.5, laid out at 51.
    const QRect bar = panel.view->controlBar()->geometry();
    ASSERT_EQ(bar, QRect(51, 0, 177, 32));
    const struct {
        const char* name;
        QPoint point;
        int edges;
    } cases[] = {
        {"10 from the left, 100 from the top", {10, 100}, L},
        {"20 from the left and the top", {20, 20}, L | T},
        {"20 from the left, 30 from the top", {20, 30}, 0},
        {"top band beside the bar", {40, 5}, T},
        {"top band on the bar: excluded", {140, 5}, 0},
        {"top right corner square, clear of the bar", {270, 5}, R | T},
        {"right band (the scroller is hidden)", {270, 100}, R},
        {"bottom band", {140, 155}, B},
        {"bottom right corner", {275, 155}, R | B},
        {"middle", {140, 90}, 0},
    };
    for (const auto& c : cases) {
        // On the bar the top band yields nothing, while beside it, at x 40, the top band still
        // counts.
        EXPECT_EQ(panel.host->resizeEdges(c.point).rawValue, c.edges) << c.name;
    }
    // A drag never starts on a button; it may on the grip and the rest of the bar.
    const QPoint onButton = panel.view->barButtons()[2]->geometry().center() + bar.topLeft();
    EXPECT_TRUE(panel.host->isDragExcluded(onButton));
    const QPoint onGrip = panel.view->barDragHandle()->geometry().center() + bar.topLeft();
    EXPECT_FALSE(panel.host->isDragExcluded(onGrip));
    // The grip is open to dragging but closed to resizing.
    EXPECT_TRUE(panel.host->isResizeExcluded(onGrip));
}

TEST(KVTResizablePanelHost, CursorsOverTheZones)
{
    Panel panel(true);
    const struct {
        const char* name;
        QPoint point;
        Qt::CursorShape cursor;
    } cases[] = {
        {"left", {5, 80}, Qt::SizeHorCursor},
        {"right", {275, 80}, Qt::SizeHorCursor},
        {"top", {40, 5}, Qt::SizeVerCursor},
        {"bottom", {140, 155}, Qt::SizeVerCursor},
        {"top left", {5, 5}, Qt::SizeFDiagCursor},
        {"bottom right", {275, 155}, Qt::SizeFDiagCursor},
        {"top right", {275, 5}, Qt::SizeBDiagCursor},
        {"bottom left", {5, 155}, Qt::SizeBDiagCursor},
        {"middle", {140, 90}, Qt::ArrowCursor},
        {"on the bar", {140, 5}, Qt::ArrowCursor},
    };
    for (const auto& c : cases) {
        // Each move goes through the window, so the host updates its cursor as it would on real
        // hover.
        panel.move(c.point);
        EXPECT_EQ(panel.host->cursor().shape(), c.cursor) << c.name;
        // resizeHoverEdges is empty exactly where the cursor is the arrow.
        EXPECT_EQ(panel.host->resizeHoverEdges().isEmpty(), c.cursor == Qt::ArrowCursor) << c.name;
    }
    // Turning resizing off clears a shown resize cursor at once.
    panel.move({5, 80});
    panel.host->setResizable(false);
    EXPECT_EQ(panel.host->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(panel.host->resizeHoverEdges().isEmpty());
}

TEST(KVTResizablePanelHost, CompactWindowsDoNotResize)
{
    Panel panel(false);
    ASSERT_EQ(panel.host->size(), QSize(177, 32));
    // (2, 16) is 2 from the left side, which would be the left band of an expanded panel, yet here
    // it shows no zone.
    panel.move({2, 16});
    EXPECT_TRUE(panel.host->resizeHoverEdges().isEmpty());
    EXPECT_EQ(panel.host->cursor().shape(), Qt::ArrowCursor);
    // Every button lies in an edge zone of so small a window; clicks reach them all the same.
    const QWidget* previous = panel.view->barButtons()[1];
    // (11, 3) inside the previous button, which the logging order puts at index 1, mapped into
    // host coordinates.
    const QPoint onPrevious = previous->mapTo(panel.host.get(), QPoint(11, 3));
    panel.press(onPrevious);
    panel.release(onPrevious);
    EXPECT_EQ(panel.calls, std::vector<std::string>{"previous"});
    EXPECT_EQ(panel.began, 0);
    EXPECT_EQ(panel.host->geometry(), QRect(100, 100, 177, 32));
}

TEST(KVTResizablePanelHost, DraggingTheLeftEdge)
{
    Panel panel(true);
    const QRect start = panel.host->geometry();
    // Kept global because the window moves while its left edge is dragged; local converts it again
    // at each step.
    const QPoint grab = start.topLeft() + QPoint(5, 80); // global

    panel.press(panel.local(grab));
    EXPECT_TRUE(panel.host->isResizing());
    EXPECT_EQ(panel.began, 1);
    EXPECT_EQ(panel.host->cursor().shape(), Qt::SizeHorCursor);

    // Every step counts from the start: +30, then +50 (not +80).
    panel.move(panel.local(grab + QPoint(30, 0)));
    EXPECT_EQ(panel.host->geometry(), QRect(start.x() + 30, start.y(), start.width() - 30, start.height()));
    panel.move(panel.local(grab + QPoint(50, 7)));
    EXPECT_EQ(panel.host->geometry(), QRect(start.x() + 50, start.y(), start.width() - 50, start.height()));
    // Past the minimum width: the right edge stays.
    panel.move(panel.local(grab + QPoint(200, 0)));
    // QRect::right is x + width − 1, so right + 1 is the fixed right side, and the 177-wide window
    // ends there.
    EXPECT_EQ(panel.host->geometry(), QRect(start.right() + 1 - 177, start.y(), 177, start.height()));
    panel.move(panel.local(grab + QPoint(-20, 0)));
    // Moving back left of the grab point grows the window past its starting width.
    EXPECT_EQ(panel.host->geometry(), QRect(start.x() - 20, start.y(), start.width() + 20, start.height()));
    EXPECT_EQ(panel.ended, 0);

    // Released outside the window: the resize ends, once.
    panel.release(panel.local(start.topLeft() + QPoint(-60, 80)));
    EXPECT_FALSE(panel.host->isResizing());
    EXPECT_EQ(panel.began, 1);
    EXPECT_EQ(panel.ended, 1);
    const QRect done = panel.host->geometry();
    // After release, moves no longer resize.
    panel.move(panel.local(grab + QPoint(-50, 0)));
    EXPECT_EQ(panel.host->geometry(), done);
    // The press landed in the left band, so no control fired.
    EXPECT_TRUE(panel.calls.empty());
}

TEST(KVTResizablePanelHost, VerticalEdgesKeepTheOppositeEdge)
{
    // Unlike the y-up frames of the edge tests, deltas here are y-down. Moving the top edge 100
    // down would leave 60 high, so the minimum of 112 holds and y = 260 − 112 = 148 keeps the
    // bottom at 260.
    const struct {
        const char* name;
        QPoint grab; // in the window
        QPoint delta; // pointer movement, Qt coordinates
        QRect expected;
    } cases[] = {
        {"bottom edge down: grows downwards", {140, 155}, {0, 40}, {100, 100, 280, 200}},
        {"top edge up: grows upwards", {40, 5}, {0, -40}, {100, 60, 280, 200}},
        {"top edge down to the minimum: the bottom stays", {40, 5}, {0, 100}, {100, 148, 280, 112}},
        {"bottom-right corner", {275, 155}, {30, 20}, {100, 100, 310, 180}},
        {"top-left corner", {5, 5}, {-10, -10}, {90, 90, 290, 170}},
    };
    for (const auto& c : cases) {
        Panel panel(true);
        const QPoint grab = panel.host->geometry().topLeft() + c.grab;
        panel.press(panel.local(grab));
        panel.move(panel.local(grab + c.delta));
        panel.release(panel.local(grab + c.delta));
        EXPECT_EQ(panel.host->geometry(), c.expected) << c.name;
        EXPECT_EQ(panel.began, 1) << c.name;
        EXPECT_EQ(panel.ended, 1) << c.name;
    }
}

TEST(KVTResizablePanelHost, PressesOnExcludedAreasReachTheContent)
{
    Panel panel(true);
    // A control button in the top band: the bar's marker keeps the resize off it.
    const QWidget* menu = panel.view->barButtons()[0];
    const QPoint onMenu = menu->mapTo(panel.host.get(), QPoint(11, 3));
    // The raw zones do include this point, so only the host's exclusion lets the press through to
    // the button.
    ASSERT_FALSE(KVTPanelEdges::at({double(onMenu.x()), double(onMenu.y())}, {0, 0, 280, 160}, true).isEmpty());
    panel.press(onMenu);
    panel.release(onMenu);
    EXPECT_EQ(panel.calls, std::vector<std::string>{"menu"});
    EXPECT_EQ(panel.began, 0);

    // The shown overlay scroller in the right band takes the click.
    KVTHoverScrollView* scroll = panel.view->scrollView();
    // A locator always answering the window's centre makes the scroll view treat the pointer as
    // inside.
    scroll->setPointerLocator([&panel] { return std::optional<QPoint>(panel.host->geometry().center()); });
    panel.move({140, 90});
    KVTOverlayScroller* scroller = scroll->overlayScroller();
    ASSERT_TRUE(scroller->isVisible());
    // Three quarters down the track lies below the knob at offset 0, so the press pages down.
    const QPoint onScroller = scroller->mapTo(panel.host.get(), QPoint(7, scroller->height() * 3 / 4));
    ASSERT_EQ(panel.host->resizeEdges(onScroller).rawValue, 0);
    ASSERT_FALSE(KVTPanelEdges::at({double(onScroller.x()), double(onScroller.y())}, {0, 0, 280, 160}, true).isEmpty());
    ASSERT_EQ(scroll->scrollOffset(), 0);
    panel.press(onScroller);
    panel.release(onScroller);
    EXPECT_GT(scroll->scrollOffset(), 0);
    EXPECT_EQ(panel.began, 0);
    EXPECT_EQ(panel.host->geometry(), QRect(100, 100, 280, 160));

    // Hidden again, the scroller no longer protects its place.
    panel.host->setResizable(true);
    QEvent leave(QEvent::Leave);
    // With the locator answering nothing and a Leave sent to the host, the scroller hides and its
    // spot falls back to the right band.
    scroll->setPointerLocator([] { return std::nullopt; });
    QCoreApplication::sendEvent(panel.host.get(), &leave);
    EXPECT_FALSE(scroller->isVisible());
    EXPECT_EQ(panel.host->resizeEdges(onScroller).rawValue, R);
}

} // namespace
