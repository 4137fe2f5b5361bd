/*
 * Paints a fixed-size button as a centred symbol in its control colour. The constructor fixes the
 * side from the style. setSymbol and setControlColor store their values and repaint only when
 * something changes. paintEvent fades a disabled or pressed button, fills a faint rounded square
 * for the filled style, and draws the symbol in a square box centred on the button.
 */
#include "windows/KVTControlButton.h"

#include "windows/KVTSymbolImage.h"
#include "windows/PanelColors.h"

#include <QPainter>
#include <QPainterPath>

namespace tovrin {

namespace {

// Filled: 22 side with a 12 symbol; plain: 20 side with a 17 symbol.
constexpr int filledSide = 22;
constexpr double filledSymbolSide = 12;
constexpr int plainSide = 20;
constexpr double plainSymbolSide = 17;
constexpr double buttonCornerRadius = 6;
// A disabled button draws at 0.35 even while it is down; the pressed opacity applies only when it
// is enabled.
constexpr double disabledOpacity = 0.35;
constexpr double pressedOpacity = 0.6;

} // namespace

KVTControlButton::KVTControlButton(Style style, const QString& symbolName, const QString& help, QWidget* parent)
    : QAbstractButton(parent)
    , style_(style)
    , color_(Qt::white)
{
    setFocusPolicy(Qt::NoFocus);
    const int side = style == Style::filled ? filledSide : plainSide;
    setFixedSize(side, side);
    setSymbol(symbolName, help);
}

void KVTControlButton::setSymbol(const QString& symbolName, const QString& help)
{
    // An unchanged pair returns without repainting or touching the accessible name.
    if (symbolName == symbolName_ && help == help_) {
        return;
    }
    symbolName_ = symbolName;
    help_ = help;
    setAccessibleName(help);
    update();
}

void KVTControlButton::setControlColor(const QColor& color)
{
    if (color_ == color) {
        return;
    }
    color_ = color;
    update();
}

QSize KVTControlButton::sizeHint() const
{
    const int side = style_ == Style::filled ? filledSide : plainSide;
    return {side, side};
}

void KVTControlButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(disabledOpacity);
    } else if (isDown()) {
        painter.setOpacity(pressedOpacity);
    }
    const QRectF bounds = rect();
    double symbolSide = plainSymbolSide;
    if (style_ == Style::filled) {
        QPainterPath background;
        background.addRoundedRect(bounds, buttonCornerRadius, buttonCornerRadius);
        painter.fillPath(background, withOpacity(color_, 0.08));
        symbolSide = filledSymbolSide;
    }
    // For the filled style the bounds are 22 × 22 with centre (11, 11), so the 12-pixel box starts
    // at (5, 5).
    const QRectF symbolBox(bounds.center() - QPointF(symbolSide / 2, symbolSide / 2), QSizeF(symbolSide, symbolSide));
    KVTSymbolImage::paint(painter, symbolName_, symbolBox, color_);
}

} // namespace tovrin
