#include "windows/KVTPronunciationAudioLoader.h"

#include "model/KVTPronunciationAudioPolicy.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>

#include <cmath>
#include <memory>
#include <optional>

namespace tovrin {

namespace {

// Keeps no cookie and offers none.
class RefusingCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

int scaledMilliseconds(std::chrono::seconds duration, double scale)
{
    const double milliseconds = std::chrono::duration<double, std::milli>(duration).count() * scale;
    return static_cast<int>(std::lround(std::max(1.0, milliseconds)));
}

// What the pronunciation policy reads of the answer the reply holds now.
KVTPronunciationAudioPolicy::Response responseOf(const QNetworkReply& reply)
{
    KVTPronunciationAudioPolicy::Response response;
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    response.statusCode = status.isValid() ? status.toInt() : 0;
    if (reply.url().isValid()) {
        response.url = reply.url().toString(QUrl::FullyEncoded).toStdString();
    }
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    response.expectedContentLength = length.isValid() ? length.toLongLong() : -1;
    QByteArray type = reply.rawHeader("Content-Type");
    if (const auto semicolon = type.indexOf(';'); semicolon >= 0) {
        type.truncate(semicolon);
    }
    type = type.trimmed().toLower();
    if (!type.isEmpty()) {
        response.mimeType = type.toStdString();
    }
    return response;
}

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Cuts every connection from a reply's signals, leaving the reply to its owner.
struct Disconnect {
    void operator()(QNetworkReply* reply) const
    {
        reply->abort();
        QObject::disconnect(reply, nullptr, nullptr, nullptr);
    }
};

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

KVTPronunciationAudioLoader::Failure::Failure(Kind kind)
    : std::runtime_error("the pronunciation recording is not usable")
    , kind_(kind)
{ }

KVTPronunciationAudioLoader::TransferError::TransferError(
    QNetworkReply::NetworkError code, bool timedOut, bool cancelled, const std::string& message)
    : std::runtime_error(message)
    , code_(code)
    , timedOut_(timedOut)
    , cancelled_(cancelled)
{ }

QCoro::Task<QByteArray> KVTPronunciationAudioLoader::load(boost::urls::url address, CancelToken cancel, Options options)
{
    if (!KVTPronunciationAudioPolicy::url(address.buffer())) {
        throw Failure(Failure::Kind::invalidAudio);
    }
    if (cancel.isCancelled()) {
        throw TransferError(QNetworkReply::OperationCanceledError, false, true, "the download was cancelled");
    }

    // A session of this download's own, gone with it. The reply is its child; both go once the
    // reply's signal that resumed this task has been delivered.
    const std::unique_ptr<QNetworkAccessManager, DeleteLater> manager(new QNetworkAccessManager);
    manager->setCookieJar(new RefusingCookieJar);
    options.session.applyTo(*manager);
    // Challenges stay unanswered: the exchange then fails. Server trust is checked as usual.

    QNetworkRequest request(QUrl::fromEncoded(QByteArray(address.buffer().data(), address.buffer().size())));
    request.setRawHeader("Accept", "audio/*");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(scaledMilliseconds(requestTimeout, options.timeScale));
    options.session.applyTo(request);

    // What ended the exchange early, and the body kept so far. Declared before the reply, whose
    // handlers write them.
    bool refused = false;
    bool timedOut = false;
    bool cancelled = false;
    bool answerChecked = false;
    QByteArray body;

    QNetworkReply* const exchange = manager->get(request);
    // Nothing of this task is called once it has ended.
    const std::unique_ptr<QNetworkReply, Disconnect> handlers(exchange);
    // Bytes wait in the reply only briefly before they are counted.
    exchange->setReadBufferSize(64 * 1024);
    const auto refuse = [&] {
        refused = true;
        exchange->abort();
    };
    // The policy judges the answer from its headers before any byte of it is kept.
    const auto checkAnswer = [&] {
        if (!answerChecked) {
            answerChecked = true;
            if (!KVTPronunciationAudioPolicy::accepts(responseOf(*exchange))) {
                refuse();
            }
        }
        return !refused;
    };
    const auto readAvailable = [&] {
        if (refused || !checkAnswer()) {
            return;
        }
        while (exchange->bytesAvailable() > 0) {
            if (body.size() + exchange->bytesAvailable() > maximumLength) {
                refuse();
                return;
            }
            body += exchange->read(exchange->bytesAvailable());
        }
    };

    QObject::connect(exchange, &QNetworkReply::redirected, exchange, [&](const QUrl& target) {
        if (KVTPronunciationAudioPolicy::url(target.toString(QUrl::FullyEncoded).toStdString())) {
            emit exchange->redirectAllowed();
        } else {
            refuse();
        }
    });
    QObject::connect(exchange, &QNetworkReply::metaDataChanged, exchange, [&] {
        // A redirect is judged by its target, not as an answer.
        const QVariant status = exchange->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && isRedirectStatus(status.toInt()) && exchange->hasRawHeader("Location")) {
            return;
        }
        checkAnswer();
    });
    QObject::connect(exchange, &QNetworkReply::readyRead, exchange, readAvailable);

    QTimer resourceTimer;
    resourceTimer.setSingleShot(true);
    QObject::connect(&resourceTimer, &QTimer::timeout, exchange, [&] {
        timedOut = true;
        exchange->abort();
    });
    resourceTimer.start(scaledMilliseconds(resourceTimeout, options.timeScale));
    const auto cancelRegistration = cancel.onCancel([&] {
        cancelled = true;
        exchange->abort();
    });

    if (!exchange->isFinished()) {
        co_await qCoro(exchange, &QNetworkReply::finished);
    }
    resourceTimer.stop();
    if (!refused && !cancelled && !timedOut && exchange->error() == QNetworkReply::NoError) {
        readAvailable();
    }

    if (cancelled) {
        throw TransferError(QNetworkReply::OperationCanceledError, false, true, "the download was cancelled");
    }
    if (refused) {
        throw Failure(Failure::Kind::invalidAudio);
    }
    const QNetworkReply::NetworkError error = exchange->error();
    if (timedOut || error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
        throw TransferError(QNetworkReply::TimeoutError, true, false, "the download timed out");
    }
    if (error != QNetworkReply::NoError) {
        // An HTTP answer the policy would take never ends in an error; any other answer is
        // refused, whatever Qt made of it.
        if (exchange->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
            && !KVTPronunciationAudioPolicy::accepts(responseOf(*exchange))) {
            throw Failure(Failure::Kind::invalidAudio);
        }
        throw TransferError(error, false, false, exchange->errorString().toStdString());
    }
    if (!checkAnswer() || body.isEmpty()) {
        throw Failure(Failure::Kind::invalidAudio);
    }
    co_return body;
}

} // namespace tovrin
