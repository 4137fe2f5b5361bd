#include "app/launch/InstanceChannel.h"

#include "launch/InstanceChannelTestSupport.h"
#include "testsupport/ChildMode.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

using namespace tovrin;
using namespace tovrin::test;

namespace {

// Child mode: claims the channel in the folder (first argument) with the remaining arguments
// as links and "child-token" as activation. Prints its role (exit status 0 handed off, 4 not
// delivered, 3 on its own); as the instance it waits for one message and prints its links, one
// a line.
int claimMode(const std::vector<std::string>& arguments)
{
    if (arguments.empty()) {
        return 2;
    }
    InstanceChannel channel(QString::fromStdString(arguments.front()));
    InstanceChannel::Message message{{arguments.begin() + 1, arguments.end()}, "child-token"};
    std::optional<InstanceChannel::Message> received;
    QObject::connect(&channel, &InstanceChannel::messageReceived, [&](const InstanceChannel::Message& m) {
        received = m;
        QCoreApplication::quit();
    });
    switch (channel.claim(message)) {
    case InstanceChannel::Role::handedOff:
        std::cout << "handed-off" << std::endl;
        return 0;
    case InstanceChannel::Role::notDelivered:
        std::cout << "not-delivered" << std::endl;
        return 4;
    case InstanceChannel::Role::standalone:
        std::cout << "standalone" << std::endl;
        return 3;
    case InstanceChannel::Role::instance:
        break;
    }
    std::cout << "instance" << std::endl;
    // Tell the parent the socket is up, then wait for one message.
    QFile ready(QDir(QString::fromStdString(arguments.front())).filePath(QStringLiteral("listening")));
    ready.open(QIODevice::WriteOnly);
    ready.close();
    QCoreApplication::exec();
    for (const auto& url : received->urls) {
        std::cout << "url " << url << std::endl;
    }
    std::cout << "activation " << received->activation << std::endl;
    return 0;
}
const test::ChildModeRegistration claimRegistration("--instance-claim", claimMode);

// Child mode: sends one well-formed message to the socket (first argument) without checking
// who listens; prints "acknowledged" or "refused".
int rawSendMode(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 1) {
        return 2;
    }
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(arguments.front()));
    if (!socket.waitForConnected(5000)) {
        std::cout << "no listener" << std::endl;
        return 3;
    }
    socket.write(encodeInstanceMessage({{"zentrovia://open"}, ""}));
    socket.waitForBytesWritten(5000);
    QByteArray answer;
    while (socket.waitForReadyRead(5000)) {
        answer += socket.readAll();
    }
    answer += socket.readAll();
    std::cout << (answer.startsWith("ok") ? "acknowledged" : "refused") << std::endl;
    return 0;
}
const test::ChildModeRegistration rawSendRegistration("--instance-raw-send", rawSendMode);

// Child mode: becomes the instance in the folder (first argument) with its descriptor limit
// lowered, takes every descriptor left and prints "full"; when a byte arrives on its standard
// input it lets them go and prints "freed". Then it waits for one message and prints its links.
int exhaustedMode(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 1) {
        return 2;
    }
    const rlimit limit{256, 256};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 2;
    }
    InstanceChannel channel(QString::fromStdString(arguments.front()));
    if (channel.claim({}) != InstanceChannel::Role::instance) {
        std::cout << "not the instance" << std::endl;
        return 3;
    }
    std::vector<int> taken;
    for (int descriptor = ::dup(STDOUT_FILENO); descriptor >= 0; descriptor = ::dup(STDOUT_FILENO)) {
        taken.push_back(descriptor);
    }
    // Nothing that may need a descriptor (the sanitizers' checks of a stream included) runs
    // until they are let go.
    [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, "full\n", 5);
    ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        char byte = 0;
        if (!taken.empty() && ::read(STDIN_FILENO, &byte, 1) == 1) {
            for (const int descriptor : taken) {
                ::close(descriptor);
            }
            taken.clear();
            std::cout << "freed" << std::endl;
        }
    });
    poll.start(20);
    std::optional<InstanceChannel::Message> received;
    QObject::connect(&channel, &InstanceChannel::messageReceived, [&](const InstanceChannel::Message& m) {
        received = m;
        QCoreApplication::quit();
    });
    QTimer::singleShot(60000, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    for (const int descriptor : taken) {
        ::close(descriptor);
    }
    if (!received) {
        std::cout << "no message" << std::endl;
        return 3;
    }
    for (const auto& url : received->urls) {
        std::cout << "url " << url << std::endl;
    }
    return 0;
}
const test::ChildModeRegistration exhaustedRegistration("--instance-exhausted", exhaustedMode);

