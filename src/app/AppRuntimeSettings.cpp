// Settings: the four paths of a change (updates, the floating-settings object, the client
// settings of the settings page, the queued save).

#include "app/AppRuntime.h"

#include "app/MainThread.h"
#include "app/bridge/BridgePayloadReaders.h"
#include "model/KVTClientSettingsSnapshot.h"

#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>

namespace tovrin {

namespace {

// Only the three shortcut fields count; runClientSettings re-registers hot keys only when one of
// them changed.
bool shortcutsDiffer(const AppSettings& a, const AppSettings& b)
{
    return a.followToggleShortcut != b.followToggleShortcut || a.hideAllShortcut != b.hideAllShortcut
        || a.hideFollowShortcut != b.hideFollowShortcut;
}

} // namespace

// The old interval, pause and auto-pronunciation values are taken before the change so that each
// transition below can be detected: speech stops when playback becomes paused or auto
// pronunciation turns off, and the loop restarts only after start() and only when the interval or
// the pause changed.
void AppRuntime::updateSettings(const std::function<void(AppSettings&)>& change)
{
    const std::int64_t oldInterval = settings_.intervalSeconds;
    const bool oldPaused = settings_.paused;
    const bool oldAutoPlay = settings_.resolvedAutoPlayPronunciation();

    AppSettings next = settings_;
    change(next);
    setSettings(next);

    if (hasStarted_) {
        bottomLeftCorner().apply(settings_.hideAllOnBottomLeftCorner);
    }
    quickCapture_->apply(KVTShakeSensitivity::off);
    if (!oldPaused && settings_.paused) {
        stopSpeech();
    }
    if (oldAutoPlay && !settings_.resolvedAutoPlayPronunciation()) {
        stopSpeech();
    }
    persistSettings();
    wordWindows_->apply(settings_);
    raiseSettingsSyncToken();
    if (hasStarted_ && (settings_.intervalSeconds != oldInterval || settings_.paused != oldPaused)) {
        startRotationLoop();
    }
    raisePlaybackSyncToken();
}

void AppRuntime::persistSettings()
{
    // Saves stop once quitting began; requestQuit calls this before setting isQuitting_, so its
    // save is still queued.
    if (isQuitting_) {
        return;
    }
    // Each save raises the revision and its completion keeps its own copy, so a failure is shown
    // only if no save was queued after it.
    const std::uint64_t revision = ++settingsSaveRevision_;
    settingsStore_.enqueueSave(
        settings_, [self = QPointer<AppRuntime>(this), revision](const std::optional<FileError>& failure) {
            if (!failure) {
                return;
            }
            // The completion may run on the settings queue, so the status update is posted to the
            // main thread.
            postToMainThread(self, [revision, description = std::string(failure->what())](AppRuntime& runtime) {
                // Only the newest save reports; the text is the error's description, never the file.
                if (runtime.settingsSaveRevision_ == revision) {
                    runtime.setStatusText(QStringLiteral("设置保存失败：") + QString::fromStdString(description));
                }
            });
        });
}

bool AppRuntime::applyFloatingSettings(const std::optional<JSONValue>& payload)
{
    const std::optional<AppSettings> next = BridgePayloadReaders::floatingSettings(payload, settings_);
    // A payload that cannot be read leaves the settings untouched.
    if (!next) {
        return false;
    }
    const std::int64_t oldInterval = settings_.intervalSeconds;
    // Unlike updateSettings, this path neither stops speech nor touches the bottom-left corner,
    // and only an interval change restarts rotation.
    setSettings(*next);
    raisePlaybackSyncToken();
    persistSettings();
    wordWindows_->apply(settings_);
    raiseSettingsSyncToken();
    if (hasStarted_ && settings_.intervalSeconds != oldInterval) {
        startRotationLoop();
    }
    return true;
}

JSONValue AppRuntime::floatingSettingsPayload() const
{
    return BridgePayloadReaders::floatingSettingsPayload(settings_);
}

QCoro::Task<ClientSettingsOutcome> AppRuntime::applyClientSettings(std::optional<JSONValue> payload)
{
    return runClientSettings(QPointer<AppRuntime>(this), std::move(payload));
}

QCoro::Task<ClientSettingsOutcome> AppRuntime::runClientSettings(
    QPointer<AppRuntime> self, std::optional<JSONValue> payload)
{
    // Returned whenever the runtime is gone or quitting.
    static const ClientSettingsOutcome quitting{false, "客户端正在退出。", std::nullopt};
    if (!self || self->isQuitting_) {
        co_return quitting;
    }
    // A missing payload and an unreadable one both give the invalid-format answer.
    const std::optional<KVTClientSettingsSnapshot> snapshot
        = payload ? KVTClientSettingsSnapshot::fromPayload(*payload) : std::nullopt;
    if (!snapshot) {
        co_return ClientSettingsOutcome{false, "客户端设置格式无效。", std::nullopt};
    }
    const AppSettings old = self->settings_;
    const AppSettings next = snapshot->applying(old);
    const bool shortcutsChanged = shortcutsDiffer(old, next);
    // Taken before the write; any save queued while the write is awaited raises the revision,
    // which the checks after the await compare.
    const std::uint64_t revision = ++self->settingsSaveRevision_;

    // The file first: the settings in memory stay as they are until the write has ended. The
    // completion resolves the promise from the settings queue; the wait does not block.
    auto written = std::make_shared<QPromise<std::optional<std::string>>>();
    QFuture<std::optional<std::string>> outcome = written->future();
    written->start();
    // The save writes next, not settings_; the promise is held by shared pointer so it lives until
    // the completion resolves it.
    self->settingsStore_.enqueueSave(next, [written](const std::optional<FileError>& failure) {
        written->addResult(failure ? std::optional<std::string>(failure->what()) : std::nullopt);
        written->finish();
    });
    // The completion always runs (the queue runs every block handed to it), so a result is
    // always there.
    const std::optional<std::string> failure = co_await outcome;
    if (!self) {
        co_return quitting;
    }

    // next is never applied; when nothing newer was queued, persistSettings writes the unchanged
    // in-memory settings so the file matches them again.
    if (failure) {
        if (!self->isQuitting_ && self->settingsSaveRevision_ == revision) {
            self->persistSettings();
            self->setStatusText(QString::fromUtf8("设置保存失败：") + QString::fromStdString(*failure));
        }
        co_return ClientSettingsOutcome{false, "客户端设置无法保存，请稍后重试。", std::nullopt};
    }
    if (self->isQuitting_) {
        co_return quitting;
    }
    // A newer save was queued during the write; nothing is applied and the caller is told to
    // refresh.
    if (self->settingsSaveRevision_ != revision) {
        co_return ClientSettingsOutcome{false, "设置已被较新的操作更新，请刷新后重试。", std::nullopt};
    }
    // settings_ still holds the old values here, since setSettings runs only below; that is what
    // lets the restore use them.
    if (shortcutsChanged && !self->configureHotKeys(next)) {
        // The old hot keys and the old file come back.
        self->configureHotKeys(self->settings_);
        self->persistSettings();
        co_return ClientSettingsOutcome{false, "快捷键已被系统占用或无法注册，请换一个组合。", std::nullopt};
    }

    if (old.resolvedAutoPlayPronunciation() && !next.resolvedAutoPlayPronunciation()) {
        self->stopSpeech();
    }
    // Only from here on do the settings in memory change.
    self->setSettings(next);
    if (self->hasStarted_) {
        self->bottomLeftCorner().apply(next.hideAllOnBottomLeftCorner);
    }
    self->quickCapture_->apply(KVTShakeSensitivity::off);
    self->raisePlaybackSyncToken();
    self->wordWindows_->apply(next);
    self->raiseSettingsSyncToken();
    if (self->hasStarted_ && next.intervalSeconds != old.intervalSeconds) {
        self->startRotationLoop();
    }

    // Answered in the schema of the request: 9, 10 and 11 in their own, older ones in 8.
    std::int64_t schema = 8;
    // The newest field present decides: a snapshot with followDegreeVisible but no
    // hideAllOnBottomLeftCorner is answered in schema 10.
    if (snapshot->hideAllOnBottomLeftCorner) {
        schema = 11;
    } else if (snapshot->followDegreeVisible) {
        schema = 10;
    } else if (snapshot->shakeSensitivity) {
        schema = 9;
    }
    co_return ClientSettingsOutcome{true, "客户端设置已本地生效。", KVTClientSettingsSnapshot(next).payload(schema)};
}

} // namespace tovrin
