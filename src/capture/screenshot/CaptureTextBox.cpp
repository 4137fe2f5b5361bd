#include "capture/screenshot/CaptureTextBox.h"

#include "capture/screenshot/GlimraAnnotationDrawing.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTextDocument>

namespace tovrin {

CaptureTextBox::CaptureTextBox(QWidget* parent)
    : QPlainTextEdit(parent)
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
    viewport()->setAutoFillBackground(true);
    setAutoFillBackground(false);
    QPalette colors = palette();
    colors.setColor(QPalette::Base, QColor(0, 0, 0, 64));
    setPalette(colors);
}

void CaptureTextBox::setStyle(double fontSize, const QColor& color)
{
    setFont(GlimraAnnotationDrawing::textFont(fontSize));
    QPalette colors = palette();
    colors.setColor(QPalette::Text, color);
    setPalette(colors);
}

std::optional<double> CaptureTextBox::fontSize() const
{
    const int pixels = font().pixelSize();
    if (pixels <= 0) {
        return std::nullopt;
    }
    return pixels;
}

QColor CaptureTextBox::textColor() const
{
    return palette().color(QPalette::Text);
}

void CaptureTextBox::keyPressEvent(QKeyEvent* event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn && !composing_ && !(event->modifiers() & Qt::ShiftModifier) && onCommit_) {
        event->accept();
        onCommit_();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void CaptureTextBox::inputMethodEvent(QInputMethodEvent* event)
{
    composing_ = !event->preeditString().isEmpty();
    QPlainTextEdit::inputMethodEvent(event);
}

} // namespace tovrin
