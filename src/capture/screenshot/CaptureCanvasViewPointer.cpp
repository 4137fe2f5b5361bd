/*
 * A left press is hit-tested in editor space and either opens a text box or starts a `Drag` that
 * remembers the state at the press. Each move with the left button held recomputes the model from
 * that saved state plus the offset. The release applies a last move, commits an acceptable draft
 * and brings back the toolbar. With no button held, the same hit test picks the hovered annotation
 * and the cursor shape. Presses on the toolbar and anything during an export are ignored.
 */
#include "capture/screenshot/CaptureCanvasView.h"

#include "capture/screenshot/CaptureGeometry.h"
#include "capture/screenshot/CaptureToolbar.h"
#include "capture/screenshot/model/EditorRect.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

// The canvas's pointer handling: presses, drags and releases, the hit test, hover and cursor
// shapes.

namespace tovrin {

using namespace editor;

namespace {

// How close to a handle's point a press grabs its square.
constexpr double handleReach = 6;

} // namespace

void CaptureCanvasView::mousePressEvent(QMouseEvent* event)
{
    // Other buttons are ignored, so the event can pass on to the parent.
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
    // Clicks on the toolbar belong to the toolbar.
    if (toolbar_->isVisible() && contains(toolbarFrame(), p)) {
        return;
    }
    const HitTarget target = hitTarget(p);
    // The first press of a double click has already run as a press. Only a double click on a text
    // annotation does more: `press` with a count of 2 opens its box.
    if (target.kind == HitTarget::Kind::annotation && target.annotation.tool == CaptureTool::text) {
        press(p, 2);
    }
}

void CaptureCanvasView::press(const QPointF& p, int clickCount)
{
    // A press inside the toolbar frame or during an export changes nothing.
    if ((toolbar_->isVisible() && contains(toolbarFrame(), p)) || model_.isExporting()) {
        return;
    }
    // A drag or draft left from a press that was never released is dropped. An open text box is
    // committed, and the canvas takes the focus its `NoFocus` policy would not give it.
    drag_.reset();
    draft_.reset();
    model_.setExportError(std::nullopt);
    finishText();
    setFocus(Qt::MouseFocusReason);

    const HitTarget target = hitTarget(p);
    switch (target.kind) {
    case HitTarget::Kind::resize:
        // The starting selection is kept, and each move resizes from it rather than from the last
        // step.
        drag_ = Drag{Drag::Kind::resize, p, target.handle, model_.selection(), {}};
        break;
    case HitTarget::Kind::annotation:
        model_.setSelectedID(target.annotation.id);
        setHoveredID(target.annotation.id);
        // A double click on a text annotation switches to the text tool and reopens that
        // annotation's box, without starting a drag.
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
    // A press outside the selection always starts a new selection, whatever the tool.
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
        // The draft starts at the press point; `dragTo` moves its end.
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
    // The left button held means a drag. Other buttons alone do nothing. With no button held but a
    // drag still open, only the drag cursor is refreshed.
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
    // Resizing and drawing a new selection hide the toolbar and mark the model as adjusting.
    const bool adjusting = drag_->kind == Drag::Kind::resize || drag_->kind == Drag::Kind::newSelection;
    model_.setAdjustingSelection(adjusting);
    toolbar_->setVisible(!adjusting);

    const QRectF bounds(QPointF(0, 0), size_);
    // The pointer is held inside the screen: on a 1000-point-wide screen, x=1040 is treated as
    // 1000.
    const QPointF p(
        std::clamp(location.x(), minX(bounds), maxX(bounds)), std::clamp(location.y(), minY(bounds), maxY(bounds)));
    // The offset is measured from the press and applied to the state saved there, so errors do not
    // build up over many moves.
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
        // The shift is how far the clamped bounds actually moved, so start and end move together
        // and the annotation stays inside the selection.
        const QPointF shift(minX(after) - minX(before), minY(after) - minY(before));
        // The annotation is replaced by id in a copy of the list, and the whole list is set back
        // on the model.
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
            // The draft's end is held inside the selection, so a drawn shape cannot leave it.
            draft_->end = QPointF(std::clamp(p.x(), minX(selection), maxX(selection)),
                std::clamp(p.y(), minY(selection), maxY(selection)));
        }
        break;
    case Drag::Kind::newSelection: {
        const QRectF spannedRect = spanned(drag_->start, p);
        // A new selection is applied only once both sides reach `minimumSize`; smaller spans keep
        // the previous selection.
        if (spannedRect.width() >= CaptureGeometry::minimumSize
            && spannedRect.height() >= CaptureGeometry::minimumSize) {
            model_.setSelection(spannedRect);
        }
        break;
    }
    }
    // While adjusting, the toolbar stays hidden and is not moved.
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
        // Applies the release point even if no move event arrived for it.
        dragTo(p);
    }
    // A draft is kept only if `isAcceptableDraft`. The undo step is recorded here, so a rejected
    // draft adds none.
    if (draft_ && draft_->isAcceptableDraft()) {
        model_.recordUndo();
        std::vector<CaptureAnnotation> annotations = model_.annotations();
        annotations.push_back(*draft_);
        model_.setAnnotations(std::move(annotations));
    }
    draft_.reset();
    drag_.reset();
    model_.setAdjustingSelection(false);
    // The toolbar hidden by an adjusting drag is shown again and placed against the final
    // selection.
    toolbar_->show();
    placeToolbar();
    update();
    updatePointer(p);
}

