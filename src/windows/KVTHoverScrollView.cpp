/*
 * A scroll area that sizes and scrolls its content itself. refreshContentLayout sets the content's
 * width to the viewport's, picks a height from the measured or fallback height, and resizes the
 * content. It then sets the hidden vertical bar's range and offset, moves the content by that
 * offset, and refreshes the pointer state and the overlay scroller. Refreshes are triggered by
 * resizing, showing, the content's layout requests, updateContent (now and on the next turn) and
 * reportContentHeight. The overlay scroller mirrors the hidden bar with its signals blocked, and
 * its own changes are clamped back into the bar.
 */
#include "windows/KVTHoverScrollView.h"

#include <QCursor>
#include <QEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tovrin {

namespace {

// Rejects NaN, infinities, zero and negative heights.
bool isUsableHeight(double height)
{
    return std::isfinite(height) && height > 0;
}

} // namespace

bool KVTContentHeightReader::accept(double height) noexcept
{
    // With 120 last reported, 120.4 is rejected and 121 accepted; the initial −1 lets the first
    // usable height through.
    if (!isUsableHeight(height) || std::abs(height - lastReportedHeight) <= 0.5) {
        return false;
    }
    lastReportedHeight = height;
    return true;
}

KVTHoverScrollView::KVTHoverScrollView(QWidget* parent)
    : QScrollArea(parent)
    , pointerLocator_([]() -> std::optional<QPoint> { return QCursor::pos(); })
    , overlayScroller_(new KVTOverlayScroller(this))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);

    connect(overlayScroller_, &QScrollBar::valueChanged, this, &KVTHoverScrollView::scrollFromOverlay);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &KVTHoverScrollView::updateScrollerValue);
}

KVTHoverScrollView::~KVTHoverScrollView()
{
    if (trackingHost_) {
        trackingHost_->removeEventFilter(this);
    }
}

void KVTHoverScrollView::setContent(QWidget* content)
{
    if (QWidget* previous = widget()) {
        // Stops the old content's layout requests from triggering refreshes here.
        previous->removeEventFilter(this);
    }
    setWidget(content);
    // Measurement state starts over, so the new content's first height is accepted.
    heightReader_ = {};
    measuredContentHeight_.reset();
    if (content != nullptr) {
        content->setAutoFillBackground(false);
        content->installEventFilter(this);
    }
    refreshContentLayout();
}

void KVTHoverScrollView::beginContentUpdate(const QString& contentID)
{
    // The same ID keeps the current offset; only a new one scrolls to the top.
    if (contentID_ == contentID) {
        return;
    }
    contentID_ = contentID;
    resetScrollToTop_ = true;
}

void KVTHoverScrollView::updateContent(const QString& contentID)
{
    beginContentUpdate(contentID);
    if (QWidget* content = widget()) {
        content->updateGeometry();
    }
    refreshContentLayout();
    // Once more after the content's own layout requests of this turn have run.
    QTimer::singleShot(0, this, [this] { refreshContentLayout(); });
}

void KVTHoverScrollView::reportContentHeight(double height)
{
    // Unusable heights keep whatever height was in use before.
    if (!isUsableHeight(height)) {
        return;
    }
    // Bypasses heightReader. A later refresh replaces this value only when the reader accepts a
    // new measurement.
    measuredContentHeight_ = height;
    refreshContentLayout();
}

double KVTHoverScrollView::fallbackContentHeight(const QWidget* content) const
{
    // Falls back from sizeHint to minimumSizeHint to the current height, taking the first usable
    // one.
    const double hint = content->sizeHint().height();
    if (isUsableHeight(hint)) {
        return hint;
    }
    const double minimum = content->minimumSizeHint().height();
    if (isUsableHeight(minimum)) {
        return minimum;
    }
    return content->height();
}

