/*
 * A plain-text editor for inline text annotations. A private syntax highlighter colours every
 * block. The box hides the built-in caret and paints its own white one, blinked by a timer. Return
 * becomes a commit callback unless Shift is held or an input method is composing.
 */
#include "capture/screenshot/CaptureTextBox.h"

#include "capture/screenshot/GlimraAnnotationDrawing.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QTextDocument>

#include <algorithm>

namespace tovrin {

// Lays one foreground colour over every block of the document. The format lives in the
// layout, not in the document: it is no edit (nothing for the box's undo), and words typed
// anywhere later take it at once.
class CaptureTextBox::Colouring : public QSyntaxHighlighter {
public:
    explicit Colouring(QTextDocument* document)
        : QSyntaxHighlighter(document)
    { }

    void setColor(const QColor& color)
    {
        format_.setForeground(color);
        rehighlight();
    }

protected:
    // Covers the whole block on every pass, so newly typed text takes the colour too.
    void highlightBlock(const QString& text) override { setFormat(0, static_cast<int>(text.size()), format_); }

private:
    QTextCharFormat format_;
};

CaptureTextBox::CaptureTextBox(QWidget* parent)
    : QPlainTextEdit(parent)
    , colouring_(new Colouring(document()))
{
    setFrameShape(QFrame::NoFrame);
    setUndoRedoEnabled(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setViewportMargins(0, 0, 0, 0);
    setContentsMargins(0, 0, 0, 0);
    document()->setDocumentMargin(0);
    setBackgroundVisible(false);
    // Only the viewport fills, with the Base colour set below (black at alpha 64), so the text
    // area is the dark see-through part.
    viewport()->setAutoFillBackground(true);
    setAutoFillBackground(false);
    QPalette colors = palette();
    colors.setColor(QPalette::Base, QColor(0, 0, 0, 64));
    setPalette(colors);
    // The layout's insertion point is hidden; `paintEvent` draws a white one of its width.
    caretWidth_ = std::max(1, cursorWidth());
    setCursorWidth(0);
    blink_.callOnTimeout(this, [this] {
        caretShown_ = !caretShown_;
        viewport()->update();
    });
    // Any cursor move restarts the blink with the caret shown, but only while the box has focus.
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (hasFocus()) {
            showCaret();
        }
    });
}

void CaptureTextBox::showCaret()
{
    caretShown_ = true;
    const int flashTime = QApplication::cursorFlashTime();
    if (flashTime >= 2) {
        // Each toggle lasts half a flash cycle, so a 1000 ms flash time toggles every 500 ms.
        // Below 2 ms the half would be 0, so the timer stops and the caret stays shown.
        blink_.start(flashTime / 2);
    } else {
        blink_.stop();
    }
    viewport()->update();
}

void CaptureTextBox::paintEvent(QPaintEvent* event)
{
    QPlainTextEdit::paintEvent(event);
    if (caretShown_ && hasFocus()) {
        const QRect at = cursorRect();
        QPainter painter(viewport());
        // Painted after the base class so it lies over the text, at the cursor rectangle's left
        // with the captured width.
        painter.fillRect(QRect(at.x(), at.y(), caretWidth_, at.height()), Qt::white);
    }
}

void CaptureTextBox::focusInEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusInEvent(event);
    showCaret();
}

void CaptureTextBox::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    blink_.stop();
    caretShown_ = false;
    viewport()->update();
}

void CaptureTextBox::setStyle(double fontSize, const QColor& color)
{
    setFont(GlimraAnnotationDrawing::textFont(fontSize));
    color_ = color;
    colouring_->setColor(color);
    // Also for what carries no format of the document's (text an input method is composing).
    QPalette colors = palette();
    colors.setColor(QPalette::Text, color);
    setPalette(colors);
}

std::optional<double> CaptureTextBox::fontSize() const
{
    // `pixelSize()` is -1 for a font sized in points, which maps to none here.
    const int pixels = font().pixelSize();
    if (pixels <= 0) {
        return std::nullopt;
    }
    return pixels;
}

QColor CaptureTextBox::textColor() const
{
    return color_;
}

void CaptureTextBox::keyPressEvent(QKeyEvent* event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Shift+Return, Return during composition, and Return with no commit handler all fall through
    // to the base class.
    if (isReturn && !composing_ && !(event->modifiers() & Qt::ShiftModifier) && onCommit_) {
        event->accept();
        onCommit_();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void CaptureTextBox::inputMethodEvent(QInputMethodEvent* event)
{
    // Set before the base class handles the event; an empty pre-edit string ends composition.
    composing_ = !event->preeditString().isEmpty();
    QPlainTextEdit::inputMethodEvent(event);
}

} // namespace tovrin
