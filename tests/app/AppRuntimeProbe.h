/*
 * Gives tests direct access to AppRuntime's private state. It holds a reference to one runtime,
 * and each accessor reads the matching member, or for a few fields writes it, without going
 * through the runtime's own logic. Tests build it around a harness's runtime, drive the runtime
 * through public calls, then use it to check task slots, cancellation and counters. Since it holds
 * a reference, it must not outlive that runtime.
 */
#pragma once

#include "app/AppRuntime.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tovrin::test {

// The runtime's private fields, for tests that read or set them directly.
class AppRuntimeProbe {
public:
    explicit AppRuntimeProbe(AppRuntime& runtime)
        : runtime_(runtime)
    { }

    const std::optional<std::string>& currentItemID() const { return runtime_.currentItemID_; }
    std::int64_t localExperienceIndex() const { return runtime_.localExperienceIndex_; }
    // Writes the index directly, so nothing is redrawn or spoken; tests set a starting point this
    // way before calling advanceLocalExperience.
    void setLocalExperienceIndex(std::int64_t index) { runtime_.localExperienceIndex_ = index; }
    const RecentPlaybackHistory& localExperienceRecentPlayback() const
    {
        return runtime_.localExperienceRecentPlayback_;
    }
    bool isShowingLocalExperience() const { return runtime_.isShowingLocalExperience_; }
    bool pronunciationFailed() const { return runtime_.pronunciationFailed_; }
    void setPronunciationFailed(bool failed) { runtime_.pronunciationFailed_ = failed; }
    const std::optional<std::string>& pendingWebSelection() const { return runtime_.pendingWebSelection_; }
    // Setting a token here mimics a pending scope change with no web round trip; rotation tests
    // use it to block the loop or to make a retry's change stale.
    void setPendingWebSelection(std::optional<std::string> token) { runtime_.pendingWebSelection_ = std::move(token); }
    std::uint64_t playbackOperationGeneration() const { return runtime_.playbackOperationGeneration_; }
    bool isManualNavigationInFlight() const { return runtime_.isManualNavigationInFlight_; }
    std::int64_t recoveryAttempt() const { return runtime_.learningRecoveryBudget_.attempt; }
    bool resumeAfterWindowRestore() const { return runtime_.resumePlaybackAfterWindowRestore_; }
    bool resumeAfterFollowRestore() const { return runtime_.resumePlaybackAfterFollowRestore_; }
    std::uint64_t settingsSaveRevision() const { return runtime_.settingsSaveRevision_; }

    bool hasRotationTask() const { return runtime_.rotationTask_.has_value(); }
    bool hasRecoveryTask() const { return runtime_.learningRecoveryTask_.has_value(); }
    bool hasInitializationTask() const { return runtime_.initializationTask_.has_value(); }
    // Whether the rotation loop, if any, has been cancelled.
    bool rotationCancelled() const { return runtime_.rotationTask_ && runtime_.rotationTask_->cancel.isCancelled(); }
    bool initializationFinished() const
    {
        // Also false when there is no initialization task at all, not only while one is still
        // running.
        return runtime_.initializationTask_ && runtime_.initializationTask_->task.isFinished();
    }
    // No task of the runtime is running any more (the ones it still holds have ended).
    bool isIdle() const
    {
        // Pointers to the four optional slots let one loop check them all; an empty slot, or a
        // held task that has finished, counts as idle.
        for (const auto* task : {&runtime_.initializationTask_, &runtime_.readyOperationTask_, &runtime_.rotationTask_,
                 &runtime_.learningRecoveryTask_}) {
            if (*task && !(*task)->task.isFinished()) {
                return false;
            }
        }
        // Besides the tasks, a manual step in flight or an open pronunciation alert keeps the
        // runtime busy.
        return !runtime_.isManualNavigationInFlight_ && !runtime_.isPronunciationAlertOpen_;
    }

    // Cancels the last link of the ready chain.
    void cancelReadyOperation()
    {
        if (runtime_.readyOperationTask_) {
            // Only signals the token; the task slot stays filled until the runtime itself clears
            // it.
            runtime_.readyOperationTask_->cancel.cancel();
        }
    }

    // The runtime's pieces with no public accessor.
    Speech* speech() const { return runtime_.speech_.get(); }
    CornerTrigger* corner() const { return runtime_.bottomLeftCorner_.get(); }
    std::shared_ptr<const FileManager> fileManager() const { return runtime_.services_.fileManager; }
    SessionStore& sessionStore() const { return *runtime_.sessionStore_; }

private:
    // Held by reference, so every call reads live values.
    AppRuntime& runtime_;
};

} // namespace tovrin::test
