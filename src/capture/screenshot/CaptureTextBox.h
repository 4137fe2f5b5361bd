#pragma once

#include <QPlainTextEdit>

#include <functional>
#include <optional>

namespace tovrin {

// The inline text box of the editor: plain text with its own undo, no frame, a dark
// see-through background. Return (or keypad Enter) asks to commit unless Shift is held or
// an input method is still composing; then it keeps its ordinary effect.
class CaptureTextBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CaptureTextBox(QWidget* parent = nullptr);

    // Called when Return asks to commit; the owner closes the box.
    void setOnCommit(std::function<void()> onCommit) { onCommit_ = std::move(onCommit); }

    // The text's font size in pixels and colour, as the annotation stores them.
    void setStyle(double fontSize, const QColor& color);
    // The box's font size in pixels, none when its font has no pixel size.
    std::optional<double> fontSize() const;
    QColor textColor() const;

    // Whether an input method is composing (pre-edit text is shown).
    bool isComposing() const noexcept { return composing_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    std::function<void()> onCommit_;
    bool composing_ = false;
};

} // namespace tovrin
