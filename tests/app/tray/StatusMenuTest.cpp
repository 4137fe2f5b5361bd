/*
 * Tests the tray menu and the window menu bar against a running application harness. Each test
 * starts the runtime through the fixture, builds a StatusMenu or ApplicationMenus on it, and
 * checks titles, icons, shortcuts and what triggering each action does to the runtime's settings
 * and window state. LateTray is a bare XCB client that takes the tray selection on the test
 * display only after the menu's icon has been shown. That lets the last test see the icon dock
 * with no tray present at the start. Clicks on the icon are simulated by emitting its activated
 * signal, and icons are compared by their drawn pixels.
 */
#include "RuntimeHarness.h"

#include "app/tray/ApplicationMenus.h"
#include "app/tray/StatusMenu.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QtCore/qtestsupport_core.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tovrin::test {
namespace {

// Adjacent literals are concatenated, so TOVRIN_SOURCE_RESOURCES must expand to a string literal;
// this is the folder every SymbolIcons here is loaded from.
const QString icons = QStringLiteral(TOVRIN_SOURCE_RESOURCES "/icons");

// A tray that appears on the test display: it owns the tray selection of the display's screen
// and announces itself on the root window, as the system-tray protocol asks, and notes the
// windows that ask it to dock them.
class LateTray {
public:
    LateTray()
    {
        // xcb_connect fills this with the display's default screen, which picks both the root
        // window and the selection name below.
        int screenNumber = 0;
        // A null name connects to the display named by the DISPLAY environment variable.
        connection_ = xcb_connect(nullptr, &screenNumber);
        // xcb_connect returns a connection object even on failure, and it must still be released
        // before throwing, since the destructor does not run for a constructor that throws.
        if (xcb_connection_has_error(connection_)) {
            xcb_disconnect(connection_);
            throw std::runtime_error("cannot connect to the test display");
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        // The roots iterator starts at screen 0; step forward to the default screen.
        for (int i = 0; i < screenNumber; ++i) {
            xcb_screen_next(&screens);
        }
        const xcb_window_t root = screens.data->root;
        window_ = xcb_generate_id(connection_);
        // A 1x1 input-only window, never mapped: it exists only to own the selection and to name
        // the tray in the announcement.
        xcb_create_window(connection_, 0, window_, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
            XCB_COPY_FROM_PARENT, 0, nullptr);
        // The selection is per screen, e.g. screen 0 gives _NET_SYSTEM_TRAY_S0.
        const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber));
        // Kept so dockRequests can tell tray opcode messages from other client messages.
        opcode_ = atom("_NET_SYSTEM_TRAY_OPCODE");
        // Owning this selection is what makes the tray exist for clients that look for one.
        xcb_set_selection_owner(connection_, window_, selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t announcement{};
        announcement.response_type = XCB_CLIENT_MESSAGE;
        announcement.format = 32;
        announcement.window = root;
        announcement.type = atom("MANAGER");
        announcement.data.data32[0] = XCB_CURRENT_TIME;
        announcement.data.data32[1] = selection;
        announcement.data.data32[2] = window_;
        // Sent to the root with the structure-notify mask, where clients waiting for a tray listen
        // for MANAGER; data32 holds the timestamp, the selection atom and the owner window.
        xcb_send_event(
            connection_, 0, root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&announcement));
        // Nothing here waits for a reply, so without the flush the requests could stay in the
        // client's buffer and the tray would never appear.
        xcb_flush(connection_);
    }
    ~LateTray() { xcb_disconnect(connection_); }
    LateTray(const LateTray&) = delete;
    LateTray& operator=(const LateTray&) = delete;

    // The windows that have asked to be docked so far.
    const std::vector<xcb_window_t>& dockRequests()
    {
        // Drains only what has already arrived, without blocking; each call adds to requests_, so
        // the returned list is cumulative over the tray's life.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            // Masking with 0x7f clears the bit X sets on events delivered by SendEvent, which is
            // how dock requests arrive.
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                // SYSTEM_TRAY_REQUEST_DOCK is opcode 0.
                if (message->type == opcode_ && message->data.data32[1] == 0) {
                    // data32[2] is the window asking to be docked.
                    requests_.push_back(message->data.data32[2]);
                }
            }
            // XCB allocates each event with malloc, and the caller must free it.
            std::free(event);
        }
        return requests_;
    }

private:
    xcb_atom_t atom(const std::string& name)
    {
        // A blocking round trip; only_if_exists is 0, so the server creates the atom if it does
        // not have it yet.
        auto* reply = xcb_intern_atom_reply(connection_,
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
        // A failed request gives a null reply, and the result is then XCB_ATOM_NONE instead of a
        // dereference of null.
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }

    // Owned: closed in the destructor, which also lets the server destroy window_ and drop the
    // selection; copying is deleted so it is never closed twice.
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_atom_t opcode_ = XCB_ATOM_NONE;
    // Every dock request seen so far, in arrival order; duplicates are kept.
    std::vector<xcb_window_t> requests_;
};

