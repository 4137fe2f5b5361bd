// Bridge commands that wait for the start-up, the word feed or the ready chain, and the ones
// that leave the page (browser, logout, quit).

#include "app/bridge/WebBridgeCommands.h"

#include "app/bridge/BridgePayloadReaders.h"
#include "client/ZentroviaAPIError.h"
#include "feed/WordFeedService.h"
#include "support/OperationCancelled.h"

#include <QString>

#include <algorithm>
#include <exception>
#include <map>
#include <utility>

namespace tovrin {

namespace {

using Commands = AppRuntime::WebBridgeCommands;

// True only for an API error whose kind is credentialRejected; any other exception, of any type,
// gives false. Rethrowing the stored exception_ptr is how its type is inspected.
bool isCredentialRejected(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ZentroviaAPIError& failure) {
        return failure.kind() == ZentroviaAPIError::Kind::credentialRejected;
    } catch (...) {
        return false;
    }
}

// True only when the stored exception is an OperationCancelled. This is what tells a superseded
// submission apart from a failed one.
bool isCancellation(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const OperationCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// Starts the runtime if needed, waits for the ready chain's last link or for the initialization,
// then asks the word feed for home data. The runtime applies the feed's current snapshot before
// the reply is chosen. So a rejected credential, or a switch to local experience during the fetch,
// decides the answer.
QCoro::Task<WebBridgeResponse> Commands::getHomeData(QPointer<AppRuntime> self, WebBridgeRequest request)
{
    static constexpr std::string_view unavailable = "首页数据暂时无法读取，请稍后重试。";
    // The first home-data request can be what starts the runtime.
    if (!self->hasStarted_) {
        self->start();
    }
    // Only one of the two is awaited: the last ready operation, else the initialization.
    const support::SharedTask<void> startUp = self->readyChainTail();
    // An invalid task means there is nothing to wait for, so the feed is asked at once.
    if (startUp.isValid()) {
        try {
            co_await startUp;
        } catch (...) {
            // A link of the chain never fails; the word feed is asked below either way.
        }
    }
    // `self` is checked after each wait, since the runtime may be destroyed while this coroutine
    // is suspended.
    if (!self) {
        co_return bridgeError(request, unavailable);
    }
    if (self->isShowingLocalExperience_) {
        co_return bridgeResult(request, {}, self->localExperienceHomeData());
    }

    JSONValue answer;
    std::exception_ptr failure;
    try {
        answer = co_await self->wordFeed_->getHomeData();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return bridgeError(request, unavailable);
    }
    // Success or not, the runtime first catches up with the word feed.
    self->apply(self->wordFeed_->currentKVTSnapshot(), false, false, std::nullopt);

    // A rejected credential is reported first, in the error's own bridge shape, even if local
    // experience could now answer.
    if (failure && isCredentialRejected(failure)) {
        co_return WebBridgeResponse{
            "result", request.requestID, ZentroviaAPIError::bridgeFailure(failure, "账号暂未就绪。")};
    }
    // Checked again, because the apply above may have switched to local experience.
    if (self->isShowingLocalExperience_) {
        co_return bridgeResult(request, {}, self->localExperienceHomeData());
    }
    if (failure) {
        co_return WebBridgeResponse{
            "result", request.requestID, ZentroviaAPIError::bridgeFailure(failure, std::string(unavailable))};
    }
    // A non-object answer gives an object holding only "client". Otherwise the feed's members are
    // kept and "client" is added or replaced. For example, {"a":1,"client":0} becomes
    // {"a":1,"client":overlay}.
    JSONValue::Object members;
    if (const JSONValue::Object* object = answer.asObject()) {
        members = *object;
    }
    members.insert_or_assign("client", self->clientOverlay());
    co_return bridgeResult(request, {}, JSONValue(std::move(members)));
}

QCoro::Task<WebBridgeResponse> Commands::quickCapture(QPointer<AppRuntime> self, WebBridgeRequest request)
{
    // The payload must name the capture that is still pending. An absent id, no pending capture
    // and a different id all get the same ended message.
    const std::optional<std::string> id = BridgePayloadReaders::quickCaptureID(request.payload);
    if (!id || !self->pendingTextCapture_ || self->pendingTextCapture_->id != *id) {
        co_return bridgeError(request, "这次收集已结束，请重新选择文字。");
    }
    // Later steps use this copy, whatever becomes of the pending capture.
    const KVTTextCapture capture = *self->pendingTextCapture_;
    // A capture made under another feed session is refused, so text taken before an account switch
    // is never submitted under the new one.
    if (self->feedSessionID() != capture.sessionID) {
        co_return bridgeError(request, "账号已变化，请重新选择文字。");
    }
    // `getKVTQuickCapture` only reads; it returns before the capture is validated or sent.
    if (request.type == "getKVTQuickCapture") {
        co_return bridgeResult(request, {},
            JSONValue(JSONValue::Object{
                {"title", capture.title()},
                {"text", capture.text},
                {"source", capture.sourceLabel()},
            }));
    }
    // A message here means the capture is invalid, and it is refused before any request is made.
    if (const std::optional<std::string> invalid = capture.validationMessage()) {
        co_return bridgeError(request, *invalid);
    }
    JSONValue answer;
    std::exception_ptr failure;
    try {
        answer = co_await self->submitTextCapture(capture);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return bridgeResult(request, {}, std::move(answer));
    }
    // A cancellation means another capture or account took over, and it gets its own message
    // instead of the retry advice.
    if (isCancellation(failure)) {
        co_return bridgeError(request, "已切换到另一条收集或账号。");
    }
    co_return bridgeError(request, "暂未确认收集成功，请确认已登录后重试；重试不会重复创建。");
}

QCoro::Task<WebBridgeResponse> Commands::desktopAPI(QPointer<AppRuntime> self, WebBridgeRequest request)
{
    WebBridgeResponse reply = co_await self->handleDesktopAPI(std::move(request));
    co_return reply;
}

QCoro::Task<WebBridgeResponse> AppRuntime::handleDesktopAPI(WebBridgeRequest request)
{
    static constexpr std::string_view readOnly = "只允许读取 Zentrovia 桌面设置。";
    // The payload becomes a string map, or nothing when it is refused. Any failure of the settings
    // console request then becomes one generic error.
    std::optional<std::map<std::string, std::string>> query = BridgePayloadReaders::desktopAPIQuery(request.payload);
    if (!query) {
        co_return bridgeError(request, readOnly);
    }
    // Nothing of the runtime is touched after the wait.
    JSONValue answer;
    bool answered = false;
    try {
        answer = co_await wordFeed_->getSettingsConsole(std::move(*query));
        answered = true;
    } catch (...) {
        answered = false;
    }
    if (!answered) {
        co_return bridgeError(request, "桌面设置暂时无法读取。");
    }
    co_return bridgeResult(request, {}, std::move(answer));
}

QCoro::Task<WebBridgeResponse> Commands::syncNow(QPointer<AppRuntime> self, WebBridgeRequest request)
{
    // The pending selection is copied now. `runSyncNow` later compares it with the runtime's
    // current one, so a scope change made in between voids this sync.
    const std::optional<std::string> selection = self->pendingWebSelection_;
    // Recovery and automatic playback stop before the sync is queued, so nothing moves the card
    // while the sync waits its turn.
    self->cancelLearningRecovery();
    self->stopAutomaticPlayback();
    const support::SharedTask<void> operation
        = self->enqueueReadyOperation([selection](QPointer<AppRuntime> runtime, CancelToken cancel) {
              return runSyncNow(std::move(runtime), selection, std::move(cancel));
          });
    try {
        co_await operation;
    } catch (...) {
        // A link of the chain never fails.
    }
    if (!self) {
        co_return bridgeError(request, "网页请求暂时无法完成，请重试。");
    }
    // The reply carries whatever status text the sync left, or the current one if the sync was
    // voided.
    co_return bridgeResult(request, self->statusText_.toStdString());
}

QCoro::Task<void> Commands::runSyncNow(
    QPointer<AppRuntime> self, std::optional<std::string> selection, CancelToken cancel)
{
    // A newer scope change began meanwhile: it decides what is shown.
    if (!self || self->pendingWebSelection_ != selection) {
        co_return;
    }
    const bool randomOrder = self->settings_.randomOrder;
    // Refreshes the selection using the random-order setting. The snapshot is applied only if the
    // runtime still exists and this link was not cancelled during the wait.
    const PlaybackSnapshot snapshot = co_await self->wordFeed_->refreshKVTSelection(true, randomOrder, false, cancel);
    if (!self || cancel.isCancelled()) {
        co_return;
    }
    // Playback resumes unless the settings say paused, and the rotation loop restarts over the new
    // content.
    self->apply(snapshot, true, !self->settings_.paused, selection);
    self->startRotationLoop();
}

QCoro::Task<WebBridgeResponse> Commands::replayRecentWord(QPointer<AppRuntime> self, WebBridgeRequest request)
{
    static constexpr std::string_view refused = "当前无法回放该单词。";
    const std::optional<std::string> itemID = BridgePayloadReaders::replayedItemID(request.payload);
    // Refused unless all of these hold: an item id was given, content is ready, either local
    // experience is shown or no explicit login is required, and no manual move is under way.
    const bool allowed = itemID && self->contentReady_
        && (self->isShowingLocalExperience_ || !self->settings_.resolvedRequiresExplicitLogin())
        && !self->isManualNavigationInFlight_;
    if (!allowed) {
        co_return bridgeError(request, refused);
    }

    // A local replay needs the item both in the recent history and in the library. The entry's
    // position becomes the index that `showLocalExperience` shows.
    if (self->isShowingLocalExperience_) {
        const auto& recent = self->localExperienceRecentPlayback_.items;
        const bool wasShown = std::any_of(recent.begin(), recent.end(),
            [&](const RecentPlaybackHistory::Entry& entry) { return entry.itemID == *itemID; });
        if (!wasShown || !self->localExperience_) {
            co_return bridgeError(request, refused);
        }
        const auto& entries = self->localExperience_->entries();
        const auto found = std::find_if(entries.begin(), entries.end(),
            [&](const LocalExperienceLibrary::Entry& entry) { return entry.sourceItemID == *itemID; });
        if (found == entries.end()) {
            co_return bridgeError(request, refused);
        }
        self->stopAutomaticPlayback();
        // A match at the third entry, for example, sets the index to 2.
        self->localExperienceIndex_ = found - entries.begin();
        self->showLocalExperience(true, !self->settings_.paused);
        self->startRotationLoop();
        co_return bridgeResult(request, {}, self->playbackState());
    }

    self->stopAutomaticPlayback();
    // The generation is noted before the wait. If another playback operation changes it meanwhile,
    // the fetched snapshot is not applied, the loop is not restarted, and the reply says the
    // replay was cancelled.
    const std::uint64_t generation = self->playbackOperationGeneration_;
    // While this flag is set, a second replay fails the allowed check above. The flag is cleared
    // after the wait on every path where the runtime still exists.
    self->isManualNavigationInFlight_ = true;
    std::optional<PlaybackSnapshot> snapshot;
    try {
        snapshot = co_await self->wordFeed_->replayRecentWord(*itemID);
    } catch (...) {
        snapshot.reset();
    }
    if (!self) {
        co_return bridgeError(request, "暂时无法回放，请重试。");
    }
    const bool stillCurrent = self->playbackOperationGeneration_ == generation;
    if (snapshot && stillCurrent) {
        self->apply(*snapshot, true, true, std::nullopt);
    }
    self->isManualNavigationInFlight_ = false;
    if (stillCurrent) {
        self->startRotationLoop();
    }
    // A failed fetch is reported before a superseded one; in both cases the in-flight flag has
    // already been cleared.
    if (!snapshot) {
        co_return bridgeError(request, "暂时无法回放，请重试。");
    }
    if (!stillCurrent) {
        co_return bridgeError(request, "本次回放已取消。");
    }
    co_return bridgeResult(request, {}, self->playbackState());
}

QCoro::Task<WebBridgeResponse> Commands::openClientSettings(QPointer<AppRuntime> self, WebBridgeRequest request)
{
    if (!self->openKVTClientSettings()) {
        co_return bridgeError(request, "客户端设置暂时无法打开。");
    }
    co_return bridgeResult(request, "已打开澄屿网页设置。");
}

QCoro::Task<WebBridgeResponse> Commands::logout(QPointer<AppRuntime> self, WebBridgeRequest request)
{
    // Waits for the logout operation; the reply then carries the status text it leaves.
    const support::SharedTask<void> loggedOut = self->logout();
    try {
        co_await loggedOut;
    } catch (...) {
        // A link of the chain never fails.
    }
    if (!self) {
        co_return bridgeError(request, "网页请求暂时无法完成，请重试。");
    }
    co_return bridgeResult(request, self->statusText_.toStdString());
}

QCoro::Task<WebBridgeResponse> Commands::quit(QPointer<AppRuntime> self, WebBridgeRequest request)
{
    // Posted: the reply is handed to the page before the quit begins. The runtime is the
    // context, so nothing runs once it is gone.
    QMetaObject::invokeMethod(
        self.data(), [runtime = self.data()] { runtime->requestQuit(); }, Qt::QueuedConnection);
    co_return bridgeResult(request, {});
}

QCoro::Task<WebBridgeResponse> Commands::openExternal(QPointer<AppRuntime> self, WebBridgeRequest request)
{
    // The runtime builds the whole reply, including any refusal of the link.
    co_return self->openExternalFromBridge(request);
}

QCoro::Task<WebBridgeResponse> Commands::openServicePage(QPointer<AppRuntime> self, WebBridgeRequest request)
{
    // The four open-page commands share this handler: the request type picks the target, and only
    // the workbench reads its payload, for a destination.
    std::string target;
    std::optional<ZentroviaWorkbenchDestination> destination;
    if (request.type == "openZentroviaHome") {
        target = "home";
    } else if (request.type == "openZentroviaPlayback") {
        target = "playback";
    } else if (request.type == "openZentroviaSettings") {
        target = "settings";
    } else {
        target = "workbench";
        const std::optional<BridgePayloadReaders::WorkbenchRequest> asked
            = BridgePayloadReaders::workbench(request.payload);
        if (!asked) {
            co_return bridgeError(request, "词库入口格式无效。");
        }
        destination = asked->destination;
    }
    // Only queued: the reply does not wait for the browser.
    self->openZentroviaPage(std::move(target), destination);
    co_return bridgeResult(request, "已打开 Zentrovia 网站。");
}

} // namespace tovrin
