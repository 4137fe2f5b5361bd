#pragma once

#include "windows/KVTPanelEdges.h"
#include "windows/ScreenSpace.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QMouseEvent;
class QWindow;

namespace tovrin {

// The content widget of the borderless floating window, which lets the user resize that
// window by its edges and corners while it is resizable (setResizable; the owner turns it on
// for the expanded layout and sets the window's minimum and maximum sizes).
//
// A press in an edge zone (KVTPanelEdges: 14 along each side, 24 × 24 at the corners) that is
// not on a resize-exclusion marker or the shown overlay scroller starts a resize: the host
// sees the press on the window before any child does, takes the mouse until the release (a
// release outside the window ends it too), and computes every step from the frame and pointer
// at the start, within the window's minimum and maximum sizes, in screen coordinates. Any
// other press reaches the content as usual. Over a zone the pointer shows the matching resize
// cursor. Main thread only.
class KVTResizablePanelHost : public QWidget {
    Q_OBJECT
public:
    // Hosts `content` (owned; may be set later), filling the host.
    explicit KVTResizablePanelHost(QWidget* content = nullptr, QWidget* parent = nullptr);
    ~KVTResizablePanelHost() override;

    void setContent(QWidget* content);
    QWidget* content() const noexcept { return content_; }

    // Whether edge resizing is on; turning it off clears a resize cursor.
    void setResizable(bool resizable);
    bool isResizable() const noexcept { return resizable_; }

    // Called once when a resize starts and once when it ends.
    void setOnResizeBegan(std::function<void()> callback) { onResizeBegan_ = std::move(callback); }
    void setOnResizeEnded(std::function<void()> callback) { onResizeEnded_ = std::move(callback); }

    // The edges a press at `point` (host coordinates) would resize: empty when the host is
    // not resizable, the point is in no zone, or it is on a resize-exclusion area.
    KVTPanelEdges resizeEdges(const QPointF& point) const;
    // Whether `point` (host coordinates) is on a shown resize- or drag-exclusion area of the
    // host's widgets (the controller's drag decision uses the latter).
    bool isResizeExcluded(const QPointF& point) const;
    bool isDragExcluded(const QPointF& point) const;

    // A resize is in progress (from the press on a zone to the next release).
    bool isResizing() const noexcept { return resizeStart_.has_value(); }
    // The edges whose cursor is shown; empty while the ordinary cursor applies.
    KVTPanelEdges resizeHoverEdges() const noexcept { return resizeHoverEdges_; }

    // The cursor of a set of edges: left-right, up-down, or one of the two diagonals.
    static Qt::CursorShape cursorShape(KVTPanelEdges edges);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct ResizeStart {
        KVTPanelEdges edges;
        PanelRect frame; // the window's frame, screen coordinates
        PanelPoint pointer; // screen coordinates
        ScreenSpace space;
    };

    void attachToWindow();
    QPointF hostPoint(const QMouseEvent& event) const;
    bool beginResize(const QMouseEvent& event);
    void dragResize(const QMouseEvent& event);
    void endResize(const std::optional<QPointF>& releasePoint);
    void updateResizeCursor(const QPointF& point);
    void setResizeCursor(KVTPanelEdges edges);
    void clearResizeCursor();

    QWidget* content_ = nullptr;
    bool resizable_ = false;
    std::function<void()> onResizeBegan_;
    std::function<void()> onResizeEnded_;
    std::optional<ResizeStart> resizeStart_;
    KVTPanelEdges resizeHoverEdges_;
    QPointer<QWindow> filteredWindow_;
};

} // namespace tovrin
