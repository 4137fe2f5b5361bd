// Window visibility, the follow card, the reveal for launches and the hot-key wiring.

#include "app/AppRuntime.h"

#include "app/ProtocolRouter.h"

#include <utility>

namespace tovrin {

// Stops speech, hides every window and pauses playback if it was running, remembering that in
// `resumePlaybackAfterWindowRestore_` so the restore resumes only a pause this hide caused.
void AppRuntime::hideAllWindows()
{
    stopSpeech();
    resumePlaybackAfterWindowRestore_ = !settings_.paused;
    setAllWindowsHidden(true);
    wordWindows_->setTemporarilyHidden(true);
    if (resumePlaybackAfterWindowRestore_) {
        // The pause goes through `updateSettings`, like every other change to `settings_` in these
        // methods.
        updateSettings([](AppSettings& settings) { settings.paused = true; });
    }
    raisePlaybackSyncToken();
}

void AppRuntime::restoreAllWindows()
{
    // Read before `setAllWindowsHidden(false)`, which changes `allWindowsHidden_`; the later check
    // needs the state from before the restore.
    const bool wasHidden = allWindowsHidden_;
    setAllWindowsHidden(false);
    wordWindows_->setTemporarilyHidden(false);
    // The flag is cleared once used, so a later restore does not lift a pause the user chose
    // themselves.
    if (resumePlaybackAfterWindowRestore_) {
        updateSettings([](AppSettings& settings) { settings.paused = false; });
        resumePlaybackAfterWindowRestore_ = false;
    }
    // Resumed by the user while everything was hidden: the loop could not start then (the
    // settings update above changes nothing), so it starts now.
    if (wasHidden && hasStarted_ && !settings_.paused && !rotationTask_) {
        startRotationLoop();
    }
    raisePlaybackSyncToken();
}

void AppRuntime::toggleAllWindowsVisibility()
{
    if (allWindowsHidden_) {
        restoreAllWindows();
    } else {
        hideAllWindows();
    }
}

// Turning the follow card off stops speech and pauses running playback, remembering that; turning
// it on resumes playback only when that same disable paused it.
void AppRuntime::toggleFloatingWindow()
{
    if (settings_.floatingWindowEnabled) {
        stopSpeech();
        resumePlaybackAfterFollowRestore_ = !settings_.paused;
        // Copied into a local so the settings lambda captures a plain value, not the member.
        const bool pause = resumePlaybackAfterFollowRestore_;
        updateSettings([pause](AppSettings& settings) {
            settings.floatingWindowEnabled = false;
            if (pause) {
                settings.paused = true;
            }
        });
    } else {
        // Reads the flag and clears it in one step, so a second enable cannot resume playback
        // again.
        const bool resume = std::exchange(resumePlaybackAfterFollowRestore_, false);
        updateSettings([resume](AppSettings& settings) {
            settings.floatingWindowEnabled = true;
            if (resume) {
                settings.paused = false;
            }
        });
    }
}

void AppRuntime::toggleFollowCursor()
{
    updateSettings([](AppSettings& settings) { settings.followCursor = !settings.followCursor; });
    // The text is chosen from `settings_` after the update, so it names the new state.
    setStatusText(settings_.followCursor ? QStringLiteral("主词窗已跟随鼠标") : QStringLiteral("主词窗已固定"));
}

// `follow_visible` needs both conditions: with the card enabled but all windows hidden it is
// false, and `all_visible` is false too.
JSONValue AppRuntime::windowVisibilityState() const
{
    return JSONValue(JSONValue::Object{
        {"schema_version", 1},
        {"follow_visible", settings_.floatingWindowEnabled && !allWindowsHidden_},
        {"all_visible", !allWindowsHidden_},
    });
}

// Starts the runtime, asks the router for the main window when wanted (held as a pending request
// if no open action exists yet), undoes a hide-all, then forces the follow card on and refreshes
// what the word windows show.
void AppRuntime::revealWindowsFromWeb(bool showMainWindow)
{
    start();
    if (showMainWindow) {
        router_.requestOpenSettings();
    }
    if (allWindowsHidden_) {
        restoreAllWindows();
    }
    updateSettings([](AppSettings& settings) { settings.floatingWindowEnabled = true; });
    wordWindows_->updateVisibility();
}

void AppRuntime::activateFromWeb(bool showMainWindow)
{
    revealWindowsFromWeb(showMainWindow);
    // The weak pointer makes the queued playback start do nothing if the runtime is destroyed
    // before the operation runs.
    enqueueReadyOperation([](QPointer<AppRuntime> self, CancelToken) -> QCoro::Task<void> {
        if (self) {
            self->startKVTPlaybackIfPossible();
        }
        co_return;
    });
}

bool AppRuntime::configureHotKeys(const AppSettings& settings)
{
    const QPointer<AppRuntime> self(this);
    // Wraps a member function in a callable that holds only a weak pointer, so a hot key that
    // fires after the runtime is gone does nothing.
    const auto action = [self](void (AppRuntime::*operation)()) {
        return [self, operation] {
            if (self) {
                (self.data()->*operation)();
            }
        };
    };
    // The service's failure texts are not shown: only the answer tells the caller.
    return hotKeys_->configure(settings.followToggleShortcut, settings.hideAllShortcut, settings.hideFollowShortcut,
        action(&AppRuntime::toggleFloatingWindow), action(&AppRuntime::toggleFollowCursor),
        action(&AppRuntime::togglePause), action(&AppRuntime::toggleAllWindowsVisibility), [](const std::string&) {});
}

} // namespace tovrin
