#include "RuntimeHarness.h"

#include "app/tray/ApplicationMenus.h"
#include "app/tray/StatusMenu.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QSystemTrayIcon>

#include <utility>

namespace tovrin::test {
namespace {

const QString icons = QStringLiteral(TOVRIN_SOURCE_RESOURCES "/icons");

class StatusMenuTest : public RuntimeTest {
protected:
    RuntimeHarness& started()
    {
        HarnessOptions options;
        options.settingsFile = slowRotation();
        RuntimeHarness& h = make(options);
        h.startAndSettle();
        return h;
    }
};

QStringList titles(const QMenu& menu)
{
    QStringList result;
    for (const QAction* action : menu.actions()) {
        result.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return result;
}

TEST_F(StatusMenuTest, TheSevenCommandsFollowTheRuntimesState)
{
    RuntimeHarness& h = started();
    StatusMenu tray(*h, SymbolIcons(icons));
    int opened = 0;
    int quits = 0;
    tray.onOpenMainWindow = [&] { ++opened; };
    tray.onQuit = [&] { ++quits; };
    EXPECT_EQ(titles(*tray.menu()),
        (QStringList{QStringLiteral("打开澄屿"), QStringLiteral("-"), QStringLiteral("暂停轮换"),
            QStringLiteral("隐藏跟随词卡"), QStringLiteral("隐藏悬浮窗和跟随窗"), QStringLiteral("-"),
            QStringLiteral("客户端设置…"), QStringLiteral("退出登录"), QStringLiteral("-"),
            QStringLiteral("退出客户端")}));
    for (const QAction* action : tray.menu()->actions()) {
        EXPECT_TRUE(action->isSeparator() || !action->icon().isNull()) << action->text().toStdString();
    }
    tray.menu()->adjustSize();
    const QString shot = QCoreApplication::applicationDirPath() + QStringLiteral("/tray-menu.png");
    EXPECT_TRUE(tray.menu()->grab().save(shot)) << shot.toStdString();

    // Each toggle changes the runtime, and the title follows without reopening the menu.
    tray.action(StatusMenu::Item::togglePause)->trigger();
    EXPECT_TRUE(h->settings().paused);
    EXPECT_EQ(tray.action(StatusMenu::Item::togglePause)->text(), QStringLiteral("继续轮换"));
    tray.action(StatusMenu::Item::togglePause)->trigger();
    EXPECT_EQ(tray.action(StatusMenu::Item::togglePause)->text(), QStringLiteral("暂停轮换"));

    tray.action(StatusMenu::Item::toggleFollowCard)->trigger();
    EXPECT_FALSE(h->settings().floatingWindowEnabled);
    EXPECT_EQ(tray.action(StatusMenu::Item::toggleFollowCard)->text(), QStringLiteral("显示跟随词卡"));

    tray.action(StatusMenu::Item::toggleAllWindows)->trigger();
    EXPECT_TRUE(h->allWindowsHidden());
    EXPECT_EQ(tray.action(StatusMenu::Item::toggleAllWindows)->text(), QStringLiteral("显示悬浮窗和跟随窗"));
    tray.action(StatusMenu::Item::toggleAllWindows)->trigger();
    EXPECT_FALSE(h->allWindowsHidden());

    tray.action(StatusMenu::Item::openMain)->trigger();
    tray.action(StatusMenu::Item::quit)->trigger();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(quits, 1);
}

// A left click on the icon opens the same menu a right click opens (Qt shows that one itself, as
// the icon's context menu); other clicks open nothing.
TEST_F(StatusMenuTest, ALeftClickOnTheIconOpensTheMenu)
{
    RuntimeHarness& h = started();
    StatusMenu tray(*h, SymbolIcons(icons));
    tray.show();
    ASSERT_EQ(tray.trayIcon()->contextMenu(), tray.menu());
    struct Case {
        const char* name;
        QSystemTrayIcon::ActivationReason reason;
        bool opens;
    };
    const Case cases[] = {
        {"left click", QSystemTrayIcon::Trigger, true},
        {"double click", QSystemTrayIcon::DoubleClick, false},
        {"middle click", QSystemTrayIcon::MiddleClick, false},
        {"right click (the context menu shows by itself)", QSystemTrayIcon::Context, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(tray.menu()->isVisible());
        Q_EMIT tray.trayIcon()->activated(c.reason);
        if (c.opens) {
            EXPECT_TRUE(waitUntil([&] { return tray.menu()->isVisible(); }));
            EXPECT_EQ(titles(*tray.menu()).first(), QStringLiteral("打开澄屿"));
        } else {
            settle();
            EXPECT_FALSE(tray.menu()->isVisible());
        }
        tray.menu()->hide();
    }
}

// The drawn image of an icon, to tell two icons apart.
QImage image(const QIcon& icon)
{
    return icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST_F(StatusMenuTest, EachStateShowsItsSymbolAndEveryItemActs)
{
    RuntimeHarness& h = started();
    const SymbolIcons symbols(icons);
    StatusMenu tray(*h, symbols);
    int settingsOpened = 0;
    tray.onOpenClientSettings = [&] { ++settingsOpened; };

    const auto symbolOf = [&](StatusMenu::Item item) { return image(tray.action(item)->icon()); };
    const auto expectSymbols = [&](const char* pause, const char* follow, const char* all) {
        const struct {
            StatusMenu::Item item;
            const char* symbol;
        } rows[] = {
            {StatusMenu::Item::openMain, "macwindow"},
            {StatusMenu::Item::togglePause, pause},
            {StatusMenu::Item::toggleFollowCard, follow},
            {StatusMenu::Item::toggleAllWindows, all},
            {StatusMenu::Item::clientSettings, "gearshape"},
            {StatusMenu::Item::logout, "rectangle.portrait.and.arrow.right"},
            {StatusMenu::Item::quit, "power"},
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(tray.action(row.item)->text().toStdString());
            const QImage expected = image(symbols.icon(QString::fromUtf8(row.symbol)));
            ASSERT_FALSE(expected.isNull()) << row.symbol;
            EXPECT_EQ(symbolOf(row.item), expected) << "expected " << row.symbol;
        }
    };
    // Each state's two symbols are told apart, so that the checks below can fail.
    for (const auto& [one, other] : {std::pair{"pause.fill", "play.fill"}, std::pair{"eye", "eye.slash"},
             std::pair{"rectangle.stack.badge.minus", "rectangle.stack"}}) {
        EXPECT_NE(image(symbols.icon(QString::fromUtf8(one))), image(symbols.icon(QString::fromUtf8(other))))
            << one << " and " << other;
    }

    expectSymbols("pause.fill", "eye", "rectangle.stack.badge.minus");
    tray.action(StatusMenu::Item::togglePause)->trigger();
    tray.action(StatusMenu::Item::toggleFollowCard)->trigger();
    tray.action(StatusMenu::Item::toggleAllWindows)->trigger();
    ASSERT_TRUE(h->settings().paused);
    ASSERT_FALSE(h->settings().floatingWindowEnabled);
    ASSERT_TRUE(h->allWindowsHidden());
    expectSymbols("play.fill", "eye.slash", "rectangle.stack");
    tray.action(StatusMenu::Item::toggleFollowCard)->trigger();
    tray.action(StatusMenu::Item::toggleAllWindows)->trigger();
    expectSymbols("play.fill", "eye", "rectangle.stack.badge.minus");

    tray.action(StatusMenu::Item::clientSettings)->trigger();
    EXPECT_EQ(settingsOpened, 1);

    // "退出登录": signed out at once, paused, an explicit login required; the feed's answer follows.
    tray.action(StatusMenu::Item::togglePause)->trigger();
    ASSERT_FALSE(h->settings().paused);
    tray.action(StatusMenu::Item::logout)->trigger();
    EXPECT_EQ(h->currentWord(), WordDisplay::signedOut());
    EXPECT_TRUE(h->settings().paused);
    EXPECT_EQ(h->settings().requiresExplicitLogin, true);
    EXPECT_TRUE(waitUntil([&] { return h->statusText() == QStringLiteral("已退出当前电脑账号，请重新登录。"); }));
    EXPECT_EQ(tray.action(StatusMenu::Item::togglePause)->text(), QStringLiteral("继续轮换"));
    expectSymbols("play.fill", "eye", "rectangle.stack.badge.minus");
}

TEST_F(StatusMenuTest, WithoutATrayTheIconWaitsAndTheWindowMenusCarryTheCommands)
{
    RuntimeHarness& h = started();
    StatusMenu tray(*h, SymbolIcons(icons));
    tray.show();
    // The test display has no status area: the icon is asked for and waits, nothing is shown,
    // and nothing fails.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "the test display has a tray";
    EXPECT_TRUE(tray.trayIcon()->isVisible());
    EXPECT_FALSE(tray.isShown());

    QMainWindow window;
    ApplicationMenus menus(*window.menuBar(), *h);
    int settingsOpened = 0;
    menus.onOpenClientSettings = [&] { ++settingsOpened; };
    struct Case {
        ApplicationMenus::Item item;
        QString title;
        QKeySequence shortcut;
    };
    const Case cases[] = {
        {ApplicationMenus::Item::clientSettings, QStringLiteral("客户端设置…"), QKeySequence(QStringLiteral("Ctrl+,"))},
        {ApplicationMenus::Item::logout, QStringLiteral("退出登录"), QKeySequence()},
        {ApplicationMenus::Item::quit, QStringLiteral("退出客户端"), QKeySequence(QStringLiteral("Ctrl+Q"))},
        {ApplicationMenus::Item::previous, QStringLiteral("上一个"), QKeySequence(QStringLiteral("Ctrl+Alt+Left"))},
        {ApplicationMenus::Item::next, QStringLiteral("下一个"), QKeySequence(QStringLiteral("Ctrl+Alt+Right"))},
        {ApplicationMenus::Item::togglePause, QStringLiteral("暂停轮换"), QKeySequence(QStringLiteral("Ctrl+Alt+P"))},
        {ApplicationMenus::Item::toggleFollowCard, QStringLiteral("显示或隐藏跟随窗"),
            QKeySequence(QStringLiteral("Ctrl+Alt+H"))},
        {ApplicationMenus::Item::toggleFollowCursor, QStringLiteral("跟随或固定主词窗"), QKeySequence()},
        {ApplicationMenus::Item::toggleAllWindows, QStringLiteral("隐藏悬浮窗和跟随窗"), QKeySequence()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        EXPECT_EQ(menus.action(c.item)->text(), c.title);
        EXPECT_EQ(menus.action(c.item)->shortcut(), c.shortcut);
    }
    const bool pausedBefore = h->settings().paused;
    menus.action(ApplicationMenus::Item::togglePause)->trigger();
    EXPECT_NE(h->settings().paused, pausedBefore);
    EXPECT_EQ(menus.action(ApplicationMenus::Item::togglePause)->text(),
        h->settings().paused ? QStringLiteral("继续轮换") : QStringLiteral("暂停轮换"));
    menus.action(ApplicationMenus::Item::toggleAllWindows)->trigger();
    EXPECT_TRUE(h->allWindowsHidden());
    EXPECT_EQ(menus.action(ApplicationMenus::Item::toggleAllWindows)->text(), QStringLiteral("显示悬浮窗和跟随窗"));
    EXPECT_EQ(menus.action(ApplicationMenus::Item::togglePause)->text(),
        h->settings().paused ? QStringLiteral("继续轮换") : QStringLiteral("暂停轮换"));
    menus.action(ApplicationMenus::Item::clientSettings)->trigger();
    EXPECT_EQ(settingsOpened, 1);
    const bool followedBefore = h->settings().followCursor;
    menus.action(ApplicationMenus::Item::toggleFollowCursor)->trigger();
    EXPECT_NE(h->settings().followCursor, followedBefore);
}

} // namespace
} // namespace tovrin::test
