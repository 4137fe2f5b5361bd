#pragma once

#include <QAbstractButton>
#include <QButtonGroup>
#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tovrin {

// The drawn controls of the screenshot toolbar. None of them takes the keyboard focus, so
// keys stay with the canvas; each paints itself for a dark panel and fades when disabled.

// The icons of the toolbar, drawn in white on a square of the given side.
enum class CaptureIcon { pointer, arrow, text, rectangle, mosaic, undo, redo, save, copy, cancel };

// Paints `icon` in `color` inside `box`.
void paintCaptureIcon(QPainter& painter, CaptureIcon icon, const QRectF& box, const QColor& color);

// A button showing one icon at size 24 in a fixed frame. A tool button (60 × 52) shows a
// light rounded background while `isHighlighted`; an icon button is 56 × 52.
class CaptureIconButton : public QAbstractButton {
    Q_OBJECT
public:
    CaptureIconButton(CaptureIcon icon, QSize frame, const QString& label, QWidget* parent = nullptr);

    void setHighlighted(bool highlighted);
    bool isHighlighted() const noexcept { return highlighted_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CaptureIcon icon_;
    bool highlighted_ = false;
};

// The green text button that hands the image back: medium-weight text, 10 points of padding
// left and right, 28 points high.
class CaptureTextButton : public QAbstractButton {
    Q_OBJECT
public:
    CaptureTextButton(const QString& text, const QColor& fill, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
};

// One colour swatch: a 17-point disc with a white ring, strong while `isCurrent`.
class CaptureSwatchButton : public QAbstractButton {
    Q_OBJECT
public:
    CaptureSwatchButton(const QColor& color, const QString& label, QWidget* parent = nullptr);

    const QColor& color() const noexcept { return color_; }
    void setCurrent(bool current);
    bool isCurrent() const noexcept { return current_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    bool current_ = false;
};

// A segmented picker of a few labelled values, exactly one segment (or none, for a value not
// among the choices) shown as chosen. Its accessible name is its title.
class CaptureSegmentedPicker : public QWidget {
    Q_OBJECT
public:
    CaptureSegmentedPicker(const QString& title, std::vector<std::pair<QString, double>> choices, int width,
        std::function<void(double)> onChoose, QWidget* parent = nullptr);

    // Shows the segment of `value` as chosen; none when no choice has it.
    void setValue(double value);
    // The value of the chosen segment, none when none is chosen.
    std::optional<double> value() const;
    // The segment buttons, in order (their text is the label).
    const std::vector<QAbstractButton*>& segments() const noexcept { return segments_; }

private:
    std::vector<std::pair<QString, double>> choices_;
    std::vector<QAbstractButton*> segments_;
    QButtonGroup* group_;
};

} // namespace tovrin
