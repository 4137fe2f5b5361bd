// The signed-out state, logout, and the runtime's side of launches: the pending scope change
// and the resumption of playback.

#include "app/AppRuntime.h"

#include "feed/WordFeedService.h"

namespace tovrin {

// Web selection, the sample experience, rotation, learning recovery and speech are all stopped
// before the signed-out state is set up.
void AppRuntime::requireExplicitLogin(bool pausePlayback)
{
    cancelWebSelection();
    isShowingLocalExperience_ = false;
    localExperienceRecentPlayback_ = RecentPlaybackHistory();
    const bool alreadyRequired = settings_.resolvedRequiresExplicitLogin();
    // The identity is invalidated only on the change into required login, not when it was already
    // required.
    if (!alreadyRequired && clientUpdates_) {
        clientUpdates_->invalidateIdentity();
    }
    stopAutomaticPlayback();
    cancelLearningRecovery();
    stopSpeech();
    resumePlaybackAfterWindowRestore_ = false;
    resumePlaybackAfterFollowRestore_ = false;

    // Settings are saved only when something changes: the requirement is newly set, or a pause is
    // asked for while playing.
    if (!alreadyRequired || (pausePlayback && !settings_.paused)) {
        AppSettings next = settings_;
        next.requiresExplicitLogin = true;
        if (pausePlayback) {
            next.paused = true;
        }
        setSettings(next);
        persistSettings();
        wordWindows_->apply(settings_);
        raiseSettingsSyncToken();
    }

    setHasCredential(false);
    setContentReady(false);
    setSyncState(ClientSyncState::connecting);
    setLibraryTitle(QStringLiteral("登录后选择学习内容"));
    setCurrentPathTitles({});
    currentItemID_.reset();
    setCurrentWord(WordDisplay::signedOut());
    wordWindows_->show(WordDisplay::signedOut(), false, false);
    raisePlaybackSyncToken();
    setStatusText(QStringLiteral("正在退出当前电脑账号"));
}

void AppRuntime::clearExplicitLoginRequirement()
{
    if (!settings_.resolvedRequiresExplicitLogin()) {
        return;
    }
    AppSettings next = settings_;
    // Reset rather than set to false, so the field goes back to unset.
    next.requiresExplicitLogin.reset();
    setSettings(next);
    persistSettings();
    raiseSettingsSyncToken();
}

support::SharedTask<void> AppRuntime::logout()
{
    requireExplicitLogin(true);
    // The signed-out display appears at once; the feed's logout runs as a ready-chain link after
    // any earlier operation.
    return enqueueReadyOperation(
        [](QPointer<AppRuntime> self, CancelToken cancel) { return runLogout(std::move(self), std::move(cancel)); });
}

QCoro::Task<void> AppRuntime::runLogout(QPointer<AppRuntime> self, CancelToken)
{
    if (!self) {
        co_return;
    }
    const PlaybackSnapshot snapshot = co_await self->wordFeed_->logoutCurrentAccount();
    if (!self) {
        co_return;
    }
    self->apply(snapshot, true, true, std::nullopt);
    // Rotation restarts only when the sample experience is showing after the snapshot is applied.
    if (self->isShowingLocalExperience_) {
        self->startRotationLoop();
    }
    self->raiseSettingsWebReloadToken();
}

void AppRuntime::cancelWebSelection()
{
    pendingWebSelection_.reset();
    if (webSelectionTask_) {
        webSelectionTask_->cancel.cancel();
        webSelectionTask_.reset();
    }
}

void AppRuntime::startKVTPlaybackIfPossible()
{
    // Playback starts only with ready content, a ready sync state and no pronunciation failure.
    if (!contentReady_ || syncState_ != ClientSyncState::ready || pronunciationFailed_) {
        return;
    }
    // For a word that prefers manual advance, the floating window is turned on but playback is not
    // unpaused and no loop starts.
    const bool manual = currentWord_.prefersManualAdvance;
    if (settings_.floatingWindowEnabled) {
        if (manual) {
            return;
        }
        if (settings_.paused) {
            // updateSettings already restarts the loop when the pause changes; the call after it
            // also covers the case where nothing changed.
            updateSettings([](AppSettings& settings) {
                settings.floatingWindowEnabled = true;
                settings.paused = false;
            });
        }
        startRotationLoop();
        return;
    }
    updateSettings([manual](AppSettings& settings) {
        settings.floatingWindowEnabled = true;
        if (!manual) {
            settings.paused = false;
        }
    });
    if (!manual) {
        startRotationLoop();
    }
}

} // namespace tovrin
