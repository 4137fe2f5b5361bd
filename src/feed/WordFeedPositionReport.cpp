// The position report on demand: one progress report for the shown item, guarded against
// duplicate request ids, a second report in flight and a service that does not answer.

#include "feed/WordFeedService.h"

#include "client/ZentroviaAPIClient.h"
#include "feed/FeedErrors.h"
#include "model/Identifiers.h"
#include "storage/KVTLocalCursorFile.h"
#include "storage/KeychainCredentialStore.h"
#include "storage/SessionStore.h"
#include "support/LaunchDetached.h"
#include "support/ScopeExit.h"
#include "support/SleepFor.h"

#include <chrono>

namespace tovrin {

namespace {

// How long a report may take before the watchdog cancels it.
constexpr std::chrono::milliseconds reportWatchdog = std::chrono::seconds(5);

// Sleeps on the continuous clock (it counts while the computer sleeps too), then cancels the
// report; does nothing when its own sleep is cancelled first.
QCoro::Task<void> watchReport(std::chrono::milliseconds timeout, CancelToken watchdog, CancelToken report)
{
    const bool elapsed = co_await support::sleepFor(timeout, watchdog, support::SleepClock::continuous);
    if (elapsed) {
        report.cancel();
    }
}

} // namespace

QCoro::Task<std::optional<PlaybackSnapshot>> WordFeedService::reportCurrentPositionOnDemand(std::string requestID)
{
    // The id is used up before the busy test: one that arrives while a report runs is spent too.
    if (!positionSyncRequestIDs_.insert(requestID)) {
        co_return std::nullopt;
    }
    if (positionSyncOperationID_) {
        co_return std::nullopt;
    }
    const std::string operationID = makeLowercaseUUID();
    positionSyncOperationID_ = operationID;
    const support::ScopeExit cleanUp([this, operationID] {
        if (positionSyncOperationID_ == operationID) {
            positionSyncOperation_.reset();
            positionSyncOperationID_.reset();
        }
    });

    if (!state_) {
        // Not started: the stored session only, creating and writing nothing.
        const auto loaded = sessionStore_.loadExisting();
        if (!loaded || loaded->pendingCredentialSlot || !loaded->credentialSlot) {
            co_return std::nullopt;
        }
        std::optional<std::string> value;
        bool readable = true;
        try {
            value = co_await credentialStore_.load(*loaded->credentialSlot);
        } catch (...) {
            readable = false;
        }
        if (!readable || !value || value->empty()) {
            co_return std::nullopt;
        }
        const auto lock = co_await acquireStateTransition();
        if (!state_ && positionSyncOperationID_ == operationID) {
            setState(restoringLocalCursor(*loaded));
            credential_ = value;
        }
    }

    // A credential the keychain could not give at start-up is read again, outside the lock.
    bool credentialReadable = true;
    try {
        co_await reloadActiveCredentialIfNeeded();
    } catch (...) {
        credentialReadable = false;
    }
    if (!credentialReadable) {
        co_return std::nullopt;
    }

    std::optional<ActiveRequestContext> context;
    std::optional<KVTProgressRequest> report;
    {
        const auto lock = co_await acquireStateTransition();
        if (positionSyncOperationID_ != operationID || !state_ || state_->pendingCredentialSlot
            || identityTransitionSessionID_ || !state_->kvtBatchState) {
            co_return std::nullopt;
        }
        context = activeRequestContext();
        if (!context) {
            co_return std::nullopt;
        }
        auto allocated = state_->kvtBatchState->allocatingProgress(requestID);
        if (!allocated) {
            co_return std::nullopt;
        }
        // The sequence is taken, and handed to the cursor file, before anything is sent; it
        // stays taken whatever the outcome. No session file is written.
        const auto cursor = allocated->first.localCursor(state_->sessionID, state_->deviceID, serviceOrigin_);
        setState(state_->replacingKVTBatchState(std::move(allocated->first)));
        if (cursor) {
            sessionStore_.cursorFile()->enqueue(*cursor);
        }
        report = std::move(allocated->second);
    }

    const CancelToken reportCancel;
    positionSyncOperation_ = reportCancel;
    const CancelToken watchdogCancel;
    const auto timeout
        = std::chrono::duration_cast<std::chrono::milliseconds>(reportWatchdog * options_.watchdogTimeScale);
    support::launchDetached(
        this, [timeout, watchdogCancel, reportCancel] { return watchReport(timeout, watchdogCancel, reportCancel); });

    std::exception_ptr failure;
    try {
        co_await apiClient_.reportKVTProgress(*report, context->credential, reportCancel);
    } catch (...) {
        failure = std::current_exception();
    }
    watchdogCancel.cancel();
    if (!failure) {
        co_return std::nullopt;
    }
    co_return co_await handleReportFailure(failure, operationID, *context);
}

QCoro::Task<std::optional<PlaybackSnapshot>> WordFeedService::handleReportFailure(
    std::exception_ptr error, std::string operationID, ActiveRequestContext request)
{
    const bool current = positionSyncOperationID_ == operationID && isActive(request);
    if (isCredentialRejected(error)) {
        if (!current || identityTransitionSessionID_) {
            co_return std::nullopt;
        }
        bool cleared = false;
        bool saved = true;
        try {
            cleared = co_await clearActiveIdentity("登录已失效，请重新登录。", request.sessionID, request.credential);
        } catch (...) {
            saved = false;
        }
        if (!saved) {
            co_await recordError("本机登录失效状态保存失败，已停止显示账号内容。", std::nullopt);
            co_return snapshot(std::nullopt);
        }
        co_return cleared ? std::optional(snapshot(std::nullopt)) : std::nullopt;
    }
    const auto apiError = apiErrorOf(error);
    if (apiError && isKVTAccountRequired(*apiError)) {
        if (!current) {
            co_return std::nullopt;
        }
        bool cleared = false;
        bool saved = true;
        try {
            cleared = co_await clearKVTState("请先登录 Zentrovia，再选择学习范围。", request);
        } catch (...) {
            saved = false;
        }
        if (!saved) {
            co_await recordError("本机账号隔离状态保存失败，已停止显示账号内容。", std::nullopt);
            co_return snapshot(std::nullopt);
        }
        co_return cleared ? std::optional(snapshot(std::nullopt)) : std::nullopt;
    }
    // Other service errors, unreadable answers, time-outs and cancellations change nothing.
    co_return std::nullopt;
}

} // namespace tovrin
