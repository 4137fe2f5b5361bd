#include "client/ZentroviaAPIClient.h"

#include "client/BuildConfiguration.h"
#include "client/HeaderValue.h"
#include "client/TransportError.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace tovrin {

namespace {

constexpr std::string_view progressPath = "desktop/v2/kvt/progress";
// The window of an answer that Qt reads ahead before the engine takes it (Qt lets about one
// more network block through). The engine reads as bytes arrive, so the client holds at most
// the bound plus about twice this much of any answer, however long it is.
constexpr qint64 replyReadBufferBytes = 256 * 1024;
// Same-origin redirects followed in one exchange before the last one counts as the answer.
constexpr int maxRedirects = 16;

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Errors of the connection itself. Qt also flags HTTP statuses as errors (400 even as a
// "protocol" error); those answers are read by their status instead.
bool isConnectionFailure(QNetworkReply::NetworkError error)
{
    const int value = static_cast<int>(error);
    return (value >= 1 && value <= 199) || error == QNetworkReply::ProtocolFailure;
}

int scaledMilliseconds(std::chrono::milliseconds duration, double scale)
{
    const double value = static_cast<double>(duration.count()) * scale;
    return static_cast<int>(std::clamp(std::ceil(value), 1.0, 2147483647.0));
}

// The bytes of the text; never a null array, so an empty header value is still sent.
QByteArray latin1(const std::string& text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

ZentroviaAPIClient::ZentroviaAPIClient(QUrl baseURL, ZentroviaSessionOptions session, QObject* parent)
    : QObject(parent)
    , baseURL_(std::move(baseURL))
    , session_(std::move(session))
{
    if (!session_.manager) {
        // Its own session: in-memory cookie jar, no cache, no credentials kept anywhere.
        session_.manager = std::make_shared<QNetworkAccessManager>();
        session_.manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
}

ZentroviaAPIClient::~ZentroviaAPIClient() = default;

bool ZentroviaAPIClient::isContentPath(std::string_view path) noexcept
{
    static constexpr std::array<std::string_view, 4> contentPaths
        = {"desktop/v2/bootstrap", "desktop/v2/home", "desktop/v2/words/next", "desktop/v2/kvt/batches/next"};
    return std::find(contentPaths.begin(), contentPaths.end(), path) != contentPaths.end();
}

std::chrono::milliseconds ZentroviaAPIClient::requestTimeout(std::string_view path) noexcept
{
    return path == progressPath ? std::chrono::seconds(5) : std::chrono::seconds(60);
}

Date ZentroviaAPIClient::now() const
{
    return session_.clock ? session_.clock() : std::chrono::system_clock::now();
}

std::optional<QUrl> ZentroviaAPIClient::requestURL(std::string_view path, const std::vector<QueryItem>& query) const
{
    const QString baseText = baseURL_.toString(QUrl::FullyEncoded);
    const QUrl base = baseText.endsWith(QLatin1Char('/')) ? baseURL_ : QUrl(baseText + QLatin1Char('/'));
    const QUrl reference(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())), QUrl::StrictMode);
    if (!base.isValid() || !reference.isValid()) {
        return std::nullopt;
    }
    QUrl url = base.resolved(reference);
    if (query.empty()) {
        url.setQuery(QString());
    } else {
        url.setQuery(QString::fromLatin1(encodedQuery(query)), QUrl::StrictMode);
    }
    if (!url.isValid() || url.isRelative()) {
        return std::nullopt;
    }
    return url;
}

std::optional<Date> ZentroviaAPIClient::contentRetryDate(const std::string& credential) const
{
    const auto it = contentRetryDates_.find(credential);
    if (it == contentRetryDates_.end() || it->second <= now()) {
        return std::nullopt;
    }
    return it->second;
}

QCoro::Task<JSONValue> ZentroviaAPIClient::sendJSON(ZentroviaRequest request)
{
    return sendData<JSONValue>(std::move(request), [](JSONValue& value) { return std::optional(std::move(value)); });
}

QCoro::Task<void> ZentroviaAPIClient::exchange(ZentroviaRequest request, AnswerReader read)
{
    const bool content = isContentPath(request.path);
    const Date start = now();
    std::erase_if(contentRetryDates_, [start](const auto& entry) { return entry.second <= start; });
    if (content && request.credential) {
        if (const auto it = contentRetryDates_.find(*request.credential); it != contentRetryDates_.end()) {
            throw ZentroviaAPIError::server(
                429, "ZENTROVIA_CONTENT_RATE_LIMITED", "请稍后重试", std::nullopt, it->second);
        }
    }
    const auto url = requestURL(request.path, request.query);
    if (!url) {
        throw ZentroviaAPIError::invalidResponse();
    }
    // A value that could end its header line or start another is never sent.
    for (const auto* value : {&request.webTicket, &request.deviceID, &request.credential}) {
        if (*value && !isSendableHeaderValue(**value)) {
            throw ZentroviaAPIError::invalidResponse();
        }
    }
    if (request.cancel.isCancelled()) {
        throw TransportError(TransportError::Code::cancelled);
    }

    QPointer<ZentroviaAPIClient> self(this);
    const Answer answer = co_await transfer(request, *url);
    if (!self) {
        // The client went away while the answer was on its way; nobody reads it.
        throw TransportError(TransportError::Code::cancelled);
    }
    readAnswer(request, answer, read);
}

QCoro::Task<ZentroviaAPIClient::Answer> ZentroviaAPIClient::transfer(const ZentroviaRequest& request, QUrl url)
{
    // Nothing of the client is touched after the first wait: the client may go first. The
    // manager lives as long as this exchange.
    const auto manager = session_.manager;
    const double timeScale = session_.timeScale;
    const int idleMilliseconds = scaledMilliseconds(requestTimeout(request.path), timeScale);
    QByteArray method = latin1(request.method);
    std::optional<QByteArray> body;
    if (request.bodyData) {
        body = latin1(*request.bodyData);
    }

    bool timedOut = false;
    QPointer<QNetworkReply> reply;
    QTimer resourceTimer;
    resourceTimer.setSingleShot(true);
    QObject::connect(&resourceTimer, &QTimer::timeout, [&] {
        timedOut = true;
        if (reply) {
            reply->abort();
        }
    });
    resourceTimer.start(scaledMilliseconds(session_.resourceTimeout, timeScale));
    const auto cancelRegistration = request.cancel.onCancel([&] {
        if (reply) {
            reply->abort();
        }
    });

    for (int redirects = 0;; ++redirects) {
        QNetworkRequest networkRequest(url);
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        networkRequest.setRawHeader("Content-Type", "application/json");
        networkRequest.setRawHeader("X-Zentrovia-Client", "Tovrin");
        // A header given as the empty text is still sent, with an empty value.
        if (request.webTicket) {
            networkRequest.setRawHeader("X-Zentrovia-Ticket", latin1(*request.webTicket));
        }
        if (request.deviceID) {
            networkRequest.setRawHeader("X-Device-Id", latin1(*request.deviceID));
        }
        if (request.credential && !request.credential->empty()) {
            networkRequest.setRawHeader("Authorization", "Bearer " + latin1(*request.credential));
        }
        // The body comes as sent: Qt would otherwise offer compression and inflate answers
        // in its own thread in bursts the bound below cannot limit (a small compressed
        // answer can inflate to any size). Answers are small JSON texts.
        networkRequest.setRawHeader("Accept-Encoding", "identity");

        // Without a body a POST still says "Content-Length: 0", so that the server does not
        // wait for one.
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(body
                ? manager->sendCustomRequest(networkRequest, method, *body)
                : method == "GET" ? manager->sendCustomRequest(networkRequest, method)
                                  : manager->sendCustomRequest(networkRequest, method, QByteArray("")),
            [](QNetworkReply* r) { r->deleteLater(); });
        reply = owned.get();
        reply->setReadBufferSize(replyReadBufferBytes);

        // The body is taken as it arrives and bounded: by its announced length before any of
        // it is read, and by the bytes received while reading. Past the bound the exchange
        // ends at once. An announced length within the bound is reserved at once, so the
        // body is read straight into its place. Aborting is each handler's last step: the
        // waiting coroutine may go on from inside it.
        std::string received;
        bool oversized = false;
        const auto refuseOversized = [&] {
            oversized = true;
            reply->abort();
        };
        // An aborted reply (time-out, cancellation) is closed: nothing of it is read.
        const auto takeBytes = [&] {
            if (!reply || oversized || !reply->isOpen()) {
                return;
            }
            const qint64 available = reply->bytesAvailable();
            if (static_cast<qint64>(received.size()) + available > maximumAnswerBytes) {
                refuseOversized();
                return;
            }
            if (available <= 0) {
                return;
            }
            const std::size_t held = received.size();
            received.resize(held + static_cast<std::size_t>(available));
            const qint64 got = reply->read(received.data() + held, available);
            received.resize(held + static_cast<std::size_t>(std::max<qint64>(got, 0)));
        };
        const auto checkAnnouncedLength = [&] {
            if (!reply || oversized) {
                return;
            }
            bool known = false;
            const qlonglong announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (known && announced > maximumAnswerBytes) {
                refuseOversized();
            } else if (known && announced > 0) {
                received.reserve(static_cast<std::size_t>(announced));
            }
        };

        // The exchange ends after `idleMilliseconds` without progress. Progress only notes
        // its time; the timer, armed once, looks at that time when it fires and waits on for
        // what is left, so a stream of progress signals does not re-arm a timer each.
        QElapsedTimer sinceProgress;
        sinceProgress.start();
        QTimer idleTimer;
        idleTimer.setSingleShot(true);
        QObject::connect(&idleTimer, &QTimer::timeout, [&] {
            const qint64 quiet = sinceProgress.elapsed();
            if (quiet < idleMilliseconds) {
                idleTimer.start(static_cast<int>(idleMilliseconds - quiet));
                return;
            }
            timedOut = true;
            if (reply) {
                reply->abort();
            }
        });
        const auto noteProgress = [&sinceProgress] { sinceProgress.restart(); };
        QObject::connect(reply, &QNetworkReply::uploadProgress, &idleTimer, noteProgress);
        QObject::connect(reply, &QNetworkReply::downloadProgress, &idleTimer, noteProgress);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &idleTimer, noteProgress);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &idleTimer, checkAnnouncedLength);
        QObject::connect(reply, &QNetworkReply::readyRead, &idleTimer, takeBytes);
        idleTimer.start(idleMilliseconds);
        if (timedOut || request.cancel.isCancelled()) {
            reply->abort();
        }

        if (!reply->isFinished()) {
            co_await qCoro(reply.data(), &QNetworkReply::finished);
        }
        idleTimer.stop();
        takeBytes();
        if (oversized) {
            // Not worth retrying: the same answer would come again.
            throw ZentroviaAPIError::invalidResponse();
        }

        const auto error = reply->error();
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (timedOut || isConnectionFailure(error) || (error != QNetworkReply::NoError && !statusAttribute.isValid())) {
            throw TransportError::fromNetworkError(error, timedOut, reply->errorString().toStdString());
        }
        if (!statusAttribute.isValid()) {
            throw ZentroviaAPIError::invalidResponse();
        }
        const int status = statusAttribute.toInt();
        // Qt ends a reply whose connection closed short of its announced length as complete
        // when it notices the close only after reading the last bytes that came: a body
        // shorter than its Content-Length is a lost connection however Qt ended it.
        bool lengthKnown = false;
        const qlonglong announcedLength = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&lengthKnown);
        if (lengthKnown && status != 204 && status != 304
            && static_cast<qlonglong>(received.size()) < announcedLength) {
            throw TransportError(TransportError::Code::networkConnectionLost, QNetworkReply::RemoteHostClosedError,
                "the connection closed before the whole answer arrived");
        }

        if (isRedirectStatus(status) && redirects < maxRedirects) {
            const QByteArray location = reply->rawHeader("Location");
            const QUrl target = location.isEmpty() ? QUrl() : url.resolved(QUrl::fromEncoded(location));
            // Only within the same origin: the credential, ticket and device headers never
            // reach another host, port or scheme (so never https to http either). Any other
            // redirect is not followed and stands as the answer.
            if (target.isValid() && !target.isRelative() && BuildConfiguration::sameOrigin(target, url)) {
                if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
                    method = "GET";
                    body.reset();
                }
                url = target;
                continue;
            }
        }

        Answer answer;
        answer.status = status;
        answer.body = std::move(received);
        if (reply->hasRawHeader("Retry-After")) {
            answer.retryAfter = reply->rawHeader("Retry-After").toStdString();
        }
        co_return answer;
    }
}

} // namespace tovrin
