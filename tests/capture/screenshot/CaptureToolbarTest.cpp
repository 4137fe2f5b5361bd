/*
 * Tests for the capture toolbar, run through a harness that builds a toolbar over a fresh editor
 * model and counts every undo, redo, cancel and export callback it receives. Buttons are found by
 * accessible name and clicked with real mouse events. Each test therefore checks two things: what
 * the toolbar shows for a model state, and what a click writes back to the model or hands to a
 * callback. Some steps save grabs of the toolbar as screenshots.
 */
#include "ScreenshotTestSupport.h"

#include "capture/screenshot/CaptureToolbar.h"
#include "capture/screenshot/model/CapturePalette.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

using namespace tovrin;
using namespace tovrin::test;

namespace {

// Members are built in declaration order, so the model and the counters exist before the toolbar
// takes the model and lambdas that capture this. The toolbar, declared last, is also destroyed
// first.
struct ToolbarHarness {
    CaptureEditorModel model{QRectF(100, 100, 400, 300)};
    int undos = 0;
    int redos = 0;
    int cancels = 0;
    std::vector<CaptureExportAction> exports;
    CaptureToolbar toolbar{model, [this] { ++undos; }, [this] { ++redos; }, [this] { ++cancels; },
        [this](CaptureExportAction action) { exports.push_back(action); }};

    // Waiting for exposure makes isVisible checks and widget grabs reflect a shown window. If the
    // wait fails, only a non-fatal failure is recorded and construction goes on.
    ToolbarHarness()
    {
        toolbar.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&toolbar));
    }

    // Returns the first button anywhere under the toolbar whose accessible name matches. With no
    // match it records a non-fatal failure and returns null, so one missing name does not stop the
    // whole test.
    QAbstractButton* button(const QString& name)
    {
        for (QAbstractButton* candidate : toolbar.findChildren<QAbstractButton*>()) {
            if (candidate->accessibleName() == name) {
                return candidate;
            }
        }
        ADD_FAILURE() << "no button " << name.toStdString();
        return nullptr;
    }

    // Does nothing when the button is missing, since button() has already reported the failure.
    void click(const QString& name)
    {
        if (QAbstractButton* target = button(name)) {
            QTest::mouseClick(target, Qt::LeftButton);
        }
    }
};

TEST(CaptureToolbar, ControlsCarryTheirTooltipsAndNamesAndTakeNoFocus)
{
    ToolbarHarness h;
    EXPECT_EQ(h.toolbar.size(), QSize(840, 108));
    // Name and tooltip are listed separately because they differ for the recognize button.
    const struct {
        const char* name;
        const char* tooltip;
    } controls[] = {
        {"移动 / 选择", "移动 / 选择"},
        {"箭头", "箭头"},
        {"文字", "文字"},
        {"矩形", "矩形"},
        {"马赛克", "马赛克"},
        {"撤销 Ctrl+Z", "撤销 Ctrl+Z"},
        {"重做 Ctrl+Shift+Z", "重做 Ctrl+Shift+Z"},
        {"保存到本地", "保存到本地"},
        {"复制到剪贴板", "复制到剪贴板"},
        {"取消 Esc", "取消 Esc"},
        {"文字识别并加入收集本", "文字识别与收集尚未接入，当前仅预览截图 Enter"},
        {"红色", "红色"},
        {"黄色", "黄色"},
        {"绿色", "绿色"},
        {"蓝色", "蓝色"},
        {"白色", "白色"},
        {"黑色", "黑色"},
    };
    for (const auto& c : controls) {
        QAbstractButton* control = h.button(QString::fromUtf8(c.name));
        // The assertion stops the test at the first missing control, since the next line
        // dereferences it.
        ASSERT_NE(control, nullptr) << c.name;
        EXPECT_EQ(control->toolTip(), QString::fromUtf8(c.tooltip)) << c.name;
    }
    // Every child widget, not only the buttons, must refuse focus, so clicking the toolbar never
    // takes keyboard focus from the widget that holds it.
    for (QWidget* child : h.toolbar.findChildren<QWidget*>()) {
        EXPECT_EQ(child->focusPolicy(), Qt::NoFocus) << child->metaObject()->className();
    }
    EXPECT_EQ(h.toolbar.colors(), CapturePalette::swatches());
    // The swatch order matches the palette, and its first entry is the colour a new model starts
    // with.
    EXPECT_EQ(h.toolbar.colors().front(), h.model.color()) << "red is the model's first colour";
    EXPECT_EQ(h.toolbar.toolButton(CaptureTool::mosaic)->size(), QSize(60, 52));
    EXPECT_EQ(h.button(QStringLiteral("保存到本地"))->size(), QSize(56, 52));
    EXPECT_EQ(h.button(QStringLiteral("文字识别并加入收集本"))->height(), 28);
}

