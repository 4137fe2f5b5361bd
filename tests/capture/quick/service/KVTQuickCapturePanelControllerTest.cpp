/*
 * Tests the quick capture card controller: first the pure placement rule that puts the card beside
 * the pointer in y-up coordinates, then, with real windows on an X server driven by test fakes,
 * how the card is sized and labelled for each kind of selection, which callbacks each control
 * fires and in what order, and how it closes on Escape, on losing focus and on repeated calls.
 * Further tests check stacking above another panel window, staying on every virtual desktop across
 * showings and the text preview rule, and save a screenshot of every state. PanelTest records each
 * callback as a string in calls so tests compare exact sequences.
 */
#include "capture/quick/KVTQuickCapturePanelController.h"

#include "fakes/PrivateDesktop.h"
#include "fakes/PrivateXServer.h"
#include "fakes/VirtualDesktops.h"
#include "fakes/XTestPointer.h"
#include "windows/KVTPanelWindow.h"
#include "windows/ScreenSpace.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QtCore/qtestsupport_core.h>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <optional>

#include <xcb/xcb.h>

namespace tovrin {
namespace {

using Selection = KVTTextSelection;

TEST(KVTQuickCapturePanelController, PlacesTheCardBesideThePointer)
{
    // Points and visible areas with y upwards; the area is inset by 8 on every side.
    const struct {
        const char* name;
        QPointF point;
        QRectF visible;
        QSizeF size;
        QPointF origin;
    } cases[] = {
        {"right of and below the pointer", {500, 500}, {0, 0, 1440, 900}, {260, 172}, {518, 310}},
        {"100 points from the right edge: left of the pointer", {1332, 500}, {0, 0, 1440, 900}, {260, 172},
            {1054, 310}},
        {"just fits on the right", {1154, 500}, {0, 0, 1440, 900}, {260, 172}, {1172, 310}},
        {"near the bottom: above the pointer", {500, 100}, {0, 0, 1440, 900}, {260, 172}, {518, 118}},
        {"near the top: below, under the top", {500, 890}, {0, 0, 1440, 900}, {260, 172}, {518, 700}},
        {"above the pointer but held under the top", {100, 20}, {0, 0, 400, 200}, {260, 172}, {118, 20}},
        {"a visible area smaller than the card", {50, 50}, {0, 0, 200, 100}, {260, 172}, {8, 8}},
        {"a second screen's area", {2000, 300}, {1440, 0, 1920, 1080}, {260, 158}, {2018, 124}},
    };
    // The origin is the card's lowest corner with y up, kept 18 from the pointer: in the first
    // case x = 500 + 18 = 518 and y = 500 - 18 - 172 = 310. At 1154, 1154 + 18 + 260 = 1432 is
    // exactly the inset right edge, so the card stays right; in the 400 by 200 area neither side
    // fits and the card's top, 20 + 172 = 192 = 200 - 8, is held at the inset top.
    for (const auto& c : cases) {
        EXPECT_EQ(KVTQuickCapturePanelController::placement(c.point, c.visible, c.size), c.origin) << c.name;
    }
}

class PanelTest : public testing::Test {
protected:
    // One controller for all cases of a test; each case dismisses before the next show, since a
    // show while the card is up is ignored.
    KVTQuickCapturePanelController controller;
    std::vector<std::string> calls;

    void SetUp() override
    {
        // Each callback appends its name, and collect also the text it received, so both order and
        // payload can be compared.
        controller.onDismiss = [this] { calls.push_back("dismiss"); };
        controller.onCollectText = [this](const std::string& text) { calls.push_back("collect:" + text); };
        controller.onScreenshot = [this] { calls.push_back("screenshot"); };
        controller.onOpenSensitivitySettings = [this] { calls.push_back("settings"); };
        controller.onRequestPermission = [this] { calls.push_back("permission"); };
    }

    void showAndWait(QPointF point, const Selection& selection)
    {
        controller.show(point, selection);
        ASSERT_TRUE(controller.isVisible());
        // Geometry and child widgets are read only once the window system has exposed the panel.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.panel()));
    }

    QAbstractButton* control(const char* name)
    {
        // Controls are found by object name; findChild gives nullptr when none matches.
        return controller.panel()->findChild<QAbstractButton*>(QString::fromLatin1(name));
    }

