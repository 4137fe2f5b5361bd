#pragma once

#include <QPlainTextEdit>
#include <QTimer>

#include <functional>
#include <optional>

namespace tovrin {

// The inline text box of the editor: plain text with its own undo, no frame, a dark
// see-through background, the words in the annotation's colour and a white insertion point
// (drawn by the box itself: the text layout's own one inverts whatever lies below it).
// Return (or keypad Enter) asks to commit unless Shift is held or an input method is still
// composing; then it keeps its ordinary effect.
class CaptureTextBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CaptureTextBox(QWidget* parent = nullptr);

    // Called when Return asks to commit; the owner closes the box.
    void setOnCommit(std::function<void()> onCommit) { onCommit_ = std::move(onCommit); }

    // The text's font size in pixels and colour, as the annotation stores them. The colour
    // is given to every word (also those typed later) through their character format; the
    // insertion point stays white.
    void setStyle(double fontSize, const QColor& color);
    // The box's font size in pixels, none when its font has no pixel size.
    std::optional<double> fontSize() const;
    // The words' colour as last set (invalid before `setStyle`).
    QColor textColor() const;

    // Whether an input method is composing (pre-edit text is shown).
    bool isComposing() const noexcept { return composing_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    class Colouring;

    // Shows the insertion point and starts its blinking afresh (the system's flash time; a
    // flash time below 2 ms keeps it shown).
    void showCaret();

    std::function<void()> onCommit_;
    QTimer blink_;
    bool caretShown_ = false;
    int caretWidth_ = 1;
    Colouring* colouring_;
    QColor color_;
    bool composing_ = false;
};

} // namespace tovrin
