#pragma once

#include "app/launch/InstanceLock.h"

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QLocalSocket;
class QSocketNotifier;

namespace tovrin {

// The one running instance of the program per user and session. An instance is there exactly
// while a live process holds the lock (`InstanceLock`, an flock the kernel drops with its
// holder) in the session's runtime folder; the holder listens on a user-only local socket beside
// it. It watches both paths: when its lock file is gone or replaced it takes the lock again on
// the file now at the path, and when its listener has closed or the socket's path no longer
// leads to it, it listens again; only while it holds the lock does it touch the socket's path. A
// later start never runs beside a live holder, nor beside an instance that still listens while
// it has not yet taken back a lost lock: it connects, makes sure the listener runs as the same
// user, hands over what of its launch links and activation token fits the listener's bounds and
// exits, telling on standard error what it dropped or could not deliver. The listener checks
// each peer's user the same way and bounds what it reads. Main thread only.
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
        // This process holds the lock and listens (or listens again soon): it is the instance.
        instance,
        // The instance took the message (all of it, or what fitted the bounds) and acknowledged
        // it: this process should exit with success.
        handedOff,
        // An instance is there (a live process holds the lock, or listens while it takes back a
        // lost lock) but took nothing of this start: it refused the message, did not listen or
        // answer in time, or nothing fitted the bounds. This process should exit with a
        // failure; it never runs beside the instance.
        notDelivered,
        // No instance can be told apart (no usable folder, no lock file can be made, a listener
        // of another user): this process runs on its own without a channel.
        standalone,
    };

    // The bounds the listener applies to one message.
    static constexpr qsizetype maximumMessageBytes = 64 * 1024;
    static constexpr std::size_t maximumURLs = 32;
    static constexpr std::size_t maximumURLBytes = 8 * 1024;
    // How long a later start waits for the acknowledgement, and for a lock holder that does not
    // listen (yet, or again) before it gives up with `notDelivered`.
    static constexpr int acknowledgementTimeoutMs = 2000;
    static constexpr int listenerWaitMs = 5000;
    // How long a later start keeps waiting, once the acknowledgement is late, while the
    // instance keeps the connection open: a busy instance (starting its web engine on a loaded
    // machine) still takes the message, and a second instance over the same session files is
    // never started beside a live one.
    static constexpr int busyInstanceWaitMs = 30000;
    // How soon the instance tries to take its lock or to listen again after it failed to,
    // doubling up to the last delay, which stays below `listenerWaitMs` so that a later start
    // waiting for the listener sees the next try (accepting a connection when no descriptor is
    // left closes the listener, and listening needs a descriptor too; a removed runtime folder
    // comes back; a start that holds the lock for a moment hands over and ends).
    static constexpr int relistenFirstRetryMs = 500;
    static constexpr int relistenLastRetryMs = 4000;
    static_assert(relistenLastRetryMs < listenerWaitMs);
    // How often the instance checks its lock and listener when it cannot watch their paths (the
    // user's file watches are used up): the only periodic wakeup of the channel at rest.
    static constexpr int unwatchedCheckMs = 1000;

    // The socket and lock live in `folder` ("com.zentrovia.Tovrin.instance" and ".lock").
    explicit InstanceChannel(QString folder, QObject* parent = nullptr);
    // Stops listening; the instance removes its lock file while it still holds it.
    ~InstanceChannel() override;

    // The session's runtime folder: Qt's runtime location when it is a real folder (not a
    // link) owned by this user with mode 0700, else the empty text.
    static QString sessionFolder();

    // Becomes the instance when no live process holds the lock and no instance of this user
    // listens; else hands what of `message` fits the bounds (`fitInstanceMessage`) to the
    // instance. Blocks while the instance is starting to listen (up to `listenerWaitMs`) or busy
    // (up to `busyInstanceWaitMs`); call before the event loop runs.
    Role claim(const Message& message);

    // The socket's path.
    QString socketPath() const;

