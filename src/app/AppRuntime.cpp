// The runtime object: construction of the service graph, the observable fields and the
// services made on first use.

#include "app/AppRuntime.h"

#include "app/ProtocolRouter.h"
#include "client/BuildConfiguration.h"
#include "client/ZentroviaAPIClient.h"
#include "feed/WordFeedService.h"
#include "model/Identifiers.h"
#include "storage/KeychainCredentialStore.h"
#include "storage/SessionStore.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>

#include <array>
#include <stdexcept>
#include <utility>

namespace tovrin {

namespace {

// The five required members are checked here, before anything uses them. Any that is missing
// throws `std::invalid_argument`, and the runtime is never built. The remaining members are filled
// with defaults.
RuntimeServices checkedServices(RuntimeServices services)
{
    if (!services.wordWindows || !services.hotKeys || !services.quickCapture || !services.makeSpeech
        || !services.makeCornerTrigger) {
        throw std::invalid_argument("the runtime needs its word windows, hot keys, quick capture, speech and corner");
    }
    services.fillDefaults();
    return services;
}

// Reads eight secure random bytes and packs them most significant first: bytes 01 02 03 04 05 06
// 07 08 give 0x0102030405060708. If `fillSecureRandom` reports failure by returning nonzero, the
// seed is a single `std::random_device` draw instead.
std::uint64_t secureSeed()
{
    std::array<std::uint8_t, 8> bytes{};
    std::uint64_t seed = 0;
    if (fillSecureRandom(bytes) == 0) {
        for (const std::uint8_t byte : bytes) {
            seed = (seed << 8) | byte;
        }
    } else {
        seed = std::random_device()();
    }
    return seed;
}

} // namespace

// Builds the runtime's services in dependency order. A `randomSeed` in the services fixes the
// random sequence; otherwise the seed is taken from `secureSeed()`. Invalid services throw from
// the initializer list.
AppRuntime::AppRuntime(AppEnvironment environment, RuntimeServices services, ProtocolRouter& router, QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment))
    , router_(router)
    , services_(checkedServices(std::move(services)))
    , settingsStore_(services_.fileManager, environment_.dataFolder)
    , random_(services_.randomSeed ? *services_.randomSeed : secureSeed())
    , statusText_(QStringLiteral("正在准备 Zentrovia"))
    , currentWord_(WordDisplay::connecting())
    , libraryTitle_(QStringLiteral("等待服务器内容"))
{
    // The main window may be hidden while an alert is the only window: closing it must not
    // end the program. Quitting goes through `requestQuit()` alone.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }

    // Services are moved out of `services_` one by one. After this, those members of `services_`
    // are empty and must be reached only through the runtime's own fields.
    mainWindowPresenter_ = std::move(services_.mainWindowPresenter);

    // The word feed keeps references to the API client, session store and credential store. All
    // three must be built first and must stay alive as long as it does.
    apiClient_ = std::make_unique<ZentroviaAPIClient>(environment_.apiBase);
    sessionStore_ = std::make_unique<SessionStore>(services_.fileManager, environment_.sessionFolder());
    credentialStore_ = services_.makeCredentialStore(environment_.keychainService);
    WordFeedOptions feedOptions;
    feedOptions.allowsLocalExperience = environment_.allowsLocalExperience;
    feedOptions.productionWebOrigin = environment_.webOrigin;
    feedOptions.legacyWebOrigin = environment_.legacyWebOrigin;
    wordFeed_ = std::make_unique<WordFeedService>(*apiClient_, *sessionStore_, *credentialStore_,
        BuildConfiguration::serviceOriginKey(environment_.apiBase), feedOptions);

    localExperience_ = LocalExperienceLibrary::loadBundled(environment_.bundleFolder);

    quickCapture_ = std::move(services_.quickCapture);

    try {
        settings_ = settingsStore_.load();
    } catch (...) {
        // Unreadable: the defaults; the store keeps the old file aside before its first save.
        settings_ = AppSettings();
    }
    // A pause saved in an earlier run is not carried over; every start begins unpaused.
    settings_.paused = false;

    wordWindows_ = std::move(services_.wordWindows);
    hotKeys_ = std::move(services_.hotKeys);

    // Wiring dereferences `wordWindows_` and `quickCapture_`, so it has to follow their moves
    // above.
    wireCallbacks();

    // The update service is optional and is made last. It receives a runtime whose services and
    // settings are already in place.
    if (services_.makeUpdateService) {
        clientUpdates_ = services_.makeUpdateService(*this);
    }
}

