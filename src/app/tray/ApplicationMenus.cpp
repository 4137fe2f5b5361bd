/*
 * Builds the two menu-bar menus of commands on the runtime and keeps two of their titles current.
 * The constructor creates every action through one helper that records it by command, so action()
 * can find it later. The pause and all-windows actions start without a title; refresh() fills them
 * at once and again whenever the runtime reports a settings or hidden-windows change.
 */
#include "app/tray/ApplicationMenus.h"

#include "app/AppRuntime.h"

#include <QMenu>
#include <QMenuBar>

namespace tovrin {

// Parented to the menu bar, so this object is deleted together with it.
ApplicationMenus::ApplicationMenus(QMenuBar& menuBar, AppRuntime& runtime)
    : QObject(&menuBar)
    , runtime_(runtime)
{
    // Adds a titled action with its shortcut to the menu, runs `run` when the action is triggered,
    // and stores the action at the command's index in actions_.
    auto add = [this](QMenu* menu, Item item, const QString& title, const QKeySequence& shortcut,
                   std::function<void()> run) {
        QAction* action = menu->addAction(title);
        action->setShortcut(shortcut);
        connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
        actions_[int(item)] = action;
    };
    QMenu* application = menuBar.addMenu(QStringLiteral("澄屿"));
    add(application, Item::clientSettings, QStringLiteral("客户端设置…"), QKeySequence(QStringLiteral("Ctrl+,")),
        [this] {
            if (onOpenClientSettings) {
                onOpenClientSettings();
            }
        });
    add(application, Item::logout, QStringLiteral("退出登录"), {}, [this] { runtime_.logout(); });
    application->addSeparator();
    add(application, Item::quit, QStringLiteral("退出客户端"), QKeySequence(QStringLiteral("Ctrl+Q")), [this] {
        if (onQuit) {
            onQuit();
        }
    });
    // Qt may move actions with these roles into the platform's application menu where the platform
    // has one.
    action(Item::clientSettings)->setMenuRole(QAction::PreferencesRole);
    action(Item::quit)->setMenuRole(QAction::QuitRole);

    QMenu* playback = menuBar.addMenu(QStringLiteral("播放"));
    add(playback, Item::previous, QStringLiteral("上一个"), QKeySequence(QStringLiteral("Ctrl+Alt+Left")),
        [this] { runtime_.showPreviousNow(); });
    add(playback, Item::next, QStringLiteral("下一个"), QKeySequence(QStringLiteral("Ctrl+Alt+Right")),
        [this] { runtime_.showNextNow(); });
    playback->addSeparator();
    add(playback, Item::togglePause, QString(), QKeySequence(QStringLiteral("Ctrl+Alt+P")),
        [this] { runtime_.togglePause(); });
    add(playback, Item::toggleFollowCard, QStringLiteral("显示或隐藏跟随窗"),
        QKeySequence(QStringLiteral("Ctrl+Alt+H")), [this] { runtime_.toggleFloatingWindow(); });
    add(playback, Item::toggleFollowCursor, QStringLiteral("跟随或固定主词窗"), {},
        [this] { runtime_.toggleFollowCursor(); });
    // One action both hides and restores: it asks the runtime at trigger time which way to go.
    add(playback, Item::toggleAllWindows, QString(), {}, [this] {
        if (runtime_.allWindowsHidden()) {
            runtime_.restoreAllWindows();
        } else {
            runtime_.hideAllWindows();
        }
    });
    refresh();
    connect(&runtime_, &AppRuntime::settingsChanged, this, &ApplicationMenus::refresh);
    connect(&runtime_, &AppRuntime::allWindowsHiddenChanged, this, &ApplicationMenus::refresh);
}

void ApplicationMenus::refresh()
{
    action(Item::togglePause)
        ->setText(runtime_.settings().paused ? QStringLiteral("继续轮换") : QStringLiteral("暂停轮换"));
    action(Item::toggleAllWindows)
        ->setText(
            runtime_.allWindowsHidden() ? QStringLiteral("显示悬浮窗和跟随窗") : QStringLiteral("隐藏悬浮窗和跟随窗"));
}

} // namespace tovrin
