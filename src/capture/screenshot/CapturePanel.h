#pragma once

#include <QWidget>

#include <functional>

namespace tovrin {

class CaptureCanvasView;

// The full-screen window that holds the editor on the captured screen: frameless, above
// other windows, named "KVTScreenCapture" and titled "KVT 截图". Escape that no child takes
// calls `onCancel`.
class CapturePanel : public QWidget {
    Q_OBJECT
public:
    explicit CapturePanel(QWidget* parent = nullptr);

    // Called for Escape; none at first.
    void setOnCancel(std::function<void()> onCancel) { onCancel_ = std::move(onCancel); }

    // Makes `canvas` the panel's content, filling it; the panel owns it.
    void setCanvas(CaptureCanvasView* canvas);
    // The content, none before `setCanvas` or after `clearCanvas`.
    CaptureCanvasView* canvas() const noexcept { return canvas_; }
    // Lets go of the content (deleted once the event loop is back).
    void clearCanvas();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::function<void()> onCancel_;
    CaptureCanvasView* canvas_ = nullptr;
};

} // namespace tovrin