AppRuntime::~AppRuntime() = default;

void AppRuntime::wireCallbacks()
{
    // Each callback holds a `QPointer` rather than `this`. If the runtime is already destroyed
    // when a callback fires, the callback does nothing.
    const QPointer<AppRuntime> self(this);
    wordWindows_->onFloatingWindowFrameChanged = [self](const WordWindows::Placement& placement) {
        if (self) {
            self->storePlacement(placement);
        }
    };
    // Holds only the router, which outlives the runtime.
    wordWindows_->onOpenMainWindow = [router = &router_] { router->requestOpenSettings(); };
    wordWindows_->onPrevious = [self] {
        if (self) {
            self->showPreviousNow();
        }
    };
    wordWindows_->onTogglePause = [self] {
        if (self) {
            self->togglePause();
        }
    };
    wordWindows_->onNext = [self] {
        if (self) {
            self->showNextNow();
        }
    };
    wordWindows_->onToggleFollowVisibility = [self] {
        if (self) {
            self->toggleFloatingWindow();
        }
    };
    wordWindows_->onSpeak = [self] {
        if (self) {
            self->speakCurrentItem();
        }
    };
    wordWindows_->onLookup = [self] {
        if (self) {
            self->lookupCurrentItem();
        }
    };
    quickCapture_->onOpenSensitivitySettings = [self] {
        if (self) {
            self->openSensitivitySettings();
        }
    };
}

void AppRuntime::storePlacement(const WordWindows::Placement& placement)
{
    // Only the placement members change: the windows are not given the settings again and
    // neither sync token moves, so the page is not told.
    AppSettings next = settings_;
    next.meaningWindowX = placement.x;
    next.meaningWindowY = placement.y;
    next.meaningWindowScreenID = placement.screenID;
    next.meaningWindowRelativeX = placement.relativeX;
    next.meaningWindowRelativeY = placement.relativeY;
    // Width and height are stored for the window's current form only. A compact resize leaves the
    // expanded size untouched, and the reverse also holds.
    if (placement.isExpanded) {
        next.floatingWindowExpandedWidth = placement.width;
        next.floatingWindowExpandedHeight = placement.height;
    } else {
        next.floatingWindowCompactWidth = placement.width;
        next.floatingWindowCompactHeight = placement.height;
    }
    // `setSettings` notifies only on an actual change; the file is written in any case.
    setSettings(next);
    persistSettings();
}

void AppRuntime::openSensitivitySettings()
{
    // `setQuickCapturePageURL` notifies only when the address changes. Raising the route token
    // afterwards makes the page navigate again even when the same address is set twice.
    setQuickCapturePageURL(
        BuildConfiguration::zentroviaProductURL("kvt-home.html?client=kvt-mac#settings/shake-sensitivity"));
    raiseQuickCaptureRouteToken();
    router_.requestOpenSettings();
}

Speech& AppRuntime::speech()
{
    // The speech service is created on first use, and its failure handler is attached once, at
    // creation.
    if (!speech_) {
        speech_ = services_.makeSpeech();
        const QPointer<AppRuntime> self(this);
        speech_->onAudioFailure = [self](const std::string& message) {
            if (self) {
                self->handlePronunciationFailure(message);
            }
        };
    }
    return *speech_;
}

CornerTrigger& AppRuntime::bottomLeftCorner()
{
    // The corner trigger is created lazily. Entering the corner toggles the visibility of all
    // windows.
    if (!bottomLeftCorner_) {
        bottomLeftCorner_ = services_.makeCornerTrigger();
        const QPointer<AppRuntime> self(this);
        bottomLeftCorner_->onEnter = [self] {
            if (self) {
                self->toggleAllWindowsVisibility();
            }
        };
    }
    return *bottomLeftCorner_;
}