class StatusMenuTest : public RuntimeTest {
protected:
    // Builds the harness with the slowRotation() settings file and starts it, returning after
    // startAndSettle, so each test begins from a settled runtime.
    RuntimeHarness& started()
    {
        HarnessOptions options;
        options.settingsFile = slowRotation();
        RuntimeHarness& h = make(options);
        h.startAndSettle();
        return h;
    }
};

// Separators become "-", so an expected list can spell out the menu's layout, including where the
// separators fall.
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
    // Ten entries: seven commands and three separators, in the menu's order.
    EXPECT_EQ(titles(*tray.menu()),
        (QStringList{QStringLiteral("打开澄屿"), QStringLiteral("-"), QStringLiteral("暂停轮换"),
            QStringLiteral("隐藏跟随词卡"), QStringLiteral("隐藏悬浮窗和跟随窗"), QStringLiteral("-"),
            QStringLiteral("客户端设置…"), QStringLiteral("退出登录"), QStringLiteral("-"),
            QStringLiteral("退出客户端")}));
    for (const QAction* action : tray.menu()->actions()) {
        // Separators carry no icon, but every command must have one.
        EXPECT_TRUE(action->isSeparator() || !action->icon().isNull()) << action->text().toStdString();
    }
    // Lays the menu out at its final size before grabbing, so the image saved beside the test
    // binary shows the whole menu; save returns false if the file cannot be written.
    tray.menu()->adjustSize();
    const QString shot = QCoreApplication::applicationDirPath() + QStringLiteral("/tray-menu.png");
    EXPECT_TRUE(tray.menu()->grab().save(shot)) << shot.toStdString();

    // Each toggle changes the runtime, and the title follows without reopening the menu.
    tray.action(StatusMenu::Item::togglePause)->trigger();
    // The setting is read right after the trigger, with no wait, so the change must happen
    // synchronously.
    EXPECT_TRUE(h->settings().paused);
    EXPECT_EQ(tray.action(StatusMenu::Item::togglePause)->text(), QStringLiteral("继续轮换"));
    tray.action(StatusMenu::Item::togglePause)->trigger();
    EXPECT_EQ(tray.action(StatusMenu::Item::togglePause)->text(), QStringLiteral("暂停轮换"));

    tray.action(StatusMenu::Item::toggleFollowCard)->trigger();
    // The follow card toggle is checked through floatingWindowEnabled, which the first trigger
    // turns off.
    EXPECT_FALSE(h->settings().floatingWindowEnabled);
    EXPECT_EQ(tray.action(StatusMenu::Item::toggleFollowCard)->text(), QStringLiteral("显示跟随词卡"));

    tray.action(StatusMenu::Item::toggleAllWindows)->trigger();
    EXPECT_TRUE(h->allWindowsHidden());
    EXPECT_EQ(tray.action(StatusMenu::Item::toggleAllWindows)->text(), QStringLiteral("显示悬浮窗和跟随窗"));
    tray.action(StatusMenu::Item::toggleAllWindows)->trigger();
    EXPECT_FALSE(h->allWindowsHidden());

    // These two only call the callbacks set above, so each counter must reach exactly one.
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
    // The right-click path is Qt's own, so this only checks that the context menu is this same
    // menu.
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
        // Each case starts with the menu closed; the hide at the end of the loop keeps that true
        // for the next case.
        ASSERT_FALSE(tray.menu()->isVisible());
        // Emitting the signal stands in for the click itself, which needs no tray on the display.
        Q_EMIT tray.trayIcon()->activated(c.reason);
        if (c.opens) {
            // Waits for the menu to become visible instead of checking at once, then identifies it
            // as the tray menu by its first title.
            EXPECT_TRUE(waitUntil([&] { return tray.menu()->isVisible(); }));
            EXPECT_EQ(titles(*tray.menu()).first(), QStringLiteral("打开澄屿"));
        } else {
            // Lets pending events run first, so a menu that opened late would still be caught as
            // visible.
            settle();
            EXPECT_FALSE(tray.menu()->isVisible());
        }
        tray.menu()->hide();
    }
}

