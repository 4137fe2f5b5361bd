/*
 * Paints a fixed 14 × 22 grip of six round dots in its colour at 0.48 opacity, centred in the
 * widget; it passes mouse events through and repaints only when the colour changes.
 */
#include "windows/KVTDragHandle.h"

#include "windows/PanelColors.h"
#include "windows/WordWindowAccessibility.h"

#include <QPainter>

namespace tovrin {

namespace {

constexpr double dotSize = 2;
constexpr double dotSpacing = 2;

} // namespace

KVTDragHandle::KVTDragHandle(QWidget* parent)
    : QWidget(parent)
    , color_(Qt::white)
{
    installWordWindowAccessibility();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(14, 22);
}

void KVTDragHandle::setColor(const QColor& color)
{
    if (color_ == color) {
        return;
    }
    color_ = color;
    update();
}

void KVTDragHandle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(color_, 0.48));
    // The grid is 2·2+2 = 6 wide and 3·2+2·2 = 10 high, so in 14 × 22 it starts at left 4 and top
    // 6. Dot x positions are 4 and 8, y positions 6, 10 and 14.
    const double gridWidth = 2 * dotSize + dotSpacing;
    const double gridHeight = 3 * dotSize + 2 * dotSpacing;
    const double left = (width() - gridWidth) / 2;
    const double top = (height() - gridHeight) / 2;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 2; ++column) {
            painter.drawEllipse(
                QRectF(left + column * (dotSize + dotSpacing), top + row * (dotSize + dotSpacing), dotSize, dotSize));
        }
    }
}

} // namespace tovrin
