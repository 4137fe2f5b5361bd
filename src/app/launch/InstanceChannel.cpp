#include "app/launch/InstanceChannel.h"

#include "app/launch/LocalSocketFile.h"
#include "model/Unicode.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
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
    , lock_(QDir(folder_).filePath(QLatin1String(lockName)))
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
    lock_.removeAndRelease();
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

QString InstanceChannel::lockPath() const
{
    return QDir(folder_).filePath(QLatin1String(lockName));
}

InstanceChannel::Role InstanceChannel::claim(const Message& message)
{
    if (folder_.isEmpty()) {
        return Role::standalone;
    }
    QElapsedTimer waited;
    waited.start();
    const FittedInstanceMessage fitted = fitInstanceMessage(message);
    bool toldDropped = false;
    while (true) {
        const InstanceLock::Outcome lock = lock_.take();
        if (lock == InstanceLock::Outcome::failed) {
            qWarning("Cannot take the instance lock (%s); this start runs on its own.", qPrintable(lock_.failure()));
            return Role::standalone;
        }
        std::unique_ptr<QLocalSocket> listener;
        if (lock == InstanceLock::Outcome::taken) {
            listener = connectToListener();
            if (!listener || !peerIsThisUser(listener->socketDescriptor())) {
                // No instance of this user listens: this process is the instance. A listener
                // that cannot start now is started again later.
                listener.reset();
                lock_.describeHolder();
                watch(lockPath(), lockWatch_);
                keepListening();
                return Role::instance;
            }
            // An instance listens without its lock: its lock file was removed (alone, or with
            // the folder) and it has not taken it again yet. The links go to it; it takes the
            // lock back once this start has ended.
            lock_.release();
        }
        // The instance is there, and this start never runs beside it.
        if (!toldDropped) {
            tellDropped(fitted, message.urls.size());
            toldDropped = true;
        }
        if (!message.urls.empty() && fitted.message.urls.empty()) {
            qWarning("Nothing was handed over to the running instance.");
            return Role::notDelivered;
        }
        if (!listener) {
            listener = connectToListener();
        }
        if (listener) {
            return handOff(*listener, fitted.message);
        }
        if (waited.elapsed() > listenerWaitMs) {
            qWarning("The running instance does not listen; nothing was handed over to it.");
            return Role::notDelivered;
        }
        // The instance is about to listen, or to listen again.
        QThread::msleep(20);
    }
}

std::unique_ptr<QLocalSocket> InstanceChannel::connectToListener() const
{
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(socketPath());
    if (!socket->waitForConnected(acknowledgementTimeoutMs)) {
        return nullptr;
    }
    return socket;
}

InstanceChannel::Role InstanceChannel::handOff(QLocalSocket& socket, const Message& message)
{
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

bool InstanceChannel::keepLock()
{
    if (lock_.holds()) {
        return true;
    }
    // The file held is gone or replaced (removed alone, or with the whole folder): the lock is
    // taken again on the file now at the path, or on a fresh one. A start that holds it for a
    // moment hands its links to this listener and ends.
    if (lock_.take() != InstanceLock::Outcome::taken) {
        return false;
    }
    lock_.describeHolder();
    watch(lockPath(), lockWatch_);
    // Changed again before the watch was in place: tried again.
    return lock_.holds();
}

bool InstanceChannel::listen()
{
    // Only the lock's holder removes a socket; one left there has nobody behind it. Qt removes
    // its listener's path when it closes it, which the watch sees.
    server_.reset();
    socketFile_.reset();
    QLocalServer::removeServer(socketPath());
    const QByteArray path = QFile::encodeName(socketPath());
    platform::FileDescriptor socket = listenAt(path);
    const int error = errno;
    // The identity comes from the listening socket itself, never from a later look at the path.
    const std::optional<FileIdentity> file = socket ? boundSocketFile(socket.get(), path) : std::nullopt;
    auto server = std::make_unique<QLocalServer>();
    if (!file || !server->listen(qintptr(socket.get()))) {
        if (!listenFailureTold_) {
            qWarning("Cannot listen for later starts (trying again): %s",
                socket ? "its socket file is gone at once" : std::strerror(error));
            listenFailureTold_ = true;
        }
        return false;
    }
    // The server owns the descriptor now.
    socket.release();
    listenFailureTold_ = false;
    server_ = std::move(server);
    connect(server_.get(), &QLocalServer::newConnection, this, &InstanceChannel::acceptConnections);
    socketFile_ = file;
    watch(socketPath(), socketWatch_);
    return true;
}

bool InstanceChannel::listening() const
{
    if (!server_ || !server_->isListening() || !socketFile_) {
        return false;
    }
    struct stat status { };
    return ::lstat(QFile::encodeName(socketPath()).constData(), &status) == 0 && S_ISSOCK(status.st_mode)
        && FileIdentity{status.st_dev, status.st_ino} == *socketFile_;
}

void InstanceChannel::keepListening()
{
    // Only the lock's holder listens again; an instance that cannot take its lock back keeps
    // the listener it has and tries again later.
    if (!keepLock() || (!listening() && !listen())) {
        relisten_.start(retryDelayMs_);
        retryDelayMs_ = std::min(retryDelayMs_ * 2, relistenLastRetryMs);
        return;
    }
    retryDelayMs_ = relistenFirstRetryMs;
    if (socketWatch_ >= 0 && lockWatch_ >= 0) {
        relisten_.stop();
    } else {
        relisten_.start(unwatchedCheckMs);
    }
}

bool InstanceChannel::watch(const QString& path, int& descriptor)
{
    // Accepting a connection when no descriptor is left closes the listener and removes its
    // socket; the watch sees that as it sees a path removed, moved or replaced by others.
    if (inotify_ < 0) {
        inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotify_ >= 0) {
            watchNotifier_ = std::make_unique<QSocketNotifier>(inotify_, QSocketNotifier::Read);
            connect(watchNotifier_.get(), &QSocketNotifier::activated, this, [this] {
                // Which change came does not matter: the lock and the listener are checked.
                alignas(inotify_event) char events[4096];
                while (::read(inotify_, events, sizeof(events)) > 0) { }
                keepListening();
            });
        }
    }
    const int added = inotify_ < 0 ? -1
                                   : ::inotify_add_watch(inotify_, QFile::encodeName(path).constData(),
                                       IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW);
    const int error = errno;
    if (descriptor >= 0 && descriptor != added) {
        // The watch of a former file (gone already when the file was deleted).
        ::inotify_rm_watch(inotify_, descriptor);
    }
    descriptor = added;
    if (added < 0) {
        if (error != ENOENT && !watchFailureTold_) {
            qWarning("Cannot watch the instance's lock and socket (checking them every second instead): %s",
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