TEST(CaptureToolbar, SecondRowFollowsTheModel)
{
    ToolbarHarness h;
    // At the start: the selection tool, the hint, nothing to undo or redo.
    EXPECT_TRUE(h.toolbar.toolButton(CaptureTool::selection)->isHighlighted());
    EXPECT_EQ(h.toolbar.secondRow(), CaptureToolbar::SecondRow::hint);
    EXPECT_FALSE(h.toolbar.undoButton()->isEnabled());
    EXPECT_FALSE(h.toolbar.redoButton()->isEnabled());
    saveScreenshot(grabWidget(h.toolbar), QStringLiteral("toolbar-row2-hint"));

    const struct {
        const char* button;
        CaptureTool tool;
        CaptureToolbar::SecondRow row;
        const char* screenshot;
    } steps[] = {
        {"箭头", CaptureTool::arrow, CaptureToolbar::SecondRow::style, "toolbar-row2-line-width"},
        {"文字", CaptureTool::text, CaptureToolbar::SecondRow::style, "toolbar-row2-font-size"},
        {"马赛克", CaptureTool::mosaic, CaptureToolbar::SecondRow::mosaicStrength, "toolbar-row2-mosaic"},
        {"矩形", CaptureTool::rectangle, CaptureToolbar::SecondRow::style, nullptr},
        {"移动 / 选择", CaptureTool::selection, CaptureToolbar::SecondRow::hint, nullptr},
    };
    // A random selected ID is set before each click so the test can see the tool button clear the
    // selection.
    for (const auto& step : steps) {
        h.model.setSelectedID(QUuid::createUuid());
        h.click(QString::fromUtf8(step.button));
        EXPECT_EQ(h.model.tool(), step.tool) << step.button;
        EXPECT_FALSE(h.model.selectedID()) << step.button << ": choosing a tool lets go of the selection";
        EXPECT_EQ(h.toolbar.secondRow(), step.row) << step.button;
        // Exactly one tool button is highlighted, the one for the step's tool.
        for (const CaptureTool tool : allCaptureTools) {
            EXPECT_EQ(h.toolbar.toolButton(tool)->isHighlighted(), tool == step.tool) << step.button;
        }
        // Exactly the picker of the tool shows, with the model's value chosen.
        const bool style = step.row == CaptureToolbar::SecondRow::style;
        // The style row shows the font size picker for text and the line width picker for the
        // other style tools. The pixel size picker appears only for mosaic.
        EXPECT_EQ(h.toolbar.fontSizePicker()->isVisible(), style && step.tool == CaptureTool::text) << step.button;
        EXPECT_EQ(h.toolbar.lineWidthPicker()->isVisible(), style && step.tool != CaptureTool::text) << step.button;
        EXPECT_EQ(h.toolbar.pixelSizePicker()->isVisible(), step.tool == CaptureTool::mosaic) << step.button;
        EXPECT_EQ(h.toolbar.swatches().front()->isVisible(), style) << step.button;
        if (style) {
            EXPECT_TRUE(h.toolbar.swatches().front()->isCurrent()) << step.button << ": red at the start";
            // Nothing in this test writes these values, so 24, 3 and 16 are the values a new model
            // starts with.
            EXPECT_EQ(h.toolbar.fontSizePicker()->value(), 24);
            EXPECT_EQ(h.toolbar.lineWidthPicker()->value(), 3);
        }
        if (step.tool == CaptureTool::mosaic) {
            EXPECT_EQ(h.toolbar.pixelSizePicker()->value(), 16);
        }
        if (step.screenshot) {
            saveScreenshot(grabWidget(h.toolbar), QString::fromUtf8(step.screenshot));
        }
    }
}