void KVTHoverScrollView::refreshContentLayout()
{
    QWidget* content = widget();
    // The resizes and the bar updates below can lead back here; the flag stops re-entry, and a
    // refresh without content does nothing.
    if (isRefreshingContentLayout_ || content == nullptr) {
        return;
    }
    isRefreshingContentLayout_ = true;

    const int viewportWidth = viewport()->width();
    const int viewportHeight = viewport()->height();

    // At least 1, so a zero-width viewport still gives a valid width.
    const int targetWidth = std::max(viewportWidth, 1);
    if (content->width() != targetWidth) {
        content->resize(targetWidth, content->height());
    }

    // The content's height at this width, reported only on a real change.
    const double measured
        = content->hasHeightForWidth() ? content->heightForWidth(targetWidth) : content->sizeHint().height();
    // Measurements within 0.5 of the last one leave measuredContentHeight_ as it is, including a
    // reported height.
    if (heightReader_.accept(measured)) {
        measuredContentHeight_ = measured;
    }
    const double contentHeight = measuredContentHeight_.value_or(fallbackContentHeight(content));

    // Viewport 300 with content 412.3 gives 413; content 200 gives 300, so the content always
    // fills the viewport.
    const int targetHeight = static_cast<int>(std::ceil(std::max<double>(viewportHeight, contentHeight)));
    if (content->height() != targetHeight) {
        content->resize(content->width(), targetHeight);
    }
    // Overflow needs more than one pixel: with a viewport of 300, a content of 301 does not
    // overflow and 301.5 does.
    contentOverflows_ = viewportHeight + 1 < contentHeight;

    const int maximum = std::max(targetHeight - viewportHeight, 0);
    QScrollBar* bar = verticalScrollBar();
    // With a maximum of 413 − 300 = 113, an old offset of 150 becomes 113; a new content ID gives
    // 0.
    const int offset = resetScrollToTop_ ? 0 : std::clamp(bar->value(), 0, maximum);
    resetScrollToTop_ = false;
    bar->setRange(0, maximum);
    bar->setPageStep(std::max(viewportHeight, 1));
    bar->setValue(offset);
    // The content is shifted up by the offset; the hidden bar only holds the scroll state.
    content->move(content->x(), -offset);

    refreshPointerLocation();
    refreshScrollerVisibility();
    isRefreshingContentLayout_ = false;
}

int KVTHoverScrollView::scrollOffset() const
{
    return verticalScrollBar()->value();
}

void KVTHoverScrollView::setPointerLocator(PointerLocator locator)
{
    pointerLocator_ = std::move(locator);
    refreshPointerLocation();
    refreshScrollerVisibility();
}

void KVTHoverScrollView::refreshPointerLocation()
{
    const QWidget* host = window();
    const std::optional<QPoint> pointer = pointerLocator_ ? pointerLocator_() : std::nullopt;
    // Inside only when the window is visible, a pointer is known and its position falls within the
    // window's rect.
    pointerInside_ = host->isVisible() && pointer && host->rect().contains(host->mapFromGlobal(*pointer));
}

void KVTHoverScrollView::refreshScrollerVisibility()
{
    const int viewportHeight = viewport()->height();
    // A strip 10 wide, placed 16 from the right edge and inset 4 at the top and bottom of the
    // viewport.
    overlayScroller_->setGeometry(width() - 16, viewport()->geometry().y() + 4, 10, std::max(viewportHeight - 8, 0));
    overlayScroller_->setVisible(pointerInside_ && contentOverflows_);
    overlayScroller_->raise();
    updateScrollerValue();
}

void KVTHoverScrollView::updateScrollerValue()
{
    const QWidget* content = widget();
    const int documentHeight = content != nullptr ? content->height() : 0;
    const int viewportHeight = viewport()->height();
    const int maximum = std::max(documentHeight - viewportHeight, 0);
    {
        // The blocker keeps these changes from reaching scrollFromOverlay and feeding back into
        // the bar.
        const QSignalBlocker blocker(overlayScroller_);
        overlayScroller_->setRange(0, maximum);
        overlayScroller_->setPageStep(std::max(viewportHeight, 1));
        overlayScroller_->setValue(std::clamp(verticalScrollBar()->value(), 0, maximum));
    }
    overlayScroller_->update();
}

void KVTHoverScrollView::scrollFromOverlay(int value)
{
    const QWidget* content = widget();
    const int documentHeight = content != nullptr ? content->height() : 0;
    const int maximum = std::max(documentHeight - viewport()->height(), 0);
    // Clamped to the content's current overflow, then the overlay is resynced to the resulting bar
    // value.
    verticalScrollBar()->setValue(std::clamp(value, 0, maximum));
    updateScrollerValue();
}

void KVTHoverScrollView::trackWindow()
{
    QWidget* host = window();
    // A host already tracked is left as it is; otherwise the filter moves from the old host to the
    // new one.
    if (host == trackingHost_) {
        return;
    }
    if (trackingHost_) {
        trackingHost_->removeEventFilter(this);
    }
    trackingHost_ = host;
    host->installEventFilter(this);
    refreshPointerLocation();
    refreshScrollerVisibility();
}

void KVTHoverScrollView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // A new viewport size changes both the content width and the scroll range.
    refreshContentLayout();
}

void KVTHoverScrollView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    // The top-level window may be known or changed only once shown, so tracking is renewed here.
    trackWindow();
    refreshContentLayout();
}

bool KVTHoverScrollView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == trackingHost_) {
        // Enter and Leave on the window set pointerInside_ directly, without asking the locator.
        if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
            pointerInside_ = event->type() == QEvent::Enter;
            refreshScrollerVisibility();
        }
    } else if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        // The content's layout changed: measure it again.
        QScrollArea::eventFilter(watched, event);
        refreshContentLayout();
        return false;
    }
    return QScrollArea::eventFilter(watched, event);
}

} // namespace tovrin
