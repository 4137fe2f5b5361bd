#pragma once

#include "model/JSONValue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace tovrin::test {

// What the fake service received, as it arrived.
struct RecordedRequest {
    std::string method;
    std::string path;
    // The query exactly as written in the request line (none without a "?"), and its decoded
    // items in order.
    std::optional<std::string> rawQuery;
    std::vector<std::pair<std::string, std::string>> query;
    // Header names as received; look them up with `header`, which ignores case.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::optional<std::string> header(std::string_view name) const;
    // The body as JSON; throws when it is none.
    JSONValue json() const;
};

// One scripted answer.
struct ScriptedAnswer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string contentType = "application/json";
    // Waits this long before answering.
    std::chrono::milliseconds delay{0};
    // Never answers, until `releaseHangs()` or the service stops.
    bool hang = false;
    // Sends the status line and headers, then closes the connection before the body.
    bool dropConnection = false;
    // Announces this Content-Length in place of the body's own, sends the body, then closes
    // the connection when the body is shorter.
    std::optional<std::size_t> announcedLength;
    // Sends the body in chunks, without a Content-Length.
    bool chunked = false;
    // Sends the body as the first chunk, then chunks of "a" without end, until the client
    // goes away or the service stops.
    bool endless = false;
    // Sends the status line and headers (announcing the body's length), then waits as `hang`
    // does and closes the connection without sending the body.
    bool hangAfterHeaders = false;

    // {"ok": true, "data": data}
    static ScriptedAnswer envelope(const JSONValue& data, int status = 200);
    // The value itself as the body.
    static ScriptedAnswer json(const JSONValue& value, int status = 200);
    // A redirect to the given absolute or relative location.
    static ScriptedAnswer redirect(int status, std::string location);
};

// An HTTP server on 127.0.0.1 with an ephemeral port, serving scripted answers per route
// from its own threads, and logging every request. Routes are matched by method and exact
// path; a route without a script answers 404 with an empty body.
class FakeZentroviaService {
public:
    FakeZentroviaService();
    ~FakeZentroviaService();
    FakeZentroviaService(const FakeZentroviaService&) = delete;
    FakeZentroviaService& operator=(const FakeZentroviaService&) = delete;

    int port() const noexcept { return port_; }
    // "http://127.0.0.1:<port>" ("https://…" for a secure fake)
    std::string origin() const;
    // The origin followed by the prefix ("/api" gives "http://127.0.0.1:<port>/api").
    std::string baseURL(std::string_view prefix = "/api") const;

    // The same answer for every request to the route.
    void route(std::string method, std::string path, ScriptedAnswer answer);
    // Answers in turn; the last one repeats.
    void routeSequence(std::string method, std::string path, std::vector<ScriptedAnswer> answers);
    // An answer computed from each request (runs on a server thread).
    void routeHandler(
        std::string method, std::string path, std::function<ScriptedAnswer(const RecordedRequest&)> handler);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(std::string_view path) const;
    std::size_t requestCount() const;
    void clearLog();

    // Lets every hanging answer go (they then close their connection without answering).
    void releaseHangs();

protected:
    // Serves through `server` (an httplib::SSLServer for https) under `scheme`.
    FakeZentroviaService(std::unique_ptr<httplib::Server> server, std::string scheme);

private:
    struct Route {
        std::deque<ScriptedAnswer> answers;
        std::function<ScriptedAnswer(const RecordedRequest&)> handler;
    };

    ScriptedAnswer answerFor(const RecordedRequest& request);
    // Waits until the deadline, the release of hangs or the stop; true when the deadline passed.
    bool waitUntil(std::optional<std::chrono::steady_clock::time_point> deadline);

    std::unique_ptr<httplib::Server> server_;
    std::string scheme_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::uint64_t releaseGeneration_ = 0;
    std::map<std::pair<std::string, std::string>, Route> routes_;
    std::vector<RecordedRequest> log_;
};

// {"ok": true, "data": data} (valid answers themselves: fakes/ServicePayloads.h).
JSONValue okEnvelope(const JSONValue& data);

} // namespace tovrin::test
