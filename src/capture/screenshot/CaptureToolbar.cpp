/*
 * A fixed-size, dark, two-row toolbar bound to a `CaptureEditorModel`. Row 1 holds tool buttons
 * that set the model's tool, undo and redo, and export buttons wired to the callbacks given at
 * construction. Row 2 is a stack of pages (export error, mosaic strength, hint, colour and size)
 * from which `refresh` picks one according to the model. The toolbar adds itself as a model
 * observer in its constructor and removes itself in its destructor, so it must not outlive the
 * model.
 */
#include "capture/screenshot/CaptureToolbar.h"

#include "capture/screenshot/model/CapturePalette.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tovrin {

namespace {

const QColor secondaryText(255, 255, 255, 140);
const QColor errorText(255, 159, 10);
const QColor recognizeFill = QColor::fromRgbF(0.027f, 0.757f, 0.376f);

// Labels get a 12-pixel font and their colour through the WindowText role, and never take keyboard
// focus.
QLabel* makeLabel(const QString& text, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font;
    font.setPixelSize(12);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

// A page of row 2: its widgets side by side, 10 points apart, then a flexible space.
QHBoxLayout* rowLayout(QWidget* page)
{
    // Zero margins let each page fill the 22-point stack row.
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    return layout;
}

} // namespace

CaptureToolbar::CaptureToolbar(CaptureEditorModel& model, std::function<void()> undo, std::function<void()> redo,
    std::function<void()> cancel, std::function<void(CaptureExportAction)> exportAction, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , colors_(CapturePalette::swatches())
{
    // The size comes from the class constant `fixedSize`, and the layout below has to fit inside
    // it.
    setFixedSize(fixedSize);
    // The toolbar itself never takes focus by click or Tab.
    setFocusPolicy(Qt::NoFocus);
    // Shows an arrow over the toolbar whatever cursor its parent shows.
    setCursor(Qt::ArrowCursor);
    QPalette dark = palette();
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::ButtonText, Qt::white);
    setPalette(dark);

    // Stretches before and after the two rows centre them vertically inside 10-point margins, with
    // 8 points between the rows.
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(10, 10, 10, 10);
    rows->setSpacing(8);
    rows->addStretch(1);

    // Row 1.
    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    struct ToolEntry {
        CaptureTool tool;
        CaptureIcon icon;
        const char* label;
    };
    const ToolEntry tools[] = {
        {CaptureTool::selection, CaptureIcon::pointer, "移动 / 选择"},
        {CaptureTool::arrow, CaptureIcon::arrow, "箭头"},
        {CaptureTool::text, CaptureIcon::text, "文字"},
        {CaptureTool::rectangle, CaptureIcon::rectangle, "矩形"},
        {CaptureTool::mosaic, CaptureIcon::mosaic, "马赛克"},
    };
    for (const ToolEntry& entry : tools) {
        auto* button = new CaptureIconButton(entry.icon, QSize(60, 52), QString::fromUtf8(entry.label), this);
        const CaptureTool tool = entry.tool;
        connect(button, &QAbstractButton::clicked, this, [this, tool] {
            // The selection is let go first, so that the repaint the tool change causes
            // shows no stale highlight.
            model_.setSelectedID(std::nullopt);
            model_.setTool(tool);
        });
        // Kept so that `refresh` can highlight the button of the current tool.
        toolButtons_[tool] = button;
        first->addWidget(button);
    }
    auto* divider = new QFrame(this);
    divider->setFixedSize(1, 20);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, QColor(255, 255, 255, 60));
    divider->setPalette(dividerPalette);
    first->addWidget(divider);

    undo_ = new CaptureIconButton(CaptureIcon::undo, QSize(56, 52), QStringLiteral("撤销 Ctrl+Z"), this);
    redo_ = new CaptureIconButton(CaptureIcon::redo, QSize(56, 52), QStringLiteral("重做 Ctrl+Shift+Z"), this);
    // The undo and redo callbacks are moved into these lambdas, which then own them;
    // `exportAction` is copied into each of the export lambdas below.
    connect(undo_, &QAbstractButton::clicked, this, [undo = std::move(undo)] { undo(); });
    connect(redo_, &QAbstractButton::clicked, this, [redo = std::move(redo)] { redo(); });
    first->addWidget(undo_);
    first->addWidget(redo_);
    first->addSpacing(4);
    first->addStretch(1);

