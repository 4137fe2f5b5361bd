#pragma once

#include <QRectF>
#include <QScrollBar>

namespace tovrin {

// The thin scroller laid over the meaning view: a vertical scroll bar named
// "KVTMeaningScroller" that draws only its knob (inset 2 left and right, corner radius 3,
// white 0.65 at alpha 0.7) and no track. A click above or below the knob moves one page, a
// drag of the knob maps its position onto the whole range. Hidden until its owner shows it;
// never takes the keyboard focus.
class KVTOverlayScroller : public QScrollBar {
    Q_OBJECT
public:
    // Shortest knob, unless the scroller itself is shorter.
    static constexpr double minimumKnobLength = 16;

    explicit KVTOverlayScroller(QWidget* parent = nullptr);

    // The knob's rectangle in the scroller's coordinates: its length is the visible share
    // (pageStep over range + pageStep) of the scroller's height, its position the value's
    // share of the range.
    QRectF knobRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool dragging_ = false;
    double grabOffset_ = 0;
};

} // namespace tovrin
