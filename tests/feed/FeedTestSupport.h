#pragma once

#include "WordFeedProbe.h"

#include "fakes/ObservedCredentialStore.h"
#include "fakes/ObservedFileManager.h"
#include "fakes/StatefulZentroviaService.h"
#include "fakes/TaskRunner.h"
#include "testsupport/BatchFixtures.h"

#include "client/BuildConfiguration.h"
#include "client/ZentroviaAPIClient.h"
#include "feed/FeedErrors.h"
#include "feed/WordFeedService.h"
#include "model/Identifiers.h"
#include "storage/FileManager.h"
#include "storage/SessionStore.h"

#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::test {

// The service's paths by their short names.
inline constexpr const char* anonymousPath = StatefulZentroviaService::anonymousSessionPath;
inline constexpr const char* registerPath = StatefulZentroviaService::registerDevicePath;
inline constexpr const char* batchPath = StatefulZentroviaService::batchPath;

// A keychain service of its own for every test, so that runs and tests never share items.
inline QString uniqueKeychainService()
{
    return QString::fromStdString("com.zentrovia.Tovrin.test." + makeLowercaseUUID());
}

// The description of a failure for a test message; empty without one.
inline std::string localizedDescriptionOf(const std::exception_ptr& error)
{
    return error ? localizedDescription(error) : std::string();
}

// The state as its session file holds it (dates in whole seconds).
inline std::optional<ZentroviaSessionState> asStored(const std::optional<ZentroviaSessionState>& state)
{
    return state ? ZentroviaSessionState::decode(state->encode()) : std::nullopt;
}

// The observed file manager with faults at its two hooks: the next writes can fail before they
// reach the disk, and a step hook sees every atomic write and every removal before and after.
// Writes of the cursor file, made in the background on the cursor writer's own thread, are left
// out of both.
class FaultyFileManager : public ObservedFileManager {
public:
    // "write:before", "write:after", "remove:before", "remove:after".
    std::function<void(std::string_view step, const QString& path)> onStep;

    void failNextWrites(int count)
    {
        std::lock_guard lock(faultMutex_);
        writesToFail_ = count;
    }
    // Paths written, in order (the cursor file included).
    std::vector<QString> writtenPaths() const
    {
        std::lock_guard lock(faultMutex_);
        return paths_;
    }
    int writesTo(const QString& suffix) const
    {
        int count = 0;
        for (const QString& path : writtenPaths()) {
            count += path.endsWith(suffix) ? 1 : 0;
        }
        return count;
    }
    // Session files written (the candidates folder).
    int sessionFileWrites() const
    {
        int count = 0;
        for (const QString& path : writtenPaths()) {
            count += path.contains(QStringLiteral("/candidates/")) ? 1 : 0;
        }
        return count;
    }

    void writeAtomically(const QString& path, const QByteArray& data) const override
    {
        step("write:before", path);
        if (!isCursorFile(path)) {
            std::lock_guard lock(faultMutex_);
            if (writesToFail_ > 0) {
                --writesToFail_;
                throw FileError("write refused by the test");
            }
        }
        ObservedFileManager::writeAtomically(path, data);
        {
            std::lock_guard lock(faultMutex_);
            paths_.push_back(path);
        }
        step("write:after", path);
    }

    bool remove(const QString& path) const override
    {
        step("remove:before", path);
        const bool removed = ObservedFileManager::remove(path);
        step("remove:after", path);
        return removed;
    }

private:
    static bool isCursorFile(const QString& path) { return path.endsWith(QStringLiteral("kvt-cursor.json")); }

    void step(std::string_view name, const QString& path) const
    {
        if (onStep && !isCursorFile(path)) {
            onStep(name, path);
        }
    }

    mutable std::mutex faultMutex_;
    mutable int writesToFail_ = 0;
    mutable std::vector<QString> paths_;
};

// An API base on loopback where nothing listens: every request to it is refused, as on a
// computer without a network.
inline std::string unreachableBaseURL()
{
    QTcpServer listener;
    if (!listener.listen(QHostAddress::LocalHost)) {
        return "http://127.0.0.1:1/api";
    }
    const auto port = listener.serverPort();
    listener.close();
    return "http://127.0.0.1:" + std::to_string(port) + "/api";
}

// A word feed with real collaborators: a session store over a root folder, the real keychain
// under its own service name, and a client of the stateful fake service. `restart` makes new
// ones over the same folder and keychain service, as the next launch would; a launch without a
// network gets a client whose every request is refused.
class FeedHarness {
public:
    FeedHarness(std::string baseURL, QString root, QString keychainService, WordFeedOptions options = {})
        : baseURL_(std::move(baseURL))
        , root_(std::move(root))
        , options_(std::move(options))
        , files(std::make_shared<FaultyFileManager>())
        , keychain(std::make_unique<ObservedCredentialStore>(std::move(keychainService)))
    {
        restart();
    }

    void restart(bool networkReachable = true)
    {
        feed.reset();
        client.reset();
        store.reset();
        store = std::make_unique<SessionStore>(files, root_);
        const std::string base = networkReachable ? baseURL_ : unreachableBaseURL();
        client = std::make_unique<ZentroviaAPIClient>(QUrl(QString::fromStdString(base)));
        // Positions are kept under the service's key, whichever road the client takes.
        const std::string origin = BuildConfiguration::serviceOriginKey(QUrl(QString::fromStdString(baseURL_)));
        feed = std::make_unique<WordFeedService>(*client, *store, *keychain, origin, options_);
    }

    WordFeedProbe probe() { return WordFeedProbe(*feed); }
    const ZentroviaSessionState& state() const { return *feed->sessionState(); }

    // The state the active pointer names, read from disk.
    std::optional<ZentroviaSessionState> storedState() const
    {
        SessionStore reader(FileManager::standard(), root_);
        return reader.loadExisting();
    }
    // The keychain item of a slot.
    std::optional<std::string> item(const std::string& slot) { return awaitTask(keychain->load(slot)); }

    // Whether the keychain items this harness touched are deleted when it goes (off for a
    // harness that prepares what another process or harness goes on with).
    bool removesItemsOnExit = true;

    ~FeedHarness()
    {
        feed.reset();
        if (removesItemsOnExit) {
            runTask(keychain->removeTouchedItems());
        }
    }

private:
    std::string baseURL_;
    QString root_;
    WordFeedOptions options_;

public:
    std::shared_ptr<FaultyFileManager> files;
    std::unique_ptr<ObservedCredentialStore> keychain;
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<ZentroviaAPIClient> client;
    std::unique_ptr<WordFeedService> feed;
};

// A test on its own fake service, folder and keychain service.
class FeedTest : public ::testing::Test {
protected:
    StatefulZentroviaService service;
    QTemporaryDir root;
    std::unique_ptr<FeedHarness> harness;

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        makeHarness({});
    }

    void makeHarness(WordFeedOptions options)
    {
        harness.reset();
        harness = std::make_unique<FeedHarness>(service.baseURL(), root.path(), uniqueKeychainService(), options);
    }

    WordFeedService& feed() { return *harness->feed; }
    WordFeedProbe probe() { return harness->probe(); }

    // Requests the fake received on one path.
    std::size_t requestsTo(std::string_view path) const { return service.http().requests(path).size(); }
    // The bearer credential of a request ("" without one).
    static std::string bearerOf(const RecordedRequest& request)
    {
        const auto header = request.header("Authorization");
        return header && header->rfind("Bearer ", 0) == 0 ? header->substr(7) : std::string();
    }
};

} // namespace tovrin::test
