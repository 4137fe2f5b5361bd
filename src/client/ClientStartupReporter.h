#pragma once

#include "model/DateTime.h"
#include "model/JSONValue.h"
#include "support/CancelToken.h"

#include <QByteArray>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tovrin {

// The one event a launch sends to tell the service that the client has started.
struct ClientStartupEvent {
    std::int64_t schemaVersion = 1;
    // Lower-case version-4 UUID text.
    std::string eventID;
    Date startedAt;
    std::string platform;
    std::string clientVersion;
    std::string osVersion;
    std::string startupResult = "ready";
    std::string webview2Status = "not_applicable";

    // The event, or none when a check fails: the version is at most 32 bytes, a digit
    // followed by letters, digits and ".+_-"; the OS version at most 32 bytes of
    // dot-separated decimal numbers; the id a version-4 UUID (either case; kept lower-case).
    static std::optional<ClientStartupEvent> make(
        std::string_view version, std::string_view osVersion, Date startedAt, std::string_view eventID);

    // The JSON object sent to the service.
    JSONValue encode() const;
};

// The sender of the startup event: its own short-lived network access, separate from the
// service client (no client header, no credential), with no cookies, no cache and no
// redirects. It waits for the answer's head only and never reads its body or status.
class ClientStartupHTTP {
public:
    ClientStartupHTTP() = delete;

    struct Configuration {
        QUrl endpoint;
        // Longest pause between two transfers of data.
        std::chrono::milliseconds requestTimeout{std::chrono::seconds(3)};
        // Bound of the whole exchange.
        std::chrono::milliseconds resourceTimeout{std::chrono::seconds(3)};
    };

    // The production endpoint "<production web origin>/api/zentrovia/client/startup-events",
    // bounded by 3 s.
    static Configuration configuration();

    // Posts the bytes as JSON. Ends at once when `cancel` is cancelled. Never throws: every
    // failure is swallowed.
    static QCoro::Task<void> send(QByteArray bytes, Configuration configuration, CancelToken cancel = {});
};

// Sends the startup event once and ignores the outcome.
struct ClientStartupReporter {
    // Sends the encoded event. Runs on the report's own thread (made and ended by the reporter,
    // with an event loop), where the token is cancelled at the application's quit: the send
    // must end soon after that.
    using SendAction = std::function<QCoro::Task<void>(QByteArray, CancelToken)>;

    // The name of the report's own thread.
    static constexpr const char* threadName = "com.zentrovia.Tovrin.startup-report";

    // Encoded events above this size are not sent.
    static constexpr qsizetype maximumEventBytes = 2048;

    bool isEnabled = true;
    SendAction send;

    // Enabled, sending through ClientStartupHTTP with its production configuration.
    ClientStartupReporter();

    // Starts the report and returns its task, which the caller may drop: it runs on by
    // itself, after the caller's current step, and stops without sending when `cancel` has
    // been cancelled by then. None when disabled or without an event.
    //
    // The send runs on a thread of its own, so that a calling thread busy with other work
    // (making windows, starting the web engine) holds up neither its bytes nor its bound. The
    // task ends on the calling thread (which needs an event loop) by a queued call once that
    // thread has ended. When the application quits first, or its object goes, the send is
    // cancelled, the thread joined and the task ended there.
    std::optional<QCoro::Task<void>> submit(std::optional<ClientStartupEvent> event, CancelToken cancel = {}) const;
};

} // namespace tovrin