    auto* save = new CaptureIconButton(CaptureIcon::save, QSize(56, 52), QStringLiteral("保存到本地"), this);
    auto* copy = new CaptureIconButton(CaptureIcon::copy, QSize(56, 52), QStringLiteral("复制到剪贴板"), this);
    auto* close = new CaptureIconButton(CaptureIcon::cancel, QSize(56, 52), QStringLiteral("取消 Esc"), this);
    auto* recognize = new CaptureTextButton(QStringLiteral("文字识别并加入收集本"), recognizeFill, this);
    recognize->setToolTip(QStringLiteral("文字识别与收集尚未接入，当前仅预览截图 Enter"));
    connect(save, &QAbstractButton::clicked, this, [exportAction] { exportAction(CaptureExportAction::save); });
    connect(copy, &QAbstractButton::clicked, this, [exportAction] { exportAction(CaptureExportAction::copy); });
    connect(close, &QAbstractButton::clicked, this, [cancel = std::move(cancel)] { cancel(); });
    connect(
        recognize, &QAbstractButton::clicked, this, [exportAction] { exportAction(CaptureExportAction::recognize); });
    first->addWidget(save);
    first->addWidget(copy);
    first->addWidget(close);
    first->addWidget(recognize);
    rows->addLayout(first);

    // Row 2: one page per state.
    secondRowStack_ = new QStackedWidget(this);
    // A fixed height means switching pages leaves the toolbar's layout unchanged.
    secondRowStack_->setFixedHeight(22);
    secondRowStack_->setFocusPolicy(Qt::NoFocus);

    errorPage_ = new QWidget(secondRowStack_);
    errorLabel_ = makeLabel(QString(), errorText, errorPage_);
    // Kept to one line; `refresh` also sets the full message as the tooltip.
    errorLabel_->setWordWrap(false);
    rowLayout(errorPage_)->addWidget(errorLabel_, 1);

    mosaicPage_ = new QWidget(secondRowStack_);
    {
        auto* layout = rowLayout(mosaicPage_);
        layout->addWidget(makeLabel(QStringLiteral("打码强度"), secondaryText, mosaicPage_));
        // Picks of 8, 16 or 28 go straight to `model_.setPixelSize`.
        pixelSizePicker_ = new CaptureSegmentedPicker(
            QStringLiteral("打码强度"),
            {{QStringLiteral("小"), 8}, {QStringLiteral("中"), 16}, {QStringLiteral("大"), 28}}, 150,
            [this](double value) { model_.setPixelSize(value); }, mosaicPage_);
        layout->addWidget(pixelSizePicker_);
        layout->addStretch(1);
    }

    hintPage_ = new QWidget(secondRowStack_);
    {
        auto* layout = rowLayout(hintPage_);
        layout->addWidget(makeLabel(QStringLiteral("拖动选区或标注 · 四边四角调整范围"), secondaryText, hintPage_));
        layout->addStretch(1);
    }

