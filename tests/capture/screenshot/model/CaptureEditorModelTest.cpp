/*
 * Checks the editor model's state rules through its two kinds of listener: the single onChange
 * callback, and observers that are added and removed by token. The Fixture counts calls to both,
 * and its addArrow records an undo step before appending an arrow. The tests cover defaults,
 * annotation creation, the fifty-step undo history, deleting the selected annotation and restyling
 * it through style writes. They also cover which writes reach which listener: several setters
 * never call onChange, and observers hear only the changes listed in the last table.
 */
#include "capture/screenshot/model/CaptureEditorModel.h"
#include "capture/screenshot/model/CapturePalette.h"

#include <gtest/gtest.h>

using namespace tovrin;

namespace {

// A model with counters on both notifications.
struct Fixture {
    // The selection rectangle every fixture starts with.
    CaptureEditorModel model{QRectF(100, 100, 400, 300)};
    // Counts onChange calls, while observed counts calls to the one observer.
    int changes = 0;
    int observed = 0;

    Fixture()
    {
        model.setOnChange([this] { ++changes; });
        model.addObserver([this] { ++observed; });
    }

    // Appends one arrow as one recorded step, as the canvas does for an accepted draft.
    CaptureAnnotation addArrow(double x = 0)
    {
        model.setTool(CaptureTool::arrow);
        // makeAnnotation puts both start and end at the press point; the end is then moved to
        // (x+50, 60).
        CaptureAnnotation a = model.makeAnnotation({x, 10});
        a.end = {x + 50, 60};
        // Recorded before setAnnotations, so the step holds the list without this arrow and one
        // undo removes it.
        model.recordUndo();
        // The list is read, extended and written back whole.
        auto list = model.annotations();
        list.push_back(a);
        model.setAnnotations(list);
        return a;
    }
};

TEST(CaptureEditorModel, NewModelDefaults)
{
    const CaptureEditorModel model(QRectF(10, 20, 300, 200));
    EXPECT_EQ(model.selection(), QRectF(10, 20, 300, 200));
    EXPECT_EQ(model.tool(), CaptureTool::selection);
    EXPECT_EQ(model.color(), CapturePalette::red());
    EXPECT_EQ(model.lineWidth(), 3);
    EXPECT_EQ(model.fontSize(), 24);
    EXPECT_EQ(model.pixelSize(), 16);
    EXPECT_TRUE(model.annotations().empty());
    EXPECT_FALSE(model.selectedID());
    EXPECT_FALSE(model.isAdjustingSelection());
    EXPECT_FALSE(model.isExporting());
    EXPECT_FALSE(model.exportError());
    // Both history stacks start empty.
    EXPECT_TRUE(model.isUndoStackEmpty());
    EXPECT_TRUE(model.isRedoStackEmpty());
}

TEST(CaptureEditorModel, MakeAnnotationTakesToolAndStyleWithAFreshId)
{
    CaptureEditorModel model(QRectF(0, 0, 100, 100));
    model.setTool(CaptureTool::mosaic);
    model.setColor(CapturePalette::blue());
    model.setLineWidth(6);
    model.setFontSize(36);
    model.setPixelSize(28);
    const CaptureAnnotation a = model.makeAnnotation({12, 34});
    // Two calls at the same point still get distinct ids, and neither annotation is added to the
    // list.
    const CaptureAnnotation b = model.makeAnnotation({12, 34});
    EXPECT_FALSE(a.id.isNull());
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.tool, CaptureTool::mosaic);
    EXPECT_EQ(a.start, QPointF(12, 34));
    EXPECT_EQ(a.end, QPointF(12, 34));
    EXPECT_EQ(a.color, CapturePalette::blue());
    EXPECT_EQ(a.lineWidth, 6);
    EXPECT_EQ(a.fontSize, 36);
    EXPECT_EQ(a.pixelSize, 28);
    EXPECT_TRUE(a.text.isEmpty());
    EXPECT_TRUE(model.annotations().empty()) << "not added";
}

