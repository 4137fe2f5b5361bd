/*
 * Runs a loopback HTTP server for tests. Every request, on any path and for five methods, goes
 * through one handler: it logs the request, looks up a scripted answer by method and exact path,
 * then shapes the reply from the answer's flags (delay, hang, dropped connection, wrong length,
 * chunks). One mutex guards the routes, the log, the stop flag and the release counter, and the
 * condition variable wakes waiting handlers on release or destruction. The constructor registers
 * handlers, checks the server, binds, then starts the listening thread, in that order.
 */
#include "fakes/FakeZentroviaService.h"

#include "model/HexDigit.h"

#include <httplib.h>

#include <algorithm>
#include <stdexcept>

namespace tovrin::test {

namespace {

// The four-iterator std::equal also compares lengths, so "Host" matches "host" but not "Hosts".
// Each char passes through unsigned char because tolower on a negative char is undefined.
bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Percent-decodes only when both following characters are hex digits. "%2F" becomes "/", while
// "%zz" and a trailing "%4" are copied unchanged.
std::string decodeQueryPart(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexDigitValue(text[i + 1]);
            const int low = hexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // For "%2F": high 2, low 15, giving 2 * 16 + 15 = 47, which is '/'.
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        // A "+" stays a "+": the client never writes a space as "+".
        out.push_back(text[i]);
    }
    return out;
}

// Splits on '&', then at the first '='. For example, "a=1&b&c=x=y" gives (a, "1"), (b, ""), (c,
// "x=y"). A trailing '&' adds no item because the loop stops on the now empty rest, but "a&&b"
// keeps an empty ("", "") pair.
std::vector<std::pair<std::string, std::string>> splitQuery(std::string_view raw)
{
    std::vector<std::pair<std::string, std::string>> items;
    while (!raw.empty()) {
        const auto end = raw.find('&');
        const auto item = raw.substr(0, end);
        const auto equals = item.find('=');
        if (equals == std::string_view::npos) {
            items.emplace_back(decodeQueryPart(item), std::string());
        } else {
            items.emplace_back(decodeQueryPart(item.substr(0, equals)), decodeQueryPart(item.substr(equals + 1)));
        }
        if (end == std::string_view::npos) {
            break;
        }
        raw.remove_prefix(end + 1);
    }
    return items;
}

} // namespace

// Returns the first match when a header repeats, and nullopt when none matches.
std::optional<std::string> RecordedRequest::header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (equalIgnoringCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

JSONValue RecordedRequest::json() const
{
    return JSONValue::parse(body);
}

ScriptedAnswer ScriptedAnswer::envelope(const JSONValue& data, int status)
{
    return json(okEnvelope(data), status);
}

ScriptedAnswer ScriptedAnswer::json(const JSONValue& value, int status)
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = value.dump();
    return answer;
}

// Leaves the body empty, so only the status and the Location header matter.
ScriptedAnswer ScriptedAnswer::redirect(int status, std::string location)
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.headers.emplace_back("Location", std::move(location));
    answer.contentType = "text/plain";
    return answer;
}

JSONValue okEnvelope(const JSONValue& data)
{
    return JSONValue(JSONValue::Object{{"ok", true}, {"data", data}});
}

FakeZentroviaService::FakeZentroviaService()
    : FakeZentroviaService(std::make_unique<httplib::Server>(), "http")
{ }

