/*
 * Table-driven tests build a fresh CanvasHarness for each case and drive the canvas with real
 * window input. They then check the model's selection, annotations, selected ID and undo and redo
 * stacks, along with toolbar geometry, the text box, shortcuts, pointer shapes and repainting.
 * Pointer cases share one Case table, run in a loop under SCOPED_TRACE, and some tests save
 * screenshots for inspection.
 */
#include "CanvasHarness.h"
#include "ScreenshotTestSupport.h"

#include "capture/screenshot/CaptureTextBox.h"
#include "capture/screenshot/CaptureToolbar.h"
#include "capture/screenshot/model/CapturePalette.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <functional>

using namespace tovrin;
using namespace tovrin::test;

namespace {

// The default selection is (200, 200, 600, 400): x 200…800, y 200…600 (y upwards).
struct Case {
    const char* name;
    // Receives a harness made with the default selection, so cases start from no annotations and
    // the model's initial tool unless they set one.
    std::function<void(CanvasHarness&)> run;
};

// Hit-testing runs through the view's own mouse-move handling; the result is nullopt when nothing
// is under the point.
std::optional<QUuid> hovered(CanvasHarness& h, QPointF point)
{
    h.moveTo(point);
    return h.canvas().hoveredID();
}

const Case pointerCases[] = {
    {"a handle square beats the drawing tool",
        [](CanvasHarness& h) {
            h.model().setTool(CaptureTool::arrow);
            // (200, 600) is the top-left corner in y-up space; moving it by (−50, +50) spans x
            // 150…800 and y 200…650.
            h.drag({200, 600}, {150, 650});
            EXPECT_EQ(h.model().selection(), QRectF(150, 200, 650, 450));
            EXPECT_TRUE(h.model().annotations().empty());
        }},
    {"5 points inside the left edge moves that edge with the arrow tool",
        [](CanvasHarness& h) {
            h.model().setTool(CaptureTool::arrow);
            // The edge takes the x change of −50 (left at 150, width 650); the y change of 10 is
            // ignored, since only the left edge moves.
            h.drag({205, 300}, {155, 310});
            EXPECT_EQ(h.model().selection(), QRectF(150, 200, 650, 400));
            EXPECT_TRUE(h.model().annotations().empty());
        }},
    {"5 points inside the left edge resizes with the selection tool instead of moving",
        [](CanvasHarness& h) {
            // The left edge follows +50 to x 250, so the width becomes 800 − 250 = 550 while the
            // rest stays put.
            h.drag({205, 300}, {255, 300});
            EXPECT_EQ(h.model().selection(), QRectF(250, 200, 550, 400));
        }},
    {"an annotation lying at the edge is grabbed before the edge",
        [](CanvasHarness& h) {
            const auto a = h.add(CaptureTool::rectangle, {205, 250}, {300, 350});
            // The rectangle's left outline at x 205 lies in the edge band, yet the +10 drag moves
            // the annotation's start from 205 to 215 and leaves the selection alone.
            h.drag({205, 300}, {215, 300});
            EXPECT_EQ(h.model().selection(), QRectF(200, 200, 600, 400));
            EXPECT_EQ(h.model().selectedID(), a.id);
            EXPECT_EQ(h.model().annotations().front().start, QPointF(215, 250));
        }},
    {"the topmost of two overlapping annotations is grabbed",
        [](CanvasHarness& h) {
            h.add(CaptureTool::rectangle, {300, 300}, {500, 500});
            const auto top = h.add(CaptureTool::rectangle, {350, 300}, {550, 500});
            // (400, 500) lies on the top outline of both rectangles; the one added later wins.
            h.click({400, 500});
            EXPECT_EQ(h.model().selectedID(), top.id);
        }},
    {"with the arrow tool a press on an annotation starts a new arrow",
        [](CanvasHarness& h) {
            const auto a = h.add(CaptureTool::rectangle, {300, 300}, {500, 500});
            h.model().setTool(CaptureTool::arrow);
            // The press lands on the rectangle's left outline, yet it draws instead of grabbing,
            // leaving the rectangle unchanged.
            h.drag({300, 400}, {360, 400});
            ASSERT_EQ(h.model().annotations().size(), 2u);
            EXPECT_EQ(h.model().annotations().front(), a);
            EXPECT_EQ(h.model().annotations().back().tool, CaptureTool::arrow);
            EXPECT_FALSE(h.model().selectedID()) << "a new arrow is not selected";
        }},
    {"a thin arrow is hit up to 8 points from its shaft",
        [](CanvasHarness& h) {
            // With line width 2, points 7 away hit and 9 away miss.
            const auto a = h.add(CaptureTool::arrow, {300, 400}, {600, 400}, 2);
            EXPECT_EQ(hovered(h, {450, 407}), a.id);
            EXPECT_EQ(hovered(h, {450, 393}), a.id);
            EXPECT_FALSE(hovered(h, {450, 409}));
        }},
    {"a rectangle of line width 10 is hit up to 11 points from its outline",
        [](CanvasHarness& h) {
            // With line width 10, points 10 from the outline at x 500 hit on either side, and
            // points 12 away miss.
            const auto a = h.add(CaptureTool::rectangle, {300, 300}, {500, 500}, 10);
            EXPECT_EQ(hovered(h, {510, 400}), a.id);
            EXPECT_EQ(hovered(h, {490, 400}), a.id);
            EXPECT_FALSE(hovered(h, {512, 400}));
            EXPECT_FALSE(hovered(h, {488, 400})) << "the inside of an outline is not the outline";
        }},
    {"a rectangle of no size is hit as a round dot of the grab width (16 for line width 3)",
        [](CanvasHarness& h) {
            // (405, 405) is about 7.1 from the dot and hits; (407, 407) is about 9.9 away and
            // misses although each coordinate is within 8.
            const auto a = h.add(CaptureTool::rectangle, {400, 400}, {400, 400});
            EXPECT_EQ(hovered(h, {407, 400}), a.id);
            EXPECT_EQ(hovered(h, {400, 393}), a.id);
            EXPECT_EQ(hovered(h, {405, 405}), a.id);
            EXPECT_FALSE(hovered(h, {407, 407})) << "outside the disc, inside its square";
            EXPECT_FALSE(hovered(h, {409, 400}));
        }},
    {"texts and mosaics are hit up to 5 points outside their rectangle",
        [](CanvasHarness& h) {
            // The mosaic's right edge is x 400 and the text's bottom edge is y 300; 4 outside
            // hits, 6 outside misses.
            const auto mosaic = h.add(CaptureTool::mosaic, {300, 300}, {400, 350});
            const auto text = h.add(CaptureTool::text, {500, 300}, {600, 350}, 3, QStringLiteral("x"));
            EXPECT_EQ(hovered(h, {404, 320}), mosaic.id);
            EXPECT_FALSE(hovered(h, {406, 320}));
            EXPECT_EQ(hovered(h, {550, 296}), text.id);
            EXPECT_FALSE(hovered(h, {550, 294}));
        }},
    {"a click on an annotation records one step whose undo changes nothing and drops the redo history",
        [](CanvasHarness& h) {
            const auto a = h.add(CaptureTool::rectangle, {300, 300}, {400, 400});
            h.add(CaptureTool::rectangle, {500, 300}, {600, 400});
            // The undo leaves one redo step, so the click below can be seen to drop it.
            h.model().undo();
            ASSERT_FALSE(h.model().isRedoStackEmpty());
            const auto before = h.model().annotations();
            // (350, 400) is on the first rectangle's top outline.
            h.click({350, 400});
            EXPECT_EQ(h.model().selectedID(), a.id);
            EXPECT_TRUE(h.model().isRedoStackEmpty());
            EXPECT_EQ(h.model().annotations(), before);
            h.model().undo();
            EXPECT_EQ(h.model().annotations(), before);
        }},
    {"a new selection below 24 × 24 keeps the old one; the toolbar hides during the drag",
        [](CanvasHarness& h) {
            // The press is outside the selection, so it starts a new one; 10 × 10 is too small to
            // replace the old.
            h.press({1000, 700});
            h.moveTo({1010, 690});
            EXPECT_EQ(h.model().selection(), QRectF(200, 200, 600, 400));
            EXPECT_FALSE(h.canvas().toolbar()->isVisible());
            EXPECT_TRUE(h.model().isAdjustingSelection());
            h.moveTo({1023, 677});
            EXPECT_EQ(h.model().selection(), QRectF(200, 200, 600, 400)) << "23 × 23";
            h.moveTo({1030, 670});
            // At 30 × 30 the new selection spans x 1000…1030 and y 670…700.
            EXPECT_EQ(h.model().selection(), QRectF(1000, 670, 30, 30));
            h.release({1030, 670});
            EXPECT_TRUE(h.canvas().toolbar()->isVisible());
            EXPECT_FALSE(h.model().isAdjustingSelection());
        }},
    {"moving the selection drags the toolbar along and stops at the screen edge without shrinking",
        [](CanvasHarness& h) {
            // The frame is in editor space: 14 below the bottom edge puts its top at 186 and its
            // bottom at 78, and the right-aligned x of 800 − 840 is kept at 8.
            EXPECT_EQ(h.canvas().toolbarFrame(), QRectF(8, 78, 840, 108));
            h.press({500, 400});
            h.moveTo({550, 400});
            EXPECT_EQ(h.model().selection(), QRectF(250, 200, 600, 400));
            // Moved by +50, the right edge is 850, so the toolbar's x is 850 − 840 = 10.
            EXPECT_EQ(h.canvas().toolbarFrame(), QRectF(10, 78, 840, 108)) << "follows during the drag";
            h.moveTo({1439, 700});
            // The requested move of (+939, +300) is cut so the right edge stops at 1440 and the
            // top edge at 900, keeping 600 × 400.
            EXPECT_EQ(h.model().selection(), QRectF(840, 500, 600, 400));
            h.release({1439, 700});
        }},
    {"moving an annotation past the selection's edge stops its bounds at that edge",
        [](CanvasHarness& h) {
            h.add(CaptureTool::rectangle, {300, 300}, {400, 400}, 4);
            // Half of line width 4 is 2, so the start stops at x 202 instead of reaching 50; the
            // end moves by the same amount to 302.
            h.drag({300, 350}, {50, 350});
            // Its bounds (the outline and half its width) stop at x = 200.
            EXPECT_EQ(h.model().annotations().front().start, QPointF(202, 300));
            EXPECT_EQ(h.model().annotations().front().end, QPointF(302, 400));
        }},
    {"a click on an annotation whose bounds reach past the selection moves it just inside",
        [](CanvasHarness& h) {
            h.add(CaptureTool::rectangle, {200, 300}, {300, 400}, 6);
            // Half of line width 6 is 3, so bounds start at 197; the click shifts the start to
            // 203, which puts the bounds at 200.
            h.click({250, 400});
            EXPECT_EQ(h.model().annotations().front().start, QPointF(203, 300));
        }},
    {"a rectangle click leaves nothing; a 2-point arrow is dropped, a 3-point arrow is kept",
        [](CanvasHarness& h) {
            h.model().setTool(CaptureTool::rectangle);
            // The click makes a draft of no size, which is dropped without an undo step.
            h.click({500, 400});
            EXPECT_TRUE(h.model().annotations().empty());
            EXPECT_TRUE(h.model().isUndoStackEmpty());
            h.model().setTool(CaptureTool::arrow);
            h.drag({500, 400}, {502, 400});
            EXPECT_TRUE(h.model().annotations().empty());
            EXPECT_TRUE(h.model().isUndoStackEmpty());
            h.drag({600, 400}, {603, 400});
            EXPECT_EQ(h.model().annotations().size(), 1u);
            EXPECT_FALSE(h.model().isUndoStackEmpty());
        }},
    {"a draft stops at the selection's edge",
        [](CanvasHarness& h) {
            h.model().setTool(CaptureTool::rectangle);
            // The end at (1000, 800) is cut to the selection's top-right corner (800, 600).
            h.drag({700, 500}, {1000, 800});
            ASSERT_EQ(h.model().annotations().size(), 1u);
            EXPECT_EQ(h.model().annotations().front().end, QPointF(800, 600));
        }},
};

TEST(CaptureCanvasView, PointerEdgeCases)
{
    for (const Case& c : pointerCases) {
        SCOPED_TRACE(c.name);
        // A new harness per case keeps any state from leaking between cases.
        CanvasHarness harness;
        c.run(harness);
    }
}

TEST(CaptureCanvasView, ToolbarPlacement)
{
    // Frames follow the rules in the case names. Case two: a bottom edge of 129 leaves no room for
    // 14 + 108 + 8, so the toolbar goes to 229 + 14 = 243. Case three: 130 − 14 − 108 = 8 just
    // fits. Case four: 1400 − 840 = 560 and 300 − 122 = 178. Case five: with no room either way,
    // it sits at 1440 − 840 − 8 = 592 and 900 − 8 − 108 = 784.
    const struct {
        const char* name;
        QRectF selection;
        QRectF toolbar;
    } cases[] = {
        {"room below: 14 under, right edges aligned, kept 8 inside", {200, 200, 600, 400}, {8, 78, 840, 108}},
        {"bottom edge 129 up: above the selection", {300, 129, 200, 100}, {8, 243, 840, 108}},
        {"bottom edge 130 up: below it", {300, 130, 200, 100}, {8, 8, 840, 108}},
        {"wide selection: right edges aligned", {500, 300, 900, 200}, {560, 178, 840, 108}},
        {"whole screen: inside, 8 from the edges, over the selection", {0, 0, 1440, 900}, {592, 784, 840, 108}},
    };
    for (const auto& c : cases) {
        CanvasHarness h(c.selection);
        EXPECT_EQ(h.canvas().toolbarFrame(), c.toolbar) << c.name;
    }
}

TEST(CaptureCanvasView, TextBoxWordsInTheirColourWithAWhiteInsertionPoint)
{
    // A flash time of 0 keeps the insertion point shown: nothing blinks between the grabs.
    struct SteadyCaret {
        // The previous flash time is kept so the destructor restores it for later tests.
        int flashTime = QApplication::cursorFlashTime();
        SteadyCaret() { QApplication::setCursorFlashTime(0); }
        ~SteadyCaret() { QApplication::setCursorFlashTime(flashTime); }
    } steady;
    const struct {
        const char* name;
        QColor background;
    } cases[] = {{"light", QColor(235, 235, 235)}, {"dark", QColor(24, 24, 24)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A flat grey background keeps pure white out of the image except for the insertion point.
        QImage source(1440, 900, QImage::Format_RGB32);
        source.fill(c.background);
        CanvasHarness h(QRectF(200, 200, 600, 400), source);
        h.model().setTool(CaptureTool::text);
        h.click({500, 500});
        CaptureTextBox* box = h.canvas().textBox();
        ASSERT_NE(box, nullptr);
        h.type(QStringLiteral("Wo"));
        const QImage shot = grabWidget(h.canvas());
        const QRect boxArea = box->geometry();
        // The crop keeps 20 around the box and is scaled three times for inspection.
        saveScreenshot(
            shot.copy(boxArea.adjusted(-20, -20, 20, 20)).scaled(boxArea.size().grownBy({20, 20, 20, 20}) * 3),
            QStringLiteral("canvas-text-box-insertion-point-%1").arg(QLatin1String(c.name)));

        // In the box, the columns that are white over a whole line's height: exactly the
        // insertion point, right after the last red ink of "Wo".
        const int lineHeight = box->cursorRect().height();
        ASSERT_GT(lineHeight, 20);
        // cursorRect is in the box's coordinates, so adding the box's top gives the canvas row of
        // the line.
        const int top = boxArea.top() + box->cursorRect().top();
        std::vector<int> whiteColumns;
        int lastRedColumn = -1;
        for (int x = boxArea.left(); x <= boxArea.right(); ++x) {
            bool white = true;
            for (int y = top; y < top + lineHeight; ++y) {
                // A column counts as white only if every pixel over the line's height is pure
                // white; the rightmost column holding any red pixel is tracked at the same time.
                white = white && shot.pixel(x, y) == qRgb(255, 255, 255);
                lastRedColumn = shot.pixel(x, y) == CapturePalette::red().rgb() ? x : lastRedColumn;
            }
            if (white) {
                whiteColumns.push_back(x);
            }
        }
        ASSERT_GT(lastRedColumn, boxArea.left()) << "the words are red";
        ASSERT_EQ(whiteColumns.size(), 1u) << "one white insertion point";
        EXPECT_GT(whiteColumns.front(), lastRedColumn);
        EXPECT_LE(whiteColumns.front(), lastRedColumn + 4) << "right after the words";
    }
}

TEST(CaptureCanvasView, TextBox)
{
    {
        SCOPED_TRACE("a click 50 above the bottom of a large selection opens 280 × 100 resting on that edge");
        CanvasHarness h;
        h.model().setTool(CaptureTool::text);
        // The click is 50 above the bottom edge at y 200, so a 100-high box would reach below it;
        // it rests on the edge instead, spanning y 200…300, which is window top 900 − 300 = 600.
        h.click({500, 250});
        ASSERT_NE(h.canvas().textBox(), nullptr);
        EXPECT_EQ(h.canvas().textBox()->geometry(), QRect(500, 900 - 300, 280, 100));
        EXPECT_EQ(QApplication::focusWidget(), h.canvas().textBox());
        // The Chinese characters reach the box as input-method commits.
        h.type(QStringLiteral("hello 你好"));
        // Return commits the text, closes the box and hands focus back to the canvas.
        h.key(Qt::Key_Return);
        EXPECT_EQ(h.canvas().textBox(), nullptr);
        ASSERT_EQ(h.model().annotations().size(), 1u);
        const CaptureAnnotation& text = h.model().annotations().front();
        EXPECT_EQ(text.tool, CaptureTool::text);
        EXPECT_EQ(text.text, QStringLiteral("hello 你好"));
        EXPECT_EQ(text.rect(), QRectF(500, 200, 280, 100));
        EXPECT_EQ(text.fontSize, 24);
        EXPECT_EQ(QApplication::focusWidget(), &h.canvas()) << "the canvas has the keys again";
    }
    {
        SCOPED_TRACE("in a selection 60 high the box is 60 high");
        CanvasHarness h(QRectF(200, 200, 600, 60));
        h.model().setTool(CaptureTool::text);
        h.click({300, 240});
        ASSERT_NE(h.canvas().textBox(), nullptr);
        // The box is capped at the selection's height of 60.
        EXPECT_EQ(h.canvas().textBox()->size(), QSize(280, 60));
    }
    {
        SCOPED_TRACE("only spaces and Return leave nothing; Shift+Return is a line break");
        CanvasHarness h;
        h.model().setTool(CaptureTool::text);
        h.click({500, 500});
        h.type(QStringLiteral("   "));
        h.key(Qt::Key_Return, Qt::ShiftModifier);
        ASSERT_NE(h.canvas().textBox(), nullptr) << "Shift+Return stays in the box";
        EXPECT_EQ(h.canvas().textBox()->toPlainText(), QStringLiteral("   \n"));
        // A plain Return with only whitespace commits nothing and records no undo step.
        h.key(Qt::Key_Return);
        EXPECT_EQ(h.canvas().textBox(), nullptr);
        EXPECT_TRUE(h.model().annotations().empty());
        EXPECT_TRUE(h.model().isUndoStackEmpty());
    }
    {
        SCOPED_TRACE("Ctrl+Z inside the box undoes typing in the box, not the editor's history");
        CanvasHarness h;
        h.add(CaptureTool::rectangle, {300, 300}, {400, 400});
        h.model().setTool(CaptureTool::text);
        h.click({500, 500});
        h.type(QStringLiteral("ab"));
        h.key(Qt::Key_Z, Qt::ControlModifier);
        ASSERT_NE(h.canvas().textBox(), nullptr);
        // The check is only that the box's text changed, not how much the box undid.
        EXPECT_NE(h.canvas().textBox()->toPlainText(), QStringLiteral("ab"));
        EXPECT_EQ(h.model().annotations().size(), 1u);
    }
    {
        SCOPED_TRACE("double-click opens a text for editing; emptying it removes it as one step");
        CanvasHarness h;
        const auto text = h.add(CaptureTool::text, {300, 300}, {500, 400}, 3, QStringLiteral("words"));
        // (400, 350) is the centre of the text; the double-click switches the tool to text as
        // well.
        h.doubleClick({400, 350});
        EXPECT_EQ(h.model().tool(), CaptureTool::text);
        ASSERT_NE(h.canvas().textBox(), nullptr);
        EXPECT_EQ(h.canvas().textBox()->toPlainText(), QStringLiteral("words"));
        saveScreenshot(grabWidget(h.canvas()), QStringLiteral("canvas-editing-existing-text"));
        h.key(Qt::Key_A, Qt::ControlModifier);
        h.key(Qt::Key_Delete);
        EXPECT_TRUE(h.canvas().textBox()->toPlainText().isEmpty());
        // A click outside the box closes it, and the emptied text is removed as one undo step.
        h.click({1000, 800});
        EXPECT_EQ(h.canvas().textBox(), nullptr);
        EXPECT_TRUE(h.model().annotations().empty());
        h.model().undo();
        ASSERT_EQ(h.model().annotations().size(), 1u);
        EXPECT_EQ(h.model().annotations().front().text, text.text);
    }
    {
        SCOPED_TRACE("an edited text keeps its place in the list");
        CanvasHarness h;
        h.add(CaptureTool::text, {300, 300}, {500, 400}, 3, QStringLiteral("first"));
        const auto second = h.add(CaptureTool::rectangle, {550, 300}, {650, 400});
        h.doubleClick({400, 350});
        // The words are appended, so the caret starts at the end of the existing text.
        h.type(QStringLiteral(" more"));
        h.key(Qt::Key_Return);
        ASSERT_EQ(h.model().annotations().size(), 2u);
        EXPECT_EQ(h.model().annotations().front().text, QStringLiteral("first more"));
        EXPECT_EQ(h.model().annotations().back(), second);
    }
    {
        SCOPED_TRACE("a colour picked while the box is open recolours it and the committed text");
        CanvasHarness h;
        h.model().setTool(CaptureTool::text);
        h.click({500, 500});
        h.type(QStringLiteral("hi"));
        // The fourth swatch is the one checked against CapturePalette::blue below.
        QTest::mouseClick(h.canvas().toolbar()->swatches()[3], Qt::LeftButton);
        ASSERT_NE(h.canvas().textBox(), nullptr);
        EXPECT_EQ(h.canvas().textBox()->textColor(), CapturePalette::blue());
        EXPECT_EQ(QApplication::focusWidget(), h.canvas().textBox()) << "the toolbar takes no focus";
        h.key(Qt::Key_Return);
        ASSERT_EQ(h.model().annotations().size(), 1u);
        EXPECT_EQ(h.model().annotations().front().color, CapturePalette::blue());
    }
    {
        SCOPED_TRACE("the toolbar's undo commits new words first, then undoes them");
        CanvasHarness h;
        const auto earlier = h.add(CaptureTool::rectangle, {300, 300}, {400, 400});
        h.model().setTool(CaptureTool::text);
        h.click({500, 500});
        h.type(QStringLiteral("new"));
        // The undo button first commits "new" as its own step and then undoes it, so redo brings
        // it back.
        QTest::mouseClick(h.canvas().toolbar()->undoButton(), Qt::LeftButton);
        EXPECT_EQ(h.canvas().textBox(), nullptr);
        ASSERT_EQ(h.model().annotations().size(), 1u);
        EXPECT_EQ(h.model().annotations().front(), earlier);
        h.model().redo();
        ASSERT_EQ(h.model().annotations().size(), 2u);
        EXPECT_EQ(h.model().annotations().back().text, QStringLiteral("new"));
    }
}

TEST(CaptureCanvasView, Keys)
{
    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        // What the key did: the annotation count left of two, an export action, a cancel.
        std::size_t annotations;
        std::optional<CaptureExportAction> exported;
        bool cancelled;
    } cases[] = {
        {"Ctrl+Z undoes", Qt::Key_Z, Qt::ControlModifier, 1, {}, false},
        {"Delete removes the selected", Qt::Key_Delete, {}, 1, {}, false},
        {"Backspace removes the selected", Qt::Key_Backspace, {}, 1, {}, false},
        {"Return recognizes", Qt::Key_Return, {}, 2, CaptureExportAction::recognize, false},
        {"keypad Enter recognizes", Qt::Key_Enter, Qt::KeypadModifier, 2, CaptureExportAction::recognize, false},
        {"Ctrl+S saves", Qt::Key_S, Qt::ControlModifier, 2, CaptureExportAction::save, false},
        {"Ctrl+C copies", Qt::Key_C, Qt::ControlModifier, 2, CaptureExportAction::copy, false},
        {"Escape cancels", Qt::Key_Escape, {}, 2, {}, true},
        {"a plain S does nothing", Qt::Key_S, {}, 2, {}, false},
    };
    for (const auto& c : cases) {
        // Each key is tried twice; while exporting, every key must leave the model, cancels and
        // exports untouched.
        for (const bool exporting : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (exporting ? " (while exporting: nothing)" : ""));
            CanvasHarness h;
            h.add(CaptureTool::rectangle, {300, 300}, {400, 400});
            const auto second = h.add(CaptureTool::rectangle, {500, 300}, {600, 400});
            // Selecting the second gives Delete and Backspace a target; Ctrl+Z undoes its add
            // instead.
            h.model().setSelectedID(second.id);
            h.model().setExporting(exporting);
            h.key(c.key, c.modifiers);
            EXPECT_EQ(h.model().annotations().size(), exporting ? 2u : c.annotations);
            EXPECT_EQ(h.cancels, !exporting && c.cancelled ? 1 : 0);
            ASSERT_EQ(h.exports.size(), !exporting && c.exported ? 1u : 0u);
            if (!h.exports.empty()) {
                EXPECT_EQ(h.exports.front().action, *c.exported);
                ASSERT_TRUE(h.exports.front().image);
                // The source is 1440 × 900 pixels over 1440 × 900 points, so the 600 × 400
                // selection exports at its own size.
                EXPECT_EQ(h.exports.front().image->size(), QSize(600, 400)) << "the selection at scale 1";
            }
        }
    }
    {
        SCOPED_TRACE("Ctrl+Shift+Z redoes");
        CanvasHarness h;
        h.add(CaptureTool::rectangle, {300, 300}, {400, 400});
        h.key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(h.model().annotations().empty());
        h.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(h.model().annotations().size(), 1u);
    }
    {
        SCOPED_TRACE("while exporting presses change nothing either");
        CanvasHarness h;
        h.model().setExporting(true);
        // Without exporting, this drag would move the selection and the next would draw a
        // rectangle.
        h.drag({500, 400}, {600, 450});
        EXPECT_EQ(h.model().selection(), QRectF(200, 200, 600, 400));
        h.model().setTool(CaptureTool::rectangle);
        h.drag({500, 400}, {600, 450});
        EXPECT_TRUE(h.model().annotations().empty());
    }
}