TEST(CaptureEditorModel, UndoAndRedoOnEmptyStacksDoNothing)
{
    Fixture f;
    // Undo and redo with empty stacks call nothing. Unlike a real undo, checked further down, they
    // leave the selected id in place.
    f.model.setSelectedID(QUuid::createUuid());
    f.model.undo();
    f.model.redo();
    EXPECT_EQ(f.changes, 0);
    EXPECT_EQ(f.observed, 0);
    EXPECT_TRUE(f.model.selectedID()) << "selection kept";
}

TEST(CaptureEditorModel, HistoryKeepsFiftyStepsAndUndoReachesTheFirstChange)
{
    Fixture f;
    // states[k] is the list after k arrows; states[0] is the empty list.
    std::vector<std::vector<CaptureAnnotation>> states{{}};
    for (int step = 0; step < 51; ++step) {
        f.addArrow(step);
        states.push_back(f.model.annotations());
    }
    const int changesBefore = f.changes;
    // Each undo restores one step and calls onChange once.
    for (int step = 0; step < 50; ++step) {
        f.model.undo();
    }
    // The step recorded first (the empty list) is gone: fifty undos reach the list after the
    // first change.
    EXPECT_EQ(f.model.annotations(), states[1]);
    EXPECT_EQ(f.changes, changesBefore + 50);
    EXPECT_TRUE(f.model.isUndoStackEmpty());
    // An undo with an empty stack.
    f.model.undo();
    EXPECT_EQ(f.model.annotations(), states[1]);
    EXPECT_EQ(f.changes, changesBefore + 50) << "a 51st undo calls nothing";

    // Redo walks all the way back; together the stacks never hold more than fifty.
    for (int step = 0; step < 50; ++step) {
        // Redo returns from states[1] to states[51] in fifty steps.
        f.model.redo();
    }
    EXPECT_EQ(f.model.annotations(), states[51]);
    EXPECT_TRUE(f.model.isRedoStackEmpty());
}

TEST(CaptureEditorModel, UndoRedoRestoreListsAndClearTheSelectedAnnotation)
{
    Fixture f;
    const CaptureAnnotation first = f.addArrow(0);
    const auto afterFirst = f.model.annotations();
    f.addArrow(100);
    const auto afterSecond = f.model.annotations();

    // The colour write below restyles the selected annotation as one undo step. The rectangle and
    // tool writes record no step, or the two undos would not land on afterSecond and afterFirst.
    f.model.setSelectedID(first.id);
    f.model.setSelection(QRectF(1, 2, 30, 40));
    f.model.setTool(CaptureTool::rectangle);
    f.model.setColor(CapturePalette::green());
    f.model.setSelectedID(first.id);
    const QRectF selection = f.model.selection();

    const int changes = f.changes;
    // The first undo reverts the restyle, and the second removes the second arrow.
    f.model.undo();
    EXPECT_EQ(f.model.annotations(), afterSecond) << "the restyle was one step";
    f.model.undo();
    EXPECT_EQ(f.model.annotations(), afterFirst);
    // A real undo clears the selected id.
    EXPECT_FALSE(f.model.selectedID());
    EXPECT_EQ(f.changes, changes + 2);
    // afterFirst was taken before the restyle, so its arrow still has the default red.
    EXPECT_EQ(afterFirst.front().color, CapturePalette::red());
    // Undo never touches the selection rectangle, the tool or the styles.
    EXPECT_EQ(f.model.selection(), selection);
    EXPECT_EQ(f.model.tool(), CaptureTool::rectangle);
    EXPECT_EQ(f.model.color(), CapturePalette::green());

    // After one redo, one step remains to redo.
    f.model.redo();
    EXPECT_EQ(f.model.annotations(), afterSecond);
    EXPECT_FALSE(f.model.isRedoStackEmpty());
    // Recording a new step empties the redo stack.
    f.model.recordUndo();
    EXPECT_TRUE(f.model.isRedoStackEmpty()) << "a new step drops what was undone";
}