FakeZentroviaService::FakeZentroviaService(std::unique_ptr<httplib::Server> server, std::string scheme)
    : server_(std::move(server))
    , scheme_(std::move(scheme))
{
    server_->set_tcp_nodelay(true);
    server_->set_keep_alive_max_count(1000);
    // Runs on the server's worker threads. The request is logged before its answer is chosen or
    // waited on, so requests whose answers hang still show up in the log.
    const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
        RecordedRequest recorded;
        recorded.method = request.method;
        recorded.path = request.path;
        // The raw query is cut from the request target, so it stays exactly as sent; only `query`
        // is decoded.
        const auto question = request.target.find('?');
        if (question != std::string::npos) {
            recorded.rawQuery = request.target.substr(question + 1);
            recorded.query = splitQuery(*recorded.rawQuery);
        }
        for (const auto& [name, value] : request.headers) {
            recorded.headers.emplace_back(name, value);
        }
        recorded.body = request.body;
        {
            std::lock_guard lock(mutex_);
            log_.push_back(recorded);
        }

        // answerFor takes the mutex itself, so it is called after the log lock is released.
        const ScriptedAnswer answer = answerFor(recorded);
        // A hanging answer gets no deadline, so waitUntil returns only on release or stop.
        std::optional<std::chrono::steady_clock::time_point> deadline;
        if (!answer.hang) {
            deadline = std::chrono::steady_clock::now() + answer.delay;
        }
        // waitUntil returns true when the deadline passed, which means the answer goes out. With
        // no delay and no hang, the wait is skipped entirely.
        if ((answer.hang || answer.delay.count() > 0) && !waitUntil(deadline)) {
            // Released or stopping: close without an answer.
            response.status = 500;
            response.set_content_provider(
                1, "text/plain", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return;
        }
        response.status = answer.status;
        for (const auto& [name, value] : answer.headers) {
            response.set_header(name, value);
        }
        if (answer.dropConnection) {
            // Announces more than the provider ever writes. For an empty body the length is max(0,
            // 1) + 16 = 17, and the provider fails at once.
            const std::size_t length = std::max<std::size_t>(answer.body.size(), 1) + 16;
            response.set_content_provider(
                length, answer.contentType, [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return;
        }
        if (answer.hangAfterHeaders) {
            // The announced length is at least 1. This way the client expects a body even when the
            // scripted one is empty.
            response.set_content_provider(std::max<std::size_t>(answer.body.size(), 1), answer.contentType,
                [this](std::size_t, std::size_t, httplib::DataSink&) {
                    // Blocks until release or stop, then returns false so no body is sent.
                    waitUntil(std::nullopt);
                    return false;
                });
            return;
        }
        if (answer.announcedLength) {
            // With announcedLength 100 and a 40-byte body, the provider writes 40 bytes at offset
            // 0. Asked again at offset 40, it returns false.
            response.set_content_provider(*answer.announcedLength, answer.contentType,
                [body = answer.body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // The body once; asked for more, the connection closes.
                    return offset == 0 && !body.empty() && sink.write(body.data(), body.size());
                });
            return;
        }
        if (answer.chunked || answer.endless) {
            static constexpr std::size_t chunkSize = 64 * 1024;
            response.set_chunked_content_provider(answer.contentType,
                [this, body = answer.body, endless = answer.endless](std::size_t offset, httplib::DataSink& sink) {
                    // Sends the body in slices of chunkSize, so a 150 KiB body goes out as 64, 64
                    // and 22 KiB chunks.
                    if (offset < body.size()) {
                        const std::size_t size = std::min(chunkSize, body.size() - offset);
                        return sink.write(body.data() + offset, size);
                    }
                    if (!endless) {
                        sink.done();
                        return true;
                    }
                    {
                        // Checked on every filler chunk, so the destructor can end an endless
                        // stream; without a stop, it ends only when a write to a departed client
                        // fails.
                        std::lock_guard lock(mutex_);
                        if (stopping_) {
                            return false;
                        }
                    }
                    static const std::string filler(chunkSize, 'a');
                    return sink.write(filler.data(), filler.size());
                });
            return;
        }
        response.set_content(answer.body, answer.contentType.c_str());
    };
    // Registers the catch-all ".*" pattern for each method, so every path reaches `handle`;
    // exact-path matching happens in answerFor instead.
    for (const char* method : {"GET", "POST", "PUT", "DELETE", "PATCH"}) {
        const std::string pattern = ".*";
        if (std::string_view(method) == "GET") {
            server_->Get(pattern, handle);
        } else if (std::string_view(method) == "POST") {
            server_->Post(pattern, handle);
        } else if (std::string_view(method) == "PUT") {
            server_->Put(pattern, handle);
        } else if (std::string_view(method) == "DELETE") {
            server_->Delete(pattern, handle);
        } else {
            server_->Patch(pattern, handle);
        }
    }
    if (!server_->is_valid()) {
        throw std::runtime_error("fake service: the server cannot serve (certificate or key refused)");
    }
    // Binds to an ephemeral port on loopback; a result of zero or below means no port was bound.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        throw std::runtime_error("fake service: cannot bind a loopback port");
    }
    // The listening loop runs on its own thread, so the constructor returns while the server keeps
    // serving.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Stopping before the loop runs would not reach it; wait until it does.
    while (!server_->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// stopping_ is set under the lock and waiters are woken before stop(), so hanging handlers and
// endless streams end and the join can finish. The server is destroyed only after the join.
FakeZentroviaService::~FakeZentroviaService()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    server_->stop();
    if (thread_.joinable()) {
        thread_.join();
    }
    server_.reset();
}

std::string FakeZentroviaService::origin() const
{
    return scheme_ + "://127.0.0.1:" + std::to_string(port_);
}

std::string FakeZentroviaService::baseURL(std::string_view prefix) const
{
    return origin() + std::string(prefix);
}

void FakeZentroviaService::route(std::string method, std::string path, ScriptedAnswer answer)
{
    routeSequence(std::move(method), std::move(path), {std::move(answer)});
}

// Replaces any earlier script or handler for the same method and path. The last answer of the
// sequence is the one that repeats.
void FakeZentroviaService::routeSequence(std::string method, std::string path, std::vector<ScriptedAnswer> answers)
{
    std::lock_guard lock(mutex_);
    auto& route = routes_[{std::move(method), std::move(path)}];
    route.answers.assign(answers.begin(), answers.end());
    route.handler = nullptr;
}

void FakeZentroviaService::routeHandler(
    std::string method, std::string path, std::function<ScriptedAnswer(const RecordedRequest&)> handler)
{
    std::lock_guard lock(mutex_);
    auto& route = routes_[{std::move(method), std::move(path)}];
    route.answers.clear();
    route.handler = std::move(handler);
}

// An unknown route gets a default answer with status 404 and an empty body. A sequence pops its
// front while more than one answer remains, so [500, 200] yields 500, then 200 forever. A handler
// is copied out and called outside the lock, so it may call back into the service, for example
// requests().
ScriptedAnswer FakeZentroviaService::answerFor(const RecordedRequest& request)
{
    std::function<ScriptedAnswer(const RecordedRequest&)> handler;
    {
        std::lock_guard lock(mutex_);
        const auto it = routes_.find({request.method, request.path});
        if (it == routes_.end()) {
            ScriptedAnswer missing;
            missing.status = 404;
            return missing;
        }
        auto& route = it->second;
        if (!route.handler) {
            if (route.answers.size() > 1) {
                auto answer = std::move(route.answers.front());
                route.answers.pop_front();
                return answer;
            }
            return route.answers.front();
        }
        handler = route.handler;
    }
    return handler(request);
}

// The release generation is captured on entry, so only a releaseHangs call after this point lets
// the wait go. wait_until returns the predicate's value, so negating it gives true only when the
// deadline passed without a release or stop.
bool FakeZentroviaService::waitUntil(std::optional<std::chrono::steady_clock::time_point> deadline)
{
    std::unique_lock lock(mutex_);
    const auto generation = releaseGeneration_;
    const auto released = [&] { return stopping_ || releaseGeneration_ != generation; };
    if (deadline) {
        return !wake_.wait_until(lock, *deadline, released);
    }
    wake_.wait(lock, released);
    return false;
}

// A counter is used rather than a flag, so each release frees only the waits already running;
// hangs that start later still wait.
void FakeZentroviaService::releaseHangs()
{
    {
        std::lock_guard lock(mutex_);
        ++releaseGeneration_;
    }
    wake_.notify_all();
}

// Returns a copy made under the lock, so callers can read it while server threads keep appending.
std::vector<RecordedRequest> FakeZentroviaService::requests() const
{
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<RecordedRequest> FakeZentroviaService::requests(std::string_view path) const
{
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> matching;
    for (const auto& request : log_) {
        if (request.path == path) {
            matching.push_back(request);
        }
    }
    return matching;
}

std::size_t FakeZentroviaService::requestCount() const
{
    std::lock_guard lock(mutex_);
    return log_.size();
}

void FakeZentroviaService::clearLog()
{
    std::lock_guard lock(mutex_);
    log_.clear();
}

} // namespace tovrin::test
