// Which frame changes of the floating control window are published on a real X server: X reports
// every change later (ConfigureNotify), also those the controller made itself. Each test ends
// with a move by another program, whose placement must be the next one published: an earlier
// change that leaked out would stand before it.

#include "windows/FloatingPanelController.h"

#include "ControllerTestSupport.h"
#include "windows/FloatingControlView.h"

#include <QPainter>
#include <QScreen>

#include <gtest/gtest.h>

namespace tovrin {
namespace {

using test::ControllerTest;

// Moves `window` to `topLeft` (X root coordinates) the way another program would, through the
// window manager.
void moveByAnotherProgram(const QWidget& window, QPoint topLeft)
{
    test::xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), QString::number(window.winId()),
        QString::number(topLeft.x()), QString::number(topLeft.y())});
}

// Waits for the next placement after `count` and checks that it is the only one and that it
// stands at `topLeft` (X root coordinates) with the window's size.
void expectOnlyNextPlacementAt(const std::vector<FloatingWindowPlacement>& placements, std::size_t count,
    QPoint topLeft, PanelSize size, const char* what)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return placements.size() > count; }, 30000)) << what;
    EXPECT_EQ(placements.size(), count + 1) << what;
    const FloatingWindowPlacement& placement = placements[count];
    EXPECT_EQ(placement.origin.x, topLeft.x()) << what;
    EXPECT_EQ(placement.origin.y, test::displayHeight - topLeft.y() - size.height) << what;
    EXPECT_EQ(placement.size, size) << what;
}

AppSettings inLayout(FloatingDisplayMode mode)
{
    AppSettings settings;
    settings.displayMode = mode;
    settings.followCursor = false;
    return settings;
}

TEST_F(ControllerTest, PlacingTheWindowPublishesNothing)
{
    auto& c = make();
    AppSettings settings = inLayout(FloatingDisplayMode::single);
    settings.meaningWindowRelativeX = 0.0;
    settings.meaningWindowRelativeY = 0.5;
    c.apply(settings);
    ASSERT_TRUE(settle());
    // At the left edge, half the free height up.
    const QPoint placed(0, (test::displayHeight - 32) / 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.floatingPanel()->pos() == placed; }, 30000));
    EXPECT_TRUE(placements.empty());

    moveByAnotherProgram(*c.floatingPanel(), {100, 120});
    expectOnlyNextPlacementAt(placements, 0, {100, 120}, {177, 32}, "moved by another program");
    EXPECT_FALSE(placements[0].isExpanded);
    EXPECT_DOUBLE_EQ(placements[0].relativeX, 100.0 / (test::displayWidth - 177));
}

TEST_F(ControllerTest, ALayoutChangePublishesBothFramesOnce)
{
    auto& c = make();
    c.apply(inLayout(FloatingDisplayMode::single));
    ASSERT_TRUE(settle());
    // 40 from the top and the right edge.
    const QPoint bar(test::displayWidth - 40 - 177, 40);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.floatingPanel()->pos() == bar; }, 30000));

    c.apply(inLayout(FloatingDisplayMode::split));
    ASSERT_EQ(placements.size(), 2u);
    EXPECT_FALSE(placements[0].isExpanded);
    EXPECT_EQ(placements[0].size, (PanelSize{177, 32}));
    EXPECT_TRUE(placements[1].isExpanded);
    EXPECT_EQ(placements[1].size, (PanelSize{280, 160}));
    // The expanded window grew from the bar's top-right corner, as X shows it.
    const QPoint expanded(test::displayWidth - 40 - 280, 40);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return c.floatingPanel()->geometry() == QRect(expanded, QSize(280, 160)); }, 30000));

    moveByAnotherProgram(*c.floatingPanel(), {60, 70});
    expectOnlyNextPlacementAt(placements, 2, {60, 70}, {280, 160}, "the resize and move were the controller's");
    EXPECT_TRUE(placements[2].isExpanded);
}