void AppRuntime::stopSpeech()
{
    // Stopping never creates the speech service; with none made yet, there is nothing to stop.
    if (speech_) {
        speech_->stop();
    }
}

support::SharedTask<void> AppRuntime::readyChainTail() const
{
    // A pending ready operation is the tail of the chain ahead of initialization. With neither
    // present, an empty task is returned.
    if (readyOperationTask_) {
        return readyOperationTask_->task;
    }
    if (initializationTask_) {
        return initializationTask_->task;
    }
    return {};
}

// --- Setters ---

void AppRuntime::setSettings(const AppSettings& value)
{
    // The setters below assign and emit only when the value differs, so an unchanged value causes
    // no notification.
    if (settings_ == value) {
        return;
    }
    settings_ = value;
    Q_EMIT settingsChanged();
}

void AppRuntime::setStatusText(const QString& value)
{
    if (statusText_ == value) {
        return;
    }
    statusText_ = value;
    Q_EMIT statusTextChanged();
}

void AppRuntime::setCurrentWord(const WordDisplay& value)
{
    if (currentWord_ == value) {
        return;
    }
    currentWord_ = value;
    Q_EMIT currentWordChanged();
}

void AppRuntime::setHasCredential(bool value)
{
    if (hasCredential_ != value) {
        hasCredential_ = value;
        Q_EMIT hasCredentialChanged();
    }
}

void AppRuntime::setSyncState(ClientSyncState value)
{
    if (syncState_ != value) {
        syncState_ = value;
        Q_EMIT syncStateChanged();
    }
}

void AppRuntime::setContentReady(bool value)
{
    if (contentReady_ != value) {
        contentReady_ = value;
        Q_EMIT contentReadyChanged();
    }
}

void AppRuntime::setLibraryTitle(const QString& value)
{
    if (libraryTitle_ != value) {
        libraryTitle_ = value;
        Q_EMIT libraryTitleChanged();
    }
}

void AppRuntime::setCurrentPathTitles(const QStringList& value)
{
    if (currentPathTitles_ != value) {
        currentPathTitles_ = value;
        Q_EMIT currentPathTitlesChanged();
    }
}

void AppRuntime::setHasStarted(bool value)
{
    if (hasStarted_ != value) {
        hasStarted_ = value;
        Q_EMIT hasStartedChanged();
    }
}

void AppRuntime::setPendingVisibleProtocolLaunch(bool value)
{
    if (pendingVisibleProtocolLaunch_ != value) {
        pendingVisibleProtocolLaunch_ = value;
        Q_EMIT pendingVisibleProtocolLaunchChanged();
    }
}

void AppRuntime::setAllWindowsHidden(bool value)
{
    if (allWindowsHidden_ != value) {
        allWindowsHidden_ = value;
        Q_EMIT allWindowsHiddenChanged();
    }
}

void AppRuntime::setQuickCapturePageURL(const QUrl& value)
{
    if (quickCapturePageURL_ != value) {
        quickCapturePageURL_ = value;
        Q_EMIT quickCapturePageURLChanged();
    }
}

void AppRuntime::raiseSettingsWebReloadToken()
{
    // The tokens are counters that always increase and always notify. Listeners react to each
    // raise, even when no other state changed.
    ++settingsWebReloadToken_;
    Q_EMIT settingsWebReloadTokenChanged();
}

void AppRuntime::raiseSettingsSyncToken()
{
    ++settingsSyncToken_;
    Q_EMIT settingsSyncTokenChanged();
}

void AppRuntime::raisePlaybackSyncToken()
{
    ++playbackSyncToken_;
    Q_EMIT playbackSyncTokenChanged();
}

void AppRuntime::raiseQuickCaptureRouteToken()
{
    ++quickCaptureRouteToken_;
    Q_EMIT quickCaptureRouteTokenChanged();
}

} // namespace tovrin