TEST(CaptureToolbar, ChoicesWriteTheModel)
{
    ToolbarHarness h;
    h.click(QStringLiteral("箭头"));
    h.click(QStringLiteral("绿色"));
    EXPECT_EQ(h.model.color(), CapturePalette::green());
    // Index 2 is green because the swatches follow the palette order: red, yellow, green.
    EXPECT_TRUE(h.toolbar.swatches()[2]->isCurrent());
    EXPECT_FALSE(h.toolbar.swatches()[0]->isCurrent());
    // The third line width segment sets width 6, and its label is checked as well.
    QTest::mouseClick(h.toolbar.lineWidthPicker()->segments()[2], Qt::LeftButton);
    EXPECT_EQ(h.model.lineWidth(), 6);
    EXPECT_EQ(h.toolbar.lineWidthPicker()->segments()[2]->text(), QStringLiteral("粗"));
    h.click(QStringLiteral("文字"));
    QTest::mouseClick(h.toolbar.fontSizePicker()->segments()[0], Qt::LeftButton);
    EXPECT_EQ(h.model.fontSize(), 16);
    h.click(QStringLiteral("马赛克"));
    QTest::mouseClick(h.toolbar.pixelSizePicker()->segments()[2], Qt::LeftButton);
    EXPECT_EQ(h.model.pixelSize(), 28);
    EXPECT_EQ(h.toolbar.pixelSizePicker()->value(), 28);

    // A value written elsewhere that is not among the choices leaves none chosen.
    h.model.setPixelSize(10);
    // value() is empty when the model holds a size that none of the segments offers, as with 10
    // here.
    EXPECT_FALSE(h.toolbar.pixelSizePicker()->value());

    // Cancel goes to its own callback and never to the export list. Exports are recorded in click
    // order.
    h.click(QStringLiteral("保存到本地"));
    h.click(QStringLiteral("复制到剪贴板"));
    h.click(QStringLiteral("文字识别并加入收集本"));
    h.click(QStringLiteral("取消 Esc"));
    EXPECT_EQ(h.exports,
        (std::vector<CaptureExportAction>{
            CaptureExportAction::save, CaptureExportAction::copy, CaptureExportAction::recognize}));
    EXPECT_EQ(h.cancels, 1);

    // Undo and redo follow the history and hand the click on.
    h.model.recordUndo();
    EXPECT_TRUE(h.toolbar.undoButton()->isEnabled());
    h.click(QStringLiteral("撤销 Ctrl+Z"));
    EXPECT_EQ(h.undos, 1);
    h.model.undo();
    EXPECT_FALSE(h.toolbar.undoButton()->isEnabled());
    EXPECT_TRUE(h.toolbar.redoButton()->isEnabled());
    h.click(QStringLiteral("重做 Ctrl+Shift+Z"));
    EXPECT_EQ(h.redos, 1);
}

TEST(CaptureToolbar, ErrorAndExportingStates)
{
    ToolbarHarness h;
    // The arrow tool is chosen first, so that clearing the error later has a style row to return
    // to.
    h.click(QStringLiteral("箭头"));
    h.model.setExportError(QStringLiteral("复制失败，请重试。"));
    EXPECT_EQ(h.toolbar.secondRow(), CaptureToolbar::SecondRow::error);
    EXPECT_EQ(h.toolbar.errorLabel()->text(), QStringLiteral("复制失败，请重试。"));
    EXPECT_EQ(h.toolbar.errorLabel()->toolTip(), QStringLiteral("复制失败，请重试。"));
    EXPECT_TRUE(h.toolbar.errorLabel()->isVisible());
    EXPECT_FALSE(h.toolbar.lineWidthPicker()->isVisible()) << "the error replaces every style control";
    // The error text must show in an orange tone: a high red channel and a low blue one.
    const QColor shown = h.toolbar.errorLabel()->palette().color(QPalette::WindowText);
    EXPECT_GT(shown.red(), 200);
    EXPECT_LT(shown.blue(), 60) << "orange";
    saveScreenshot(grabWidget(h.toolbar), QStringLiteral("toolbar-row2-error"));

    // With the error cleared, the row goes back to the style row of the arrow tool, not to the
    // hint.
    h.model.setExportError(std::nullopt);
    EXPECT_EQ(h.toolbar.secondRow(), CaptureToolbar::SecondRow::style);

    // Exporting disables the toolbar and every button in it, so the click below sends no export.
    h.model.setExporting(true);
    EXPECT_FALSE(h.toolbar.isEnabled());
    for (QAbstractButton* control : h.toolbar.findChildren<QAbstractButton*>()) {
        EXPECT_FALSE(control->isEnabled()) << control->accessibleName().toStdString();
    }
    h.click(QStringLiteral("文字识别并加入收集本"));
    EXPECT_TRUE(h.exports.empty());
    saveScreenshot(grabWidget(h.toolbar), QStringLiteral("toolbar-exporting"));
    h.model.setExporting(false);
    EXPECT_TRUE(h.toolbar.isEnabled());
}

} // namespace
