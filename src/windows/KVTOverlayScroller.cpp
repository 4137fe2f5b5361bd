/*
 * Draws a vertical scroll bar as a single rounded knob and handles its mouse input itself.
 * knobRect turns the range, page step and value into the knob's rectangle, and both painting and
 * hit testing use it.
 */
#include "windows/KVTOverlayScroller.h"

#include "windows/KVTPanelMarker.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tovrin {

namespace {

constexpr double knobInset = 2;
constexpr double knobRadius = 3;

} // namespace

KVTOverlayScroller::KVTOverlayScroller(QWidget* parent)
    : QScrollBar(Qt::Vertical, parent)
{
    setObjectName(QString::fromLatin1(KVTPanelMarker::meaningScrollerIdentifier));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    hide();
}

QRectF KVTOverlayScroller::knobRect() const
{
    const double track = height();
    const double range = static_cast<double>(maximum()) - minimum();
    const double visible = std::max(pageStep(), 0);
    // Example: height 200, range 0…300 and page step 100 give proportion 100/400 = 0.25, a knob 50
    // long. Value 150 gives fraction 0.5 and top (200−50)×0.5 = 75. An empty range fills the
    // track.
    const double proportion = range > 0 && visible + range > 0 ? std::min(visible / (visible + range), 1.0) : 1.0;
    // The 16 minimum is itself capped at the track, so the knob never outgrows the scroller.
    const double length = std::min(track, std::max(track * proportion, minimumKnobLength));
    const double fraction = range > 0 ? (static_cast<double>(value()) - minimum()) / range : 0.0;
    const double top = (track - length) * std::clamp(fraction, 0.0, 1.0);
    return {knobInset, top, std::max(width() - 2 * knobInset, 0.0), length};
}

void KVTOverlayScroller::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath knob;
    knob.addRoundedRect(knobRect(), knobRadius, knobRadius);
    painter.fillPath(knob, QColor::fromRgbF(0.65F, 0.65F, 0.65F, 0.7F));
}

void KVTOverlayScroller::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QRectF knob = knobRect();
    const double y = event->position().y();
    // A click off the knob pages once per press, and nothing repeats while the button stays down.
    if (y < knob.top()) {
        triggerAction(QAbstractSlider::SliderPageStepSub);
    } else if (y >= knob.bottom()) {
        triggerAction(QAbstractSlider::SliderPageStepAdd);
    } else {
        dragging_ = true;
        // The grab offset keeps the knob's top at the same distance above the pointer while
        // dragging.
        grabOffset_ = y - knob.top();
        setSliderDown(true);
    }
    event->accept();
}

void KVTOverlayScroller::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_) {
        event->ignore();
        return;
    }
    const QRectF knob = knobRect();
    const double travel = height() - knob.height();
    // With the figures above, travel is 150, so a knob top of 75 maps to 0.5 and position 150.
    const double fraction = travel > 0 ? std::clamp((event->position().y() - grabOffset_) / travel, 0.0, 1.0) : 0.0;
    setSliderPosition(minimum() + static_cast<int>(std::lround(fraction * (maximum() - minimum()))));
    event->accept();
}

void KVTOverlayScroller::mouseReleaseEvent(QMouseEvent* event)
{
    if (dragging_ && event->button() == Qt::LeftButton) {
        dragging_ = false;
        setSliderDown(false);
    }
    event->accept();
}

} // namespace tovrin
