#pragma once

#include "capture/screenshot/CaptureToolbarControls.h"
#include "capture/screenshot/model/CaptureEditorModel.h"
#include "capture/screenshot/model/CaptureTool.h"

#include <QColor>
#include <QLabel>
#include <QSize>
#include <QStackedWidget>
#include <QWidget>

#include <array>
#include <functional>
#include <map>

namespace tovrin {

// The editor's control strip, a fixed 840 × 108 dark panel. Row 1 picks the tool and runs
// undo, redo, save, copy, cancel and recognize; row 2 shows the export error, the mosaic
// strength, a hint, or the colour swatches with the line-width or font-size picker, by the
// model's state. It writes the tool and the styles straight into the model and hands every
// other action to its callbacks; it keeps no state of its own and follows the model through
// the model's observers. Disabled as a whole while the model is exporting.
class CaptureToolbar : public QWidget {
    Q_OBJECT
public:
    // The toolbar's fixed size, which the canvas places.
    static constexpr QSize fixedSize{840, 108};

    // What row 2 shows.
    enum class SecondRow { error, mosaicStrength, hint, style };

    // `model` must outlive the toolbar.
    CaptureToolbar(CaptureEditorModel& model, std::function<void()> undo, std::function<void()> redo,
        std::function<void()> cancel, std::function<void(CaptureExportAction)> exportAction, QWidget* parent = nullptr);
    ~CaptureToolbar() override;

    // The six swatch colours, in order: red, yellow, green, blue, white, black.
    const std::array<QColor, 6>& colors() const noexcept { return colors_; }

    // What row 2 shows now.
    SecondRow secondRow() const noexcept { return secondRow_; }

    // The button of a tool, and the buttons and pickers by their role, for the canvas's
    // placement checks and for tests.
    CaptureIconButton* toolButton(CaptureTool tool) const { return toolButtons_.at(tool); }
    CaptureIconButton* undoButton() const noexcept { return undo_; }
    CaptureIconButton* redoButton() const noexcept { return redo_; }
    CaptureSegmentedPicker* lineWidthPicker() const noexcept { return lineWidthPicker_; }
    CaptureSegmentedPicker* fontSizePicker() const noexcept { return fontSizePicker_; }
    CaptureSegmentedPicker* pixelSizePicker() const noexcept { return pixelSizePicker_; }
    const std::array<CaptureSwatchButton*, 6>& swatches() const noexcept { return swatches_; }
    QLabel* errorLabel() const noexcept { return errorLabel_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Reads everything shown from the model.
    void refresh();

    CaptureEditorModel& model_;
    int observerToken_ = 0;
    std::array<QColor, 6> colors_;
    std::map<CaptureTool, CaptureIconButton*> toolButtons_;
    CaptureIconButton* undo_ = nullptr;
    CaptureIconButton* redo_ = nullptr;
    QStackedWidget* secondRowStack_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QWidget* errorPage_ = nullptr;
    QWidget* mosaicPage_ = nullptr;
    QWidget* hintPage_ = nullptr;
    QWidget* stylePage_ = nullptr;
    CaptureSegmentedPicker* lineWidthPicker_ = nullptr;
    CaptureSegmentedPicker* fontSizePicker_ = nullptr;
    CaptureSegmentedPicker* pixelSizePicker_ = nullptr;
    std::array<CaptureSwatchButton*, 6> swatches_{};
    SecondRow secondRow_ = SecondRow::hint;
};

} // namespace tovrin
