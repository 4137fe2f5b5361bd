/*
 * Turns desktop-wide pointer motion into quick captures. The pointer source delivers events to
 * handle, which throttles them, picks the screen under the pointer and feeds the gesture
 * recogniser. A recognised gesture records its rectangle and starts an asynchronous selection
 * read, and the card is shown if the read still matters when it answers. The card's buttons call
 * back through QPointer-guarded closures, so a callback after destruction does nothing.
 * updateEventMonitors is re-run after each change to isStarted_, the sensitivity or the card's
 * visibility, and a cooldown on the uptime clock blocks new gestures after a card or screenshot
 * session ends.
 */
#include "capture/quick/KVTQuickCaptureService.h"

#include "capture/screenshot/KVTScreenCaptureController.h"
#include "platform/x11/GlobalPointerMonitor.h"
#include "platform/x11/X11ActiveWindow.h"

#include <QGuiApplication>
#include <QScreen>

#include <chrono>

namespace tovrin {

namespace {

// Seconds on the steady clock, whose epoch is unspecified, so only differences such as cooldown
// deadlines and sample spacing carry meaning.
double steadyUptime()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QList<QRect> screenGeometries()
{
    QList<QRect> frames;
    for (const QScreen* screen : QGuiApplication::screens()) {
        frames.append(screen->geometry());
    }
    return frames;
}

// Empty when there is no X11 display or when processID gives no value.
std::optional<std::int32_t> activeProcessID()
{
    const auto display = X11Display::ofApplication();
    return display ? X11ActiveWindow::processID(*display) : std::nullopt;
}

// Minimum edges inside, maximum edges outside.
bool frameContains(const QRect& frame, const QPointF& point)
{
    // Half-open on both axes, so a point on the edge shared by two side-by-side screens belongs to
    // the right-hand one. With a frame at x 0 and width 1920, x 1920 falls outside it.
    return point.x() >= frame.x() && point.x() < frame.x() + frame.width() && point.y() >= frame.y()
        && point.y() < frame.y() + frame.height();
}

} // namespace

// capturedAt_ is initialised before the defaults below are filled in, so it falls back to the wall
// clock itself when no now was given.
KVTQuickCaptureService::KVTQuickCaptureService(Collaborators collaborators)
    : collaborators_(std::move(collaborators))
    , screenshotPreview_(collaborators_.failurePresenter)
    , capturedAt_(collaborators_.now ? collaborators_.now() : QDateTime::currentDateTimeUtc())
{
    // Every empty collaborator is replaced here, so later code calls them without checking.
    auto& c = collaborators_;
    if (!c.pointer) {
        c.pointer = std::make_shared<GlobalPointerMonitor>();
    }
    if (!c.uptime) {
        c.uptime = &steadyUptime;
    }
    if (!c.now) {
        c.now = [] { return QDateTime::currentDateTimeUtc(); };
    }
    if (!c.frontmostProcessID) {
        c.frontmostProcessID = &activeProcessID;
    }
    if (!c.screenFrames) {
        c.screenFrames = &screenGeometries;
    }
    if (!c.reader) {
        c.reader = std::make_shared<KVTSelectedTextReader>();
    }
    if (!c.screenshot.start) {
        ownScreenshot_ = std::make_unique<KVTScreenCaptureController>();
        KVTScreenCaptureController* controller = ownScreenshot_.get();
        c.screenshot.start
            = [controller](const QRectF& bounds, const QPointF& point, KVTCaptureInitialSelectionStyle style,
                  std::function<void(KVTScreenCaptureResult)> done) {
                  controller->start(bounds, point, style, std::move(done));
              };
        c.screenshot.isActive = [controller] { return controller->isActive(); };
        c.screenshot.cancel = [controller] { controller->cancel(); };
    }

    QPointer<KVTQuickCaptureService> self(this);
    // Closing the card forgets any partial gesture and starts the cooldown. It may also drop from
    // the card mask to no monitor at all.
    card_.onDismiss = [self] {
        if (!self) {
            return;
        }
        self->recognizer_.reset();
        self->coolDown();
        self->updateEventMonitors();
    };
    card_.onOpenSensitivitySettings = [self] {
        if (self && self->onOpenSensitivitySettings) {
            self->onOpenSensitivitySettings();
        }
    };
    // There is no permission to ask for on X11.
    card_.onRequestPermission = [] {};
    card_.onScreenshot = [self] {
        if (self) {
            self->startScreenshot();
        }
    };
    // capturedAt_ is the time of the gesture that opened the card, not of the collect click.
    card_.onCollectText = [self](const std::string& text) {
        if (self && self->onCollectText) {
            self->onCollectText(text, self->capturedAt_);
        }
    };
}

KVTQuickCaptureService::~KVTQuickCaptureService()
{
    cancelSelectionTask();
    // Cleared after the read is cancelled, so a dismissal during the rest of teardown no longer
    // runs coolDown or updateEventMonitors on this object.
    card_.onDismiss = nullptr;
    removeMonitors();
}

void KVTQuickCaptureService::coolDown()
{
    // For example, an uptime of 100.0 gives 100.8, and handle feeds no samples to the recogniser
    // before then.
    cooldownUntil_ = collaborators_.uptime() + cooldown;
}

void KVTQuickCaptureService::removeMonitors()
{
    // remove is only called while a monitor is installed, so repeated calls do nothing more.
    if (monitoredEvents_ != 0) {
        collaborators_.pointer->remove();
    }
    monitoredEvents_ = 0;
}

void KVTQuickCaptureService::updateEventMonitors()
{
    // The capture mask takes precedence. With sensitivity off, only button presses are watched,
    // which is just enough to dismiss the card on an outside click.
    std::uint64_t wanted = 0;
    if (isStarted_) {
        if (recognizer_.sensitivity != KVTShakeSensitivity::off) {
            wanted = captureMask;
        } else if (card_.isVisible()) {
            wanted = cardMask;
        }
    }
    if (wanted == monitoredEvents_) {
        return;
    }
    removeMonitors();
    if (wanted == 0) {
        return;
    }
    PointerEventSource::Selection selection;
    selection.buttonDowns = true;
    if (wanted == captureMask) {
        selection.moves = true;
        selection.buttonUps = true;
    }
    QPointer<KVTQuickCaptureService> self(this);
    const bool installed = collaborators_.pointer->install(selection, [self](const PointerEventSource::Event& event) {
        if (self) {
            self->handle(event);
        }
    });
    // monitoredEvents_ stays 0 after a failed install, so the next call sees a difference and
    // tries again.
    if (installed) {
        monitoredEvents_ = wanted;
    }
}

void KVTQuickCaptureService::handle(const PointerEventSource::Event& event)
{
    using Kind = PointerEventSource::Kind;
    if (event.kind == Kind::buttonDown) {
        // Any press, inside or outside the card, abandons a pending selection read.
        cancelSelectionTask();
        // Raw events reach us for clicks in our own windows too: a press inside the card's frame
        // is a click on the card.
        if (card_.isVisible()
            && !card_.panel()->frameGeometry().contains(collaborators_.pointer->position().toPoint())) {
            card_.dismiss();
        }
    }
    // Reached when only the card mask is installed; events then serve only the dismissal above.
    if (recognizer_.sensitivity == KVTShakeSensitivity::off) {
        recognizer_.reset();
        return;
    }
    const double now = collaborators_.uptime();
    // Samples are taken only from plain motion while nothing else is going on: no button held, no
    // card, no screenshot session, no pending read, and the cooldown over. Anything else breaks
    // the gesture.
    const bool feeds = event.kind == Kind::moved && !collaborators_.pointer->isButtonPressed() && !card_.isVisible()
        && !collaborators_.screenshot.isActive() && !selectionTask_ && now >= cooldownUntil_;
    if (!feeds) {
        recognizer_.reset();
        return;
    }
    // Throttles to about 60 samples a second. Closer events are dropped without resetting the
    // recogniser.
    if (now - lastSampleAt_ < sampleInterval) {
        return;
    }
    lastSampleAt_ = now;

    const QPointF location = collaborators_.pointer->position();
    std::optional<QRect> screen;
    // The first screen in platform order whose frame holds the pointer wins. Outside every frame,
    // the gesture and the remembered screen are dropped.
    for (const QRect& frame : collaborators_.screenFrames()) {
        if (frameContains(frame, location)) {
            screen = frame;
            break;
        }
    }
    if (!screen) {
        recognizer_.reset();
        lastScreenFrame_.reset();
        return;
    }
    // Crossing to another screen restarts the gesture, so one gesture never spans two screens.
    if (lastScreenFrame_ != screen) {
        recognizer_.reset();
    }
    lastScreenFrame_ = screen;

    if (!recognizer_.consume({location.x(), location.y()}, now)) {
        return;
    }
    const auto& bounds = recognizer_.recognizedBounds();
    // Without recognised bounds, the context is a zero-size rectangle at the pointer.
    gestureContext_ = GestureContext{
        bounds ? QRectF(bounds->x, bounds->y, bounds->width, bounds->height) : QRectF(location, QSizeF(0, 0)),
        location};
    readSelectionAndShowCard(location);
}

void KVTQuickCaptureService::readSelectionAndShowCard(const QPointF& point)
{
    capturedAt_ = collaborators_.now();
    const auto processID = collaborators_.frontmostProcessID();
    // With no application in front there is no read and no card, though capturedAt_ and the
    // gesture context are already set.
    if (!processID) {
        return;
    }
    cancelSelectionTask();
    SelectionTask task{nextSelectionID_++, std::make_shared<std::atomic<bool>>(false)};
    selectionTask_ = task;
    // The returned task is not kept; the coroutine carries on by itself and is matched back to
    // this request by task.id.
    awaitSelection(this, collaborators_.reader, task.id, *processID, task.cancelled, point);
}

// Every parameter is taken by value because the coroutine frame outlives this call. self may be
// null by the time the read answers.
QCoro::Task<void> KVTQuickCaptureService::awaitSelection(QPointer<KVTQuickCaptureService> self,
    std::shared_ptr<KVTSelectedTextReader> reader, std::uint64_t id, std::int32_t processID,
    KVTSelectedTextReader::CancelFlag cancelled, QPointF point)
{
    const KVTTextSelection answer = co_await reader->read(processID, cancelled);
    // A late answer is dropped when the service is gone, the read was cancelled, or a newer read
    // replaced this one (the ids differ).
    if (!self || cancelled->load() || !self->selectionTask_ || self->selectionTask_->id != id) {
        co_return;
    }
    self->selectionTask_.reset();
    // The card appears only if the same application is still in front and no button is held.
    if (self->collaborators_.frontmostProcessID() != processID || self->collaborators_.pointer->isButtonPressed()) {
        co_return;
    }
    self->card_.show(point, answer);
}

void KVTQuickCaptureService::cancelSelectionTask()
{
    if (selectionTask_) {
        // The shared flag lets the reader's worker stop early and makes a late answer fail the
        // checks in awaitSelection.
        selectionTask_->cancelled->store(true);
        selectionTask_.reset();
    }
}

void KVTQuickCaptureService::startScreenshot()
{
    // The context is used once, so a second press of the card's screenshot button starts nothing.
    if (!gestureContext_) {
        return;
    }
    const GestureContext context = *gestureContext_;
    gestureContext_.reset();
    const auto style = recognizer_.mode == KVTQuickCaptureGestureMode::circle
        ? KVTCaptureInitialSelectionStyle::circle
        : KVTCaptureInitialSelectionStyle::horizontalShake;
    QPointer<KVTQuickCaptureService> self(this);
    collaborators_.screenshot.start(context.bounds, context.point, style, [self](KVTScreenCaptureResult result) {
        if (!self) {
            return;
        }
        self->recognizer_.reset();
        // Whatever the outcome, the recogniser restarts and the cooldown begins; only a failure is
        // shown.
        self->coolDown();
        if (result.kind == KVTScreenCaptureResult::Kind::failed) {
            self->screenshotPreview_.showFailure(result.message);
        }
    });
}

void KVTQuickCaptureService::apply(KVTShakeSensitivity sensitivity)
{
    if (sensitivity == recognizer_.sensitivity) {
        return;
    }
    // The new recogniser keeps the current mode. Zeroing lastSampleAt_ lets the very next event be
    // sampled.
    recognizer_ = KVTQuickCaptureGestureRecognizer(recognizer_.mode, sensitivity);
    lastScreenFrame_.reset();
    lastSampleAt_ = 0;
    cancelSelectionTask();
    // A visible card keeps its gesture context so its screenshot button still works.
    if (!card_.isVisible()) {
        gestureContext_.reset();
    }
    updateEventMonitors();
}

void KVTQuickCaptureService::start()
{
    isStarted_ = true;
    updateEventMonitors();
}

void KVTQuickCaptureService::stop()
{
    isStarted_ = false;
    // Monitors go first so no event arrives while the rest of the state is torn down.
    removeMonitors();
    cancelSelectionTask();
    recognizer_.reset();
    lastScreenFrame_.reset();
    card_.dismiss();
    gestureContext_.reset();
    if (collaborators_.screenshot.isActive()) {
        collaborators_.screenshot.cancel();
    }
}

} // namespace tovrin