    // What the screen shows where the card is, written to the build folder.
    void writeScreenshot(const QString& name)
    {
        const QString folder = QStringLiteral(TOVRIN_QUICK_CAPTURE_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        // Pending paint events are handled first so the grab shows the current card.
        QCoreApplication::processEvents();
        // A 12-pixel margin around the frame is grabbed as well, capturing what is drawn just
        // outside it.
        const QRect frame = controller.panel()->frameGeometry().adjusted(-12, -12, 12, 12);
        const QPixmap shot
            = QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        ASSERT_FALSE(shot.isNull());
        ASSERT_TRUE(shot.save(folder + "/" + name + ".png"));
    }
};

TEST_F(PanelTest, SizesTheCardByWhatWasRead)
{
    const struct {
        Selection selection;
        int height;
        bool collectEnabled;
        bool authoriseShown;
        QString status;
    } cases[] = {
        {Selection::selected("文字"), 172, true, false, {}},
        {Selection::permissionRequired(), 190, false, true, QStringLiteral("读取选中文字需要辅助功能权限")},
        {Selection::noSelection(), 158, false, false, QStringLiteral("未选中文字")},
        {Selection::unavailable(), 158, false, false, QStringLiteral("未能读取此应用的选中文字")},
        {Selection::tooLong(), 158, false, false, QStringLiteral("选中内容过长，请缩小选区")},
    };
    for (const auto& c : cases) {
        // Each case opens at the same point and is dismissed at its end, giving five dismiss
        // reports in all.
        showAndWait({400, 300}, c.selection);
        const QString name = KVTQuickCaptureCard::statusText(c.selection.kind);
        EXPECT_EQ(controller.panel()->size(), QSize(260, c.height)) << name.toStdString();
        EXPECT_EQ(control("collect")->isEnabled(), c.collectEnabled) << name.toStdString();
        EXPECT_EQ(control("authorise")->isVisibleTo(controller.panel()), c.authoriseShown) << name.toStdString();
        auto* status = controller.panel()->findChild<QLabel*>(QStringLiteral("status"));
        // A hidden status label counts as empty text, matching the selected case.
        EXPECT_EQ(status->isVisibleTo(controller.panel()) ? status->text() : QString(), c.status);
        EXPECT_EQ(controller.panel()->objectName(), QStringLiteral("KVTQuickCapturePanel"));
        EXPECT_EQ(controller.panel()->windowTitle(), QStringLiteral("澄屿快捷收集"));
        // The card is placed by the rules above, through the one coordinate converter.
        const ScreenSpace space = ScreenSpace::current();
        const QRectF visible = space.fromGlobal(QRectF(QGuiApplication::primaryScreen()->availableGeometry()));
        // The expected origin is computed in y-up space from the available screen area, then
        // converted as a whole rect back to global coordinates, so the turn of the y axis picks
        // the corner that becomes the window's top-left.
        const QPointF origin = KVTQuickCapturePanelController::placement(
            space.fromGlobal(QPointF(400, 300)), visible, QSizeF(260, c.height));
        EXPECT_EQ(QPointF(controller.panel()->geometry().topLeft()),
            space.toGlobal(QRectF(origin, QSizeF(260, c.height))).topLeft());
        controller.dismiss();
    }
    EXPECT_EQ(calls, std::vector<std::string>(5, "dismiss"));
}

TEST_F(PanelTest, EveryActionClosesTheCardFirst)
{
    // 100 copies of a ten-character string give 1000 characters, which collect must pass on whole.
    std::string thousand;
    for (int i = 0; i < 100; ++i) {
        thousand += "文字和line\n测试";
    }
    const struct {
        const char* control;
        Selection selection;
        std::vector<std::string> calls;
    } cases[] = {
        {"collect", Selection::selected(thousand), {"dismiss", "collect:" + thousand}},
        {"collect", Selection::noSelection(), {}},
        {"screenshot", Selection::noSelection(), {"dismiss", "screenshot"}},
        {"settings", Selection::unavailable(), {"dismiss", "settings"}},
        {"authorise", Selection::permissionRequired(), {"dismiss", "permission"}},
        {"close", Selection::tooLong(), {"dismiss"}},
    };
    // With no selection the collect control is disabled, so its click reports nothing and the card
    // stays open until the dismiss at the end of the loop.
    for (const auto& c : cases) {
        calls.clear();
        showAndWait({300, 300}, c.selection);
        control(c.control)->click();
        EXPECT_EQ(calls, c.calls) << c.control;
        if (!c.calls.empty()) {
            EXPECT_FALSE(controller.isVisible()) << c.control;
            // After any action the model's selection is back to none.
            EXPECT_EQ(controller.model().selection(), Selection::noSelection());
        }
        controller.dismiss();
    }
}

TEST_F(PanelTest, ASecondShowWhileShownIsIgnored)
{
    showAndWait({300, 300}, Selection::selected("first"));
    const QPoint at = controller.panel()->pos();
    // A show while the card is up changes neither the selection nor the position.
    controller.show({900, 600}, Selection::tooLong());
    EXPECT_EQ(controller.model().selection(), Selection::selected("first"));
    EXPECT_EQ(controller.panel()->pos(), at);
    controller.dismiss();
    // The second dismiss, on a closed card, adds no report.
    controller.dismiss();
    EXPECT_EQ(calls, std::vector<std::string>{"dismiss"}) << "one report per closing";
}

TEST_F(PanelTest, PreviewsTheFirst160CharactersOnTwoLines)
{
    std::string text;
    for (int i = 0; i < 1000; ++i) {
        // Every 50th character is a newline, at indices 49, 99 and so on.
        text += i % 50 == 49 ? "\n" : "字";
    }
    const QString preview = capturePreviewText(text);
    // The preview keeps 160 characters, with each newline turned into a space, as at index 49.
    EXPECT_EQ(preview.size(), 160);
    EXPECT_FALSE(preview.contains(QLatin1Char('\n')));
    EXPECT_EQ(preview.at(49), QLatin1Char(' '));
    // Grapheme clusters, not code units: a family emoji and a flag are one character each.
    EXPECT_EQ(capturePreviewText("👨‍👩‍👧🇨🇳a"), QString::fromUtf8("👨‍👩‍👧🇨🇳a"));
    std::string many;
    for (int i = 0; i < 200; ++i) {
        many += "🇨🇳";
    }
    // Each flag is two regional indicators, each a surrogate pair, so 160 flags are 640 UTF-16
    // code units.
    EXPECT_EQ(capturePreviewText(many).size(), 160 * 4);
}

TEST_F(PanelTest, EscapeClosesAndClickingTheCardKeepsIt)
{
    showAndWait({300, 300}, Selection::selected("保持打开"));
    // The card must be the active window before keys sent through the X server reach it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == controller.panel(); }, 30000));
    test::XTestPointer pointer;
    // A button 1 click at 60 by 12 inside the card's top-left must not close it; only the Escape
    // after it does, so calls holds a single dismiss.
    const QPoint inside = controller.panel()->geometry().topLeft() + QPoint(60, 12);
    pointer.moveTo(inside.x(), inside.y());
    pointer.click(1);
    // Escape arrives after the click: once it is handled, so is the click.
    test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isVisible(); }, 30000));
    EXPECT_EQ(calls, std::vector<std::string>{"dismiss"});

