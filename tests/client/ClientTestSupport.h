/*
 * Provides a gtest fixture that builds a ZentroviaAPIClient on a fake service's /api base. The
 * client's session clock reads the clockNow field, so tests move time by assigning it. Tests build
 * requests with request() and run them to completion through send(), which returns the task's
 * outcome.
 */
#pragma once

#include "client/TransportError.h"
#include "client/ZentroviaAPIClient.h"
#include "fakes/FakeZentroviaService.h"
#include "fakes/TaskRunner.h"

#include <gtest/gtest.h>

#include <memory>

namespace tovrin::test {

// A client on a fake service, with a clock that only moves when the test moves it.
class ClientOnFakeService : public ::testing::Test {
protected:
    test::FakeZentroviaService service;
    Date clockNow = Date(std::chrono::seconds(1'800'000'000));

    ZentroviaSessionOptions sessionOptions()
    {
        ZentroviaSessionOptions options;
        // The clock captures this and reads clockNow at each call, so a change made later in a
        // test is seen by the client.
        options.clock = [this] { return clockNow; };
        return options;
    }

    std::unique_ptr<ZentroviaAPIClient> makeClient(const std::string& base, ZentroviaSessionOptions options)
    {
        return std::make_unique<ZentroviaAPIClient>(QUrl(QString::fromStdString(base)), std::move(options));
    }

    // Declared after service and clockNow, so both are initialised before this member uses them.
    std::unique_ptr<ZentroviaAPIClient> client = makeClient(service.baseURL("/api"), sessionOptions());

    test::TaskOutcome<JSONValue> send(ZentroviaRequest request)
    {
        return test::runTask(client->sendJSON(std::move(request)));
    }

    static ZentroviaRequest request(
        std::string method, std::string path, std::optional<std::string> credential = std::nullopt)
    {
        ZentroviaRequest r;
        r.method = std::move(method);
        r.path = std::move(path);
        r.credential = std::move(credential);
        return r;
    }
};

} // namespace tovrin::test
