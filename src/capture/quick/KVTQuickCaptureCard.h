#pragma once

#include "capture/quick/KVTTextSelection.h"

#include <QAbstractButton>
#include <QColor>
#include <QObject>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace tovrin {

// The card's fixed colours.
struct KVTQuickCapturePalette {
    static QColor surface() { return QColor(0xEE, 0xF3, 0xEF); }
    static QColor groupSurface() { return QColor(0xE2, 0xEB, 0xE5); }
    static QColor ink() { return QColor(0x1D, 0x4E, 0x3E); }
    static QColor mutedInk() { return QColor(0x58, 0x6D, 0x62); }
    static QColor outline() { return QColor(0xBC, 0xCF, 0xC3); }
    static QColor actionSurface() { return QColor(0xD2, 0xE5, 0xDA); }
    static QColor actionHover() { return QColor(0xC2, 0xDC, 0xCC); }
};

// What the card shows: the last read's answer. Changing it redraws the card.
class KVTQuickCaptureCardModel : public QObject {
    Q_OBJECT
public:
    const KVTTextSelection& selection() const noexcept { return selection_; }
    // Sets the selection; `selectionChanged` only when it differs.
    void setSelection(KVTTextSelection selection);

signals:
    void selectionChanged();

private:
    KVTTextSelection selection_ = KVTTextSelection::noSelection();
};

// The symbols the card draws itself.
enum class KVTCaptureSymbol { xmark, textBadgePlus, viewfinder, chevronRight };

// A row action of the card (collect, screenshot): symbol, title, chevron, on a rounded plate
// whose fill says disabled, pressed, hovered or idle.
class KVTQuickCaptureActionRow : public QAbstractButton {
    Q_OBJECT
public:
    KVTQuickCaptureActionRow(KVTCaptureSymbol symbol, const QString& title, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // Whether the pointer is over the row.
    bool isHovered() const noexcept { return hovered_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    KVTCaptureSymbol symbol_;
    bool hovered_ = false;
};

// Draws `symbol` into `box` with `colour`, lines `weight` wide.
void drawCaptureSymbol(
    QPainter& painter, KVTCaptureSymbol symbol, const QRectF& box, const QColor& colour, double weight);

// The first 160 grapheme clusters of `text` with every line feed shown as a space.
QString capturePreviewText(const std::string& text);

// The capture card's view: header (title, settings, close), the selection group (preview or
// status, collect row, authorise button) and the screenshot row, on the light palette.
class KVTQuickCaptureCard : public QWidget {
    Q_OBJECT
public:
    // The five actions the card's controls call.
    struct Actions {
        std::function<void()> close;
        std::function<void()> settings;
        std::function<void()> collect;
        std::function<void()> authorise;
        std::function<void()> screenshot;
    };

    KVTQuickCaptureCard(KVTQuickCaptureCardModel& model, Actions actions, QWidget* parent = nullptr);

    // The card's height for a selection (the width is always `width`).
    static int heightFor(const KVTTextSelection& selection);
    static constexpr int width = 260;

    // The status line for a selection that is not `selected`.
    static QString statusText(KVTTextSelection::Kind kind);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void update(const KVTTextSelection& selection);

    KVTQuickCaptureCardModel& model_;
    Actions actions_;
    QWidget* group_ = nullptr;
    QWidget* preview_ = nullptr;
    QLabel* status_ = nullptr;
    KVTQuickCaptureActionRow* collect_ = nullptr;
    QAbstractButton* authorise_ = nullptr;
};

} // namespace tovrin
