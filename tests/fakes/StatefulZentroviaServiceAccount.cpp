// The stateful service's accounts, allocations and pages: login codes and their exchange,
// logout (revocation), bootstrap and next-words answers, allocation snapshots, one-time web
// tickets and the inbox they authorise, home data, the settings console, floating settings
// and the update check.

#include "fakes/StatefulZentroviaService.h"

#include "fakes/ServicePayloads.h"

#include <string>

namespace tovrin::test {

namespace {

// Reads a string member of a JSON object. A missing key, or one holding a non-string such as a
// number, gives none, so the callers treat both as a bad request.
std::optional<std::string> textOf(const JSONValue& object, const char* key)
{
    const JSONValue* member = object.find(key);
    if (!member || !member->asString()) {
        return std::nullopt;
    }
    return *member->asString();
}

ScriptedAnswer refusal(int status, const char* code, const char* message)
{
    return ScriptedAnswer::json(
        JSONValue(JSONValue::Object{{"ok", false}, {"code", code}, {"message", message}}), status);
}

} // namespace

// Registers each account, allocation and page path with the HTTP server under its one method, so a
// request to any of them enters handle() with its path, as the other routes do. The route text is
// copied into a std::string that the lambda captures by value and hands to handle() as the path
// serveAccount compares against.
void StatefulZentroviaService::installAccountRoutes()
{
    const std::pair<const char*, const char*> routes[] = {
        {"POST", authCallbackPath},
        {"POST", logoutPath},
        {"GET", bootstrapPath},
        {"POST", nextWordsPath},
        {"POST", playbackSnapshotPath},
        {"POST", webTicketPath},
        {"POST", inboxPath},
        {"GET", homePath},
        {"GET", settingsConsolePath},
        {"POST", floatingSettingsPath},
        {"POST", updateCheckPath},
    };
    for (const auto& [method, path] : routes) {
        const std::string route = path;
        http_.routeHandler(
            method, route, [this, route](const RecordedRequest& request) { return handle(route, request); });
    }
}

void StatefulZentroviaService::addLoginCode(const std::string& code, const std::string& account)
{
    std::lock_guard lock(mutex_);
    // A code added again for another account replaces the earlier one. Each code is erased by its
    // first successful exchange in serveLogin.
    loginCodes_[code] = account;
}

std::string StatefulZentroviaService::accountOf(const std::string& credential) const
{
    std::lock_guard lock(mutex_);
    const auto it = credentials_.find(credential);
    // A revoked credential still answers its account, because revocation only clears the live flag
    // of the record.
    return it == credentials_.end() ? std::string() : it->second.account;
}

void StatefulZentroviaService::grantAccount(
    const std::string& credential, const std::string& deviceID, const std::string& account)
{
    std::lock_guard lock(mutex_);
    // issued_ keeps the hand-out order without duplicates. Granting an existing credential again
    // overwrites its record, which makes a revoked one live again, but keeps its first place in
    // issued_.
    if (!credentials_.contains(credential)) {
        issued_.push_back(credential);
    }
    credentials_[credential] = {deviceID, true, account};
}

void StatefulZentroviaService::setEchoedLoginCredential(std::optional<std::string> credential)
{
    std::lock_guard lock(mutex_);
    echoedLoginCredential_ = std::move(credential);
}

void StatefulZentroviaService::setBootstrapAnswer(JSONValue answer)
{
    std::lock_guard lock(mutex_);
    bootstrapAnswer_ = std::move(answer);
}

void StatefulZentroviaService::setNextWordsAnswer(JSONValue answer)
{
    std::lock_guard lock(mutex_);
    nextWordsAnswer_ = std::move(answer);
}

void StatefulZentroviaService::setTicketText(std::optional<std::string> text)
{
    std::lock_guard lock(mutex_);
    ticketText_ = std::move(text);
}

void StatefulZentroviaService::setInboxAnswer(std::optional<JSONValue> answer)
{
    std::lock_guard lock(mutex_);
    inboxAnswer_ = std::move(answer);
}

void StatefulZentroviaService::setHomeData(std::optional<JSONValue> answer)
{
    std::lock_guard lock(mutex_);
    homeData_ = std::move(answer);
}

std::string StatefulZentroviaService::bearerOf(const RecordedRequest& request)
{
    const auto authorization = request.header("Authorization");
    const std::string prefix = "Bearer ";
    if (!authorization || authorization->rfind(prefix, 0) != 0) {
        return {};
    }
    return authorization->substr(prefix.size());
}

ScriptedAnswer StatefulZentroviaService::rejectedCredential()
{
    return refusal(401, "DESKTOP_CREDENTIAL_INVALID", "桌面凭证无效。");
}

std::optional<ScriptedAnswer> StatefulZentroviaService::serveAccount(
    const std::string& path, const RecordedRequest& request)
{
    // Authorised by a ticket, or open to anyone: no bearer is required.
    if (path == inboxPath) {
        return serveInbox(request);
    }
    if (path == updateCheckPath) {
        return serveUpdateCheck(request);
    }
    // Any other path gives nullopt and leaves the answer to the caller. Every path in this list
    // must pass the bearer check below.
    const bool known = path == authCallbackPath || path == logoutPath || path == bootstrapPath || path == nextWordsPath
        || path == playbackSnapshotPath || path == webTicketPath || path == homePath || path == settingsConsolePath
        || path == floatingSettingsPath;
    if (!known) {
        return std::nullopt;
    }
    if (!isAuthorized(request)) {
        return rejectedCredential();
    }
    // The login, logout and ticket handlers lock mutex_ themselves, so they are dispatched before
    // the lock below. std::mutex is not recursive, and locking it twice on one thread is
    // undefined.
    if (path == authCallbackPath) {
        return serveLogin(request);
    }
    if (path == logoutPath) {
        return serveLogout(request);
    }
    if (path == webTicketPath) {
        return serveWebTicket(request);
    }

    std::lock_guard lock(mutex_);
    if (path == bootstrapPath) {
        return ScriptedAnswer::envelope(bootstrapAnswer_);
    }
    if (path == nextWordsPath) {
        return ScriptedAnswer::envelope(nextWordsAnswer_);
    }
    if (path == playbackSnapshotPath) {
        return ScriptedAnswer::envelope(JSONValue(JSONValue::Object{{"accepted", true}}));
    }
    if (path == homePath) {
        if (homeData_) {
            return ScriptedAnswer::envelope(*homeData_);
        }
        // With no home data set, signed_in is true only when the bearer's record names an account,
        // as one from grantAccount or a login exchange does.
        const auto record = credentials_.find(bearerOf(request));
        const bool signedIn = record != credentials_.end() && !record->second.account.empty();
        return ScriptedAnswer::envelope(
            JSONValue(JSONValue::Object{{"account", JSONValue(JSONValue::Object{{"signed_in", signedIn}})}}));
    }
    if (path == settingsConsolePath) {
        JSONValue::Object query;
        for (const auto& [name, value] : request.query) {
            query.emplace(name, value);
        }
        return ScriptedAnswer::envelope(JSONValue(JSONValue::Object{{"query", JSONValue(std::move(query))}}));
    }
    // The floating settings: the saved value comes back.
    const auto body = JSONValue::tryParse(request.body);
    // A body that does not parse comes back as a default JSONValue under "saved" rather than
    // failing.
    return ScriptedAnswer::envelope(JSONValue(JSONValue::Object{{"saved", body ? *body : JSONValue()}}));
}

ScriptedAnswer StatefulZentroviaService::serveLogin(const RecordedRequest& request)
{
    const auto body = JSONValue::tryParse(request.body);
    const auto code = body ? textOf(*body, "code") : std::nullopt;
    const auto candidate = body ? textOf(*body, "credential") : std::nullopt;
    // A missing field, a body that is not JSON, or a candidate of any length other than 64 (e.g.
    // 63) is refused with 400 before the lock is taken and before any code is spent.
    if (!code || !candidate || candidate->size() != 64) {
        return refusal(400, "BAD_REQUEST", "请求无效。");
    }
    std::lock_guard lock(mutex_);
    const auto found = loginCodes_.find(*code);
    if (found == loginCodes_.end()) {
        return refusal(400, "AUTH_CODE_INVALID", "登录码无效或已使用。");
    }
    const std::string account = found->second;
    // The code is erased before the credential is made, so it works once: a second exchange with
    // it gets AUTH_CODE_INVALID.
    loginCodes_.erase(found);
    // The new credential is bound to the bearer's device, not to anything in the body. The bearer
    // itself stays live.
    const std::string deviceID = credentials_.at(bearerOf(request)).deviceID;
    if (!credentials_.contains(*candidate)) {
        issued_.push_back(*candidate);
    }
    credentials_[*candidate] = {deviceID, true, account};
    // When setEchoedLoginCredential set an override, the client is told that text while the
    // service stores the candidate.
    return ScriptedAnswer::envelope(
        JSONValue(JSONValue::Object{{"token", echoedLoginCredential_.value_or(*candidate)}}));
}

ScriptedAnswer StatefulZentroviaService::serveLogout(const RecordedRequest& request)
{
    std::lock_guard lock(mutex_);
    // Only the bearer's live flag is cleared. Its record stays, so accountOf still answers for it.
    credentials_.at(bearerOf(request)).live = false;
    return ScriptedAnswer::envelope(JSONValue(JSONValue::Object{{"logged_out", true}}));
}

ScriptedAnswer StatefulZentroviaService::serveWebTicket(const RecordedRequest& request)
{
    const auto body = JSONValue::tryParse(request.body);
    const auto deviceID = body ? textOf(*body, "device_id") : std::nullopt;
    const auto target = body ? textOf(*body, "target") : std::nullopt;
    // The ticket is bound to the body's device_id, which is not compared with the bearer's device.
    if (!deviceID || !target) {
        return refusal(400, "BAD_REQUEST", "请求无效。");
    }
    std::lock_guard lock(mutex_);
    ++ticketsIssued_;
    // The n-th ticket defaults to "tk<n>+/=", e.g. "tk3+/=" for the third. With setTicketText
    // every ticket has the same text, so each issue overwrites the record and makes that text good
    // once more.
    const std::string ticket = ticketText_.value_or("tk" + std::to_string(ticketsIssued_) + "+/=");
    tickets_[ticket] = {*deviceID, false};
    return ScriptedAnswer::envelope(
        JSONValue(JSONValue::Object{{"ticket", ticket}, {"expires_at", "2026-12-14T09:05:00Z"}, {"target", *target}}));
}

ScriptedAnswer StatefulZentroviaService::serveInbox(const RecordedRequest& request)
{
    const auto ticket = request.header("X-Zentrovia-Ticket");
    const auto deviceID = request.header("X-Device-Id");
    std::lock_guard lock(mutex_);
    const auto found = ticket ? tickets_.find(*ticket) : tickets_.end();
    // A ticket passes only when it was issued, is unused, and was made for the device named in
    // X-Device-Id. A missing ticket or device header is refused with 401.
    if (found == tickets_.end() || found->second.used || !deviceID || found->second.deviceID != *deviceID) {
        return refusal(401, "WEB_TICKET_INVALID", "网页票据无效。");
    }
    // The ticket is marked used before the answer is chosen, so a scripted inbox answer spends it
    // too.
    found->second.used = true;
    if (inboxAnswer_) {
        return ScriptedAnswer::envelope(*inboxAnswer_);
    }
    // Default item ids count on from 7000: the first accepted capture answers itemID(7001), the
    // second itemID(7002).
    ++inboxItems_;
    return ScriptedAnswer::envelope(
        JSONValue(JSONValue::Object{{"item", JSONValue(JSONValue::Object{{"item_id", itemID(7000 + inboxItems_)}})}}));
}

ScriptedAnswer StatefulZentroviaService::serveUpdateCheck(const RecordedRequest& request)
{
    // Without a bearer the check is anonymous; a bearer that is not live is refused.
    if (request.header("Authorization") && !isAuthorized(request)) {
        return rejectedCredential();
    }
    return ScriptedAnswer::envelope(JSONValue(JSONValue::Object{{"update_available", false}}));
}

} // namespace tovrin::test
