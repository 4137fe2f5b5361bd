#include "client/ClientStartupReporter.h"

#include "client/BuildConfiguration.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <memory>

namespace tovrin {

namespace {

constexpr std::size_t maximumVersionBytes = 32;
constexpr auto startupEventsPath = "/api/zentrovia/client/startup-events";

bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}
bool isLetter(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isLowerHex(char c) noexcept
{
    return isDigit(c) || (c >= 'a' && c <= 'f');
}

bool isClientVersion(std::string_view text) noexcept
{
    if (text.empty() || text.size() > maximumVersionBytes || !isDigit(text.front())) {
        return false;
    }
    for (const char c : text) {
        if (!(isLetter(c) || isDigit(c) || c == '.' || c == '+' || c == '_' || c == '-')) {
            return false;
        }
    }
    return true;
}

// One or more digits, then any number of "." followed by one or more digits.
bool isOSVersion(std::string_view text) noexcept
{
    if (text.empty() || text.size() > maximumVersionBytes) {
        return false;
    }
    bool digitBefore = false;
    for (const char c : text) {
        if (isDigit(c)) {
            digitBefore = true;
        } else if (c == '.' && digitBefore) {
            digitBefore = false;
        } else {
            return false;
        }
    }
    return digitBefore;
}

std::string lowercasedASCII(std::string_view text)
{
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return result;
}

// 8-4-4-4-12 lower-case hex digits, version 4, variant 8, 9, a or b.
bool isVersion4UUID(std::string_view text) noexcept
{
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !isLowerHex(text[i])) {
            return false;
        }
    }
    const char variant = text[19];
    return text[14] == '4' && (variant == '8' || variant == '9' || variant == 'a' || variant == 'b');
}

QCoro::Task<void> report(ClientStartupReporter::SendAction send, ClientStartupEvent event, CancelToken cancel)
{
    try {
        // Detached from the caller: the report begins after the caller's current step.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (cancel.isCancelled()) {
            co_return;
        }
        const std::string text = event.encode().dump();
        if (text.size() > static_cast<std::size_t>(ClientStartupReporter::maximumEventBytes)) {
            co_return;
        }
        co_await send(QByteArray::fromStdString(text));
    } catch (...) {
        // The outcome of the report is never looked at.
    }
}

} // namespace

std::optional<ClientStartupEvent> ClientStartupEvent::make(
    std::string_view version, std::string_view osVersion, Date startedAt, std::string_view eventID)
{
    if (!isClientVersion(version) || !isOSVersion(osVersion)) {
        return std::nullopt;
    }
    std::string id = lowercasedASCII(eventID);
    if (!isVersion4UUID(id)) {
        return std::nullopt;
    }
    ClientStartupEvent event;
    event.eventID = std::move(id);
    event.startedAt = startedAt;
    event.platform = BuildConfiguration::platform();
    event.clientVersion = std::string(version);
    event.osVersion = std::string(osVersion);
    return event;
}

JSONValue ClientStartupEvent::encode() const
{
    return JSONValue(JSONValue::Object{
        {"schema_version", schemaVersion},
        {"event_id", eventID},
        {"started_at", formatInternetDateTime(startedAt)},
        {"platform", platform},
        {"client_version", clientVersion},
        {"os_version", osVersion},
        {"startup_result", startupResult},
        {"webview2_status", webview2Status},
    });
}

ClientStartupHTTP::Configuration ClientStartupHTTP::configuration()
{
    Configuration configuration;
    configuration.endpoint = QUrl(
        BuildConfiguration::productionWebOrigin().toString(QUrl::FullyEncoded) + QLatin1String(startupEventsPath));
    return configuration;
}

QCoro::Task<void> ClientStartupHTTP::send(QByteArray bytes, Configuration configuration)
{
    try {
        // A manager of its own for this one send: no cache, its credentials and connections
        // gone with it.
        auto manager = std::make_unique<QNetworkAccessManager>();
        manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);

        QNetworkRequest request(configuration.endpoint);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.setTransferTimeout(static_cast<int>(configuration.requestTimeout.count()));

        QNetworkReply* reply = manager->post(request, bytes);
        // The body is never read: keep Qt from buffering more than a little of it.
        reply->setReadBufferSize(1);

        // Ends at the answer's head, at the end of the reply (an error, a refused login
        // challenge) or at the resource bound, whichever comes first. The timer's zero restart
        // resumes this task from the event loop rather than from inside the reply's signal.
        QTimer done;
        done.setSingleShot(true);
        done.start(configuration.resourceTimeout);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &done, [&done] { done.start(0); });
        QObject::connect(reply, &QNetworkReply::finished, &done, [&done] { done.start(0); });
        co_await done;

        QObject::disconnect(reply, nullptr, &done, nullptr);
        reply->abort();
        // Resumed from the timer, not from the manager: the manager can go at once, with the
        // reply (its child) and its connections.
        manager.reset();
    } catch (...) {
        // Swallowed: the report is simply lost.
    }
}

ClientStartupReporter::ClientStartupReporter()
    : send(
        [](QByteArray bytes) { return ClientStartupHTTP::send(std::move(bytes), ClientStartupHTTP::configuration()); })
{ }

std::optional<QCoro::Task<void>> ClientStartupReporter::submit(
    std::optional<ClientStartupEvent> event, CancelToken cancel) const
{
    if (!isEnabled || !event || !send) {
        return std::nullopt;
    }
    return report(send, std::move(*event), std::move(cancel));
}

} // namespace tovrin
