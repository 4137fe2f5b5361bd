/*
 * Paints the screenshot toolbar's controls by hand with QPainter instead of using styled widgets.
 * Every icon is a vector drawing in a 24 × 24 design grid, scaled into whatever box it is given,
 * and the icon button paints it over an optional highlight. The text button, colour swatch and
 * segmented picker each draw their own fill, ring or segments. The picker builds one private
 * SegmentButton per choice inside an exclusive QButtonGroup whose button ids are indices into its
 * choice list. The highlight and swatch flags repaint only when they actually change.
 */
#include "capture/screenshot/CaptureToolbarControls.h"

#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tovrin {

namespace {

// Opacity of a control's content while it is disabled.
constexpr double disabledOpacity = 0.3;

// A 12-pixel font of the default family. The segments use it at the default weight, and the text
// button uses it at medium weight.
QFont toolbarFont(QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPixelSize(12);
    font.setWeight(weight);
    return font;
}

// A segment of a picker: its label on a light fill while checked.
class SegmentButton : public QAbstractButton {
public:
    // `first` and `last` tell the segment which outer corners stay rounded. A picker with a single
    // choice passes true for both, so that segment keeps all four corners.
    SegmentButton(const QString& label, bool first, bool last, QWidget* parent)
        : QAbstractButton(parent)
        , first_(first)
        , last_(last)
    {
        setText(label);
        setCheckable(true);
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(label);
        setFont(toolbarFont());
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    // The hint is the label width plus 6 pixels on each side, and 22 high to match the picker's
    // fixed height. The Expanding size policy lets the layout stretch segments past this width to
    // fill the picker.
    QSize sizeHint() const override { return QSize(fontMetrics().horizontalAdvance(text()) + 12, 22); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(isEnabled() ? 1.0 : disabledOpacity);
        // Insetting the box by half a pixel keeps the antialiased outline and divider inside the
        // widget's rectangle.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        const double radius = 5;
        shape.addRoundedRect(box, radius, radius);
        // Keep only the rounded corners at the picker's outer ends.
        QPainterPath square;
        // For a middle segment both flags are false, so the square covers the whole box and the
        // union is a plain rectangle. For the first segment the square starts 5 pixels in from the
        // left, so only its left corners stay rounded.
        square.addRect(box.adjusted(first_ ? radius : 0, 0, last_ ? -radius : 0, 0));
        shape = shape.united(square);
        painter.fillPath(shape, isChecked() ? QColor(255, 255, 255, 72) : QColor(255, 255, 255, 20));
        // Every segment except the last draws a faint divider on its right edge, inset 4 pixels
        // from the top and bottom.
        if (!last_) {
            painter.setPen(QColor(255, 255, 255, 40));
            painter.drawLine(QPointF(box.right(), box.top() + 4), QPointF(box.right(), box.bottom() - 4));
        }
        // Checked labels are fully opaque; unchecked labels use alpha 190 of 255.
        painter.setPen(QColor(255, 255, 255, isChecked() ? 255 : 190));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool first_;
    bool last_;
};

} // namespace

// The painter is moved to the box and scaled by side / 24, so every coordinate below is in the 24
// × 24 grid. For a 48 × 48 box each point doubles, and the 1.8 stroke, which is not cosmetic,
// becomes 3.6. `save` and `restore` bracket the transform, pen and brush changes.
void paintCaptureIcon(QPainter& painter, CaptureIcon icon, const QRectF& box, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (icon) {
    case CaptureIcon::pointer: {
        QPainterPath pointer;
        pointer.moveTo(6, 3);
        pointer.lineTo(6, 19);
        pointer.lineTo(10, 15.5);
        pointer.lineTo(12.8, 21);
        pointer.lineTo(15, 20);
        pointer.lineTo(12.3, 14.6);
        pointer.lineTo(17.5, 14.3);
        pointer.closeSubpath();
        // The pointer is the only icon that is filled as well as stroked.
        painter.setBrush(color);
        painter.drawPath(pointer);
        break;
    }
    case CaptureIcon::arrow:
        painter.drawLine(QPointF(5, 19), QPointF(18.5, 5.5));
        painter.drawPolyline(QPolygonF({QPointF(9.5, 5), QPointF(19, 5), QPointF(19, 14.5)}));
        break;
    case CaptureIcon::text: {
        painter.drawLine(QPointF(3, 5), QPointF(14, 5));
        painter.drawLine(QPointF(8.5, 5), QPointF(8.5, 19));
        painter.drawLine(QPointF(13, 11), QPointF(21, 11));
        painter.drawLine(QPointF(17, 11), QPointF(17, 19));
        break;
    }
    case CaptureIcon::rectangle:
        painter.drawRoundedRect(QRectF(3.5, 6, 17, 12), 2, 2);
        break;
    case CaptureIcon::mosaic:
        painter.setPen(Qt::NoPen);
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                QColor cell = color;
                // The cells form a checkerboard. Cells with an even row + column are opaque and
                // the others use alpha 0.55. Three 5-pixel cells on a 6-pixel pitch span 3.5 to
                // 20.5 of the grid.
                cell.setAlphaF((row + column) % 2 == 0 ? 1.0 : 0.55);
                painter.setBrush(cell);
                painter.drawRoundedRect(QRectF(3.5 + column * 6, 3.5 + row * 6, 5, 5), 1, 1);
            }
        }
        break;
    case CaptureIcon::undo:
    case CaptureIcon::redo: {
        // Redo is undo mirrored about x = 12: shift by 24, then flip horizontally.
        if (icon == CaptureIcon::redo) {
            painter.translate(24, 0);
            painter.scale(-1, 1);
        }
        QPainterPath turn;
        turn.moveTo(5, 9);
        turn.lineTo(14, 9);
        turn.cubicTo(21, 9, 21, 19, 14, 19);
        turn.lineTo(9, 19);
        painter.drawPath(turn);
        painter.drawPolyline(QPolygonF({QPointF(9, 5), QPointF(5, 9), QPointF(9, 13)}));
        break;
    }
    case CaptureIcon::save:
        painter.drawPolyline(QPolygonF({QPointF(4, 14), QPointF(4, 20), QPointF(20, 20), QPointF(20, 14)}));
        painter.drawLine(QPointF(12, 3.5), QPointF(12, 15));
        painter.drawPolyline(QPolygonF({QPointF(7.5, 10.5), QPointF(12, 15), QPointF(16.5, 10.5)}));
        break;
    case CaptureIcon::copy:
        painter.drawRoundedRect(QRectF(8.5, 3.5, 11, 13.5), 2, 2);
        painter.drawPolyline(
            QPolygonF({QPointF(5.5, 8), QPointF(4.5, 8), QPointF(4.5, 20.5), QPointF(15, 20.5), QPointF(15, 19.5)}));
        break;
    case CaptureIcon::cancel:
        painter.drawLine(QPointF(6, 6), QPointF(18, 18));
        painter.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    }
    painter.restore();
}