    // The panel takes Escape even with nobody to tell; other keys go on.
    showAndWait({300, 300}, Selection::noSelection());
    auto* panel = controller.panel();
    // Takes the panel's dismiss handler out, leaving nullptr, so Escape has nobody to report to;
    // it is put back before the final dismiss.
    const auto owner = std::exchange(panel->onDismiss, nullptr);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // A new event starts accepted, so it is marked ignored first; being accepted afterwards shows
    // the panel took it.
    escape.ignore();
    QApplication::sendEvent(panel, &escape);
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_TRUE(controller.isVisible()) << "nobody was told";
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(panel, &letter);
    EXPECT_TRUE(controller.isVisible());
    panel->onDismiss = owner;
    controller.dismiss();
}

TEST_F(PanelTest, LosingTheFocusClosesTheCard)
{
    QWidget other;
    // Another window is shown and exposed first, so activating it later takes the focus away from
    // the card.
    other.setGeometry(700, 500, 200, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    showAndWait({300, 300}, Selection::selected("焦点"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == controller.panel(); }, 30000));
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isVisible(); }, 30000));
    EXPECT_EQ(calls, std::vector<std::string>{"dismiss"});
}

TEST_F(PanelTest, StacksAboveTheWordWindows)
{
    // A second panel window placed under the card's position and brought to the front before the
    // card is shown.
    KVTPanelWindow wordWindow(QStringLiteral("KVTFollowPanel"), 12);
    wordWindow.setGeometry(250, 250, 400, 300);
    wordWindow.orderFrontRegardless();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wordWindow));
    showAndWait({300, 300}, Selection::selected("在上面"));

    test::TestXConnection x;
    // The X query tree lists the root's children from bottom to top, so a larger index is higher
    // in the stack.
    auto* tree = xcb_query_tree_reply(x.connection(), xcb_query_tree(x.connection(), x.root()), nullptr);
    ASSERT_NE(tree, nullptr);
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    int card = -1;
    int word = -1;
    for (int i = 0; i < count; ++i) {
        if (children[i] == controller.panel()->winId()) {
            card = i;
        }
        if (children[i] == wordWindow.winId()) {
            word = i;
        }
    }
    // The reply is allocated by xcb and released with free.
    std::free(tree);
    ASSERT_GE(card, 0);
    ASSERT_GE(word, 0);
    EXPECT_GT(card, word) << "bottom to top";
    controller.dismiss();
}

