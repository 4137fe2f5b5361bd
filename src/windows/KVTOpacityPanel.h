#pragma once

#include "windows/KVTPanelOpacityState.h"
#include "windows/KVTPanelWindow.h"

#include <cstdint>
#include <functional>
#include <optional>

class QMouseEvent;

namespace tovrin {

// The floating control window: a word window whose own alpha (window opacity) follows its
// KVTPanelOpacityState, fully opaque while the pointer is over it or the left button is down on
// it, and which asks a hook at every left press whether the press drags the window.
//
// The mouse is watched by an event filter on the window's QWindow, installed again each time the
// window is shown so that it runs before every filter its content installed (the edge-resize
// host's): a press is marked as an interaction and judged by the drag hook before the content can
// take it. Main thread only.
class KVTOpacityPanel : public KVTPanelWindow {
    Q_OBJECT
public:
    KVTOpacityPanel(const QString& identifier, double cornerRadius, QWidget* content = nullptr);
    ~KVTOpacityPanel() override;

    // Called when emphasis begins (from neither hovered nor pressed to either), before the new
    // opacity is applied.
    std::function<void()> onEmphasisBegan;
    // Asked at every left press whether the window should be dragged by it; unset answers no.
    std::function<bool(const QMouseEvent& press)> shouldPerformWindowDrag;

    // Recomputes whether the pointer is over the (shown, clickable) window and applies the
    // opacity.
    void refreshPointerEmphasis();
    // Stores a user transparency (none as 0, clamped to 0...80) and refreshes the emphasis.
    void setTransparencyPercent(std::optional<std::int64_t> percent);

    const KVTPanelOpacityState& opacityState() const noexcept { return opacityState_; }
    // The alpha last written to the window (its window opacity keeps it only to 1/255).
    double alpha() const noexcept { return appliedAlpha_; }

    // Shown and raised; the emphasis is refreshed at once.
    void orderFrontRegardless() override;
    // Hidden; hover and press are forgotten.
    void orderOut() override;
    // Moved or resized; the emphasis is refreshed at once.
    void setFrameOrigin(PanelPoint origin) override;
    void setFrame(const PanelRect& frame) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Sets the two emphasis flags by the emphasis rule.
    void setEmphasis(bool pointerInside, bool isInteracting);
    void applyOpacity();
    bool filterMouse(QEvent* event);

    KVTPanelOpacityState opacityState_;
    double appliedAlpha_ = 1.0;
    QPointer<QWindow> filtered_;
};

} // namespace tovrin