CaptureIconButton::CaptureIconButton(CaptureIcon icon, QSize frame, const QString& label, QWidget* parent)
    : QAbstractButton(parent)
    , icon_(icon)
{
    setFixedSize(frame);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(label);
    setAccessibleName(label);
}

void CaptureIconButton::setHighlighted(bool highlighted)
{
    // Assigning the same value again skips the repaint.
    if (highlighted_ != highlighted) {
        highlighted_ = highlighted;
        update();
    }
}

void CaptureIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The highlight is drawn before the pressed opacity is set, so pressing fades only the icon.
    painter.setOpacity(isEnabled() ? 1.0 : disabledOpacity);
    if (highlighted_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 51));
        painter.drawRoundedRect(QRectF(rect()), 5, 5);
    }
    if (isDown()) {
        painter.setOpacity(0.7);
    }
    // Centres the 24-pixel icon in the frame. In a 60 × 52 tool frame the icon sits at (18, 14).
    const QRectF iconBox(QPointF((width() - 24) / 2.0, (height() - 24) / 2.0), QSizeF(24, 24));
    paintCaptureIcon(painter, icon_, iconBox, Qt::white);
}

CaptureTextButton::CaptureTextButton(const QString& text, const QColor& fill, QWidget* parent)
    : QAbstractButton(parent)
    , fill_(fill)
{
    setText(text);
    setFont(toolbarFont(QFont::Medium));
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(text);
    // The size is fixed once from the hint. The text and font are set before this call so the
    // width fits them, but changing the text later does not resize the button.
    setFixedSize(sizeHint());
}

