/*
 * Hides this program's visible top-level windows for a grab and shows them again afterwards, using
 * a depth counter so only the outermost conceal and the last reveal act.
 */
#include "capture/screenshot/OwnWindowConcealer.h"

#include <QGuiApplication>

namespace tovrin {

OwnWindowConcealer::~OwnWindowConcealer()
{
    if (depth_ > 0) {
        // Forcing the depth to 1 makes this reveal the last one, so unbalanced conceals still get
        // their windows back.
        depth_ = 1;
        reveal();
    }
}

void OwnWindowConcealer::conceal()
{
    if (depth_++ > 0) {
        return;
    }
    hidden_.clear();
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows) {
        if (window->isVisible() && window->type() != Qt::Desktop) {
            // Window manager state is read while each window is still mapped, and all windows are
            // collected before any is hidden.
            hidden_.push_back({window, X11WindowManagerState::read(window)});
        }
    }
    for (const Hidden& entry : hidden_) {
        entry.window->hide();
    }
}

void OwnWindowConcealer::reveal()
{
    if (depth_ == 0 || --depth_ > 0) {
        return;
    }
    std::vector<Hidden> hidden = std::move(hidden_);
    hidden_.clear();
    for (const Hidden& entry : hidden) {
        // Deleted windows and windows already shown again are skipped.
        if (entry.window && !entry.window->isVisible()) {
            entry.state.writeBeforeShow(entry.window);
            entry.window->show();
            entry.state.requestAfterShow(entry.window);
        }
    }
}

bool OwnWindowConcealer::allUnexposed() const
{
    for (const Hidden& entry : hidden_) {
        if (entry.window && entry.window->isExposed()) {
            return false;
        }
    }
    return true;
}

QList<QObject*> OwnWindowConcealer::hiddenWindows() const
{
    QList<QObject*> windows;
    for (const Hidden& entry : hidden_) {
        if (entry.window) {
            windows.append(entry.window.data());
        }
    }
    return windows;
}

} // namespace tovrin
