#pragma once

#include "windows/KVTPanelOpacityState.h"
#include "windows/KVTPanelWindow.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tovrin {

// The opacity of the follow card. The card's own alpha stays 1: the opacity is published to the
// card's view (through `onOpacityChanged`, only when it changes). While the card stays put and is
// shown, the pointer over it or a press on it makes it fully opaque, and a press drags it; a card
// that follows the pointer takes neither. Hover and press are watched by an event filter on the
// card's QWindow that exists only while that applies. Main thread only.
class FollowPanelOpacityController : public QObject {
    Q_OBJECT
public:
    // Watches `panel` (held weakly) and publishes the initial opacity, 1, at once.
    FollowPanelOpacityController(KVTPanelWindow* panel, std::function<void(double)> onOpacityChanged);
    ~FollowPanelOpacityController() override;

    // Whether the card follows the pointer; hover watching and dragging are on only while it does
    // not and the card is shown and clickable.
    void refresh(bool following);
    // Recomputes whether the pointer is over the card and applies the opacity.
    void refreshPointerEmphasis();
    // Stores a user transparency (none as 0, clamped to 0...80) and refreshes the emphasis.
    void setTransparencyPercent(std::optional<std::int64_t> percent);
    // Stores the flash factor and applies the opacity.
    void setFlashMultiplier(double multiplier);
    // Turns watching off, forgets hover and press, puts the flash factor back to 1 and applies.
    void deactivate();

    // Called when emphasis begins, before the new opacity is applied.
    std::function<void()> onEmphasisBegan;

    const KVTPanelOpacityState& opacityState() const noexcept { return opacityState_; }
    // The opacity last published; none before the first.
    std::optional<double> lastPublishedOpacity() const noexcept { return lastPublishedOpacity_; }
    // Whether hover watching and the drag handling are installed.
    bool isWatching() const;

private:
    class InteractionResources;

    void setEmphasis(bool pointerInside, bool isInteracting);
    void applyOpacity();
    bool panelIsClickable() const;
    void handleEntered();
    void handleExited();
    void handleMoved();
    bool handlePress(const QMouseEvent& press);

    QPointer<KVTPanelWindow> panel_;
    std::function<void(double)> onOpacityChanged_;
    std::unique_ptr<InteractionResources> resources_;
    KVTPanelOpacityState opacityState_;
    std::optional<double> lastPublishedOpacity_;
    bool following_ = true;
    bool isActive_ = false;
};

} // namespace tovrin
