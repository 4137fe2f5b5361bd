#pragma once

#include "windows/FollowCardLayout.h"
#include "windows/FollowPanelModel.h"
#include "windows/PanelColors.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>

namespace tovrin {

// The follow card: the current word, its bracketed phonetic and its meaning on a small rounded
// card, in the layout, fonts and colours of the model's settings, drawn at the model's opacity.
// One painted widget; its size hint is the card's size (FollowCardLayout), which the owner
// gives the card's window. It only reads the model: texts, width and settings changes lay it
// out again, an opacity change only repaints. It handles no mouse events itself (they reach its
// window's owner). The word, the phonetic and the meaning are exposed to assistive technology.
class FollowPanelView : public QWidget {
    Q_OBJECT
public:
    // Shows `model`, which must outlive the view or be destroyed with it (the view then draws
    // nothing).
    explicit FollowPanelView(FollowPanelModel* model, QWidget* parent = nullptr);

    FollowPanelModel* model() const noexcept { return model_; }

    // The font of the card's texts at `size`, by the settings' family (see panelFont).
    QFont panelFont(std::int64_t size) const;

    // The layout of the current model (kept until a field it uses changes).
    const FollowCardLayout& cardLayout() const;
    // The colours of the current settings.
    const FollowCardColors& colors() const noexcept { return colors_; }

    // The texts exposed to assistive technology, in reading order: the word, then
    // "音标 " + the raw phonetic when a phonetic label shows, then the meaning when it shows.
    struct AccessibleElement {
        QString name;
        QRectF rect; // in the view's coordinates
    };
    QList<AccessibleElement> accessibleElements() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void contentChanged();
    void settingsChanged();
    void paintCard(QPainter& painter) const;
    // Draws the card's rounded background and outline at `size`.
    void paintChrome(QPainter& painter, const QSize& size) const;
    // The rounded corner of the background and outline: a square of 2 × radius + 1, drawn once
    // for each pixel ratio and colours.
    const QImage& chromePatch(double devicePixelRatio) const;

    struct ChromeKey {
        double devicePixelRatio = 0;
        QRgba64 background;
        QRgba64 outline;
        friend bool operator==(const ChromeKey&, const ChromeKey&) = default;
    };

    QPointer<FollowPanelModel> model_;
    FollowCardColors colors_;
    mutable std::optional<FollowCardLayout> layout_;
    mutable ChromeKey chromeKey_;
    mutable QImage chromePatch_;
};

} // namespace tovrin
