#include "capture/screenshot/CaptureCanvasView.h"

#include "capture/screenshot/CaptureGeometry.h"
#include "capture/screenshot/CaptureRenderer.h"
#include "capture/screenshot/CaptureTextBox.h"
#include "capture/screenshot/CaptureToolbar.h"
#include "capture/screenshot/GlimraAnnotationDrawing.h"
#include "capture/screenshot/model/EditorRect.h"

#include <QCursor>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPalette>
#include <QTextCursor>

#include <algorithm>
#include <cmath>

namespace tovrin {

using namespace editor;

namespace {

const QColor selectionBorder = QColor::fromRgbF(0.027f, 0.757f, 0.376f);
constexpr double borderWidth = 2.5;
constexpr double handleReach = 6;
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
    setFixedSize(size.toSize());
    setMouseTracking(true);
    // Takes the keys only when given them (a press, a closed text box, the controller): a
    // click on a toolbar control must not take them from an open text box.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    model_.setOnChange([this] { modelChanged(); });

    toolbar_ = new CaptureToolbar(
        model_,
        [this] {
            finishText();
            model_.undo();
        },
        [this] {
            finishText();
            model_.redo();
        },
        [this] { onCancel_(); }, [this](CaptureExportAction action) { exportImage(action); }, this);
    placeToolbar();
}

CaptureCanvasView::~CaptureCanvasView()
{
    // The toolbar observes the model, which goes before the children do.
    delete toolbar_;
    delete textBox_;
}

QPointF CaptureCanvasView::flipped(const QPointF& point) const
{
    return {point.x(), size_.height() - point.y()};
}

QRectF CaptureCanvasView::flipped(const QRectF& rect) const
{
    return spanned(flipped(QPointF(minX(rect), minY(rect))), flipped(QPointF(maxX(rect), maxY(rect))));
}

QRectF CaptureCanvasView::toolbarFrame() const
{
    return flipped(QRectF(toolbar_->geometry()));
}

void CaptureCanvasView::exportImage(CaptureExportAction action)
{
    if (model_.isExporting()) {
        return;
    }
    finishText();
    model_.setExportError(std::nullopt);
    onExport_(CaptureRenderer::exportImage(source_, size_, model_.selection(), model_.annotations()), action);
}

// Drawing.

void CaptureCanvasView::paintEvent(QPaintEvent* event)
{
    // What needs painting, in editor space: annotations wholly outside it are left out.
    const QRectF dirty = flipped(QRectF(event->rect()));
    const auto touchesDirty = [&dirty](const CaptureAnnotation& annotation) {
        return grown(annotationBounds(annotation), 2).intersects(dirty);
    };
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds(QPointF(0, 0), size_);
    painter.drawImage(bounds, source_);
    painter.translate(0, size_.height());
    painter.scale(1, -1);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF selection = model_.selection();
    painter.save();
    painter.setClipRect(selection);
    for (const CaptureAnnotation& annotation : model_.annotations()) {
        if ((editingText_ && annotation.id == editingText_->id) || !touchesDirty(annotation)) {
            continue;
        }
        GlimraAnnotationDrawing::draw(annotation, painter, source_, size_);
    }
    if (draft_ && touchesDirty(*draft_)) {
        GlimraAnnotationDrawing::draw(*draft_, painter, source_, size_);
    }
    painter.restore();

    // The dimmed outside: the bounds without the selection, as up to four bands (the same
    // area an even-odd fill of both rectangles covers, without rasterising a path).
    const QColor dim = QColor::fromRgbF(0, 0, 0, 0.48f);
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
    for (const CaptureHandle handle : allCaptureHandles) {
        const QPointF point = handlePoint(handle, selection);
        painter.drawRect(QRectF(point.x() - 4, point.y() - 4, 8, 8));
    }

    const std::optional<QUuid> highlighted = hoveredID_ ? hoveredID_ : model_.selectedID();
    if (highlighted) {
        const auto& annotations = model_.annotations();
        const auto found = std::find_if(annotations.begin(), annotations.end(),
            [&](const CaptureAnnotation& annotation) { return annotation.id == *highlighted; });
        if (found != annotations.end()) {
            painter.save();
            painter.setClipRect(selection);
            QPen dashed(QGuiApplication::palette().color(QPalette::Highlight), borderWidth);
            dashed.setDashPattern({4 / borderWidth, 3 / borderWidth});
            dashed.setDashOffset(0);
            painter.setPen(dashed);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(grown(annotationBounds(*found), 4));
            painter.restore();
        }
    }
}

// Pointer.

void CaptureCanvasView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    press(flipped(event->position()), 1);
}

