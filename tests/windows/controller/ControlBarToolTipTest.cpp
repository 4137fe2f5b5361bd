#include "windows/FloatingPanelController.h"

#include "ControllerTestSupport.h"
#include "windows/FloatingControlView.h"

#include <QGuiApplication>
#include <QScreen>
#include <QToolTip>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrin {
namespace {

using test::ControllerTest;

// Rests the pointer on `widget` and waits until Qt shows `expected` as the tooltip there.
[[nodiscard]] testing::AssertionResult hoverShows(
    test::XTestPointer& pointer, const QWidget* widget, QPoint at, const QString& expected)
{
    const QPoint global = widget->mapToGlobal(at);
    // Off and onto the widget, so that Qt sees the pointer come to rest on it.
    pointer.moveTo(global.x() - 1, global.y());
    pointer.moveTo(global.x(), global.y());
    const bool shown = QTest::qWaitFor([&] { return QToolTip::isVisible() && QToolTip::text() == expected; }, 30000);
    if (shown) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "shown: " << (QToolTip::isVisible() ? "\"" : "nothing ")
                                       << (QToolTip::isVisible() ? QToolTip::text().toStdString() + "\"" : "");
}

// The word windows never take the focus; their tooltips show all the same, as their layouts say.
TEST_F(ControllerTest, ControlBarToolTipsShowWhileAnotherWindowIsActive)
{
    auto& c = make();
    AppSettings settings;
    settings.displayMode = FloatingDisplayMode::twoLine;
    settings.floatingWindowEnabled = false;
    settings.followCursor = false;
    c.apply(settings);
    c.show(word("serendipity"), false, true);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(c.floatingPanel()->isVisible());
    // Another program has the focus, as it mostly has.
    test::OtherWindow other({0, 400, 300, 200});
    ASSERT_TRUE(other.activate());
    ASSERT_EQ(QGuiApplication::focusWindow(), nullptr);

    FloatingControlView* view = c.floatingView();
    const auto& buttons = view->barButtons();
    const auto centre = [](const QWidget* widget) { return widget->rect().center(); };
    // Compact: the five control buttons name the product, the look-up says what it does, and the
    // bar's empty ends (the grip takes no pointer events) are the window's own "Zentrovia".
    for (int index = 0; index < 5; ++index) {
        EXPECT_TRUE(hoverShows(pointer, buttons[index], centre(buttons[index]), QStringLiteral("澄屿")))
            << "compact button " << index;
    }
    EXPECT_TRUE(hoverShows(
        pointer, view->barLookupButton(), centre(view->barLookupButton()), QStringLiteral("查询当前单词或词组")));
    EXPECT_TRUE(hoverShows(pointer, view->barDragHandle(), centre(view->barDragHandle()), QStringLiteral("Zentrovia")));
    // The tip's window is reused for the new text: on screen once it has been painted.
    QTest::qWait(500);
    test::saveScreenshot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), "control-bar-compact-tooltip");

    // Expanded (split with the card on), paused: each button its own help text.
    settings.displayMode = FloatingDisplayMode::split;
    settings.floatingWindowEnabled = true;
    settings.paused = true;
    c.apply(settings);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->article()->isVisible(); }, 30000));
    const char* const help[] = {"打开主界面", "上一个", "继续轮换", "下一个", "隐藏跟随窗", "查询当前单词或词组"};
    for (int index = 0; index < 6; ++index) {
        EXPECT_TRUE(hoverShows(pointer, buttons[index], centre(buttons[index]), QString::fromUtf8(help[index])))
            << "expanded button " << index;
    }
    const QWidget* speak = view->article()->speakButton();
    ASSERT_TRUE(speak->isVisible());
    EXPECT_TRUE(hoverShows(pointer, speak, centre(speak), QStringLiteral("系统发音")));
    QTest::qWait(500);
    test::saveScreenshot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), "control-bar-expanded-tooltip");

    settings.paused = false;
    c.apply(settings);
    EXPECT_TRUE(hoverShows(pointer, buttons[2], centre(buttons[2]), QStringLiteral("暂停轮换")));
}

} // namespace
} // namespace tovrin