TEST(CaptureCanvasView, PointerShapesAndHover)
{
    const struct {
        const char* name;
        CaptureTool tool;
        QPointF point;
        Qt::CursorShape shape;
    } cases[] = {
        {"a corner", CaptureTool::arrow, {200, 600}, Qt::CrossCursor},
        {"near a corner", CaptureTool::selection, {807, 193}, Qt::CrossCursor},
        {"top edge centre", CaptureTool::selection, {500, 600}, Qt::SizeVerCursor},
        {"bottom edge", CaptureTool::selection, {650, 195}, Qt::SizeVerCursor},
        {"left edge centre", CaptureTool::text, {200, 400}, Qt::SizeHorCursor},
        {"inside, selection tool", CaptureTool::selection, {500, 400}, Qt::ArrowCursor},
        {"inside, text tool", CaptureTool::text, {500, 400}, Qt::IBeamCursor},
        {"inside, mosaic tool", CaptureTool::mosaic, {500, 400}, Qt::CrossCursor},
        {"outside the selection", CaptureTool::arrow, {1100, 800}, Qt::ArrowCursor},
    };
    for (const auto& c : cases) {
        CanvasHarness h;
        h.model().setTool(c.tool);
        h.moveTo(c.point);
        EXPECT_EQ(h.canvas().cursor().shape(), c.shape) << c.name;
    }
    CanvasHarness h;
    const auto a = h.add(CaptureTool::rectangle, {300, 300}, {400, 400});
    // (300, 350) is on the rectangle's left outline.
    EXPECT_EQ(hovered(h, {300, 350}), a.id);
    EXPECT_EQ(h.canvas().cursor().shape(), Qt::OpenHandCursor);
    h.press({300, 350});
    h.moveTo({310, 350});
    EXPECT_EQ(h.canvas().cursor().shape(), Qt::ClosedHandCursor);
    h.release({310, 350});
    QEvent leave(QEvent::Leave);
    // A Leave event is sent directly, since the harness has no way to move the pointer out of the
    // window.
    QApplication::sendEvent(&h.canvas(), &leave);
    EXPECT_FALSE(h.canvas().hoveredID()) << "leaving the view clears the hover";
    EXPECT_EQ(h.canvas().toolbar()->cursor().shape(), Qt::ArrowCursor) << "the toolbar always shows the arrow";
}