signals:
    // A later start handed over its message (already checked and bounded).
    void messageReceived(const tovrin::InstanceChannel::Message& message);

private:
    // The lock file's path.
    QString lockPath() const;
    // A connection to whoever listens on the socket's path; none when nobody does.
    std::unique_ptr<QLocalSocket> connectToListener() const;
    // Hands the message over the connection and waits for the acknowledgement.
    Role handOff(QLocalSocket& socket, const Message& message);
    // Whether the instance holds its lock, taking it again (and watching its path) when the
    // file it held is no longer at the path; false while it cannot.
    bool keepLock();
    // Listens on the socket (a file left there is removed first) and watches its path; false
    // when it cannot. Only the lock's holder calls it.
    bool listen();
    // Whether the listener listens and the socket's path still leads to it.
    bool listening() const;
    // Takes the lock again unless it holds it, then listens again unless `listening`: run when
    // either path changes, by `relisten_` while either fails, and every `unwatchedCheckMs` when
    // a path cannot be watched.
    void keepListening();
    // Watches `path` for being removed, moved or replaced, in place of the former watch
    // `descriptor`; false when it cannot.
    bool watch(const QString& path, int& descriptor);
    void acceptConnections();
    void readFrom(QLocalSocket* socket);

    QString folder_;
    InstanceLock lock_;
    std::unique_ptr<QLocalServer> server_;
    QTimer relisten_;
    int retryDelayMs_ = relistenFirstRetryMs;
    bool listenFailureTold_ = false;
    // The socket file's identity when the listener was made, as the kernel tells it.
    std::optional<FileIdentity> socketFile_;
    // The inotify instance that watches the socket's and the lock's paths, its notifier and
    // the watches.
    int inotify_ = -1;
    std::unique_ptr<QSocketNotifier> watchNotifier_;
    int socketWatch_ = -1;
    int lockWatch_ = -1;
    bool watchFailureTold_ = false;
};

// The user id of the process at the other end of a connected local socket, or none.
std::optional<unsigned> localPeerUser(qintptr socketDescriptor);

// The message encoded as one line of compact JSON, {"urls": […], "activation": "…"}.
QByteArray encodeInstanceMessage(const InstanceChannel::Message& message);
// The message a line (without its "\n") holds when it keeps every bound, else none. Safe on
// any bytes; never reads more than `maximumMessageBytes`.
std::optional<InstanceChannel::Message> decodeInstanceMessage(const QByteArray& line);

// What of a later start's message crosses the channel.
struct FittedInstanceMessage {
    // Why a link was left out.
    enum class Reason {
        // Longer than `maximumURLBytes`.
        tooLong,
        // Not UTF-8 text, which the message's JSON cannot carry unchanged.
        notText,
        // `maximumURLs` links were taken before it.
        tooMany,
        // The encoded message would pass `maximumMessageBytes` with it.
        messageFull,
    };
    struct Dropped {
        // The link's position in the given list, from 0.
        std::size_t index = 0;
        Reason reason = Reason::tooLong;
        friend bool operator==(const Dropped&, const Dropped&) = default;
    };
    // The links kept, in their order, and the activation unless it was dropped.
    InstanceChannel::Message message;
    std::vector<Dropped> droppedURLs;
    // The activation token was not UTF-8 text or did not fit beside an empty list.
    bool droppedActivation = false;
};

// The largest part of `message` that keeps every bound: each link in order is kept when it is
// UTF-8 text of at most `maximumURLBytes`, fewer than `maximumURLs` are kept before it and the
// encoded message stays within `maximumMessageBytes`; the others are dropped. The kept message
// always decodes (`decodeInstanceMessage`) to itself.
FittedInstanceMessage fitInstanceMessage(const InstanceChannel::Message& message);

} // namespace tovrin

Q_DECLARE_METATYPE(tovrin::InstanceChannel::Message)