void CaptureCanvasView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The platform delivers the second press of a double click as a press first; only what
    // a second click adds (opening a text annotation) is left for this event.
    if (event->button() != Qt::LeftButton || model_.isExporting()) {
        return;
    }
    const QPointF p = flipped(event->position());
    if (toolbar_->isVisible() && contains(toolbarFrame(), p)) {
        return;
    }
    const HitTarget target = hitTarget(p);
    if (target.kind == HitTarget::Kind::annotation && target.annotation.tool == CaptureTool::text) {
        press(p, 2);
    }
}

void CaptureCanvasView::press(const QPointF& p, int clickCount)
{
    if ((toolbar_->isVisible() && contains(toolbarFrame(), p)) || model_.isExporting()) {
        return;
    }
    drag_.reset();
    draft_.reset();
    model_.setExportError(std::nullopt);
    finishText();
    setFocus(Qt::MouseFocusReason);

    const HitTarget target = hitTarget(p);
    switch (target.kind) {
    case HitTarget::Kind::resize:
        drag_ = Drag{Drag::Kind::resize, p, target.handle, model_.selection(), {}};
        break;
    case HitTarget::Kind::annotation:
        model_.setSelectedID(target.annotation.id);
        setHoveredID(target.annotation.id);
        if (clickCount == 2 && target.annotation.tool == CaptureTool::text) {
            model_.setTool(CaptureTool::text);
            beginText(target.annotation, true);
            return;
        }
        // Recorded at once, so a press that never moves is one step too.
        model_.recordUndo();
        drag_ = Drag{Drag::Kind::moveAnnotation, p, CaptureHandle::topLeft, {}, target.annotation};
        break;
    case HitTarget::Kind::background:
        beginBackgroundDrag(p);
        break;
    }
    updateDragCursor();
    update();
}

void CaptureCanvasView::beginBackgroundDrag(const QPointF& p)
{
    const QRectF selection = model_.selection();
    if (!contains(selection, p)) {
        model_.setSelectedID(std::nullopt);
        drag_ = Drag{Drag::Kind::newSelection, p, CaptureHandle::topLeft, {}, {}};
        return;
    }
    switch (model_.tool()) {
    case CaptureTool::selection:
        model_.setSelectedID(std::nullopt);
        drag_ = Drag{Drag::Kind::moveSelection, p, CaptureHandle::topLeft, selection, {}};
        break;
    case CaptureTool::arrow:
    case CaptureTool::rectangle:
    case CaptureTool::mosaic:
        model_.setSelectedID(std::nullopt);
        draft_ = model_.makeAnnotation(p);
        drag_ = Drag{Drag::Kind::draw, p, CaptureHandle::topLeft, {}, {}};
        break;
    case CaptureTool::text: {
        CaptureAnnotation annotation = model_.makeAnnotation(p);
        // The box hangs 100 points down and 280 right from the press, kept inside the
        // selection.
        const QRectF box = CaptureGeometry::clamp(QRectF(p.x(), p.y() - 100, 280, 100), selection);
        annotation.start = QPointF(minX(box), minY(box));
        annotation.end = QPointF(maxX(box), maxY(box));
        beginText(annotation, false);
        break;
    }
    }
}