    stylePage_ = new QWidget(secondRowStack_);
    {
        auto* layout = rowLayout(stylePage_);
        // Each swatch takes the name at its own index, in the order `CapturePalette::swatches()`
        // gives the colours.
        const char* names[] = {"红色", "黄色", "绿色", "蓝色", "白色", "黑色"};
        for (std::size_t index = 0; index < colors_.size(); ++index) {
            auto* swatch = new CaptureSwatchButton(colors_[index], QString::fromUtf8(names[index]), stylePage_);
            const QColor color = colors_[index];
            // A click only sets the model's colour; the current-swatch mark follows in `refresh`.
            connect(swatch, &QAbstractButton::clicked, this, [this, color] { model_.setColor(color); });
            swatches_[index] = swatch;
            layout->addWidget(swatch);
        }
        layout->addSpacing(4);
        layout->addStretch(1);
        // Font size and line width share this page, and `refresh` shows only the one the current
        // tool uses.
        fontSizePicker_ = new CaptureSegmentedPicker(
            QStringLiteral("字号"),
            {{QStringLiteral("小"), 16}, {QStringLiteral("中"), 24}, {QStringLiteral("大"), 36}}, 120,
            [this](double value) { model_.setFontSize(value); }, stylePage_);
        lineWidthPicker_ = new CaptureSegmentedPicker(
            QStringLiteral("粗细"), {{QStringLiteral("细"), 2}, {QStringLiteral("中"), 3}, {QStringLiteral("粗"), 6}},
            120, [this](double value) { model_.setLineWidth(value); }, stylePage_);
        layout->addWidget(fontSizePicker_);
        layout->addWidget(lineWidthPicker_);
    }
    // `refresh` chooses pages by widget, so this order does not decide which page shows.
    for (QWidget* page : {errorPage_, mosaicPage_, hintPage_, stylePage_}) {
        secondRowStack_->addWidget(page);
    }
    rows->addWidget(secondRowStack_);
    rows->addStretch(1);

    // The first refresh is run directly so the toolbar reflects the model before any change is
    // reported.
    observerToken_ = model_.addObserver([this] { refresh(); });
    refresh();
}

CaptureToolbar::~CaptureToolbar()
{
    // Without this the model would keep calling `refresh` on a destroyed toolbar.
    model_.removeObserver(observerToken_);
}

void CaptureToolbar::refresh()
{
    for (const auto& [tool, button] : toolButtons_) {
        button->setHighlighted(model_.tool() == tool);
    }
    undo_->setEnabled(!model_.isUndoStackEmpty());
    redo_->setEnabled(!model_.isRedoStackEmpty());

    // An export error takes row 2 whatever the tool: with the mosaic tool and an error set, the
    // error page shows.
    if (const auto& error = model_.exportError()) {
        secondRow_ = SecondRow::error;
        errorLabel_->setText(*error);
        errorLabel_->setToolTip(*error);
        secondRowStack_->setCurrentWidget(errorPage_);
    } else if (model_.tool() == CaptureTool::mosaic) {
        secondRow_ = SecondRow::mosaicStrength;
        // The picker is set from the model on every refresh, so a change made elsewhere shows here
        // too.
        pixelSizePicker_->setValue(model_.pixelSize());
        secondRowStack_->setCurrentWidget(mosaicPage_);
    } else if (model_.tool() == CaptureTool::selection) {
        secondRow_ = SecondRow::hint;
        secondRowStack_->setCurrentWidget(hintPage_);
    } else {
        secondRow_ = SecondRow::style;
        for (CaptureSwatchButton* swatch : swatches_) {
            // Swatches are matched to the model's colour by equality, so a colour outside the
            // palette marks none.
            swatch->setCurrent(swatch->color() == model_.color());
        }
        const bool text = model_.tool() == CaptureTool::text;
        // The text tool shows the font-size picker; every other tool reaching this page shows the
        // line-width picker.
        fontSizePicker_->setVisible(text);
        lineWidthPicker_->setVisible(!text);
        fontSizePicker_->setValue(model_.fontSize());
        lineWidthPicker_->setValue(model_.lineWidth());
        secondRowStack_->setCurrentWidget(stylePage_);
    }
    // Disabling the toolbar disables every child, so nothing can be clicked while an export runs.
    setEnabled(!model_.isExporting());
}

void CaptureToolbar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel border on pixel centres, so it is drawn sharp and
    // stays inside the widget.
    const QRectF panel = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // White at alpha 51 for the border, a near-black grey for the fill, and corners of radius 10.
    painter.setPen(QPen(QColor(255, 255, 255, 51), 1));
    painter.setBrush(QColor::fromRgbF(0.12f, 0.12f, 0.12f));
    painter.drawRoundedRect(panel, 10, 10);
}

} // namespace tovrin
