// Start-up, the ready chain and quit.

#include "app/AppRuntime.h"

#include "app/MainThread.h"
#include "app/ProtocolRouter.h"
#include "client/BuildConfiguration.h"
#include "client/ClientStartupReporter.h"
#include "client/OperatingSystemVersion.h"
#include "feed/WordFeedService.h"
#include "model/Identifiers.h"
#include "storage/KVTLocalCursorFile.h"
#include "storage/SessionStore.h"

#include <chrono>
#include <utility>

namespace tovrin {

void AppRuntime::start()
{
    if (hasStarted_) {
        return;
    }
    setHasStarted(true);

    const std::optional<ClientStartupEvent> event = ClientStartupEvent::make(BuildConfiguration::appVersion(),
        operatingSystemVersionText(), std::chrono::system_clock::now(), makeLowercaseUUID());

    setPendingVisibleProtocolLaunch(false);

    // The stored sensitivity is only exchanged with the settings page: the gesture stays off.
    quickCapture_->apply(KVTShakeSensitivity::off);
    quickCapture_->setStarted(true);
    quickCapture_->updateEventMonitors();

    bottomLeftCorner().apply(settings_.hideAllOnBottomLeftCorner);

    wordWindows_->apply(settings_);
    wordWindows_->show(currentWord_, false, false);

    configureHotKeys(settings_);

    setStatusText(QStringLiteral("本地界面已就绪，正在等待服务器会话"));

    ClientStartupReporter reporter;
    ClientStartupHTTP::Configuration configuration = ClientStartupHTTP::configuration();
    configuration.endpoint = environment_.startupEventsURL();
    reporter.send = [configuration](QByteArray bytes, CancelToken cancel) {
        return ClientStartupHTTP::send(std::move(bytes), configuration, std::move(cancel));
    };
    // The report runs on by itself; its outcome is of no interest.
    [[maybe_unused]] auto report = reporter.submit(event);

    // Both values are read once, before the first wait.
    const bool requiresExplicitLogin = settings_.resolvedRequiresExplicitLogin();
    const bool randomOrder = settings_.randomOrder;
    RuntimeTask initialization;
    initialization.task = support::SharedTask<void>::start(
        this, [self = QPointer<AppRuntime>(this), requiresExplicitLogin, randomOrder, cancel = initialization.cancel] {
            return runInitialization(self, requiresExplicitLogin, randomOrder, cancel);
        });
    initializationTask_ = std::move(initialization);

    router_.installHandler([self = QPointer<AppRuntime>(this)](const std::string& url) {
        if (self) {
            self->handleProtocolURL(url);
        }
    });
}

QCoro::Task<void> AppRuntime::runInitialization(
    QPointer<AppRuntime> self, bool requiresExplicitLogin, bool randomOrder, CancelToken cancel)
{
    if (!self) {
        co_return;
    }
    PlaybackSnapshot snapshot = co_await self->wordFeed_->initialize(randomOrder, cancel);
    // Cancelled by the quit: nothing more is shown or started.
    if (!self || cancel.isCancelled()) {
        co_return;
    }
    if (snapshot.requiresUserLogin) {
        self->requireExplicitLogin(false);
    }
    if (requiresExplicitLogin) {
        snapshot = co_await self->wordFeed_->logoutCurrentAccount();
        if (!self || cancel.isCancelled()) {
            co_return;
        }
    }
    self->apply(snapshot, false, true, std::nullopt);
    self->raiseSettingsWebReloadToken();
    self->startRotationLoop();
    if (self->clientUpdates_) {
        // Also when automatic checks are off in the settings: that setting gates nothing.
        self->clientUpdates_->start();
    }
}

support::SharedTask<void> AppRuntime::enqueueReadyOperation(ReadyOperation operation)
{
    if (!hasStarted_) {
        start();
    }
    const support::SharedTask<void> predecessor = readyChainTail();
    RuntimeTask link;
    // The task starts only after the event loop took a turn: it is stored below before any of
    // it runs, so a link queued from inside an operation waits for the right predecessor.
    link.task = support::SharedTask<void>::start(
        this, [self = QPointer<AppRuntime>(this), predecessor, operation = std::move(operation), cancel = link.cancel] {
            return runReadyOperation(self, predecessor, operation, cancel);
        });
    readyOperationTask_ = link;
    return link.task;
}

QCoro::Task<void> AppRuntime::runReadyOperation(
    QPointer<AppRuntime> self, support::SharedTask<void> predecessor, ReadyOperation operation, CancelToken cancel)
{
    if (predecessor.isValid()) {
        try {
            co_await predecessor;
        } catch (...) {
            // A link never fails; the chain goes on whatever happened before.
        }
    }
    if (!self || cancel.isCancelled() || !operation) {
        co_return;
    }
    try {
        co_await operation(self, cancel);
    } catch (...) {
        // The chain goes on.
    }
}

void AppRuntime::requestQuit()
{
    if (isQuitting_) {
        return;
    }
    persistSettings();
    isQuitting_ = true;
    cancelWebSelection();
    if (bottomLeftCorner_) {
        bottomLeftCorner_->apply(false);
    }
    quickCapture_->stop();
    stopSpeech();
    for (auto* task : {&initializationTask_, &readyOperationTask_, &rotationTask_, &learningRecoveryTask_}) {
        if (*task) {
            (*task)->cancel.cancel();
        }
    }
    hotKeys_->unregisterAll();

    // The store runs this on its queue after every save handed over before, the last one
    // included. The cursor queue never waits for the settings queue, so the wait for its
    // pending writes cannot dead-lock; the main thread waits for neither.
    const std::shared_ptr<KVTLocalCursorFile> cursorFile = sessionStore_->cursorFile();
    support::SerialQueue* settingsQueue = &settingsStore_.queue();
    auto announce = [self = QPointer<AppRuntime>(this)] {
        postToMainThread(self, [](AppRuntime& runtime) {
            if (!runtime.readyToExitSent_) {
                runtime.readyToExitSent_ = true;
                Q_EMIT runtime.readyToExit();
            }
        });
    };
    settingsStore_.flush([cursorFile, settingsQueue, announce] {
        if (settingsQueue->isCurrent()) {
            cursorFile->queue().sync([] {});
            announce();
        } else {
            // Completions delivered elsewhere than the settings queue: the cursor queue
            // announces once everything queued on it before has run.
            cursorFile->queue().async(announce);
        }
    });
}

} // namespace tovrin