TEST(InstanceChannel, ALaterStartHandsItsLinksToTheRunningInstance)
{
    RuntimeFolder folder;
    InstanceChannel channel(folder.path());
    ASSERT_EQ(channel.claim({{"ignored"}, ""}), InstanceChannel::Role::instance);
    QFileInfo socket(channel.socketPath());
    EXPECT_EQ(socket.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
        QFile::Permissions());

    QSignalSpy received(&channel, &InstanceChannel::messageReceived);
    QObject parent;
    // Raw texts pass unchanged, odd ones included.
    const QStringList urls{QStringLiteral("zentrovia://kvt/start"), QStringLiteral("ZENTROVIA:/Open?a=b+c%20#"),
        QStringLiteral("not a link \u6f84")};
    QProcess* later = startClaim(folder.path(), urls, &parent);
    ASSERT_TRUE(received.wait(30000));
    EXPECT_EQ(finish(later), QStringLiteral("handed-off\n"));
    EXPECT_EQ(later->exitCode(), 0);
    const auto message = received.at(0).at(0).value<InstanceChannel::Message>();
    EXPECT_EQ(message,
        (InstanceChannel::Message{
            {"zentrovia://kvt/start", "ZENTROVIA:/Open?a=b+c%20#", "not a link \xe6\xbe\x84"}, "child-token"}));
}

// A listener of this user that takes the message and then answers late ("ok") or closes
// without an answer, as a busy or failing instance would: the later start never runs on its own
// beside it.
TEST(InstanceChannel, ALateAnswerStillHandsOffAndAClosedListenerFailsTheStart)
{
    struct Case {
        const char* name;
        bool answers;
        const char* output;
        int exitCode;
    };
    const Case cases[] = {
        {"answered after the acknowledgement time", true, "handed-off\n", 0},
        {"closed without an answer", false, "not-delivered\n", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeFolder folder;
        const QString path = QDir(folder.path()).filePath(QStringLiteral("com.zentrovia.Tovrin.instance"));
        // This process is the instance: it holds the lock and listens.
        QLockFile lock(lockPath(folder.path()));
        ASSERT_TRUE(lock.tryLock(0));
        QLocalServer server;
        ASSERT_TRUE(server.listen(path));
        QObject parent;
        QProcess* later = startClaim(folder.path(), {QStringLiteral("zentrovia://open")}, &parent);
        ASSERT_TRUE(server.waitForNewConnection(30000));
        QLocalSocket* peer = server.nextPendingConnection();
        QByteArray line;
        while (!line.contains('\n')) {
            ASSERT_TRUE(peer->waitForReadyRead(30000));
            line += peer->readAll();
        }
        // Past the acknowledgement time, with the connection held open.
        QTest::qWait(InstanceChannel::acknowledgementTimeoutMs + 500);
        if (c.answers) {
            peer->write("ok\n");
            peer->flush();
        } else {
            peer->close();
        }
        EXPECT_EQ(finish(later), QString::fromLatin1(c.output));
        EXPECT_EQ(later->exitCode(), c.exitCode);
    }
}

TEST(InstanceChannel, OfTwoFirstStartsExactlyOneListens)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        RuntimeFolder folder;
        QObject parent;
        QProcess* a = startClaim(folder.path(), {QStringLiteral("zentrovia://open")}, &parent);
        QProcess* b = startClaim(folder.path(), {QStringLiteral("zentrovia://open")}, &parent);
        const QString outA = finish(a);
        const QString outB = finish(b);
        EXPECT_EQ(a->exitCode(), 0) << outA.toStdString();
        EXPECT_EQ(b->exitCode(), 0) << outB.toStdString();
        const QString expectedInstance = QStringLiteral("instance\nurl zentrovia://open\nactivation child-token\n");
        EXPECT_TRUE((outA == expectedInstance && outB == QStringLiteral("handed-off\n"))
            || (outB == expectedInstance && outA == QStringLiteral("handed-off\n")))
            << outA.toStdString() << "|" << outB.toStdString();
    }
}

