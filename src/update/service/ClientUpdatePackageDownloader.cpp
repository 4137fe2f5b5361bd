/*
 * Downloads an offered package into a fresh folder in the update cache and checks it, or rechecks
 * a package already on disk. download validates the offer and sets up a network manager that keeps
 * no cookies or cache and follows no redirect. It then awaits the headers, checks the status,
 * final address and declared length, and streams the body chunk by chunk into the file while
 * hashing it. Cancellation and an overall timer abort the reply, and stopIfInterrupted turns them
 * into exceptions at each resume point. Only a complete, matching, flushed file survives; any
 * failure removes its folder.
 */
#include "update/service/ClientUpdatePackageDownloader.h"

#include "update/service/ClientUpdateTransferError.h"
#include "update/service/WorkerThread.h"

#include "platform/linux/FileTree.h"
#include "platform/seal/Sha256.h"
#include "support/OperationCancelled.h"
#include "support/ScopeExit.h"
#include "update/ClientUpdateFailure.h"

#include <QAuthenticator>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <coroutine>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

namespace tovrin::ClientUpdatePackageDownloader {

namespace {

// A cookie jar that offers no cookie and keeps none.
class NoCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    // Offering no cookie and refusing every one to store means the transfer neither sends nor
    // keeps any.
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// Answers the session's credential questions: no redirect is followed (the manager's manual
// policy hands a 3xx back as the answer) and no credential is ever given, to the server or to
// a proxy, so such a challenge ends the transfer with its error. Certificate checks stay the
// system's: TLS errors are never ignored.
class ClientUpdateRedirectGuard {
public:
    explicit ClientUpdateRedirectGuard(QNetworkAccessManager& manager)
    {
        manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        // These slots leave the authenticator unfilled, which Qt takes as no credential, so the
        // challenge fails the reply.
        QObject::connect(
            &manager, &QNetworkAccessManager::authenticationRequired, &manager, [](QNetworkReply*, QAuthenticator*) {});
        QObject::connect(&manager, &QNetworkAccessManager::proxyAuthenticationRequired, &manager,
            [](const QNetworkProxy&, QAuthenticator*) {});
    }
};

// Builds rather than throws the error, reading errno at once; call it directly after the failing
// call.
std::system_error fileError(const char* what)
{
    return std::system_error(errno, std::generic_category(), what);
}

void writeAll(int descriptor, const char* bytes, std::size_t count)
{
    // Loops because write may take fewer bytes than asked; a zero return counts as failure so the
    // loop cannot spin.
    while (count > 0) {
        const ssize_t written = ::write(descriptor, bytes, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            throw fileError("cannot write the update package");
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

std::span<const std::uint8_t> bytesOf(const char* data, std::size_t count)
{
    return {reinterpret_cast<const std::uint8_t*>(data), count};
}

// Folds only A to F, which is all a hex digest needs: an offered "AB12…" compares as "ab12…".
std::string lowercased(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'F') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

bool headersArrived(QNetworkReply& reply)
{
    // The status attribute is set only once the response headers are parsed, so its presence means
    // they arrived.
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

// Waits until the reply has news for the download: its headers, unread bytes, its end, or
// the end of the wait forced by `interrupted` (cancellation, the overall time-out). The
// download is resumed by a call posted to the reply's thread, never inside a signal.
class ReplyNews {
public:
    explicit ReplyNews(QNetworkReply& reply)
        : reply_(reply)
    { }

    // Skips suspending when data or the end is already there, since no further signal might come
    // to wake the download.
    bool await_ready() const { return reply_.isFinished() || reply_.bytesAvailable() > 0; }

    void await_suspend(std::coroutine_handle<> download)
    {
        // resumed is shared by all three connections, so only the first signal resumes the
        // coroutine and the rest return at once.
        auto resumed = std::make_shared<bool>(false);
        auto connections = std::make_shared<std::vector<QMetaObject::Connection>>();
        QPointer<QNetworkReply> reply(&reply_);
        const auto wake = [resumed, connections, reply, download] {
            if (*resumed) {
                return;
            }
            *resumed = true;
            for (const auto& connection : *connections) {
                QObject::disconnect(connection);
            }
            // The queued call resumes the download after the signal handler returns, on the
            // reply's thread, not inside the handler.
            QMetaObject::invokeMethod(
                reply.data(), [download] { download.resume(); }, Qt::QueuedConnection);
        };
        connections->push_back(QObject::connect(&reply_, &QNetworkReply::metaDataChanged, &reply_, wake));
        connections->push_back(QObject::connect(&reply_, &QNetworkReply::readyRead, &reply_, wake));
        // abort makes the reply emit finished, so cancellation and the overall timer wake a
        // waiting download through this connection.
        connections->push_back(QObject::connect(&reply_, &QNetworkReply::finished, &reply_, wake));
    }

    void await_resume() const noexcept { }

private:
    QNetworkReply& reply_;
};

// The reply, aborted when it is still running and deleted when the download ends.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const
    {
        // Aborting stops a running transfer at once; deleteLater only deletes the reply on a later
        // pass of the event loop.
        if (reply->isRunning()) {
            reply->abort();
        }
        reply->deleteLater();
    }
};

QNetworkRequest packageRequest(const ClientUpdateOffer& offer, const Options& options)
{
    const QByteArray address(
        offer.downloadURL.buffer().data(), static_cast<qsizetype>(offer.downloadURL.buffer().size()));
    // The URL's exact text is parsed in strict mode, so Qt does not rewrite the address that
    // validate accepted.
    QNetworkRequest request(QUrl::fromEncoded(address, QUrl::StrictMode));
    request.setRawHeader("Accept", "application/octet-stream");
    // A header of our own also keeps the manager from decompressing the body.
    request.setRawHeader("Accept-Encoding", "identity");
    // Cache, cookie and credential reuse are all set so that nothing stored from earlier requests
    // touches this transfer.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // The read buffer bound holds for HTTP/1.1 transfers.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setTransferTimeout(static_cast<int>(options.transferTimeout.count()));
    options.session.applyTo(request);
    return request;
}

void makeFolderPath(const QString& path)
{
    // mkpath also succeeds when the folder already exists, so the shared cache folder is reused.
    if (!QDir().mkpath(path)) {
        throw std::system_error(std::make_error_code(std::errc::io_error), "cannot make the update cache folder");
    }
}

} // namespace

QString defaultCacheDirectory()
{
    const QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // An empty cache location is an error here, with no fallback folder.
    if (caches.isEmpty()) {
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), "no caches folder");
    }
    return caches + "/" + cacheFolderName;
}

QCoro::Task<QString> download(
    ClientUpdateOffer offer, ClientUpdateDownloadPolicy::HostSet allowedHosts, Options options, Progress progress)
{
    // Validation throws before any network or file work starts, so an invalid offer leaves nothing
    // behind.
    offer.validate(allowedHosts);

    auto manager = std::make_unique<QNetworkAccessManager>();
    const ClientUpdateRedirectGuard guard(*manager);
    // The jar is parented to the manager, which deletes it.
    manager->setCookieJar(new NoCookieJar(manager.get()));
    manager->setCache(nullptr);
    // Strict Transport Security is off, so no stored host state can change the request's address.
    manager->setStrictTransportSecurityEnabled(false);
    manager->setTransferTimeout(static_cast<int>(options.transferTimeout.count()));
    options.session.applyTo(*manager);

    const QString base = options.cacheDirectory ? *options.cacheDirectory : defaultCacheDirectory();
    makeFolderPath(base);
    const QString folder = base + "/" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const std::string folderPath = folder.toStdString();
    // A new UUID-named folder per download; mkdir fails rather than reuse an existing one.
    if (::mkdir(folderPath.c_str(), 0777) != 0) {
        throw fileError("cannot make the download folder");
    }
    // From here any throw, or destruction of the suspended coroutine, removes the folder; dismiss
    // at the end keeps it only on success.
    support::ScopeExit removeFolder([&folderPath] {
        try {
            platform::removeTree(folderPath);
        } catch (...) {
            // What cannot be removed stays.
        }
    });

    const QString packagePath = folder + "/" + packageFileName;
    int file = ::open(packagePath.toStdString().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file < 0) {
        throw fileError("cannot create the update package file");
    }
    // Captured by reference: the flush step takes the descriptor out with exchange, leaving -1 so
    // this guard skips it.
    support::ScopeExit closeFile([&file] {
        if (file >= 0) {
            ::close(file);
        }
    });

    // Declared after the file and folder guards, so on exit the reply is aborted and released
    // first, then the file is closed, then the folder removed.
    const std::unique_ptr<QNetworkReply, ReplyDeleter> reply(manager->get(packageRequest(offer, options)));
    // A bounded read buffer makes Qt pause reading from the socket until the download drains it,
    // so memory stays limited however fast the server sends.
    reply->setReadBufferSize(replyBufferSize);

    bool timedOut = false;
    QTimer overall;
    overall.setSingleShot(true);
    // Records why before aborting, so stopIfInterrupted reports a time-out rather than the abort's
    // own error.
    QObject::connect(&overall, &QTimer::timeout, reply.get(), [&timedOut, &reply] {
        timedOut = true;
        reply->abort();
    });
    overall.start(static_cast<int>(options.totalTimeout.count()));
    // Only aborts the reply; the exception comes from stopIfInterrupted when the coroutine next
    // runs.
    const auto cancellation = options.cancel.onCancel([&reply] {
        if (reply->isRunning()) {
            reply->abort();
        }
    });
    // Run after every resume: cancellation is reported ahead of the time-out, and both ahead of
    // the reply's error, which after an abort only says it was aborted.
    const auto stopIfInterrupted = [&] {
        if (options.cancel.isCancelled()) {
            throw OperationCancelled();
        }
        if (timedOut) {
            throw ClientUpdateTransferError(QNetworkReply::TimeoutError, "the package transfer took too long");
        }
    };
    // An interruption is thrown first; otherwise the reply's own error code and text become the
    // failure.
    const auto transferFailure = [&] {
        stopIfInterrupted();
        return ClientUpdateTransferError(reply->error(), reply->errorString().toStdString());
    };

    // Waits for the headers or the end; an end without headers, such as a refused connection, is
    // sorted out just below.
    while (!headersArrived(*reply) && !reply->isFinished()) {
        co_await ReplyNews(*reply);
    }
    stopIfInterrupted();
    if (!headersArrived(*reply)) {
        if (reply->error() != QNetworkReply::NoError) {
            throw transferFailure();
        }
        throw ClientUpdateFailure::unexpectedResponse();
    }
    const QByteArray finalAddress = reply->url().toEncoded();
    // A 3xx answer handed back by the manual redirect policy fails here on its status, as does any
    // final address the policy refuses.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200
        || !ClientUpdateDownloadPolicy::accepts(
            std::string_view(finalAddress.constData(), static_cast<std::size_t>(finalAddress.size())), allowedHosts)) {
        throw ClientUpdateFailure::unexpectedResponse();
    }
    // A missing Content-Length is allowed; the byte count is then enforced while reading.
    if (const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader); length.isValid()) {
        if (length.toLongLong() != offer.size) {
            throw ClientUpdateFailure::sizeMismatch();
        }
    }

