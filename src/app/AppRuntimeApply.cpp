// Snapshots on screen, manual navigation and the user's direct actions on the current word.

#include "app/AppRuntime.h"

#include "client/BuildConfiguration.h"
#include "feed/WordFeedService.h"
#include "support/LaunchDetached.h"
#include "support/ScopeExit.h"

namespace tovrin {

namespace {

// Converts each UTF-8 std::string to a QString in the same order; reserving the size first avoids
// regrowth, and an empty vector gives an empty list.
QStringList toQStringList(const std::vector<std::string>& texts)
{
    QStringList list;
    list.reserve(static_cast<qsizetype>(texts.size()));
    for (const std::string& text : texts) {
        list.append(QString::fromStdString(text));
    }
    return list;
}

// The alert of a failed pronunciation. (Built outside the coroutine: g++ 12 cannot keep an
// initializer list or a QStringLiteral alive across a suspension.)
AlertPresenter::Alert pronunciationAlert(QString message)
{
    // The alert has a title, the given message and a single acknowledge button. Its close token is
    // a fresh CancelToken that nothing in this file cancels, so the alert stays open until the
    // user answers it.
    return AlertPresenter::Alert{
        QStringLiteral("发音无法播放"), std::move(message), QStringList{QStringLiteral("知道了")}, CancelToken()};
}

} // namespace

// Screens the snapshot first, then takes one of three paths: the sample experience, the signed-out
// card, or the normal word card. Each path that updates the display ends with
// raisePlaybackSyncToken. When webSelection is given, it must equal pendingWebSelection_ for the
// snapshot to count.
void AppRuntime::apply(const PlaybackSnapshot& snapshot, bool flash, bool allowPronunciation,
    const std::optional<std::string>& webSelection)
{
    if (isQuitting_) {
        return;
    }
    // A snapshot of a scope change that is no longer pending, and any snapshot without a
    // token while one is pending, are dropped whole.
    if (pendingWebSelection_ != webSelection) {
        return;
    }
    // Here webSelection already equals the pending token. A snapshot that cannot be retried ends
    // the wait, so later token-less snapshots (nullopt == nullopt) pass the check above.
    if (!snapshot.canRetryLearning) {
        pendingWebSelection_.reset();
    }
    // The explicit-login checks below read resolvedRequiresExplicitLogin again, after
    // requireExplicitLogin(true) has had its chance to change it.
    if (snapshot.requiresUserLogin && !settings_.resolvedRequiresExplicitLogin()) {
        requireExplicitLogin(true);
    }
    if (settings_.resolvedRequiresExplicitLogin() || snapshot.localExperienceAvailable) {
        // The sample takes over only if showLocalExperience reports that it showed. It never
        // pronounces while paused. On success, nothing else in the snapshot is applied.
        if (showLocalExperience(flash, allowPronunciation && !settings_.paused)) {
            cancelLearningRecovery();
            raisePlaybackSyncToken();
            return;
        }
    }
    // Reaching this line means the sample is not on screen, so its flag and playback history are
    // reset.
    isShowingLocalExperience_ = false;
    localExperienceRecentPlayback_ = RecentPlaybackHistory();

    scheduleLearningRecovery(snapshot);

    // Clearing both item IDs means the next signed-in snapshot counts as an item change, which
    // stops speech and may auto-pronounce.
    if (settings_.resolvedRequiresExplicitLogin()) {
        setHasCredential(false);
        setContentReady(false);
        setSyncState(ClientSyncState::connecting);
        setLibraryTitle(QStringLiteral("登录后选择学习内容"));
        setCurrentPathTitles({});
        currentItemID_.reset();
        currentLibraryItemID_.reset();
        setCurrentWord(WordDisplay::signedOut());
        stopSpeech();
        wordWindows_->show(WordDisplay::signedOut(), false, false);
        setStatusText(snapshot.lastError.empty() ? std::string_view("已退出当前电脑账号，请重新登录。")
                                                 : std::string_view(snapshot.lastError));
        raisePlaybackSyncToken();
        return;
    }

    setHasCredential(snapshot.hasCredential);
    const bool ready = snapshot.display.has_value();
    setContentReady(ready);
    // An error wins over a credential: with lastError set, the state is blocked even when
    // hasCredential is true.
    setSyncState(!snapshot.lastError.empty() ? ClientSyncState::blocked
            : snapshot.hasCredential         ? ClientSyncState::ready
                                             : ClientSyncState::connecting);
    setLibraryTitle(QString::fromStdString(snapshot.libraryTitle));
    currentLibraryItemID_ = snapshot.libraryItemID;
    setCurrentPathTitles(toQStringList(snapshot.pathTitles));

    WordDisplay card = snapshot.display ? *snapshot.display : placeholderDisplay(snapshot);
    const auto& feedState = wordFeed_->sessionState();
    // The extra line is added only when there is no word, there is an error, and the feed's
    // session state still has a pending credential slot.
    if (!snapshot.display && !snapshot.lastError.empty() && feedState && feedState->pendingCredentialSlot) {
        // A credential change of a login is still unconfirmed: neither the sample nor a word can
        // show until it is settled, so the card says so beside the failure.
        card.meaning += "上一次登录结果仍待确认，请稍后重试。";
    }
    bool pronounce = false;
    if (ready) {
        const bool enabled = allowPronunciation && settings_.resolvedAutoPlayPronunciation()
            && settings_.floatingWindowEnabled && !allWindowsHidden_;
        // This runs before currentItemID_ is overwritten below, so shouldAutoPronounce compares
        // the previous item with the new one.
        pronounce = card.shouldAutoPronounce(currentItemID_, snapshot.currentItemID, enabled);
    }
    const bool itemChanged = snapshot.currentItemID != currentItemID_;
    if (itemChanged || !ready) {
        stopSpeech();
    }
    // Only the arrival of a new item that prefers manual advance pauses rotation. A user who
    // unpauses while that same item is on screen is not paused again by later snapshots of it.
    if (itemChanged && card.prefersManualAdvance && !settings_.paused) {
        updateSettings([](AppSettings& settings) { settings.paused = true; });
    }
    currentItemID_ = snapshot.currentItemID;
    setCurrentWord(card);
    wordWindows_->show(card, flash, ready);

    if (!snapshot.lastError.empty()) {
        setStatusText(std::string_view(snapshot.lastError));
    } else if (snapshot.hasCredential) {
        setStatusText(
            ready ? QStringLiteral("澄屿学习内容已同步") : QStringLiteral("澄屿会话已建立，当前范围暂无可学习内容"));
    } else {
        setStatusText(QStringLiteral("正在等待服务器连接"));
    }

    // Speech starts only after the card and status are in place, and it clears any earlier failure
    // mark.
    if (pronounce) {
        pronunciationFailed_ = false;
        speech().speak(card);
    }
    raisePlaybackSyncToken();
}

// An error takes precedence; otherwise a credential decides between waiting for content and
// connecting.
WordDisplay AppRuntime::placeholderDisplay(const PlaybackSnapshot& snapshot)
{
    if (!snapshot.lastError.empty()) {
        return WordDisplay::unavailable(snapshot.lastError, snapshot.hasCredential);
    }
    return snapshot.hasCredential ? WordDisplay::waitingForContent() : WordDisplay::connecting();
}

void AppRuntime::showPreviousNow()
{
    if (!contentReady_) {
        setStatusText(QStringLiteral("请先登录并选择学习范围。"));
        return;
    }
    // The detached task holds the runtime through a QPointer, so it finds self null if the runtime
    // is destroyed while it waits.
    support::launchDetached(this, [self = QPointer<AppRuntime>(this)] { return runManualStep(self, false); });
}

void AppRuntime::showNextNow()
{
    if (!contentReady_) {
        setStatusText(QStringLiteral("请先登录并选择学习范围。"));
        return;
    }
    support::launchDetached(this, [self = QPointer<AppRuntime>(this)] { return runManualStep(self, true); });
}

QCoro::Task<void> AppRuntime::performManualPrevious()
{
    // Returns the same step as showPreviousNow for callers that await it, without the
    // contentReady_ status message.
    return runManualStep(QPointer<AppRuntime>(this), false);
}

QCoro::Task<void> AppRuntime::performManualNext()
{
    return runManualStep(QPointer<AppRuntime>(this), true);
}

QCoro::Task<void> AppRuntime::runManualStep(QPointer<AppRuntime> self, bool forward)
{
    // A second step while one is in flight is dropped rather than queued.
    if (!self || !self->contentReady_ || self->isManualNavigationInFlight_) {
        co_return;
    }
    if (self->isShowingLocalExperience_) {
        self->advanceLocalExperience(forward ? 1 : -1, false);
        self->startRotationLoop();
        co_return;
    }
    self->stopAutomaticPlayback();
    // The generation is read after stopAutomaticPlayback. If it has changed when the feed answers,
    // another playback operation ran meanwhile: the word is then shown without pronunciation and
    // rotation is not restarted.
    const std::uint64_t generation = self->playbackOperationGeneration_;
    self->isManualNavigationInFlight_ = true;
    // Clears the in-flight flag if the coroutine ends early, for example when self is gone after
    // the await or when the feed throws.
    support::ScopeExit inFlight([self] {
        if (self) {
            self->isManualNavigationInFlight_ = false;
        }
    });

    WordFeedService& feed = *self->wordFeed_;
    // The step's own answer is not used: the word on screen is the one the feed holds now.
    if (forward) {
        co_await feed.nextWordManually();
    } else {
        co_await feed.previousWord();
    }
    if (!self) {
        co_return;
    }
    const PlaybackSnapshot current = self->wordFeed_->currentKVTSnapshot();
    const bool stillCurrent = self->playbackOperationGeneration_ == generation;
    self->apply(current, true, stillCurrent, std::nullopt);
    // The flag is cleared here, before startRotationLoop, rather than at scope end.
    inFlight.dismiss();
    self->isManualNavigationInFlight_ = false;
    if (self->playbackOperationGeneration_ == generation) {
        self->startRotationLoop();
    }
}

void AppRuntime::togglePause()
{
    // Pausing is allowed while a scope selection is pending, even though no content is ready yet.
    if (!contentReady_ && !pendingWebSelection_) {
        setStatusText(QStringLiteral("请先登录并选择学习范围。"));
        return;
    }
    updateSettings([](AppSettings& settings) { settings.paused = !settings.paused; });
    setStatusText(settings_.paused ? QStringLiteral("已暂停轮换") : QStringLiteral("已继续轮换"));
}

void AppRuntime::continueLearning()
{
    if (!contentReady_) {
        setStatusText(QStringLiteral("还没有可继续的内容，请登录并选择学习范围。"));
        return;
    }
    // Both settings change in one update. When neither needs changing, only the window visibility
    // is refreshed.
    if (settings_.paused || !settings_.floatingWindowEnabled) {
        updateSettings([](AppSettings& settings) {
            settings.floatingWindowEnabled = true;
            settings.paused = false;
        });
    } else {
        wordWindows_->updateVisibility();
    }
    setStatusText(QStringLiteral("已继续当前学习"));
}

void AppRuntime::speakCurrentItem()
{
    if (!contentReady_) {
        return;
    }
    // A manual request ignores the auto-play settings; only contentReady_ gates it.
    pronunciationFailed_ = false;
    speech().speak(currentWord_);
}

void AppRuntime::lookupCurrentItem()
{
    if (!contentReady_ || isQuitting_) {
        return;
    }
    const std::optional<QUrl> address = BuildConfiguration::wordLookupURL(currentWord_.word);
    if (!address) {
        return;
    }
    // Started at once; the failure is told once the desktop has tried.
    [](QPointer<AppRuntime> self, UrlOpener* opener, QUrl target) -> QCoro::Task<void> {
        auto opening = opener->openAndConfirm(std::move(target));
        const bool opened = co_await std::move(opening);
        if (self && !opened) {
            self->setStatusText(QStringLiteral("未能打开浏览器，请重试。"));
        }
    }(QPointer<AppRuntime>(this), services_.urlOpener.get(), *address);
}

void AppRuntime::handlePronunciationFailure(const std::string& message)
{
    pronunciationFailed_ = true;
    // Any pronunciation failure pauses rotation, whether or not an alert is already open.
    updateSettings([](AppSettings& settings) { settings.paused = true; });
    setStatusText(std::string_view(message));
    // One alert at a time: a failure while it is open only updates the status line.
    if (isPronunciationAlertOpen_) {
        return;
    }
    isPronunciationAlertOpen_ = true;
    support::launchDetached(this,
        [self = QPointer<AppRuntime>(this), alerts = services_.alerts.get(), text = QString::fromStdString(message)] {
            return showPronunciationAlert(self, alerts, text);
        });
}

QCoro::Task<void> AppRuntime::showPronunciationAlert(QPointer<AppRuntime> self, AlertPresenter* alerts, QString message)
{
    // Clears the open flag on every exit: when self is gone at the start, after the user answers,
    // or when present throws.
    support::ScopeExit closed([self] {
        if (self) {
            self->isPronunciationAlertOpen_ = false;
        }
    });
    if (!self) {
        co_return;
    }
    AlertPresenter::Alert alert = pronunciationAlert(std::move(message));
    co_await alerts->present(std::move(alert));
}

} // namespace tovrin
