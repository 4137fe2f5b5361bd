#pragma once

#include <QObject>

#include <functional>

class QAction;
class QMenuBar;

namespace tovrin {

class AppRuntime;

// The main window's menus: "澄屿" (client settings Ctrl+,, logout, quit Ctrl+Q) and "播放"
// (previous Ctrl+Alt+Left, next Ctrl+Alt+Right, pause or resume Ctrl+Alt+P, follow card
// Ctrl+Alt+H, follow or pin the card, hide or restore all word windows). Two titles follow the
// runtime's state as it changes. Lives as long as the menu bar it filled; main thread only.
class ApplicationMenus : public QObject {
    Q_OBJECT

public:
    // The commands, for tests.
    enum class Item {
        clientSettings,
        logout,
        quit,
        previous,
        next,
        togglePause,
        toggleFollowCard,
        toggleFollowCursor,
        toggleAllWindows
    };

    // Fills `menuBar` with the two menus working on `runtime` (which outlives them).
    ApplicationMenus(QMenuBar& menuBar, AppRuntime& runtime);

    // "客户端设置…": shows the client settings (set by main()).
    std::function<void()> onOpenClientSettings;
    // "退出客户端": ends the program (set by main()).
    std::function<void()> onQuit;

    QAction* action(Item item) const { return actions_[int(item)]; }

private:
    void refresh();

    AppRuntime& runtime_;
    QAction* actions_[9] = {};
};

} // namespace tovrin