TEST(InstanceChannel, AStaleSocketIsReplacedAndOversizedMessagesAreRefused)
{
    RuntimeFolder folder;
    // A socket file left by a program that died: nobody answers on it.
    {
        InstanceChannel dead(folder.path());
        ASSERT_EQ(dead.claim({}), InstanceChannel::Role::instance);
    }
    QFile leftover(QDir(folder.path()).filePath(QStringLiteral("com.zentrovia.Tovrin.instance")));
    leftover.open(QIODevice::WriteOnly);
    leftover.close();
    InstanceChannel channel(folder.path());
    ASSERT_EQ(channel.claim({}), InstanceChannel::Role::instance);
    QSignalSpy received(&channel, &InstanceChannel::messageReceived);

    struct Case {
        const char* name;
        QByteArray line;
    };
    const std::string longURL(InstanceChannel::maximumURLBytes + 1, 'a');
    InstanceChannel::Message tooMany;
    tooMany.urls.assign(InstanceChannel::maximumURLs + 1, "zentrovia://open");
    const Case cases[] = {
        {"a link over 8 KiB", encodeInstanceMessage({{longURL}, ""})},
        {"33 links", encodeInstanceMessage(tooMany)},
        {"over 64 KiB without an end", QByteArray(InstanceChannel::maximumMessageBytes + 10, ' ')},
        {"not JSON", QByteArray("urls\n")},
        {"links not texts", QByteArray("{\"urls\":[1]}\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QLocalSocket socket;
        socket.connectToServer(channel.socketPath());
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(c.line);
        // The listener drops the connection without an acknowledgement.
        QSignalSpy closed(&socket, &QLocalSocket::disconnected);
        ASSERT_TRUE(closed.wait(10000));
        EXPECT_EQ(socket.readAll(), QByteArray());
    }
    EXPECT_EQ(received.count(), 0);

    // The bounds themselves pass.
    InstanceChannel::Message atBounds;
    atBounds.urls.assign(InstanceChannel::maximumURLs, std::string(1900, 'b'));
    EXPECT_TRUE(decodeInstanceMessage(encodeInstanceMessage(atBounds).chopped(1)));
    EXPECT_TRUE(decodeInstanceMessage(
        encodeInstanceMessage({{std::string(InstanceChannel::maximumURLBytes, 'c')}, "token"}).chopped(1)));
}

// A later start whose links pass the listener's bounds hands over those that fit, tells on
// standard error (by position, never by text) what stayed behind, and fails when nothing was
// delivered; it never runs beside the instance.
TEST(InstanceChannel, ALaterStartBeyondTheBoundsHandsOverWhatFitsAndNeverRunsOnItsOwn)
{
    RuntimeFolder folder;
    InstanceChannel channel(folder.path());
    ASSERT_EQ(channel.claim({}), InstanceChannel::Role::instance);
    QSignalSpy received(&channel, &InstanceChannel::messageReceived);

    struct Case {
        const char* name;
        QStringList urls;
        const char* output;
        int exitCode;
        // What the instance receives; none: nothing.
        std::optional<std::vector<std::string>> delivered;
        QString told;
    };
    QStringList many;
    std::vector<std::string> first32;
    for (int index = 1; index <= 33; ++index) {
        many.append(QStringLiteral("zentrovia://open?n=%1").arg(index));
        if (index <= 32) {
            first32.push_back(many.back().toStdString());
        }
    }
    const QString tooLong = QStringLiteral("zentrovia://sync?type=") + QString(8300 - 22, QLatin1Char('a'));
    const Case cases[] = {
        {"33 links", many, "handed-off\n", 0, first32,
            QStringLiteral("Launch link 33 of 33 is not handed over to the running instance: only 32 links")},
        {"one link of 8300 bytes", {tooLong}, "not-delivered\n", 4, std::nullopt,
            QStringLiteral("Launch link 1 of 1 is not handed over to the running instance: it is longer than 8192 "
                           "bytes")},
        {"a link too long beside one that fits", {tooLong, QStringLiteral("zentrovia://open")}, "handed-off\n", 0,
            std::vector<std::string>{"zentrovia://open"}, QStringLiteral("Launch link 1 of 2 is not handed over")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        QObject parent;
        QProcess* later = startClaim(folder.path(), c.urls, &parent, true);
        EXPECT_EQ(finish(later), QString::fromLatin1(c.output));
        EXPECT_EQ(later->exitCode(), c.exitCode);
        const QString errors = QString::fromUtf8(later->readAllStandardError());
        EXPECT_TRUE(errors.contains(c.told)) << errors.toStdString();
        QCoreApplication::processEvents();
        if (c.delivered) {
            ASSERT_EQ(received.count(), 1);
            EXPECT_EQ(received.at(0).at(0).value<InstanceChannel::Message>().urls, *c.delivered);
        } else {
            EXPECT_TRUE(errors.contains(QStringLiteral("Nothing was handed over"))) << errors.toStdString();
            EXPECT_EQ(received.count(), 0);
        }
    }
}

// An instance is there exactly while a live process holds the lock: one that holds it without
// listening takes nothing and the later start fails; a lock left by a killed process is taken
// over.
TEST(InstanceChannel, OnlyALiveLockHolderIsTheInstance)
{
    RuntimeFolder folder;
    {
        QLockFile lock(lockPath(folder.path()));
        ASSERT_TRUE(lock.tryLock(0));
        QObject parent;
        QProcess* later = startClaim(folder.path(), {QStringLiteral("zentrovia://open")}, &parent, true);
        EXPECT_EQ(finish(later), QStringLiteral("not-delivered\n"));
        EXPECT_EQ(later->exitCode(), 4);
        EXPECT_TRUE(later->readAllStandardError().contains("does not listen"));
    }

    QObject parent;
    QProcess* killed = startClaim(folder.path(), {}, &parent);
    const QString ready = QDir(folder.path()).filePath(QStringLiteral("listening"));
    while (!QFile::exists(ready) && killed->state() != QProcess::NotRunning) {
        killed->waitForReadyRead(50);
    }
    ASSERT_TRUE(QFile::exists(ready));
    killed->kill();
    ASSERT_TRUE(killed->waitForFinished(30000));
    QFile::remove(ready);
    QProcess* next = startClaim(folder.path(), {QStringLiteral("zentrovia://kvt/start")}, &parent);
    while (!QFile::exists(ready) && next->state() != QProcess::NotRunning) {
        next->waitForReadyRead(50);
    }
    ASSERT_TRUE(QFile::exists(ready));
    QProcess* later = startClaim(folder.path(), {QStringLiteral("zentrovia://open")}, &parent);
    EXPECT_EQ(finish(later), QStringLiteral("handed-off\n"));
    EXPECT_EQ(finish(next), QStringLiteral("instance\nurl zentrovia://open\nactivation child-token\n"));
}

// A lock file that names no holder (a start killed between making the file and writing it, or a
// damaged file) is taken over at once, as no live process holds it; a live holder's lock never
// is, also when its file has been damaged.
TEST(InstanceChannel, AnUnreadableLockIsTakenOverUnlessItsHolderLives)
{
    struct Case {
        const char* name;
        QByteArray content;
        bool holderLives;
        const char* output;
    };
    const Case cases[] = {
        {"empty", QByteArray(), false, "instance\n"},
        {"garbled",
            QByteArray("\x01\xfe"
                       "not a pid\n\n",
                13),
            false, "instance\n"},
        {"garbled, its holder alive", QByteArray("garbage\n"), true, "not-delivered\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeFolder folder;
        const QString path = lockPath(folder.path());
        // The holder is this process; its lock stays held on the damaged file.
        QLockFile holder(path);
        if (c.holderLives) {
            ASSERT_TRUE(holder.tryLock(0));
        }
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.content);
        }
        QObject parent;
        QProcess* first = startClaim(folder.path(), {QStringLiteral("zentrovia://kvt/start")}, &parent, true);
        if (c.holderLives) {
            EXPECT_EQ(finish(first), QString::fromLatin1(c.output));
            EXPECT_EQ(first->exitCode(), 4);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), c.content);
            continue;
        }
        ASSERT_TRUE(waitUntilListening(folder.path(), first)) << first->readAllStandardError().toStdString();
        // The new instance holds a readable lock and takes the next start's links.
        qint64 pid = 0;
        EXPECT_TRUE(QLockFile(path).getLockInfo(&pid, nullptr, nullptr));
        EXPECT_EQ(pid, first->processId());
        QProcess* later = startClaim(folder.path(), {QStringLiteral("zentrovia://open")}, &parent);
        EXPECT_EQ(finish(later), QStringLiteral("handed-off\n"));
        EXPECT_EQ(finish(first), QStringLiteral("instance\nurl zentrovia://open\nactivation child-token\n"));
    }
}

