/*
 * Drives two windows: a follow card that can track the pointer, and a floating control panel.
 * apply stores settings and creates both panels on its first call; show takes each new word. Both
 * feed followModel_ and controlModel_ through updateContent, and their views redraw from those
 * models' signals. updateVisibility maps or unmaps the panels and starts or stops pointer
 * following, and a temporary hide overrides it until lifted. A word change can start a flash
 * coroutine that dims the card in rounds; callbacks and the coroutine hold the controller through
 * QPointer, so they do nothing once it is gone.
 */
#include "windows/FloatingPanelController.h"

#include "model/KVTContentText.h"
#include "model/KVTPhoneticPresentation.h"
#include "model/Unicode.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11WindowHints.h"
#include "windows/FloatingControlView.h"
#include "windows/FollowPanelView.h"
#include "windows/PanelFont.h"
#include "windows/WordWindowPlacement.h"
#include "windows/WordWindowScreen.h"
#include "windows/WordWindowTasks.h"

#include <QFontMetricsF>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tovrin {

namespace {

// The card dims to this share of its opacity in the dark phase of a flash.
constexpr double flashDimMultiplier = 0.55;
// One round is a dim phase and a bright phase, 160 ms in all, so three rounds take about 480 ms.
constexpr std::chrono::milliseconds flashPhase{80};
// Flash rounds when the settings name none, and their range.
constexpr std::int64_t defaultFlashCount = 3;
constexpr std::int64_t maximumFlashCount = 3;
// The two-line card: horizontal padding, gap between word and phonetic, the meaning's measured
// length, and the width bounds.
constexpr double cardPadding = 24;
constexpr double phoneticGap = 8;
// Meanings longer than this many grapheme clusters are measured as a prefix plus an ellipsis.
constexpr std::size_t measuredMeaningLength = 30;
constexpr double widthCapWithoutScreen = 640;

QString qText(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

FloatingPanelController::FloatingPanelController(std::shared_ptr<X11RawInput> rawInput, QObject* parent)
    : QObject(parent)
    , rawInput_(std::move(rawInput))
    , currentWord_(WordDisplay::connecting())
{ }

FloatingPanelController::~FloatingPanelController()
{
    // The tasks hold the controller weakly: cancelled, they end on the event loop without it.
    if (flashTask_) {
        flashTask_->cancel();
    }
    if (resizeTask_) {
        resizeTask_->cancel();
    }
    mouseFollow_.reset();
}

void FloatingPanelController::apply(const AppSettings& settings)
{
    settings_ = settings;
    ensurePanels();
    followModel_.setSettings(settings_);
    controlModel_.setSettings(settings_);
    // The eye button's state mirrors floatingWindowEnabled, the setting that shows the follow
    // card.
    controlModel_.setIsFollowVisible(settings_.floatingWindowEnabled);
    updateContent();
    updateVisibility();
    // updateVisibility places the floating panel only when it maps it, so a panel left unmapped is
    // placed here instead.
    if (!hasPlacedFloatingPanel_) {
        moveFloatingPanelToSavedOrDefault();
    }
    if (followOpacity_) {
        followOpacity_->setTransparencyPercent(settings_.followWindowTransparency);
    }
    if (floatingPanel_) {
        floatingPanel_->setTransparencyPercent(settings_.floatingWindowTransparency);
    }
}

void FloatingPanelController::show(const WordDisplay& word, bool flash, bool canLookup)
{
    currentWord_ = word;
    // Look-up is offered only for a non-blank word: a word made only of spaces disables it even
    // when canLookup is true.
    controlModel_.setCanLookup(canLookup && !trimmedView(currentWord_.word).empty());
    updateContent();
    // While hidden, the models still take the new word, so lifting the hide shows it without
    // another show call.
    if (isTemporarilyHidden_) {
        return;
    }
    if (settings_.floatingWindowEnabled && settings_.followCursor) {
        moveFollowPanel(pointerLocation());
    }
    if (flash && settings_.flashOnWordChange && settings_.floatingWindowEnabled) {
        beginFlash();
    }
}

void FloatingPanelController::setTemporarilyHidden(bool hidden)
{
    // A repeated value returns early, so no flash is cancelled and no window is remapped for
    // nothing.
    if (hidden == isTemporarilyHidden_) {
        return;
    }
    isTemporarilyHidden_ = hidden;
    // Hiding ends any flash and restores the full multiplier, so the card comes back undimmed.
    if (hidden) {
        cancelFlash();
        setFlashMultiplier(1.0);
    }
    updateVisibility();
}

void FloatingPanelController::updateVisibility()
{
    refreshCompositing();
    if (isTemporarilyHidden_) {
        if (followPanel_) {
            followPanel_->orderOut();
        }
        if (followOpacity_) {
            followOpacity_->deactivate();
        }
        if (floatingPanel_) {
            floatingPanel_->orderOut();
        }
        if (mouseFollow_) {
            mouseFollow_->stop();
        }
        return;
    }

    if (floatingPanel_) {
        // An unset playbackControlsVisible counts as visible; with the controls hidden and the
        // panel compact, the view would show nothing, so the panel is unmapped.
        if (settings_.playbackControlsVisible.value_or(true) || controlModel_.isExpanded()) {
            // A window is placed before it is first mapped: window managers keep that place.
            if (!hasPlacedFloatingPanel_) {
                moveFloatingPanelToSavedOrDefault();
            }
            floatingPanel_->orderFrontRegardless();
        } else {
            floatingPanel_->orderOut();
        }
    }

    if (followPanel_) {
        // A card that follows the pointer lets every click through.
        followPanel_->setIgnoresMouseEvents(settings_.followCursor);
    }

    if (settings_.floatingWindowEnabled) {
        if (followPanel_) {
            // A hidden card that follows the pointer is moved to it before mapping, so it does not
            // first appear at its old place.
            if (settings_.followCursor && !followPanel_->isVisible()) {
                moveFollowPanel(pointerLocation());
            }
            followPanel_->orderFrontRegardless();
        }
    } else {
        if (followPanel_) {
            followPanel_->orderOut();
        }
        if (followOpacity_) {
            followOpacity_->deactivate();
        }
        cancelFlash();
        setFlashMultiplier(1.0);
    }

    // Pointer following runs only while the card is enabled and set to follow. ensureMouseFollow
    // creates the service even when it is only stopped.
    if (settings_.floatingWindowEnabled && settings_.followCursor) {
        moveFollowPanel(pointerLocation());
        ensureMouseFollow().start();
    } else {
        ensureMouseFollow().stop();
    }

    if (followOpacity_) {
        followOpacity_->refresh(settings_.followCursor);
    }
}

void FloatingPanelController::updateContent()
{
    const std::string word = trimmed(currentWord_.word);
    const std::string phonetic = trimmed(currentWord_.phonetic);
    const std::string meaning = trimmed(currentWord_.meaning);

    followModel_.setWord(qText(word));
    followModel_.setPhonetic(qText(phonetic));
    // Two-line mode shows the full meaning in multiline form, using fullMeaning when present and
    // meaning otherwise; the other modes show the trimmed short meaning.
    if (settings_.displayMode == FloatingDisplayMode::twoLine) {
        followModel_.setMeaning(
            qText(KVTContentText::multilineMeaning(currentWord_.fullMeaning.value_or(currentWord_.meaning))));
    } else {
        followModel_.setMeaning(qText(meaning));
    }
    updateFollowMeaningLayout();

    controlModel_.setTitle(qText(word));
    controlModel_.setPhonetic(qText(phonetic));
    controlModel_.setCanSpeak(currentWord_.speechLanguage.has_value());
    // The expanded article prefers detailText; an empty one falls back to the trimmed meaning.
    controlModel_.setMeaning(qText(currentWord_.detailText.empty() ? meaning : currentWord_.detailText));
    // Expanded exactly in split mode with the card enabled; together with playbackControlsVisible,
    // this decides what the control panel shows.
    controlModel_.setIsExpanded(settings_.displayMode == FloatingDisplayMode::split && settings_.floatingWindowEnabled);
    controlModel_.setIsFollowVisible(settings_.floatingWindowEnabled);
    // Runs after every model write, so the sizes are computed from the final texts.
    resizePanelsToFit();
}

void FloatingPanelController::updateFollowMeaningLayout()
{
    // Only two-line mode gets a computed width; the other modes clear it.
    if (settings_.displayMode != FloatingDisplayMode::twoLine) {
        followModel_.setMultilineWidth(std::nullopt);
        return;
    }
    // The cap is the narrowest visible screen width minus the padding, so the card fits on any
    // screen; with no screens it is 640.
    double widthCap = widthCapWithoutScreen;
    const auto screens = WordWindowScreen::current();
    if (!screens.empty()) {
        widthCap = std::numeric_limits<double>::infinity();
        for (const WordWindowScreen& screen : screens) {
            widthCap = std::min(widthCap, screen.visibleFrame.width - cardPadding);
        }
    }

    const QFontMetricsF wordMetrics(panelFont(settings_.fontFamily, settings_.fontSize));
    const QFontMetricsF meaningMetrics(panelFont(settings_.fontFamily, meaningFontSize(settings_)));
    const QFontMetricsF phoneticMetrics(systemPanelFont(phoneticFontSize(settings_.fontSize)));

    const double wordWidth = wordMetrics.horizontalAdvance(followModel_.word());
    // The phonetic is measured in its bracketed IPA form; an empty result adds neither width nor
    // the gap.
    const std::string bracketed = KVTPhoneticPresentation::bracketedIPA(followModel_.phonetic().toStdString());
    const double phoneticWidth
        = bracketed.empty() ? 0 : phoneticMetrics.horizontalAdvance(qText(bracketed)) + phoneticGap;
    const std::string meaning = followModel_.meaning().toStdString();
    const std::string measured = graphemeCount(meaning) > measuredMeaningLength
        ? graphemePrefix(meaning, measuredMeaningLength) + "…"
        : meaning;
    const double meaningWidth = meaningMetrics.horizontalAdvance(qText(measured));

    const double cap = std::clamp(
        widthCap, WordWindowPlacement::followCardMinimumWidth, WordWindowPlacement::followCardMaximumWidth);
    // Example: word 80, phonetic 60 + 8, meaning 120 gives max(148, 120) = 148, plus 24 = 172;
    // that value is then raised to the minimum card width and cut to the clamped cap.
    const double width = std::ceil(std::max(wordWidth + phoneticWidth, meaningWidth)) + cardPadding;
    followModel_.setMultilineWidth(std::min(std::max(width, WordWindowPlacement::followCardMinimumWidth), cap));
}

void FloatingPanelController::ensurePanels()
{
    // followPanel_ stands for both panels, since they are always made together below.
    if (followPanel_) {
        return;
    }
    makeFollowPanel();
    makeFloatingPanel();
    // Moves and resizes made by the user reach the controller only through these connections.
    connect(floatingPanel_.get(), &KVTPanelWindow::movedByUser, this, &FloatingPanelController::windowDidMove);
    connect(
        floatingPanel_.get(), &KVTPanelWindow::resizedByUser, this, &FloatingPanelController::windowDidEndLiveResize);
    refreshCompositing();
}

void FloatingPanelController::makeFollowPanel()
{
    followView_ = new FollowPanelView(&followModel_);
    followPanel_
        = std::make_unique<KVTPanelWindow>(QStringLiteral("KVTFollowPanel"), followCardCornerRadius, followView_);
    followPanel_->setFrame({0, 0, 240, 54});

    QPointer<FloatingPanelController> self(this);
    followOpacity_ = std::make_unique<FollowPanelOpacityController>(followPanel_.get(), [self](double opacity) {
        // Without a compositing manager a faded card would blend with black: it stays opaque.
        if (self) {
            // self is checked because the opacity controller may call back after the controller is
            // gone.
            self->followModel_.setOpacity(self->compositing_ ? opacity : 1.0);
        }
    });
    // Pointing at the card or pressing on it ends a flash at once.
    followOpacity_->onEmphasisBegan = [self] {
        if (self) {
            self->cancelFlash();
            self->setFlashMultiplier(1.0);
        }
    };
}

void FloatingPanelController::makeFloatingPanel()
{
    QPointer<FloatingPanelController> self(this);
    // action wraps a callback field as a pointer to member and reads it at press time, so
    // callbacks assigned later still take effect; a gone controller or an empty callback does
    // nothing.
    const auto action = [self](std::function<void()> FloatingPanelController::*callback) {
        return [self, callback] {
            if (self && (self.data()->*callback)) {
                (self.data()->*callback)();
            }
        };
    };
    floatingView_ = new FloatingControlView(&controlModel_,
        {action(&FloatingPanelController::onOpenMainWindow), action(&FloatingPanelController::onPrevious),
            action(&FloatingPanelController::onTogglePause), action(&FloatingPanelController::onNext),
            action(&FloatingPanelController::onToggleFollowVisibility), action(&FloatingPanelController::onSpeak),
            action(&FloatingPanelController::onLookup)});
    floatingHost_ = new KVTResizablePanelHost(floatingView_);
    floatingPanel_
        = std::make_unique<KVTOpacityPanel>(QStringLiteral("KVTFloatingPanel"), floatingCornerRadius, floatingHost_);
    floatingPanel_->setFrame({0, 0, WordWindowPlacement::compactSize.width, WordWindowPlacement::compactSize.height});

    floatingHost_->setOnResizeBegan([self] {
        if (self) {
            self->isEdgeResizing_ = true;
        }
    });
    floatingHost_->setOnResizeEnded([self] {
        if (self) {
            self->isEdgeResizing_ = false;
            // The flag stays true for the whole edge resize; the frame is published only once the
            // resize ends.
            self->publishFloatingWindowFrame(std::nullopt);
        }
    });

    // A press on an edge zone of the resizable window belongs to the edge resize; any other press
    // drags the window unless it is on a control.
    QPointer<KVTResizablePanelHost> host(floatingHost_);
    floatingPanel_->shouldPerformWindowDrag = [host](const QMouseEvent& press) {
        if (!host) {
            return false;
        }
        // The press is mapped into the host's coordinates. On a resizable host, a press in an edge
        // zone goes to the resize unless a resize-exclusion marker covers it; otherwise it drags,
        // except on drag-excluded controls.
        const QPointF point = host->mapFrom(host->window(), press.position());
        if (host->isResizable()) {
            const PanelRect bounds{0, 0, static_cast<double>(host->width()), static_cast<double>(host->height())};
            if (!KVTPanelEdges::at({point.x(), point.y()}, bounds, true).isEmpty() && !host->isResizeExcluded(point)) {
                return false;
            }
        }
        return !host->isDragExcluded(point);
    };
    floatingPanel_->setMouseTracking(true);
    floatingPanel_->refreshPointerEmphasis();
}

void FloatingPanelController::refreshCompositing()
{
    const auto display = X11Display::ofApplication();
    // Without an X11 display, compositing is assumed to be present.
    const bool compositing = display ? X11WindowHints::hasCompositingManager(*display) : true;
    if (followPanel_) {
        followPanel_->setCompositing(compositing);
    }
    if (floatingPanel_) {
        floatingPanel_->setCompositing(compositing);
    }
    // The panels receive the state on every call; the model's opacity is re-published only when
    // the state changes.
    if (compositing == compositing_) {
        return;
    }
    compositing_ = compositing;
    // Re-applies the last published opacity under the new state; if nothing has been published
    // yet, the model stays as it is.
    if (followOpacity_ && followOpacity_->lastPublishedOpacity()) {
        followModel_.setOpacity(compositing_ ? *followOpacity_->lastPublishedOpacity() : 1.0);
    }
}

MouseFollowService& FloatingPanelController::ensureMouseFollow()
{
    if (!mouseFollow_) {
        QPointer<FloatingPanelController> self(this);
        // Created on first use. Its callback moves the card to each pointer position, and
        // rawInput_ is passed through unchanged.
        mouseFollow_ = std::make_unique<MouseFollowService>(
            [self](PanelPoint position) {
                if (self) {
                    self->moveFollowPanel(position);
                }
            },
            rawInput_);
    }
    return *mouseFollow_;
}

void FloatingPanelController::setFlashMultiplier(double multiplier)
{
    if (followOpacity_) {
        followOpacity_->setFlashMultiplier(multiplier);
    }
}

void FloatingPanelController::cancelFlash()
{
    if (flashTask_) {
        flashTask_->cancel();
        flashTask_.reset();
    }
}

void FloatingPanelController::beginFlash()
{
    cancelFlash();
    if (!followOpacity_) {
        return;
    }
    setFlashMultiplier(1.0);
    // No flash while the pointer is over the card or the user is interacting with it; the
    // multiplier has already been reset to 1.
    if (followOpacity_->opacityState().pointerInside || followOpacity_->opacityState().isInteracting) {
        return;
    }
    // flashTask_ holds the token that cancelFlash cancels, and the coroutine gets the same token;
    // the pre-incremented counter numbers this flash.
    const CancelToken cancel;
    flashTask_ = cancel;
    runFlash(QPointer<FloatingPanelController>(this), cancel, ++flashCounter_);
}

QCoro::Task<void> FloatingPanelController::runFlash(
    QPointer<FloatingPanelController> self, CancelToken cancel, std::uint64_t flash)
{
    try {
        // Example: a flashCount of 0 gives 1 round, 5 gives 3, and no setting gives 3.
        const std::int64_t rounds = self
            ? std::clamp<std::int64_t>(self->settings_.flashCount.value_or(defaultFlashCount), 1, maximumFlashCount)
            : 1;
        for (std::int64_t round = 1; round <= rounds && !cancel.isCancelled() && self; ++round) {
            self->setFlashMultiplier(flashDimMultiplier);
            co_await wordwindows::sleepFor(flashPhase, cancel);
            // After the dim sleep the controller may be gone or the flash cancelled, so the loop
            // stops before touching self.
            if (cancel.isCancelled() || !self) {
                break;
            }
            self->setFlashMultiplier(1.0);
            co_await wordwindows::sleepFor(flashPhase, cancel);
        }
    } catch (...) {
        // A flash has nothing to report; the multiplier is restored below either way.
    }
    // finishFlash runs after a normal end, a cancellation or an exception, as long as the
    // controller still exists.
    if (self) {
        self->finishFlash(flash);
    }
}

void FloatingPanelController::finishFlash(std::uint64_t flash)
{
    // Whoever cancelled a flash has already put the multiplier back; a newer flash owns it now.
    if (flash != flashCounter_) {
        return;
    }
    flashTask_.reset();
    setFlashMultiplier(1.0);
}

} // namespace tovrin
