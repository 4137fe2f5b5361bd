// Login and logout.
//
// A login exchanges the browser's one-time code for a credential made here, under the current
// credential, and commits it in two phases: the candidate is staged as pending (session file,
// then keychain), offered in the exchange, and promoted only when the service named it. The
// change is marked with the session id it started from; while the mark stands a logout, a
// recovery or a second login leave the identity alone. A logout clears the identity here
// first and tells the service last, with the old credential, once.

#include "feed/WordFeedService.h"

#include "client/ZentroviaAPIClient.h"
#include "feed/CredentialRules.h"
#include "feed/FeedErrors.h"
#include "support/ScopeExit.h"

namespace tovrin {

namespace {

constexpr const char* loginFailedPrefix = "登录连接失败，仍保留当前身份和批次：";

} // namespace

void WordFeedService::clearIdentityTransition(const std::string& sessionID) noexcept
{
    if (identityTransitionSessionID_ == sessionID) {
        identityTransitionSessionID_.reset();
    }
}

QCoro::Task<PlaybackSnapshot> WordFeedService::authenticate(
    std::string code, bool randomOrder, bool mayRecoverExpiredCredential)
{
    if (!state_) {
        const PlaybackSnapshot started = co_await initialize(randomOrder);
        (void)started;
        if (!state_) {
            co_return snapshot(std::nullopt);
        }
    }

    // A credential staged by an earlier attempt is settled first.
    std::exception_ptr failure;
    auto resolution = PendingCredentialResolution::nothingPending;
    try {
        resolution = co_await resolvePendingCredentialIfNeeded({});
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await recordError("上一次登录结果仍待确认，请稍后重试：" + localizedDescription(failure), std::nullopt);
        co_return snapshot(currentKVTDisplay());
    }
    if (resolution == PendingCredentialResolution::busy) {
        co_return snapshot(currentKVTDisplay());
    }
    if (resolution == PendingCredentialResolution::promoted) {
        // The earlier attempt's credential was accepted meanwhile; this code is not used.
        co_return co_await restoreOrDisplayFirstKVT(randomOrder, {});
    }

    // A credential the keychain could not give at start-up is read again: a locked keyring is
    // no reason to replace the identity by an anonymous one.
    try {
        co_await reloadActiveCredentialIfNeeded();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await recordError(loginFailedPrefix + localizedDescription(failure), std::nullopt);
        co_return snapshot(currentKVTDisplay());
    }

    if (!activeRequestContext()) {
        // No credential to exchange the code under (after a logout, for instance).
        try {
            co_await createFreshAnonymousSession(false, true, {});
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            co_await recordError(
                "建立此电脑匿名身份失败，暂时不能完成登录：" + localizedDescription(failure), std::nullopt);
            co_return snapshot(currentKVTDisplay());
        }
    }

    if (!state_) {
        co_return snapshot(currentKVTDisplay());
    }
    const auto current = activeRequestContext();
    if (!current || current->sessionID != state_->sessionID) {
        co_return snapshot(currentKVTDisplay());
    }
    const std::string sessionID = current->sessionID;
    {
        const auto lock = co_await acquireStateTransition();
        if (!state_ || state_->sessionID != sessionID || state_->pendingCredentialSlot
            || identityTransitionSessionID_) {
            co_return snapshot(currentKVTDisplay());
        }
        identityTransitionSessionID_ = sessionID;
    }
    // Every path below clears the mark itself where the order matters; this is the backstop.
    const support::ScopeExit backstop([this, sessionID] { clearIdentityTransition(sessionID); });

    std::optional<PendingCredentialContext> pending;
    try {
        pending = co_await beginPendingCredential(sessionID);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_return co_await handleLoginFailure(failure, code, randomOrder, mayRecoverExpiredCredential, sessionID);
    }

    std::optional<ZentroviaCredentialResponse> response;
    try {
        response = co_await apiClient_.exchangeAuthCode(code, current->credential, pending->candidate);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A refused candidate is dropped; a transient failure leaves it for the next
        // resolution, which offers it to the service again.
        if (shouldDiscardPendingCredential(failure)) {
            try {
                co_await discardPendingCredential(sessionID, pending->pendingSlot);
            } catch (...) {
                // The exchange's failure is the one to report.
            }
        }
        co_return co_await handleLoginFailure(failure, code, randomOrder, mayRecoverExpiredCredential, sessionID);
    }

    if (!state_ || state_->sessionID != sessionID || state_->pendingCredentialSlot != pending->pendingSlot) {
        // The state moved on; the pending credential waits for a later resolution.
        clearIdentityTransition(sessionID);
        co_return snapshot(currentKVTDisplay());
    }

    bool promoted = false;
    try {
        confirmCredentialResponse(*response, pending->candidate);
        promoted = co_await promotePendingCredential(*pending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_return co_await handleLoginFailure(failure, code, randomOrder, mayRecoverExpiredCredential, sessionID);
    }
    if (!promoted) {
        clearIdentityTransition(sessionID);
        co_return snapshot(currentKVTDisplay());
    }

    requiresUserLogin_ = false;
    localExperienceAvailable_ = false;
    const auto committed = activeRequestContext();
    if (!committed) {
        const std::exception_ptr rejected = std::make_exception_ptr(ZentroviaAPIError::credentialRejected());
        co_return co_await handleLoginFailure(rejected, code, randomOrder, mayRecoverExpiredCredential, sessionID);
    }

    bool stillActive = false;
    try {
        stillActive = co_await syncCommittedIdentity(*committed, true, {});
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (stillActive) {
            PlaybackSnapshot result = co_await restoreOrDisplayFirstKVT(randomOrder, {});
            clearIdentityTransition(sessionID);
            co_return result;
        }
        clearIdentityTransition(sessionID);
        co_return snapshot(currentKVTDisplay());
    }

    // The login is committed; only the synchronisation after it failed.
    clearIdentityTransition(sessionID);
    if (!isActive(*committed)) {
        co_return snapshot(currentKVTDisplay());
    }
    if (isCredentialRejected(failure)) {
        co_return co_await recoverRejectedCredential(randomOrder, {});
    }
    const std::string prefix = currentKVTDisplay() ? "账号已登录，暂时使用已有批次：" : "账号已登录。";
    co_await recordError(prefix + localizedDescription(failure), std::nullopt);
    co_return co_await restoreOrDisplayFirstKVT(randomOrder, {});
}

QCoro::Task<PlaybackSnapshot> WordFeedService::handleLoginFailure(std::exception_ptr error, std::string code,
    bool randomOrder, bool mayRecoverExpiredCredential, std::string sessionID)
{
    // Left set, the mark would stop the recovery below and every later identity change.
    clearIdentityTransition(sessionID);
    if (isCredentialRejected(error) && mayRecoverExpiredCredential) {
        PlaybackSnapshot recovered = co_await recoverRejectedCredential(randomOrder, {});
        if (activeRequestContext()) {
            // The second and last attempt, under the new anonymous credential.
            co_return co_await authenticate(std::move(code), randomOrder, false);
        }
        co_return recovered;
    }
    if (state_ && state_->sessionID == sessionID) {
        co_await recordError(loginFailedPrefix + localizedDescription(error), std::nullopt);
    }
    co_return snapshot(currentKVTDisplay());
}

QCoro::Task<PlaybackSnapshot> WordFeedService::logoutCurrentAccount()
{
    requiresUserLogin_ = true;
    if (!state_) {
        co_return snapshot(std::nullopt);
    }

    std::exception_ptr failure;
    auto resolution = PendingCredentialResolution::nothingPending;
    try {
        resolution = co_await resolvePendingCredentialIfNeeded({});
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await recordError("身份切换结果仍待确认，暂时不能退出：" + localizedDescription(failure), std::nullopt);
        co_return snapshot(currentKVTDisplay());
    }
    if (resolution == PendingCredentialResolution::busy) {
        co_return snapshot(currentKVTDisplay());
    }
    // Any other outcome goes on: a credential promoted just now is logged out as well.
    if (!state_) {
        co_return snapshot(std::nullopt);
    }
    if (identityTransitionSessionID_ == state_->sessionID) {
        co_return snapshot(currentKVTDisplay());
    }

    // The credential to revoke. One the keychain could not give at start-up is read again; when
    // it still cannot be read, the logout here goes on and the revocation is reported as
    // unconfirmed.
    bool credentialUnreadable = false;
    try {
        co_await reloadActiveCredentialIfNeeded();
    } catch (...) {
        credentialUnreadable = true;
    }
    if (!state_) {
        co_return snapshot(std::nullopt);
    }
    const auto revoked = activeRequestContext();

    bool cleared = false;
    try {
        cleared = co_await clearActiveIdentity("", state_->sessionID, std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Memory already holds the cleared identity; the service is not told.
        co_await recordError(
            "本机退出状态保存失败，已停止显示账号内容：" + localizedDescription(failure), std::nullopt);
        co_return snapshot(std::nullopt);
    }
    if (!cleared) {
        co_return snapshot(currentKVTDisplay());
    }
    if (!revoked) {
        if (credentialUnreadable) {
            co_await recordError("本机已退出；服务器会话撤销暂未确认。", std::nullopt);
        }
        co_return snapshot(std::nullopt);
    }

    // Once, never retried: the old credential's item is gone, it is not sent again.
    try {
        co_await apiClient_.logout(revoked->deviceID, revoked->credential);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !isCredentialRejected(failure)) {
        co_await recordError("本机已退出；服务器会话撤销暂未确认。", std::nullopt);
    }
    co_return snapshot(std::nullopt);
}

} // namespace tovrin