// The socket's path can be lost while the instance runs (removed, moved away or replaced by a
// cleaner or by hand): the instance listens there again, and a later start hands over as usual.
TEST(InstanceChannel, AnInstanceWhoseSocketIsLostListensAgain)
{
    struct Case {
        const char* name;
        void (*lose)(const QString& socket);
    };
    const Case cases[] = {
        {"removed", [](const QString& socket) { ASSERT_TRUE(QFile::remove(socket)); }},
        {"moved away",
            [](const QString& socket) { ASSERT_TRUE(QFile::rename(socket, socket + QStringLiteral(".old"))); }},
        {"replaced by a plain file",
            [](const QString& socket) {
                ASSERT_TRUE(QFile::remove(socket));
                QFile plain(socket);
                ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeFolder folder;
        InstanceChannel channel(folder.path());
        ASSERT_EQ(channel.claim({}), InstanceChannel::Role::instance);
        QSignalSpy received(&channel, &InstanceChannel::messageReceived);
        c.lose(channel.socketPath());
        QObject parent;
        QProcess* later = startClaim(folder.path(), {QStringLiteral("zentrovia://open")}, &parent);
        EXPECT_EQ(finish(later), QStringLiteral("handed-off\n"));
        QCoreApplication::processEvents();
        ASSERT_EQ(received.count(), 1);
        EXPECT_EQ(
            received.at(0).at(0).value<InstanceChannel::Message>().urls, std::vector<std::string>{"zentrovia://open"});
    }
}

// The voluntary context switches of all the process's threads: each one is a sleep, so each
// wakeup adds one.
long long voluntarySwitches(qint64 pid)
{
    long long total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:")) {
                total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            }
        }
    }
    return total;
}

