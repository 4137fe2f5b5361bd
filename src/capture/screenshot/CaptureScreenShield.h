#pragma once

#include <QRect>
#include <QWidget>

#include <functional>

namespace tovrin {

// What a shield shows: it swallows every pointer event and calls `onClick` for any button
// press.
class ShieldView : public QWidget {
    Q_OBJECT
public:
    ShieldView(QSize size, std::function<void()> onClick, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    std::function<void()> onClick_;
};

// The window that dims a screen other than the captured one while the editor is open:
// frameless, above other windows, never taking the focus, shown without activating, black at
// alpha 0.48 (opaque without a compositor), named "KVTCaptureScreenShield".
class CaptureScreenShield : public QWidget {
    Q_OBJECT
public:
    // A shield over `frame` (global coordinates) whose presses call `onClick`.
    CaptureScreenShield(QRect frame, std::function<void()> onClick);

    ShieldView* view() const noexcept { return view_; }

private:
    ShieldView* view_;
};

} // namespace tovrin
