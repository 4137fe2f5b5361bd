#include "app/launch/InstanceChannel.h"

#include "launch/InstanceChannelTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>

using namespace tovrin;
using namespace tovrin::test;

namespace {

// The processes that hold an advisory lock (flock) on the file now at `path`, as the kernel
// lists them in /proc/locks; looking does not touch the lock.
std::vector<qint64> flockHolders(const QString& path)
{
    struct stat status { };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return {};
    }
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly)) {
        return {};
    }
    // "1: FLOCK  ADVISORY  WRITE 4242 00:1b:225 0 EOF"; a waiter's line has "->" after the number.
    std::vector<qint64> holders;
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields.at(1) != "FLOCK") {
            continue;
        }
        const QList<QByteArray> file = fields.at(5).split(':');
        if (file.size() == 3 && file.at(2).toULongLong() == status.st_ino) {
            holders.push_back(fields.at(4).toLongLong());
        }
    }
    return holders;
}

// Whether `pid` alone holds the lock on the file now at `path`.
bool lockHeldBy(const QString& path, qint64 pid)
{
    return flockHolders(path) == std::vector<qint64>{pid};
}

// Waits until `condition` holds, running the event loop unless `events` is false; false when the
// hang limit passed first.
bool waitFor(const std::function<bool()>& condition, bool events = true)
{
    const QDeadlineTimer deadline(instanceHangLimitMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        if (events) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        QThread::msleep(10);
    }
    return true;
}

