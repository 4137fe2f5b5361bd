/*
 * Holds one editor's state and sends every edit down two notification paths: `callOnChange` for
 * the canvas, and `publish` for observers, which fires only when the toolbar-visible snapshot
 * differs from the last one sent. An edit to the annotation list becomes undoable when
 * `recordUndo` is called before it, copying the whole list. `undo` and `redo` swap whole lists
 * between the two stacks and the current list. Style setters all end in `updateSelectedStyle`,
 * which restyles the selection as one step.
 */
#include "capture/screenshot/model/CaptureEditorModel.h"

#include "capture/screenshot/model/CapturePalette.h"

#include <algorithm>

namespace tovrin {

// `lastShown_` is declared last, so `shown()` reads members that are already initialised. Seeding
// it with the starting state means the first `publish` fires only on a real difference.
CaptureEditorModel::CaptureEditorModel(QRectF selection)
    : selection_(selection)
    , color_(CapturePalette::red())
    , lastShown_(shown())
{ }

void CaptureEditorModel::setTool(CaptureTool tool)
{
    tool_ = tool;
    callOnChange();
    publish();
}

void CaptureEditorModel::setColor(const QColor& color)
{
    color_ = color;
    updateSelectedStyle();
}

void CaptureEditorModel::setLineWidth(double lineWidth)
{
    lineWidth_ = lineWidth;
    updateSelectedStyle();
}

void CaptureEditorModel::setFontSize(double fontSize)
{
    fontSize_ = fontSize;
    updateSelectedStyle();
}

void CaptureEditorModel::setPixelSize(double pixelSize)
{
    pixelSize_ = pixelSize;
    updateSelectedStyle();
}

void CaptureEditorModel::setAnnotations(std::vector<CaptureAnnotation> annotations)
{
    // No snapshot and no notification: a caller that wants this change undoable calls `recordUndo`
    // before it.
    annotations_ = std::move(annotations);
}

void CaptureEditorModel::setExporting(bool exporting)
{
    isExporting_ = exporting;
    publish();
}

void CaptureEditorModel::setExportError(std::optional<QString> error)
{
    exportError_ = std::move(error);
    publish();
}

CaptureAnnotation CaptureEditorModel::makeAnnotation(const QPointF& point) const
{
    CaptureAnnotation annotation;
    annotation.id = QUuid::createUuid();
    annotation.tool = tool_;
    annotation.start = point;
    annotation.end = point;
    annotation.color = color_;
    annotation.lineWidth = lineWidth_;
    annotation.fontSize = fontSize_;
    annotation.pixelSize = pixelSize_;
    return annotation;
}

void CaptureEditorModel::recordUndo()
{
    undoStack_.push_back(annotations_);
    // With 50 kept, the 51st push drops the oldest, so this path never leaves more than
    // `undoLimit`.
    if (undoStack_.size() > undoLimit) {
        undoStack_.erase(undoStack_.begin());
    }
    // A new edit starts a new branch, so the old redo steps no longer apply; `canUndo` and
    // `canRedo` may have flipped, hence the publish.
    redoStack_.clear();
    publish();
}

void CaptureEditorModel::undo()
{
    if (undoStack_.empty()) {
        return;
    }
    std::vector<CaptureAnnotation> snapshot = std::move(undoStack_.back());
    undoStack_.pop_back();
    // The list being replaced becomes the redo step, so `redo` returns exactly to it.
    redoStack_.push_back(std::move(annotations_));
    annotations_ = std::move(snapshot);
    // The restored list may not contain the selected annotation.
    selectedID_.reset();
    callOnChange();
    publish();
}

void CaptureEditorModel::redo()
{
    if (redoStack_.empty()) {
        return;
    }
    std::vector<CaptureAnnotation> snapshot = std::move(redoStack_.back());
    redoStack_.pop_back();
    undoStack_.push_back(std::move(annotations_));
    annotations_ = std::move(snapshot);
    selectedID_.reset();
    callOnChange();
    publish();
}

void CaptureEditorModel::deleteSelected()
{
    if (!selectedID_) {
        return;
    }
    const QUuid id = *selectedID_;
    const auto matches = [&id](const CaptureAnnotation& annotation) { return annotation.id == id; };
    // Checked before `recordUndo`, so a stale id adds no empty undo step.
    if (std::none_of(annotations_.begin(), annotations_.end(), matches)) {
        return;
    }
    recordUndo();
    std::erase_if(annotations_, matches);
    selectedID_.reset();
    callOnChange();
    publish();
}

void CaptureEditorModel::updateSelectedStyle()
{
    if (selectedID_) {
        const auto found = std::find_if(annotations_.begin(), annotations_.end(),
            [this](const CaptureAnnotation& annotation) { return annotation.id == *selectedID_; });
        if (found != annotations_.end()) {
            const auto index = found - annotations_.begin();
            // The snapshot is taken before the style writes, so undo restores the old style; the
            // element is reached by its index afterwards.
            recordUndo();
            CaptureAnnotation& annotation = annotations_[static_cast<std::size_t>(index)];
            annotation.color = color_;
            annotation.lineWidth = lineWidth_;
            annotation.fontSize = fontSize_;
            annotation.pixelSize = pixelSize_;
        }
    }
    // Also reached with nothing selected, so the canvas still hears of a style change meant for
    // new annotations.
    callOnChange();
    publish();
}

void CaptureEditorModel::callOnChange()
{
    if (onChange_) {
        // A copy: the listener may replace itself.
        const auto listener = onChange_;
        listener();
    }
}

int CaptureEditorModel::addObserver(std::function<void()> observer)
{
    // Tokens start at 1 and only grow, so a removed token is never handed out again; removing an
    // unknown token changes nothing.
    const int token = nextObserverToken_++;
    observers_.emplace_back(token, std::move(observer));
    return token;
}

void CaptureEditorModel::removeObserver(int token)
{
    std::erase_if(observers_, [token](const auto& entry) { return entry.first == token; });
}

CaptureEditorModel::Shown CaptureEditorModel::shown() const
{
    return {tool_, color_, lineWidth_, fontSize_, pixelSize_, isExporting_, exportError_, !undoStack_.empty(),
        !redoStack_.empty()};
}

void CaptureEditorModel::publish()
{
    Shown now = shown();
    if (now == lastShown_) {
        return;
    }
    // Stored before the calls, so a `publish` made from inside an observer compares against the
    // new state and does not repeat it.
    lastShown_ = std::move(now);
    // A copy: an observer may add or remove observers.
    const auto observers = observers_;
    for (const auto& entry : observers) {
        entry.second();
    }
}

} // namespace tovrin
