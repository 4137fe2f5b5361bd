// The private sound server the end-to-end tests and the program's benchmarks play into: it must
// serve for as long as its owner lives, however long nothing plays, and must not outlive it.

#include "fakes/PrivatePulseAudio.h"
#include "testsupport/ChildMode.h"

#include <QFile>
#include <QProcess>
#include <QtCore/qtestsupport_core.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace tovrin::test {
namespace {

// True when the server at `address` answers a client and lists the null sink.
bool serves(const QString& address)
{
    QProcess ask;
    ask.setStandardErrorFile(QProcess::nullDevice());
    ask.start(QStringLiteral("pactl"),
        {QStringLiteral("--server=%1").arg(address), QStringLiteral("list"), QStringLiteral("short"),
            QStringLiteral("sinks")});
    return ask.waitForFinished(30000) && ask.exitStatus() == QProcess::NormalExit && ask.exitCode() == 0
        && ask.readAllStandardOutput().contains(PrivatePulseAudio::sinkName);
}

// True while the process runs (an ended one that nobody has reaped yet does not count).
bool alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray text = stat.readAll();
    const qsizetype end = text.lastIndexOf(')');
    return end > 0 && text.size() > end + 2 && text.at(end + 2) != 'Z' && text.at(end + 2) != 'X';
}

TEST(PrivatePulseAudio, StillServesAfterLongerThanAServersIdleExitWithoutAnyClient)
{
    PrivatePulseAudio server;
    ASSERT_TRUE(serves(server.serverAddress()));
    // Longer than the half minute after which a server left to its idle exit ends; a program
    // that plays nothing for as long (a closed window, pronunciation off) still needs it.
    std::this_thread::sleep_for(std::chrono::seconds(40));
    EXPECT_TRUE(alive(server.processId()));
    EXPECT_TRUE(serves(server.serverAddress()));
}

TEST(PrivatePulseAudio, EndsItsServerWhenDestroyed)
{
    qint64 pid = 0;
    QString address;
    {
        PrivatePulseAudio server;
        pid = server.processId();
        address = server.serverAddress();
        ASSERT_TRUE(alive(pid));
    }
    EXPECT_FALSE(alive(pid));
    EXPECT_FALSE(serves(address));
}

// A test process that dies without destroying its server: prints the server's process id and
// ends at once.
int dieWithServer(const std::vector<std::string>&)
{
    auto* server = new PrivatePulseAudio();
    std::printf("%lld\n", static_cast<long long>(server->processId()));
    std::fflush(stdout);
    std::_Exit(0);
}

const ChildModeRegistration owner("--private-pulseaudio-owner", dieWithServer);

TEST(PrivatePulseAudio, EndsItsServerWhenTheOwningTestDies)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral("/proc/self/exe"), {QStringLiteral("--private-pulseaudio-owner")});
    ASSERT_TRUE(child.waitForFinished(90000));
    ASSERT_EQ(child.exitCode(), 0);
    bool number = false;
    const qint64 pid = child.readAllStandardOutput().trimmed().toLongLong(&number);
    ASSERT_TRUE(number);
    ASSERT_GT(pid, 0);
    // A bound for a server that never ends, not a timing requirement.
    const bool ended = QTest::qWaitFor([pid] { return !alive(pid); }, 20000);
    if (!ended) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    EXPECT_TRUE(ended) << "the server outlived the test process that owned it";
}

} // namespace
} // namespace tovrin::test