// The drawn image of an icon, to tell two icons apart.
QImage image(const QIcon& icon)
{
    // A fixed size and a single pixel format, so two icons compare equal only when their drawn
    // pixels match.
    return icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST_F(StatusMenuTest, EachStateShowsItsSymbolAndEveryItemActs)
{
    RuntimeHarness& h = started();
    const SymbolIcons symbols(icons);
    StatusMenu tray(*h, symbols);
    int settingsOpened = 0;
    tray.onOpenClientSettings = [&] { ++settingsOpened; };

    // Reads what the action shows now, afresh on every call.
    const auto symbolOf = [&](StatusMenu::Item item) { return image(tray.action(item)->icon()); };
    // Takes the expected symbol of each of the three toggles; the other four items always expect
    // the same symbol.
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
            // Two null images would compare equal, so a symbol that fails to load must stop the
            // check instead of passing it.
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

    // The starting state: running, follow card shown, windows shown.
    expectSymbols("pause.fill", "eye", "rectangle.stack.badge.minus");
    tray.action(StatusMenu::Item::togglePause)->trigger();
    tray.action(StatusMenu::Item::toggleFollowCard)->trigger();
    tray.action(StatusMenu::Item::toggleAllWindows)->trigger();
    ASSERT_TRUE(h->settings().paused);
    ASSERT_FALSE(h->settings().floatingWindowEnabled);
    ASSERT_TRUE(h->allWindowsHidden());
    // All three toggles are flipped, and each of their symbols changes.
    expectSymbols("play.fill", "eye.slash", "rectangle.stack");
    tray.action(StatusMenu::Item::toggleFollowCard)->trigger();
    tray.action(StatusMenu::Item::toggleAllWindows)->trigger();
    // Flipping two back restores their symbols, while pause stays flipped.
    expectSymbols("play.fill", "eye", "rectangle.stack.badge.minus");

    tray.action(StatusMenu::Item::clientSettings)->trigger();
    EXPECT_EQ(settingsOpened, 1);

    // "退出登录": signed out at once, paused, an explicit login required; the feed's answer follows.
    tray.action(StatusMenu::Item::togglePause)->trigger();
    // Pause is turned off first, so the pause that logout sets can be seen.
    ASSERT_FALSE(h->settings().paused);
    tray.action(StatusMenu::Item::logout)->trigger();
    // Signing out shows at once in the current word, before any answer from the feed.
    EXPECT_EQ(h->currentWord(), WordDisplay::signedOut());
    EXPECT_TRUE(h->settings().paused);
    EXPECT_EQ(h->settings().requiresExplicitLogin, true);
    // The status text comes later, so it is waited for.
    EXPECT_TRUE(waitUntil([&] { return h->statusText() == QStringLiteral("已退出当前电脑账号，请重新登录。"); }));
    // The pause title and symbol follow the pause that logout set, with no toggle from the menu.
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
    // The icon counts as visible because it was asked for, though isShown stays false with no tray
    // to dock in.
    EXPECT_TRUE(tray.trayIcon()->isVisible());
    EXPECT_FALSE(tray.isShown());

    // Only a host for the menu bar that the application menus are built into; it is never shown.
    QMainWindow window;
    ApplicationMenus menus(*window.menuBar(), *h);
    int settingsOpened = 0;
    menus.onOpenClientSettings = [&] { ++settingsOpened; };
    struct Case {
        ApplicationMenus::Item item;
        QString title;
        QKeySequence shortcut;
    };
    // An empty QKeySequence means the item has no shortcut.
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
    // Compared against the state before, so the check holds whatever the settings file starts
    // with.
    const bool pausedBefore = h->settings().paused;
    menus.action(ApplicationMenus::Item::togglePause)->trigger();
    EXPECT_NE(h->settings().paused, pausedBefore);
    // The title names what the next trigger will do.
    EXPECT_EQ(menus.action(ApplicationMenus::Item::togglePause)->text(),
        h->settings().paused ? QStringLiteral("继续轮换") : QStringLiteral("暂停轮换"));
    menus.action(ApplicationMenus::Item::toggleAllWindows)->trigger();
    EXPECT_TRUE(h->allWindowsHidden());
    EXPECT_EQ(menus.action(ApplicationMenus::Item::toggleAllWindows)->text(), QStringLiteral("显示悬浮窗和跟随窗"));
    // Hiding all windows leaves the pause title as it was.
    EXPECT_EQ(menus.action(ApplicationMenus::Item::togglePause)->text(),
        h->settings().paused ? QStringLiteral("继续轮换") : QStringLiteral("暂停轮换"));
    menus.action(ApplicationMenus::Item::clientSettings)->trigger();
    EXPECT_EQ(settingsOpened, 1);
    // The follow-cursor item is checked the same relative way.
    const bool followedBefore = h->settings().followCursor;
    menus.action(ApplicationMenus::Item::toggleFollowCursor)->trigger();
    EXPECT_NE(h->settings().followCursor, followedBefore);
}

TEST_F(StatusMenuTest, ATrayThatAppearsLaterGetsTheIconAtOnce)
{
    RuntimeHarness& h = started();
    StatusMenu menu(*h, SymbolIcons(icons));
    menu.show();
    // Guards the premise: with a tray already present, the test would prove nothing.
    ASSERT_FALSE(menu.isShown()) << "the test display has a tray";
    // Nothing looks for a tray on a timer (one that did would come far later than this wait):
    // the icon is docked as the tray announces itself.
    LateTray tray;
    // qWaitFor keeps Qt's event loop running so the application can react to the announcement,
    // while each poll drains the tray's incoming events; it gives up after 20000 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tray.dockRequests().empty(); }, 20000));
    // Exactly one request: the icon docks once and not again on later events.
    EXPECT_EQ(tray.dockRequests().size(), 1u);
    // isShown turns true once the tray exists.
    EXPECT_TRUE(menu.isShown());
}

} // namespace
} // namespace tovrin::test
