#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLocalSocket;

namespace tovrin {

// The one running instance of the program per user and session. The first start listens on a
// user-only local socket in the session's runtime folder; a later start connects, makes sure
// the listener runs as the same user, hands over its launch links and its activation token and
// exits. The listener checks each peer's user the same way and bounds what it reads. A lock
// file beside the socket makes sure two first starts cannot both listen. Main thread only.
class InstanceChannel : public QObject {
    Q_OBJECT

public:
    // What a later start hands over.
    struct Message {
        // The launch links as the desktop passed them, raw.
        std::vector<std::string> urls;
        // The later start's startup-notification id or activation token; may be empty.
        std::string activation;
        friend bool operator==(const Message&, const Message&) = default;
    };

    // How `claim` ended.
    enum class Role {
        // This process listens now: it is the instance.
        instance,
        // Another instance took the message and acknowledged it: this process should exit.
        handedOff,
        // Neither (no usable folder, a listener of another user, a listener that closed or
        // never answered): this process runs on its own without a channel.
        standalone,
    };

    // The bounds the listener applies to one message.
    static constexpr qsizetype maximumMessageBytes = 64 * 1024;
    static constexpr std::size_t maximumURLs = 32;
    static constexpr std::size_t maximumURLBytes = 8 * 1024;
    // How long a later start waits for the acknowledgement, and for a first start that holds
    // the lock but does not listen yet.
    static constexpr int acknowledgementTimeoutMs = 2000;
    static constexpr int listenerWaitMs = 5000;
    // How long a later start keeps waiting, once the acknowledgement is late, while the
    // instance keeps the connection open: a busy instance (starting its web engine on a loaded
    // machine) still takes the message, and a second instance over the same session files is
    // never started beside a live one.
    static constexpr int busyInstanceWaitMs = 30000;

    // The socket and lock live in `folder` ("com.zentrovia.Tovrin.instance" and ".lock").
    explicit InstanceChannel(QString folder, QObject* parent = nullptr);
    ~InstanceChannel() override;

    // The session's runtime folder: Qt's runtime location when it is a real folder (not a
    // link) owned by this user with mode 0700, else the empty text.
    static QString sessionFolder();

    // Hands `message` to a running instance, or becomes the instance when none listens.
    // Blocks for at most a few seconds; call before the event loop runs.
    Role claim(const Message& message);

    // The socket's path.
    QString socketPath() const;

signals:
    // A later start handed over its message (already checked and bounded).
    void messageReceived(const tovrin::InstanceChannel::Message& message);

private:
    // Tries one connection and hand-over; none when nobody listens.
    std::optional<Role> handOff(const Message& message);
    bool listen();
    void acceptConnections();
    void readFrom(QLocalSocket* socket);

    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
};

// The user id of the process at the other end of a connected local socket, or none.
std::optional<unsigned> localPeerUser(qintptr socketDescriptor);

// The message encoded as one line of compact JSON, {"urls": […], "activation": "…"}.
QByteArray encodeInstanceMessage(const InstanceChannel::Message& message);
// The message a line holds when it keeps every bound, else none.
std::optional<InstanceChannel::Message> decodeInstanceMessage(const QByteArray& line);

} // namespace tovrin

Q_DECLARE_METATYPE(tovrin::InstanceChannel::Message)
