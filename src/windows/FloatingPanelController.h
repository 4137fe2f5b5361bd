#pragma once

#include "model/AppSettings.h"
#include "model/WordDisplay.h"
#include "platform/x11/X11RawInput.h"
#include "support/CancelToken.h"
#include "windows/FloatingControlModel.h"
#include "windows/FloatingWindowPlacement.h"
#include "windows/FollowPanelModel.h"
#include "windows/FollowPanelOpacityController.h"
#include "windows/KVTOpacityPanel.h"
#include "windows/KVTPanelWindow.h"
#include "windows/KVTResizablePanelHost.h"
#include "windows/MouseFollowService.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tovrin {

class FloatingControlView;
class FollowPanelView;

// Keeps the current word on screen in two always-on-top word windows that never take the
// keyboard focus: the follow card (word, phonetic, meaning), which follows the pointer or stays
// where the user dragged it, and the floating control window (a compact control bar, or in the
// "split" layout an expanded window with the meaning). It turns each word and its own copy of the
// settings into the two view models, decides which window is on screen, flashes the card for a
// new word, and places and sizes both windows; each move or resize of the floating window by the
// user comes back through onFloatingWindowFrameChanged. Both windows are made by the first
// apply() and live as long as the controller. Main thread only.
class FloatingPanelController : public QObject {
    Q_OBJECT
public:
    // Corner radii of the two windows (the card's and the control window's drawn backgrounds).
    static constexpr double followCardCornerRadius = 6;
    static constexpr double floatingCornerRadius = 12;
    // The compact bar's tooltip.
    static constexpr const char* compactToolTip = "Zentrovia";

    // No window exists yet and nothing is on screen. `rawInput` (may be null: the pointer is
    // then sampled on a timer) feeds the pointer source that moves the card.
    explicit FloatingPanelController(std::shared_ptr<X11RawInput> rawInput = nullptr, QObject* parent = nullptr);
    ~FloatingPanelController() override;
    FloatingPanelController(const FloatingPanelController&) = delete;
    FloatingPanelController& operator=(const FloatingPanelController&) = delete;

    // Set once after construction; each is called only when set.
    // The floating window was moved, edge-resized, resized or changed layout.
    std::function<void(const FloatingWindowPlacement&)> onFloatingWindowFrameChanged;
    // The floating window's buttons.
    std::function<void()> onOpenMainWindow;
    std::function<void()> onPrevious;
    std::function<void()> onTogglePause;
    std::function<void()> onNext;
    std::function<void()> onToggleFollowVisibility;
    std::function<void()> onSpeak;
    std::function<void()> onLookup;

    // Takes a new settings copy and brings both windows in line with it (making them on first
    // use; the first call places the floating window at its saved or default place).
    void apply(const AppSettings& settings);
    // Shows `word`; look-up is enabled when `canLookup` and the trimmed word is not empty. Unless
    // hidden, moves the card to the pointer when it follows it and flashes it when `flash` and
    // the settings ask for it.
    void show(const WordDisplay& word, bool flash, bool canLookup);
    // Hides both windows while true whatever the settings say (hide-all); no-op when unchanged.
    void setTemporarilyHidden(bool hidden);
    // Brings both windows on or off screen from the current state.
    void updateVisibility();

    // State, for the owner and for tests.
    FollowPanelModel& followModel() noexcept { return followModel_; }
    FloatingControlModel& controlModel() noexcept { return controlModel_; }
    const AppSettings& settings() const noexcept { return settings_; }
    const WordDisplay& currentWord() const noexcept { return currentWord_; }
    KVTPanelWindow* followPanel() const noexcept { return followPanel_.get(); }
    FollowPanelView* followView() const noexcept { return followView_; }
    KVTOpacityPanel* floatingPanel() const noexcept { return floatingPanel_.get(); }
    KVTResizablePanelHost* floatingHost() const noexcept { return floatingHost_; }
    FloatingControlView* floatingView() const noexcept { return floatingView_; }
    FollowPanelOpacityController* followOpacity() const noexcept { return followOpacity_.get(); }
    const MouseFollowService* mouseFollow() const noexcept { return mouseFollow_.get(); }
    bool hasPlacedFloatingPanel() const noexcept { return hasPlacedFloatingPanel_; }
    bool isTemporarilyHidden() const noexcept { return isTemporarilyHidden_; }
    bool isEdgeResizing() const noexcept { return isEdgeResizing_; }
    std::optional<bool> lastFloatingExpandedState() const noexcept { return lastFloatingExpandedState_; }
    // A flash of the card is running.
    bool isFlashing() const noexcept { return flashTask_.has_value(); }
    // Whether the windows are drawn for a compositing manager (else opaque, with cut corners).
    bool isCompositing() const noexcept { return compositing_; }

private:
    // Windows and content (FloatingPanelController.cpp).
    void ensurePanels();
    void makeFollowPanel();
    void makeFloatingPanel();
    void updateContent();
    void updateFollowMeaningLayout();
    void beginFlash();
    void cancelFlash();
    void refreshCompositing();
    MouseFollowService& ensureMouseFollow();
    static QCoro::Task<void> runFlash(QPointer<FloatingPanelController> self, CancelToken cancel, std::uint64_t flash);
    void finishFlash(std::uint64_t flash);
    void setFlashMultiplier(double multiplier);

    // Placement and sizing (FloatingPanelControllerPlacement.cpp).
    void moveFollowPanel(PanelPoint cursor);
    void moveFloatingPanelToSavedOrDefault();
    void publishFloatingWindowFrame(std::optional<bool> isExpanded);
    void windowDidMove();
    void windowDidEndLiveResize();
    void resizePanelsToFit();
    void resizePanelsNow();
    void resizeFloatingPanelForCurrentMode();
    void configureFloatingPanel(bool isExpanded, const std::optional<PanelRect>& visibleFrame);
    void setFloatingPanelSize(
        PanelSize size, bool preserveTopRight, const std::optional<PanelRect>& visibleFrame, const PanelRect& before);
    static QCoro::Task<void> runSecondFit(QPointer<FloatingPanelController> self, CancelToken cancel);
    static PanelPoint pointerLocation();

    FollowPanelModel followModel_;
    FloatingControlModel controlModel_;
    std::shared_ptr<X11RawInput> rawInput_;
    std::unique_ptr<KVTPanelWindow> followPanel_;
    FollowPanelView* followView_ = nullptr;
    std::unique_ptr<FollowPanelOpacityController> followOpacity_;
    std::unique_ptr<KVTOpacityPanel> floatingPanel_;
    KVTResizablePanelHost* floatingHost_ = nullptr;
    FloatingControlView* floatingView_ = nullptr;
    AppSettings settings_;
    WordDisplay currentWord_;
    bool hasPlacedFloatingPanel_ = false;
    bool isProgrammaticFrameChange_ = false;
    bool isEdgeResizing_ = false;
    bool isTemporarilyHidden_ = false;
    bool compositing_ = true;
    std::optional<bool> lastFloatingExpandedState_;
    std::optional<CancelToken> flashTask_;
    std::uint64_t flashCounter_ = 0;
    std::optional<CancelToken> resizeTask_;
    std::unique_ptr<MouseFollowService> mouseFollow_;
};

} // namespace tovrin