TEST_F(ControllerTest, AnEdgeDragPublishesOnceAtTheRelease)
{
    auto& c = make();
    c.apply(inLayout(FloatingDisplayMode::split));
    c.show(word("ledge", "n. a narrow shelf"), false, true);
    ASSERT_TRUE(settle());
    const QRect start(test::displayWidth - 40 - 280, 40, 280, 160);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.floatingPanel()->geometry() == start; }, 30000));
    ASSERT_TRUE(placements.empty());

    // The left edge, half-way down: the host resizes the window itself, step by step.
    const QPoint grab = start.topLeft() + QPoint(5, 80);
    pointer.moveTo(grab.x(), grab.y());
    pointer.press();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.isEdgeResizing(); }, 30000));
    for (int step = 1; step <= 4; ++step) {
        pointer.moveTo(grab.x() - step * 25, grab.y());
        const QRect now(start.x() - step * 25, start.y(), start.width() + step * 25, start.height());
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.floatingPanel()->geometry() == now; }, 30000)) << "step " << step;
        EXPECT_TRUE(placements.empty()) << "nothing during the drag, step " << step;
    }
    pointer.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !placements.empty(); }, 30000));
    EXPECT_FALSE(c.isEdgeResizing());
    EXPECT_TRUE(placements[0].isExpanded);
    EXPECT_EQ(placements[0].size, (PanelSize{380, 160}));
    EXPECT_EQ(placements[0].origin.x, start.x() - 100);
    EXPECT_EQ(c.settings().floatingWindowExpandedWidth, 380);

    moveByAnotherProgram(*c.floatingPanel(), {30, 300});
    expectOnlyNextPlacementAt(placements, 1, {30, 300}, {380, 160}, "the drag's own frame changes stay unpublished");
}

TEST_F(ControllerTest, AResizeByAnotherProgramCountsInTheExpandedLayoutOnly)
{
    auto& c = make();
    c.apply(inLayout(FloatingDisplayMode::split));
    ASSERT_TRUE(settle());
    const QPoint topLeft(test::displayWidth - 40 - 280, 40);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.floatingPanel()->pos() == topLeft; }, 30000));

    test::xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), QString::number(c.floatingPanel()->winId()),
        QStringLiteral("300"), QStringLiteral("200")});
    expectOnlyNextPlacementAt(placements, 0, topLeft, {300, 200}, "an expanded window resized by the window system");
    EXPECT_TRUE(placements[0].isExpanded);
    EXPECT_EQ(c.settings().floatingWindowExpandedHeight, 200);
}

TEST_F(ControllerTest, TheFollowCardNearEachEdge)
{
    // The card stands 50 right of and 40 below the pointer, or 16 left of it when it would cross
    // the right edge, or 16 above it when it would cross the bottom.
    struct Case {
        const char* name;
        QPoint pointer; // X root coordinates
        bool left;
        bool above;
    };
    const std::vector<Case> cases{
        {"top-left", {5, 5}, false, false},
        {"middle", {400, 300}, false, false},
        {"top-right", {795, 5}, true, false},
        {"bottom-left", {5, 595}, false, true},
        {"bottom-right", {795, 595}, true, true},
        {"right", {780, 300}, true, false},
        {"bottom", {400, 585}, false, true},
    };
    auto& c = make();
    AppSettings settings;
    settings.displayMode = FloatingDisplayMode::twoLine;
    settings.playbackControlsVisible = false;
    c.apply(settings);
    c.show(word("serendipity", "n. the finding of pleasant things by chance"), false, true);
    ASSERT_TRUE(settle());
    const QRect display(0, 0, test::displayWidth, test::displayHeight);
    const QSize tile = display.size() / 2;
    QImage sheet(2 * (tile.width() + 10) + 10, 4 * (tile.height() + 10) + 10, QImage::Format_RGB32);
    sheet.fill(Qt::darkGray);
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& k = cases[index];
        pointer.moveTo(k.pointer.x(), k.pointer.y());
        const QSize size = c.followPanel()->size();
        const QPoint expected(k.left ? k.pointer.x() - size.width() - 16 : k.pointer.x() + 50,
            k.above ? k.pointer.y() - 16 - size.height() : k.pointer.y() + 40);
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.followPanel()->pos() == expected; }, 30000))
            << k.name << ": at " << c.followPanel()->pos().x() << ", " << c.followPanel()->pos().y();
        ASSERT_TRUE(settle());
        // The screenshot shows the card once the server has moved it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return test::serverPosition(x, *c.followPanel()) == expected; }, 30000))
            << k.name;
        const QRect card = c.followPanel()->geometry();
        EXPECT_TRUE(display.contains(card)) << k.name << ": the card stays on the screen";
        EXPECT_FALSE(card.contains(k.pointer)) << k.name << ": and never under the pointer";

        QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        ASSERT_FALSE(shot.isNull()) << k.name;
        QPainter painter(&shot);
        painter.setPen(QPen(Qt::red, 2));
        painter.drawLine(k.pointer - QPoint(8, 0), k.pointer + QPoint(8, 0));
        painter.drawLine(k.pointer - QPoint(0, 8), k.pointer + QPoint(0, 8));
        painter.end();
        test::saveScreenshot(shot, std::string("card-near-edge-") + k.name);
        QPainter sheetPainter(&sheet);
        sheetPainter.drawImage(QPoint(static_cast<int>(index % 2) * (tile.width() + 10) + 10,
                                   static_cast<int>(index / 2) * (tile.height() + 10) + 10),
            shot.scaled(tile, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    test::saveScreenshot(sheet, "card-near-edges");
}

} // namespace
} // namespace tovrin