void CaptureCanvasView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF p = flipped(event->position());
    if (event->buttons() & Qt::LeftButton) {
        dragTo(p);
        return;
    }
    if (event->buttons() != Qt::NoButton) {
        return;
    }
    if (drag_) {
        updateDragCursor();
    } else {
        updatePointer(p);
    }
}

void CaptureCanvasView::dragTo(const QPointF& location)
{
    if (model_.isExporting() || !drag_) {
        return;
    }
    updateDragCursor();
    const bool adjusting = drag_->kind == Drag::Kind::resize || drag_->kind == Drag::Kind::newSelection;
    model_.setAdjustingSelection(adjusting);
    toolbar_->setVisible(!adjusting);

    const QRectF bounds(QPointF(0, 0), size_);
    const QPointF p(
        std::clamp(location.x(), minX(bounds), maxX(bounds)), std::clamp(location.y(), minY(bounds), maxY(bounds)));
    const QPointF offset = p - drag_->start;
    switch (drag_->kind) {
    case Drag::Kind::resize:
        model_.setSelection(CaptureGeometry::resized(drag_->selection, drag_->handle, offset, bounds));
        break;
    case Drag::Kind::moveSelection:
        model_.setSelection(CaptureGeometry::clamp(drag_->selection.translated(offset), bounds));
        break;
    case Drag::Kind::moveAnnotation: {
        const CaptureAnnotation& original = drag_->annotation;
        const QRectF before = annotationBounds(original);
        const QRectF after = CaptureGeometry::clamp(before.translated(offset), model_.selection());
        const QPointF shift(minX(after) - minX(before), minY(after) - minY(before));
        std::vector<CaptureAnnotation> annotations = model_.annotations();
        const auto found = std::find_if(annotations.begin(), annotations.end(),
            [&](const CaptureAnnotation& annotation) { return annotation.id == original.id; });
        if (found != annotations.end()) {
            CaptureAnnotation moved = original;
            moved.start += shift;
            moved.end += shift;
            *found = moved;
            model_.setAnnotations(std::move(annotations));
        }
        break;
    }
    case Drag::Kind::draw:
        if (draft_) {
            const QRectF selection = model_.selection();
            draft_->end = QPointF(std::clamp(p.x(), minX(selection), maxX(selection)),
                std::clamp(p.y(), minY(selection), maxY(selection)));
        }
        break;
    case Drag::Kind::newSelection: {
        const QRectF spannedRect = spanned(drag_->start, p);
        if (spannedRect.width() >= CaptureGeometry::minimumSize
            && spannedRect.height() >= CaptureGeometry::minimumSize) {
            model_.setSelection(spannedRect);
        }
        break;
    }
    }
    if (!model_.isAdjustingSelection()) {
        placeToolbar();
    }
    update();
}

void CaptureCanvasView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    release(flipped(event->position()));
}

void CaptureCanvasView::release(const QPointF& p)
{
    if (drag_) {
        dragTo(p);
    }
    if (draft_ && draft_->isAcceptableDraft()) {
        model_.recordUndo();
        std::vector<CaptureAnnotation> annotations = model_.annotations();
        annotations.push_back(*draft_);
        model_.setAnnotations(std::move(annotations));
    }
    draft_.reset();
    drag_.reset();
    model_.setAdjustingSelection(false);
    toolbar_->show();
    placeToolbar();
    update();
    updatePointer(p);
}

void CaptureCanvasView::enterEvent(QEnterEvent* event)
{
    if (drag_) {
        updateDragCursor();
    } else {
        updatePointer(flipped(event->position()));
    }
}

void CaptureCanvasView::leaveEvent(QEvent*)
{
    setHoveredID(std::nullopt);
    if (!drag_) {
        setCursor(Qt::ArrowCursor);
    }
}

