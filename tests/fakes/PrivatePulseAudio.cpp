#include "fakes/PrivatePulseAudio.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtCore/qtestsupport_core.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <csignal>
#include <sys/prctl.h>

namespace tovrin::test {

PrivatePulseAudio::PrivatePulseAudio()
{
    if (!runtimeFolder_.isValid()) {
        throw std::runtime_error("pulseaudio: no runtime folder");
    }
    const QString folder = runtimeFolder_.path();
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString socket = QDir(folder).filePath(QStringLiteral("native"));
    serverAddress_ = QStringLiteral("unix:") + socket;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), QDir(folder).filePath(QStringLiteral("pulse")));
    environment.insert(QStringLiteral("HOME"), folder);
    environment.remove(QStringLiteral("PULSE_SERVER"));
    environment.remove(QStringLiteral("DISPLAY"));
    // Off the session bus: servers there claim one well-known name, so a second server of a
    // parallel test would fail to start.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));

    // Daemonized, the server's first process returns once the server is ready (or has failed).
    QProcess start;
    start.setProcessEnvironment(environment);
    start.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    start.start(QStringLiteral("pulseaudio"),
        {QStringLiteral("--daemonize=yes"), QStringLiteral("--no-cpu-limit"), QStringLiteral("-n"),
            QStringLiteral("--exit-idle-time=30"), QStringLiteral("--use-pid-file=yes"), QStringLiteral("--system=no"),
            QStringLiteral("--log-level=error"), QStringLiteral("-F"), QStringLiteral("/dev/null"),
            QStringLiteral("--load=module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket),
            QStringLiteral("--load=module-null-sink sink_name=%1").arg(QLatin1String(sinkName))});
    if (!start.waitForFinished(60000) || start.exitStatus() != QProcess::NormalExit || start.exitCode() != 0) {
        throw std::runtime_error("pulseaudio does not start");
    }
    QFile pidFile(QDir(folder).filePath(QStringLiteral("pulse/pid")));
    if (pidFile.open(QIODevice::ReadOnly)) {
        pid_ = pidFile.readAll().trimmed().toLongLong();
    }
    if (pid_ <= 0) {
        throw std::runtime_error("pulseaudio gives no process id");
    }
}

PrivatePulseAudio::~PrivatePulseAudio()
{
    if (pid_ > 0 && ::kill(static_cast<pid_t>(pid_), SIGTERM) == 0) {
        // Gone before its runtime folder is removed under it.
        static_cast<void>(QTest::qWaitFor([this] { return ::kill(static_cast<pid_t>(pid_), 0) != 0; }, 30000));
    }
}

SinkRecording::SinkRecording(const QString& serverAddress)
    : process_(std::make_unique<QProcess>())
{
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->setStandardErrorFile(QProcess::nullDevice());
    process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process_->start(QStringLiteral("parec"),
        {QStringLiteral("--server=%1").arg(serverAddress),
            QStringLiteral("--device=%1.monitor").arg(QLatin1String(PrivatePulseAudio::sinkName)),
            QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"),
            QStringLiteral("--raw"), QStringLiteral("--latency-msec=20")});
    if (!process_->waitForStarted(30000)) {
        throw std::runtime_error("parec does not start");
    }
    // The null sink renders silence all the time, so the first bytes say that parec is connected
    // and recording; a sound played before that would be missed in part on a busy machine.
    if (!QTest::qWaitFor([this] { return process_->bytesAvailable() > 0 || process_->waitForReadyRead(10); }, 30000)) {
        throw std::runtime_error("parec records nothing");
    }
}

SinkRecording::~SinkRecording()
{
    process_->kill();
    process_->waitForFinished(10000);
}

int SinkRecording::peak()
{
    pending_ += process_->readAllStandardOutput();
    const qsizetype whole = pending_.size() / 2 * 2;
    for (qsizetype i = 0; i < whole; i += 2) {
        std::int16_t sample = 0;
        std::memcpy(&sample, pending_.constData() + i, sizeof sample);
        peak_ = std::max(peak_, std::abs(static_cast<int>(sample)));
    }
    pending_.remove(0, whole);
    return peak_;
}

bool SinkRecording::waitForSound(int level, int timeoutMilliseconds)
{
    return QTest::qWaitFor([&] { return peak() > level; }, timeoutMilliseconds);
}

} // namespace tovrin::test
