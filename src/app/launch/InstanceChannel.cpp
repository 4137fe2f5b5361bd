#include "app/launch/InstanceChannel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <algorithm>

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

InstanceChannel::InstanceChannel(QString folder, QObject* parent)
    : QObject(parent)
    , folder_(std::move(folder))
{
    qRegisterMetaType<tovrin::InstanceChannel::Message>();
}

InstanceChannel::~InstanceChannel()
{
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
    while (true) {
        if (auto role = handOff(message)) {
            lock_.reset();
            return *role;
        }
        if (lock_->tryLock(0)) {
            // Only the lock's holder removes a socket, and nobody answered on it.
            return listen() ? Role::instance : Role::standalone;
        }
        if (lock_->error() != QLockFile::LockFailedError || waited.elapsed() > listenerWaitMs) {
            // Another first start holds the lock but never listened.
            lock_.reset();
            return Role::standalone;
        }
        // A first start holds the lock and is about to listen.
        QThread::msleep(20);
    }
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
    qWarning("The running instance did not acknowledge; this start runs on its own.");
    return Role::standalone;
}

bool InstanceChannel::listen()
{
    QLocalServer::removeServer(socketPath());
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath())) {
        qWarning("Cannot listen for later starts: %s", qPrintable(server_->errorString()));
        server_.reset();
        return false;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &InstanceChannel::acceptConnections);
    return true;
}

void InstanceChannel::acceptConnections()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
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
