#pragma once

#include "capture/screenshot/model/CaptureAnnotation.h"
#include "capture/screenshot/model/CaptureTool.h"

#include <QColor>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace tovrin {

// Everything the user can change in one screenshot editor: the selection, the tool, the
// drawing style, the annotations with the selected one and their undo history, and the
// flags and error text the canvas and the controller set. Main thread only.
//
// Two ways to hear about changes:
// - `onChange`, the canvas's listener, called only after a write of `tool` or of one of the
//   four styles, and after `undo`, `redo`, `deleteSelected` and a restyle.
// - observers, called after any change of what the toolbar shows: the tool, the four
//   styles, `isExporting`, `exportError` and whether either history stack is empty.
// Only the annotation list has a history; the selection, tool, styles and flags are never
// recorded or restored.
class CaptureEditorModel {
public:
    // The most snapshots `recordUndo` keeps.
    static constexpr std::size_t undoLimit = 50;

    // A model with `selection`, the selection tool, red, line width 3, font size 24, mosaic
    // size 16, no annotations, nothing selected, both flags false, no error, empty history.
    explicit CaptureEditorModel(QRectF selection);

    CaptureEditorModel(const CaptureEditorModel&) = delete;
    CaptureEditorModel& operator=(const CaptureEditorModel&) = delete;

    // The region that an export renders, in editor space. Stored only.
    const QRectF& selection() const noexcept { return selection_; }
    void setSelection(const QRectF& selection) { selection_ = selection; }

    // The active tool. Setting it calls `onChange`, even for the same tool; `selectedID`
    // stays.
    CaptureTool tool() const noexcept { return tool_; }
    void setTool(CaptureTool tool);

    // The style given to new annotations. Each write, even of the same value, restyles the
    // selected annotation (one undo step, all four style values) when there is one, then
    // calls `onChange`.
    const QColor& color() const noexcept { return color_; }
    void setColor(const QColor& color);
    double lineWidth() const noexcept { return lineWidth_; }
    void setLineWidth(double lineWidth);
    double fontSize() const noexcept { return fontSize_; }
    void setFontSize(double fontSize);
    double pixelSize() const noexcept { return pixelSize_; }
    void setPixelSize(double pixelSize);

    // The annotations in drawing order, the last on top. Stored only.
    const std::vector<CaptureAnnotation>& annotations() const noexcept { return annotations_; }
    void setAnnotations(std::vector<CaptureAnnotation> annotations);

    // The selected annotation's id; it may name an annotation no longer in the list, and
    // every look-up then finds nothing. Stored only.
    const std::optional<QUuid>& selectedID() const noexcept { return selectedID_; }
    void setSelectedID(std::optional<QUuid> id) { selectedID_ = id; }

    // True while the user resizes the selection or drags a new one. Stored only.
    bool isAdjustingSelection() const noexcept { return isAdjustingSelection_; }
    void setAdjustingSelection(bool adjusting) { isAdjustingSelection_ = adjusting; }

    // True while the save dialog is open; the canvas then ignores input. Stored only.
    bool isExporting() const noexcept { return isExporting_; }
    void setExporting(bool exporting);

    // The message of the last failed export, shown by the toolbar. Stored only.
    const std::optional<QString>& exportError() const noexcept { return exportError_; }
    void setExportError(std::optional<QString> error);

    // The canvas's change listener (see the class comment). Stored only.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    // Whether there is a step to undo or to redo.
    bool isUndoStackEmpty() const noexcept { return undoStack_.empty(); }
    bool isRedoStackEmpty() const noexcept { return redoStack_.empty(); }

    // A new annotation of the current tool at `point` (start and end), with a fresh id and
    // the current style; not added to the list.
    CaptureAnnotation makeAnnotation(const QPointF& point) const;

    // Saves the annotation list as one undo step (the oldest of more than `undoLimit` is
    // dropped) and empties the redo history. Calls no listener.
    void recordUndo();

    // Steps back (or forward) one snapshot, clears `selectedID` and calls `onChange`; does
    // nothing at all on an empty stack. Redo keeps every undo step it pushes.
    void undo();
    void redo();

    // Removes the selected annotation as one undo step, clears `selectedID` and calls
    // `onChange`; does nothing when nothing selected is in the list.
    void deleteSelected();

    // Adds an observer (see the class comment); the returned number removes it.
    int addObserver(std::function<void()> observer);
    void removeObserver(int token);

private:
    // What the observers are told about, to tell a real change from a repeated value.
    struct Shown {
        CaptureTool tool;
        QColor color;
        double lineWidth;
        double fontSize;
        double pixelSize;
        bool isExporting;
        std::optional<QString> exportError;
        bool canUndo;
        bool canRedo;
        bool operator==(const Shown&) const = default;
    };
    Shown shown() const;
    // Tells the observers when what they show differs from what they were last told.
    void publish();
    void updateSelectedStyle();
    void callOnChange();

    QRectF selection_;
    CaptureTool tool_ = CaptureTool::selection;
    QColor color_;
    double lineWidth_ = 3;
    double fontSize_ = 24;
    double pixelSize_ = 16;
    std::vector<CaptureAnnotation> annotations_;
    std::optional<QUuid> selectedID_;
    bool isAdjustingSelection_ = false;
    bool isExporting_ = false;
    std::optional<QString> exportError_;
    std::function<void()> onChange_;
    std::vector<std::vector<CaptureAnnotation>> undoStack_;
    std::vector<std::vector<CaptureAnnotation>> redoStack_;

    std::vector<std::pair<int, std::function<void()>>> observers_;
    int nextObserverToken_ = 1;
    Shown lastShown_;
};

} // namespace tovrin
