// Word rotation on the interval and learning recovery after transient failures.

#include "app/AppRuntime.h"

#include "feed/WordFeedService.h"

#include <algorithm>
#include <chrono>

namespace tovrin {

namespace {

// How long until `retryAt`; zero when it has passed. A far date gives a long wait, never an
// overflow: the sleep takes it in chunks.
std::chrono::milliseconds untilRetryTime(const std::optional<Date>& retryAt)
{
    if (!retryAt) {
        return std::chrono::milliseconds(0);
    }
    const Date now = std::chrono::system_clock::now();
    if (*retryAt <= now) {
        return std::chrono::milliseconds(0);
    }
    return std::chrono::ceil<std::chrono::milliseconds>(*retryAt - now);
}

// The interval in milliseconds; the longest one a duration holds when the seconds do not fit.
std::chrono::milliseconds intervalOf(std::int64_t seconds)
{
    constexpr std::int64_t largest = std::chrono::milliseconds::max().count() / 1000;
    return seconds > largest ? std::chrono::milliseconds::max() : std::chrono::milliseconds(seconds * 1000);
}

} // namespace

void AppRuntime::stopAutomaticPlayback()
{
    ++playbackOperationGeneration_;
    if (rotationTask_) {
        rotationTask_->cancel.cancel();
        rotationTask_.reset();
    }
}

void AppRuntime::startRotationLoop()
{
    stopAutomaticPlayback();
    // Nothing starts again once quitting has cancelled the tasks.
    if (isQuitting_ || settings_.paused || allWindowsHidden_ || pendingWebSelection_) {
        return;
    }
    RuntimeTask loop;
    loop.task = support::SharedTask<void>::start(
        this, [self = QPointer<AppRuntime>(this), sleep = services_.sleep, cancel = loop.cancel] {
            return runRotationLoop(self, sleep, cancel);
        });
    rotationTask_ = std::move(loop);
}

QCoro::Task<void> AppRuntime::runRotationLoop(
    QPointer<AppRuntime> self, RuntimeServices::SleepFunction sleep, CancelToken cancel)
{
    while (self && !cancel.isCancelled()) {
        // Read afresh on every pass. A stored 0 or negative interval would spin the loop
        // against the word feed: one second at least.
        const std::int64_t seconds = std::max<std::int64_t>(1, self->settings_.intervalSeconds);
        co_await sleep(intervalOf(seconds), cancel);
        if (!self) {
            co_return;
        }
        if (cancel.isCancelled() || self->settings_.paused || !self->contentReady_) {
            continue;
        }
        if (self->isShowingLocalExperience_) {
            self->advanceLocalExperience(1, self->settings_.randomOrder);
            continue;
        }
        const PlaybackSnapshot snapshot = co_await self->wordFeed_->nextWord(self->settings_.randomOrder, cancel);
        if (!self) {
            co_return;
        }
        if (cancel.isCancelled() || self->settings_.paused || self->allWindowsHidden_) {
            continue;
        }
        self->apply(snapshot, true, true, std::nullopt);
    }
}

void AppRuntime::cancelLearningRecovery()
{
    if (learningRecoveryTask_) {
        learningRecoveryTask_->cancel.cancel();
        learningRecoveryTask_.reset();
    }
    learningRecoveryBudget_ = KVTLearningRecoveryBudget();
}

void AppRuntime::scheduleLearningRecovery(const PlaybackSnapshot& snapshot)
{
    if (!snapshot.canRetryLearning || settings_.resolvedRequiresExplicitLogin()) {
        cancelLearningRecovery();
        return;
    }
    if (learningRecoveryTask_ || isQuitting_) {
        return;
    }
    const std::optional<std::chrono::seconds> delay = learningRecoveryBudget_.nextDelay();
    if (!delay) {
        return;
    }
    // Never earlier than the service's retry time, never earlier than the budget's delay.
    const std::chrono::milliseconds wait
        = std::max<std::chrono::milliseconds>(*delay, untilRetryTime(snapshot.learningRetryAt));
    RuntimeTask retry;
    retry.task = support::SharedTask<void>::start(this,
        [self = QPointer<AppRuntime>(this), sleep = services_.sleep, wait, predecessor = readyChainTail(),
            selection = pendingWebSelection_,
            cancel = retry.cancel] { return runLearningRecovery(self, sleep, wait, predecessor, selection, cancel); });
    learningRecoveryTask_ = std::move(retry);
}

QCoro::Task<void> AppRuntime::runLearningRecovery(QPointer<AppRuntime> self, RuntimeServices::SleepFunction sleep,
    std::chrono::milliseconds wait, support::SharedTask<void> predecessor, std::optional<std::string> selection,
    CancelToken cancel)
{
    // (Awaited into a variable: g++ 12 miscompiles an await inside a condition.)
    const bool slept = co_await sleep(wait, cancel);
    if (!slept) {
        co_return;
    }
    if (predecessor.isValid()) {
        try {
            co_await predecessor;
        } catch (...) {
            // Only its end matters.
        }
    }
    if (!self || cancel.isCancelled() || self->settings_.resolvedRequiresExplicitLogin()) {
        co_return;
    }
    const PlaybackSnapshot snapshot
        = co_await self->wordFeed_->retryLearningIfNeeded(self->settings_.randomOrder, cancel);
    if (!self || cancel.isCancelled()) {
        co_return;
    }
    self->learningRecoveryTask_.reset();
    self->apply(snapshot, false, !self->settings_.paused, selection);
    if (!selection) {
        self->startRotationLoop();
    }
    if (!snapshot.canRetryLearning) {
        self->raiseSettingsWebReloadToken();
    }
}

} // namespace tovrin