TEST(CaptureEditorModel, DeleteSelected)
{
    const struct {
        const char* name;
        int selected; // -1: none, 0/1: that annotation, 2: an id not in the list
        std::size_t remaining;
        bool recorded;
    } cases[] = {
        {"nothing selected", -1, 2, false},
        {"stale id", 2, 2, false},
        {"first", 0, 1, true},
        {"second", 1, 1, true},
    };
    for (const auto& c : cases) {
        Fixture f;
        const CaptureAnnotation a = f.addArrow(0);
        const CaptureAnnotation b = f.addArrow(100);
        // A list may hold one id twice (an edited text appended after its original was
        // removed); deleting removes every copy.
        if (c.selected == 1) {
            auto list = f.model.annotations();
            list.push_back(b);
            f.model.setAnnotations(list);
        }
        // ids[2] is a fresh id that no annotation has.
        const auto ids = std::vector<QUuid>{a.id, b.id, QUuid::createUuid()};
        if (c.selected >= 0) {
            f.model.setSelectedID(ids[static_cast<std::size_t>(c.selected)]);
        }
        const auto before = f.model.annotations();
        const int changes = f.changes;
        // In the "second" case the list is a, b, b; both copies of b go, leaving 1.
        f.model.deleteSelected();
        EXPECT_EQ(f.model.annotations().size(), c.remaining) << c.name;
        // A deletion calls onChange once, and a deletion that removes nothing calls nothing.
        EXPECT_EQ(f.changes, changes + (c.recorded ? 1 : 0)) << c.name;
        if (c.recorded) {
            EXPECT_FALSE(f.model.selectedID()) << c.name;
            f.model.undo();
            // One undo brings back every removed copy.
            EXPECT_EQ(f.model.annotations(), before) << c.name << ": one undo step";
        } else if (c.selected >= 0) {
            EXPECT_TRUE(f.model.selectedID()) << c.name << ": kept";
        }
    }
}

TEST(CaptureEditorModel, StyleWritesRestyleTheSelectedAnnotationAsOneStep)
{
    using Write = void (*)(CaptureEditorModel&);
    // The first write sets red, the model's default, so it changes no value but is checked like
    // the others.
    const struct {
        const char* name;
        Write write;
    } writes[] = {
        {"same colour", [](CaptureEditorModel& m) { m.setColor(CapturePalette::red()); }},
        {"colour", [](CaptureEditorModel& m) { m.setColor(CapturePalette::yellow()); }},
        {"line width", [](CaptureEditorModel& m) { m.setLineWidth(6); }},
        {"font size", [](CaptureEditorModel& m) { m.setFontSize(16); }},
        {"pixel size", [](CaptureEditorModel& m) { m.setPixelSize(28); }},
    };
    for (const auto& w : writes) {
        // Without a selection: the style is only remembered.
        {
            Fixture f;
            f.addArrow(0);
            const int changes = f.changes;
            const auto before = f.model.annotations();
            w.write(f.model);
            // Without a selection the write still calls onChange once but leaves the list alone.
            EXPECT_EQ(f.changes, changes + 1) << w.name;
            EXPECT_EQ(f.model.annotations(), before) << w.name;
            // The undo reverts addArrow's step instead, which leaves an empty list.
            f.model.undo();
            EXPECT_TRUE(f.model.annotations().empty()) << w.name << ": no step recorded";
        }
        // With one: all four style values of it follow the model, as one undo step.
        {
            Fixture f;
            f.addArrow(0);
            CaptureAnnotation target = f.addArrow(100);
            auto list = f.model.annotations();
            // Gives the target a style unlike the model's, so every field must change for the
            // checks below to pass. For example, setLineWidth(6) also resets colour, font size and
            // pixel size to the model's red, 24 and 16.
            list.back().color = CapturePalette::black();
            list.back().lineWidth = 2;
            list.back().fontSize = 36;
            list.back().pixelSize = 8;
            list.back().text = QStringLiteral("kept");
            f.model.setAnnotations(list);
            f.model.setSelectedID(target.id);
            const auto before = f.model.annotations();
            const int changes = f.changes;
            w.write(f.model);
            EXPECT_EQ(f.changes, changes + 1) << w.name;
            const CaptureAnnotation& restyled = f.model.annotations().back();
            EXPECT_EQ(restyled.color, f.model.color()) << w.name;
            EXPECT_EQ(restyled.lineWidth, f.model.lineWidth()) << w.name;
            EXPECT_EQ(restyled.fontSize, f.model.fontSize()) << w.name;
            EXPECT_EQ(restyled.pixelSize, f.model.pixelSize()) << w.name;
            // Text and geometry are not styles and stay as they were.
            EXPECT_EQ(restyled.text, QStringLiteral("kept")) << w.name;
            EXPECT_EQ(restyled.start, target.start) << w.name;
            EXPECT_EQ(f.model.annotations().front(), before.front()) << w.name << ": others untouched";
            // One undo reverts all four style values at once.
            f.model.undo();
            EXPECT_EQ(f.model.annotations(), before) << w.name;
        }
    }
}

