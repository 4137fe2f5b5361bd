#pragma once

#include "update/service/ClientUpdateService.h"

#include "update/ClientUpdateDownloadPolicy.h"
#include "update/ClientUpdateOffer.h"
#include "update/ClientUpdateResponse.h"

#include "BuildSettings.h"
#include "platform/seal/Sha256.h"
#include "update/ReleaseAddresses.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QTemporaryDir>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovrin::test {

// A door a scripted closure waits at until the test opens it. Main thread only.
class Gate : public QObject {
    Q_OBJECT
public:
    // Opens the door for every waiter, now and later.
    void open()
    {
        open_ = true;
        Q_EMIT opened();
    }
    bool isOpen() const noexcept { return open_; }
    // Returns once the door is open.
    QCoro::Task<void> wait()
    {
        if (!open_) {
            // Awaitables are named locals: g++ 12 may destroy a temporary in a co_await twice.
            auto opening = qCoro(this, &Gate::opened);
            co_await std::move(opening);
        }
    }

Q_SIGNALS:
    void opened();

private:
    bool open_ = false;
};

// Runs the main event loop until `condition` holds; false when it still does not after a
// generous guard (a hang, reported by the caller's assertion).
inline bool runUntil(const std::function<bool()>& condition)
{
    QDeadlineTimer guard(std::chrono::seconds(30));
    while (!condition()) {
        if (guard.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// Lets every posted continuation run (a few turns, so that chains of posted calls end too).
inline void drainEvents()
{
    for (int turn = 0; turn < 20; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The running build's version in these tests, and versions around it.
// The SHA-256 digest of `bytes` in lower-case hexadecimal.
inline std::string sha256Of(const std::string& bytes)
{
    seal::Sha256 hash;
    hash.update(bytes);
    const auto digest = hash.finish();
    return seal::hexText(digest);
}

inline const std::string currentVersion = "6.20250315.2";
inline const std::string newerVersion = "6.20250401.1";
inline const std::string newestVersion = "6.20250501.3";
inline const std::string olderVersion = "6.20250301.1";

// The production-shaped address of a version's package, with its query.
inline std::string packageAddress(const std::string& version,
    const std::string& query = "sign=" + std::string(32, 'a') + "&t=1742000000",
    const std::string& host = releaseHost())
{
    return "https://" + host + releasePrefix + version + "/update-" + version + ".tovrinpkg?" + query;
}

inline ClientUpdateOffer makeOffer(const std::string& version, std::int64_t size = 4096,
    std::string sha256 = std::string(64, 'a'), const std::string& address = {})
{
    ClientUpdateOffer offer;
    offer.version = version;
    offer.downloadURL = boost::urls::url(address.empty() ? packageAddress(version) : address);
    offer.size = size;
    offer.sha256 = std::move(sha256);
    return offer;
}

inline ClientUpdateResponse offering(const ClientUpdateOffer& offer)
{
    return ClientUpdateResponse{true, offer};
}

inline ClientUpdateResponse nothingOffered()
{
    return ClientUpdateResponse{false, std::nullopt};
}

// One scripted answer of the service's update check.
struct CheckStep {
    CheckStep(std::optional<ClientUpdateResponse> answer, std::function<void()> action = {}, Gate* door = nullptr)
        : response(std::move(answer))
        , during(std::move(action))
        , gate(door)
    { }

    // The answer; none throws a service error.
    std::optional<ClientUpdateResponse> response;
    // Runs when the check begins (e.g. changes the identity or invalidates it).
    std::function<void()> during;
    // When set, the check answers only once the gate is open.
    Gate* gate = nullptr;
};

// A service with scripted closures, an injected wall clock and sleep, and user defaults in a
// file of its own.
class UpdateServiceHarness {
public:
    UpdateServiceHarness() { EXPECT_TRUE(folder.isValid()); }
    // Lets the tasks that a destroyed service released (its scheduler's pause) end.
    ~UpdateServiceHarness() { drainEvents(); }
    UpdateServiceHarness(const UpdateServiceHarness&) = delete;
    UpdateServiceHarness& operator=(const UpdateServiceHarness&) = delete;

    QString defaultsPath() const { return folder.filePath("defaults.ini"); }

    std::unique_ptr<ClientUpdateService> makeService(double checkInterval = 100,
        std::function<void(ClientUpdateService::Configuration&)> adjust = {},
        const std::string& runningVersion = currentVersion)
    {
        ClientUpdateService::Configuration configuration;
        configuration.currentVersion = runningVersion;
        configuration.defaultsPath = defaultsPath();
        configuration.allowedDownloadHosts = ClientUpdateDownloadPolicy::productionHosts();
        configuration.checkInterval = checkInterval;
        configuration.checkForUpdate = [this](CancelToken cancel) { return check(std::move(cancel)); };
        configuration.identityToken = [this]() { return identityKey(); };
        configuration.onUpdateAvailable = [this](ClientUpdateOffer offer) { alert(std::move(offer)); };
        configuration.now = [this] { return now; };
        configuration.sleep
            = [this](std::chrono::milliseconds pause, CancelToken cancel) { return sleep(pause, std::move(cancel)); };
        if (adjust) {
            adjust(configuration);
        }
        return std::make_unique<ClientUpdateService>(std::move(configuration));
    }

    // Lets the scheduler's current pause end after moving the clock on by `advance`.
    void endPause(std::chrono::seconds advance)
    {
        now += advance;
        ASSERT_FALSE(pauseGates.empty());
        pauseGates.back()->open();
    }

    QTemporaryDir folder;
    ClientUpdateService::Clock::time_point now{std::chrono::seconds(1'800'000'000)};
    std::optional<std::string> identity = std::string("learner-1");
    int identityReads = 0;

    // The check's answers in turn; the last one repeats.
    std::deque<CheckStep> checkSteps{CheckStep{nothingOffered()}};
    int checks = 0;
    std::vector<bool> checkTokensCancelled;
    std::vector<CancelToken> checkTokens;

    std::vector<ClientUpdateOffer> alerts;

    std::vector<std::chrono::milliseconds> pauses;
    std::vector<std::unique_ptr<Gate>> pauseGates;

private:
    QCoro::Task<ClientUpdateResponse> check(CancelToken cancel)
    {
        ++checks;
        checkTokens.push_back(cancel);
        const CheckStep step = checkSteps.front();
        if (checkSteps.size() > 1) {
            checkSteps.pop_front();
        }
        if (step.during) {
            step.during();
        }
        if (step.gate) {
            auto opening = step.gate->wait();
            co_await std::move(opening);
        }
        if (!step.response) {
            throw std::runtime_error("service unavailable");
        }
        co_return *step.response;
    }

    QCoro::Task<std::optional<std::string>> identityKey()
    {
        ++identityReads;
        // A copy: g++ 12 moves a member named in co_return.
        std::optional<std::string> key = identity;
        co_return key;
    }

    void alert(ClientUpdateOffer offer) { alerts.push_back(std::move(offer)); }

    QCoro::Task<bool> sleep(std::chrono::milliseconds pause, CancelToken cancel)
    {
        pauses.push_back(pause);
        pauseGates.push_back(std::make_unique<Gate>());
        Gate* gate = pauseGates.back().get();
        const auto registration = cancel.onCancel([gate] { gate->open(); });
        auto ending = gate->wait();
        co_await std::move(ending);
        co_return !cancel.isCancelled();
    }
};

} // namespace tovrin::test
