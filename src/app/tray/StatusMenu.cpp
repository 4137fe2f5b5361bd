/*
 * Owns the tray icon and its menu, and routes each menu command to the runtime or to a callback.
 * build() creates the seven actions with the fixed titles and icons. refresh() sets the three
 * titles and icons that depend on the paused flag, the follow-card setting and whether all windows
 * are hidden, and it runs again on each runtime change. show() puts the icon up and, where no tray
 * exists yet, waits for a screen to be added to try again.
 */
#include "app/tray/StatusMenu.h"

#include "app/AppRuntime.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace tovrin {

StatusMenu::StatusMenu(AppRuntime& runtime, SymbolIcons icons, QObject* parent)
    : QObject(parent)
    , runtime_(runtime)
    , icons_(std::move(icons))
    , menu_(std::make_unique<QMenu>())
    , tray_(std::make_unique<QSystemTrayIcon>())
{
    // build() must run before refresh(), which writes into the actions that build() creates.
    build();
    refresh();
    tray_->setIcon(icons_.icon(QStringLiteral("character.book.closed")));
    tray_->setToolTip(QStringLiteral("澄屿"));
    tray_->setContextMenu(menu_.get());
    // A right click shows the context menu by itself; a left click shows the same menu.
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            popUpMenu();
        }
    });
    connect(&runtime_, &AppRuntime::settingsChanged, this, &StatusMenu::refresh);
    connect(&runtime_, &AppRuntime::allWindowsHiddenChanged, this, &StatusMenu::refresh);
}

StatusMenu::~StatusMenu() = default;

QAction* StatusMenu::action(Item item) const
{
    return actions_[int(item)];
}

bool StatusMenu::isShown() const
{
    // Both conditions are needed: a shown icon is not visible when the desktop has no tray.
    return tray_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void StatusMenu::build()
{
    // Adds an untitled action to the menu; its title and icon are set further below or in
    // refresh().
    auto add = [this](Item item, std::function<void()> run) {
        QAction* action = menu_->addAction(QString());
        connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
        actions_[int(item)] = action;
    };
    add(Item::openMain, [this] {
        if (onOpenMainWindow) {
            onOpenMainWindow();
        }
    });
    menu_->addSeparator();
    add(Item::togglePause, [this] { runtime_.togglePause(); });
    add(Item::toggleFollowCard, [this] { runtime_.toggleFloatingWindow(); });
    add(Item::toggleAllWindows, [this] {
        if (runtime_.allWindowsHidden()) {
            runtime_.restoreAllWindows();
        } else {
            runtime_.hideAllWindows();
        }
    });
    menu_->addSeparator();
    add(Item::clientSettings, [this] {
        if (onOpenClientSettings) {
            onOpenClientSettings();
        }
    });
    add(Item::logout, [this] { runtime_.logout(); });
    menu_->addSeparator();
    add(Item::quit, [this] {
        if (onQuit) {
            onQuit();
        }
    });
    action(Item::openMain)->setText(QStringLiteral("打开澄屿"));
    action(Item::openMain)->setIcon(icons_.icon(QStringLiteral("macwindow")));
    action(Item::clientSettings)->setText(QStringLiteral("客户端设置…"));
    action(Item::clientSettings)->setIcon(icons_.icon(QStringLiteral("gearshape")));
    action(Item::logout)->setText(QStringLiteral("退出登录"));
    action(Item::logout)->setIcon(icons_.icon(QStringLiteral("rectangle.portrait.and.arrow.right")));
    action(Item::quit)->setText(QStringLiteral("退出客户端"));
    action(Item::quit)->setIcon(icons_.icon(QStringLiteral("power")));
    // Every slot is filled by now, since build adds all seven commands before this loop.
    for (QAction* each : actions_) {
        each->setIconVisibleInMenu(true);
    }
}

void StatusMenu::refresh()
{
    // Each flag picks both the title and the icon of its action; for example, paused gives the
    // resume title with the play icon.
    const bool paused = runtime_.settings().paused;
    const bool followCard = runtime_.settings().floatingWindowEnabled;
    const bool hidden = runtime_.allWindowsHidden();
    action(Item::togglePause)->setText(paused ? QStringLiteral("继续轮换") : QStringLiteral("暂停轮换"));
    action(Item::togglePause)
        ->setIcon(icons_.icon(paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill")));
    action(Item::toggleFollowCard)
        ->setText(followCard ? QStringLiteral("隐藏跟随词卡") : QStringLiteral("显示跟随词卡"));
    action(Item::toggleFollowCard)
        ->setIcon(icons_.icon(followCard ? QStringLiteral("eye") : QStringLiteral("eye.slash")));
    action(Item::toggleAllWindows)
        ->setText(hidden ? QStringLiteral("显示悬浮窗和跟随窗") : QStringLiteral("隐藏悬浮窗和跟随窗"));
    action(Item::toggleAllWindows)
        ->setIcon(
            icons_.icon(hidden ? QStringLiteral("rectangle.stack") : QStringLiteral("rectangle.stack.badge.minus")));
}

void StatusMenu::popUpMenu()
{
    // Below the icon where the tray tells where it is, else at the pointer.
    const QRect icon = tray_->geometry();
    // geometry() is invalid where the platform does not report where the icon is.
    menu_->popup(icon.isValid() ? icon.bottomLeft() : QCursor::pos());
}

void StatusMenu::show()
{
    // On X11 Qt puts the icon into a tray that appears later by itself: it hears the tray's
    // announcement on the root window, so nothing here looks for one on a timer. (Whether the
    // desktop's status-notifier service is used Qt decides once, as the program starts.) The
    // icon is installed again when a screen is added.
    tray_->show();
    // Remembered so that tryShow() knows whether the icon still needs to be installed again.
    availableAtShow_ = QSystemTrayIcon::isSystemTrayAvailable();
    if (!availableAtShow_) {
        // UniqueConnection keeps repeated show() calls from connecting tryShow more than once.
        connect(qobject_cast<QGuiApplication*>(QCoreApplication::instance()), &QGuiApplication::screenAdded, this,
            &StatusMenu::tryShow, Qt::UniqueConnection);
    }
}

void StatusMenu::tryShow()
{
    // There is nothing to do when the tray was there already or is still missing; the connection
    // stays, and the next added screen tries again.
    if (availableAtShow_ || !QSystemTrayIcon::isSystemTrayAvailable()) {
        return;
    }
    availableAtShow_ = true;
    // Hiding and showing again installs the icon into the tray that has now appeared; the flag is
    // set first, so later screens do not repeat this.
    tray_->hide();
    tray_->show();
}

} // namespace tovrin
