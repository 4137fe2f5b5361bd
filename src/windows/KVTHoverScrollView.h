#pragma once

#include "windows/KVTOverlayScroller.h"

#include <QPointer>
#include <QScrollArea>
#include <QString>

#include <functional>
#include <optional>

namespace tovrin {

// Keeps the reports of a content's measured height to real changes: a height is reported only
// when it is positive and finite and differs by more than 0.5 from the last one reported.
struct KVTContentHeightReader {
    double lastReportedHeight = -1;

    // Whether `height` is to be reported; remembers it when it is.
    bool accept(double height) noexcept;
};

// The scroll area of the expanded floating window: no frame, no background, no scroll bars of
// its own. Its content takes the viewport's width and the height its heightForWidth gives at
// that width (at least the viewport's), and scrolls when taller. A new content identity shows
// the top; otherwise the offset survives content updates, clamped to the new height. A thin
// overlay scroller (KVTOverlayScroller) shows only while the pointer is over the window and the
// content is taller than the viewport by more than 1. Main thread only.
class KVTHoverScrollView : public QScrollArea {
    Q_OBJECT
public:
    // Where the pointer is, in Qt global coordinates; none when unknown.
    using PointerLocator = std::function<std::optional<QPoint>()>;

    explicit KVTHoverScrollView(QWidget* parent = nullptr);
    ~KVTHoverScrollView() override;

    // Scrolls `content` (owned from then on).
    void setContent(QWidget* content);

    // Tells that the content (or its identity) may have changed: a new `contentID` scrolls to
    // the top at the next layout; then the layout is refreshed now and once more after the
    // current event-loop turn.
    void updateContent(const QString& contentID);

    // Sizes the content to the viewport and its measured height, keeps the offset valid and
    // updates the scroller. Never runs inside itself.
    void refreshContentLayout();

    // The content height to use from now on, as its measurement reported it (ignored unless
    // positive and finite); then the layout is refreshed.
    void reportContentHeight(double height);

    // Replaces the pointer source (by default the real pointer position).
    void setPointerLocator(PointerLocator locator);

    bool pointerInside() const noexcept { return pointerInside_; }
    bool contentOverflows() const noexcept { return contentOverflows_; }
    std::optional<double> measuredContentHeight() const noexcept { return measuredContentHeight_; }
    const std::optional<QString>& contentID() const noexcept { return contentID_; }
    // The current offset from the top of the content.
    int scrollOffset() const;
    KVTOverlayScroller* overlayScroller() const noexcept { return overlayScroller_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void beginContentUpdate(const QString& contentID);
    void refreshPointerLocation();
    void refreshScrollerVisibility();
    void updateScrollerValue();
    void scrollFromOverlay(int value);
    void trackWindow();
    double fallbackContentHeight(const QWidget* content) const;

    bool pointerInside_ = false;
    QPointer<QWidget> trackingHost_;
    bool isRefreshingContentLayout_ = false;
    std::optional<double> measuredContentHeight_;
    bool contentOverflows_ = false;
    std::optional<QString> contentID_;
    bool resetScrollToTop_ = false;
    KVTContentHeightReader heightReader_;
    PointerLocator pointerLocator_;
    KVTOverlayScroller* overlayScroller_;
};

} // namespace tovrin