QSize CaptureTextButton::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(text()) + 20, 28);
}

void CaptureTextButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The disabled opacity takes precedence over the pressed 0.8.
    painter.setOpacity(isEnabled() ? (isDown() ? 0.8 : 1.0) : disabledOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_);
    painter.drawRoundedRect(QRectF(rect()), 5, 5);
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

CaptureSwatchButton::CaptureSwatchButton(const QColor& color, const QString& label, QWidget* parent)
    : QAbstractButton(parent)
    , color_(color)
{
    setFixedSize(21, 21);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(label);
    setToolTip(label);
}

void CaptureSwatchButton::setCurrent(bool current)
{
    if (current_ != current) {
        current_ = current;
        update();
    }
}

void CaptureSwatchButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : disabledOpacity);
    // The 17-pixel disc is centred in the 21-pixel frame at offset 2. The 2-pixel current ring
    // reaches radius 9.5, which stays inside the half-width of 10.5.
    const QRectF disc(QPointF((width() - 17) / 2.0, (height() - 17) / 2.0), QSizeF(17, 17));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(disc);
    QColor ring = Qt::white;
    ring.setAlphaF(current_ ? 1.0 : 0.3);
    painter.setPen(QPen(ring, current_ ? 2 : 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(disc);
}

// Each segment's group id is its index in `choices_`. A click maps that id back to the value and
// passes the value to `onChoose`. The callback is connected to idClicked, so `setValue` never
// triggers it.
CaptureSegmentedPicker::CaptureSegmentedPicker(const QString& title, std::vector<std::pair<QString, double>> choices,
    int width, std::function<void(double)> onChoose, QWidget* parent)
    : QWidget(parent)
    , choices_(std::move(choices))
    , group_(new QButtonGroup(this))
{
    setAccessibleName(title);
    setToolTip(title);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(width, 22);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    group_->setExclusive(true);
    for (std::size_t index = 0; index < choices_.size(); ++index) {
        auto* segment = new SegmentButton(choices_[index].first, index == 0, index + 1 == choices_.size(), this);
        layout->addWidget(segment);
        group_->addButton(segment, static_cast<int>(index));
        segments_.push_back(segment);
    }
    connect(group_, &QButtonGroup::idClicked, this, [this, onChoose = std::move(onChoose)](int index) {
        onChoose(choices_[static_cast<std::size_t>(index)].second);
    });
}

// Values are compared with exact `==`. If two choices share a value, the later one is checked. If
// no choice matches, `chosen` stays null and every segment ends up unchecked.
void CaptureSegmentedPicker::setValue(double value)
{
    QAbstractButton* chosen = nullptr;
    for (std::size_t index = 0; index < choices_.size(); ++index) {
        if (choices_[index].second == value) {
            chosen = segments_[index];
        }
    }
    // An exclusive group keeps one button checked; clearing needs the group to let go.
    group_->setExclusive(false);
    for (QAbstractButton* segment : segments_) {
        segment->setChecked(segment == chosen);
    }
    group_->setExclusive(true);
}

// Returns the value of the first checked segment it finds.
std::optional<double> CaptureSegmentedPicker::value() const
{
    for (std::size_t index = 0; index < choices_.size(); ++index) {
        if (segments_[index]->isChecked()) {
            return choices_[index].second;
        }
    }
    return std::nullopt;
}

} // namespace tovrin
