#include "client/ClientStartupReporter.h"

#include "client/BuildConfiguration.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <coroutine>
#include <memory>
#include <utility>
#include <vector>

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

// Runs on the report's own thread: the send, then the end of that thread's event loop.
QCoro::Task<void> sendOnStartupReportThread(ClientStartupReporter::SendAction send, QByteArray bytes, CancelToken stop)
{
    try {
        if (!stop.isCancelled()) {
            co_await send(std::move(bytes), stop);
        }
    } catch (...) {
        // The outcome of the report is never looked at.
    }
    QThread::currentThread()->quit();
}

// One report's own thread, with its event loop, in which the send makes its network access
// and its timers. Lives on the asking thread: the end of the report's thread comes back here
// as a queued call and resumes the coroutine that awaits this object. At the application's
// quit, or when the application object deletes it (its child on the application's thread),
// the send is cancelled and the thread joined first. Deletes itself once ended.
class StartupReportThread final : public QObject {
public:
    StartupReportThread(ClientStartupReporter::SendAction send, QByteArray bytes)
        : worker_(std::make_unique<QObject>())
    {
        QCoreApplication* const application = QCoreApplication::instance();
        if (application && application->thread() == QThread::currentThread()) {
            setParent(application);
            connect(application, &QCoreApplication::aboutToQuit, this, [this] {
                end();
                deleteLater();
            });
            // An application destroyed without a quit delivers no event to any thread once it
            // has begun to go (Qt drops them), so the report's thread could never take the
            // cancel: its post routines, which run before that, end every report still running.
            if (live().empty()) {
                qAddPostRoutine(&StartupReportThread::endAll);
            }
            live().push_back(this);
        }
        connect(&thread_, &QThread::finished, this, [this] {
            end();
            deleteLater();
        });

        worker_->moveToThread(&thread_);
        thread_.setObjectName(QString::fromLatin1(ClientStartupReporter::threadName));
        thread_.start();
        QMetaObject::invokeMethod(
            worker_.get(),
            [send = std::move(send), bytes = std::move(bytes), stop = stop_]() mutable {
                sendOnStartupReportThread(std::move(send), std::move(bytes), std::move(stop));
            },
            Qt::QueuedConnection);
    }

    ~StartupReportThread() override
    {
        end();
        std::erase(live(), this);
    }

    StartupReportThread(const StartupReportThread&) = delete;
    StartupReportThread& operator=(const StartupReportThread&) = delete;

    // Awaited by one coroutine, which resumes on this object's thread once the report's
    // thread has ended.
    struct Ended {
        StartupReportThread* thread;
        bool await_ready() const noexcept { return thread->ended_; }
        void await_suspend(std::coroutine_handle<> waiter) const noexcept { thread->waiter_ = waiter; }
        void await_resume() const noexcept { }
    };
    Ended ended() noexcept { return Ended{this}; }

private:
    // The reports of the application's thread not yet deleted.
    static std::vector<StartupReportThread*>& live()
    {
        static std::vector<StartupReportThread*> reports;
        return reports;
    }

    static void endAll()
    {
        // A report's end may start another report's deletion: end a copy of the list.
        const std::vector<StartupReportThread*> reports = live();
        for (StartupReportThread* report : reports) {
            if (std::find(live().begin(), live().end(), report) != live().end()) {
                report->end();
            }
        }
    }

    // Cancels the send, which then ends at once, and joins the thread; then resumes the
    // waiter, which never touches this object again.
    void end()
    {
        if (ended_) {
            return;
        }
        ended_ = true;
        // The token is used on the report's thread only: the cancel is posted there, behind
        // the send. Once the thread has ended it is dropped with the worker, unread.
        QMetaObject::invokeMethod(
            worker_.get(), [stop = stop_] { stop.cancel(); }, Qt::QueuedConnection);
        thread_.wait();
        if (const auto waiter = std::exchange(waiter_, {})) {
            waiter.resume();
        }
    }

    QThread thread_;
    // The context of the report's thread; deleted after the thread has ended.
    std::unique_ptr<QObject> worker_;
    // Cancelled on the report's thread to end the send.
    CancelToken stop_;
    std::coroutine_handle<> waiter_;
    bool ended_ = false;
};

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
        co_await (new StartupReportThread(std::move(send), QByteArray::fromStdString(text)))->ended();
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

QCoro::Task<void> ClientStartupHTTP::send(QByteArray bytes, Configuration configuration, CancelToken cancel)
{
    try {
        if (cancel.isCancelled()) {
            co_return;
        }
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
        const CancelToken::Registration cancelling = cancel.onCancel([&done] { done.start(0); });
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
    : send([](QByteArray bytes, CancelToken cancel) {
        return ClientStartupHTTP::send(std::move(bytes), ClientStartupHTTP::configuration(), std::move(cancel));
    })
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
