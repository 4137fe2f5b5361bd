#pragma once

#include "capture/quick/KVTQuickCaptureCard.h"

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace tovrin {

// The capture card's window: a frameless tool window above other windows (the word windows
// included) on every virtual desktop, that takes the keyboard focus, closes on Escape and reports
// losing the focus.
class KVTQuickCapturePanel : public QWidget {
    Q_OBJECT
public:
    explicit KVTQuickCapturePanel(QWidget* content);

    // Called for Escape and the cancel key; none when made.
    std::function<void()> onDismiss;
    // Called when the window stops being the active window.
    std::function<void()> onResignKey;

    // Cuts the rounded corners with a window shape where no compositing manager blends the
    // transparent corners.
    void setCompositing(bool compositing);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    // Puts the window on every desktop before Qt maps it (each showing: a window manager forgets
    // it when the window is hidden).
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateMask();
    bool compositing_ = true;
};

// Owns the capture card: shows it next to the pointer with a selection, places it on the
// screen's visible area, closes it and reports each action. Every action closes the card
// before it is reported; every closing of a shown card calls `onDismiss` once. Main thread only.
class KVTQuickCapturePanelController : public QObject {
    Q_OBJECT
public:
    KVTQuickCapturePanelController();
    ~KVTQuickCapturePanelController() override;

    std::function<void()> onDismiss;
    std::function<void()> onRequestPermission;
    std::function<void()> onScreenshot;
    std::function<void(const std::string& text)> onCollectText;
    std::function<void()> onOpenSensitivitySettings;

    // Shows the card for `selection` beside `point` (Qt global coordinates); nothing when it is
    // already shown or no screen can hold it.
    void show(const QPointF& point, const KVTTextSelection& selection);
    // Closes a shown card, resets its model and calls `onDismiss`; nothing otherwise.
    void dismiss();

    // The card's origin (bottom-left, y upwards) for a pointer at `point` on a visible area
    // `visibleFrame` (both y upwards) and a card of `size`.
    static QPointF placement(const QPointF& point, const QRectF& visibleFrame, const QSizeF& size);

    // The panel; none before the first show.
    KVTQuickCapturePanel* panel() const noexcept { return panel_.get(); }
    // Whether the panel exists and is shown.
    bool isVisible() const;
    const KVTQuickCaptureCardModel& model() const noexcept { return model_; }

private:
    void makePanel();

    KVTQuickCaptureCardModel model_;
    std::unique_ptr<KVTQuickCapturePanel> panel_;
    bool dismissing_ = false;
};

} // namespace tovrin
