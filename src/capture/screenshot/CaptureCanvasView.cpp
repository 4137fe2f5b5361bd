/*
 * Builds, paints and keys the screenshot editor and runs its inline text editing. The widget owns
 * the model and hosts the toolbar, whose undo, redo, cancel and export callbacks come back here.
 * Every model change reaches `modelChanged`, which closes a text box when the tool leaves text,
 * restyles the box, repaints and refreshes the pointer. Painting mirrors the painter so that
 * annotations are drawn in editor space. `beginText` lays a `CaptureTextBox` over an annotation
 * and hides that annotation from painting; `finishText` writes the result back into the model as
 * one undo step.
 */
#include "capture/screenshot/CaptureCanvasView.h"

#include "capture/screenshot/CaptureGeometry.h"
#include "capture/screenshot/CaptureRenderer.h"
#include "capture/screenshot/CaptureTextBox.h"
#include "capture/screenshot/CaptureToolbar.h"
#include "capture/screenshot/GlimraAnnotationDrawing.h"
#include "capture/screenshot/model/EditorRect.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QTextCursor>

#include <algorithm>
#include <cmath>

namespace tovrin {

using namespace editor;

namespace {

const QColor selectionBorder = QColor::fromRgbF(0.027f, 0.757f, 0.376f);
constexpr double borderWidth = 2.5;
constexpr double toolbarGap = 14;
constexpr double toolbarInset = 8;

} // namespace

CaptureCanvasView::CaptureCanvasView(QImage source, QSizeF size, QRectF selection, std::function<void()> onCancel,
    ExportCallback onExport, QWidget* parent)
    : QWidget(parent)
    , source_(std::move(source))
    , size_(size)
    , model_(selection)
    , onCancel_(std::move(onCancel))
    , onExport_(std::move(onExport))
{
    // The widget is exactly the screen size in points. Mouse tracking gives move events with no
    // button held, which the hover highlight and the cursor shapes need.
    setFixedSize(size.toSize());
    setMouseTracking(true);
    // Takes the keys only when given them (a press, a closed text box, the controller): a
    // click on a toolbar control must not take them from an open text box.
    setFocusPolicy(Qt::NoFocus);
    // Every paint first covers the whole widget with the image, so Qt need not clear the
    // background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    model_.setOnChange([this] { modelChanged(); });

    toolbar_ = new CaptureToolbar(
        model_,
        [this] {
            // An open text box is committed first, so its edit is recorded as its own step before
            // undo or redo acts.
            finishText();
            model_.undo();
        },
        [this] {
            finishText();
            model_.redo();
        },
        [this] { onCancel_(); }, [this](CaptureExportAction action) { exportImage(action); }, this);
    // The initial placement follows the starting selection; drags and releases move the toolbar
    // later.
    placeToolbar();
}

CaptureCanvasView::~CaptureCanvasView()
{
    // The toolbar observes the model, which goes before the children do.
    delete toolbar_;
    // `textBox_` is null when no text is being written, and deleting null does nothing.
    delete textBox_;
}

QPointF CaptureCanvasView::flipped(const QPointF& point) const
{
    // A mirror about the widget's height: with a height of 800, widget y=100 becomes editor y=700,
    // and flipping again gives 100.
    return {point.x(), size_.height() - point.y()};
}

QRectF CaptureCanvasView::flipped(const QRectF& rect) const
{
    // Both corners are flipped and spanned again, because mirroring swaps which corner is the top.
    return spanned(flipped(QPointF(minX(rect), minY(rect))), flipped(QPointF(maxX(rect), maxY(rect))));
}

QRectF CaptureCanvasView::toolbarFrame() const
{
    // Toolbar geometry is in widget coordinates; hit tests compare it against editor points.
    return flipped(QRectF(toolbar_->geometry()));
}

void CaptureCanvasView::exportImage(CaptureExportAction action)
{
    if (model_.isExporting()) {
        return;
    }
    // Commits an open text box so the rendered image includes it, and clears any earlier export
    // error.
    finishText();
    model_.setExportError(std::nullopt);
    onExport_(CaptureRenderer::exportImage(source_, size_, model_.selection(), model_.annotations()), action);
}

// Drawing.

void CaptureCanvasView::paintEvent(QPaintEvent* event)
{
    // What needs painting, in editor space: annotations wholly outside it are left out.
    const QRectF dirty = flipped(QRectF(event->rect()));
    // A 2-point margin around each annotation's bounds also counts as touching the dirty area.
    const auto touchesDirty = [&dirty](const CaptureAnnotation& annotation) {
        return grown(annotationBounds(annotation), 2).intersects(dirty);
    };
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds(QPointF(0, 0), size_);
    // The image is drawn before the flip, so it stays upright in widget space. After the translate
    // and scale, painter coordinates are editor coordinates.
    painter.drawImage(bounds, source_);
    painter.translate(0, size_.height());
    painter.scale(1, -1);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF selection = model_.selection();
    painter.save();
    painter.setClipRect(selection);
    for (const CaptureAnnotation& annotation : model_.annotations()) {
        // The annotation being edited is left out, because the text box shows its text.
        if ((editingText_ && annotation.id == editingText_->id) || !touchesDirty(annotation)) {
            continue;
        }
        GlimraAnnotationDrawing::draw(annotation, painter, source_, size_);
    }
    // The draft is drawn last, above every stored annotation, and is also clipped to the
    // selection.
    if (draft_ && touchesDirty(*draft_)) {
        GlimraAnnotationDrawing::draw(*draft_, painter, source_, size_);
    }
    painter.restore();

    // The dimmed outside: the bounds without the selection, as up to four bands (the same
    // area an even-odd fill of both rectangles covers, without rasterising a path).
    const QColor dim = QColor::fromRgbF(0, 0, 0, 0.48f);
    // For a 1000×800 screen with the inside at x 100..300 and y 200..400, the bands are y 0..200
    // and y 400..800 at full width, then x 0..100 and x 300..1000 between y 200 and 400.
    const QRectF inside = intersection(selection, bounds);
    if (isEmpty(inside)) {
        painter.fillRect(bounds, dim);
    } else {
        painter.fillRect(fromEdges(0, 0, size_.width(), minY(inside)), dim);
        painter.fillRect(fromEdges(0, maxY(inside), size_.width(), size_.height()), dim);
        painter.fillRect(fromEdges(0, minY(inside), minX(inside), maxY(inside)), dim);
        painter.fillRect(fromEdges(maxX(inside), minY(inside), size_.width(), maxY(inside)), dim);
    }

    const QPen border(selectionBorder, borderWidth);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(selection);
    painter.setBrush(Qt::white);
    // Each handle is an 8-point white square centred on its handle point, outlined with the border
    // pen.
    for (const CaptureHandle handle : allCaptureHandles) {
        const QPointF point = handlePoint(handle, selection);
        painter.drawRect(QRectF(point.x() - 4, point.y() - 4, 8, 8));
    }

    // A hovered annotation wins over the selected one; with neither set, no highlight is drawn.
    const std::optional<QUuid> highlighted = hoveredID_ ? hoveredID_ : model_.selectedID();
    if (highlighted) {
        const auto& annotations = model_.annotations();
        const auto found = std::find_if(annotations.begin(), annotations.end(),
            [&](const CaptureAnnotation& annotation) { return annotation.id == *highlighted; });
        if (found != annotations.end()) {
            painter.save();
            painter.setClipRect(selection);
            QPen dashed(QGuiApplication::palette().color(QPalette::Highlight), borderWidth);
            // Qt counts dash lengths in pen widths, so these give 4-point dashes and 3-point gaps.
            dashed.setDashPattern({4 / borderWidth, 3 / borderWidth});
            dashed.setDashOffset(0);
            painter.setPen(dashed);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(grown(annotationBounds(*found), 4));
            painter.restore();
        }
    }
}

void CaptureCanvasView::setHoveredID(std::optional<QUuid> id)
{
    // An unchanged id needs no repaint.
    if (hoveredID_ == id) {
        return;
    }
    // Only the highlight moves: repaint where it was and where it is now.
    const QRect before = highlightArea(hoveredID_ ? hoveredID_ : model_.selectedID());
    hoveredID_ = id;
    const QRect after = highlightArea(hoveredID_ ? hoveredID_ : model_.selectedID());
    // An empty area means no id, or an id no longer in the model, and needs nothing repainted.
    if (!before.isEmpty()) {
        update(before);
    }
    if (!after.isEmpty()) {
        update(after);
    }
}

QRect CaptureCanvasView::highlightArea(const std::optional<QUuid>& id) const
{
    if (!id) {
        return {};
    }
    const auto& annotations = model_.annotations();
    const auto found = std::find_if(annotations.begin(), annotations.end(),
        [&](const CaptureAnnotation& annotation) { return annotation.id == *id; });
    if (found == annotations.end()) {
        return {};
    }
    // The dashed outline lies 4 points outside the bounds and is a pen's width wide.
    return flipped(grown(annotationBounds(*found), 4 + borderWidth)).toAlignedRect().adjusted(-2, -2, 2, 2);
}

QRectF CaptureCanvasView::annotationBounds(const CaptureAnnotation& annotation)
{
    // A stroke covers half its line width beyond its path, so path annotations grow by that. Other
    // annotations use their rectangle as it is.
    if (const auto path = annotation.strokePath()) {
        return grown(path->boundingRect(), annotation.lineWidth / 2);
    }
    return annotation.rect();
}

void CaptureCanvasView::placeToolbar()
{
    const QSizeF toolbarSize = CaptureToolbar::fixedSize;
    const QRectF selection = model_.selection();
    // In editor space minY is the bottom edge, so the toolbar first goes below the selection. If
    // that would fall under the inset, it goes above instead: a selection whose bottom is at 20
    // gives y = 6 − height, which is always below 8.
    double y = minY(selection) - toolbarSize.height() - toolbarGap;
    if (y < toolbarInset) {
        y = maxY(selection) + toolbarGap;
    }
    const double x = maxX(selection) - toolbarSize.width();
    // The toolbar's right edge lines up with the selection's, and the frame is then clamped into
    // the screen shrunk by the inset on every side.
    const QRectF frame = CaptureGeometry::clamp(
        QRectF(QPointF(x, y), toolbarSize), grown(QRectF(QPointF(0, 0), size_), -toolbarInset));
    // The frame goes back into widget coordinates for `move`.
    toolbar_->move(flipped(frame).topLeft().toPoint());
}

// Model and text box.

void CaptureCanvasView::modelChanged()
{
    // Switching away from the text tool commits the open text box.
    if (model_.tool() != CaptureTool::text) {
        finishText();
    }
    if (textBox_) {
        textBox_->setStyle(model_.fontSize(), model_.color());
    }
    update();
    // The element under the cursor may have changed. This is skipped during a drag, which keeps
    // its own cursor, and while the widget is hidden.
    if (isVisible() && !drag_) {
        updatePointer(flipped(QPointF(mapFromGlobal(QCursor::pos()))));
    }
}

void CaptureCanvasView::beginText(const CaptureAnnotation& annotation, bool existing)
{
    // Painting skips the model annotation with this id while the box is open.
    editingText_ = annotation;
    editingExisting_ = existing;
    auto* box = new CaptureTextBox(this);
    box->setGeometry(flipped(annotation.rect()).toRect());
    box->setPlainText(annotation.text);
    box->moveCursor(QTextCursor::End);
    box->setStyle(annotation.fontSize, annotation.color);
    box->setOnCommit([this] { finishText(); });
    // The box sits below the toolbar so the toolbar stays clickable over it.
    box->stackUnder(toolbar_);
    box->show();
    textBox_ = box;
    // The canvas has `NoFocus`, so the box gets keyboard focus only through this explicit call.
    box->setFocus(Qt::OtherFocusReason);
    update();
}

void CaptureCanvasView::finishText()
{
    // With nothing open this returns at once, so every press, undo, redo and export can call it.
    if (!textBox_ || !editingText_) {
        return;
    }
    CaptureAnnotation annotation = *editingText_;
    CaptureTextBox* box = textBox_;
    // The members are cleared before any model change, so a `finishText` reached again during the
    // rest of this call returns early.
    textBox_ = nullptr;
    editingText_.reset();

    annotation.text = box->toPlainText();
    // The box's font size and colour win when set; otherwise the annotation keeps its own.
    annotation.fontSize = box->fontSize().value_or(annotation.fontSize);
    annotation.color = box->textColor().isValid() ? box->textColor() : annotation.color;
    // The commit callback is cleared so the hidden box can no longer call back into the canvas.
    box->setOnCommit({});
    box->hide();
    // The box may be in the middle of handling its own key event.
    box->deleteLater();

    std::vector<CaptureAnnotation> annotations = model_.annotations();
    const auto found = std::find_if(annotations.begin(), annotations.end(),
        [&](const CaptureAnnotation& existing) { return existing.id == annotation.id; });
    // Visible text is one undo step: it replaces the existing annotation in place, or is appended
    // when new or no longer found. Empty text erases an existing annotation as one step. A new
    // annotation with empty text is simply dropped, with no undo step.
    if (annotation.hasVisibleText()) {
        model_.recordUndo();
        if (editingExisting_ && found != annotations.end()) {
            *found = annotation;
        } else {
            annotations.push_back(annotation);
        }
        model_.setAnnotations(std::move(annotations));
    } else if (editingExisting_) {
        model_.recordUndo();
        std::erase_if(annotations, [&](const CaptureAnnotation& existing) { return existing.id == annotation.id; });
        model_.setAnnotations(std::move(annotations));
    }
    editingExisting_ = false;
    // Focus comes back to the canvas so editor keys reach `keyPressEvent` again.
    setFocus(Qt::OtherFocusReason);
    update();
}

// Keys.

void CaptureCanvasView::keyPressEvent(QKeyEvent* event)
{
    // While an export runs, every key is swallowed.
    if (model_.isExporting()) {
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool control = modifiers & Qt::ControlModifier;
    const int key = event->key();
    if (control && key == Qt::Key_Z) {
        finishText();
        if (modifiers & Qt::ShiftModifier) {
            model_.redo();
        } else {
            model_.undo();
        }
    } else if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        model_.deleteSelected();
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Return and Enter export for `recognize`, Ctrl+S for `save` and Ctrl+C for `copy`.
        exportImage(CaptureExportAction::recognize);
    } else if (control && key == Qt::Key_S) {
        exportImage(CaptureExportAction::save);
    } else if (control && key == Qt::Key_C) {
        exportImage(CaptureExportAction::copy);
    } else if (key == Qt::Key_Escape) {
        onCancel_();
    } else {
        // Unhandled keys go to the base class and are not accepted here.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

} // namespace tovrin
