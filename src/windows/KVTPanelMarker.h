#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace tovrin {

// An empty widget laid exactly behind a control (its sibling, stacked under it, with its
// geometry and visibility) that marks the control's area: no edge resize of the floating
// window starts on a resize-exclusion marker, no window drag on a drag-exclusion marker. It
// draws nothing, takes no mouse events and is hidden from assistive technology.
class KVTPanelMarker : public QWidget {
    Q_OBJECT
public:
    enum class Kind { resizeExclusion, dragExclusion };

    // The object names of the markers and of the meaning view's overlay scroller.
    static constexpr const char* resizeExclusionIdentifier = "KVTPanelResizeExclusion";
    static constexpr const char* dragExclusionIdentifier = "KVTPanelDragExclusion";
    static constexpr const char* meaningScrollerIdentifier = "KVTMeaningScroller";

    // Object names that stop an edge resize: the resize marker and the overlay scroller.
    static QStringList resizeExclusionIdentifiers();
    // Object names that stop a window drag: the drag marker and the overlay scroller.
    static QStringList dragExclusionIdentifiers();

    // Puts a marker of `kind` behind `control`, which must have a parent widget; the marker is
    // owned by that parent and follows the control from then on.
    static KVTPanelMarker* placeBehind(QWidget* control, Kind kind);

    Kind kind() const noexcept { return kind_; }
    QWidget* control() const noexcept { return control_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KVTPanelMarker(QWidget* control, Kind kind);
    void follow();

    Kind kind_;
    QPointer<QWidget> control_;
};

// Whether `point`, in `host`'s coordinates, lies on a widget at or below `view` whose object
// name is one of `identifiers`, within the part of that widget its ancestors do not clip.
// Explicitly hidden widgets and everything below them never count. Depth first, in child order.
bool isExcludedByIdentifiers(
    const QWidget* host, const QPoint& point, const QWidget* view, const QStringList& identifiers);

// isExcludedByIdentifiers with the resize-exclusion identifiers.
bool isResizeExcluded(const QWidget* host, const QPoint& point, const QWidget* view);
// isExcludedByIdentifiers with the drag-exclusion identifiers.
bool isDragExcluded(const QWidget* host, const QPoint& point, const QWidget* view);

} // namespace tovrin
