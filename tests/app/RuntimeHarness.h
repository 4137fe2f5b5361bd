#pragma once

#include "AppRuntimeProbe.h"
#include "fakes/GatedFileManager.h"
#include "fakes/RecordingCornerTrigger.h"
#include "fakes/RecordingHotKeys.h"
#include "fakes/RecordingQuickCapture.h"
#include "fakes/RecordingSleep.h"
#include "fakes/RecordingSpeech.h"
#include "fakes/RecordingUpdateService.h"
#include "fakes/RecordingUrlOpener.h"
#include "fakes/RecordingWordWindows.h"
#include "fakes/ScriptedAlertPresenter.h"

#include "fakes/ObservedCredentialStore.h"
#include "fakes/StatefulZentroviaService.h"
#include "fakes/TaskRunner.h"
#include "testsupport/BatchFixtures.h"

#include "app/AppRuntime.h"
#include "app/ProtocolRouter.h"
#include "client/BuildConfiguration.h"
#include "model/Identifiers.h"
#include "storage/FileManager.h"
#include "storage/KVTLocalCursorFile.h"
#include "storage/SessionStore.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tovrin::test {

// The sample words shipped in resources/, as the application reads them.
inline QString shippedResources()
{
    return QStringLiteral(TOVRIN_SOURCE_RESOURCES);
}

