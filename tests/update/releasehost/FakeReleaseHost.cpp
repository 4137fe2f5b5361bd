/*
 * An HTTP CONNECT proxy on localhost tunnels each client to the local HTTPS fake. accept buffers a
 * connection until its header ends, logs the target, then connects upstream and answers 200. From
 * then on, relay copies bytes both ways, each direction capped at relayWindow.
 */
#include "update/releasehost/FakeReleaseHost.h"

#include "update/ClientUpdateDownloadPolicy.h"

#include <QNetworkProxy>
#include <QPointer>
#include <QSslCertificate>
#include <QTcpSocket>

#include <memory>

namespace tovrin::test {

namespace {

// The most either side of a tunnel holds before the relay stops reading from the other.
constexpr qint64 relayWindow = 1 << 20;

// Copies what `from` received to `to` while `to` has room; resumes when `to` drained.
void relay(QAbstractSocket* from, QAbstractSocket* to)
{
    // Capping the read buffer stops reading from the network once a window is held, so a slow
    // receiver pushes back on the sender.
    from->setReadBufferSize(relayWindow);
    const auto pump = [from = QPointer<QAbstractSocket>(from), to = QPointer<QAbstractSocket>(to)] {
        if (!from || !to) {
            return;
        }
        // Each read takes only what fits under the window in `to`'s write queue; e.g. with 300 KiB
        // queued, at most 724 KiB is read.
        while (from->bytesAvailable() > 0 && to->bytesToWrite() < relayWindow) {
            to->write(from->read(relayWindow - to->bytesToWrite()));
        }
    };
    QObject::connect(from, &QAbstractSocket::readyRead, to, pump);
    QObject::connect(to, &QAbstractSocket::bytesWritten, from, pump);
    // On disconnect the rest is pumped, and `to` is closed only if everything `from` held was
    // forwarded.
    QObject::connect(from, &QAbstractSocket::disconnected, to, [from = QPointer<QAbstractSocket>(from), to, pump] {
        pump();
        if (from && from->bytesAvailable() == 0) {
            to->disconnectFromHost();
        }
    });
}

} // namespace

FakeReleaseHost::FakeReleaseHost()
    : server_(std::make_unique<FakeHTTPSService>(
        authority_.issue({*ClientUpdateDownloadPolicy::productionHosts().begin(), "127.0.0.1"})))
{
    connect(&proxy_, &QTcpServer::newConnection, this, &FakeReleaseHost::accept);
    // Port 0 lets the system choose a free port, which untrustedSession reads back.
    if (!proxy_.listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("fake release host: cannot listen");
    }
}

FakeReleaseHost::~FakeReleaseHost()
{
    server_->releaseHangs();
}

DownloadSessionSettings FakeReleaseHost::session() const
{
    DownloadSessionSettings settings = untrustedSession();
    settings.additionalCACertificates
        = QSslCertificate::fromData(QByteArray::fromStdString(authority_.certificatePEM()));
    return settings;
}

DownloadSessionSettings FakeReleaseHost::untrustedSession() const
{
    DownloadSessionSettings settings;
    settings.proxy = QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy_.serverPort());
    return settings;
}

void FakeReleaseHost::accept()
{
    while (QTcpSocket* client = proxy_.nextPendingConnection()) {
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        auto request = std::make_shared<QByteArray>();
        auto started = std::make_shared<bool>(false);
        connect(client, &QTcpSocket::readyRead, this, [this, client, request, started] {
            // After the CONNECT header is handled, later input belongs to the relay.
            if (*started) {
                return;
            }
            request->append(client->readAll());
            const qsizetype end = request->indexOf("\r\n\r\n");
            if (end < 0) {
                return;
            }
            *started = true;
            // A request line such as "CONNECT host:443 HTTP/1.1" has three parts; anything else
            // gets 405 and is closed.
            const QList<QByteArray> line = request->left(request->indexOf("\r\n")).split(' ');
            if (line.size() != 3 || line[0] != "CONNECT") {
                client->write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            tunnels_.push_back(line[1].toStdString());
            // Parented to the client, so it is deleted along with it.
            auto* upstream = new QTcpSocket(client);
            // Bytes received after the blank line are sent upstream before any relayed data.
            connect(upstream, &QTcpSocket::connected, client, [client, upstream, rest = request->mid(end + 4)] {
                client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                if (!rest.isEmpty()) {
                    upstream->write(rest);
                }
                relay(client, upstream);
                relay(upstream, client);
                // Data buffered before the relay was connected would otherwise wait for the next
                // readyRead.
                if (client->bytesAvailable() > 0) {
                    Q_EMIT client->readyRead();
                }
            });
            // Every tunnel goes to the fake on localhost, whatever host the CONNECT named.
            upstream->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(server_->port()));
        });
    }
}

} // namespace tovrin::test