void CaptureCanvasView::enterEvent(QEnterEvent* event)
{
    // During a drag, the cursor keeps the drag's shape instead of the hover shape.
    if (drag_) {
        updateDragCursor();
    } else {
        updatePointer(flipped(event->position()));
    }
}

void CaptureCanvasView::leaveEvent(QEvent*)
{
    // The cursor is reset only outside a drag.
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
        // Handle squares come first and win over annotations: a press within 6 points on both axes
        // counts, so for a handle at (100, 100) the point (105, 94) hits.
        if (std::abs(p.x() - point.x()) <= handleReach && std::abs(p.y() - point.y()) <= handleReach) {
            return {HitTarget::Kind::resize, handle, {}};
        }
    }
    // Annotations are hit only with the selection tool and inside the selection. They are searched
    // from last to first, the order in which they are drawn on top.
    if (model_.tool() == CaptureTool::selection && contains(selection, p)) {
        const auto& annotations = model_.annotations();
        for (auto it = annotations.rbegin(); it != annotations.rend(); ++it) {
            bool hit = false;
            if (const auto path = it->strokePath()) {
                // The hit width is the line width plus 12, at least 16: a 3-point line gives 16
                // and an 8-point line gives 20.
                const double width = std::max(it->lineWidth + 12, 16.0);
                // Round caps and joins keep the outline within half its width of the path's
                // box: a point farther out cannot hit, and needs no outline.
                if (!contains(grown(path->boundingRect(), width / 2 + 1), p)) {
                    continue;
                }
                hit = path->outline(width).contains(p);
            } else {
                // Annotations without a path are hit up to 5 points outside their rectangle.
                hit = contains(grown(it->rect(), 5), p);
            }
            if (hit) {
                return {HitTarget::Kind::annotation, CaptureHandle::topLeft, *it};
            }
        }
    }
    // Then `CaptureGeometry::handle` decides whether the point grabs a part of the selection to
    // resize; everything else is background.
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
    // The corner handles use the cross cursor.
    return Qt::CrossCursor;
}

void CaptureCanvasView::updatePointer(const QPointF& p)
{
    const QRectF bounds(QPointF(0, 0), size_);
    // Outside the widget, during an export or over the toolbar, there is no hover and the arrow
    // cursor is shown.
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
    // On the background outside the selection the arrow is shown. Inside it, the cursor follows
    // the tool.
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
    // Without a drag, the cursor is left as it is.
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

} // namespace tovrin