// A hover change repaints only where the highlight was and is; what is on the screen then
// must still be what a whole repaint paints.
TEST(CaptureCanvasView, PartialRepaintsMatchAWholeRepaint)
{
    CanvasHarness h;
    // The three annotations overlap, so highlight repaints of one touch the others.
    h.add(CaptureTool::rectangle, {300, 300}, {400, 400});
    const auto arrow = h.add(CaptureTool::arrow, {420, 250}, {700, 500}, 6);
    h.add(CaptureTool::mosaic, {450, 320}, {600, 420});
    // A whole repaint first makes the screen match before any partial updates.
    h.canvas().repaint();
    const auto onScreen = [&] {
        // Pending paints are flushed before grabbing what the window shows on screen.
        QCoreApplication::processEvents();
        return h.canvas().screen()->grabWindow(h.canvas().winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    for (const QPointF point :
        {QPointF(440, 268), QPointF(1000, 800), QPointF(300, 350), QPointF(560, 410), QPointF(440, 268)}) {
        h.moveTo(point);
        const QImage shown = onScreen();
        const QImage whole = grabWidget(h.canvas()).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), whole.size());
        // QImage equality compares every pixel.
        EXPECT_TRUE(shown == whole) << point.x() << "," << point.y();
    }
    EXPECT_EQ(h.canvas().hoveredID(), arrow.id);
}

