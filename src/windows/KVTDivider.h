#pragma once

#include <QColor>
#include <QWidget>

namespace tovrin {

// A horizontal line one pixel high across its width, in a colour. Decorative: it takes no
// mouse events and is hidden from assistive technology.
class KVTDivider : public QWidget {
    Q_OBJECT
public:
    explicit KVTDivider(QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QColor color() const noexcept { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

} // namespace tovrin
