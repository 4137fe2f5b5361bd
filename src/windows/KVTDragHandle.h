#pragma once

#include <QColor>
#include <QWidget>

namespace tovrin {

// The grip of the floating window: six dots of 2 × 2 in three rows, 2 apart, centred in a
// 14 × 22 frame, in a colour at 0.48. It takes no mouse events (a press reaches what lies
// behind it, so the window can be dragged there) and is hidden from assistive technology.
class KVTDragHandle : public QWidget {
    Q_OBJECT
public:
    explicit KVTDragHandle(QWidget* parent = nullptr);

    // The colour before the grip's own opacity.
    void setColor(const QColor& color);
    QColor color() const noexcept { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

} // namespace tovrin