// An instance that nobody talks to sleeps: no timer wakes it to check on its listener.
TEST(InstanceChannel, AnInstanceAtRestDoesNotWake)
{
    RuntimeFolder folder;
    QObject parent;
    QProcess* instance = startClaim(folder.path(), {}, &parent);
    ASSERT_TRUE(waitUntilListening(folder.path(), instance));
    // One sleep may still come from entering the event loop after the file was made.
    const long long before = voluntarySwitches(instance->processId());
    QThread::sleep(4);
    const long long after = voluntarySwitches(instance->processId());
    EXPECT_LE(after - before, 1);
    QProcess* later = startClaim(folder.path(), {QStringLiteral("zentrovia://open")}, &parent);
    EXPECT_EQ(finish(later), QStringLiteral("handed-off\n"));
    EXPECT_EQ(finish(instance), QStringLiteral("instance\nurl zentrovia://open\nactivation child-token\n"));
}

// Accepting a connection with no descriptor left closes the listener and removes its socket;
// the instance listens again, without letting go of the lock, once it has descriptors again.
TEST(InstanceChannel, AnInstanceOutOfDescriptorsListensAgain)
{
    RuntimeFolder folder;
    QObject parent;
    auto* instance = new QProcess(&parent);
    instance->setProgram(QCoreApplication::applicationFilePath());
    instance->setArguments({QStringLiteral("--instance-exhausted"), folder.path()});
    instance->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    instance->start();
    QByteArray output;
    const auto waitForLine = [&](const QByteArray& line) {
        while (!output.contains(line) && instance->state() != QProcess::NotRunning) {
            instance->waitForReadyRead(100);
            output += instance->readAllStandardOutput();
        }
        return output.contains(line);
    };
    ASSERT_TRUE(waitForLine("full\n")) << output.toStdString();

    // A connection the instance cannot accept: its listener closes, which hangs up on it.
    QLocalSocket refused;
    refused.connectToServer(QDir(folder.path()).filePath(QStringLiteral("com.zentrovia.Tovrin.instance")));
    ASSERT_TRUE(refused.waitForConnected(5000));
    if (refused.state() != QLocalSocket::UnconnectedState) {
        ASSERT_TRUE(refused.waitForDisconnected(30000));
    }
    instance->write("x");
    ASSERT_TRUE(waitForLine("freed\n")) << output.toStdString();

    QProcess* later = startClaim(folder.path(), {QStringLiteral("zentrovia://open")}, &parent);
    EXPECT_EQ(finish(later), QStringLiteral("handed-off\n"));
    EXPECT_EQ(later->exitCode(), 0);
    output += finish(instance).toUtf8();
    EXPECT_EQ(output, QByteArray("full\nfreed\nurl zentrovia://open\n"));
}

