#pragma once

#include "windows/KVTPanelEdges.h"

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <deque>
#include <optional>

class QMouseEvent;
class QWindow;

namespace tovrin {

// A word window: a borderless, always-on-top tool window that never takes the keyboard focus
// (WM_HINTS input false) yet shows its widgets' tooltips, shows without activating, has a
// translucent background, stands on every virtual desktop (told again before each mapping: a
// window manager forgets it when the window is hidden) and is only shown and hidden, never
// closed. Its native window exists from
// construction, so that it can be placed and configured before it is first shown.
//
// Geometry is in screen coordinates (y upwards, through ScreenSpace). The window tells its own
// geometry changes (made through Qt by its owner or its content) from those of the window system
// that nobody here asked for: only the latter are reported, through movedByUser() and
// resizedByUser(). Main thread only.
class KVTPanelWindow : public QWidget {
    Q_OBJECT
public:
    // A window named `identifier` (its object name) whose corners are rounded by
    // `cornerRadius`; `content` (owned, may be null) fills it.
    KVTPanelWindow(const QString& identifier, double cornerRadius, QWidget* content = nullptr);
    ~KVTPanelWindow() override;

    QWidget* content() const noexcept { return content_; }

    // Clicks pass through to the windows below (the window is transparent for input) while true.
    // Switches the mapped window live, without re-creating it.
    void setIgnoresMouseEvents(bool ignores);
    bool ignoresMouseEvents() const;

    // Without a compositing manager a translucent window cannot blend: its corners are then cut
    // by a shape mask. Set by the owner from what the display reports.
    void setCompositing(bool compositing);
    bool isCompositing() const noexcept { return compositing_; }

    // Brought on screen and raised above the other windows, without being activated.
    virtual void orderFrontRegardless();
    // Taken off screen.
    virtual void orderOut();

    // The window's frame in screen coordinates.
    PanelRect frame() const;
    // Moves the frame's bottom-left corner to `origin` (screen coordinates).
    virtual void setFrameOrigin(PanelPoint origin);
    // Sets the frame (screen coordinates).
    virtual void setFrame(const PanelRect& frame);
    // Sets the size; the frame's bottom-left corner stays where it is.
    void setContentSize(PanelSize size);

    // Moves the window with the pointer until the left button is released: through the window
    // manager when one offers it, else by hand from the window's own mouse events.
    void performWindowDrag(const QMouseEvent& press);
    // A window drag by hand is in progress.
    bool isDraggingByHand() const noexcept { return handDrag_.has_value(); }

    // Whether the pointer, in screen coordinates, is over the window's frame.
    bool frameContainsPointer() const;

signals:
    // The window system moved the window without being asked to here (the user dragged it, or
    // the window manager placed it); also each step of a window drag by hand.
    void movedByUser();
    // The window system resized the window without being asked to here.
    void resizedByUser();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Puts the window on every desktop before Qt maps it (each showing, not only the first).
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct HandDrag {
        QPointF pointer; // global, at the press
        QPoint position; // the window's top left at the press
    };

    void updateMask();
    // Moves the window to `geometry` (global), making sure the window system is asked even when
    // Qt already shows that place from a late report of an older request (see the .cpp).
    void requestGeometry(const QRect& geometry);
    // Records a geometry value the window was asked for, or consumes the window system's echo
    // of one; true for an echo.
    static bool consumeEcho(std::deque<QPoint>& requested, const QPoint& value);

    QWidget* content_ = nullptr;
    double cornerRadius_;
    bool compositing_ = true;
    std::optional<HandDrag> handDrag_;
    QPointer<QWindow> window_;
    // What was set through Qt and not yet confirmed by the window system, oldest first.
    std::deque<QPoint> requestedPositions_;
    std::deque<QPoint> requestedSizes_;
    // The newest position asked for through Qt (kept when the window system moves the window).
    std::optional<QPoint> lastRequestedPosition_;
};

} // namespace tovrin
