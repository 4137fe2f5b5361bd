#pragma once

#include "capture/screenshot/X11WindowManagerState.h"

#include <QList>
#include <QPointer>
#include <QWindow>

#include <vector>

namespace tovrin {

// Takes this program's own windows off the screen for a screen grab and puts exactly those
// back afterwards. X11 cannot leave windows out of a grab, so they are hidden; what the
// window manager may drop on the way (the desktop, the state atoms) is carried across, and a
// window keeps its position, flags and input shape. Calls nest: only the outermost pair
// hides and shows. Main thread only.
class OwnWindowConcealer {
public:
    OwnWindowConcealer() = default;
    OwnWindowConcealer(const OwnWindowConcealer&) = delete;
    OwnWindowConcealer& operator=(const OwnWindowConcealer&) = delete;
    ~OwnWindowConcealer();

    // Hides every visible top-level window of this program (on the outermost call).
    void conceal();
    // Shows again the windows `conceal` hid that still exist (on the last balancing call).
    void reveal();

    // Whether every window this concealer hid is off the screen (no longer exposed).
    bool allUnexposed() const;
    // The hidden windows that still exist, to watch for their exposure events.
    QList<QObject*> hiddenWindows() const;

private:
    struct Hidden {
        QPointer<QWindow> window;
        X11WindowManagerState state;
    };
    int depth_ = 0;
    std::vector<Hidden> hidden_;
};

} // namespace tovrin
