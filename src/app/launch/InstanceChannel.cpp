#include "app/launch/InstanceChannel.h"

#include "model/Unicode.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovrin {

namespace {

constexpr const char* socketName = "com.zentrovia.Tovrin.instance";
constexpr const char* lockName = "com.zentrovia.Tovrin.instance.lock";
constexpr char acknowledgement[] = "ok\n";
// How long the listener gives a peer to send its whole message.
constexpr int peerTimeoutMs = 5000;

bool peerIsThisUser(qintptr descriptor)
{
    const auto user = localPeerUser(descriptor);
    return user && *user == ::getuid();
}

} // namespace

std::optional<unsigned> localPeerUser(qintptr socketDescriptor)
{
    struct ucred credentials { };
    socklen_t length = sizeof(credentials);
    if (socketDescriptor < 0 || ::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof(credentials)) {
        return std::nullopt;
    }
    return unsigned(credentials.uid);
}

QByteArray encodeInstanceMessage(const InstanceChannel::Message& message)
{
    QJsonArray urls;
    for (const auto& url : message.urls) {
        urls.append(QString::fromStdString(url));
    }
    QJsonObject object;
    object.insert(QStringLiteral("urls"), urls);
    object.insert(QStringLiteral("activation"), QString::fromStdString(message.activation));
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<InstanceChannel::Message> decodeInstanceMessage(const QByteArray& line)
{
    if (line.size() > InstanceChannel::maximumMessageBytes) {
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue urls = object.value(QStringLiteral("urls"));
    const QJsonValue activation = object.value(QStringLiteral("activation"));
    if (!urls.isArray() || !(activation.isString() || activation.isUndefined())) {
        return std::nullopt;
    }
    const QJsonArray list = urls.toArray();
    if (std::size_t(list.size()) > InstanceChannel::maximumURLs) {
        return std::nullopt;
    }
    InstanceChannel::Message message;
    for (const auto& entry : list) {
        if (!entry.isString()) {
            return std::nullopt;
        }
        std::string url = entry.toString().toStdString();
        if (url.size() > InstanceChannel::maximumURLBytes) {
            return std::nullopt;
        }
        message.urls.push_back(std::move(url));
    }
    message.activation = activation.toString().toStdString();
    return message;
}

FittedInstanceMessage fitInstanceMessage(const InstanceChannel::Message& message)
{
    using Reason = FittedInstanceMessage::Reason;
    const auto fits = [](const InstanceChannel::Message& candidate) {
        return encodeInstanceMessage(candidate).size() - 1 <= InstanceChannel::maximumMessageBytes;
    };
    FittedInstanceMessage fitted;
    if (isValidUTF8(message.activation)) {
        fitted.message.activation = message.activation;
    }
    if (fitted.message.activation != message.activation || !fits(fitted.message)) {
        fitted.message.activation.clear();
        fitted.droppedActivation = true;
    }
    for (std::size_t index = 0; index < message.urls.size(); ++index) {
        const std::string& url = message.urls[index];
        std::optional<Reason> reason;
        if (!isValidUTF8(url)) {
            reason = Reason::notText;
        } else if (url.size() > InstanceChannel::maximumURLBytes) {
            reason = Reason::tooLong;
        } else if (fitted.message.urls.size() >= InstanceChannel::maximumURLs) {
            reason = Reason::tooMany;
        } else {
            fitted.message.urls.push_back(url);
            if (!fits(fitted.message)) {
                fitted.message.urls.pop_back();
                reason = Reason::messageFull;
            }
        }
        if (reason) {
            fitted.droppedURLs.push_back({index, *reason});
        }
    }
    return fitted;
}

namespace {

const char* describe(FittedInstanceMessage::Reason reason)
{
    switch (reason) {
    case FittedInstanceMessage::Reason::tooLong:
        return "it is longer than 8192 bytes";
    case FittedInstanceMessage::Reason::notText:
        return "it is not UTF-8 text";
    case FittedInstanceMessage::Reason::tooMany:
        return "only 32 links are handed over at once";
    case FittedInstanceMessage::Reason::messageFull:
        return "the links before it fill the 64 KiB a hand-over may carry";
    }
    return "";
}

// Tells on standard error which links (by position: a link may carry a one-time code) stay
// behind.
void tellDropped(const FittedInstanceMessage& fitted, std::size_t total)
{
    for (const auto& dropped : fitted.droppedURLs) {
        qWarning("Launch link %zu of %zu is not handed over to the running instance: %s.", dropped.index + 1, total,
            describe(dropped.reason));
    }
    if (fitted.droppedActivation) {
        qWarning("The activation token is not handed over to the running instance: it does not fit.");
    }
}

} // namespace

InstanceChannel::InstanceChannel(QString folder, QObject* parent)
    : QObject(parent)
    , folder_(std::move(folder))
{
    qRegisterMetaType<tovrin::InstanceChannel::Message>();
    relisten_.setSingleShot(true);
    connect(&relisten_, &QTimer::timeout, this, &InstanceChannel::keepListening);
}

InstanceChannel::~InstanceChannel()
{
    watchNotifier_.reset();
    if (inotify_ >= 0) {
        ::close(inotify_);
    }
    if (server_) {
        server_->close();
    }
}

QString InstanceChannel::sessionFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        return {};
    }
    struct stat status { };
    const QByteArray path = QFile::encodeName(folder);
    if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid()
        || (status.st_mode & 0777) != 0700) {
        return {};
    }
    return folder;
}