TEST(CaptureEditorModel, ToolWriteCallsTheListenerOnceAndKeepsTheSelectedId)
{
    Fixture f;
    const QUuid id = QUuid::createUuid();
    f.model.setSelectedID(id);
    f.model.setTool(CaptureTool::text);
    // setTool calls onChange on every write, even one that changes nothing, whereas observers only
    // hear a real change.
    EXPECT_EQ(f.changes, 1);
    f.model.setTool(CaptureTool::text);
    EXPECT_EQ(f.changes, 2) << "even for the same tool";
    // A tool write leaves the selected annotation selected.
    EXPECT_EQ(f.model.selectedID(), id);
}

TEST(CaptureEditorModel, StoredOnlyFieldsCallNoListener)
{
    Fixture f;
    f.model.setSelection(QRectF(0, 0, 50, 50));
    f.model.setSelectedID(QUuid::createUuid());
    f.model.setAdjustingSelection(true);
    f.model.setAnnotations({f.model.makeAnnotation({1, 1})});
    f.model.setExporting(true);
    f.model.setExportError(QStringLiteral("复制失败，请重试。"));
    // recordUndo calls no onChange, although the first step does reach observers.
    f.model.recordUndo();
    EXPECT_EQ(f.changes, 0);
}

TEST(CaptureEditorModel, ObserversHearEveryChangeOfWhatTheToolbarShowsOnlyOnce)
{
    const struct {
        const char* name;
        void (*act)(CaptureEditorModel&);
        int observed;
    } cases[] = {
        {"tool", [](CaptureEditorModel& m) { m.setTool(CaptureTool::mosaic); }, 1},
        {"same tool", [](CaptureEditorModel& m) { m.setTool(CaptureTool::selection); }, 0},
        {"colour", [](CaptureEditorModel& m) { m.setColor(CapturePalette::white()); }, 1},
        {"same colour", [](CaptureEditorModel& m) { m.setColor(CapturePalette::red()); }, 0},
        {"exporting", [](CaptureEditorModel& m) { m.setExporting(true); }, 1},
        {"error", [](CaptureEditorModel& m) { m.setExportError(QStringLiteral("x")); }, 1},
        {"error cleared when none", [](CaptureEditorModel& m) { m.setExportError(std::nullopt); }, 0},
        {"first step", [](CaptureEditorModel& m) { m.recordUndo(); }, 1},
        {"second step",
            [](CaptureEditorModel& m) {
                // The stack is already non-empty after the first call, so the second changes
                // nothing that observers see.
                m.recordUndo();
                m.recordUndo();
            },
            1},
        {"undo to empty and back",
            [](CaptureEditorModel& m) {
                m.recordUndo(); // undo: non-empty
                m.undo(); // undo: empty, redo: non-empty
                m.redo(); // undo: non-empty, redo: empty
            },
            3},
        {"selection and annotations",
            [](CaptureEditorModel& m) {
                // These three writes reach no observer.
                m.setSelection(QRectF(1, 1, 30, 30));
                m.setAnnotations({m.makeAnnotation({2, 2})});
                m.setSelectedID(QUuid::createUuid());
            },
            0},
    };
    for (const auto& c : cases) {
        Fixture f;
        c.act(f.model);
        EXPECT_EQ(f.observed, c.observed) << c.name;
    }
}

TEST(CaptureEditorModel, RemovedObserverHearsNothing)
{
    CaptureEditorModel model(QRectF(0, 0, 10, 10));
    int heard = 0;
    // The token returned here is what removeObserver takes.
    const int token = model.addObserver([&heard] { ++heard; });
    model.setTool(CaptureTool::arrow);
    model.removeObserver(token);
    model.setTool(CaptureTool::text);
    // Only the write made before removal was heard.
    EXPECT_EQ(heard, 1);
}

} // namespace