CaptureCanvasView::HitTarget CaptureCanvasView::hitTarget(const QPointF& p) const
{
    const QRectF selection = model_.selection();
    for (const CaptureHandle handle : allCaptureHandles) {
        const QPointF point = handlePoint(handle, selection);
        if (std::abs(p.x() - point.x()) <= handleReach && std::abs(p.y() - point.y()) <= handleReach) {
            return {HitTarget::Kind::resize, handle, {}};
        }
    }
    if (model_.tool() == CaptureTool::selection && contains(selection, p)) {
        const auto& annotations = model_.annotations();
        for (auto it = annotations.rbegin(); it != annotations.rend(); ++it) {
            bool hit = false;
            if (const auto path = it->strokePath()) {
                const double width = std::max(it->lineWidth + 12, 16.0);
                // Round caps and joins keep the outline within half its width of the path's
                // box: a point farther out cannot hit, and needs no outline.
                if (!contains(grown(path->boundingRect(), width / 2 + 1), p)) {
                    continue;
                }
                QPainterPathStroker stroker;
                stroker.setWidth(width);
                stroker.setCapStyle(Qt::RoundCap);
                stroker.setJoinStyle(Qt::RoundJoin);
                stroker.setMiterLimit(10);
                QPainterPath outline = stroker.createStroke(*path);
                outline.setFillRule(Qt::WindingFill);
                hit = outline.contains(p);
            } else {
                hit = contains(grown(it->rect(), 5), p);
            }
            if (hit) {
                return {HitTarget::Kind::annotation, CaptureHandle::topLeft, *it};
            }
        }
    }
    if (const auto handle = CaptureGeometry::handle(p, selection)) {
        return {HitTarget::Kind::resize, *handle, {}};
    }
    return {HitTarget::Kind::background, CaptureHandle::topLeft, {}};
}

Qt::CursorShape CaptureCanvasView::handleCursor(CaptureHandle handle)
{
    switch (handle) {
    case CaptureHandle::top:
    case CaptureHandle::bottom:
        return Qt::SizeVerCursor;
    case CaptureHandle::left:
    case CaptureHandle::right:
        return Qt::SizeHorCursor;
    case CaptureHandle::topLeft:
    case CaptureHandle::topRight:
    case CaptureHandle::bottomLeft:
    case CaptureHandle::bottomRight:
        break;
    }
    return Qt::CrossCursor;
}

void CaptureCanvasView::updatePointer(const QPointF& p)
{
    const QRectF bounds(QPointF(0, 0), size_);
    if (!contains(bounds, p) || model_.isExporting() || (toolbar_->isVisible() && contains(toolbarFrame(), p))) {
        setHoveredID(std::nullopt);
        setCursor(Qt::ArrowCursor);
        return;
    }
    const HitTarget target = hitTarget(p);
    switch (target.kind) {
    case HitTarget::Kind::resize:
        setHoveredID(std::nullopt);
        setCursor(handleCursor(target.handle));
        return;
    case HitTarget::Kind::annotation:
        setHoveredID(target.annotation.id);
        setCursor(Qt::OpenHandCursor);
        return;
    case HitTarget::Kind::background:
        break;
    }
    setHoveredID(std::nullopt);
    if (!contains(model_.selection(), p)) {
        setCursor(Qt::ArrowCursor);
        return;
    }
    switch (model_.tool()) {
    case CaptureTool::text:
        setCursor(Qt::IBeamCursor);
        break;
    case CaptureTool::selection:
        setCursor(Qt::ArrowCursor);
        break;
    case CaptureTool::arrow:
    case CaptureTool::rectangle:
    case CaptureTool::mosaic:
        setCursor(Qt::CrossCursor);
        break;
    }
}