QString InstanceChannel::socketPath() const
{
    return QDir(folder_).filePath(QLatin1String(socketName));
}

InstanceChannel::Role InstanceChannel::claim(const Message& message)
{
    if (folder_.isEmpty()) {
        return Role::standalone;
    }
    QElapsedTimer waited;
    waited.start();
    lock_ = std::make_unique<QLockFile>(QDir(folder_).filePath(QLatin1String(lockName)));
    // The lock is never taken over while its holder lives; a lock left by a dead process is.
    lock_->setStaleLockTime(0);
    const FittedInstanceMessage fitted = fitInstanceMessage(message);
    bool toldDropped = false;
    while (true) {
        if (lock_->tryLock(0)) {
            // No live process holds the lock: this one is the instance. A listener that cannot
            // start now is started again later.
            keepListening();
            return Role::instance;
        }
        if (lock_->error() != QLockFile::LockFailedError) {
            qWarning("Cannot take the instance lock; this start runs on its own.");
            lock_.reset();
            return Role::standalone;
        }
        if (removeUnreadableLock()) {
            continue;
        }
        // A live process holds the lock: the instance is there, and this start never runs
        // beside it.
        if (!toldDropped) {
            tellDropped(fitted, message.urls.size());
            toldDropped = true;
        }
        if (!message.urls.empty() && fitted.message.urls.empty()) {
            qWarning("Nothing was handed over to the running instance.");
            lock_.reset();
            return Role::notDelivered;
        }
        if (auto role = handOff(fitted.message)) {
            lock_.reset();
            return *role;
        }
        if (waited.elapsed() > listenerWaitMs) {
            qWarning("The running instance does not listen; nothing was handed over to it.");
            lock_.reset();
            return Role::notDelivered;
        }
        // The instance is about to listen, or to listen again.
        QThread::msleep(20);
    }
}

bool InstanceChannel::removeUnreadableLock()
{
    const QString path = lock_->fileName();
    // With a stale time of 0, Qt takes over only a lock whose holder it can read and finds
    // dead; a file without a readable holder would stay in the way of every start.
    const auto unreadableAndOld = [&] {
        if (lock_->getLockInfo(nullptr, nullptr, nullptr)) {
            return false;
        }
        const QFileInfo file(path);
        return file.exists()
            && std::abs(file.lastModified().msecsTo(QDateTime::currentDateTime())) > unreadableLockAgeMs;
    };
    if (!unreadableAndOld()) {
        return false;
    }
    // Two starts never remove it one after the other: the second would remove the lock the
    // first has just made. Qt guards its own removal of a dead holder's lock the same way.
    QLockFile guard(path + QStringLiteral(".rmlock"));
    if (!guard.tryLock(0) || !unreadableAndOld()) {
        return false;
    }
    // Removes the file only after locking it, which fails while a live holder keeps it locked.
    if (!lock_->removeStaleLockFile()) {
        return false;
    }
    qWarning("The instance lock file names no holder (it is empty or damaged) and is older than %d s; it is taken "
             "over.",
        unreadableLockAgeMs / 1000);
    return true;
}

std::optional<InstanceChannel::Role> InstanceChannel::handOff(const Message& message)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(acknowledgementTimeoutMs)) {
        return std::nullopt;
    }
    if (!peerIsThisUser(socket.socketDescriptor())) {
        qWarning("The instance socket belongs to another user; this start runs on its own.");
        return Role::standalone;
    }
    socket.write(encodeInstanceMessage(message));
    QElapsedTimer timer;
    timer.start();
    QByteArray answer;
    bool toldBusy = false;
    while (!answer.contains('\n') && timer.elapsed() < busyInstanceWaitMs
        && socket.state() == QLocalSocket::ConnectedState) {
        if (!toldBusy && timer.elapsed() >= acknowledgementTimeoutMs) {
            qWarning("The running instance is busy; waiting for its answer.");
            toldBusy = true;
        }
        // Waits in slices of the acknowledgement time, so the notice above comes on time.
        const int slice
            = std::max(1, std::min<int>(acknowledgementTimeoutMs, busyInstanceWaitMs - int(timer.elapsed())));
        if (socket.bytesToWrite() > 0) {
            socket.waitForBytesWritten(slice);
            continue;
        }
        if (socket.waitForReadyRead(slice)) {
            answer += socket.read(16);
        }
    }
    if (answer.startsWith(acknowledgement)) {
        socket.disconnectFromServer();
        return Role::handedOff;
    }
    if (socket.state() == QLocalSocket::ConnectedState) {
        qWarning("The running instance did not answer in time; nothing was handed over to it.");
    } else {
        qWarning("The running instance refused the hand-over; nothing was handed over to it.");
    }
    return Role::notDelivered;
}

