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

    // In the foreground, as a child of ours: it lives exactly as long as this object (and dies
    // with the thread that made it, should the test die first). It never exits on its own for
    // want of clients.
    server_ = std::make_unique<QProcess>();
    server_->setProcessEnvironment(environment);
    server_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_->setStandardOutputFile(QProcess::nullDevice());
    server_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    server_->start(QStringLiteral("pulseaudio"),
        {QStringLiteral("--daemonize=no"), QStringLiteral("--no-cpu-limit"), QStringLiteral("-n"),
            QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"), QStringLiteral("--system=no"),
            QStringLiteral("--log-level=error"), QStringLiteral("-F"), QStringLiteral("/dev/null"),
            QStringLiteral("--load=module-null-sink sink_name=%1").arg(QLatin1String(sinkName)),
            QStringLiteral("--load=module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket)});
    if (!server_->waitForStarted(30000)) {
        throw std::runtime_error("pulseaudio does not start");
    }
    // Ready once a client is served and sees the null sink.
    const auto ready = [&] {
        QProcess ask;
        ask.setProcessEnvironment(environment);
        ask.setStandardErrorFile(QProcess::nullDevice());
        ask.start(QStringLiteral("pactl"),
            {QStringLiteral("--server=%1").arg(serverAddress_), QStringLiteral("list"), QStringLiteral("short"),
                QStringLiteral("sinks")});
        return ask.waitForFinished(10000) && ask.exitStatus() == QProcess::NormalExit && ask.exitCode() == 0
            && ask.readAllStandardOutput().contains(sinkName);
    };
    if (!QTest::qWaitFor([&] { return server_->state() != QProcess::Running || ready(); }, 60000)
        || server_->state() != QProcess::Running) {
        stop();
        throw std::runtime_error("pulseaudio does not serve its socket");
    }
}

PrivatePulseAudio::~PrivatePulseAudio()
{
    stop();
}

qint64 PrivatePulseAudio::processId() const
{
    return server_->processId();
}

void PrivatePulseAudio::stop()
{
    if (server_->state() == QProcess::NotRunning) {
        return;
    }
    // Gone before its runtime folder is removed under it.
    server_->terminate();
    if (!server_->waitForFinished(30000)) {
        server_->kill();
        server_->waitForFinished(10000);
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

void SinkRecording::resetPeak()
{
    peak();
    peak_ = 0;
}

bool SinkRecording::waitForSound(int level, int timeoutMilliseconds)
{
    return QTest::qWaitFor([&] { return peak() > level; }, timeoutMilliseconds);
}

} // namespace tovrin::test
