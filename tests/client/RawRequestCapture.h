#pragma once

#include <QTcpServer>
#include <QTcpSocket>

#include <string>
#include <vector>

namespace tovrin::test {

// A loopback listener that keeps each request's head (request line and header lines exactly
// as sent) and answers {"ok":true} before closing. Shows what the HTTP server of the fake
// service parses away: header order and headers with empty values. Runs on the event loop.
class RawRequestCapture {
public:
    RawRequestCapture()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (auto* socket = server_.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    const auto end = buffer->indexOf("\r\n\r\n");
                    if (end < 0) {
                        return;
                    }
                    heads_.push_back(buffer->left(end + 2).toStdString());
                    buffer->clear();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n"
                                  "Connection: close\r\n\r\n{\"ok\":true}");
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + "/api"; }
    const std::vector<std::string>& heads() const { return heads_; }

private:
    QTcpServer server_;
    std::vector<std::string> heads_;
};

} // namespace tovrin::test