// A window manager forgets the desktop of a withdrawn window: each showing of the card tells it
// again, so after a desktop switch (as a pager asks for it) the card is still on screen.
TEST_F(PanelTest, StaysOnEveryDesktopAfterEachShowing)
{
    const struct Case {
        const char* name;
        // Dismissed and shown again before the desktop switch.
        bool shownAgain;
        // Whether the window manager has withdrawn the card before it is shown again; else it is
        // held still until the card is shown, and withdraws it only then.
        bool withdrawnBeforeShow;
    } cases[] = {
        {"shown for the first time", false, true},
        {"dismissed and shown again", true, true},
        {"dismissed and shown again while the window manager is busy", true, false},
    };
    test::PrivateWindowManager windowManager;
    test::VirtualDesktops desktops;
    // Each road shows the card on desktop 0, optionally dismisses and reshows it, then switches to
    // desktop 1 and expects the card still viewable and on all desktops; switching back to 0
    // readies the next road.
    for (const Case& road : cases) {
        SCOPED_TRACE(road.name);
        showAndWait({300, 300}, Selection::selected("桌面"));
        const auto card = static_cast<xcb_window_t>(controller.panel()->winId());
        if (road.shownAgain) {
            std::optional<test::HeldWindowManager> held;
            if (!road.withdrawnBeforeShow) {
                held.emplace();
            }
            controller.dismiss();
            if (road.withdrawnBeforeShow) {
                // In this road the reshow waits until the window manager has finished withdrawing
                // the card.
                ASSERT_TRUE(QTest::qWaitFor([&] { return !desktops.isViewable(card); }, 30000));
                ASSERT_TRUE(desktops.fence());
            }
            controller.show({300, 300}, Selection::selected("桌面"));
            // Releasing the held window manager only after show means the withdraw is handled once
            // the card has already been shown again.
            held.reset();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.panel()));
        }
        ASSERT_TRUE(desktops.switchTo(1));
        EXPECT_TRUE(controller.isVisible());
        EXPECT_TRUE(desktops.isViewable(card)) << "still on screen on another desktop";
        EXPECT_EQ(desktops.desktopOf(card), test::VirtualDesktops::allDesktops);
        controller.dismiss();
        ASSERT_TRUE(desktops.switchTo(0));
    }
}

TEST_F(PanelTest, DrawsEveryState)
{
    const struct {
        const char* name;
        Selection selection;
    } states[] = {
        {"card-selected",
            Selection::selected("澄屿快捷收集会把这段选中的文字加入收集本，\n预览最多两行，"
                                "超出的部分以省略号结尾。The quick brown fox jumps over the lazy dog.")},
        {"card-permission", Selection::permissionRequired()},
        {"card-no-selection", Selection::noSelection()},
        {"card-unavailable", Selection::unavailable()},
        {"card-too-long", Selection::tooLong()},
    };
    // Each state gets its own png named after it and is dismissed before the next show; the long
    // selected text, with a newline, fills the two-line preview.
    for (const auto& state : states) {
        showAndWait({200, 200}, state.selection);
        writeScreenshot(QString::fromLatin1(state.name));
        controller.dismiss();
    }
}

} // namespace
} // namespace tovrin