TEST(CaptureCanvasView, ScreenshotsOfTheEditor)
{
    // The source has twice the canvas's points in each direction.
    CanvasHarness h(QRectF(160, 220, 900, 520), QSize(2880, 1800));
    saveScreenshot(grabWidget(h.canvas()), QStringLiteral("canvas-selection"));

    h.model().setTool(CaptureTool::arrow);
    h.drag({220, 300}, {480, 520});
    h.model().setTool(CaptureTool::rectangle);
    h.model().setColor(CapturePalette::yellow());
    h.model().setLineWidth(6);
    h.drag({520, 300}, {720, 480});
    h.model().setTool(CaptureTool::mosaic);
    // The drag to x 1020 stays inside the selection's right edge at 1060.
    h.drag({760, 300}, {1020, 480});
    h.model().setTool(CaptureTool::text);
    h.model().setColor(CapturePalette::white());
    h.click({240, 700});
    h.type(QStringLiteral("截图标注 Text annotation"));
    h.key(Qt::Key_Return);
    ASSERT_EQ(h.model().annotations().size(), 4u);
    h.model().setTool(CaptureTool::selection);
    h.moveTo({720, 390});
    // annotations[1] is the yellow rectangle; (720, 390) is on its right outline.
    EXPECT_EQ(h.canvas().hoveredID(), h.model().annotations()[1].id);
    saveScreenshot(grabWidget(h.canvas()), QStringLiteral("canvas-every-annotation-kind"));

    h.model().setTool(CaptureTool::text);
    // The box is left open for the last screenshot.
    h.click({600, 650});
    h.type(QStringLiteral("open text box"));
    saveScreenshot(grabWidget(h.canvas()), QStringLiteral("canvas-open-text-box"));
}

} // namespace