TEST(InstanceChannel, AMessageIsFittedToTheBoundsInOrder)
{
    using Reason = FittedInstanceMessage::Reason;
    using Dropped = FittedInstanceMessage::Dropped;
    struct Case {
        const char* name;
        InstanceChannel::Message message;
        std::vector<std::string> kept;
        std::vector<Dropped> dropped;
        bool activationKept;
    };
    const std::string big(2100, 'x');
    const std::string atBound(InstanceChannel::maximumURLBytes, 'y');
    std::vector<std::string> thirtyThree(33, "zentrovia://open");
    std::vector<std::string> bigOnes(32, big);
    // 2100-byte links: 31 of them (with the JSON around them) fit in 64 KiB, the 32nd does not.
    std::vector<std::string> fittingBigOnes(31, big);
    std::vector<Dropped> bigDropped{{31, Reason::messageFull}};
    const Case cases[] = {
        {"all fit", {{"a", "b"}, "token"}, {"a", "b"}, {}, true},
        {"33 links", {thirtyThree, ""}, std::vector<std::string>(32, "zentrovia://open"), {{32, Reason::tooMany}},
            true},
        {"a link at the bound and one past it", {{atBound, atBound + "y", "c"}, ""}, {atBound, "c"},
            {{1, Reason::tooLong}}, true},
        {"not UTF-8", {{"zentrovia://open\xff", "d"}, "t\xc3"}, {"d"}, {{0, Reason::notText}}, false},
        {"64 KiB filled", {bigOnes, ""}, fittingBigOnes, bigDropped, true},
        {"an activation that cannot fit", {{"e"}, std::string(InstanceChannel::maximumMessageBytes, 'z')}, {"e"}, {},
            false},
        {"nothing", {{}, ""}, {}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FittedInstanceMessage fitted = fitInstanceMessage(c.message);
        EXPECT_EQ(fitted.message.urls, c.kept);
        EXPECT_EQ(fitted.droppedURLs, c.dropped);
        EXPECT_EQ(fitted.droppedActivation, !c.activationKept);
        EXPECT_EQ(fitted.message.activation, c.activationKept ? c.message.activation : std::string());
        const QByteArray line = encodeInstanceMessage(fitted.message);
        EXPECT_LE(line.size() - 1, InstanceChannel::maximumMessageBytes);
        EXPECT_EQ(decodeInstanceMessage(line.chopped(1)), fitted.message);
    }
}

// Runs a child mode as the user "nobody" (root only).
QProcess* startAsNobody(const QStringList& arguments, QObject* parent)
{
    auto* process = new QProcess(parent);
    process->setProgram(QStringLiteral("setpriv"));
    const QStringList asNobody{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
        QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath()};
    process->setArguments(asNobody + arguments);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start();
    return process;
}

TEST(InstanceChannel, PeersOfAnotherUserAreRefusedBothWays)
{
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || nobody == nullptr || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
        GTEST_SKIP() << "needs root, the user nobody and setpriv";
    }
    // The executable must be reachable for nobody: the build folder usually is.
    QTemporaryDir shared;
    ::chmod(QFile::encodeName(shared.path()).constData(), 0777);

    // A listener of ours whose socket another user may reach: it hangs up on that user.
    {
        InstanceChannel channel(shared.path());
        ASSERT_EQ(channel.claim({}), InstanceChannel::Role::instance);
        ::chmod(QFile::encodeName(channel.socketPath()).constData(), 0777);
        QSignalSpy received(&channel, &InstanceChannel::messageReceived);
        QObject parent;
        // A start of the other user itself sees whose listener it is and hands nothing over.
        QProcess* other = startAsNobody(
            {QStringLiteral("--instance-claim"), shared.path(), QStringLiteral("zentrovia://open")}, &parent);
        EXPECT_EQ(finish(other), QStringLiteral("standalone\n"));
        EXPECT_EQ(other->exitCode(), 3);
        // A client that does not check is hung up on without an acknowledgement.
        QProcess* raw = startAsNobody({QStringLiteral("--instance-raw-send"), channel.socketPath()}, &parent);
        EXPECT_EQ(finish(raw), QStringLiteral("refused\n"));
        QCoreApplication::processEvents();
        EXPECT_EQ(received.count(), 0);
    }

    // A listener of another user: this start hands it nothing and runs on its own.
    QTemporaryDir theirs;
    ::chmod(QFile::encodeName(theirs.path()).constData(), 0777);
    QObject parent;
    QProcess* listener = startAsNobody(
        {QStringLiteral("--instance-claim"), theirs.path(), QStringLiteral("zentrovia://open")}, &parent);
    const QString ready = QDir(theirs.path()).filePath(QStringLiteral("listening"));
    while (!QFile::exists(ready) && listener->state() != QProcess::NotRunning) {
        listener->waitForReadyRead(50);
    }
    ASSERT_TRUE(QFile::exists(ready));
    InstanceChannel channel(theirs.path());
    EXPECT_EQ(channel.claim({{"zentrovia://open"}, "root-token"}), InstanceChannel::Role::standalone);
    listener->kill();
    listener->waitForFinished(5000);
}

} // namespace
