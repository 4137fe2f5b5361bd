// The launch links that drive the word feed: position requests, login, learning start and the
// allocation links "sync" and "snapshot". Each link is read from its raw text by the strict
// readers of launch/.

#include "app/AppRuntime.h"

#include "app/launch/KVTLoginURLParser.h"
#include "app/launch/KVTStartURLParser.h"
#include "app/launch/KVTSyncPositionURLParser.h"
#include "app/launch/LaunchURL.h"
#include "feed/WordFeedService.h"
#include "model/Identifiers.h"
#include "model/ZentroviaItemIdentity.h"

#include <algorithm>
#include <array>

namespace tovrin {

namespace {

// Only the bytes A–Z are lowered; every other byte, UTF-8 included, is kept. For example,
// "PlayBack" becomes "playback".
std::string lowerASCII(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return text;
}

} // namespace

// --- Position requests: served at once, outside the ready chain ---

void AppRuntime::handlePositionRequest(const std::string& raw)
{
    // Position requests are ignored while a scope selection is pending or the sample is shown.
    if (pendingWebSelection_ || isShowingLocalExperience_) {
        return;
    }
    auto requestID = KVTSyncPositionURLParser::requestID(raw);
    if (!requestID) {
        return;
    }
    const bool activates = KVTSyncPositionURLParser::activatesClient(raw);
    // hasStarted_ is read now, at arrival, so activateFromWeb later learns whether the client had
    // started before this request.
    const bool hadStarted = hasStarted_;
    // Started at once; the task holds the runtime weakly.
    [](QPointer<AppRuntime> self, std::string id, bool activate, bool started) -> QCoro::Task<void> {
        try {
            co_await runPositionRequest(std::move(self), std::move(id), activate, started);
        } catch (...) {
            // The word feed answers with snapshots; nothing else is expected here.
        }
    }(QPointer<AppRuntime>(this), std::move(*requestID), activates, hadStarted);
}

QCoro::Task<void> AppRuntime::runPositionRequest(
    QPointer<AppRuntime> self, std::string requestID, bool activates, bool hadStarted)
{
    // The pending-selection check is repeated here and after the report, because a selection may
    // begin while the request waits.
    if (!self || self->pendingWebSelection_) {
        co_return;
    }
    const std::optional<PlaybackSnapshot> changed
        = co_await self->wordFeed_->reportCurrentPositionOnDemand(std::move(requestID));
    if (!self) {
        co_return;
    }
    // The new snapshot is applied without flash or pronunciation, and only once the client has
    // started.
    if (changed && self->hasStarted_) {
        const PlaybackSnapshot current = self->wordFeed_->currentKVTSnapshot();
        self->apply(current, false, false, std::nullopt);
        self->raiseSettingsWebReloadToken();
    }
    if (activates && !self->pendingWebSelection_) {
        self->activateFromWeb(!hadStarted);
    }
}

// --- Login ---

void AppRuntime::handleLoginLaunch(const std::string& raw)
{
    // A link the login reader rejects is ignored without a status message.
    const auto form = KVTLoginURLParser::read(raw);
    if (!form) {
        return;
    }
    // The code comes trimmed of white space and line breaks: a blank one is empty.
    if (form->code.empty()) {
        setStatusText(QStringLiteral("登录回调缺少一次性短码。"));
        return;
    }
    // A newer login link replaces a question still open for an older one: that box closes (as
    // "取消"; its answer would be void anyway), so that one question shows at a time.
    const std::uint64_t question = ++loginQuestionGeneration_;
    // Cancelling the old token closes the older question. Its answer is also void because the
    // generation no longer matches.
    loginQuestionClose_.cancel();
    loginQuestionClose_ = CancelToken();
    // When connectRequests_.take accepts the link's position request ID, the login starts without
    // the confirmation question.
    if (form->positionRequestID && connectRequests_.take(*form->positionRequestID)) {
        beginLogin(form->code, form->positionRequestID);
        return;
    }
    // Any page or program can open a login link: the user confirms it first.
    [](QPointer<AppRuntime> self, std::uint64_t generation, KVTLoginURLParser::Form login,
        CancelToken close) -> QCoro::Task<void> {
        try {
            AlertPresenter::Alert alert;
            alert.messageText = QStringLiteral("要用浏览器中刚登录的账号登录这台电脑吗？");
            alert.buttons = QStringList{QStringLiteral("登录"), QStringLiteral("取消")};
            alert.close = std::move(close);
            AlertPresenter* alerts = self->services_.alerts.get();
            const int answer = co_await alerts->present(std::move(alert));
            // Index 0 is the login button. A stale generation means a newer login link replaced
            // this question.
            if (!self || answer != 0 || generation != self->loginQuestionGeneration_ || self->isQuitting_) {
                co_return;
            }
            self->beginLogin(login.code, login.positionRequestID);
        } catch (...) {
            // An alert that could not be shown counts as "取消".
        }
    }(QPointer<AppRuntime>(this), question, *form, loginQuestionClose_);
}

void AppRuntime::beginLogin(const std::string& code, const std::optional<std::string>& positionRequestID)
{
    // Any pending selection, recovery, playback and speech are stopped before the login is queued.
    // The login then runs on the ready chain after the operations queued before it.
    cancelWebSelection();
    clearExplicitLoginRequirement();
    if (clientUpdates_) {
        clientUpdates_->invalidateIdentity();
    }
    cancelLearningRecovery();
    stopAutomaticPlayback();
    stopSpeech();
    setStatusText(QStringLiteral("正在连接你的 Zentrovia 账号"));
    enqueueReadyOperation([code, positionRequestID](QPointer<AppRuntime> self, CancelToken cancel) {
        return runLogin(std::move(self), code, positionRequestID, std::move(cancel));
    });
}

QCoro::Task<void> AppRuntime::runLogin(
    QPointer<AppRuntime> self, std::string code, std::optional<std::string> positionRequestID, CancelToken)
{
    if (!self) {
        co_return;
    }
    const PlaybackSnapshot snapshot
        = co_await self->wordFeed_->authenticate(std::move(code), self->settings_.randomOrder, true);
    if (!self) {
        co_return;
    }
    self->apply(snapshot, true, true, std::nullopt);
    // The position is reported only when the login led to real content: no error, no login demand
    // and no sample.
    if (positionRequestID && self->contentReady_ && snapshot.lastError.empty() && !snapshot.requiresUserLogin
        && !snapshot.localExperienceAvailable) {
        co_await self->wordFeed_->reportCurrentPositionOnDemand(*positionRequestID);
        if (!self) {
            co_return;
        }
    }
    self->startKVTPlaybackIfPossible();
    self->raiseSettingsWebReloadToken();
    if (self->clientUpdates_) {
        self->clientUpdates_->requestCheck(false);
    }
    self->startRotationLoop();
}

// --- Learning start ---

void AppRuntime::handleLearningStart(const std::string& raw)
{
    if (!KVTStartURLParser::accepts(raw)) {
        setStatusText(QStringLiteral("澄屿启动链接格式无效。"));
        return;
    }
    cancelLearningRecovery();
    // A start refused because the sample is on screen (no login required) leaves the sample's
    // rotation as it was.
    const bool refusedForSample = isShowingLocalExperience_ && !settings_.requiresExplicitLogin.value_or(false);
    if (!refusedForSample) {
        stopAutomaticPlayback();
    }
    start();
    if (allWindowsHidden_) {
        restoreAllWindows();
    }
    updateSettings([](AppSettings& settings) { settings.floatingWindowEnabled = true; });
    wordWindows_->updateVisibility();
    // A start is refused while login is required or the sample is shown; only the windows and
    // settings page react.
    if (settings_.requiresExplicitLogin.value_or(false) || isShowingLocalExperience_) {
        setStatusText(QStringLiteral("请先登录 Zentrovia，再启动澄屿。"));
        raiseSettingsWebReloadToken();
        return;
    }
    cancelWebSelection();
    const std::string token = makeLowercaseUUID();
    // A fresh token replaces any earlier selection. Only snapshots carrying this token pass
    // apply's check until the selection ends.
    pendingWebSelection_ = token;
    setContentReady(false);
    currentItemID_.reset();
    currentLibraryItemID_.reset();
    setCurrentPathTitles({});
    stopSpeech();
    setCurrentWord(WordDisplay::waitingForContent());
    wordWindows_->show(currentWord_, false, false);
    raisePlaybackSyncToken();
    setStatusText(QStringLiteral("正在载入澄屿最新学习范围"));
    if (settings_.paused) {
        updateSettings([](AppSettings& settings) { settings.paused = false; });
    }
    RuntimeTask selection;
    // The same cancel token is captured by the queued lambda and kept in webSelectionTask_, tying
    // the queued run to the stored task.
    selection.task
        = enqueueReadyOperation([token, cancelSelection = selection.cancel](QPointer<AppRuntime> self, CancelToken) {
              return runSelection(std::move(self), token, cancelSelection);
          });
    webSelectionTask_ = selection;
}

QCoro::Task<void> AppRuntime::runSelection(QPointer<AppRuntime> self, std::string token, CancelToken cancel)
{
    if (!self) {
        co_return;
    }
    const PlaybackSnapshot snapshot
        = co_await self->wordFeed_->refreshKVTSelection(true, self->settings_.randomOrder, true, cancel);
    // A selection whose token was replaced, or which was cancelled, drops its snapshot.
    if (!self || self->pendingWebSelection_ != token || cancel.isCancelled()) {
        co_return;
    }
    self->webSelectionTask_.reset();
    // Passing the token lets this snapshot through apply's pending-selection check. Pronunciation
    // is allowed only when not paused.
    self->apply(snapshot, true, !self->settings_.paused, token);
    self->startRotationLoop();
    self->raiseSettingsWebReloadToken();
}

// --- Allocation links ---

void AppRuntime::handleAllocationRefresh(const std::string& raw)
{
    if (isShowingLocalExperience_) {
        return;
    }
    const std::optional<std::string> typeValue = launch::queryValue("type", raw);
    // A missing type means "playback". For example, "?type=STATE&expected_item_id=…" yields
    // "state", which discards the expected item and gives a single refresh.
    const std::string type = typeValue ? lowerASCII(*typeValue) : std::string("playback");
    if (type != "playback" && type != "state") {
        setStatusText(QStringLiteral("当前版本不支持这类同步请求。"));
        return;
    }
    std::optional<std::string> expected = launch::queryValue("expected_item_id", raw);
    // An expected item ID that ZentroviaItemIdentity rejects is dropped, so the refresh does not
    // wait for it.
    if (expected && !ZentroviaItemIdentity::isValid(*expected)) {
        expected.reset();
    }
    if (type != "playback") {
        expected.reset();
    }
    enqueueReadyOperation([expected](QPointer<AppRuntime> self, CancelToken cancel) {
        return runAllocationRefresh(std::move(self), expected, std::move(cancel));
    });
}

QCoro::Task<void> AppRuntime::runAllocationRefresh(
    QPointer<AppRuntime> self, std::optional<std::string> expected, CancelToken cancel)
{
    if (!self) {
        co_return;
    }
    PlaybackSnapshot snapshot = co_await self->wordFeed_->refreshPlayback(self->settings_.randomOrder);
    if (!self) {
        co_return;
    }
    // Without an expected item, the loop ends at once. Otherwise up to four more refreshes follow,
    // after waits totalling at most 150+250+400+600 = 1400 ms, until the current item matches.
    static constexpr std::array<int, 4> waits{150, 250, 400, 600};
    for (const int wait : waits) {
        if (!expected || snapshot.currentItemID == expected) {
            break;
        }
        // A wait cut short by cancellation counts as done.
        const auto sleep = self->services_.sleep;
        // The sleep function is copied before the await, so the call does not read services_
        // through self.
        co_await sleep(std::chrono::milliseconds(wait), cancel);
        if (!self) {
            co_return;
        }
        snapshot = co_await self->wordFeed_->refreshPlayback(self->settings_.randomOrder);
        if (!self) {
            co_return;
        }
    }
    // The last snapshot is applied whether or not it reached the expected item.
    self->apply(snapshot, true, true, std::nullopt);
    self->wordWindows_->updateVisibility();
    self->raiseSettingsWebReloadToken();
}

void AppRuntime::handleAllocationReport()
{
    if (isShowingLocalExperience_) {
        return;
    }
    // The report runs on the ready chain; its snapshot is shown without flash.
    enqueueReadyOperation([](QPointer<AppRuntime> self, CancelToken) -> QCoro::Task<void> {
        if (!self) {
            co_return;
        }
        const PlaybackSnapshot snapshot = co_await self->wordFeed_->reportCurrentSnapshot();
        if (self) {
            self->apply(snapshot, false, true, std::nullopt);
        }
    });
}

} // namespace tovrin