bool InstanceChannel::listen()
{
    // Only the lock's holder removes a socket; one left there has nobody behind it.
    server_.reset();
    socketFile_.reset();
    QLocalServer::removeServer(socketPath());
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath())) {
        if (!listenFailureTold_) {
            qWarning("Cannot listen for later starts (trying again): %s", qPrintable(server->errorString()));
            listenFailureTold_ = true;
        }
        return false;
    }
    listenFailureTold_ = false;
    server_ = std::move(server);
    connect(server_.get(), &QLocalServer::newConnection, this, &InstanceChannel::acceptConnections);
    struct stat status { };
    if (::lstat(QFile::encodeName(socketPath()).constData(), &status) != 0) {
        // Removed at once: tried again.
        return false;
    }
    socketFile_ = std::pair{status.st_dev, status.st_ino};
    watchSocket();
    return true;
}

bool InstanceChannel::listening() const
{
    if (!server_ || !server_->isListening() || !socketFile_) {
        return false;
    }
    struct stat status { };
    return ::lstat(QFile::encodeName(socketPath()).constData(), &status) == 0 && S_ISSOCK(status.st_mode)
        && std::pair{status.st_dev, status.st_ino} == *socketFile_;
}

void InstanceChannel::keepListening()
{
    if (!listening() && !listen()) {
        relisten_.start(retryDelayMs_);
        retryDelayMs_ = std::min(retryDelayMs_ * 2, relistenLastRetryMs);
        return;
    }
    retryDelayMs_ = relistenFirstRetryMs;
    if (socketWatch_ >= 0) {
        relisten_.stop();
    } else {
        relisten_.start(unwatchedCheckMs);
    }
}

bool InstanceChannel::watchSocket()
{
    // Accepting a connection when no descriptor is left closes the listener and removes its
    // socket; the watch sees that as it sees a path removed, moved or replaced by others.
    if (inotify_ < 0) {
        inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotify_ >= 0) {
            watchNotifier_ = std::make_unique<QSocketNotifier>(inotify_, QSocketNotifier::Read);
            connect(watchNotifier_.get(), &QSocketNotifier::activated, this, [this] {
                // Which change came does not matter: the listener is checked.
                alignas(inotify_event) char events[4096];
                while (::read(inotify_, events, sizeof(events)) > 0) { }
                keepListening();
            });
        }
    }
    const int watch = inotify_ < 0 ? -1
                                   : ::inotify_add_watch(inotify_, QFile::encodeName(socketPath()).constData(),
                                       IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF);
    const int error = errno;
    if (socketWatch_ >= 0 && socketWatch_ != watch) {
        // The watch of a former socket file (gone already when the file was deleted).
        ::inotify_rm_watch(inotify_, socketWatch_);
    }
    socketWatch_ = watch;
    if (watch < 0) {
        if (error != ENOENT && !watchFailureTold_) {
            qWarning("Cannot watch the socket for later starts (checking it every second instead): %s",
                std::strerror(error));
            watchFailureTold_ = true;
        }
        return false;
    }
    watchFailureTold_ = false;
    return true;
}

void InstanceChannel::acceptConnections()
{
    while (QLocalSocket* socket = server_ ? server_->nextPendingConnection() : nullptr) {
        socket->setParent(this);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setReadBufferSize(maximumMessageBytes + 1);
        QTimer::singleShot(peerTimeoutMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        readFrom(socket);
    }
}

void InstanceChannel::readFrom(QLocalSocket* socket)
{
    if (socket->property("tovrin.done").toBool()) {
        return;
    }
    QByteArray buffer = socket->property("tovrin.buffer").toByteArray();
    buffer += socket->read(maximumMessageBytes + 1 - buffer.size());
    const qsizetype end = buffer.indexOf('\n');
    if (end < 0) {
        if (buffer.size() > maximumMessageBytes) {
            socket->abort();
            return;
        }
        socket->setProperty("tovrin.buffer", buffer);
        return;
    }
    socket->setProperty("tovrin.done", true);
    auto message = decodeInstanceMessage(buffer.left(end));
    if (!message) {
        socket->abort();
        return;
    }
    socket->write(acknowledgement);
    socket->flush();
    socket->disconnectFromServer();
    emit messageReceived(*message);
}

} // namespace tovrin