// The shipped sample words cut down to the first `count` entries.
inline std::string sampleWords(int count)
{
    QFile file(shippedResources() + QStringLiteral("/ClientExperience.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    JSONValue words = JSONValue::parse(file.readAll().toStdString());
    auto& items = *(*words.asObject())["items"].asArray();
    items.resize(std::min<std::size_t>(items.size(), static_cast<std::size_t>(count)));
    return words.dump();
}

// Runs the event loop until the condition holds; false when it still does not after `timeout`
// (a generous bound: reaching it is a failure of the test, not a timing assumption).
inline bool waitUntil(
    const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    // The condition is evaluated until it first holds, never again after that.
    bool satisfied = condition();
    if (satisfied) {
        return true;
    }
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (!satisfied && condition()) {
            satisfied = true;
            loop.quit();
        }
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(2);
    limit.start(timeout);
    loop.exec();
    return satisfied;
}

// Lets every event already posted run (and the ones they post, a few rounds deep).
inline void settle(int rounds = 8)
{
    for (int round = 0; round < rounds; ++round) {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// The text of a settings file: the defaults with the change.
inline std::string settingsWith(const std::function<void(AppSettings&)>& change)
{
    AppSettings settings;
    change(settings);
    return settings.encode().dumpPretty();
}

// The rotation's wait under `slowRotation()`.
inline constexpr std::chrono::milliseconds kRotationWait = std::chrono::seconds(600);

// A settings file whose rotation waits ten minutes: tests that are not about rotation keep
// their word however slow the machine.
inline std::string slowRotation()
{
    return settingsWith([](AppSettings& settings) { settings.intervalSeconds = 600; });
}

// How a harness builds its runtime.
struct HarnessOptions {
    // The word feed may show the built-in sample when nothing is stored.
    bool allowsLocalExperience = false;
    // Text of "settings.json" before construction; none leaves no file.
    std::optional<std::string> settingsFile;
    // Text of the bundle's "ClientExperience.json"; none leaves the bundle without it.
    std::optional<std::string> sampleWords;
    // The bundle also holds the shipped cover image.
    bool sampleCover = false;
    // Waits through the recording sleep (none pass by themselves) instead of real time.
    bool recordingSleep = false;
    // An update service is made.
    bool withUpdateService = true;
    // Makes the update service in place of the recording one.
    std::function<std::unique_ptr<UpdateService>(AppRuntime&)> makeUpdateService;
    std::optional<std::uint64_t> randomSeed = 7;
    // The API base is a loopback port where nothing listens: every request fails to connect.
    bool unreachableService = false;
    // Real hot keys or pronunciation in place of the recording fakes (`hotKeys` and `speech()`
    // then stay empty).
    std::function<std::unique_ptr<HotKeys>()> makeHotKeys;
    std::function<std::unique_ptr<Speech>()> makeSpeech;
    // The word windows and the corner trigger to hand the runtime instead of recording fakes.
    std::function<std::unique_ptr<WordWindows>()> makeWordWindows;
    std::function<std::unique_ptr<CornerTrigger>()> makeCornerTrigger;
};

// One runtime with real parts below it (the word feed against the stateful fake service, the
// session and settings files in a temporary folder, the real Secret Service under a keychain
// service of its own) and recording fakes of its neighbours.
class RuntimeHarness {
public:
    RuntimeHarness(StatefulZentroviaService& service, HarnessOptions options = {})
        : files(std::make_shared<GatedFileManager>())
        , service_(service)
        , options_(std::move(options))
    {
        root_.setAutoRemove(true);
        build();
    }

    ~RuntimeHarness() { tearDown(); }

    QString dataFolder() const { return root_.filePath(QStringLiteral("data")); }
    QString settingsPath() const { return dataFolder() + QStringLiteral("/settings.json"); }
    QString bundleFolder() const { return root_.filePath(QStringLiteral("Tovrin.app")); }

    AppEnvironment environment() const
    {
        AppEnvironment environment;
        environment.apiBase = options_.unreachableService
            ? QUrl(QStringLiteral("http://127.0.0.1:%1/api").arg(closedPort()))
            : QUrl(QString::fromStdString(service_.baseURL()));
        environment.webOrigin = QUrl(QString::fromStdString(service_.http().origin()));
        environment.legacyWebOrigin = QUrl(QStringLiteral("https://legacy.zentrovia.example"));
        environment.dataFolder = dataFolder();
        environment.cacheFolder = root_.filePath(QStringLiteral("cache"));
        environment.bundleFolder = bundleFolder();
        environment.keychainService = keychainService_;
        environment.allowsLocalExperience = options_.allowsLocalExperience;
        return environment;
    }

    AppRuntime& operator*() { return *runtime; }
    AppRuntime* operator->() { return runtime.get(); }
    AppRuntimeProbe probe() { return AppRuntimeProbe(*runtime); }

    // The speech service, once the runtime has made it.
    RecordingSpeech* speech() const { return speech_; }
    RecordingCornerTrigger* corner() const { return corner_; }

    // Starts the runtime and waits until the initialization task has ended.
    void startAndSettle()
    {
        runtime->start();
        ASSERT_TRUE(waitUntil([this] { return probe().initializationFinished(); })) << "start-up never ended";
    }

    // Waits until every save handed to the settings store so far has ended (the gate must be
    // open).
    void drainSettingsSaves()
    {
        runtime->settingsStore().queue().sync([] {});
    }

    // Waits until every cursor handed to the cursor writer so far is on disk (gate open).
    void drainCursorWrites()
    {
        probe().sessionStore().cursorFile()->queue().sync([] {});
    }

    // The settings file as it is on disk now; none when missing or unreadable.
    std::optional<AppSettings> storedSettings() const
    {
        const auto json = FileManager::standard()->readJSON(settingsPath());
        return json ? AppSettings::decode(*json) : std::nullopt;
    }

    // Quits, waits for the exit signal and for every task to end; answers whether both came.
    bool quitAndDrain()
    {
        if (!runtime) {
            return true;
        }
        runtime->requestQuit();
        const bool exited = waitUntil([this] { return readyToExitCount > 0; });
        const bool idle = waitUntil([this] { return probe().isIdle(); });
        return exited && idle;
    }

    // Ends the runtime cleanly and removes the keychain items it made.
    void tearDown()
    {
        if (!runtime) {
            return;
        }
        files->openGate();
        EXPECT_TRUE(quitAndDrain()) << "the runtime did not quit and come to rest";
        if (keychain_) {
            runTask(keychain_->removeTouchedItems());
        }
        runtime.reset();
        settle();
    }

    // No keychain item was read, written or removed.
    bool keychainUntouched() const { return !keychain_ || keychain_->touchedSlots().empty(); }

    // Every request the fake received on a path.
    std::size_t requestsTo(std::string_view path) const { return service_.http().requests(path).size(); }

    std::shared_ptr<GatedFileManager> files;
    RecordingSleep sleep;
    ProtocolRouter router;
    // Null when the options hand the runtime other word windows.
    RecordingWordWindows* windows = nullptr;
    RecordingHotKeys* hotKeys = nullptr;
    RecordingQuickCapture* quickCapture = nullptr;
    RecordingUpdateService* updates = nullptr;
    ScriptedAlertPresenter* alerts = nullptr;
    RecordingUrlOpener* opener = nullptr;
    std::unique_ptr<AppRuntime> runtime;
    int readyToExitCount = 0;

private:
    // A loopback port held by a socket that is bound but never listens, for the life of the test
    // program: no one else can take it, and every connection to it is refused.
    static quint16 closedPort()
    {
        static const quint16 port = [] {
            const int held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof(address);
            if (held < 0 || ::bind(held, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
                || ::getsockname(held, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
                ADD_FAILURE() << "no loopback port could be held";
                return quint16(1);
            }
            return quint16(ntohs(address.sin_port));
        }();
        return port;
    }

    void build()
    {
        QDir().mkpath(dataFolder());
        if (options_.settingsFile) {
            QFile file(settingsPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::fromStdString(*options_.settingsFile));
        }
        if (options_.sampleWords) {
            const QString resources = bundleFolder() + QStringLiteral("/Contents/Resources");
            QDir().mkpath(resources);
            QFile file(resources + QStringLiteral("/ClientExperience.json"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::fromStdString(*options_.sampleWords));
            if (options_.sampleCover) {
                ASSERT_TRUE(QFile::copy(shippedResources() + QStringLiteral("/ClientExperienceCover.png"),
                    resources + QStringLiteral("/ClientExperienceCover.png")));
            }
        }

        RuntimeServices services;
        if (options_.makeWordWindows) {
            services.wordWindows = options_.makeWordWindows();
        } else {
            auto ownedWindows = std::make_unique<RecordingWordWindows>();
            windows = ownedWindows.get();
            services.wordWindows = std::move(ownedWindows);
        }
        if (options_.makeHotKeys) {
            services.hotKeys = options_.makeHotKeys();
        } else {
            auto ownedHotKeys = std::make_unique<RecordingHotKeys>();
            hotKeys = ownedHotKeys.get();
            services.hotKeys = std::move(ownedHotKeys);
        }
        auto ownedCapture = std::make_unique<RecordingQuickCapture>();
        quickCapture = ownedCapture.get();
        services.quickCapture = std::move(ownedCapture);
        services.makeSpeech = [this]() -> std::unique_ptr<Speech> {
            if (options_.makeSpeech) {
                return options_.makeSpeech();
            }
            auto made = std::make_unique<RecordingSpeech>();
            speech_ = made.get();
            return made;
        };
        services.makeCornerTrigger = [this]() -> std::unique_ptr<CornerTrigger> {
            if (options_.makeCornerTrigger) {
                return options_.makeCornerTrigger();
            }
            auto made = std::make_unique<RecordingCornerTrigger>();
            corner_ = made.get();
            return made;
        };
        if (options_.makeUpdateService) {
            services.makeUpdateService = options_.makeUpdateService;
        } else if (options_.withUpdateService) {
            services.makeUpdateService = [this](AppRuntime&) {
                auto made = std::make_unique<RecordingUpdateService>();
                updates = made.get();
                return made;
            };
        }
        auto ownedAlerts = std::make_unique<ScriptedAlertPresenter>();
        alerts = ownedAlerts.get();
        services.alerts = std::move(ownedAlerts);
        auto ownedOpener = std::make_unique<RecordingUrlOpener>();
        opener = ownedOpener.get();
        services.urlOpener = std::move(ownedOpener);
        if (options_.recordingSleep) {
            services.sleep = sleep.function();
        }
        services.fileManager = files;
        services.makeCredentialStore = [this](const QString& name) -> std::unique_ptr<KeychainCredentialStore> {
            auto made = std::make_unique<ObservedCredentialStore>(name);
            keychain_ = made.get();
            return made;
        };
        services.randomSeed = options_.randomSeed;

        runtime = std::make_unique<AppRuntime>(environment(), std::move(services), router);
        QObject::connect(runtime.get(), &AppRuntime::readyToExit, [this] { ++readyToExitCount; });
    }

    StatefulZentroviaService& service_;
    HarnessOptions options_;
    QTemporaryDir root_;
    QString keychainService_ = QString::fromStdString("com.zentrovia.Tovrin.test." + makeLowercaseUUID());
    RecordingSpeech* speech_ = nullptr;
    RecordingCornerTrigger* corner_ = nullptr;
    ObservedCredentialStore* keychain_ = nullptr;
};

// A test with its own fake service; `make` builds the harness.
class RuntimeTest : public ::testing::Test {
protected:
    StatefulZentroviaService service;
    std::unique_ptr<RuntimeHarness> harness;

    RuntimeHarness& make(HarnessOptions options = {})
    {
        harness.reset();
        harness = std::make_unique<RuntimeHarness>(service, std::move(options));
        return *harness;
    }
    AppRuntime& runtime() { return *harness->runtime; }

    // Builds and starts a harness that waits through the recording sleep; without a settings
    // file of its own it gets one whose rotation waits ten minutes.
    RuntimeHarness& makeStarted(HarnessOptions options = {})
    {
        options.recordingSleep = true;
        if (!options.settingsFile) {
            options.settingsFile = slowRotation();
        }
        RuntimeHarness& h = make(std::move(options));
        h.startAndSettle();
        return h;
    }

    void TearDown() override { harness.reset(); }
};

} // namespace tovrin::test
