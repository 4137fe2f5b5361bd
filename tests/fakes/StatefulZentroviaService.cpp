/*
 * Runs a fake service whose answers depend on state it keeps: credentials issued by anonymous
 * sessions or granted by tests, revocations, batch size, selection revision and a count of
 * bootstraps. Each request on the session, registration, batch and progress routes goes through
 * handle. handle asks an optional hook, pops a queued fault for the path, serves the request, and
 * may then block on a queued AnswerGate until a test opens it. State sits behind mutex_. The hook
 * runs outside the lock, and a gate holds outside it, so a held answer does not lock out the test
 * or other requests.
 */
#include "fakes/StatefulZentroviaService.h"

#include "fakes/ServicePayloads.h"
#include "testsupport/BatchFixtures.h"

#include "model/KVTBatchResponse.h"
#include "model/KVTProgress.h"

#include <QEventLoop>
#include <QTimer>

#include <charconv>

namespace tovrin::test {

namespace {

// The number n of an item id made by `itemID(n)`; none for any other id.
std::optional<int> itemNumber(const std::string& id)
{
    // Accepts only 20-character ids that start with "item" and whose other 16 characters parse as
    // a whole number; "item0000000000000042" gives 42.
    if (id.size() != 20 || id.rfind("item", 0) != 0) {
        return std::nullopt;
    }
    int number = 0;
    const auto [end, error] = std::from_chars(id.data() + 4, id.data() + id.size(), number);
    // A trailing non-digit leaves end short of the string's end, and a number too large for int
    // sets error; both give none.
    if (error != std::errc() || end != id.data() + id.size()) {
        return std::nullopt;
    }
    return number;
}

std::optional<std::string> textMember(const JSONValue& object, const char* key)
{
    // A missing member and a member that is not a string both give none.
    const JSONValue* member = object.find(key);
    if (!member || !member->asString()) {
        return std::nullopt;
    }
    return *member->asString();
}

ScriptedAnswer badRequest()
{
    ScriptedAnswer answer = ScriptedAnswer::json(
        JSONValue(JSONValue::Object{{"ok", false}, {"code", "BAD_REQUEST"}, {"message", "请求无效。"}}), 400);
    return answer;
}

} // namespace

// --- AnswerGate ---

void AnswerGate::open()
{
    std::lock_guard lock(mutex_);
    // opened_ never goes back to false, so a hold that starts after open returns at once.
    opened_ = true;
    changed_.notify_all();
}

bool AnswerGate::isHolding() const
{
    std::lock_guard lock(mutex_);
    return holding_;
}

bool AnswerGate::waitUntilHolding(std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!isHolding()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // The client's request leaves through this thread's event loop: keep it turning.
        QEventLoop loop;
        // A 1 ms timer quits the nested loop, so each round handles pending events and then checks
        // holding_ again.
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void AnswerGate::hold()
{
    std::unique_lock lock(mutex_);
    // holding_ is true only while a server thread is blocked in this wait, which is what
    // waitUntilHolding watches; the wait releases mutex_ so that open can take it.
    holding_ = true;
    changed_.wait(lock, [this] { return opened_; });
    holding_ = false;
}

// --- StatefulZentroviaService ---

StatefulZentroviaService::StatefulZentroviaService()
{
    // Each handler captures its own path, which handle uses to pick that path's fault and gate
    // queues.
    for (const char* path : {anonymousSessionPath, registerDevicePath, batchPath, progressPath}) {
        const std::string route = path;
        http_.routeHandler(
            "POST", route, [this, route](const RecordedRequest& request) { return handle(route, request); });
    }
    installAccountRoutes();
}

StatefulZentroviaService::~StatefulZentroviaService()
{
    std::vector<std::shared_ptr<AnswerGate>> gates;
    {
        std::lock_guard lock(mutex_);
        // allGates_ keeps every gate ever handed out, including those already taken from their
        // queues, so every answer still held is released.
        gates = allGates_;
    }
    // Held answers go, so that the server's threads can end.
    for (const auto& gate : gates) {
        gate->open();
    }
}

bool StatefulZentroviaService::accepts(const std::string& credential) const
{
    std::lock_guard lock(mutex_);
    const auto it = credentials_.find(credential);
    return it != credentials_.end() && it->second.live;
}

std::vector<std::string> StatefulZentroviaService::liveCredentials() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> live;
    for (const std::string& credential : issued_) {
        // issued_ holds each credential once, in order of first issue, and every entry has a
        // record, so at cannot fail.
        if (credentials_.at(credential).live) {
            live.push_back(credential);
        }
    }
    return live;
}

std::string StatefulZentroviaService::deviceOf(const std::string& credential) const
{
    std::lock_guard lock(mutex_);
    const auto it = credentials_.find(credential);
    // An unknown credential gives an empty string.
    return it == credentials_.end() ? std::string() : it->second.deviceID;
}

void StatefulZentroviaService::revoke(const std::string& credential)
{
    std::lock_guard lock(mutex_);
    if (const auto it = credentials_.find(credential); it != credentials_.end()) {
        // Revoking keeps the record, so deviceOf still answers, and grant or a new session with
        // the same credential makes it live again.
        it->second.live = false;
    }
}

void StatefulZentroviaService::revokeAll()
{
    std::lock_guard lock(mutex_);
    for (auto& [credential, record] : credentials_) {
        record.live = false;
    }
}

void StatefulZentroviaService::grant(const std::string& credential, const std::string& deviceID)
{
    std::lock_guard lock(mutex_);
    // Only a new credential is appended to issued_; granting it again just replaces its device and
    // makes it live.
    if (!credentials_.contains(credential)) {
        issued_.push_back(credential);
    }
    credentials_[credential] = {deviceID, true};
}

void StatefulZentroviaService::setBatchSize(int count)
{
    std::lock_guard lock(mutex_);
    batchSize_ = count;
}

void StatefulZentroviaService::setSelectionRevision(std::int64_t revision)
{
    std::lock_guard lock(mutex_);
    selectionRevision_ = revision;
}

void StatefulZentroviaService::setEchoedCredential(std::optional<std::string> credential)
{
    std::lock_guard lock(mutex_);
    echoedCredential_ = std::move(credential);
}

void StatefulZentroviaService::setReplayStartsElsewhere(bool elsewhere)
{
    std::lock_guard lock(mutex_);
    replayStartsElsewhere_ = elsewhere;
}

void StatefulZentroviaService::failNext(const std::string& path, ServiceFault fault, int count)
{
    std::lock_guard lock(mutex_);
    auto& queue = faults_[path];
    // Queues count faults; count 2 fails the next two requests on that path, and a count of 0 or
    // less queues nothing.
    for (int i = 0; i < count; ++i) {
        queue.push_back(fault);
    }
}

std::shared_ptr<AnswerGate> StatefulZentroviaService::holdNext(const std::string& path)
{
    // Each call queues one gate for the next request on path that finds no earlier gate queued
    // ahead of it.
    auto gate = std::make_shared<AnswerGate>();
    std::lock_guard lock(mutex_);
    gates_[path].push_back(gate);
    allGates_.push_back(gate);
    return gate;
}

void StatefulZentroviaService::setRequestHook(RequestHook hook)
{
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

ScriptedAnswer StatefulZentroviaService::failure(const ServiceFault& fault)
{
    // code and Retry-After are added only when the fault sets them.
    JSONValue::Object body{{"ok", false}, {"message", fault.message}};
    if (fault.code) {
        body.emplace("code", *fault.code);
    }
    ScriptedAnswer answer = ScriptedAnswer::json(JSONValue(std::move(body)), fault.status);
    if (fault.retryAfter) {
        answer.headers.emplace_back("Retry-After", *fault.retryAfter);
    }
    return answer;
}

ScriptedAnswer StatefulZentroviaService::handle(const std::string& path, const RecordedRequest& request)
{
    RequestHook hook;
    {
        std::lock_guard lock(mutex_);
        hook = hook_;
    }
    // A hook that returns false on arrival drops the request: no fault is popped, nothing is
    // served, and the answer is a failure with a default ServiceFault apart from its message.
    if (hook && !hook(request, RequestPhase::arrived)) {
        ServiceFault lost;
        lost.message = "请求已丢失。";
        return failure(lost);
    }

    std::optional<ServiceFault> fault;
    {
        std::lock_guard lock(mutex_);
        // faults_[path] creates an empty queue for a path seen for the first time; each request
        // uses at most one fault.
        if (auto& queue = faults_[path]; !queue.empty()) {
            fault = queue.front();
            queue.pop_front();
        }
    }
    ScriptedAnswer answer;
    // A fault before serving answers without touching state. afterServing lets the request take
    // effect first (a credential issued, a bootstrap counted) and then replaces its answer with
    // the failure.
    if (fault && !fault->afterServing) {
        answer = failure(*fault);
    } else {
        answer = serve(path, request);
        if (hook) {
            hook(request, RequestPhase::served);
        }
        if (fault) {
            answer = failure(*fault);
        }
    }

    std::shared_ptr<AnswerGate> gate;
    {
        std::lock_guard lock(mutex_);
        // The gate is taken after the answer is built, so the request's effects are already in
        // place while its answer is held.
        if (auto& queue = gates_[path]; !queue.empty()) {
            gate = queue.front();
            queue.pop_front();
        }
    }
    if (gate) {
        // Blocks this server thread until the test opens the gate.
        gate->hold();
    }
    return answer;
}

ScriptedAnswer StatefulZentroviaService::serve(const std::string& path, const RecordedRequest& request)
{
    // Account routes are tried first, and a path serveAccount does not answer falls through to the
    // checks below.
    if (auto answer = serveAccount(path, request)) {
        return std::move(*answer);
    }
    if (path == anonymousSessionPath) {
        return serveAnonymousSession(request);
    }
    // Anonymous sessions need no credential; every other route here checks the bearer credential
    // first.
    if (!isAuthorized(request)) {
        ServiceFault rejected;
        rejected.status = 401;
        rejected.code = "DESKTOP_CREDENTIAL_INVALID";
        rejected.message = "桌面凭证无效。";
        return failure(rejected);
    }
    if (path == registerDevicePath) {
        return serveRegistration(request);
    }
    if (path == batchPath) {
        return serveBatch(request);
    }
    // Progress is the one remaining route handled here.
    return serveProgress(request);
}

bool StatefulZentroviaService::isAuthorized(const RecordedRequest& request) const
{
    const auto authorization = request.header("Authorization");
    const std::string prefix = "Bearer ";
    // The header must start with "Bearer " exactly, and the rest must be a credential that was
    // issued and is still live.
    if (!authorization || authorization->rfind(prefix, 0) != 0) {
        return false;
    }
    return accepts(authorization->substr(prefix.size()));
}

ScriptedAnswer StatefulZentroviaService::serveAnonymousSession(const RecordedRequest& request)
{
    const auto body = JSONValue::tryParse(request.body);
    const auto deviceID = body ? textMember(*body, "device_id") : std::nullopt;
    const auto credential = body ? textMember(*body, "credential") : std::nullopt;
    // Both ids must be strings, and the credential must be exactly 64 characters.
    if (!deviceID || !credential || credential->size() != 64) {
        return badRequest();
    }
    std::string echoed;
    {
        std::lock_guard lock(mutex_);
        if (!credentials_.contains(*credential)) {
            issued_.push_back(*credential);
        }
        credentials_[*credential] = {*deviceID, true};
        // An echoed credential set by the test is returned in place of the client's own, while the
        // client's own is the one recorded as live.
        echoed = echoedCredential_.value_or(*credential);
    }
    return ScriptedAnswer::envelope(JSONValue(JSONValue::Object{{"token", echoed}}));
}

ScriptedAnswer StatefulZentroviaService::serveRegistration(const RecordedRequest& request)
{
    const auto body = JSONValue::tryParse(request.body);
    if (!body || !textMember(*body, "device_id")) {
        return badRequest();
    }
    return ScriptedAnswer::envelope(JSONValue(JSONValue::Object{{"registered", true}}));
}

ScriptedAnswer StatefulZentroviaService::serveBatch(const RecordedRequest& request)
{
    const auto body = JSONValue::tryParse(request.body);
    const auto requestID = body ? textMember(*body, "request_id") : std::nullopt;
    if (!requestID) {
        return badRequest();
    }
    const JSONValue* revision = body->find("selection_revision");
    const auto nextItem = textMember(*body, "next_item_id");

    KVTBatchResponse response;
    {
        std::lock_guard lock(mutex_);
        // A missing or null revision skips the check; any other revision that differs from the
        // current one gets a 409.
        if (revision && !revision->isNull() && revision->asInteger() != selectionRevision_) {
            ServiceFault changed;
            changed.status = 409;
            changed.code = "KVT_SELECTION_CHANGED";
            changed.message = "学习范围已变化。";
            return failure(changed);
        }
        int first = 0;
        // A readable next_item_id continues at that item, or one past it when
        // replayStartsElsewhere_ is set; a missing or unreadable one counts as a bootstrap.
        if (const auto number = nextItem ? itemNumber(*nextItem) : std::nullopt) {
            first = *number + (replayStartsElsewhere_ ? 1 : 0);
        } else {
            // A bootstrap starts a run of items of its own.
            first = 1 + 1000 * bootstraps_;
            ++bootstraps_;
        }
        response = batchAnswer(*requestID, batchSize_, selectionRevision_, first);
        if (batchSize_ > 0) {
            // Replaces batchAnswer's fixed next id; first 1001 and size 3 give items 1001 to 1003
            // and next itemID(1004).
            response.nextItemID = itemID(first + batchSize_);
        }
        if (decorateItem_) {
            for (KVTBatchItem& item : response.batchItems) {
                // The decorator runs while mutex_ is held.
                decorateItem_(item);
            }
        }
    }
    return ScriptedAnswer::envelope(response.encode());
}

void StatefulZentroviaService::setItemDecorator(std::function<void(KVTBatchItem&)> decorate)
{
    std::lock_guard lock(mutex_);
    decorateItem_ = std::move(decorate);
}

ScriptedAnswer StatefulZentroviaService::serveProgress(const RecordedRequest& request)
{
    const auto body = JSONValue::tryParse(request.body);
    const auto report = body ? KVTProgressRequest::decode(*body) : std::nullopt;
    if (!report) {
        return badRequest();
    }
    // Progress is acknowledged without changing any state.
    return ScriptedAnswer::envelope(progressAnswer(*report).encode());
}

} // namespace tovrin::test