    seal::Sha256 hash;
    // Bytes gather in a chunk-sized buffer and reach the file and the hash only when it is full,
    // so each write is one whole chunk.
    std::vector<char> buffer(static_cast<std::size_t>(chunkSize));
    std::int64_t buffered = 0;
    std::int64_t received = 0;
    std::optional<std::chrono::steady_clock::time_point> lastReport;
    for (;;) {
        stopIfInterrupted();
        const qint64 available = reply->bytesAvailable();
        if (available <= 0) {
            if (reply->isFinished()) {
                break;
            }
            co_await ReplyNews(*reply);
            continue;
        }
        if (options.onReplyBuffered) {
            options.onReplyBuffered(available);
        }
        // Checked only when more bytes are waiting, so exactly offer.size bytes followed by the
        // end still pass.
        if (received >= offer.size) {
            // The server sends more than offered: stop at once, write nothing of it.
            throw ClientUpdateFailure::sizeMismatch();
        }
        // Takes the least of the bytes waiting, the room left in the buffer and what the offer
        // still allows: with 1000 allowed, 4096 waiting and 3000 room it reads 1000.
        const qint64 wanted = std::min<qint64>({available, chunkSize - buffered, offer.size - received});
        const qint64 got = reply->read(buffer.data() + buffered, wanted);
        // A reply that had bytes available but gives none counts as a transfer failure.
        if (got <= 0) {
            throw transferFailure();
        }
        buffered += got;
        received += got;
        if (buffered == chunkSize) {
            writeAll(file, buffer.data(), static_cast<std::size_t>(buffered));
            hash.update(bytesOf(buffer.data(), static_cast<std::size_t>(buffered)));
            buffered = 0;
            const auto now = std::chrono::steady_clock::now();
            // Progress is reported only at chunk boundaries, at most once per progressInterval;
            // the first full chunk always reports.
            if (!lastReport || now - *lastReport >= progressInterval) {
                auto progressTask = progress(received);
                // The download waits for the progress task before reading on, so a slow report
                // also slows the transfer.
                co_await std::move(progressTask);
                lastReport = std::chrono::steady_clock::now();
            }
        }
    }
    // An abort also finishes the reply, so interruption is checked before the reply's error.
    stopIfInterrupted();
    if (reply->error() != QNetworkReply::NoError) {
        throw transferFailure();
    }
    // Catches a body shorter than the offer, including one sent without Content-Length.
    if (received != offer.size) {
        throw ClientUpdateFailure::sizeMismatch();
    }
    // The partly filled last chunk is written and hashed only after the length has matched.
    if (buffered > 0) {
        writeAll(file, buffer.data(), static_cast<std::size_t>(buffered));
        hash.update(bytesOf(buffer.data(), static_cast<std::size_t>(buffered)));
    }
    const auto digest = hash.finish();
    // The digest is checked before flushing, so a mismatching file is never synced; the folder
    // guard then removes it.
    if (seal::hexText(digest) != lowercased(offer.sha256)) {
        throw ClientUpdateFailure::checksumMismatch();
    }

