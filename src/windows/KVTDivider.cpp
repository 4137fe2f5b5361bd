/*
 * Draws a full-width, one-pixel line in one colour, repainting only when the colour changes; it
 * ignores the mouse and uses the word-window accessibility setup.
 */
#include "windows/KVTDivider.h"

#include "windows/WordWindowAccessibility.h"

#include <QPainter>

namespace tovrin {

KVTDivider::KVTDivider(QWidget* parent)
    : QWidget(parent)
{
    installWordWindowAccessibility();
    // Presses pass through to the widget behind it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void KVTDivider::setColor(const QColor& color)
{
    if (color_ == color) {
        return;
    }
    color_ = color;
    update();
}

void KVTDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), color_);
}

} // namespace tovrin
