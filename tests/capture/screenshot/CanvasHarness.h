#pragma once

#include "capture/screenshot/CaptureCanvasView.h"

#include <QImage>
#include <QPoint>

#include <memory>
#include <optional>
#include <vector>

namespace tovrin::test {

// A canvas of 1440 × 900 points over a gradient capture, shown as an active window of its
// own on the primary screen, with its callbacks recorded. Pointer and key input goes
// through the window, so it reaches the child under the pointer or the focused widget, as
// the platform delivers it. Points are in editor space (y upwards).
class CanvasHarness {
public:
    struct Export {
        std::optional<QImage> image;
        CaptureExportAction action;
    };

    explicit CanvasHarness(QRectF selection = QRectF(200, 200, 600, 400), QSize sourcePixels = QSize(1440, 900));
    // The same over the capture `source`.
    CanvasHarness(QRectF selection, const QImage& source);
    ~CanvasHarness();

    CaptureCanvasView& canvas() { return *canvas_; }
    CaptureEditorModel& model() { return canvas_->model(); }

    // The window position of an editor point.
    QPoint at(QPointF point) const;

    void press(QPointF point);
    void moveTo(QPointF point);
    void release(QPointF point);
    // Press, move in two steps, release.
    void drag(QPointF from, QPointF to);
    void click(QPointF point);
    void doubleClick(QPointF point);
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Types into the focused widget.
    void type(const QString& text);

    // Appends an annotation as one undo step, as an accepted draft is added.
    CaptureAnnotation add(CaptureTool tool, QPointF start, QPointF end, double lineWidth = 3, QString text = {});

    int cancels = 0;
    std::vector<Export> exports;

private:
    std::unique_ptr<CaptureCanvasView> canvas_;
};

} // namespace tovrin::test