    // Flushing a large file may take a while: not on the caller's thread.
    const int written = std::exchange(file, -1);
    // The descriptor moves into the worker lambda; from here closeFile holds -1 and only the
    // lambda closes it.
    auto flushing = runOnWorkerThread<void>([written] {
        const bool synced = ::fsync(written) == 0;
        // errno is saved because close may overwrite it, and the fsync failure is the one
        // reported.
        const int syncError = errno;
        const bool closed = ::close(written) == 0;
        if (!synced) {
            errno = syncError;
            throw fileError("cannot flush the update package");
        }
        if (!closed) {
            throw fileError("cannot close the update package");
        }
    });
    co_await std::move(flushing);
    // Cancellation during the flush still discards the finished file through the folder guard.
    stopIfInterrupted();

    // A final report with the full count, even when the interval skipped the last chunk's report.
    auto progressTask = progress(received);
    co_await std::move(progressTask);
    // Only now is the folder kept; the caller gets the package path and its folder.
    removeFolder.dismiss();
    co_return packagePath;
}

QCoro::Task<void> validateFile(QString path, ClientUpdateOffer offer, CancelToken cancel)
{
    // The worker reads cancellation from a shared atomic flag that the token's callback sets, so
    // it never touches the token from another thread.
    auto cancelled = std::make_shared<std::atomic<bool>>(cancel.isCancelled());
    const auto registration = cancel.onCancel([cancelled] { cancelled->store(true); });
    const std::string filePath = path.toStdString();
    auto checking = runOnWorkerThread<void>([filePath, offer, cancelled] {
        struct stat status { };
        // lstat does not follow a link, so a symbolic link fails the regular-file check; the size
        // is checked before any hashing.
        if (::lstat(filePath.c_str(), &status) != 0) {
            throw fileError("cannot read the update package");
        }
        if (!S_ISREG(status.st_mode) || status.st_size != offer.size) {
            throw ClientUpdateFailure::sizeMismatch();
        }
        // O_NOFOLLOW refuses a path that became a link after the lstat.
        const int file = ::open(filePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (file < 0) {
            throw fileError("cannot open the update package");
        }
        support::ScopeExit closeFile([file] { ::close(file); });
        seal::Sha256 hash;
        std::vector<char> chunk(static_cast<std::size_t>(chunkSize));
        std::int64_t total = 0;
        for (;;) {
            const ssize_t count = ::read(file, chunk.data(), chunk.size());
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0) {
                throw fileError("cannot read the update package");
            }
            if (count == 0) {
                break;
            }
            // Checked once per chunk read, so cancelling a long check takes effect within one
            // chunk.
            if (cancelled->load()) {
                throw OperationCancelled();
            }
            // Stops when the file grew after the lstat, before the extra bytes are hashed.
            if (total + count > status.st_size) {
                throw ClientUpdateFailure::sizeMismatch();
            }
            hash.update(bytesOf(chunk.data(), static_cast<std::size_t>(count)));
            total += count;
        }
        // A file that shrank after the lstat ends short of the recorded size.
        if (total != status.st_size) {
            throw ClientUpdateFailure::sizeMismatch();
        }
        const auto digest = hash.finish();
        if (seal::hexText(digest) != lowercased(offer.sha256)) {
            throw ClientUpdateFailure::checksumMismatch();
        }
    });
    co_await std::move(checking);
    // Cancellation that arrives after the worker's last check still fails the call.
    if (cancel.isCancelled()) {
        throw OperationCancelled();
    }
}

} // namespace tovrin::ClientUpdatePackageDownloader