void CaptureCanvasView::updateDragCursor()
{
    if (!drag_) {
        return;
    }
    switch (drag_->kind) {
    case Drag::Kind::resize:
        setCursor(handleCursor(drag_->handle));
        break;
    case Drag::Kind::moveSelection:
    case Drag::Kind::moveAnnotation:
        setCursor(Qt::ClosedHandCursor);
        break;
    case Drag::Kind::draw:
    case Drag::Kind::newSelection:
        setCursor(Qt::CrossCursor);
        break;
    }
}

void CaptureCanvasView::setHoveredID(std::optional<QUuid> id)
{
    if (hoveredID_ == id) {
        return;
    }
    // Only the highlight moves: repaint where it was and where it is now.
    const QRect before = highlightArea(hoveredID_ ? hoveredID_ : model_.selectedID());
    hoveredID_ = id;
    const QRect after = highlightArea(hoveredID_ ? hoveredID_ : model_.selectedID());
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
    if (const auto path = annotation.strokePath()) {
        return grown(path->boundingRect(), annotation.lineWidth / 2);
    }
    return annotation.rect();
}

void CaptureCanvasView::placeToolbar()
{
    const QSizeF toolbarSize = CaptureToolbar::fixedSize;
    const QRectF selection = model_.selection();
    double y = minY(selection) - toolbarSize.height() - toolbarGap;
    if (y < toolbarInset) {
        y = maxY(selection) + toolbarGap;
    }
    const double x = maxX(selection) - toolbarSize.width();
    const QRectF frame = CaptureGeometry::clamp(
        QRectF(QPointF(x, y), toolbarSize), grown(QRectF(QPointF(0, 0), size_), -toolbarInset));
    toolbar_->move(flipped(frame).topLeft().toPoint());
}

// Model and text box.

void CaptureCanvasView::modelChanged()
{
    if (model_.tool() != CaptureTool::text) {
        finishText();
    }
    if (textBox_) {
        textBox_->setStyle(model_.fontSize(), model_.color());
    }
    update();
    if (isVisible() && !drag_) {
        updatePointer(flipped(QPointF(mapFromGlobal(QCursor::pos()))));
    }
}

void CaptureCanvasView::beginText(const CaptureAnnotation& annotation, bool existing)
{
    editingText_ = annotation;
    editingExisting_ = existing;
    auto* box = new CaptureTextBox(this);
    box->setGeometry(flipped(annotation.rect()).toRect());
    box->setPlainText(annotation.text);
    box->moveCursor(QTextCursor::End);
    box->setStyle(annotation.fontSize, annotation.color);
    box->setOnCommit([this] { finishText(); });
    box->stackUnder(toolbar_);
    box->show();
    textBox_ = box;
    box->setFocus(Qt::OtherFocusReason);
    update();
}

void CaptureCanvasView::finishText()
{
    if (!textBox_ || !editingText_) {
        return;
    }
    CaptureAnnotation annotation = *editingText_;
    CaptureTextBox* box = textBox_;
    textBox_ = nullptr;
    editingText_.reset();

    annotation.text = box->toPlainText();
    annotation.fontSize = box->fontSize().value_or(annotation.fontSize);
    annotation.color = box->textColor().isValid() ? box->textColor() : annotation.color;
    box->setOnCommit({});
    box->hide();
    // The box may be in the middle of handling its own key event.
    box->deleteLater();

    std::vector<CaptureAnnotation> annotations = model_.annotations();
    const auto found = std::find_if(annotations.begin(), annotations.end(),
        [&](const CaptureAnnotation& existing) { return existing.id == annotation.id; });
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
    setFocus(Qt::OtherFocusReason);
    update();
}

// Keys.

void CaptureCanvasView::keyPressEvent(QKeyEvent* event)
{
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
        exportImage(CaptureExportAction::recognize);
    } else if (control && key == Qt::Key_S) {
        exportImage(CaptureExportAction::save);
    } else if (control && key == Qt::Key_C) {
        exportImage(CaptureExportAction::copy);
    } else if (key == Qt::Key_Escape) {
        onCancel_();
    } else {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

} // namespace tovrin
