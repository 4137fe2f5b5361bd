#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

namespace tovrin {

// A button of the floating window drawn as a symbol image (KVTSymbolImage) in the control
// colour. The `filled` style is a control-bar button: 22 × 22, a rounded square of the
// control colour at 0.08 behind a 10-pixel symbol. The `plain` style shows the symbol alone.
// Its accessible name is its help text; the tooltip is set by its owner. A disabled button
// draws faded and does not click. It never takes the keyboard focus.
class KVTControlButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Style { filled, plain };

    KVTControlButton(Style style, const QString& symbolName, const QString& help, QWidget* parent = nullptr);

    // The symbol image's name and the help text (also the accessible name).
    const QString& symbolName() const noexcept { return symbolName_; }
    const QString& help() const noexcept { return help_; }
    void setSymbol(const QString& symbolName, const QString& help);

    // The control colour of the symbol and the background.
    void setControlColor(const QColor& color);
    QColor controlColor() const noexcept { return color_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style style_;
    QString symbolName_;
    QString help_;
    QColor color_;
};

} // namespace tovrin
