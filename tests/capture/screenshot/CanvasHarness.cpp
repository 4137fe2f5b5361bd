/*
 * Builds a capture canvas in its own shown, active window and drives it with simulated Qt pointer
 * and key input, counting its cancel and export callbacks in public members. Each pointer call
 * converts an editor point through at() and sends it to the window handle, so the platform routes
 * it to the child under the pointer. Typing goes to whatever widget has focus, and add() edits the
 * model directly to set up annotations quickly.
 */
#include "CanvasHarness.h"

#include "ScreenshotTestSupport.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace tovrin::test {

CanvasHarness::CanvasHarness(QRectF selection, QSize sourcePixels)
    : CanvasHarness(selection, gradientImage(sourcePixels))
{ }

CanvasHarness::CanvasHarness(QRectF selection, const QImage& source)
{
    canvas_ = std::make_unique<CaptureCanvasView>(
        source, QSizeF(1440, 900), selection, [this] { ++cancels; },
        [this](std::optional<QImage> image, CaptureExportAction action) {
            exports.push_back({std::move(image), action});
        });
    canvas_->move(0, 0);
    canvas_->show();
    // The window must be exposed and active before setFocus, so that later key clicks reach the
    // canvas.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(canvas_.get()));
    canvas_->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(canvas_.get()));
    canvas_->setFocus();
    // The platform drops a move to where the pointer already is; start each harness from a
    // corner, so that the first move of a test is always delivered.
    QTest::mouseMove(canvas_->windowHandle(), QPoint(1439, 0));
}

// canvas_ is declared after cancels and exports, so it is destroyed first and its callbacks never
// touch destroyed members.
CanvasHarness::~CanvasHarness() = default;

QPoint CanvasHarness::at(QPointF point) const
{
    return canvas_->flipped(point).toPoint();
}

void CanvasHarness::press(QPointF point)
{
    QTest::mousePress(canvas_->windowHandle(), Qt::LeftButton, {}, at(point));
}

void CanvasHarness::moveTo(QPointF point)
{
    QTest::mouseMove(canvas_->windowHandle(), at(point));
}

void CanvasHarness::release(QPointF point)
{
    QTest::mouseRelease(canvas_->windowHandle(), Qt::LeftButton, {}, at(point));
}

void CanvasHarness::drag(QPointF from, QPointF to)
{
    press(from);
    // The midpoint gives the view a move between press and end; from (200, 600) to (150, 650) it
    // passes (175, 625).
    moveTo((from + to) / 2);
    moveTo(to);
    release(to);
}

void CanvasHarness::click(QPointF point)
{
    QTest::mouseClick(canvas_->windowHandle(), Qt::LeftButton, {}, at(point));
}

void CanvasHarness::doubleClick(QPointF point)
{
    QTest::mouseDClick(canvas_->windowHandle(), Qt::LeftButton, {}, at(point));
}

void CanvasHarness::key(int key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(canvas_->windowHandle(), static_cast<Qt::Key>(key), modifiers);
}

void CanvasHarness::type(const QString& text)
{
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    for (const QChar character : text) {
        // Characters below 0x80 go through QTest's Latin-1 key mapping; others, such as 你, are
        // sent as a committed input-method string.
        if (character.unicode() < 0x80) {
            QTest::keyClick(focused, character.toLatin1());
        } else {
            // What an input method hands over once a word is composed.
            QInputMethodEvent commit;
            commit.setCommitString(QString(character));
            QApplication::sendEvent(focused, &commit);
        }
    }
}

CaptureAnnotation CanvasHarness::add(CaptureTool tool, QPointF start, QPointF end, double lineWidth, QString text)
{
    CaptureAnnotation annotation;
    annotation.id = QUuid::createUuid();
    annotation.tool = tool;
    annotation.start = start;
    annotation.end = end;
    annotation.color = model().color();
    annotation.lineWidth = lineWidth;
    annotation.text = std::move(text);
    // recordUndo runs before the list changes, so one undo restores the list without this
    // annotation.
    model().recordUndo();
    auto list = model().annotations();
    list.push_back(annotation);
    model().setAnnotations(list);
    canvas_->update();
    return annotation;
}

} // namespace tovrin::test
