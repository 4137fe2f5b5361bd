#pragma once

#include "capture/screenshot/CaptureHandle.h"
#include "capture/screenshot/model/CaptureAnnotation.h"
#include "capture/screenshot/model/CaptureEditorModel.h"
#include "capture/screenshot/model/CaptureTool.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

namespace tovrin {

class CaptureTextBox;
class CaptureToolbar;

// The screenshot editor the user sees: the captured image with everything outside the
// selection dimmed, the selection with its eight handles, the annotations, the one being
// drawn and a dashed highlight of the hovered or selected one, and the toolbar next to the
// selection. Pointer and keys change its model: moving and resizing the selection, drawing
// arrows, rectangles and mosaics, selecting, moving and deleting annotations, writing texts
// in an inline box, undo and redo. An export renders the selection and hands it on.
//
// All of its logic is in editor space (points, origin at the bottom left, y upwards); a
// widget point and an editor point convert by `flipped` (y' = height − y). Main thread only.
class CaptureCanvasView : public QWidget {
    Q_OBJECT
public:
    // Receives the rendered selection (none when rendering failed) and the chosen action.
    using ExportCallback = std::function<void(std::optional<QImage> image, CaptureExportAction action)>;

    // An editor over `source` (the captured image, in pixels) for a screen of `size` points,
    // starting with `selection`. `onCancel` asks to end the session without a result.
    CaptureCanvasView(QImage source, QSizeF size, QRectF selection, std::function<void()> onCancel,
        ExportCallback onExport, QWidget* parent = nullptr);
    ~CaptureCanvasView() override;

    // The editor state; the controller sets `isExporting` and `exportError` on it.
    CaptureEditorModel& model() noexcept { return model_; }

    // Commits an open text box, clears the export error, renders the selection with its
    // annotations and hands it to the export callback; nothing while exporting.
    void exportImage(CaptureExportAction action);

    // The hosted toolbar.
    CaptureToolbar* toolbar() const noexcept { return toolbar_; }
    // The open text box, none when no text is being written.
    CaptureTextBox* textBox() const noexcept { return textBox_; }
    // The annotation under the pointer.
    const std::optional<QUuid>& hoveredID() const noexcept { return hoveredID_; }
    // The toolbar's frame in editor space.
    QRectF toolbarFrame() const;

    // A widget point as an editor point and back (the same mirror both ways).
    QPointF flipped(const QPointF& point) const;
    // An editor rectangle as a widget rectangle and back.
    QRectF flipped(const QRectF& rect) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The press-and-drag in progress.
    struct Drag {
        enum class Kind { resize, moveSelection, moveAnnotation, draw, newSelection };
        Kind kind;
        QPointF start;
        CaptureHandle handle = CaptureHandle::topLeft;
        QRectF selection;
        CaptureAnnotation annotation;
    };
    // What a point hits.
    struct HitTarget {
        enum class Kind { resize, annotation, background };
        Kind kind;
        CaptureHandle handle = CaptureHandle::topLeft;
        CaptureAnnotation annotation;
    };

    void press(const QPointF& p, int clickCount);
    void dragTo(const QPointF& location);
    void release(const QPointF& p);
    void modelChanged();
    void placeToolbar();
    HitTarget hitTarget(const QPointF& p) const;
    void updatePointer(const QPointF& p);
    void updateDragCursor();
    void beginBackgroundDrag(const QPointF& p);
    void beginText(const CaptureAnnotation& annotation, bool existing);
    void finishText();
    void setHoveredID(std::optional<QUuid> id);
    // The widget area the dashed highlight of the annotation `id` covers; empty for none.
    QRect highlightArea(const std::optional<QUuid>& id) const;
    // The rectangle an annotation is moved and highlighted by.
    static QRectF annotationBounds(const CaptureAnnotation& annotation);
    static Qt::CursorShape handleCursor(CaptureHandle handle);

    QImage source_;
    QSizeF size_;
    CaptureEditorModel model_;
    std::function<void()> onCancel_;
    ExportCallback onExport_;
    CaptureToolbar* toolbar_ = nullptr;
    std::optional<Drag> drag_;
    std::optional<CaptureAnnotation> draft_;
    CaptureTextBox* textBox_ = nullptr;
    std::optional<CaptureAnnotation> editingText_;
    bool editingExisting_ = false;
    std::optional<QUuid> hoveredID_;
};

} // namespace tovrin