// The names beside the lock file that start with its own name: what was set aside.
QStringList setAsideNames(const QString& folder)
{
    return QDir(folder).entryList(
        {QStringLiteral("com.zentrovia.Tovrin.instance.lock.*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// What a case lays at the lock path before a start.
struct Laid {
    // A live instance the start must hand over to, or none.
    QProcess* instance = nullptr;
    // Checks, once the start has run, that what was there is kept as it was (beside the lock).
    std::function<void(const QString& folder)> kept;
};

// Checks that exactly one thing was set aside beside the lock, of the given type (lstat).
std::function<void(const QString&)> keptAs(mode_t type)
{
    return [type](const QString& folder) {
        const QStringList names = setAsideNames(folder);
        ASSERT_EQ(names.size(), 1) << names.join(QLatin1Char(' ')).toStdString();
        struct stat status { };
        ASSERT_EQ(::lstat(QFile::encodeName(QDir(folder).filePath(names.front())).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & S_IFMT, type);
    };
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(content), content.size());
}

// Whatever lies at the lock path before a start (left by a crash, a cleaner, another build or by
// hand), the start either becomes the instance within a few seconds or hands its links to the
// live one: never two instances, never a hang. What is no regular file is set aside beside the
// lock with one line on standard error; what a lock file says is never believed.
TEST(InstanceLock, AStartBecomesTheInstanceOrHandsOverWhateverLiesAtTheLockPath)
{
    QTemporaryDir elsewhere;
    const QString elsewhereFile = QDir(elsewhere.path()).filePath(QStringLiteral("notes.txt"));
    struct Case {
        const char* name;
        std::function<Laid(const QString& folder, const QString& path, QObject* parent)> lay;
        // It is set aside (one line on standard error), else used as the lock file.
        bool setAside;
    };
    const Case cases[] = {
        {"nothing", [](const QString&, const QString&, QObject*) { return Laid{}; }, false},
        {"an empty file",
            [](const QString&, const QString& path, QObject*) {
                writeFile(path, {});
                return Laid{};
            },
            false},
        {"a garbled file",
            [](const QString&, const QString& path, QObject*) {
                writeFile(path, QByteArray("\x01\xfe not a pid\n\n\xff", 15));
                return Laid{};
            },
            false},
        {"a FIFO",
            [](const QString&, const QString& path, QObject*) {
                EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
                return Laid{nullptr, keptAs(S_IFIFO)};
            },
            true},
        {"a socket nobody listens on",
            [](const QString&, const QString& path, QObject*) {
                const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                const QByteArray name = QFile::encodeName(path);
                std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()) + 1);
                EXPECT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
                ::close(socket);
                return Laid{nullptr, keptAs(S_IFSOCK)};
            },
            true},
        {"a link to /dev/zero",
            [](const QString&, const QString& path, QObject*) {
                EXPECT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
                return Laid{nullptr, keptAs(S_IFLNK)};
            },
            true},
        {"a link to a file elsewhere",
            [&elsewhereFile](const QString&, const QString& path, QObject*) {
                writeFile(elsewhereFile, "the user's own notes\n");
                EXPECT_TRUE(QFile::link(elsewhereFile, path));
                return Laid{nullptr, [&elsewhereFile](const QString& folder) {
                                keptAs(S_IFLNK)(folder);
                                QFile notes(elsewhereFile);
                                ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
                                EXPECT_EQ(notes.readAll(), QByteArray("the user's own notes\n"));
                            }};
            },
            true},
        {"a 1 GB sparse file",
            [](const QString&, const QString& path, QObject*) {
                QFile file(path);
                EXPECT_TRUE(file.open(QIODevice::WriteOnly));
                EXPECT_TRUE(file.resize(qint64(1) << 30));
                return Laid{};
            },
            false},
        {"a folder with a file in it",
            [](const QString&, const QString& path, QObject*) {
                EXPECT_TRUE(QDir().mkdir(path));
                writeFile(QDir(path).filePath(QStringLiteral("kept")), "kept\n");
                return Laid{nullptr, [](const QString& folder) {
                                keptAs(S_IFDIR)(folder);
                                EXPECT_TRUE(QFile::exists(
                                    QDir(folder).filePath(setAsideNames(folder).value(0) + QStringLiteral("/kept"))));
                            }};
            },
            true},
        {"a lock text naming another host",
            [](const QString&, const QString& path, QObject*) {
                writeFile(path, "4242\nTovrin\nanother-host.invalid\n");
                return Laid{};
            },
            false},
        {"a lock text naming a live process of another program",
            [](const QString&, const QString& path, QObject* parent) {
                auto* sleeper = new QProcess(parent);
                sleeper->start(QStringLiteral("sleep"), {QStringLiteral("120")});
                EXPECT_TRUE(sleeper->waitForStarted(instanceHangLimitMs));
                writeFile(path,
                    QByteArray::number(sleeper->processId()) + "\nsleep\n" + QSysInfo::machineHostName().toUtf8()
                        + "\n");
                return Laid{};
            },
            false},
        {"the lock of a live instance",
            [](const QString& folder, const QString&, QObject* parent) {
                QProcess* live = startClaim(folder, {}, parent);
                EXPECT_TRUE(waitUntilListening(folder, live));
                QFile::remove(QDir(folder).filePath(QStringLiteral("listening")));
                return Laid{live, {}};
            },
            false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeFolder folder;
        QObject parent;
        const Laid laid = c.lay(folder.path(), lockPath(folder.path()), &parent);
        QProcess* start = startClaim(folder.path(), {QStringLiteral("zentrovia://kvt/start")}, &parent, true);
        if (laid.instance) {
            EXPECT_EQ(finish(start).toStdString(), "handed-off\n");
            EXPECT_EQ(
                finish(laid.instance).toStdString(), "instance\nurl zentrovia://kvt/start\nactivation child-token\n");
            continue;
        }
        if (!waitUntilListening(folder.path(), start)) {
            start->kill();
            start->waitForFinished(instanceHangLimitMs);
            ADD_FAILURE() << "the start did not become the instance within the hang limit; it wrote: "
                          << start->readAllStandardOutput().toStdString()
                          << start->readAllStandardError().toStdString();
            continue;
        }
        // It holds the lock: the next start hands its links to it.
        QProcess* later = startClaim(folder.path(), {QStringLiteral("zentrovia://open")}, &parent);
        EXPECT_EQ(finish(later).toStdString(), "handed-off\n");
        EXPECT_EQ(finish(start).toStdString(), "instance\nurl zentrovia://open\nactivation child-token\n");
        const QString errors = QString::fromUtf8(start->readAllStandardError());
        EXPECT_EQ(errors.count(QStringLiteral("set aside")), c.setAside ? 1 : 0) << errors.toStdString();
        if (laid.kept) {
            laid.kept(folder.path());
        } else {
            EXPECT_EQ(setAsideNames(folder.path()), QStringList());
        }
        for (QProcess* process : parent.findChildren<QProcess*>()) {
            process->kill();
            process->waitForFinished(instanceHangLimitMs);
        }
    }
}

// The lock file can be lost while the instance runs: removed alone, or with the whole runtime
// folder, which a session manager then makes again. The instance takes its lock again (and
// listens again), and a later start hands its links to it.
TEST(InstanceLock, AnInstanceWhoseLockIsLostTakesItAgain)
{
    struct Case {
        const char* name;
        void (*lose)(const QString& folder);
    };
    const Case cases[] = {
        {"the lock file removed", [](const QString& folder) { ASSERT_TRUE(QFile::remove(lockPath(folder))); }},
        {"the runtime folder removed and made again",
            [](const QString& folder) {
                ASSERT_TRUE(QDir(folder).removeRecursively());
                ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
            }},
    };
    const qint64 self = QCoreApplication::applicationPid();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeFolder folder;
        InstanceChannel channel(folder.path());
        ASSERT_EQ(channel.claim({}), InstanceChannel::Role::instance);
        ASSERT_TRUE(lockHeldBy(lockPath(folder.path()), self));
        QSignalSpy received(&channel, &InstanceChannel::messageReceived);
        c.lose(folder.path());
        ASSERT_TRUE(waitFor([&] {
            return lockHeldBy(lockPath(folder.path()), self) && QFileInfo::exists(channel.socketPath());
        })) << "the instance did not take its lock again";
        QObject parent;
        QProcess* later = startClaim(folder.path(), {QStringLiteral("zentrovia://open")}, &parent);
        EXPECT_EQ(finish(later).toStdString(), "handed-off\n");
        QCoreApplication::processEvents();
        ASSERT_EQ(received.count(), 1);
        EXPECT_EQ(
            received.at(0).at(0).value<InstanceChannel::Message>().urls, std::vector<std::string>{"zentrovia://open"});
        EXPECT_TRUE(lockHeldBy(lockPath(folder.path()), self));
    }
}

// A start that finds the lock file gone before the instance has taken it again takes the lock
// itself, but the instance still listens: the start hands its links to it instead of running
// beside it, and the instance takes its lock again once the start has ended.
TEST(InstanceLock, AStartThatTakesALostLockHandsOverToTheListeningInstance)
{
    RuntimeFolder folder;
    const QString path = lockPath(folder.path());
    InstanceChannel channel(folder.path());
    ASSERT_EQ(channel.claim({}), InstanceChannel::Role::instance);
    QSignalSpy received(&channel, &InstanceChannel::messageReceived);
    ASSERT_TRUE(QFile::remove(path));
    QObject parent;
    QProcess* later = startClaim(folder.path(), {QStringLiteral("zentrovia://open")}, &parent);
    // The instance (this process) runs no event loop meanwhile, so it cannot take the lock back:
    // the start makes the file, takes the lock, finds the instance listening and lets the lock go
    // while it waits for the answer. Looked at twice, apart from the moment between making the
    // file and locking it.
    const auto tookAndLetGo = [&] { return QFile::exists(path) && flockHolders(path).empty(); };
    ASSERT_TRUE(waitFor(
        [&] {
            if (!tookAndLetGo()) {
                return false;
            }
            QThread::msleep(100);
            return tookAndLetGo();
        },
        false))
        << "the start kept the lock";
    EXPECT_EQ(finish(later).toStdString(), "handed-off\n");
    QCoreApplication::processEvents();
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(
        received.at(0).at(0).value<InstanceChannel::Message>().urls, std::vector<std::string>{"zentrovia://open"});
    EXPECT_TRUE(waitFor([&] { return lockHeldBy(path, QCoreApplication::applicationPid()); }))
        << "the instance did not take its lock again";
    // One instance: the next start hands over too.
    QProcess* next = startClaim(folder.path(), {QStringLiteral("zentrovia://kvt/start")}, &parent);
    EXPECT_EQ(finish(next).toStdString(), "handed-off\n");
    QCoreApplication::processEvents();
    EXPECT_EQ(received.count(), 2);
}

} // namespace
