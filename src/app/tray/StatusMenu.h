#pragma once

#include "app/tray/SymbolIcons.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

namespace tovrin {

class AppRuntime;

// The tray icon "澄屿" and its menu of seven commands, shown on a left or a right click: open the
// main window, pause or resume rotation, show or hide the follow card, hide or restore all word
// windows, the client settings, logout and quit. Three titles and icons follow the runtime's state as it changes.
// Where the desktop has no tray yet the icon is shown as soon as one appears. Main thread only.
class StatusMenu : public QObject {
    Q_OBJECT

public:
    // The seven commands, in menu order.
    enum class Item { openMain, togglePause, toggleFollowCard, toggleAllWindows, clientSettings, logout, quit };

    // Works on `runtime` (which outlives it), with the icons of `icons`.
    StatusMenu(AppRuntime& runtime, SymbolIcons icons, QObject* parent = nullptr);
    ~StatusMenu() override;

    // "打开澄屿": shows the main window (set by main()).
    std::function<void()> onOpenMainWindow;
    // "客户端设置…": shows the client settings (set by main()).
    std::function<void()> onOpenClientSettings;
    // "退出客户端": ends the program (set by main()).
    std::function<void()> onQuit;

    // Shows the tray icon now when the desktop has a tray, else as soon as one appears.
    void show();

    // The menu and one of its commands (for the window menus' tests and the tray itself).
    QMenu* menu() const noexcept { return menu_.get(); }
    QAction* action(Item item) const;
    QSystemTrayIcon* trayIcon() const noexcept { return tray_.get(); }
    // The tray icon is on screen (shown, and the desktop has a tray).
    bool isShown() const;

private:
    void build();
    // Shows the menu for a left click on the icon.
    void popUpMenu();
    void refresh();
    void tryShow();

    AppRuntime& runtime_;
    SymbolIcons icons_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    // A tray was there when the icon was shown (or has been found since).
    bool availableAtShow_ = false;
    QAction* actions_[7] = {};
};

} // namespace tovrin
